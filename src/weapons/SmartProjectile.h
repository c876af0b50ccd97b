#pragma once
// The guided missile and its companions. A launch runs three timed phases (initial drop or
// slide, boost, cruise); in boost and cruise the missile flies forward at a speed that follows
// the phase's speed and turns toward its seeker's target, straight at it (pursuit) or at where
// it will be (lead). A hand-steered missile (manual) is flown by the player through its own
// flight model while its camera fills the screen. It ends by ray-tested impact, contact,
// proximity, no ground below, or when its cruise life runs out. The relay puts a hand-steered
// missile on the HUD; the scaler keeps a far missile's model visible.
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "weapons/Projectiles.h"

namespace vel {

class Camera;
class MissileRelay;
class ProjectileCamera;
class SimpleOutputManager;

class SmartProjectile : public Projectile {
    VEL_OBJECT(SmartProjectile, Projectile)
public:
    enum class InitialAction { drop = 0, offset = 1 };
    enum class TrackingType { pursuit = 0, lead = 1, manual = 2 };
    enum class EndAction { destroy = 0, deactivate = 1 };

    InitialAction initialAction = InitialAction::drop;
    Vec3 offset{0.f};         // with offset: the whole slide over the initial time, own frame
    float initialTime = 1;    // seconds
    bool inheritParentVelocity = true;
    float boostTime = 2;      // seconds
    float MaxBoostSpeed = 700; // m/s
    Ref<Entity> boostEffect;  // a child in the template
    float cruiseLife = 12;    // seconds of cruise before it ends itself
    float cruiseSpeed = 200;  // m/s
    Ref<Entity> cruiseEffect; // a child in the template
    bool restrict = false;    // the target is dropped outside the cone
    float coneAngle = 90;     // full angle, degrees
    float coneRange = 5000;   // metres
    TrackingType trackingType = TrackingType::pursuit;
    float boostRateOfTurn = 20;  // degrees per second
    float cruiseRateOfTurn = 80; // degrees per second
    EndAction endAction = EndAction::destroy;
    bool effectAtEndOfLife = false;
    TemplateRef endOfLifeExplosion;
    float Damage = 100; // the damage dealt is the damage component's
    bool proximityFuse = false;
    float proximityDistance = 50; // metres
    float lambda = 0.5f;          // per second, the smoothing of speed and rate of turn
    bool doDebug = false;
    Ref<RigidBody> rg;
    Ref<Seeker> sk;
    Ref<Transform> target;
    float desiredSpeed = 0;
    float speed = 0; // m/s
    Vec3 offsetVelocity{0.f};
    float desiredRateOfTurn = 0;
    float rateOfTurn = 0; // degrees per second
    bool initOver = false;
    Vec3 targetPos{0.f};
    Ref<ImpactDamage> doDmg;
    Vec3 boostTrailLocalPos{0.f};
    Quat boostTrailLocalRot{1.f, 0.f, 0.f, 0.f};
    Vec3 cruiseTrailLocalPos{0.f};
    Quat cruiseTrailLocalRot{1.f, 0.f, 0.f, 0.f};
    Ref<MissileRelay> missileRelay;
    Ref<ProjectileCamera> projCam;
    Vec3 projCamLocalPos{0.f};
    Quat projCamLocalRot{1.f, 0.f, 0.f, 0.f};
    Ref<Camera> mainCam;
    Ref<Entity> playerAircraft;
    Ref<Entity> fireBtn;
    bool impactEnd = false;
    Ref<NetworkView> photonView;

    // a + (b - a) * (1 - e^(-lambda * dt)), the factor clamped to 0..1.
    static float Damp(float a, float b, float lambda, float dt);
    // The point to steer at: the target, plus for lead its motion since the last frame carried
    // over the time the missile needs to get there.
    static Vec3 AimPoint(TrackingType tracking, Vec3 missile, Vec3 target, Vec3 lastTargetPos, float speed, float dt);

    void EndOfLife() override;
    void DamageAndDestroy(Entity* struck);
    void BreakLock();
    void StartManualGuidance();
    void StopManualGuidance();
    void EnableFireButton();

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnCollisionEnter(const Collision& c) override;

private:
    Routine Phases();
    void Move(float dt);
    void Track(float dt);
    void CheckLockAndFuse();
    void AttachEffect(Entity* fx, Vec3 pos, Quat rot);
    void DetachEffect(Entity* fx);
    bool ended_ = false;          // this flight has ended (a copy waits for the owner's call)
    bool tookControl_ = false;    // this flight took the player's controls and camera
    bool hidFireButton_ = false;  // this flight hid the fire button
};

// Publishes a hand-steered missile's state to the output singleton, so the HUD shows the
// missile; enabled only during manual guidance.
class MissileRelay : public Component {
    VEL_OBJECT(MissileRelay, Component)
public:
    Ref<AircraftFlight> af;
    Ref<SmartProjectile> smartProj;
    Ref<SimpleOutputManager> som;
    Ref<NetworkView> photonView;

    void Awake() override;
    void Start() override;
    void Update() override;
};

// On a missile's model: grows it with its distance from the viewer compared with its distance
// to a reference (the target at launch), so a far missile stays visible.
class MissileScaler : public Component {
    VEL_OBJECT(MissileScaler, Component)
public:
    float minScaleFactor = 1;
    float maxScaleFactor = 1;
    Vec3 defaultLocalScale{1.f};
    Ref<Transform> minScaleObject;
    Ref<Transform> defaultScaleObject;
    Ref<Transform> maxScaleObject;
    Ref<NetworkView> photonView;

    // The scale factor blend for these distances (a missing reference is +inf, a missing
    // near reference 0); never NaN.
    static float ScaleBlend(float dMin, float dMax, float dView);

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    bool remote_ = false;
};

} // namespace vel

VEL_ENUM(vel::SmartProjectile::InitialAction, {{"drop", 0}, {"offset", 1}})
VEL_ENUM(vel::SmartProjectile::TrackingType, {{"pursuit", 0}, {"lead", 1}, {"manual", 2}})
VEL_ENUM(vel::SmartProjectile::EndAction, {{"destroy", 0}, {"deactivate", 1}})
