#include "flight/SimpleFlight.h"

#include <cmath>

#include "flight/PlaneParameters.h"
#include "flight/SimpleInput.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"

namespace vel {

namespace {
constexpr float kRounding = 1e-6f;
// The gap kept to a surface that stops the aircraft (m): inside the distance at which
// physics reports a contact, so the meeting still arrives as a collision.
constexpr float kGroundGap = 0.005f;
// How far above its stall speed a stalled aircraft must be to fly again (a fraction of it).
constexpr float kRecoveryMargin = 0.1f;

Vec3 EulerOf(const Transform& t) { return t.eulerAngles(); }
} // namespace

bool InOnlinePlay() {
    Engine* e = Engine::Current();
    NetClient* net = e ? e->FindModule<NetClient>() : nullptr;
    return net && net->IsConnected() && !net->OfflineMode();
}

void SimpleFlight::Awake() {
    ai = GetComponent<AircraftInput>();
    rg = GetComponent<RigidBody>();
    photonView = GetComponent<NetworkView>();
    acSoundCtrl = GetComponentInChildren<AircraftEngineSound>();
    acVfxCtrl = GetComponentInChildren<AircraftEngineEffects>();
}

void SimpleFlight::OnEnable() {
    // A hand-steered missile's flight model never takes over the player's throttle.
    if (InOnlinePlay() && !IsRemoteInstance(*this) && !GetComponent<FiredProjectile>()) {
        // An aircraft spawned in a match is already flying.
        netSpeed = 125;
        if (SimpleInputManager* sim = SimpleInputManager::instance()) sim->throttleAxis = 0.7f;
        engineReponse = 0.7f;
    }
    oldPos = transform().position();
    ground_.clear(); // contacts start afresh whenever the body rejoins the simulation
}

void SimpleFlight::Subscribe(AircraftEngineListener* listener) {
    Ref<AircraftEngineListener> target(listener);
    EngineResponseChange.SubscribeOwned(listener, [target](float response, float delta) {
        if (AircraftEngineListener* l = target.Get()) l->OnEngineResponseChanged(response, delta);
    });
}

void SimpleFlight::Start() {
    // A spawned aircraft online starts with its gear up.
    if (InOnlinePlay())
        for (AircraftLandingGear* gear : GetComponentsInChildren<AircraftLandingGear>()) gear->GearInstantUp();
    if (IsRemoteInstance(*this)) {
        if (rg) rg->isKinematic = true;
        // A projectile keeps its pool's tag: a remote missile is no aircraft and no radar target.
        if (GetComponent<FiredProjectile>()) return;
        NetworkView* view = photonView.Get();
        NetClient* net = view ? view->client() : nullptr;
        const NetPlayer* owner = view ? view->Owner() : nullptr;
        if (net && owner) {
            auto teamOf = [](const NetPlayer& p) {
                auto it = p.properties.find("teamId");
                return it == p.properties.end() ? Value() : it->second;
            };
            if (!(teamOf(*owner) == teamOf(net->LocalPlayer()))) entity().SetTag("Enemy");
            else if (entity().CompareTag("PlayerAircraft")) entity().SetTag("Untagged");
        } else if (entity().CompareTag("PlayerAircraft")) {
            entity().SetTag("Untagged");
        }
        return;
    }
    // A hand-steered missile flies on this model too; it has no engine sound or effects of its own.
    const bool projectile = GetComponent<FiredProjectile>() != nullptr;
    if (acSoundCtrl) Subscribe(acSoundCtrl.Get());
    else if (!projectile) Log::Error("AircraftSoundController not found", &entity());
    if (acVfxCtrl) Subscribe(acVfxCtrl.Get());
    else if (!projectile) Log::Error("AircraftVFXController not found", &entity());
    // The stall state and the body start consistent: an aircraft spawned below its stall
    // speed falls from its first frame, one spawned flying holds its height.
    if (planeParameters) {
        const float stall = planeParameters->ToStallSpeed;
        csEffectiveness = stall <= 0.1f ? 1.f : Mathf::Clamp01(netSpeed / stall);
        inEffect = afInEffect = csEffectiveness >= 1.f;
        if (rg) rg->useGravity = !inEffect;
    }
    inEffectOld = inEffect;
    oldPos = transform().position();
    debug = false;
}

void SimpleFlight::Update() {
    float dt = Time::deltaTime();
    if (IsRemoteInstance(*this)) {
        if (dt > 0) velocity = (transform().position() - oldPos) / dt;
        aircraftSpeed = acSpeed = glm::dot(velocity, transform().forward());
        oldPos = transform().position();
        return;
    }
    if (!ai || !planeParameters) return;
    // Resting against the ground the aircraft is left to physics: it neither flies nor turns.
    // A deck is the exception: aircraft roll, take off and land on it.
    const bool grounded = !isOnDeck && OnGround();
    if (suspend) {
        // While the player steers a missile, online the aircraft keeps flying straight; a
        // suspended missile's flight model leaves the missile to its own guidance.
        if (InOnlinePlay() && !GetComponent<FiredProjectile>()) Fly(dt, grounded, false);
        return;
    }
    aircraftHeading = EulerOf(transform()).y;
    Fly(dt, grounded, true);

    engine = engineReponse;
    acSpeed = aircraftSpeed;
    height = transform().position().y;
    heading = aircraftHeading;
    spFraction = speedFraction;
    afOnDeck = isOnDeck;
    afInEffect = inEffect;
    oldPos = transform().position();
    inEffectOld = inEffect;
    if (std::fabs(engineReponse - oldEngineResponse) > kRounding)
        EngineResponseChange.Raise(engineReponse, engineReponse - oldEngineResponse);
    oldEngineResponse = engineReponse;
}

void SimpleFlight::Fly(float dt, bool grounded, bool steer) {
    const Vec3 fromPos = transform().position();
    const Quat fromRot = transform().rotation();
    Translate(dt, grounded);
    if (grounded) return;
    if (steer) {
        if (ai->triAxis)
            ThreeAxisRotation(dt);
        else
            ArcadeRotation(dt);
        if (doTailStability) TailStability(dt);
        if (planeParameters->limitRollPitch) LimitRollPitch(dt);
    }
    // What it meets stops it; the velocity keeps the speed it arrived with, for the contact.
    if (StopAtGround(fromPos, fromRot)) netSpeed = 0.f;
}

void SimpleFlight::Translate(float dt, bool grounded) {
    if (!ai || !planeParameters || dt <= 0) return;
    const SOplaneParameters& P = *planeParameters;
    Transform& t = transform();
    engineReponse = Mathf::Lerp(engineReponse, ai->throttleInput, P.engineResponsivenes * dt);
    throttleSpeed = engineReponse * P.topSpeed * (ai->isLandingGearDown ? 0.5f : 1.f);
    gravitySpeed = maxGravitySpeed * glm::dot(t.forward(), Vec3(0, -1, 0));
    float b = ai->brakeInput ? 1.f - P.brakingEffect : 1.f;
    netSpeed =
        grounded ? 0.f : Mathf::Lerp(netSpeed, b * (throttleSpeed + gravitySpeed), (1.f - P.inertia) * dt);

    const Vec3 before = t.position();
    t.Translate(Vec3(0, 0, netSpeed * dt), Transform::Space::Self);

    // Own motion plus what the body does under physics. The body's velocity stands for its
    // share, so frames without a physics step do not read as a sudden loss of speed.
    RigidBody* body = rg.Get();
    const bool simulated = body && body->IsActiveAndEnabled() && !body->isKinematic;
    velocity = (t.position() - before) / dt + (simulated ? body->velocity() : (before - oldPos) / dt);

    aircraftSpeed = glm::dot(velocity, t.forward());
    speedFraction = P.topSpeed > 0 ? Mathf::Clamp01(aircraftSpeed / P.topSpeed) : 0.f;
    csEffectiveness = P.ToStallSpeed <= 0.1f ? 1.f : Mathf::Clamp01(aircraftSpeed / P.ToStallSpeed);
    // A stalled aircraft flies again a little above its stall speed, not at it: an aircraft
    // whose dive only just holds that speed would otherwise stall and recover every few frames.
    inEffect = inEffectOld || P.ToStallSpeed <= 0.1f
                   ? csEffectiveness >= 1.f
                   : aircraftSpeed >= P.ToStallSpeed * (1.f + kRecoveryMargin);
    if (inEffect != inEffectOld) {
        // Changing gravity keeps the body's velocity: a stall's fall carries on after it.
        if (rg) rg->useGravity = !inEffect;
        afInEffect = inEffect;
    }
}

bool SimpleFlight::OnGround() {
    std::erase_if(ground_, [](const Ref<Collider>& c) { return !c || !c->IsActiveAndEnabled(); });
    return !ground_.empty();
}

void SimpleFlight::OnCollisionEnter(const Collision& c) {
    if (c.collider && (!c.rigidbody || c.rigidbody->isKinematic)) ground_.push_back(c.collider);
}

void SimpleFlight::OnCollisionExit(const Collision& c) {
    std::erase_if(ground_, [&](const Ref<Collider>& g) { return g.Get() == c.collider.Get(); });
}

bool SimpleFlight::StopAtGround(Vec3 fromPos, Quat fromRot) {
    RigidBody* body = rg.Get();
    if (!body || !body->IsActiveAndEnabled() || body->isKinematic) return false;
    Transform& t = transform();
    const Vec3 toPos = t.position();
    const Quat toRot = t.rotation();
    if (toPos == fromPos && toRot == fromRot) return false;
    // The frame's whole motion, moving and turning, is swept from where it started.
    t.SetPositionAndRotation(fromPos, fromRot);
    float reached = 1.f;
    RaycastHit met;
    for (const RaycastHit& hit : body->SweepToPoseAll(toPos, toRot, QueryTriggerInteraction::Ignore))
        // Terrain, sea and whatever else physics does not move; bodies that fly or fall are
        // left to the contacts.
        if (!hit.rigidbody || hit.rigidbody->isKinematic) {
            reached = hit.distance;
            met = hit;
            break;
        }
    if (reached >= 1.f) {
        t.SetPositionAndRotation(toPos, toRot);
        return false;
    }
    // Physics never sees the aircraft arrive at what stopped it: tell whoever judges impacts.
    if (Collider* obstacle = met.collider.Get())
        for (AircraftObstacleListener* l : GetComponents<AircraftObstacleListener>())
            l->OnFlightStopped(*obstacle, met.normal, velocity);
    // Back off by the gap, measured along the path of the farthest-moving end of the body.
    float reach = 0.f;
    for (Collider* c : GetComponentsInChildren<Collider>()) {
        Bounds b = c->bounds();
        reach = std::max(reach, glm::length(b.center - fromPos) + glm::length(b.extents));
    }
    float path = glm::length(toPos - fromPos) + Quaternion::Angle(fromRot, toRot) * Mathf::Deg2Rad * reach;
    float f = path > 0.f ? std::max(0.f, reached - kGroundGap / path) : 0.f;
    t.SetPositionAndRotation(glm::mix(fromPos, toPos, f), Quaternion::Slerp(fromRot, toRot, f));
    return true;
}

void SimpleFlight::ThreeAxisRotation(float dt) {
    const SOplaneParameters& P = *planeParameters;
    float c = csEffectiveness;
    Transform& t = transform();
    t.Rotate(Vec3(1, 0, 0), ai->pitchInput * P.rateOfPitchTriAxis * dt * c, Transform::Space::Self);
    t.Rotate(Vec3(0, 1, 0), ai->yawInput * P.rateOfYaw * dt * c, Transform::Space::Self);
    // About the backward axis, so a positive roll command lowers the right wing.
    if (!isOnDeck) t.Rotate(Vec3(0, 0, -1), ai->rollInput * P.rateOfRoll * dt * c, Transform::Space::Self);
}

void SimpleFlight::ArcadeRotation(float dt) {
    const SOplaneParameters& P = *planeParameters;
    float c = csEffectiveness;
    Transform& t = transform();
    Vec3 pitchAxis = Quaternion::AngleAxis(aircraftHeading, Vec3(0, 1, 0)) * Vec3(1, 0, 0);
    t.Rotate(pitchAxis, ai->pitchInput * P.rateOfPitch * dt * c, Transform::Space::World);
    t.Rotate(Vec3(0, 1, 0), ai->yawInput * P.rateOfYaw * dt * c, Transform::Space::World);
    Vec3 e = t.eulerAngles();
    float x = e.x > 180.f ? Mathf::Clamp(e.x, 285.f, 360.f) : Mathf::Clamp(e.x, 0.f, 75.f);
    float d = std::sin(ai->rollInput * 90.f * Mathf::Deg2Rad) * P.maxBank * c;
    if (ai->isLandingGearDown && isOnDeck) d = 0;
    Quat target = Quaternion::Euler(x, e.y, -d);
    t.SetRotation(Quaternion::Slerp(t.rotation(), target, dt * 4.f));
}

void SimpleFlight::TailStability(float dt) {
    Transform& t = transform();
    misAlignmentAngle = Vector3::Angle(t.forward(), velocity);
    if (misAlignmentAngle > misThresh && Vector3::Magnitude(velocity) > 2.f) {
        misAligned = true;
        t.SetRotation(Quaternion::Slerp(t.rotation(), Quaternion::LookRotation(velocity, Vec3(0, 1, 0)), dt));
    } else {
        misAligned = false;
    }
}

void SimpleFlight::LimitRollPitch(float dt) {
    const SOplaneParameters& P = *planeParameters;
    Transform& t = transform();
    Vec3 e = t.eulerAngles();
    float x = e.x > 180.f ? Mathf::Clamp(e.x, 360.f - P.maxPitch, 360.f) : Mathf::Clamp(e.x, 0.f, P.maxPitch);
    float z = e.z > 180.f ? Mathf::Clamp(e.z, 360.f - P.maxRoll, 360.f) : Mathf::Clamp(e.z, 0.f, P.maxRoll);
    t.SetRotation(Quaternion::Slerp(t.rotation(), Quaternion::Euler(x, e.y, z), dt));
}

VEL_REGISTER(SimpleFlight) {
    VEL_FIELD(suspend);
    VEL_FIELD(debug);
    VEL_FIELD(maxGravitySpeed);
    VEL_FIELD(doTailStability);
    VEL_FIELD(misAlignmentAngle);
    VEL_FIELD(misThresh);
    VEL_FIELD(gravitySpeed);
    VEL_FIELD(throttleSpeed);
    VEL_FIELD(netSpeed);
    VEL_FIELD(engineReponse);
    VEL_FIELD(aircraftSpeed);
    VEL_FIELD(aircraftHeading);
    VEL_FIELD(speedFraction);
    VEL_FIELD(csEffectiveness);
    VEL_FIELD(inEffect);
    VEL_FIELD(misAligned);
    VEL_FIELD(isOnDeck);
    t.Operation("SetNetSpeed", &SimpleFlight::SetNetSpeed);
    t.Operation("CheckDeck", &SimpleFlight::CheckDeck);
}

} // namespace vel
