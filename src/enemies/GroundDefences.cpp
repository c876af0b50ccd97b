/*
 * Aims and fires ground turrets, places a surface-to-air site and bursts flak shells. The
 * automatic turret turns its base, then its barrels, toward a target and reports when the barrels
 * bear on it; the manned turret takes its angles from the input manager instead, and a relay
 * copies its aim to the output manager. The site is drawn by one client and reaches the others by
 * a remote call. A shell checks its surroundings each physics step, and its spawned flag ties the
 * proximity burst and the end-of-life burst together so that only one happens per activation.
 */
#include "enemies/GroundDefences.h"

#include <algorithm>

#include "damage/HealthAndDamage.h"
#include "flight/AircraftRoles.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "weapons/Projectiles.h"
#include "weapons/Scanner.h"

namespace vel {

namespace {
constexpr float kRestTolerance = 1e-3f; // degrees: a rotation this close to none is at rest
constexpr float kFlakDamage = 0.1f;     // per physics step near an AI aircraft

bool IsIdentity(Quat q) { return Quaternion::Angle(q, Quaternion::Identity()) < kRestTolerance; }

// d turned from forward (+z) by at most maxDeg degrees, keeping its length.
Vec3 ClampFromForward(Vec3 d, float maxDeg) {
    const Vec3 fwd = Vector3::Forward();
    if (Vector3::Angle(fwd, d) <= maxDeg) return d;
    const float len = Vector3::Magnitude(d);
    // Turns a unit vector with no change of length allowed, then restores the length: (10, 0, 0)
    // with a limit of 60 becomes about (8.7, 0, 5).
    return Vector3::RotateTowards(fwd, Vector3::Normalized(d), maxDeg * Mathf::Deg2Rad, 0.f) * len;
}

Quat TurnToward(Quat from, Vec3 d, float maxDeg) {
    // A direction this short gives no usable heading, as for the base when the target is straight
    // above it; the part then holds its present rotation.
    if (Vector3::Magnitude(d) < 1e-5f) return from;
    return Quaternion::RotateTowards(from, Quaternion::LookRotation(d), maxDeg);
}
} // namespace

// ---------------------------------------------------------------- automatic turret

void SimpleTurret::SetTargetExternally(Transform* t) { target = IsNone(t) ? nullptr : t; }

// When the target is lost the event carries none together with false, since the target is read at
// the moment of raising.
void SimpleTurret::SetInFireSolution(bool value) {
    if (value == _inFireSolution) return;
    _inFireSolution = value;
    triggerAndTarget.Invoke(target.Get(), value);
}

// Turning comes before measuring, so when rotations run here the angle belongs to this frame's
// pose. Without a target or barrels the solution is false and angle2target keeps its last value.
void SimpleTurret::Update() {
    if (!runRotationsInFixed) Turn(Time::deltaTime());
    Transform* t = target.Get();
    Transform* barrels = turretBarrels.Get();
    bool solution = false;
    if (t && barrels) {
        angle2target = Vector3::Angle(t->position() - barrels->position(), barrels->forward());
        solution = angle2target < fireAngleThresh;
    }
    SetInFireSolution(solution);
}

void SimpleTurret::FixedUpdate() {
    if (runRotationsInFixed) Turn(Time::fixedDeltaTime());
}

// The base must turn first because the barrels aim in its frame. atRest stops the return work once
// both parts are home, and any target clears it.
void SimpleTurret::Turn(float dt) {
    if (Transform* t = target.Get()) {
        const Vec3 aim = t->position();
        AimBase(aim, dt);
        AimBarrels(aim, dt);
        atRest = false;
    } else if (!atRest) {
        atRest = ReturnToRest(dt);
    }
}

void SimpleTurret::AimBase(Vec3 aimPoint, float dt) {
    Transform* base = turretBase.Get();
    if (!base) return;
    // Height is dropped in the turret's own frame, leaving azimuth only. The result is set as the
    // base's local rotation, so the base has to be a direct child of the turret for the two frames
    // to agree.
    const Vec3 p = transform().InverseTransformPoint(aimPoint);
    Vec3 d(p.x, 0.f, p.z);
    // The sign of x picks the side: a target 100 degrees to the right with rightTraverse 60 aims
    // the base at 60 degrees.
    if (limitTraverse) d = ClampFromForward(d, p.x >= 0 ? rightTraverse : leftTraverse);
    base->SetLocalRotation(TurnToward(base->localRotation(), d, turnRate * dt));
}

void SimpleTurret::AimBarrels(Vec3 aimPoint, float dt) {
    Transform* barrels = turretBarrels.Get();
    if (!barrels) return;
    Transform* base = turretBase.Get();
    // Measured in the base's frame after this step's turn, so only the height angle is left to the
    // barrels; a turret without a base uses its own frame.
    const Vec3 p = base ? base->InverseTransformPoint(aimPoint) : transform().InverseTransformPoint(aimPoint);
    Vec3 d(0.f, p.y, p.z);
    // With the default limits a target 45 degrees up is followed fully, and one 20 degrees down
    // stops at 5.
    if (limitTraverse) d = ClampFromForward(d, p.y >= 0 ? elevation : depression);
    barrels->SetLocalRotation(TurnToward(barrels->localRotation(), d, 2.f * turnRate * dt));
}

bool SimpleTurret::ReturnToRest(float dt) {
    Transform* base = turretBase.Get();
    Transform* barrels = turretBarrels.Get();
    if (base) base->SetLocalRotation(Quaternion::RotateTowards(base->localRotation(), Quaternion::Identity(), turnRate * dt));
    if (barrels)
        barrels->SetLocalRotation(
            Quaternion::RotateTowards(barrels->localRotation(), Quaternion::Identity(), 2.f * turnRate * dt));
    // Both parts are required, so a turret lacking one never reports rest and repeats the return
    // on each step without a target.
    return base && barrels && IsIdentity(base->localRotation()) && IsIdentity(barrels->localRotation());
}

// ---------------------------------------------------------------- player-manned turret

void PlayerTurret::SetTargetExternally(Transform* t) { target = IsNone(t) ? nullptr : t; }

// _trigger starts true, so the first update with the button released raises false and the launcher
// gets a definite state.
void PlayerTurret::SetTrigger(bool value) {
    if (value == _trigger) return;
    _trigger = value;
    triggerAndTarget.Invoke(target.Get(), value);
}

void PlayerTurret::Start() {
    if (!sim) sim = SimpleInputManager::instance();
}

void PlayerTurret::Update() {
    SimpleInputManager* input = sim.Get();
    if (!input) return;
    yInput = input->pitchAxis;
    xInput = input->rollAxis;
    SetTrigger(input->fireButton);
    const float dt = Time::deltaTime();
    // The angle is kept in a field, not read back from the transform, so it stays signed and can
    // be clamped around 0; a rotation read as Euler angles could give 350 for -10.
    baseAngle += xInput * turnRate * dt;
    if (limitTraverse) baseAngle = Mathf::Clamp(baseAngle, -leftTraverse, rightTraverse);
    if (Transform* base = turretBase.Get()) base->SetLocalRotation(Quaternion::Euler(0, baseAngle, 0));
    barrelAngle += yInput * turnRate * dt;
    // Negative pitch is up, so elevation is the lower bound: the defaults allow -60 to 5.
    if (limitTraverse) barrelAngle = Mathf::Clamp(barrelAngle, -elevation, depression);
    if (Transform* barrels = turretBarrels.Get()) barrels->SetLocalRotation(Quaternion::Euler(barrelAngle, 0, 0));
}

void TurretRelay::ReceiveTargetInformationFromRadar(Transform* t) {
    if (SimpleOutputManager* out = som.Get()) out->radarTrackedTarget = IsNone(t) ? nullptr : t;
}

void TurretRelay::Start() {
    if (!som) som = SimpleOutputManager::instance();
    if (!pt) pt = GetComponent<PlayerTurret>();
}

// Publishes the barrels' world pose, so the readouts follow the gun and not the mount; without an
// output manager or barrels the last values stay.
void TurretRelay::Update() {
    SimpleOutputManager* out = som.Get();
    PlayerTurret* turret = pt.Get();
    Transform* barrels = turret ? turret->turretBarrels.Get() : nullptr;
    if (!out || !barrels) return;
    out->aircraftPosition = barrels->position();
    out->aircraftRotation = Quaternion::EulerAngles(barrels->rotation());
    out->aircraftHeading = out->aircraftRotation.y;
}

// ---------------------------------------------------------------- surface-to-air site

void SamDeployment::Awake() {
    if (!photonView) photonView = GetComponent<NetworkView>();
}

// With an envelope of 90 degrees, a = 0.25 gives -22.5 degrees, left of the line to the enemy
// base; with ranges of 1000 to 3000 m, r = 0.5 gives 2000 m. Without an enemy base the sector
// opens along the deployer's forward axis. The height of the result is provisional: DeploySam uses
// only x and z.
Vec3 SamDeployment::SiteFor(float a, float r) {
    const Vec3 own = transform().position();
    dirToEnemyBase = enemyBase ? Vector3::Normalized(enemyBase->position() - own) : transform().forward();
    const float angle = Mathf::Lerp(-deployEnvelopeAngle / 2.f, deployEnvelopeAngle / 2.f, a);
    const float range = Mathf::Lerp(minDeployRange, maxDeployRange, r);
    deployVector = Quaternion::AngleAxis(angle, Vector3::Up()) * dirToEnemyBase * range;
    return own + deployVector;
}

void SamDeployment::Start() {
    NetClient* net = NetClient::Current();
    // In an online room only the master goes on. Were every client to draw, each would place the
    // site somewhere else.
    if (net && net->InRoom() && !net->OfflineMode() && !net->IsMasterClient()) return;
    const float a = Random::Value();
    const float r = Random::Value();
    const Vec3 site = SiteFor(a, r);
    NetworkView* view = photonView.Get();
    // The call to all includes the sender, so the master deploys through it as well. The direct
    // call covers a deployer that is not networked and a remote call that reports failure.
    if (!IsNetworked(view) || !view->RPC(RpcName::DeploySam, RpcTarget::All, {Value(site)})) DeploySam(site);
}

void SamDeployment::DeploySam(Vec3 deployPos) {
    Scanner* sam = samToDeploy.Get();
    if (!sam) return;
    Entity& site = sam->entity();
    // Used when the ray finds no ground. The ray starts at raycastHeight and looks down, so that
    // height has to lie above the highest terrain.
    float height = transform().position().y;
    Vec3 normal = Vector3::Up();
    Physics::SyncTransforms(); // colliders placed this frame count as ground
    RaycastHit hit;
    // The site's own colliders are not the ground it stands on.
    if (Physics::RaycastExcept(site, Vec3(deployPos.x, raycastHeight, deployPos.z), Vector3::Down(), hit)) {
        Log::Info("Raycast hit " + (hit.entity ? hit.entity->Name() : std::string()), this);
        height = hit.point.y;
        normal = hit.normal;
    }
    site.transform().SetPosition(Vec3(deployPos.x, height, deployPos.z));
    site.transform().SetRotation(Quaternion::FromToRotation(site.transform().up(), normal));
}

// ---------------------------------------------------------------- flak

void FlakEffect::OnEnable() { spawned = false; }

void FlakEffect::FixedUpdate() {
    overlapResults.clear();
    const Vec3 here = transform().position();
    AircraftAiPilot* aircraft = nullptr;
    // Its own collider and the ground always overlap a low shell: only an AI aircraft counts.
    for (Collider* c : Physics::OverlapSphere(here, proximityCheckDist)) {
        // Skips the shell itself and its children.
        if (&c->entity() == &entity() || c->entity().IsDescendantOf(entity())) continue;
        if ((aircraft = c->GetComponentInParent<AircraftAiPilot>())) {
            overlapResults.emplace_back(c);
            break;
        }
    }
    if (!aircraft) return;
    // Only the firing client deals damage; every copy shows the burst.
    const Projectile* shell = GetComponent<Projectile>();
    // A shell with a Projectile asks that whether it is a copy; otherwise the network ownership of
    // this component decides.
    const bool remote = shell ? shell->IsRemoteCopy() : IsRemoteInstance(*this);
    // Damage repeats on each physics step in range, unlike the burst: ten steps deal 1.0.
    if (!remote)
        if (auto* health = aircraft->GetComponentInParent<SimpleHealthAndDamage>()) health->OnRecieveDamage(kFlakDamage);
    if (!spawned) Burst();
}

void FlakEffect::OnDisable() {
    // At the shell's end of life, not when its scene goes away.
    Scene* scene = entity().scene();
    // activeSelf is still true when only a parent was switched off, so that case gives no burst. A
    // shell that burst near an aircraft is excluded by spawned.
    if (!spawned && !entity().activeSelf() && scene && scene->isLoaded()) Burst();
}

void FlakEffect::Burst() {
    // Set even without an effect prefab, so the shell counts as burst either way.
    spawned = true;
    // Each axis is drawn on its own, so the burst falls in a cube: with maxSpawnDist 3 a corner
    // lies about 5.2 m away.
    const float x = Random::Range(-maxSpawnDist, maxSpawnDist);
    const float y = Random::Range(-maxSpawnDist, maxSpawnDist);
    const float z = Random::Range(-maxSpawnDist, maxSpawnDist);
    if (effectPrefab) Instantiate(effectPrefab, transform().position() + Vec3(x, y, z), Quaternion::Identity());
}

VEL_REGISTER(SimpleTurret) {
    VEL_FIELD(target);
    VEL_FIELD(turretBase);
    VEL_FIELD(turretBarrels);
    VEL_FIELD(turnRate);
    VEL_FIELD(limitTraverse);
    VEL_FIELD(leftTraverse);
    VEL_FIELD(rightTraverse);
    VEL_FIELD(elevation);
    VEL_FIELD(depression);
    VEL_FIELD(showArcs);
    VEL_FIELD(fireAngleThresh);
    VEL_FIELD(_inFireSolution);
    VEL_FIELD(triggerAndTarget);
    VEL_FIELD(showDebug);
    VEL_FIELD(angle2target);
    VEL_FIELD(runRotationsInFixed);
    VEL_FIELD(atRest);
    t.Operation("SetTargetExternally", &SimpleTurret::SetTargetExternally);
}

VEL_REGISTER(PlayerTurret) {
    VEL_FIELD(turretBase);
    VEL_FIELD(turretBarrels);
    VEL_FIELD(turnRate);
    VEL_FIELD(_trigger);
    VEL_FIELD(triggerAndTarget);
    VEL_FIELD(limitTraverse);
    VEL_FIELD(leftTraverse);
    VEL_FIELD(rightTraverse);
    VEL_FIELD(elevation);
    VEL_FIELD(depression);
    VEL_FIELD(yInput);
    VEL_FIELD(xInput);
    VEL_FIELD(target);
    VEL_FIELD(baseAngle);
    VEL_FIELD(barrelAngle);
    VEL_FIELD(sim);
    t.Operation("SetTargetExternally", &PlayerTurret::SetTargetExternally);
}

VEL_REGISTER(TurretRelay) {
    VEL_FIELD(som);
    VEL_FIELD(pt);
    t.Operation("ReceiveTargetInformationFromRadar", &TurretRelay::ReceiveTargetInformationFromRadar);
}

VEL_REGISTER(SamDeployment) {
    VEL_FIELD(samToDeploy);
    VEL_FIELD(enemyBase);
    VEL_FIELD(deployEnvelopeAngle);
    VEL_FIELD(maxDeployRange);
    VEL_FIELD(minDeployRange);
    VEL_FIELD(raycastHeight);
    VEL_FIELD(dirToEnemyBase);
    VEL_FIELD(deployVector);
    VEL_FIELD(photonView);
    t.Operation("DeploySam", &SamDeployment::DeploySam);
}

VEL_REGISTER(FlakEffect) {
    VEL_FIELD(effectPrefab);
    VEL_FIELD(proximityCheckDist);
    VEL_FIELD(maxSpawnDist);
    VEL_FIELD(overlapTag);
    VEL_FIELD(spawned);
    VEL_FIELD(overlapResults);
}

} // namespace vel
