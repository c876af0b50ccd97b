/*
 * Vector, quaternion and matrix helpers over GLM types, written so that degenerate input such as
 * zero-length vectors or parallel directions takes a defined fallback instead of dividing by zero.
 * Angles come from atan2 rather than acos, which loses precision near 0 and 180 degrees.
 * Directions are turned about an axis from TurnAxis, and Quaternion::Normalize supplies the
 * identity when a quaternion has no length. The SmoothDamp functions keep their state in the
 * caller's velocity, which must be passed back unchanged on the next call.
 */
#include "platform/math/Math.h"

#include <algorithm>

namespace vel {

namespace {

// A unit axis perpendicular to v (unit); prefers a vertical axis so half turns of level
// directions are turns about up rather than rolls.
Vec3 PerpendicularAxis(const Vec3& v) {
    Vec3 axis = Vector3::ProjectOnPlane(Vector3::Up(), v);
    // Up leaves nothing in the plane when v is vertical itself; right is then nearly perpendicular
    // to v, so this projection cannot vanish too.
    if (Vector3::SqrMagnitude(axis) < 1e-6f) axis = Vector3::ProjectOnPlane(Vector3::Right(), v);
    return glm::normalize(axis);
}

// The axis that turns unit a toward unit b (any perpendicular when they are opposite).
Vec3 TurnAxis(const Vec3& a, const Vec3& b) {
    Vec3 axis = glm::cross(a, b);
    float len = Vector3::Magnitude(axis);
    return len > 1e-6f ? axis / len : PerpendicularAxis(a);
}

// Angle in radians between unit vectors, precise at small angles too.
float UnitAngle(const Vec3& a, const Vec3& b) {
    return std::atan2(Vector3::Magnitude(glm::cross(a, b)), glm::dot(a, b));
}

float WrapDegrees360(double rad) {
    double deg = std::fmod(rad * (180.0 / 3.14159265358979323846), 360.0);
    // fmod keeps the sign of its input, so -90 becomes 270.
    if (deg < 0.0) deg += 360.0;
    float f = static_cast<float>(deg);
    // A tiny negative angle becomes just under 360 as a double and can round up to 360 as a float;
    // this keeps the result below 360.
    if (f >= 360.0f || f == 0.0f) f = 0.0f; // also turns -0 into 0
    return f;
}

} // namespace

float Mathf::SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float dt) {
    if (dt <= 0.0f) return current;
    smoothTime = Max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) without calling it: at x = 1 this gives 1 / 2.715, about 0.368.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance the spring sees limits its speed. The goal is then a nearer point than
    // the target, which is why the overshoot test below uses the target itself.
    float change = Clamp(current - target, -maxChange, maxChange);
    float goal = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float output = goal + (change + temp) * decay;
    // The spring never carries past the real target.
    if ((target - current > 0.0f) == (output > target)) {
        output = target;
        velocity = 0.0f;
    }
    return output;
}

Vec2 Vector2::Normalized(const Vec2& v) {
    float m = Magnitude(v);
    return m > 1e-5f ? v / m : Zero();
}

Vec2 Vector2::MoveTowards(const Vec2& current, const Vec2& target, float maxDistanceDelta) {
    Vec2 d = target - current;
    float dist = Magnitude(d);
    // The zero test matters when the step is negative, which moves away from the target: without
    // it, coinciding points would divide by zero.
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + d / dist * maxDistanceDelta;
}

Vec2 Vector2::ClampMagnitude(const Vec2& v, float maxLength) {
    float sqr = SqrMagnitude(v);
    return sqr > maxLength * maxLength ? v / std::sqrt(sqr) * maxLength : v;
}

float Vector2::Angle(const Vec2& a, const Vec2& b) {
    return Mathf::Abs(SignedAngle(a, b));
}

float Vector2::SignedAngle(const Vec2& a, const Vec2& b) {
    if (Magnitude(a) * Magnitude(b) < 1e-15f) return 0.0f;
    // The lengths scale both arguments alike and cancel, so the inputs need not be unit.
    // Counter-clockwise is positive: (1,0) to (0,1) gives 90.
    return std::atan2(a.x * b.y - a.y * b.x, Dot(a, b)) * Mathf::Rad2Deg;
}

