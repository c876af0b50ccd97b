#pragma once
// Tilt steering from the accelerometer. The device pitch is the angle of the screen
// from upright (0 upright, 90 lying face up); `restAngle` reads as neutral and a
// pitch of restAngle + tiltLimit (or restAngle - tiltLimit) gives full deflection.
// Tipping the top edge away from the player (a flatter device) feeds a positive
// pitch, as does pushing a stick forward. Banking the device clockwise feeds a
// positive roll. With no accelerometer the control feeds nothing.
#include <string>

#include "platform/core/Entity.h"
#include "platform/math/Math.h"

namespace vel {

class TiltControl final : public Component {
    VEL_OBJECT(TiltControl, Component)
public:
    float restAngle = 40.f;  // degrees
    float tiltLimit = 25.f;  // degrees away from rest for full pitch
    float rollLimit = 25.f;  // degrees of bank for full roll
    std::string pitchAxis = "Pitch"; // empty: not fed
    std::string rollAxis = "Roll";   // empty: not fed
    int playerId = 0;

    void SetRestAngle(float degrees) { restAngle = degrees; }
    void SetTiltLimit(float degrees) { tiltLimit = degrees; }

    // Last values fed, -1..1, and the device angles they came from.
    float pitch() const { return pitch_; }
    float roll() const { return roll_; }
    Vec2 deviceAngles() const { return angles_; }

    // Device pitch (x) and bank (y) in degrees from an accelerometer reading in screen
    // axes (x right, y up, z out of the screen, in g; at rest it points away from the ground).
    static Vec2 DeviceAngles(Vec3 acceleration);
    // The reading of a device at rest at this pitch and bank.
    static Vec3 AccelerationFor(float pitchDegrees, float bankDegrees);
    // -1..1; 0 when the limit is not positive.
    static float Deflection(float angle, float neutral, float limit);

    // Called by the input module every frame with the accelerometer reading, or with
    // nothing when there is none.
    void Apply(const Vec3* acceleration);

    void OnEnable() override;
    void OnDisable() override;

private:
    void Feed(const std::string& action, float value);
    float pitch_ = 0.f, roll_ = 0.f;
    Vec2 angles_{0.f};
    bool warned_ = false;
};

} // namespace vel
