#pragma once
// Countermeasures and jamming. A locked missile announces itself to its target's dispenser
// several times a second; the player's dispenser shows the warning and releases decoys on the
// countermeasure button, which may break the lock; an AI dispenser releases in timed bursts.
// A jammer switches off, for a while, whatever is bound to the jam receivers within its radius.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Reflect.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace vel {

class AircraftInput;
class NetworkView;
class Projectile2CMD;
class Seeker;
class SimpleNoticeBoard;

class CMD : public Component {
    VEL_OBJECT(CMD, Component)
public:
    bool isBeingTracked = false;
    Ref<Projectile2CMD> tracker;       // the missile that announced itself last
    float lockBreakProb = 0.8f;        // best chance, 0..1, that a release breaks the lock online
    TemplateRef cmdEffect;             // the decoy; without it nothing is released
    std::vector<Ref<Transform>> cmdOutPoints; // one decoy per point, along its forward axis
    float deployImpulse = 0;           // N·s per decoy
    float cooldownTime = 1;            // seconds between releases
    float lastDeployedTime = -1e9f;    // game time of the last release
    Ref<NetworkView> photonView;

    bool canDeploy() const;
    void TrackerPing(Projectile2CMD* missile);
    void BreakLock();
    virtual void OnDeployCMDInput();
    void DeployCMD();
    bool BeatLockBreakOdds();
    // The draw behind BeatLockBreakOdds: always true offline; online true when a uniform draw
    // falls under (1 - |dot(aircraft forward, missile forward)|) × prob.
    static bool BeatsOdds(bool online, Vec3 aircraftForward, Vec3 missileForward, float prob);

    void Awake() override;
    void OnDisable() override;

protected:
    bool IsAiFlown() const;
};

// The player's dispenser: the warning on the notice board while tracked, releases on the
// countermeasure button.
class SimpleAircraftCMD : public CMD {
    VEL_OBJECT(SimpleAircraftCMD, CMD)
public:
    enum class NoticeType { none = 0, main = 1, sub = 2 };

    NoticeType noticeType = NoticeType::main;
    std::string mainNoticeText = "Incoming missile alert";
    std::string subNoticeText = "Incoming missile alert";
    bool doDebug = false;
    Ref<AircraftInput> ai;
    Ref<SimpleNoticeBoard> snb;

    void Start() override;
    void Update() override;

private:
    void Warning(bool alert);
};

// An AI aircraft's dispenser: while tracked, bursts of releases every cooldown.
class AiAircraftCMD : public CMD {
    VEL_OBJECT(AiAircraftCMD, CMD)
public:
    float burstDuration = 2;        // seconds a burst lasts
    float burstInterval = 5;        // seconds from the end of a burst to the earliest next one
    float burstStartTime = -1e9f;   // game time the current burst began

    bool burstInProgress() const;
    bool CanFireNextBurst() const;

    void Update() override;
};

// On a missile: announces it to its seeker's target, and breaks the lock when its life ends.
class Projectile2CMD : public Component {
    VEL_OBJECT(Projectile2CMD, Component)
public:
    float initDelay = 1;     // seconds before the first announcement
    float pingFrequency = 5; // announcements per second, at least 0.1
    Ref<Seeker> sk;

    void PingTarget();
    void BreakLock();

    void Start() override;
    void OnDisable() override;

private:
    CMD* TargetCMD() const;
};

// Jams the receivers inside its sphere for jamCastInSeconds, every jamCastInSeconds.
class JamSphere : public Component {
    VEL_OBJECT(JamSphere, Component)
public:
    float jamCastInSeconds = 1; // seconds between jams, and each jam's length
    float jamSphereDist = 50;   // metres
    bool drawGizmos = false;
    std::vector<Ref<Entity>> targets2jam; // the receivers the last jam found
    bool isJamming = false;

    void OnEnable() override;
    void Update() override;

private:
    Routine Jam();
};

// Raises affectedDuringJam(false) when a jam begins and (true) when it ends. Overlapping jams
// are counted: it switches back on only when the last one ends.
class RecieveJamming : public Component {
    VEL_OBJECT(RecieveJamming, Component)
public:
    float jammingDuration = 0; // seconds of the latest jam
    BoundEvent<bool> affectedDuringJam;

    void Jam4Duration(float duration);
    int activeJams() const { return activeJams_; }

    void OnEnable() override;
    void OnDisable() override;

private:
    Routine JamFor(float duration);
    int activeJams_ = 0;
    bool interrupted_ = false; // switched off mid-jam: switch back on when active again
};

} // namespace vel

VEL_ENUM(vel::SimpleAircraftCMD::NoticeType, {{"none", 0}, {"main", 1}, {"sub", 2}})
