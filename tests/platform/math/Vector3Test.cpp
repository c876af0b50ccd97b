/*
 * Checks the Vector3 functions, with a short set for Vector2: axis directions, angles,
 * projections, interpolation, stepping and damping. Inputs without a direction, such as zero
 * vectors, must give defined results and not NaN. Tests that step towards a target feed each
 * result back in and check that it never overshoots.
 */
#include "MathTestUtil.h"

namespace vel {
namespace {

using test::VecNear;

TEST(Vector3, AxesFollowTheEngineConventions) {
    EXPECT_EQ(Vector3::Forward(), Vec3(0, 0, 1));
    EXPECT_EQ(Vector3::Up(), Vec3(0, 1, 0));
    EXPECT_EQ(Vector3::Right(), Vec3(1, 0, 0));
    EXPECT_EQ(Vector3::Back(), -Vector3::Forward());
    EXPECT_EQ(Vector3::Down(), -Vector3::Up());
    EXPECT_EQ(Vector3::Left(), -Vector3::Right());
    EXPECT_EQ(Vec3(), Vector3::Zero()); // default construction is zero
}

TEST(Vector3, Angle) {
    struct Case {
        Vec3 a, b;
        float deg;
    };
    // A zero vector gives an angle of 0. The last pair is about 0.001 radians apart, where an
    // arccosine of a float dot product could miss by more than the tolerance.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90.0f}, {{0, 0, 1}, {0, 0, -3}, 180.0f},
        {{1, 1, 0}, {2, 2, 0}, 0.0f},  {{0, 0, 1}, {0, 1, 1}, 45.0f},
        {{0, 0, 0}, {1, 0, 0}, 0.0f},  {{1, 0, 0}, {1, 1e-3f, 0}, 0.0572958f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Vector3::Angle(c.a, c.b), c.deg, 1e-4f);
}

TEST(Vector3, SignedAngleMatchesRotationAboutTheAxis) {
    // The list stays clear of 180 degrees, where either sign would describe the same turn.
    for (float deg : {-170.0f, -90.0f, -30.0f, 0.0f, 45.0f, 90.0f, 179.0f}) {
        Vec3 turned = Quaternion::AngleAxis(deg, Vector3::Up()) * Vector3::Forward();
        EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), turned, Vector3::Up()), deg, 1e-3f);
    }
    // Turning the nose right is positive about up.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), Vector3::Right(), Vector3::Up()), 90.0f, 1e-5f);
}