Vec3 Vector3::Normalized(const Vec3& v) {
    float m = Magnitude(v);
    return m > 1e-5f ? v / m : Zero();
}

// Turns the direction and blends the length separately: halfway between lengths 1 and 3 the result
// has length 2. A vector near zero has no direction to turn, so such a pair is blended in a
// straight line.
Vec3 Vector3::SlerpUnclamped(const Vec3& a, const Vec3& b, float t) {
    float ma = Magnitude(a), mb = Magnitude(b);
    if (ma < 1e-6f || mb < 1e-6f) return LerpUnclamped(a, b, t);
    Vec3 da = a / ma, db = b / mb;
    float mag = Mathf::LerpUnclamped(ma, mb, t);
    float angle = UnitAngle(da, db);
    if (angle < 1e-6f) return da * mag;
    return (glm::angleAxis(angle * t, TurnAxis(da, db)) * da) * mag;
}

Vec3 Vector3::Slerp(const Vec3& a, const Vec3& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Vec3 Vector3::MoveTowards(const Vec3& current, const Vec3& target, float maxDistanceDelta) {
    Vec3 d = target - current;
    float dist = Magnitude(d);
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + d / dist * maxDistanceDelta;
}

Vec3 Vector3::RotateTowards(const Vec3& current, const Vec3& target, float maxRadiansDelta,
                            float maxMagnitudeDelta) {
    float ma = Magnitude(current), mb = Magnitude(target);
    if (ma < 1e-6f || mb < 1e-6f) return MoveTowards(current, target, maxMagnitudeDelta);
    Vec3 da = current / ma, db = target / mb;
    float mag = Mathf::MoveTowards(ma, mb, maxMagnitudeDelta);
    float angle = UnitAngle(da, db);
    // Within reach the target's direction is used as it is, so the turn cannot overshoot; the
    // length still moves by its own limit.
    if (angle <= maxRadiansDelta) return db * mag;
    return (glm::angleAxis(maxRadiansDelta, TurnAxis(da, db)) * da) * mag;
}

float Vector3::Angle(const Vec3& a, const Vec3& b) {
    if (Magnitude(a) * Magnitude(b) < 1e-15f) return 0.0f;
    return std::atan2(Magnitude(Cross(a, b)), Dot(a, b)) * Mathf::Rad2Deg;
}

float Vector3::SignedAngle(const Vec3& a, const Vec3& b, const Vec3& axis) {
    float angle = Angle(a, b);
    // The cross product points to the side the turn goes round; against the axis the angle is
    // negative.
    return Dot(axis, Cross(a, b)) < 0.0f ? -angle : angle;
}

Vec3 Vector3::Project(const Vec3& v, const Vec3& onNormal) {
    float sqr = SqrMagnitude(onNormal);
    if (sqr < Mathf::Epsilon) return Zero();
    // Dividing by the squared length lets onNormal have any length. A vanishing normal projects to
    // zero, so ProjectOnPlane then returns v unchanged.
    return onNormal * (Dot(v, onNormal) / sqr);
}

Vec3 Vector3::ProjectOnPlane(const Vec3& v, const Vec3& planeNormal) {
    return v - Project(v, planeNormal);
}

Vec3 Vector3::ClampMagnitude(const Vec3& v, float maxLength) {
    float sqr = SqrMagnitude(v);
    return sqr > maxLength * maxLength ? v / std::sqrt(sqr) * maxLength : v;
}

Vec3 Vector3::SmoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime,
                         float maxSpeed, float dt) {
    if (dt <= 0.0f) return current;
    smoothTime = Mathf::Max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    // Clamped by length, not per component, so the speed limit does not bend the path.
    Vec3 change = ClampMagnitude(current - target, maxSpeed * smoothTime);
    Vec3 goal = current - change;
    Vec3 temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    Vec3 output = goal + (change + temp) * decay;
    // Positive once the output lies beyond the plane through the target that faces the start, the
    // vector form of passing the target.
    if (Dot(target - current, output - target) > 0.0f) {
        output = target;
        velocity = Zero();
    }
    return output;
}

