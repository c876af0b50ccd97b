/*
 * Carries shots from activation to end of life. Activation starts the life timer and clears what
 * the last flight left; then a straight shot is moved by its own frame update and a bomb by
 * physics, each looking ahead with a ray. Damage is dealt only by the copy that owns the shot,
 * while remote copies at most show the effect. Timer, impact and network call all finish in
 * EndOfLife, which deactivates the copy for its next use.
 */
#include "weapons/Projectiles.h"

#include "multiplayer/NetVocabulary.h"
#include "platform/audio/AudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "flight/SimpleFlight.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Seeker.h"

namespace vel {

// ---------------------------------------------------------------- Projectile

void Projectile::EndOfLife() {
    // With remoteShot cleared, IsRemoteCopy rests on network ownership alone, so it has to be
    // asked before the end of life, as the bomb does.
    firedByMpNpc = false;
    npcName.clear();
    remoteShot = false;
}

bool Projectile::IsRemoteCopy() const { return remoteShot || IsRemoteInstance(*this); }

void Projectile::Retire() {
    entity().SetActive(false);
    if (destroyAtEnd) Destroy(&entity());
}

// ---------------------------------------------------------------- SimpleProjectile

void SimpleProjectile::Awake() {
    rigidBdy = GetComponent<RigidBody>();
    doDmg = GetComponent<ImpactDamage>();
    photonView = GetComponent<NetworkView>();
    // The pose is taken while the trail is still in its template place: EndOfLife detaches it, and
    // OnEnable needs these values to put it back.
    if (Entity* trail = smokeTrailObj.Get()) {
        smokeTrailLocalPos = trail->transform().localPosition();
        smokeTrailLocalRot = trail->transform().localRotation();
    }
    if (IsRemoteInstance(*this)) {
        if (ObjectPooler* pool = ObjectPooler::SharedInstance()) pool->AddRemoteObjectToPool(&entity());
        else Log::Error("No pool to take the remote copy " + entity().Name(), &entity());
    }
    seeker = GetComponent<Seeker>();
    if (InOnlinePlay()) {
        proximityFuse = true;
        proximityFuseDistance = 5;
    }
    entity().SetActive(false);
    if (auto* sounds = GetComponent<EventSounds>()) sounds->SetSoundsOn(true);
}

void SimpleProjectile::OnEnable() {
    stopped_ = false;
    Invoke("EndOfLife", life);
    if (Entity* trail = smokeTrailObj.Get()) {
        trail->SetParent(&entity(), false);
        trail->transform().SetLocalPosition(smokeTrailLocalPos);
        trail->transform().SetLocalRotation(smokeTrailLocalRot);
        if (!trail->activeSelf()) trail->SetActive(true);
        if (auto* ps = trail->GetComponent<ParticleSystem>()) ps->Play();
    }
    // Update moves the transform itself, so speed left in the body from an earlier flight would
    // add to that motion.
    if (RigidBody* body = rigidBdy.Get()) {
        body->SetVelocity(Vec3(0.f));
        body->SetAngularVelocity(Vec3(0.f));
        body->Sleep();
    }
    // Otherwise a streak would be drawn from the last flight's end to the new start.
    if (auto* trail = GetComponentInChildren<TrailRenderer>()) trail->Clear();
}

void SimpleProjectile::OnDisable() {
    // A copy switched off some other way must not be ended by its old timer once reused.
    CancelInvoke("EndOfLife");
}

bool SimpleProjectile::FindImpact(float dt, Impact& impact) {
    Transform& t = transform();
    Vec3 pos = t.position();
    Transform* target = seeker ? seeker->target.Get() : nullptr;
    // The fuse is tested before the ray, so a target this close counts as hit with nothing
    // touched; the direction to it serves as the normal.
    if (proximityFuse && target && Vector3::Distance(pos, target->position()) < proximityFuseDistance) {
        Log::Info("Proximity fuse triggered", &entity());
        impact.point = pos;
        impact.normal = target->position() - pos;
        impact.hit = &target->entity();
        return true;
    }
    // The ray is as long as the step Update would take, so a fast shot does not jump over a thin
    // collider: 100 m/s and a 0.02 s frame give 2 m. A frame of zero length meets nothing.
    float reach = speed * dt;
    if (reach <= 0) return false;
    RaycastHit hit;
    if (!Physics::Raycast(pos, t.forward(), hit, reach, Physics::DefaultRaycastLayers)) return false;
    impact.point = hit.point;
    impact.normal = hit.normal;
    impact.hit = hit.entity.Get();
    return true;
}

void SimpleProjectile::OnImpact(const Impact& impact) {
    transform().SetPosition(impact.point);
    ImpactDamage* damage = doDmg.Get();
    if (!damage) {
        stopped_ = true; // sits where it struck until its life runs out
        return;
    }
    if (IsRemoteCopy()) {
        stopped_ = true;
        // A networked copy ends with the owner's call; a remote shot with no view of its own
        // hears nothing from the owner, so it shows the impact and ends here, dealing nothing.
        if (!IsNetworked(photonView.Get())) {
            damage->ShowDestroyEffect(impact.normal);
            EndOfLife();
        }
        return;
    }
    damage->ResolveCollision(impact.hit, impact.normal);
    // ResolveCollision may already have ended the shot; a second end must not follow.
    if (!entity().activeSelf()) return;
    // RpcTarget::All includes this client, so a call that goes out ends the shot here as well; the
    // direct call covers a shot that is not networked or a call that fails.
    if (!IsNetworked(photonView.Get()) || !photonView->RPC(RpcName::EndOfLife, RpcTarget::All)) EndOfLife();
}

void SimpleProjectile::Update() {
    if (stopped_) return;
    float dt = Time::deltaTime();
    Impact impact;
    if (FindImpact(dt, impact)) OnImpact(impact);
    else transform().Translate(transform().forward() * speed * dt, Transform::Space::World);
}

void SimpleProjectile::EndOfLife() {
    Projectile::EndOfLife();
    CancelInvoke("EndOfLife");
    // The trail stays in the world where the shot ended; the parent test skips one that is already
    // detached.
    if (Entity* trail = smokeTrailObj.Get(); trail && trail->parent() == &entity()) {
        trail->SetParent(nullptr, true);
        if (auto* ps = trail->GetComponent<ParticleSystem>()) ps->Stop();
    }
    Retire();
}

// ---------------------------------------------------------------- SimpleBomb

void SimpleBomb::Awake() {
    rigidBdy = GetComponent<RigidBody>();
    doDmg = GetComponent<ImpactDamage>();
    // Zero speed gives the inherited Update no ray and no movement, which leaves the fall to the
    // physics engine.
    speed = 0;
}

void SimpleBomb::OnEnable() {
    SimpleProjectile::OnEnable();
    hitThisLife_ = false;
    // Put to rest it would hang in the air: it falls from rest under its body's gravity.
    if (RigidBody* body = rigidBdy.Get()) body->WakeUp();
}

void SimpleBomb::FixedUpdate() {
    RigidBody* body = rigidBdy.Get();
    if (!body || hitThisLife_) return;
    Vec3 v = body->velocity();
    // The ray covers the coming physics step: 150 m/s and a 0.02 s step look 3 m ahead. At rest
    // the reach is zero and no ray is cast.
    float reach = Vector3::Magnitude(v) * Time::fixedDeltaTime();
    RaycastHit hit;
    if (reach <= 0 || !Physics::Raycast(transform().position(), v, hit, reach, Physics::DefaultRaycastLayers)) return;
    hitThisLife_ = true;
    transform().SetPosition(hit.point);
    if (ImpactDamage* damage = doDmg.Get()) {
        // Every client lets its own copy fall; only the one that dropped it deals the damage.
        if (IsRemoteCopy()) damage->ShowDestroyEffect(hit.normal);
        else damage->ResolveCollision(hit.entity.Get(), hit.normal);
    }
    EndOfLife();
}

VEL_REGISTER(ImpactDamage) {
    t.Operation("ResolveCollision", &ImpactDamage::ResolveCollision);
    t.Operation("ShowDestroyEffect", &ImpactDamage::ShowDestroyEffect);
}

// The pointer is to a virtual method, so a call through it reaches the override of the actual
// projectile type.
VEL_REGISTER(Projectile) {
    VEL_FIELD(firedByMpNpc);
    VEL_FIELD(npcName);
    t.Operation("EndOfLife", &Projectile::EndOfLife);
}

VEL_REGISTER(SimpleProjectile) {
    VEL_FIELD(speed);
    VEL_FIELD(life);
    VEL_FIELD(proximityFuse);
    VEL_FIELD(proximityFuseDistance);
    VEL_FIELD(smokeTrailObj);
    VEL_FIELD(rigidBdy);
    VEL_FIELD(doDmg);
    VEL_FIELD(smokeTrailLocalPos);
    VEL_FIELD(smokeTrailLocalRot);
    VEL_FIELD(photonView);
    VEL_FIELD(seeker);
}

VEL_REGISTER(SimpleBomb) {}

} // namespace vel