TEST(Vector3, LengthsAndProjections) {
    EXPECT_FLOAT_EQ(Vector3::Magnitude({3, 4, 0}), 5.0f);
    EXPECT_FLOAT_EQ(Vector3::SqrMagnitude({3, 4, 0}), 25.0f);
    EXPECT_FLOAT_EQ(Vector3::Distance({1, 1, 1}, {1, 4, 5}), 5.0f);
    EXPECT_TRUE(VecNear(Vector3::Normalized({0, 3, 4}), {0, 0.6f, 0.8f}));
    // Vectors this short count as having no direction: the result is zero, not a unit vector along
    // x.
    EXPECT_EQ(Vector3::Normalized({1e-6f, 0, 0}), Vector3::Zero());
    EXPECT_EQ(Vector3::Normalized(Vector3::Zero()), Vector3::Zero());
    // The vector projected onto need not be normalized; its length of 5 must not affect the
    // result.
    EXPECT_TRUE(VecNear(Vector3::Project({2, 3, 4}, {0, 5, 0}), {0, 3, 0}));
    EXPECT_EQ(Vector3::Project({2, 3, 4}, Vector3::Zero()), Vector3::Zero());
    EXPECT_TRUE(VecNear(Vector3::ProjectOnPlane({2, 3, 4}, {0, 5, 0}), {2, 0, 4}));
    // The length of 50 is cut to 5 with the direction kept. The next check leaves a vector already
    // under the limit unchanged.
    EXPECT_TRUE(VecNear(Vector3::ClampMagnitude({0, 30, 40}, 5.0f), {0, 3, 4}));
    EXPECT_TRUE(VecNear(Vector3::ClampMagnitude({0, 3, 4}, 10.0f), {0, 3, 4}));
    EXPECT_TRUE(VecNear(Vector3::Reflect({1, -1, 0}, Vector3::Up()), {1, 1, 0}));
    EXPECT_TRUE(VecNear(Vector3::Scale({1, 2, 3}, {4, 5, 6}), {4, 10, 18}));
    EXPECT_TRUE(VecNear(Vector3::Cross(Vector3::Right(), Vector3::Up()), Vector3::Forward()));
    EXPECT_FLOAT_EQ(Vector3::Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
    EXPECT_TRUE(Vector3::Approximately({1, 2, 3}, {1, 2, 3.000001f}));
    EXPECT_FALSE(Vector3::Approximately({1, 2, 3}, {1, 2, 3.001f}));
}

TEST(Vector3, LerpAndSlerpClampTheirFraction) {
    const Vec3 a(0, 0, 1), b(2, 0, 0);
    EXPECT_TRUE(VecNear(Vector3::Lerp(a, b, 2.0f), b));
    EXPECT_TRUE(VecNear(Vector3::Lerp(a, b, -1.0f), a));
    // a + 2 * (b - a) gives (4, 0, -1), past b.
    EXPECT_TRUE(VecNear(Vector3::LerpUnclamped(a, b, 2.0f), {4, 0, -1}));
    EXPECT_TRUE(VecNear(Vector3::Slerp(a, b, 2.0f), b));
    EXPECT_TRUE(VecNear(Vector3::Slerp(a, b, -1.0f), a));
    // Direction halfway round, magnitude halfway between 1 and 2.
    const float h = std::sqrt(0.5f) * 1.5f;
    EXPECT_TRUE(VecNear(Vector3::Slerp(a, b, 0.5f), {h, 0, h}));
    // Twice the quarter turn from +z through +x ends at -z, and the length runs on from 1 through
    // 2 to 3.
    EXPECT_TRUE(VecNear(Vector3::SlerpUnclamped(a, b, 2.0f), {0, 0, -3}));
    // Opposite directions still turn through a perpendicular.
    Vec3 mid = Vector3::Slerp(a, -a, 0.5f);
    // Opposite vectors do not determine a plane to turn in, so the test fixes the length and the
    // right angle but not the direction.
    EXPECT_NEAR(Vector3::Magnitude(mid), 1.0f, 1e-5f);
    EXPECT_NEAR(Vector3::Dot(mid, a), 0.0f, 1e-5f);
}

TEST(Vector3, MoveAndRotateTowardsNeverOvershoot) {
    EXPECT_TRUE(VecNear(Vector3::MoveTowards({0, 0, 0}, {0, 0, 10}, 4.0f), {0, 0, 4}));
    EXPECT_TRUE(VecNear(Vector3::MoveTowards({0, 0, 9}, {0, 0, 10}, 4.0f), {0, 0, 10}));

    Vec3 v = Vector3::Forward();
    const Vec3 target(3, 0, 0);
    float lastAngle = 90.0f;
    for (int i = 0; i < 10; ++i) {
        // A step turns at most 0.5 radians and changes the length by at most 0.5. The 90 degrees
        // need four steps, and so does growing from 1 to 3, so ten steps are enough to arrive.
        v = Vector3::RotateTowards(v, target, 0.5f, 0.5f);
        float angle = Vector3::Angle(v, target);
        ASSERT_LE(angle, lastAngle);
        ASSERT_LE(Vector3::Magnitude(v), 3.0f + 1e-5f);
        lastAngle = angle;
    }
    EXPECT_TRUE(VecNear(v, target));
    // With no length change allowed, the turn is seen alone: 0.5 radians, about 28.6 degrees.
    EXPECT_NEAR(
        Vector3::Angle(Vector3::RotateTowards(Vector3::Forward(), target, 0.5f, 0.0f), Vector3::Forward()),
        0.5f * Mathf::Rad2Deg, 1e-3f);
}

TEST(Vector3, SmoothDampAndDamp) {
    Vec3 p(0, 0, 0), velocity(0, 0, 0);
    const Vec3 target(3, -4, 12);
    for (int i = 0; i < 600; ++i) {
        p = Vector3::SmoothDamp(p, target, velocity, 0.5f, Mathf::Infinity, 1.0f / 60.0f);
        // The start is the origin, so the distance from it may not exceed the target's length of
        // 13. Going past the target would break this bound.
        ASSERT_LE(Vector3::Distance(p, Vector3::Zero()), Vector3::Magnitude(target) + 1e-4f);
    }
    EXPECT_TRUE(VecNear(p, target, 1e-3f));

    // Two steps of 0.1 must equal one of 0.2, as with the scalar Damp.
    Vec3 full = Vector3::Damp({0, 0, 0}, target, 2.0f, 0.2f);
    Vec3 halves = Vector3::Damp(Vector3::Damp({0, 0, 0}, target, 2.0f, 0.1f), target, 2.0f, 0.1f);
    EXPECT_TRUE(VecNear(full, halves));
}

TEST(Vector2, Basics) {
    EXPECT_FLOAT_EQ(Vector2::Magnitude({3, 4}), 5.0f);
    // Turning from +x towards +y is positive. Angle, checked below, drops the sign.
    EXPECT_NEAR(Vector2::SignedAngle({1, 0}, {0, 1}), 90.0f, 1e-5f);
    EXPECT_NEAR(Vector2::SignedAngle({1, 0}, {0, -1}), -90.0f, 1e-5f);
    EXPECT_NEAR(Vector2::Angle({1, 0}, {0, -1}), 90.0f, 1e-5f);
    EXPECT_EQ(Vector2::Lerp({0, 0}, {2, 4}, 5.0f), Vec2(2, 4));
    EXPECT_EQ(Vector2::Normalized({1e-7f, 0}), Vector2::Zero());
    EXPECT_EQ(Vector2::MoveTowards({0, 0}, {0, 10}, 3.0f), Vec2(0, 3));
    EXPECT_EQ(Vector2::ClampMagnitude({0, 10}, 3.0f), Vec2(0, 3));
}

} // namespace
} // namespace vel
