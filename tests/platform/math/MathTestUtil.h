/*
 * Tolerant comparisons for the math tests, returned as gtest AssertionResults so that a failed
 * EXPECT_TRUE prints both values. Vectors compare by distance, rotations by the angle between
 * them, and Euler triples axis by axis.
 */
#pragma once
#include "platform/math/Math.h"

#include <gtest/gtest.h>

namespace vel::test {

inline ::testing::AssertionResult VecNear(const Vec3& actual, const Vec3& expected, float tol = 1e-5f) {
    // The tolerance bounds the length of the whole difference, not one component. A NaN distance
    // fails this comparison and is reported as a mismatch.
    if (Vector3::Distance(actual, expected) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not (" << expected.x << ", "
           << expected.y << ", " << expected.z << ")";
}

// Same rotation (q and -q count as equal), within tolDeg degrees.
inline ::testing::AssertionResult SameRotation(const Quat& actual, const Quat& expected,
                                               float tolDeg = 1e-3f) {
    float angle = Quaternion::Angle(actual, expected);
    if (angle <= tolDeg) return ::testing::AssertionSuccess();
    // Euler angles serve the message alone; different triples can describe one rotation.
    Vec3 a = Quaternion::EulerAngles(actual), e = Quaternion::EulerAngles(expected);
    return ::testing::AssertionFailure()
           << "rotations differ by " << angle << " deg: euler (" << a.x << ", " << a.y << ", " << a.z
           << ") vs (" << e.x << ", " << e.y << ", " << e.z << ")";
}

// Euler angles that may differ by whole turns.
inline ::testing::AssertionResult SameAngles(const Vec3& actual, const Vec3& expected, float tol = 1e-3f) {
    for (int i = 0; i < 3; ++i) {
        // The shortest signed difference ignores whole turns: 359.9995 and 0 are about 0.0005
        // apart and match.
        if (Mathf::Abs(Mathf::DeltaAngle(actual[i], expected[i])) > tol)
            return ::testing::AssertionFailure()
                   << "angles (" << actual.x << ", " << actual.y << ", " << actual.z << ") are not ("
                   << expected.x << ", " << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace vel::test
