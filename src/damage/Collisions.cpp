/*
 * Charges an aircraft for what it runs into and keeps its cockpit interior detached at the world
 * origin. Contacts come in by two routes, OnFlightStopped from the flight model and
 * OnCollisionEnter from physics; both lead to TakeContact, and stoppedBy_ links them so that one
 * impact is not charged twice. TakeContact reduces the contact to an approach speed of 0..1, lets
 * the touched part's CollisionDamageData reshape it and passes the cost to SimpleHealthAndDamage.
 * CockpitDetacher runs apart from this: Start schedules Detach, after which Update repeats Follow.
 */
#include "damage/Collisions.h"

#include <cmath>

#include "damage/AircraftEffects.h"
#include "damage/HealthAndDamage.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collision.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "weapons/Projectiles.h"

namespace vel {

// ---------------------------------------------------------------- AircraftCollisionHandler

void AircraftCollisionHandler::Awake() {
    simpleHealthAndDamage = GetComponent<SimpleHealthAndDamage>();
    aircraftFlight = GetComponent<AircraftFlight>();
    aircraftSound = GetComponentInChildren<AircraftSoundController>();
    // TakeContact divides by this value, so one within 1e-6 of zero is replaced before a contact
    // can use it.
    if (std::fabs(maxCollisionRelVel) < 1e-6f) {
        Log::Error("Max collision relative velocity not set. Setting default value", &entity());
        maxCollisionRelVel = kDefaultMaxCollisionRelVel;
    }
}

void AircraftCollisionHandler::LateUpdate() { collidedThisFrame = false; }

// Drops stale entries before searching, so a destroyed obstacle or a null argument matches
// nothing. With refresh the one-second memory restarts at each call: pressed without a break from
// 5.0 s to 7.0 s, the obstacle is forgotten only after 8.0 s.
bool AircraftCollisionHandler::RecentlyStoppedBy(const Collider* obstacle, bool refresh) {
    const double now = Time::time();
    std::erase_if(stoppedBy_, [now](const StoppedBy& s) { return !s.obstacle || now - s.time > kStoppedMemorySeconds; });
    for (StoppedBy& s : stoppedBy_)
        if (s.obstacle.Get() == obstacle) {
            if (refresh) s.time = now;
            return true;
        }
    return false;
}

void AircraftCollisionHandler::OnFlightStopped(Collider& obstacle, Vec3 normal, Vec3 velocity) {
    // Pressed against the same obstacle frame after frame, it is one impact.
    if (RecentlyStoppedBy(&obstacle, true)) return;
    // Recorded before the contact is judged, so physics' report of the same obstacle is skipped
    // even when TakeContact turns this one down.
    stoppedBy_.push_back({Ref<Collider>(&obstacle), Time::time()});
    TakeContact(obstacle.entity(), &obstacle, nullptr, normal, &velocity);
}

void AircraftCollisionHandler::OnCollisionEnter(const Collision& collision) {
    Entity* other = collision.entity.Get();
    if (!other) return;
    // Already taken when the flight model stopped the aircraft short of it.
    if (RecentlyStoppedBy(collision.collider.Get(), false)) return;
    // The first contact point alone decides which part was hit; without one, the handler's own
    // entity stands in.
    const ContactPoint* contact = collision.contacts.empty() ? nullptr : &collision.contacts.front();
    TakeContact(*other, collision.collider.Get(), contact ? contact->thisCollider : nullptr, collision.normal(), nullptr);
}

void AircraftCollisionHandler::TakeContact(Entity& other, Collider* otherCollider, Collider* ownCollider, Vec3 normal,
                                           const Vec3* arrivalVelocity) {
    // Each client judges only the aircraft it flies; a remote copy's owner damages it there, so
    // a contact between two players' aircraft costs each of them once.
    if (IsRemoteInstance(*this)) return;
    // Left before the flag is set, so a projectile does not use up the frame's single contact.
    if (other.GetComponentInParent<SimpleProjectile>()) return;
    if (ignoreMultipleCollisions && collidedThisFrame) return;

    // The part that touched; when the flight model stopped the aircraft, the fuselage.
    Entity& partEntity = ownCollider ? ownCollider->entity() : entity();
    const CollisionDamageData* part = partEntity.GetComponent<CollisionDamageData>();
    if (part && aircraftSound) aircraftSound->PlaySound(part->collisionSoundToPlay, transform().position());

    // Each side is charged its whole present health, which leaves 0 unless it ignores damage, and
    // 0 is under the default destroyThreshold of 1. The ordinary charge by approach speed still
    // follows below.
    if (other.GetComponentInParent<AircraftAiPilot>()) {
        if (auto* theirs = other.GetComponentInParent<SimpleHealthAndDamage>()) theirs->OnRecieveDamage(theirs->health);
        if (simpleHealthAndDamage) simpleHealthAndDamage->OnRecieveDamage(simpleHealthAndDamage->health);
    }

    const auto* otherFlight = other.GetComponentInParent<AircraftFlight>();
    const Vec3 otherVelocity = otherFlight ? otherFlight->velocity : Vec3(0.f);
    const Vec3 own = arrivalVelocity ? *arrivalVelocity : aircraftFlight ? aircraftFlight->velocity : Vec3(0.f);
    const Vec3 r = aircraftFlight || arrivalVelocity ? own - otherVelocity : -otherVelocity;
    const std::string otherName = otherCollider ? otherCollider->entity().Name() : other.Name();
    Log::Info(partEntity.Name() + " collided with " + otherName + " with a relative velocity of " +
                  FormatVector(r, "0.00") + ", magnitude " + FormatFixed(glm::length(r), 2) + " m/s",
              &entity());

    // Only the part of the relative velocity directed against the normal counts. With a maximum of
    // 30, meeting a wall head-on at 15 m/s gives 0.5, while sliding along it at 40 m/s and closing
    // at 3 gives 0.1; moving apart is negative and clamps to 0, and anything above 30 clamps to 1.
    float a = Mathf::Clamp01(-glm::dot(r, normal) / maxCollisionRelVel);
    if (part) a = part->GetDamageModifier(a);
    // A share of maxHealth, not of what is left: 0.5 of 100 costs 50 each time, so two such
    // contacts bring full health to 0.
    if (simpleHealthAndDamage) simpleHealthAndDamage->OnRecieveDamage(a * simpleHealthAndDamage->maxHealth);
    collidedThisFrame = true;
}

// ---------------------------------------------------------------- CollisionDamageData

float CollisionDamageData::GetDamageModifier(float normalisedApproachSpeed) const {
    return damageByRelativeVelocity.Evaluate(normalisedApproachSpeed);
}

void CollisionDamageData::Start() {
    acCollisionHandler = GetComponentInParent<AircraftCollisionHandler>();
    if (!acCollisionHandler) Log::Error("Aircraft doesn't have AircraftCollisionHandler component.", &entity());
    if (damageByRelativeVelocity.Length() == 0) {
        Log::Error("Collision damage curve is not defined.", &entity());
        // The curve reads the normalised approach speed, so the straight line ends at (1, 1): the
        // handler's top speed costs everything.
        damageByRelativeVelocity = AnimationCurve::Linear(0.f, 0.f, 1.f, 1.f);
    }
    // TakeContact looks for this component on the touching collider's own entity, without
    // searching parents or children.
    if (!GetComponent<Collider>())
        Log::Error("CollisionDamageData needs a collider on the same entity to be useful.", &entity());
}

// ---------------------------------------------------------------- CockpitDetacher

namespace {
void PutOnLayer(Entity& e, int layer, bool log) {
    e.SetLayer(layer);
    if (log) Log::Info(e.Name(), &e);
    for (const auto& child : e.children()) PutOnLayer(*child, layer, log);
}
} // namespace

void CockpitDetacher::Start() {
    // Nobody looks out of another player's cockpit here; left in, every copy's interior would
    // sit at the origin on the one layer the local cockpit camera draws.
    if (NetworkView* view = GetComponentInParent<NetworkView>(); view && IsRemoteInstance(*view)) {
        entity().SetActive(false);
        return;
    }
    StartRoutine(DetachAfterDelay());
}

Routine CockpitDetacher::DetachAfterDelay() {
    co_await RealSeconds(initDelay);
    Detach();
}

void CockpitDetacher::Detach() {
    // Must be read before the parent is cleared; from now on Follow takes the aircraft's rotation
    // from it.
    origParent = transform().parent();
    transform().SetParent(static_cast<Transform*>(nullptr), false);
    transform().SetPosition(Vec3(0.f));
    PutOnLayer(entity(), detachLayer, doDebug);
    // A mask with one bit set: layer 9 gives 512, so this camera draws that layer and nothing
    // else.
    if (followCam)
        if (auto* cam = followCam->entity().GetComponent<Camera>()) cam->cullingMask = 1 << detachLayer;
    hasInitialized = true;
    Follow();
}

// Called by SimpleHealthAndDamage when the aircraft is destroyed, so that deactivating the
// aircraft takes the cockpit along. hasInitialized and origParent are kept, so if Update runs
// again Follow undoes this.
void CockpitDetacher::Reattach(Transform& parent) {
    transform().SetParent(&parent, true);
}

void CockpitDetacher::Update() {
    if (hasInitialized) Follow();
}

void CockpitDetacher::Follow() {
    if (transform().parent()) {
        transform().SetParent(static_cast<Transform*>(nullptr), false);
        transform().SetPosition(Vec3(0.f));
    }
    // Only the rotation is followed; the position stays at the origin.
    if (Transform* parent = origParent.Get()) transform().SetRotation(parent->rotation());
    // The local pose is copied because the mount's world pose travels with the aircraft while the
    // cockpit does not.
    if (targetCam && followCam) {
        followCam->SetLocalPosition(targetCam->localPosition());
        followCam->SetLocalRotation(targetCam->localRotation());
    }
    // The cockpit shows only in the cockpit view: its camera draws while that mount is the one
    // selected, and no other camera sees the cockpit's layer.
    if (followCam)
        if (auto* cam = followCam->entity().GetComponent<Camera>())
            cam->SetEnabled(targetCam && targetCam->entity().activeInHierarchy());
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(AircraftCollisionHandler) {
    VEL_FIELD(maxCollisionRelVel);
    VEL_FIELD(ignoreMultipleCollisions);
    VEL_FIELD(simpleHealthAndDamage);
    VEL_FIELD(aircraftFlight);
    VEL_FIELD(collidedThisFrame);
    VEL_FIELD(aircraftSound);
}

VEL_REGISTER(CollisionDamageData) {
    t.FieldAs<CurveCodec>("damageByRelativeVelocity", &CollisionDamageData::damageByRelativeVelocity);
    VEL_FIELD(collisionSoundToPlay);
    VEL_FIELD(acCollisionHandler);
}

VEL_REGISTER(CockpitDetacher) {
    VEL_FIELD(initDelay);
    VEL_FIELD(detachLayer);
    VEL_FIELD(targetCam);
    VEL_FIELD(followCam);
    VEL_FIELD(doDebug);
    VEL_FIELD(origParent);
    VEL_FIELD(hasInitialized);
}

} // namespace vel
