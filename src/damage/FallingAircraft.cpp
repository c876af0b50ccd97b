/*
 * Runs a wreck from creation to its end. Awake fixes the spin and schedules EndOfLife; each frame
 * Update turns the wreck, then LateUpdate overrides its pitch from the fall. The timer or the
 * first contact, whichever comes sooner, ends it by deactivating it.
 */
#include "damage/FallingAircraft.h"

#include <cmath>

#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"

namespace vel {

namespace {
constexpr float kDefaultLifetime = 10; // seconds
} // namespace

void FallingAircraft::Awake() {
    rb = GetComponent<RigidBody>();
    if (randomize) {
        rollRate *= Random::Value();
        yawRate *= Random::Value();
    }
    rotationPerFrame = Vec3(0.f, yawRate, rollRate) * Time::deltaTime();
    Invoke("EndOfLife", Mathf::Approximately(lifetime, 0.f) ? kDefaultLifetime : lifetime);
}

void FallingAircraft::Update() { transform().Rotate(rotationPerFrame, Transform::Space::Self); }

void FallingAircraft::LateUpdate() {
    RigidBody* body = rb.Get();
    if (maxPitchDownReached || !body) return;
    Vec3 v = body->velocity();
    // Angle of the velocity below the horizon: (30, -50, 40) has a horizontal speed of 50 and
    // gives 45 degrees; climbing gives a negative angle.
    float fall = std::atan2(-v.y, std::sqrt(v.x * v.x + v.z * v.z)) * Mathf::Rad2Deg;
    Vec3 e = transform().eulerAngles();
    transform().SetEulerAngles(Vec3(fall, e.y, e.z));
    // DeltaAngle makes the angle signed, so 350 counts as -10 and a raised nose does not pass for
    // the limit.
    maxPitchDownReached = Mathf::DeltaAngle(0.f, transform().eulerAngles().x) >= maxPitchDown;
}

void FallingAircraft::OnCollisionEnter(const Collision&) { EndOfLife(); }

void FallingAircraft::EndOfLife() {
    // Contact and timer can both arrive; the second finds the wreck inactive.
    if (!entity().activeSelf()) return;
    CancelInvoke("EndOfLife");
    if (Entity* smoke = smokeTrailObj.Get()) {
        // Unparented first, or deactivating the wreck would switch the smoke off too.
        smoke->SetParent(nullptr, true);
        for (ParticleSystem* ps : smoke->GetComponentsInChildren<ParticleSystem>()) ps->Stop(false);
    }
    if (endOfLifeEffect) Instantiate(endOfLifeEffect, transform().position(), transform().rotation());
    entity().SetActive(false);
}

VEL_REGISTER(FallingAircraft) {
    VEL_FIELD(rollRate);
    VEL_FIELD(yawRate);
    VEL_FIELD(randomize);
    VEL_FIELD(lifetime);
    VEL_FIELD(maxPitchDown);
    VEL_FIELD(smokeTrailObj);
    VEL_FIELD(endOfLifeEffect);
    VEL_FIELD(rotationPerFrame);
    VEL_FIELD(rb);
    VEL_FIELD(maxPitchDownReached);
    t.Operation("EndOfLife", &FallingAircraft::EndOfLife);
}

} // namespace vel
