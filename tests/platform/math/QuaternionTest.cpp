/*
 * Fixes the rotation conventions and checks the Quaternion functions against them. The Conventions
 * tests settle the sign of turns, the Euler order and the range of angles read back; later tests
 * use Euler to state their expected rotations, so a failure there can spread to them. Where one
 * rotation has several descriptions, the checks compare rotations or properties instead of raw
 * components.
 */
#include "MathTestUtil.h"

#include <random>

namespace vel {
namespace {

using test::SameAngles;
using test::SameRotation;
using test::VecNear;

TEST(Conventions, PositiveRotationsLowerTheNoseTurnRightAndRaiseTheRightWing) {
    struct Case {
        const char* what;
        Vec3 axis;
        Vec3 input;
        Vec3 expected;
    };
    const Case cases[] = {
        {"+90 about x lowers the nose", Vector3::Right(), Vector3::Forward(), {0, -1, 0}},
        {"+90 about y turns the nose right", Vector3::Up(), Vector3::Forward(), {1, 0, 0}},
        {"+90 about z raises the right wing", Vector3::Forward(), Vector3::Right(), {0, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(VecNear(Quaternion::AngleAxis(90.0f, c.axis) * c.input, c.expected)) << c.what;
        // The same turn written as Euler degrees must agree with AngleAxis, and Rotate with the *
        // operator.
        Vec3 euler = c.axis * 90.0f;
        EXPECT_TRUE(VecNear(Quaternion::Rotate(Quaternion::Euler(euler), c.input), c.expected)) << c.what;
    }
}

TEST(Conventions, EulerComposesZThenXThenY) {
    const Vec3 angles[] = {{30, 45, 60}, {-20, 170, 5}, {80, -35, 120}};
    for (const Vec3& e : angles) {
        // The rightmost factor acts first, so this product rolls about z, then pitches about x,
        // then yaws about y.
        Quat explicitOrder = Quaternion::AngleAxis(e.y, Vector3::Up()) *
                             Quaternion::AngleAxis(e.x, Vector3::Right()) *
                             Quaternion::AngleAxis(e.z, Vector3::Forward());
        EXPECT_TRUE(SameRotation(Quaternion::Euler(e), explicitOrder));
    }
    // Pitch 30 down, then yaw 90 right: the nose points right and 30 below the horizon.
    EXPECT_TRUE(VecNear(Quaternion::Euler(30, 90, 0) * Vector3::Forward(), {std::sqrt(0.75f), -0.5f, 0}));
    // Roll 90 first raises the right wing to up, then pitch 90 swings it forward.
    EXPECT_TRUE(VecNear(Quaternion::Euler(90, 0, 90) * Vector3::Right(), Vector3::Forward()));
}

TEST(Conventions, EulerAnglesReadBackIn0To360) {
    struct Case {
        Vec3 in, out;
    };
    // Pitch is read back within 90 degrees of level, so an input of 100 returns as 80 with yaw and
    // roll both 180, which is the same rotation.
    const Case cases[] = {
        {{30, 45, 60}, {30, 45, 60}}, {{-10, 0, 0}, {350, 0, 0}},       {{0, -90, 0}, {0, 270, 0}},
        {{0, 0, -45}, {0, 0, 315}},   {{10, 200, 350}, {10, 200, 350}}, {{-80, 10, 20}, {280, 10, 20}},
        {{0, 720, 0}, {0, 0, 0}},     {{100, 0, 0}, {80, 180, 180}},    {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Vec3 read = Quaternion::EulerAngles(Quaternion::Euler(c.in));
        EXPECT_TRUE(SameAngles(read, c.out)) << c.in.x << ", " << c.in.y << ", " << c.in.z;
        // SameAngles accepts whole turns, so the range needs its own check. The upper bound is
        // strict: a full turn must read as 0, not 360.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(read[i], 0.0f);
            EXPECT_LT(read[i], 360.0f);
        }
    }
}

TEST(Conventions, EulerAnglesAtAndNearThePoles) {
    // Straight down or up only the sum of heading and roll is defined: it all goes into y.
    struct Case {
        Vec3 in, out;
    };
    // At pitch 90, yaw and roll turn about the same line in opposite senses, leaving 30 - 20 = 10.
    // At pitch -90 they add up: 45 + 15 = 60. Roll reads as 0 in both cases.
    const Case cases[] = {
        {{90, 30, 0}, {90, 30, 0}},
        {{90, 30, 20}, {90, 10, 0}},
        {{-90, 45, 0}, {270, 45, 0}},
        {{-90, 45, 15}, {270, 60, 0}},
    };
    for (const auto& c : cases) {
        Quat q = Quaternion::Euler(c.in);
        Vec3 read = Quaternion::EulerAngles(q);
        EXPECT_TRUE(SameAngles(read, c.out, 1e-2f)) << c.in.x << ", " << c.in.y << ", " << c.in.z;
        EXPECT_TRUE(SameRotation(Quaternion::Euler(read), q, 1e-2f));
    }
    // This close to a pole, a tiny rounding error can shift yaw and roll by large matching
    // amounts. The test therefore compares the rebuilt rotation and not the angles.
    for (float x : {89.9f, 89.999f, 90.001f, 269.99f}) {
        Quat q = Quaternion::Euler(x, 25, 40);
        EXPECT_TRUE(SameRotation(Quaternion::Euler(Quaternion::EulerAngles(q)), q, 1e-2f)) << x;
    }
}

TEST(Conventions, EulerAnglesInvertEulerEverywhere) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> deg(-720.0f, 720.0f);
    for (int i = 0; i < 2000; ++i) {
        // C++ does not fix the order in which these arguments are evaluated, so the axis each
        // number lands on may vary by compiler. The round trip must hold for whichever triple
        // results.
        Quat q = Quaternion::Euler(deg(rng), deg(rng), deg(rng));
        Vec3 read = Quaternion::EulerAngles(q);
        ASSERT_TRUE(SameRotation(Quaternion::Euler(read), q, 1e-2f));
        ASSERT_TRUE(read.x >= 0 && read.x < 360 && read.y >= 0 && read.y < 360 && read.z >= 0 &&
                    read.z < 360);
    }
}

TEST(Quaternion, DefaultIsIdentity) {
    Quat q;
    EXPECT_EQ(q, Quaternion::Identity());
    EXPECT_TRUE(VecNear(q * Vec3(1, 2, 3), {1, 2, 3}));
}

TEST(Quaternion, LookRotation) {
    struct Case {
        const char* what;
        Vec3 forward, up;
        Vec3 euler;
    };
    // Forward need not have unit length, as (0, 0, -5) shows. A forward that points down gives a
    // positive pitch, in line with the convention that +x rotation lowers the nose.
    const Case cases[] = {
        {"right is yaw 90", {1, 0, 0}, Vector3::Up(), {0, 90, 0}},
        {"back is yaw 180", {0, 0, -5}, Vector3::Up(), {0, 180, 0}},
        {"left is yaw 270", {-1, 0, 0}, Vector3::Up(), {0, 270, 0}},
        {"down the slope is pitch 45", {0, -1, 1}, Vector3::Up(), {45, 0, 0}},
        {"up tilted left is roll 45", {0, 0, 1}, {-1, 1, 0}, {0, 0, 45}},
        {"up tilted right is roll 315", {0, 0, 1}, {1, 1, 0}, {0, 0, 315}},
        {"upside down is roll 180", {0, 0, 1}, {0, -1, 0}, {0, 0, 180}},
    };
    for (const auto& c : cases) {
        Quat q = Quaternion::LookRotation(c.forward, c.up);
        EXPECT_TRUE(SameAngles(Quaternion::EulerAngles(q), c.euler)) << c.what;
        EXPECT_TRUE(VecNear(q * Vector3::Forward(), Vector3::Normalized(c.forward))) << c.what;
    }
    // An up that is not perpendicular: +y is the up vector straightened against forward.
    Quat q = Quaternion::LookRotation({1, 0, 1}, {0, 1, 1});
    // Three checks pin the straightened up: it is perpendicular to forward, lies on the same side
    // as the given up, and stays in the plane of forward and that up.
    Vec3 up = q * Vector3::Up();
    EXPECT_NEAR(Vector3::Dot(up, Vector3::Normalized({1, 0, 1})), 0.0f, 1e-5f);
    EXPECT_GT(Vector3::Dot(up, {0, 1, 1}), 0.0f);
    EXPECT_NEAR(Vector3::Dot(up, Vector3::Cross({1, 0, 1}, {0, 1, 1})), 0.0f, 1e-5f);

    // A zero forward gives no direction, and the result is the identity.
    EXPECT_EQ(Quaternion::LookRotation(Vector3::Zero()), Quaternion::Identity());
    // Forward parallel to up leaves the roll open, so the test asks just for a unit quaternion
    // that points the right way.
    for (Vec3 f : {Vec3(0, 1, 0), Vec3(0, -2, 0)}) {
        Quat p = Quaternion::LookRotation(f, Vector3::Up());
        EXPECT_NEAR(glm::length(p), 1.0f, 1e-5f);
        EXPECT_TRUE(VecNear(p * Vector3::Forward(), Vector3::Normalized(f)));
    }
}

TEST(Quaternion, FromToRotationMapsFromOntoTo) {
    struct Case {
        Vec3 from, to;
    };
    // The inputs vary in length and include opposite pairs. For those the cross product is zero
    // and gives no axis, yet the result must still be a valid half turn.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}},  {{1, 1, 0}, {0, 0, 5}},  {{1, 2, 3}, {-3, 1, 2}},   {{0, 0, 1}, {0, 0, -1}},
        {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -3, 0}}, {{1, 2, 3}, {-2, -4, -6}}, {{2, 0, 0}, {5, 0, 0}},
    };
    for (const auto& c : cases) {
        Quat q = Quaternion::FromToRotation(c.from, c.to);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(VecNear(q * Vector3::Normalized(c.from), Vector3::Normalized(c.to)));
        // The rotation may turn no further than the angle between the vectors, which rules out an
        // added twist about the target.
        EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), q), Vector3::Angle(c.from, c.to), 1e-3f);
    }
    // A half turn of a level direction turns about up rather than rolling over.
    EXPECT_TRUE(VecNear(Quaternion::FromToRotation({0, 0, 1}, {0, 0, -1}) * Vector3::Up(), Vector3::Up()));
}

