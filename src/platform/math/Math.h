#pragma once
// The engine's vector and rotation vocabulary on top of GLM.
//
// Conventions: y is up, an entity's nose is +z and its right +x. A positive
// rotation about x lowers the nose, about y turns it right, about z raises the
// right wing (GLM's right-handed rotations applied to these axes). Euler angles
// compose z first, then x, then y (q = qy * qx * qz) and read back in 0..360.
// Lerp and Slerp clamp their fraction to 0..1. Angles are degrees.

// Default-constructed vectors are zero, quaternions and matrices identity.
#ifndef GLM_FORCE_CTOR_INIT
#define GLM_FORCE_CTOR_INIT
#endif
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <limits>

namespace vel {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;
using Color = glm::vec4;

namespace Mathf {

// The smallest positive float (a denormal), not the machine epsilon.
inline constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();
inline constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();

inline float Abs(float v) {
    return std::fabs(v);
}
inline int Abs(int v) {
    return v < 0 ? -v : v;
}
inline float Min(float a, float b) {
    return a < b ? a : b;
}
inline int Min(int a, int b) {
    return a < b ? a : b;
}
inline float Max(float a, float b) {
    return a > b ? a : b;
}
inline int Max(int a, int b) {
    return a > b ? a : b;
}
// 1 for zero and positive values, -1 for negative ones.
inline float Sign(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}

inline float Clamp(float v, float min, float max) {
    return v < min ? min : (v > max ? max : v);
}
inline int Clamp(int v, int min, int max) {
    return v < min ? min : (v > max ? max : v);
}
inline float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

inline float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float Lerp(float a, float b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
// Where v lies between a and b, clamped to 0..1; 0 when a equals b.
inline float InverseLerp(float a, float b, float v) {
    return a != b ? Clamp01((v - a) / (b - a)) : 0.0f;
}

// Steps current toward target by at most maxDelta; a negative maxDelta moves away.
inline float MoveTowards(float current, float target, float maxDelta) {
    if (Abs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

// t wrapped into 0..length.
inline float Repeat(float t, float length) {
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// t bounced back and forth between 0 and length.
inline float PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - Abs(t - length);
}

// The shortest signed difference from current to target, in -180..180 degrees.
inline float DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    return delta > 180.0f ? delta - 360.0f : delta;
}
// Lerp between angles in degrees along the shortest way round.
inline float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}
inline float MoveTowardsAngle(float current, float target, float maxDelta) {
    float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) return target;
    return MoveTowards(current, current + delta, maxDelta);
}

// Equal within a relative 1e-6, or a few denormals near zero.
inline bool Approximately(float a, float b) {
    return Abs(b - a) < Max(1e-6f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
}

// The fraction of the gap that exponential smoothing closes in dt, in 0..1.
inline float DampFactor(float lambda, float dt) {
    return Clamp01(1.0f - std::exp(-lambda * dt));
}
// Exponential smoothing: the gap to b shrinks by e^(-lambda*dt), whatever the frame rate.
inline float Damp(float a, float b, float lambda, float dt) {
    return a + (b - a) * DampFactor(lambda, dt);
}

// Critically damped spring toward target that reaches it in about smoothTime seconds,
// never faster than maxSpeed; velocity carries the state between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float dt);

// Halves round away from zero, like the number formats.
inline int RoundToInt(float v) {
    return static_cast<int>(std::lround(v));
}
inline int FloorToInt(float v) {
    return static_cast<int>(std::floor(v));
}
inline int CeilToInt(float v) {
    return static_cast<int>(std::ceil(v));
}

} // namespace Mathf

namespace Vector2 {

inline Vec2 Zero() {
    return {0.0f, 0.0f};
}
inline Vec2 One() {
    return {1.0f, 1.0f};
}
inline Vec2 Up() {
    return {0.0f, 1.0f};
}
inline Vec2 Right() {
    return {1.0f, 0.0f};
}

inline float Dot(const Vec2& a, const Vec2& b) {
    return glm::dot(a, b);
}
inline float SqrMagnitude(const Vec2& v) {
    return glm::dot(v, v);
}
inline float Magnitude(const Vec2& v) {
    return std::sqrt(SqrMagnitude(v));
}
inline float Distance(const Vec2& a, const Vec2& b) {
    return Magnitude(a - b);
}
inline Vec2 LerpUnclamped(const Vec2& a, const Vec2& b, float t) {
    return a + (b - a) * t;
}
inline Vec2 Lerp(const Vec2& a, const Vec2& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}
Vec2 Normalized(const Vec2& v);
Vec2 MoveTowards(const Vec2& current, const Vec2& target, float maxDistanceDelta);
Vec2 ClampMagnitude(const Vec2& v, float maxLength);
// Unsigned angle in degrees, 0..180; 0 when either vector is zero.
float Angle(const Vec2& a, const Vec2& b);
// Positive when b is counter-clockwise of a.
float SignedAngle(const Vec2& a, const Vec2& b);

} // namespace Vector2

namespace Vector3 {

inline Vec3 Forward() {
    return {0.0f, 0.0f, 1.0f};
}
inline Vec3 Back() {
    return {0.0f, 0.0f, -1.0f};
}
inline Vec3 Up() {
    return {0.0f, 1.0f, 0.0f};
}
inline Vec3 Down() {
    return {0.0f, -1.0f, 0.0f};
}
inline Vec3 Right() {
    return {1.0f, 0.0f, 0.0f};
}
inline Vec3 Left() {
    return {-1.0f, 0.0f, 0.0f};
}
inline Vec3 Zero() {
    return {0.0f, 0.0f, 0.0f};
}
inline Vec3 One() {
    return {1.0f, 1.0f, 1.0f};
}

inline float Dot(const Vec3& a, const Vec3& b) {
    return glm::dot(a, b);
}
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return glm::cross(a, b);
}
inline float SqrMagnitude(const Vec3& v) {
    return glm::dot(v, v);
}
inline float Magnitude(const Vec3& v) {
    return std::sqrt(SqrMagnitude(v));
}
inline float Distance(const Vec3& a, const Vec3& b) {
    return Magnitude(a - b);
}
inline Vec3 Scale(const Vec3& a, const Vec3& b) {
    return a * b;
}
// Reflects inDirection off the plane with the given (unit) normal.
inline Vec3 Reflect(const Vec3& inDirection, const Vec3& normal) {
    return inDirection - 2.0f * glm::dot(normal, inDirection) * normal;
}
// True when the two points are within eps of each other.
inline bool Approximately(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
    return SqrMagnitude(a - b) <= eps * eps;
}

// Unit vector; vectors shorter than 1e-5 give zero.
Vec3 Normalized(const Vec3& v);
inline Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t) {
    return a + (b - a) * t;
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}
// Spherical interpolation of directions; the magnitude is interpolated linearly.
Vec3 SlerpUnclamped(const Vec3& a, const Vec3& b, float t);
Vec3 Slerp(const Vec3& a, const Vec3& b, float t);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistanceDelta);
// Turns current toward target by at most maxRadiansDelta and changes its length by at
// most maxMagnitudeDelta; never overshoots.
Vec3 RotateTowards(const Vec3& current, const Vec3& target, float maxRadiansDelta, float maxMagnitudeDelta);
// Unsigned angle in degrees, 0..180; 0 when either vector is zero.
float Angle(const Vec3& a, const Vec3& b);
// The angle of the rotation about axis that turns a toward b, in -180..180.
float SignedAngle(const Vec3& a, const Vec3& b, const Vec3& axis);
// v projected on the line of onNormal (need not be unit); zero for a zero normal.
Vec3 Project(const Vec3& v, const Vec3& onNormal);
Vec3 ProjectOnPlane(const Vec3& v, const Vec3& planeNormal);
Vec3 ClampMagnitude(const Vec3& v, float maxLength);
// Exponential smoothing of a point, see Mathf::Damp.
inline Vec3 Damp(const Vec3& a, const Vec3& b, float lambda, float dt) {
    return LerpUnclamped(a, b, Mathf::DampFactor(lambda, dt));
}
// Mathf::SmoothDamp on the vector as a whole (maxSpeed limits the speed, not each axis).
Vec3 SmoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime, float maxSpeed,
                float dt);

} // namespace Vector3