Quat Quaternion::AngleAxis(float deg, const Vec3& axis) {
    float len = Vector3::Magnitude(axis);
    if (len < 1e-12f) return Identity();
    return glm::angleAxis(deg * Mathf::Deg2Rad, axis / len);
}

Quaternion::AngleAxisValue Quaternion::ToAngleAxis(const Quat& q) {
    Quat n = Normalize(q);
    Vec3 v(n.x, n.y, n.z);
    float s = Vector3::Magnitude(v);
    if (s < 1e-7f) return {0.0f, Vector3::Right()};
    // s and w are the sine and cosine of half the angle. As s is not negative, the result runs
    // from 0 to 360, above 180 when w is negative.
    return {2.0f * std::atan2(s, n.w) * Mathf::Rad2Deg, v / s};
}

Quat Quaternion::Euler(float x, float y, float z) {
    // The rightmost factor acts first: roll about z, then pitch about x, then yaw about y.
    // EulerAngles relies on this order.
    return AngleAxis(y, Vector3::Up()) * AngleAxis(x, Vector3::Right()) * AngleAxis(z, Vector3::Forward());
}

Vec3 Quaternion::EulerAngles(const Quat& q) {
    // R = Ry * Rx * Rz: row 1 is (cx*sz, cx*cz, -sx), column 2 is (sy*cx, -sx, cy*cx).
    glm::dquat d(q.w, q.x, q.y, q.z);
    double len = glm::length(d);
    if (len < 1e-12) return Vector3::Zero();
    d /= len;
    double w = d.w, x = d.x, y = d.y, z = d.z;
    double r00 = 1 - 2 * (y * y + z * z), r02 = 2 * (x * z + w * y);
    double r10 = 2 * (x * y + w * z), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x);
    double r20 = 2 * (x * z - w * y), r22 = 1 - 2 * (x * x + y * y);
    // Equals the size of cos(x), never negative, so the pitch comes out between -90 and 90 before
    // wrapping: -30 is returned as 330.
    double cx = std::hypot(r10, r11);
    double ex = std::atan2(-r12, cx), ey, ez;
    if (cx > 1e-5) {
        ey = std::atan2(r02, r22);
        ez = std::atan2(r10, r11);
    } else {
        // At the poles only y - z (or y + z) is defined: put it all in y.
        ez = 0.0;
        // With z taken as 0 the first column is (cos y, 0, -sin y), which still gives the yaw when
        // the terms used above vanish.
        ey = std::atan2(-r20, r00);
    }
    return {WrapDegrees360(ex), WrapDegrees360(ey), WrapDegrees360(ez)};
}

