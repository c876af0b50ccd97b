/*
 * Steers an AI aircraft by moving its transform directly, and shows its state on a label. Each
 * frame the pilot settles its flying type and station offset from the objective, measures the
 * station point, picks a desired speed and rotation, then smooths toward both and moves. An
 * evasive action runs as a routine beside this: while isEvading is set it owns desiredSpeed and
 * desiredRot, and normal steering and the limiter stand aside. The label finds its pilot among its
 * parents and reads speed and objective from it.
 */
#include "enemies/AiFlying.h"

#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/physics/Physics.h"
#include "platform/render/Codecs.h"
#include "platform/ui/Graphics.h"

namespace vel {

// ---------------------------------------------------------------- AiFlying

float AiFlying::Damp(float a, float b, float lambda, float dt) { return Mathf::Damp(a, b, lambda, dt); }

Quat AiFlying::Damp(const Quat& a, const Quat& b, float lambda, float dt) { return Quaternion::Damp(a, b, lambda, dt); }

void AiFlying::ReceiveTarget(Entity* target) { objective = target; }

void AiFlying::ReceiveTarget(Transform* target) { objective = IsNone(target) ? nullptr : &target->entity(); }

void AiFlying::EvadeRandom() {
    if (!isEvading) StartRoutine(EvasiveAction("random"));
}

void AiFlying::Start() {
    speed = cruiseSpeed;
    ObjectiveCheck();
    if (!avoidanceRaycastOrigin) {
        Log::Warning("Avoidance raycast origin not set.", &entity());
        avoidanceRaycastOrigin = &transform();
    }
}

void AiFlying::Update() {
    const float dt = Time::deltaTime();
    ObjectiveCheck();
    if (objective) Assessment();
    // The evasive routine has written desiredSpeed and desiredRot; recomputing them here would
    // cancel its manoeuvre.
    if (!isEvading) {
        SpeedManagement();
        TurnManagement();
    }
    Transform& t = transform();
    speed = Damp(speed, desiredSpeed, speedAgility, dt);
    // Moves along the nose as it pointed before this frame's turn; the new rotation bends the path
    // from the next frame on.
    t.Translate(Vec3(0.f, 0.f, speed * dt), Transform::Space::Self);
    t.SetRotation(Damp(t.rotation(), desiredRot, turnAgility, dt));
    if (doLimit && !isEvading) Limiter(dt);
    Avoidance();
}

void AiFlying::ObjectiveCheck() {
    Entity* o = objective.Get();
    if (!o) {
        objective = nullptr;
        flyingType = FlyingType::loiter;
        offset = Vec3(0.f);
        return;
    }
    if (o->CompareTag(tailTag)) {
        flyingType = FlyingType::tail;
        offset = tailOffset;
    } else if (o->CompareTag(wingtag)) {
        flyingType = FlyingType::wing;
        offset = offsetWingman;
    } else {
        flyingType = FlyingType::vector;
        offset = Vec3(0.f);
        // Arrival only drops the objective: flyingType stays vector for the rest of this frame,
        // and the next call turns it to loiter. Update tests the objective after this call, so
        // Assessment does not run on the dropped one.
        if (autoVector2Loiter &&
            Vector3::Distance(o->transform().position(), transform().position()) < vector2loiterThresh)
            objective = nullptr;
    }
}

void AiFlying::Assessment() {
    const Transform& o = objective->transform();
    const Transform& self = transform();
    // The offset turns with the objective: (0, 0, -50) on one at (100, 0, 0) that faces +x gives
    // the station (50, 0, 0), 50 m behind it.
    targetOffset = o.position() + o.rotation() * offset;
    self2TargetOffset = targetOffset - self.position();
    isTargetOFfsetInFront = Vector3::Dot(Vector3::Normalized(self2TargetOffset), self.forward()) >= 0.f;
    isAlignedWithTarget = Vector3::Dot(o.forward(), self.forward()) >= 0.f;
    dist2TargetOffset = Vector3::Magnitude(self2TargetOffset);
    // With the default threshold of 10000 m, 2500 m gives 0.25, and anything nearer than 100 m
    // reads as 0.01.
    distFraction = Mathf::Clamp(dist2TargetOffset / thresholdDistance, 0.01f, 1.f);
}

// Station keeping starts from the objective's own speed and blends toward maxSpeed by the curve: a
// base of 200, a maxSpeed of 300 and a curve value of 0.25 give 225. With the station behind, it
// slows to minSpeed so that the station can catch up.
void AiFlying::SpeedManagement() {
    if (flyingType == FlyingType::loiter || flyingType == FlyingType::vector) {
        desiredSpeed = cruiseSpeed;
        return;
    }
    if (!isTargetOFfsetInFront) {
        desiredSpeed = minSpeed;
        return;
    }
    float base = cruiseSpeed;
    if (Entity* o = objective.Get()) {
        if (auto* flight = o->GetComponent<AircraftFlight>()) base = flight->acSpeed;
        else if (auto* pilot = o->GetComponent<AircraftAiPilot>()) base = pilot->speed;
    }
    float s = Mathf::Clamp01(speedAdjustmentCurve.Evaluate(distFraction));
    desiredSpeed = base + (maxSpeed - base) * s;
}

void AiFlying::TurnManagement() {
    const Transform& self = transform();
    switch (flyingType) {
    case FlyingType::loiter: {
        // Pitch is dropped, so loitering also levels the aircraft out. The heading is set ahead of
        // the present one again each frame and never reached; with 5 degrees and a turnAgility of
        // 1 the turn settles near 5 degrees per second.
        Vec3 flat = self.forward();
        flat.y = 0.f;
        Vec3 ahead = Quaternion::AngleAxis(loiterYawRate, Vector3::Up()) * flat;
        desiredRot = Quaternion::LookRotation(ahead, Vector3::Up());
        break;
    }
    case FlyingType::vector:
        // An objective reached this frame leaves the heading as it was until loiter takes over.
        if (objective) desiredRot = Quaternion::LookRotation(self2TargetOffset, Vector3::Up());
        break;
    case FlyingType::wing:
    case FlyingType::tail: {
        Vec3 along = objective ? objective->transform().forward() : self.forward();
        float u = Mathf::Clamp01(turnAdjustmentCurve.Evaluate(distFraction));
        // A curve value of 0 flies parallel to the objective, 1 points straight at the station.
        // Low values close in keep the nose from swinging as the direction to a near station
        // changes quickly.
        desiredRot = Quaternion::Lerp(Quaternion::LookRotation(along, Vector3::Up()),
                                      Quaternion::LookRotation(self2TargetOffset, Vector3::Up()), u);
        break;
    }
    }
}

void AiFlying::Limiter(float dt) {
    Transform& t = transform();
    Vec3 e = t.eulerAngles();
    // Euler pitch runs 0 to 360 with nose-up angles just below 360. With a limit of 60, 280 (80
    // degrees up) becomes 300 and 75 (nose down) becomes 60.
    float p = e.x > 180.f ? Mathf::Clamp(e.x, 360.f - limitPitchUpDown, 360.f) : Mathf::Clamp(e.x, 0.f, limitPitchUpDown);
    // The limits are soft: a factor of 0.5 and a 0.02 s frame remove 1% of the excess, so pitch or
    // height can pass its limit for a while.
    const float k = limitSensitivity * dt;
    t.SetRotation(Quaternion::Slerp(t.rotation(), Quaternion::Euler(p, e.y, e.z), k));
    Vec3 pos = t.position();
    float h = Mathf::Min(pos.y, limitServiceCeiling);
    t.SetPosition(Vector3::Lerp(pos, Vec3(pos.x, h, pos.z), k));
}

// Runs last in Update, so the ray starts from the pose just reached and a pull-up steers from the
// next frame on. If the ray still hits when one action ends, another starts from the attitude held
// then.
void AiFlying::Avoidance() {
    const Transform& from = avoidanceRaycastOrigin ? *avoidanceRaycastOrigin : transform();
    collisionAhead = Physics::Raycast(from.position(), from.forward(), collideRayCastDistance, Physics::DefaultRaycastLayers);
    if (collisionAhead && !isEvading) StartRoutine(EvasiveAction("pullup"));
}

Routine AiFlying::EvasiveAction(std::string action) {
    isEvading = true;
    const Quat now = transform().rotation();
    if (action == "pullup") {
        // A quarter turn nose-up in the aircraft's own frame. It is a goal, not the result: with
        // turnAgility 1 and 0.5 s the smoothing covers about 39% of it, some 35 degrees.
        desiredRot = now * Quaternion::Euler(-90.f, 0.f, 0.f);
    } else if (action == "random") {
        float i = static_cast<float>(Random::Range(-45, 45));
        float j = static_cast<float>(Random::Range(-30, 30));
        float k = static_cast<float>(Random::Range(-45, 45));
        desiredRot = now * Quaternion::Euler(i, j, k);
    } else {
        desiredRot = Quaternion::Identity();
    }
    desiredSpeed = minSpeed;
    co_await Seconds(evasiveDuration);
    isEvading = false;
}

// ---------------------------------------------------------------- EnemyAirplaneHUD

void EnemyAirplaneHUD::Start() { aif = GetComponentInParent<AiFlying>(); }

void EnemyAirplaneHUD::Update() {
    AiFlying* pilot = aif.Get();
    if (!pilot) return;
    // The bits are compared, so an unchanged NaN also counts as unchanged. Checking the label as
    // well gets the first value written even if it is 0, and refreshes a replaced label.
    if (Text* speed = speedValue.Get();
        speed && (speedShownOn_.Get() != speed || std::memcmp(&shownSpeed_, &pilot->speed, sizeof(float)) != 0)) {
        speed->SetText(FormatNumber(pilot->speed, "000.00"));
        shownSpeed_ = pilot->speed;
        speedShownOn_ = speed;
    }
    // This is the label's own world height, not one read from the pilot.
    const float height = transform().position().y;
    if (heightValue && shownHeight_.Moved(height)) heightValue->SetText(FormatNumber(height, "00000"));
    if (targetValue) targetValue->SetText(pilot->objective ? pilot->objective->Name() : "Loiter");
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(AiFlying) {
    VEL_FIELD(tailTag);
    VEL_FIELD(tailOffset);
    VEL_FIELD(wingtag);
    VEL_FIELD(offsetWingman);
    VEL_FIELD(thresholdDistance);
    VEL_FIELD(autoVector2Loiter);
    VEL_FIELD(vector2loiterThresh);
    VEL_FIELD(objective);
    VEL_FIELD(flyingType);
    VEL_FIELD(cruiseSpeed);
    VEL_FIELD(maxSpeed);
    VEL_FIELD(minSpeed);
    t.FieldAs<CurveCodec>("speedAdjustmentCurve", &AiFlying::speedAdjustmentCurve);
    VEL_FIELD(speedAgility);
    t.FieldAs<CurveCodec>("turnAdjustmentCurve", &AiFlying::turnAdjustmentCurve);
    VEL_FIELD(turnAgility);
    VEL_FIELD(loiterYawRate);
    VEL_FIELD(doLimit);
    VEL_FIELD(limitPitchUpDown);
    VEL_FIELD(limitServiceCeiling);
    VEL_FIELD(limitSensitivity);
    VEL_FIELD(evasiveDuration);
    VEL_FIELD(evasiveRot);
    VEL_FIELD(avoidanceRaycastOrigin);
    VEL_FIELD(collideRayCastDistance);
    VEL_FIELD(doDebug);
    VEL_FIELD(isTargetOFfsetInFront);
    VEL_FIELD(isAlignedWithTarget);
    VEL_FIELD(isEvading);
    VEL_FIELD(collisionAhead);
    VEL_FIELD(desiredSpeed);
    VEL_FIELD(desiredRot);
    VEL_FIELD(targetOffset);
    VEL_FIELD(dist2TargetOffset);
    VEL_FIELD(distFraction);
    VEL_FIELD(self2TargetOffset);
    VEL_FIELD(offset);
    // The casts pick one overload each; the bare name would be ambiguous.
    t.Operation("ReceiveTarget", static_cast<void (AiFlying::*)(Transform*)>(&AiFlying::ReceiveTarget));
    t.Operation("ReceiveTarget", static_cast<void (AiFlying::*)(Entity*)>(&AiFlying::ReceiveTarget));
    t.Operation("EvadeRandom", &AiFlying::EvadeRandom);
}

VEL_REGISTER(EnemyAirplaneHUD) {
    VEL_FIELD(speedValue);
    VEL_FIELD(heightValue);
    VEL_FIELD(targetValue);
    VEL_FIELD(aif);
}

} // namespace vel
