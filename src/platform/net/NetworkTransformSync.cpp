#include "platform/net/NetworkTransformSync.h"

#include <cmath>

#include "platform/core/Entity.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetworkView.h"

namespace vel {

VEL_REGISTER(NetworkTransformSync) {
    VEL_FIELD(sendRate);
    VEL_FIELD(interpolation);
    VEL_FIELD(extrapolation);
    VEL_FIELD(interpolationDelay);
    VEL_FIELD(extrapolationLimit);
    VEL_FIELD(teleportDistance);
}

namespace {
constexpr size_t kMaxSamples = 32;
// A pause in the samples longer than this starts the playback afresh.
constexpr double kGapSeconds = 1.0;
// A resting entity is still sent this often, so late samples never go stale.
constexpr double kIdleResend = 1.0;
} // namespace

void NetworkTransformSync::Awake() {
    view_ = GetComponent<NetworkView>();
    if (!view_) {
        Log::Warning("NetworkTransformSync on '" + entity().Name() + "' needs a NetworkView on the same entity",
                     &entity());
        return;
    }
    NetClient* c = view_->client() ? view_->client() : NetClient::Current();
    if (c) c->RegisterSync(*this);
}

void NetworkTransformSync::OnEnable() {
    // A reused entity (a pooled missile) starts from where it is now, not from old samples.
    ClearSamples();
    sentOnce_ = false;
    lastFullSend_ = -1e9;
    nextSend_ = -1;
}

NetworkTransformSync::~NetworkTransformSync() {
    if (client_) client_->UnregisterSync(*this);
}

void NetworkTransformSync::OnDestroy() {
    if (client_) client_->UnregisterSync(*this);
}

void NetworkTransformSync::ClearSamples() {
    samples_.clear();
    haveOffset_ = false;
    receivedOnce_ = false;
}

bool NetworkTransformSync::TakeOutgoing(double now, Vec3& position, Quat& rotation, Vec3& velocity) {
    uint8_t changed = 0;
    return TakeOutgoing(now, position, rotation, velocity, changed);
}

bool NetworkTransformSync::TakeOutgoing(double now, Vec3& position, Quat& rotation, Vec3& velocity,
                                        uint8_t& changed) {
    if (sendRate <= 0) return false;
    if (nextSend_ >= 0 && now + 1e-6 < nextSend_) return false;
    const double interval = 1.0 / sendRate;
    nextSend_ = (nextSend_ < 0 || now - nextSend_ > interval) ? now + interval : nextSend_ + interval;
    Vec3 p = transform().position();
    Quat q = transform().rotation();
    if (sentOnce_ && now - lastSendTime_ < kIdleResend && p == lastSentPosition_ && q == lastSentRotation_)
        return false;
    velocity = sentOnce_ && now > lastSendTime_ ? (p - lastSentPosition_) / static_cast<float>(now - lastSendTime_)
                                                : Vec3(0.f);
    // Parts that moved by less than the wire carries (a centimetre, a velocity step) count as unchanged.
    changed = 7;
    if (sentOnce_ && now - lastFullSend_ < kIdleResend) {
        changed = 0;
        if (glm::any(glm::greaterThanEqual(glm::abs(p - lastSentPosition_), Vec3(0.005f)))) changed |= 1;
        if (std::fabs(glm::dot(q, lastSentRotation_)) < 1.f - 1e-7f) changed |= 2;
        if (glm::any(glm::greaterThanEqual(glm::abs(velocity - lastSentVelocity_), Vec3(0.025f)))) changed |= 4;
        if (changed == 0) changed = 1; // something is due: send at least the position
    }
    if (changed == 7) lastFullSend_ = now;
    roundSinceSend_ = false;
    lastSentPosition_ = p;
    lastSentRotation_ = q;
    lastSentVelocity_ = velocity;
    lastSendTime_ = now;
    sentOnce_ = true;
    position = p;
    rotation = q;
    return true;
}

// A round that comes soon after this copy's own sample moves the next one to an interval
// after the round, so that the members of a room send together and the server closes its
// rounds complete. Only the first round after a sample counts, and only when it comes within
// half an interval of it: a round never holds a sample back by more, so rounds that keep
// coming just before it is due (a member a little ahead of this one) cannot starve it.
void NetworkTransformSync::OnRoundArrived(double now) {
    if (sendRate <= 0 || nextSend_ < 0 || roundSinceSend_) return;
    const double interval = 1.0 / sendRate;
    roundSinceSend_ = true;
    if (now - lastSendTime_ < 0.5 * interval) nextSend_ = now + interval;
}

void NetworkTransformSync::OnPartialSample(double senderTime, double arrivalTime, uint8_t parts, Vec3 position,
                                           Quat rotation, Vec3 velocity) {
    if (!receivedOnce_) {
        lastReceivedPosition_ = transform().position();
        lastReceivedRotation_ = transform().rotation();
    }
    if (parts & 1) lastReceivedPosition_ = position;
    if (parts & 2) lastReceivedRotation_ = rotation;
    if (parts & 4) lastReceivedVelocity_ = velocity;
    receivedOnce_ = true;
    OnSample(senderTime, arrivalTime, lastReceivedPosition_, lastReceivedRotation_, lastReceivedVelocity_);
}

void NetworkTransformSync::OnSample(double senderTime, double arrivalTime, Vec3 position, Quat rotation,
                                    Vec3 velocity) {
    // The lowest offset seen belongs to the fastest delivery; it creeps up slowly so the
    // estimate follows clocks that drift apart.
    double offset = arrivalTime - senderTime;
    if (!haveOffset_ || offset < clockOffset_) clockOffset_ = offset;
    else clockOffset_ += (offset - clockOffset_) * 0.002;
    haveOffset_ = true;
    if (!samples_.empty()) {
        const Snapshot& last = samples_.back();
        if (senderTime <= last.time) return;
        bool jumped = teleportDistance > 0 && glm::distance(position, last.position) > teleportDistance;
        if (senderTime - last.time > kGapSeconds || jumped) samples_.clear();
    }
    samples_.push_back({senderTime, position, glm::normalize(rotation), velocity});
    while (samples_.size() > kMaxSamples) samples_.pop_front();
}

bool NetworkTransformSync::Sample(double now, Pose& out) const {
    if (samples_.empty()) return false;
    const double t = now - clockOffset_ - (interpolation ? interpolationDelay : 0.0);
    if (interpolation && samples_.size() >= 2 && t <= samples_.back().time) {
        if (t <= samples_.front().time) {
            out = {samples_.front().position, samples_.front().rotation};
            return true;
        }
        for (size_t i = 0; i + 1 < samples_.size(); ++i) {
            const Snapshot& a = samples_[i];
            const Snapshot& b = samples_[i + 1];
            if (t > b.time) continue;
            float f = static_cast<float>((t - a.time) / (b.time - a.time));
            out.position = Vector3::Lerp(a.position, b.position, f);
            out.rotation = Quaternion::Slerp(a.rotation, b.rotation, f);
            return true;
        }
    }
    const Snapshot& last = samples_.back();
    const double ahead = t - last.time;
    out.position = last.position;
    if (extrapolation && ahead > 0)
        out.position += last.velocity * static_cast<float>(std::min<double>(ahead, extrapolationLimit));
    out.rotation = last.rotation;
    return true;
}

void NetworkTransformSync::ApplyRemote(double now) {
    Pose p;
    if (Sample(now, p)) transform().SetPositionAndRotation(p.position, p.rotation);
}

} // namespace vel