Quat Quaternion::LookRotation(const Vec3& forward, const Vec3& up) {
    float fm = Vector3::Magnitude(forward);
    if (fm < 1e-6f) return Identity();
    Vec3 z = forward / fm;
    Vec3 right = glm::cross(Vector3::Normalized(up), z);
    float rm = Vector3::Magnitude(right);
    // Forward is parallel to up, or up is zero, so no right axis exists; the shortest turn onto
    // forward is used and the roll is left to it.
    if (rm < 1e-6f) return FromToRotation(Vector3::Forward(), z);
    Vec3 x = right / rm;
    // Recomputed because up need not be perpendicular to forward.
    Vec3 y = glm::cross(z, x);
    return Normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

Quat Quaternion::FromToRotation(const Vec3& from, const Vec3& to) {
    Vec3 a = Vector3::Normalized(from), b = Vector3::Normalized(to);
    if (Vector3::SqrMagnitude(a) == 0.0f || Vector3::SqrMagnitude(b) == 0.0f) return Identity();
    float d = glm::dot(a, b);
    // For opposite directions both 1 + d and the cross product vanish, so the half turn is written
    // out directly with w = 0.
    if (d < -1.0f + 1e-6f) {
        Vec3 axis = PerpendicularAxis(a);
        return Quat(0.0f, axis.x, axis.y, axis.z);
    }
    Vec3 c = glm::cross(a, b);
    // This is the half-angle quaternion before scaling. For a right angle it is 1 and a unit axis,
    // which normalises to 0.707 each, the cosine and sine of 45 degrees.
    return Normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

Quat Quaternion::Normalize(const Quat& q) {
    float len = glm::length(q);
    if (len < 1e-12f) return Identity();
    return q / len;
}

float Quaternion::Angle(const Quat& a, const Quat& b) {
    glm::dquat da(a.w, a.x, a.y, a.z), db(b.w, b.x, b.y, b.z);
    double la = glm::length(da), lb = glm::length(db);
    if (la < 1e-12 || lb < 1e-12) return 0.0f;
    glm::dquat rel = glm::conjugate(da / la) * (db / lb);
    double s = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    // q and -q are the same rotation; the absolute w picks the shorter turn, so the result stays
    // within 0 to 180.
    return static_cast<float>(2.0 * std::atan2(s, std::fabs(rel.w)) * (180.0 / 3.14159265358979323846));
}

Quat Quaternion::SlerpUnclamped(const Quat& a, const Quat& b, float t) {
    Quat na = Normalize(a), nb = Normalize(b);
    // Negating a quaternion keeps its rotation, so this makes the blend take the shorter way
    // round.
    if (glm::dot(na, nb) < 0.0f) nb = -nb;
    // Half of the angle between the two as 4-vectors, precise at small angles.
    float theta = 2.0f * std::atan2(glm::length(na - nb), glm::length(na + nb));
    float s = std::sin(theta);
    // For nearly equal rotations the sine is too small to divide by, and a straight blend gives
    // practically the same result.
    if (s < 1e-6f) return Normalize(na * (1.0f - t) + nb * t);
    return Normalize(na * (std::sin((1.0f - t) * theta) / s) + nb * (std::sin(t * theta) / s));
}

Quat Quaternion::Lerp(const Quat& a, const Quat& b, float t) {
    t = Mathf::Clamp01(t);
    Quat nb = glm::dot(a, b) < 0.0f ? -b : b;
    return Normalize(a * (1.0f - t) + nb * t);
}

Quat Quaternion::RotateTowards(const Quat& from, const Quat& to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    // The step as a share of the whole angle: 30 degrees of 90 gives t = 1/3. The cap stops it at
    // the target.
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

Mat4 Matrix4x4::TRS(const Vec3& position, const Quat& rotation, const Vec3& scale) {
    Mat4 m = glm::mat4_cast(Quaternion::Normalize(rotation));
    // Scaling the columns applies the scale before the rotation, along the object's own axes.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1.0f);
    return m;
}

Matrix4x4::TRSParts Matrix4x4::Decompose(const Mat4& m) {
    TRSParts parts;
    parts.position = Vec3(m[3]);
    Vec3 c0(m[0]), c1(m[1]), c2(m[2]);
    parts.scale = Vec3(Vector3::Magnitude(c0), Vector3::Magnitude(c1), Vector3::Magnitude(c2));
    // Column lengths lose the sign, and a negative determinant shows only that there is a
    // mirroring, not on which axis. It is put on x: scale (1, -2, 1) comes back as (-1, 2, 1) with
    // a rotation that makes up for it.
    if (glm::determinant(glm::mat3(c0, c1, c2)) < 0.0f) parts.scale.x = -parts.scale.x;
    if (std::fabs(parts.scale.x) < 1e-12f || parts.scale.y < 1e-12f || parts.scale.z < 1e-12f) {
        parts.rotation = Quaternion::Identity(); // a flattened matrix has no recoverable rotation
        return parts;
    }
    glm::mat3 r(c0 / parts.scale.x, c1 / parts.scale.y, c2 / parts.scale.z);
    parts.rotation = Quaternion::Normalize(glm::quat_cast(r));
    return parts;
}

} // namespace vel