namespace Quaternion {

inline Quat Identity() {
    return Quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// Rotation of deg degrees about axis (need not be unit; a zero axis gives identity).
Quat AngleAxis(float deg, const Vec3& axis);
struct AngleAxisValue {
    float angle; // degrees, 0..360
    Vec3 axis;   // unit; (1,0,0) for the identity
};
[[nodiscard]] AngleAxisValue ToAngleAxis(const Quat& q);

// Degrees about x, y and z, applied z first, then x, then y.
Quat Euler(float x, float y, float z);
inline Quat Euler(const Vec3& angles) {
    return Euler(angles.x, angles.y, angles.z);
}
// The inverse of Euler, each angle in 0..360; at the poles (x = 90 or 270) z reads 0.
Vec3 EulerAngles(const Quat& q);

// Rotation whose +z is forward and whose +y is as close to up as possible. A zero
// forward gives identity; forward parallel to up gives the shortest turn from +z.
Quat LookRotation(const Vec3& forward, const Vec3& up = Vector3::Up());
// Shortest rotation taking the direction from to the direction to (a half turn for opposites).
Quat FromToRotation(const Vec3& from, const Vec3& to);

inline float Dot(const Quat& a, const Quat& b) {
    return glm::dot(a, b);
}
Quat Normalize(const Quat& q);
inline Quat Inverse(const Quat& q) {
    return glm::inverse(q);
}
inline Vec3 Rotate(const Quat& q, const Vec3& v) {
    return q * v;
}
// Angle in degrees (0..180) of the rotation between a and b.
float Angle(const Quat& a, const Quat& b);

// Shortest-path spherical interpolation.
Quat SlerpUnclamped(const Quat& a, const Quat& b, float t);
inline Quat Slerp(const Quat& a, const Quat& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}
// Shortest-path normalised linear interpolation, clamped.
Quat Lerp(const Quat& a, const Quat& b, float t);
// Turns from toward to by at most maxDegreesDelta; never overshoots.
Quat RotateTowards(const Quat& from, const Quat& to, float maxDegreesDelta);
// Exponential smoothing of a rotation: Slerp by the factor of Mathf::Damp.
inline Quat Damp(const Quat& a, const Quat& b, float lambda, float dt) {
    return SlerpUnclamped(a, b, Mathf::DampFactor(lambda, dt));
}

} // namespace Quaternion

namespace Matrix4x4 {

inline Mat4 Identity() {
    return Mat4(1.0f);
}
// Translation * rotation * scale: scales first, then rotates, then moves.
Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale);
struct TRSParts {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};
// Splits a matrix built by TRS (shear is lost); a mirrored matrix gets a negative x scale.
[[nodiscard]] TRSParts Decompose(const Mat4& m);
inline Mat4 Inverse(const Mat4& m) {
    return glm::inverse(m);
}
inline Vec3 MultiplyPoint(const Mat4& m, const Vec3& p) {
    return Vec3(m * Vec4(p, 1.0f));
}
inline Vec3 MultiplyVector(const Mat4& m, const Vec3& v) {
    return Vec3(m * Vec4(v, 0.0f));
}

} // namespace Matrix4x4

} // namespace vel