TEST(Quaternion, SlerpAndLerpClampAndTakeTheShortPath) {
    const Quat a = Quaternion::Identity(), b = Quaternion::Euler(0, 90, 0);
    // Both functions must keep the same signature, or the type of this list cannot be deduced.
    for (auto interpolate : {&Quaternion::Slerp, &Quaternion::Lerp}) {
        EXPECT_TRUE(SameRotation(interpolate(a, b, 2.0f), b));
        EXPECT_TRUE(SameRotation(interpolate(a, b, -1.0f), a));
        // At the midpoint an even blend and an even turn coincide, so Lerp and Slerp can share
        // this check. The quarter step further down is asked of Slerp alone.
        EXPECT_TRUE(SameRotation(interpolate(a, b, 0.5f), Quaternion::Euler(0, 45, 0)));
        EXPECT_TRUE(
            SameRotation(interpolate(a, -b, 0.5f), Quaternion::Euler(0, 45, 0))); // -b is the same rotation
        // From 350 to 10 the short way passes through 0; the long way would end at 180.
        EXPECT_TRUE(
            SameRotation(interpolate(Quaternion::Euler(0, 350, 0), Quaternion::Euler(0, 10, 0), 0.5f), a));
    }
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.25f), Quaternion::Euler(0, 22.5f, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, 2.0f), Quaternion::Euler(0, 180, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, -0.5f), Quaternion::Euler(0, -45, 0)));
    // Very close rotations.
    Quat c = Quaternion::Euler(0, 0.001f, 0);
    // The usual slerp formula divides by the sine of the arc, which is almost zero here. The
    // tolerance is tightened to 1e-5 because the expected turn is just 0.0005 degrees.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, c, 0.5f), Quaternion::Euler(0, 0.0005f, 0), 1e-5f));
}

