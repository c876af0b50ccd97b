#pragma once
// NetworkTransformSync: keeps the remote copies of an entity where its owner has it.
// The owner sends the world pose `sendRate` times a second; a remote copy plays the
// samples back `interpolationDelay` seconds late, interpolating between them, and
// when samples run out carries on along the last velocity for up to
// `extrapolationLimit` seconds. Configured on the template beside the NetworkView.
#include <deque>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace vel {

class NetworkView;
class NetClient;

class NetworkTransformSync : public Component {
    VEL_OBJECT(NetworkTransformSync, Component)
public:
    float sendRate = 20;             // samples per second from the owner
    bool interpolation = true;       // blend between samples, `interpolationDelay` late
    bool extrapolation = true;       // continue along the last velocity when samples run out
    float interpolationDelay = 0.1f; // seconds
    float extrapolationLimit = 0.5f; // seconds
    // A jump between samples longer than this (metres) snaps instead of gliding; 0: never.
    float teleportDistance = 0;

    struct Pose {
        Vec3 position{0.f};
        Quat rotation{1, 0, 0, 0};
    };
    // A sample from the owner: its clock in seconds, and the local clock when it arrived.
    void OnSample(double senderTime, double arrivalTime, Vec3 position, Quat rotation, Vec3 velocity);
    // Where a remote copy stands at local time `now`; false while no sample has arrived.
    bool Sample(double now, Pose& out) const;
    size_t BufferedSamples() const { return samples_.size(); }
    void ClearSamples();

    // Owner side: true (with the pose and velocity to send) when a sample is due at `now`.
    bool TakeOutgoing(double now, Vec3& position, Quat& rotation, Vec3& velocity);
    // The same, also telling which parts changed since the last sample (position 1,
    // rotation 2, velocity 4); every part goes out at least once a second.
    bool TakeOutgoing(double now, Vec3& position, Quat& rotation, Vec3& velocity, uint8_t& changed);
    // Owner side: the server's round of its room's samples reached this client at `now`.
    // The next sample is due one interval later, so the room's samples reach the server
    // together and travel back in one datagram per player.
    void OnRoundArrived(double now);
    // A sample that carries only some parts: the others keep their last received values.
    void OnPartialSample(double senderTime, double arrivalTime, uint8_t parts, Vec3 position, Quat rotation,
                         Vec3 velocity);
    // Remote side: moves the entity to its pose at `now`.
    void ApplyRemote(double now);

    NetworkView* view() const { return view_; }

    ~NetworkTransformSync() override;
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

private:
    friend class NetClient;
    struct Snapshot {
        double time; // on the sender's clock
        Vec3 position;
        Quat rotation;
        Vec3 velocity;
    };
    std::deque<Snapshot> samples_;
    double clockOffset_ = 0; // local time minus sender time, as low as seen
    bool haveOffset_ = false;
    NetworkView* view_ = nullptr;
    NetClient* client_ = nullptr;
    double nextSend_ = -1;
    double lastSendTime_ = 0;
    Vec3 lastSentPosition_{0.f};
    Quat lastSentRotation_{1, 0, 0, 0};
    Vec3 lastSentVelocity_{0.f};
    double lastFullSend_ = -1e9;
    bool roundSinceSend_ = false;
    bool sentOnce_ = false;
    Vec3 lastReceivedPosition_{0.f};
    Quat lastReceivedRotation_{1, 0, 0, 0};
    Vec3 lastReceivedVelocity_{0.f};
    bool receivedOnce_ = false;
};

} // namespace vel
