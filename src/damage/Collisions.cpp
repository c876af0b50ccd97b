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
    if (std::fabs(maxCollisionRelVel) < 1e-6f) {
        Log::Error("Max collision relative velocity not set. Setting default value", &entity());
        maxCollisionRelVel = kDefaultMaxCollisionRelVel;
    }
}

void AircraftCollisionHandler::LateUpdate() {
    collidedThisFrame = false;
    if (!aircraftFlight) return;
    const double now = Time::time();
    std::erase_if(recentVelocities_, [now](const TimedVelocity& v) { return now - v.time > kApproachMemorySeconds; });
    recentVelocities_.push_back({now, aircraftFlight->velocity});
}

Vec3 AircraftCollisionHandler::ApproachVelocity(Vec3 otherVelocity, Vec3 normal) const {
    Vec3 best = aircraftFlight->velocity;
    for (const TimedVelocity& v : recentVelocities_)
        if (glm::dot(v.velocity - otherVelocity, normal) < glm::dot(best - otherVelocity, normal)) best = v.velocity;
    return best;
}

void AircraftCollisionHandler::OnCollisionEnter(const Collision& collision) {
    // Each client judges only the aircraft it flies; a remote copy's owner damages it there, so
    // a contact between two players' aircraft costs each of them once.
    if (IsRemoteInstance(*this)) return;
    Entity* other = collision.entity.Get();
    if (!other) return;
    if (other->GetComponentInParent<SimpleProjectile>()) return;
    if (ignoreMultipleCollisions && collidedThisFrame) return;

    const ContactPoint* contact = collision.contacts.empty() ? nullptr : &collision.contacts.front();
    const CollisionDamageData* part = nullptr;
    if (contact && contact->thisCollider) part = contact->thisCollider->entity().GetComponent<CollisionDamageData>();
    if (part && aircraftSound) aircraftSound->PlaySound(part->collisionSoundToPlay, transform().position());

    if (other->GetComponentInParent<AircraftAiPilot>()) {
        if (auto* theirs = other->GetComponentInParent<SimpleHealthAndDamage>()) theirs->OnRecieveDamage(theirs->health);
        if (simpleHealthAndDamage) simpleHealthAndDamage->OnRecieveDamage(simpleHealthAndDamage->health);
    }

    const auto* otherFlight = other->GetComponentInParent<AircraftFlight>();
    const Vec3 otherVelocity = otherFlight ? otherFlight->velocity : Vec3(0.f);
    const Vec3 r = aircraftFlight ? ApproachVelocity(otherVelocity, collision.normal()) - otherVelocity : -otherVelocity;
    const std::string thisName = contact && contact->thisCollider ? contact->thisCollider->entity().Name() : entity().Name();
    const std::string otherName = collision.collider ? collision.collider->entity().Name() : other->Name();
    Log::Info(thisName + " collided with " + otherName + " with a relative velocity of " + FormatVector(r, "0.00") +
                  ", magnitude " + FormatFixed(glm::length(r), 2) + " m/s",
              &entity());

    float a = Mathf::Clamp01(-glm::dot(r, collision.normal()) / maxCollisionRelVel);
    if (part) a = part->GetDamageModifier(a);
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

void CockpitDetacher::Start() { StartRoutine(DetachAfterDelay()); }

Routine CockpitDetacher::DetachAfterDelay() {
    co_await RealSeconds(initDelay);
    Detach();
}

void CockpitDetacher::Detach() {
    origParent = transform().parent();
    transform().SetParent(static_cast<Transform*>(nullptr), false);
    transform().SetPosition(Vec3(0.f));
    PutOnLayer(entity(), detachLayer, doDebug);
    if (followCam)
        if (auto* cam = followCam->entity().GetComponent<Camera>()) cam->cullingMask = 1 << detachLayer;
    hasInitialized = true;
    Follow();
}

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
    if (Transform* parent = origParent.Get()) transform().SetRotation(parent->rotation());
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
