#pragma once
// Ground and ship defences: the automatic turret (a base turning in azimuth, barrels in
// elevation, within traverse limits, raising its trigger when the firing solution changes), the
// player-manned turret and its relay to the HUD, the surface-to-air site placed at the start of
// a match, and the flak shell that bursts near AI aircraft.
#include "flight/AircraftRoles.h"
#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Scene.h"

namespace vel {

class Collider;
class NetworkView;
class Scanner;
class SimpleInputManager;
class SimpleOutputManager;

class SimpleTurret : public DefenceTurret {
    VEL_OBJECT(SimpleTurret, DefenceTurret)
public:
    Ref<Transform> target;        // none: return to rest
    Ref<Transform> turretBase;    // turns in azimuth
    Ref<Transform> turretBarrels; // turns in elevation; a child of the base
    float turnRate = 30;          // degrees per second of the base; the barrels turn at twice this
    bool limitTraverse = false;
    float leftTraverse = 60;      // degrees left of the forward axis
    float rightTraverse = 60;     // degrees right
    float elevation = 60;         // degrees up
    float depression = 5;         // degrees down
    bool showArcs = false;
    float fireAngleThresh = 0.2f; // degrees
    bool _inFireSolution = true;  // starts true: the first frame without a target raises false
    BoundEvent<Transform*, bool> triggerAndTarget;
    bool showDebug = true;
    float angle2target = 0;       // degrees
    bool runRotationsInFixed = false;
    bool atRest = false;

    void SetTargetExternally(Transform* t);
    bool InFireSolution() const { return _inFireSolution; }
    // Raises triggerAndTarget(target, value) when the value changes.
    void SetInFireSolution(bool value);

    void Update() override;
    void FixedUpdate() override;

private:
    void Turn(float dt);
    void AimBase(Vec3 aimPoint, float dt);
    void AimBarrels(Vec3 aimPoint, float dt);
    bool ReturnToRest(float dt);
};

// Aimed with the flight controls (roll turns it, pitch elevates it), fired with the fire button.
class PlayerTurret : public Component {
    VEL_OBJECT(PlayerTurret, Component)
public:
    Ref<Transform> turretBase;
    Ref<Transform> turretBarrels;
    float turnRate = 30; // degrees per second at full stick
    bool _trigger = true;
    BoundEvent<Transform*, bool> triggerAndTarget;
    bool limitTraverse = false;
    float leftTraverse = 60, rightTraverse = 60, elevation = 60, depression = 5; // degrees
    float yInput = 0, xInput = 0;
    Ref<Transform> target;
    float baseAngle = 0;   // degrees, positive to the right
    float barrelAngle = 0; // Euler pitch, degrees, negative is up
    Ref<SimpleInputManager> sim;

    void SetTargetExternally(Transform* t);
    bool trigger() const { return _trigger; }
    void SetTrigger(bool value);

    void Start() override;
    void Update() override;
};

// Publishes a player-manned turret's aim to the output singleton, as an aircraft's relay does.
class TurretRelay : public Component {
    VEL_OBJECT(TurretRelay, Component)
public:
    Ref<SimpleOutputManager> som;
    Ref<PlayerTurret> pt;

    void ReceiveTargetInformationFromRadar(Transform* t);

    void Start() override;
    void Update() override;
};

// Places a surface-to-air site at a random point toward the enemy base, the same on every
// client: the master picks it and sends it to all.
class SamDeployment : public Component {
    VEL_OBJECT(SamDeployment, Component)
public:
    Ref<Scanner> samToDeploy;     // the site's scanner; its entity is moved
    Ref<Transform> enemyBase;
    float deployEnvelopeAngle = 0; // degrees, full width of the sector
    float maxDeployRange = 0;      // metres from the deployer
    float minDeployRange = 0;
    float raycastHeight = 1000;    // world height the ground is probed from
    Vec3 dirToEnemyBase{0.f};
    Vec3 deployVector{0.f};
    Ref<NetworkView> photonView;

    // A site in the sector for draws a (0..1, across the sector) and r (0..1, across the range).
    Vec3 SiteFor(float a, float r);
    void DeploySam(Vec3 deployPos);

    void Awake() override;
    void Start() override;
};

// A flak shell: damages AI aircraft near it every physics step and bursts once, near one or
// where its life ends.
class FlakEffect : public Component {
    VEL_OBJECT(FlakEffect, Component)
public:
    TemplateRef effectPrefab;
    float proximityCheckDist = 5; // metres
    float maxSpawnDist = 0;       // metres, largest random offset of the burst on each axis
    std::string overlapTag;
    bool spawned = false;
    std::vector<Ref<Collider>> overlapResults; // the aircraft collider found by the last check

    void OnEnable() override;
    void FixedUpdate() override;
    void OnDisable() override;

private:
    void Burst();
};

} // namespace vel
