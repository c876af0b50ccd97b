/*
 * Runs both ends of a missile lock, and a separate jamming effect. A missile looks up the
 * dispenser on its seeker's target at intervals and leaves a reference to itself there; a later
 * release uses that reference to draw the odds and clear the seeker's target. A player's release
 * in a networked game goes out as a call to all clients, while only the missile's owner decides
 * whether the lock breaks. The jammer casts in a loop, and each receiver counts the jams running
 * on it to know when to raise its event.
 */
#include "weapons/Countermeasures.h"

#include <algorithm>
#include <cmath>

#include "awareness/NoticeBoard.h"
#include "flight/AircraftRoles.h"
#include "flight/SimpleFlight.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"
#include "weapons/Seeker.h"

namespace vel {

// ---------------------------------------------------------------- dispensers

void CMD::Awake() {
    if (!photonView) photonView = GetComponentInParent<NetworkView>();
}

// Switching the dispenser off also makes the tracking missile drop its target, not just the local
// flag.
void CMD::OnDisable() { BreakLock(); }

// The far-past default of lastDeployedTime lets the first release through at once. With a cooldown
// of 1, a release at 10 s allows the next just after 11 s.
bool CMD::canDeploy() const { return Time::time() > lastDeployedTime + cooldownTime; }

bool CMD::IsAiFlown() const { return GetComponentInParent<AircraftAiPilot>() != nullptr; }

void CMD::TrackerPing(Projectile2CMD* missile) {
    isBeingTracked = true;
    tracker = missile;
}

// The tracker reference is kept and only the flag is cleared. The missile loses its seeker target
// here, so its later pings find no dispenser and cannot raise the flag again.
void CMD::BreakLock() {
    isBeingTracked = false;
    if (Projectile2CMD* missile = tracker.Get()) missile->BreakLock();
}

void CMD::OnDeployCMDInput() {
    if (cmdEffect.name.empty()) return;
    if (!canDeploy()) return;
    if (IsAiFlown()) {
        DeployCMD();
    } else if (!IsRemoteInstance(*this)) {
        // The call to all clients takes the place of the local release; the local one runs only
        // when the view is not networked or the call could not be sent.
        NetworkView* view = photonView.Get();
        if (!IsNetworked(view) || !view->RPC(RpcName::DeployCMD, RpcTarget::All)) DeployCMD();
    }
    lastDeployedTime = static_cast<float>(Time::time());
}

void CMD::DeployCMD() {
    Vec3 v(0.f);
    if (RigidBody* body = GetComponentInParent<RigidBody>()) v = body->velocity();
    const float dt = Time::deltaTime();
    for (const Ref<Transform>& point : cmdOutPoints) {
        Transform* p = point.Get();
        if (!p) continue;
        // Each decoy starts one frame of aircraft motion away from its outlet: at 200 m/s and a
        // 0.02 s frame, 4 m along the velocity.
        Entity* decoy = Instantiate(cmdEffect, p->position() + v * dt, p->rotation());
        if (!decoy) continue;
        if (RigidBody* body = decoy->GetComponent<RigidBody>()) body->AddImpulse(p->forward() * deployImpulse);
    }
    if (IsAiFlown()) return; // AI releases never break locks
    Projectile2CMD* missile = tracker.Get();
    if (!missile) return;
    // Only the client that owns the tracking missile decides.
    NetworkView* missileView = missile->GetComponentInParent<NetworkView>();
    if (IsNetworked(missileView) && !missileView->IsMine()) return;
    if (!BeatLockBreakOdds()) return;
    // The odds are drawn once, by the missile's owner, and the result is sent to all clients.
    // Drawing on each client would give different outcomes.
    NetworkView* view = photonView.Get();
    if (!IsNetworked(view) || !view->RPC(RpcName::BreakLock, RpcTarget::All)) BreakLock();
}

// With prob 0.8, a missile flying at right angles to the aircraft (dot 0) is shaken off 80% of the
// time, one at 60 degrees (dot 0.5) 40%, and one from dead astern or head-on (dot 1 or -1) not at
// all.
bool CMD::BeatsOdds(bool online, Vec3 aircraftForward, Vec3 missileForward, float prob) {
    if (!online) return true;
    const float d = Vector3::Dot(aircraftForward, missileForward);
    return Random::Value() < (1.f - std::fabs(d)) * prob;
}

// Without a tracker the aircraft's own forward stands in for the missile's, so the dot is 1 and
// the online chance is zero.
bool CMD::BeatLockBreakOdds() {
    Projectile2CMD* missile = tracker.Get();
    const Vec3 missileForward = missile ? missile->transform().forward() : transform().forward();
    return BeatsOdds(InOnlinePlay(), transform().forward(), missileForward, lockBreakProb);
}

void SimpleAircraftCMD::Start() {
    if (!ai) ai = GetComponent<AircraftInput>();
    if (!snb) snb = SimpleNoticeBoard::instance();
}

void SimpleAircraftCMD::Update() {
    AircraftInput* input = ai.Get();
    if (!input) return;
    bool alert = isBeingTracked;
    if (input->cmdInput && !IsRemoteInstance(*this)) {
        OnDeployCMDInput();
        // Input drops the alert for this frame only. If the lock survives, the next frame without
        // input raises it again.
        alert = false;
    }
    Warning(alert);
}

void SimpleAircraftCMD::Warning(bool alert) {
    SimpleNoticeBoard* board = snb.Get();
    if (!board || IsRemoteInstance(*this)) return;
    // Clearing only the warning's own text leaves other notices (mission goals) standing.
    switch (noticeType) {
    case NoticeType::main:
        if (alert) board->NewMainNotice(mainNoticeText);
        else if (board->currentMainNotice == mainNoticeText) board->ClearMainNotice();
        break;
    case NoticeType::sub:
        if (alert) board->NewSubNotice(subNoticeText);
        else if (board->currentSubNotice == subNoticeText) board->ClearSubNotice();
        break;
    case NoticeType::none: break;
    }
}

bool AiAircraftCMD::burstInProgress() const { return Time::time() < burstStartTime + burstDuration; }

// With the defaults, a burst begun at 10 s ends at 12 s and the next may begin just after 17 s.
bool AiAircraftCMD::CanFireNextBurst() const {
    return Time::time() > burstStartTime + burstDuration + burstInterval;
}

// A burst runs its full length even if the lock is lost meanwhile. Input is given on every frame
// of it and the cooldown spaces the releases: a 2 s burst with a 1 s cooldown gives about two.
void AiAircraftCMD::Update() {
    if (isBeingTracked && CanFireNextBurst()) burstStartTime = static_cast<float>(Time::time());
    if (burstInProgress()) OnDeployCMDInput();
}

// ---------------------------------------------------------------- the missile's side

void Projectile2CMD::Start() {
    if (!sk) sk = GetComponent<Seeker>();
    // The floor keeps the interval below finite: 0 becomes 0.1, a ping every 10 s, while the
    // default 5 pings every 0.2 s.
    pingFrequency = std::max(pingFrequency, 0.1f);
    InvokeRepeating("PingTarget", initDelay, 1.f / pingFrequency);
}

// Looks on the target's own entity, not its parents, so the seeker must aim at the entity that
// carries the dispenser.
CMD* Projectile2CMD::TargetCMD() const {
    Seeker* seeker = sk.Get();
    Transform* target = seeker ? seeker->target.Get() : nullptr;
    return target ? target->entity().GetComponent<CMD>() : nullptr;
}

void Projectile2CMD::PingTarget() {
    if (!entity().activeInHierarchy()) return;
    if (CMD* cmd = TargetCMD()) cmd->TrackerPing(this);
}

void Projectile2CMD::BreakLock() {
    if (Seeker* seeker = sk.Get(); seeker && seeker->target) seeker->target = nullptr;
}

// The target is looked up while the seeker still holds it. The dispenser clears its warning flag
// and, through its tracker, calls back into BreakLock on the missile. After an already broken lock
// this does nothing.
void Projectile2CMD::OnDisable() {
    if (CMD* cmd = TargetCMD()) cmd->BreakLock();
}

// ---------------------------------------------------------------- jamming

void JamSphere::OnEnable() { isJamming = false; } // a jam cut short by deactivation casts again

void JamSphere::Update() {
    // Jam raises the flag and holds it for as long as its loop runs, which keeps a second loop
    // from starting.
    if (!isJamming) StartRoutine(Jam());
}

Routine JamSphere::Jam() {
    // Each cast follows the last in the same frame, before the last one's jams end, so a receiver
    // that stays inside is never switched back on between two casts.
    while (IsActiveAndEnabled()) {
        isJamming = true;
        targets2jam.clear();
        std::vector<RecieveJamming*> receivers;
        for (Collider* c : Physics::OverlapSphere(transform().position(), jamSphereDist)) {
            RecieveJamming* r = c->GetComponentInParent<RecieveJamming>();
            // One receiver can own several colliders in the sphere; without this check a single
            // cast would jam it once per collider. The raw pointers are not used after the wait
            // below.
            if (!r || std::find(receivers.begin(), receivers.end(), r) != receivers.end()) continue;
            receivers.push_back(r);
            targets2jam.emplace_back(&r->entity());
        }
        for (RecieveJamming* r : receivers) r->Jam4Duration(jamCastInSeconds);
        co_await Seconds(jamCastInSeconds);
    }
    isJamming = false;
}

void RecieveJamming::Jam4Duration(float duration) {
    jammingDuration = duration;
    StartRoutine(JamFor(duration));
}

// Two 1 s jams begun at 0 s and 0.5 s raise false at 0 s and true at 1.5 s; at 1 s the count only
// falls from 2 to 1.
Routine RecieveJamming::JamFor(float duration) {
    if (activeJams_++ == 0) {
        affectedDuringJam.Invoke(false);
        Log::Info("am jamming...", this);
    }
    co_await Seconds(duration);
    if (--activeJams_ == 0) {
        affectedDuringJam.Invoke(true);
        Log::Info("done with the jamm", this);
    }
}

void RecieveJamming::OnDisable() {
    // Its routines stop with it: the jams they were counting end here.
    if (activeJams_ > 0) interrupted_ = true;
    activeJams_ = 0;
}

void RecieveJamming::OnEnable() {
    if (!interrupted_) return;
    interrupted_ = false;
    affectedDuringJam.Invoke(true);
}

VEL_REGISTER(CMD) {
    VEL_FIELD(isBeingTracked);
    VEL_FIELD(tracker);
    VEL_FIELD(lockBreakProb);
    VEL_FIELD(cmdEffect);
    VEL_FIELD(cmdOutPoints);
    VEL_FIELD(deployImpulse);
    VEL_FIELD(cooldownTime);
    VEL_FIELD(lastDeployedTime);
    VEL_FIELD(photonView);
    t.Operation("BreakLock", &CMD::BreakLock);
    t.Operation("OnDeployCMDInput", &CMD::OnDeployCMDInput);
    t.Operation("DeployCMD", &CMD::DeployCMD);
}

VEL_REGISTER(SimpleAircraftCMD) {
    VEL_FIELD(noticeType);
    VEL_FIELD(mainNoticeText);
    VEL_FIELD(subNoticeText);
    VEL_FIELD(doDebug);
    VEL_FIELD(ai);
    VEL_FIELD(snb);
}

VEL_REGISTER(AiAircraftCMD) {
    VEL_FIELD(burstDuration);
    VEL_FIELD(burstInterval);
    VEL_FIELD(burstStartTime);
}

VEL_REGISTER(Projectile2CMD) {
    VEL_FIELD(initDelay);
    VEL_FIELD(pingFrequency);
    VEL_FIELD(sk);
    // Start passes this same string to InvokeRepeating, so a rename has to cover both places.
    t.Operation("PingTarget", &Projectile2CMD::PingTarget);
    t.Operation("BreakLock", &Projectile2CMD::BreakLock);
}

VEL_REGISTER(JamSphere) {
    VEL_FIELD(jamCastInSeconds);
    VEL_FIELD(jamSphereDist);
    VEL_FIELD(drawGizmos);
    VEL_FIELD(targets2jam);
    VEL_FIELD(isJamming);
}

VEL_REGISTER(RecieveJamming) {
    VEL_FIELD(jammingDuration);
    VEL_FIELD(affectedDuringJam);
    t.Operation("Jam4Duration", &RecieveJamming::Jam4Duration);
}

} // namespace vel
