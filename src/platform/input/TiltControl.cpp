/*
 * Turns an accelerometer reading into two action values for one player. While enabled the control
 * is listed with the input module; Apply converts each reading to angles, scales them to -1..1 and
 * feeds them as the Tilt source under its own instance id. Fed values hold, so losing the reading
 * or disabling the control clears them.
 */
#include "platform/input/TiltControl.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"

namespace vel {

Vec2 TiltControl::DeviceAngles(Vec3 a) {
    float pitch = std::atan2(a.z, a.y) * Mathf::Rad2Deg;
    // Measures x against the length of y and z, so bank does not depend on pitch.
    float bank = std::atan2(-a.x, std::sqrt(a.y * a.y + a.z * a.z)) * Mathf::Rad2Deg;
    return {pitch, bank};
}

Vec3 TiltControl::AccelerationFor(float pitchDegrees, float bankDegrees) {
    float p = pitchDegrees * Mathf::Deg2Rad, r = bankDegrees * Mathf::Deg2Rad;
    return {-std::sin(r), std::cos(r) * std::cos(p), std::cos(r) * std::sin(p)};
}

float TiltControl::Deflection(float angle, float neutral, float limit) {
    // Written this way round so that NaN is rejected too.
    if (!(limit > 0.f)) return 0.f;
    // With neutral 40 and limit 25, 52.5 gives 0.5 and 65 or more gives 1.
    return Mathf::Clamp((angle - neutral) / limit, -1.f, 1.f);
}

void TiltControl::Apply(const Vec3* acceleration) {
    // A zero vector has no direction to take angles from, so it counts as no reading.
    if (!acceleration || *acceleration == Vec3(0.f)) {
        pitch_ = roll_ = 0.f;
        if (Player* p = Input::GetPlayer(playerId)) p->ClearFeeds(InputSource::Tilt, InstanceId());
        return;
    }
    angles_ = DeviceAngles(*acceleration);
    pitch_ = Deflection(angles_.x, restAngle, tiltLimit);
    roll_ = Deflection(angles_.y, 0.f, rollLimit);
    Feed(pitchAxis, pitch_);
    Feed(rollAxis, roll_);
}

void TiltControl::Feed(const std::string& action, float value) {
    if (action.empty()) return;
    Player* p = Input::GetPlayer(playerId);
    // One warning covers both axes, which keeps a per-frame failure from flooding the log.
    if ((p && p->Feed(InputSource::Tilt, action, value, InstanceId())) || warned_) return;
    warned_ = true;
    Log::Warning("Tilt control cannot feed '" + action + "' of player " + std::to_string(playerId), &entity());
}

void TiltControl::OnEnable() {
    if (InputModule* m = Input::Module()) m->AddTiltControl(this);
}

void TiltControl::OnDisable() {
    if (InputModule* m = Input::Module()) m->RemoveTiltControl(this);
    if (Player* p = Input::GetPlayer(playerId)) p->ClearFeeds(InputSource::Tilt, InstanceId());
    pitch_ = roll_ = 0.f;
}

VEL_REGISTER(TiltControl) {
    VEL_FIELD(restAngle);
    VEL_FIELD(tiltLimit);
    VEL_FIELD(rollLimit);
    VEL_FIELD(pitchAxis);
    VEL_FIELD(rollAxis);
    VEL_FIELD(playerId);
    t.Operation("SetRestAngle", &TiltControl::SetRestAngle);
    t.Operation("SetTiltLimit", &TiltControl::SetTiltLimit);
}

} // namespace vel
