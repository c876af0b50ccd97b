#include "flight/SimpleFlight.h"

#include <cmath>

#include "flight/PlaneParameters.h"
#include "flight/SimpleInput.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/RigidBody.h"

namespace vel {

namespace {
constexpr float kRounding = 1e-6f;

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
    if (InOnlinePlay() && !IsRemoteInstance(*this)) {
        // An aircraft spawned in a match is already flying.
        netSpeed = 125;
        if (SimpleInputManager* sim = SimpleInputManager::instance()) sim->throttleAxis = 0.7f;
        engineReponse = 0.7f;
    }
    oldPos = transform().position();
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
    if (acSoundCtrl) Subscribe(acSoundCtrl.Get());
    else Log::Error("AircraftSoundController not found", &entity());
    if (acVfxCtrl) Subscribe(acVfxCtrl.Get());
    else Log::Error("AircraftVFXController not found", &entity());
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
    if (suspend) {
        // While the player steers a missile, online the aircraft keeps flying straight.
        if (InOnlinePlay()) Translate(dt);
        return;
    }
    aircraftHeading = EulerOf(transform()).y;
    Translate(dt);
    if (ai->triAxis) ThreeAxisRotation(dt);
    else ArcadeRotation(dt);
    if (doTailStability) TailStability(dt);
    if (planeParameters->limitRollPitch) LimitRollPitch(dt);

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

void SimpleFlight::Translate(float dt) {
    if (!ai || !planeParameters || dt <= 0) return;
    const SOplaneParameters& P = *planeParameters;
    Transform& t = transform();
    engineReponse = Mathf::Lerp(engineReponse, ai->throttleInput, P.engineResponsivenes * dt);
    throttleSpeed = engineReponse * P.topSpeed * (ai->isLandingGearDown ? 0.5f : 1.f);
    gravitySpeed = maxGravitySpeed * glm::dot(t.forward(), Vec3(0, -1, 0));
    float b = ai->brakeInput ? 1.f - P.brakingEffect : 1.f;
    netSpeed = Mathf::Lerp(netSpeed, b * (throttleSpeed + gravitySpeed), (1.f - P.inertia) * dt);
    t.Translate(Vec3(0, 0, netSpeed * dt), Transform::Space::Self);

    velocity = (t.position() - oldPos) / dt;
    aircraftSpeed = glm::dot(velocity, t.forward());
    speedFraction = P.topSpeed > 0 ? Mathf::Clamp01(aircraftSpeed / P.topSpeed) : 0.f;
    csEffectiveness = P.ToStallSpeed <= 0.1f ? 1.f : Mathf::Clamp01(aircraftSpeed / P.ToStallSpeed);
    inEffect = csEffectiveness >= 1.f;
    if (inEffect != inEffectOld) {
        if (rg) {
            rg->useGravity = !inEffect;
            rg->Sleep();
        }
        afInEffect = inEffect;
    }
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
    t.Field("suspend", &SimpleFlight::suspend);
    t.Field("debug", &SimpleFlight::debug);
    t.Field("maxGravitySpeed", &SimpleFlight::maxGravitySpeed);
    t.Field("doTailStability", &SimpleFlight::doTailStability);
    t.Field("misAlignmentAngle", &SimpleFlight::misAlignmentAngle);
    t.Field("misThresh", &SimpleFlight::misThresh);
    t.Field("gravitySpeed", &SimpleFlight::gravitySpeed);
    t.Field("throttleSpeed", &SimpleFlight::throttleSpeed);
    t.Field("netSpeed", &SimpleFlight::netSpeed);
    t.Field("engineReponse", &SimpleFlight::engineReponse);
    t.Field("aircraftSpeed", &SimpleFlight::aircraftSpeed);
    t.Field("aircraftHeading", &SimpleFlight::aircraftHeading);
    t.Field("speedFraction", &SimpleFlight::speedFraction);
    t.Field("csEffectiveness", &SimpleFlight::csEffectiveness);
    t.Field("inEffect", &SimpleFlight::inEffect);
    t.Field("misAligned", &SimpleFlight::misAligned);
    t.Field("isOnDeck", &SimpleFlight::isOnDeck);
    t.Operation("SetNetSpeed", &SimpleFlight::SetNetSpeed);
    t.Operation("CheckDeck", &SimpleFlight::CheckDeck);
}

} // namespace vel