TEST(Quaternion, RotateTowardsNeverOvershoots) {
    const Quat target = Quaternion::Euler(0, 90, 0);
    Quat q = Quaternion::Identity();
    // Degrees left after each 30 degree step. The fourth step starts on the target and must stay
    // there.
    const float expected[] = {60, 30, 0, 0};
    for (float left : expected) {
        q = Quaternion::RotateTowards(q, target, 30.0f);
        EXPECT_NEAR(Quaternion::Angle(q, target), left, 1e-3f);
    }
    EXPECT_TRUE(SameRotation(q, target));
    // Across the 0/360 seam it turns the short way.
    Quat r = Quaternion::RotateTowards(Quaternion::Euler(0, 350, 0), Quaternion::Euler(0, 20, 0), 10.0f);
    EXPECT_TRUE(SameRotation(r, Quaternion::Euler(0, 0, 0)));
}

TEST(Quaternion, AngleAndAngleAxis) {
    struct Case {
        Quat a, b;
        float deg;
    };
    // The 0.01 degree case rules out a plain arccosine of the dot product: the cosine of half that
    // angle rounds to 1 in float and would give 0. A turn of 270 counts as 90, the shorter way
    // round.
    const Case cases[] = {
        {Quaternion::Identity(), Quaternion::Euler(0, 90, 0), 90.0f},
        {Quaternion::Identity(), Quaternion::Euler(0, 270, 0), 90.0f},
        {Quaternion::Euler(10, 0, 0), Quaternion::Euler(40, 0, 0), 30.0f},
        {Quaternion::Identity(), Quaternion::AngleAxis(0.01f, {1, 2, 3}), 0.01f},
        {Quaternion::Euler(10, 20, 30), -Quaternion::Euler(10, 20, 30), 0.0f},
        {Quaternion::Identity(), Quaternion::Euler(180, 0, 0), 180.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Quaternion::Angle(c.a, c.b), c.deg, 2e-4f);

    auto [angle, axis] = Quaternion::ToAngleAxis(Quaternion::AngleAxis(75.0f, {0, 2, 0}));
    EXPECT_NEAR(angle, 75.0f, 1e-4f);
    EXPECT_TRUE(VecNear(axis, Vector3::Up()));
    // The identity has no axis of its own, so any unit vector will do.
    auto [zero, anyAxis] = Quaternion::ToAngleAxis(Quaternion::Identity());
    EXPECT_EQ(zero, 0.0f);
    EXPECT_NEAR(Vector3::Magnitude(anyAxis), 1.0f, 1e-6f);
    // A zero axis cannot be normalized and yields the identity.
    EXPECT_EQ(Quaternion::AngleAxis(30.0f, Vector3::Zero()), Quaternion::Identity());
}

TEST(Quaternion, InverseDampAndRotate) {
    Quat q = Quaternion::Euler(20, 40, 60);
    EXPECT_TRUE(SameRotation(q * Quaternion::Inverse(q), Quaternion::Identity()));
    EXPECT_TRUE(VecNear(Quaternion::Rotate(Quaternion::Inverse(q), q * Vec3(1, 2, 3)), {1, 2, 3}));
    EXPECT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(Quaternion::Normalize(q * 3.0f)), 1.0f, 1e-6f);

    const Quat a = Quaternion::Identity(), b = Quaternion::Euler(0, 90, 0);
    Quat full = Quaternion::Damp(a, b, 1.5f, 0.4f);
    Quat halves = Quaternion::Damp(Quaternion::Damp(a, b, 1.5f, 0.2f), b, 1.5f, 0.2f);
    EXPECT_TRUE(SameRotation(full, halves));
    // The angle left decays exponentially: 90 * exp(-0.6) is about 49.4 degrees.
    EXPECT_NEAR(Quaternion::Angle(full, b), 90.0f * std::exp(-1.5f * 0.4f), 1e-3f);
}

} // namespace
} // namespace vel
