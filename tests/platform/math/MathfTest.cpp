/*
 * Checks the scalar helpers in Mathf: constants, clamping and interpolation, angle wrapping,
 * integer rounding, float comparison and the two damping functions. Simple calls go through
 * tables, while the damping tests run step by step, feeding each result into the next call. Those
 * loops check properties such as no overshoot and equal results for split time steps, rather than
 * single values.
 */
#include "platform/math/Math.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace vel {
namespace {

TEST(Mathf, EpsilonIsTheSmallestPositiveFloat) {
    EXPECT_GT(Mathf::Epsilon, 0.0f);
    EXPECT_EQ(Mathf::Epsilon, std::numeric_limits<float>::denorm_min());
    EXPECT_FLOAT_EQ(Mathf::Epsilon / 1.401298e-45f, 1.0f);
    // Half of the smallest denormal cannot be represented and rounds to zero. The volatile store
    // makes sure the value compared is a real float.
    volatile float half = Mathf::Epsilon / 2.0f;
    EXPECT_EQ(half, 0.0f);
    EXPECT_FLOAT_EQ(90.0f * Mathf::Deg2Rad, Mathf::PI / 2.0f);
    EXPECT_FLOAT_EQ(Mathf::PI * Mathf::Rad2Deg, 180.0f);
}

// The result is already computed when the table is built, so the text in what is the clue to which
// call failed.
struct ScalarCase {
    const char* what;
    float actual;
    float expected;
};

TEST(Mathf, ScalarFunctions) {
    // Angle results are not wrapped to 0..360: halfway from 350 to 10 is 360, and 15 degrees from
    // 350 towards 20 is 365. On arrival, though, MoveTowardsAngle returns the target as given, 20
    // and not 380. An empty InverseLerp range yields 0 instead of dividing by zero.
    const ScalarCase cases[] = {
        {"Clamp below", Mathf::Clamp(-3.0f, -1.0f, 2.0f), -1.0f},
        {"Clamp above", Mathf::Clamp(5.0f, -1.0f, 2.0f), 2.0f},
        {"Clamp inside", Mathf::Clamp(0.5f, -1.0f, 2.0f), 0.5f},
        {"Clamp01", Mathf::Clamp01(1.5f), 1.0f},
        {"Lerp", Mathf::Lerp(2.0f, 4.0f, 0.25f), 2.5f},
        {"Lerp t > 1", Mathf::Lerp(2.0f, 4.0f, 3.0f), 4.0f},
        {"Lerp t < 0", Mathf::Lerp(2.0f, 4.0f, -1.0f), 2.0f},
        {"LerpUnclamped", Mathf::LerpUnclamped(2.0f, 4.0f, 1.5f), 5.0f},
        {"InverseLerp", Mathf::InverseLerp(10.0f, 20.0f, 12.5f), 0.25f},
        {"InverseLerp clamps", Mathf::InverseLerp(10.0f, 20.0f, 30.0f), 1.0f},
        {"InverseLerp reversed", Mathf::InverseLerp(20.0f, 10.0f, 12.5f), 0.75f},
        {"InverseLerp empty range", Mathf::InverseLerp(5.0f, 5.0f, 7.0f), 0.0f},
        {"MoveTowards step", Mathf::MoveTowards(0.0f, 10.0f, 3.0f), 3.0f},
        {"MoveTowards down", Mathf::MoveTowards(0.0f, -10.0f, 3.0f), -3.0f},
        {"MoveTowards arrives", Mathf::MoveTowards(9.0f, 10.0f, 3.0f), 10.0f},
        {"Repeat", Mathf::Repeat(7.5f, 3.0f), 1.5f},
        {"Repeat negative", Mathf::Repeat(-1.0f, 3.0f), 2.0f},
        {"PingPong rising", Mathf::PingPong(0.5f, 2.0f), 0.5f},
        {"PingPong falling", Mathf::PingPong(3.0f, 2.0f), 1.0f},
        {"PingPong top", Mathf::PingPong(2.0f, 2.0f), 2.0f},
        {"PingPong next cycle", Mathf::PingPong(4.5f, 2.0f), 0.5f},
        {"DeltaAngle across 0", Mathf::DeltaAngle(350.0f, 10.0f), 20.0f},
        {"DeltaAngle backwards", Mathf::DeltaAngle(10.0f, 350.0f), -20.0f},
        {"DeltaAngle whole turns", Mathf::DeltaAngle(0.0f, 725.0f), 5.0f},
        {"LerpAngle shortest way", Mathf::LerpAngle(350.0f, 10.0f, 0.5f), 360.0f},
        {"LerpAngle clamps", Mathf::LerpAngle(0.0f, 90.0f, 2.0f), 90.0f},
        {"MoveTowardsAngle", Mathf::MoveTowardsAngle(350.0f, 20.0f, 15.0f), 365.0f},
        {"MoveTowardsAngle arrives", Mathf::MoveTowardsAngle(350.0f, 20.0f, 45.0f), 20.0f},
        {"Sign of 0", Mathf::Sign(0.0f), 1.0f},
        {"Sign of positive", Mathf::Sign(2.0f), 1.0f},
        {"Sign of negative", Mathf::Sign(-0.1f), -1.0f},
        {"Abs", Mathf::Abs(-2.5f), 2.5f},
        {"Min", Mathf::Min(2.0f, -1.0f), -1.0f},
        {"Max", Mathf::Max(2.0f, -1.0f), 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.actual, c.expected, 1e-5f) << c.what;
}

TEST(Mathf, IntegerRounding) {
    struct Case {
        float v;
        int round, floor, ceil;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. FloorToInt goes down, not
    // towards zero: -0.2 gives -1.
    const Case cases[] = {
        {2.4f, 2, 2, 3}, {2.5f, 3, 2, 3}, {-2.5f, -3, -3, -2}, {-0.2f, 0, -1, 0}, {7.0f, 7, 7, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(Mathf::RoundToInt(c.v), c.round) << c.v;
        EXPECT_EQ(Mathf::FloorToInt(c.v), c.floor) << c.v;
        EXPECT_EQ(Mathf::CeilToInt(c.v), c.ceil) << c.v;
    }
}

TEST(Mathf, Approximately) {
    struct Case {
        float a, b;
        bool equal;
    };
    // The tolerance grows with the size of the operands: a gap of 0.5 is equal at 1e6, while
    // 0.00001 is too much at 1. Near zero it shrinks to the order of Epsilon, so even 1e-30 counts
    // as different.
    const Case cases[] = {
        {1.0f, 1.0f + 1e-7f, true}, {1.0f, 1.00001f, false},      {1e6f, 1e6f + 0.5f, true},
        {1e6f, 1e6f + 2.0f, false}, {0.0f, Mathf::Epsilon, true}, {0.0f, 1e-30f, false},
        {0.0f, -0.0f, true},        {-3.0f, 3.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mathf::Approximately(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Mathf, DampIsFrameRateIndependent) {
    // The remaining gap shrinks by exp(-lambda * dt), and such factors multiply, so splitting dt
    // must not change the result. Here the factor is exp(-0.425), about 0.654, which leaves 11.1
    // of the gap of 17 and gives about 8.9.
    const float a = 3.0f, b = 20.0f, lambda = 1.7f, dt = 0.25f;
    float full = Mathf::Damp(a, b, lambda, dt);
    float halves = Mathf::Damp(Mathf::Damp(a, b, lambda, dt / 2), b, lambda, dt / 2);
    float tenths = a;
    for (int i = 0; i < 10; ++i)
        tenths = Mathf::Damp(tenths, b, lambda, dt / 10);
    EXPECT_NEAR(halves, full, 1e-5f);
    EXPECT_NEAR(tenths, full, 1e-4f);

    EXPECT_NEAR(Mathf::Damp(0.0f, 10.0f, std::log(2.0f), 1.0f), 5.0f, 1e-5f); // halves the gap
    EXPECT_EQ(Mathf::Damp(4.0f, 10.0f, 0.0f, 1.0f), 4.0f);
    // For a huge step the factor reaches 1, and the result must equal the target exactly.
    EXPECT_EQ(Mathf::Damp(4.0f, 10.0f, 1.0f, 1e6f), 10.0f);
    EXPECT_EQ(Mathf::Damp(4.0f, 10.0f, 1.0f, -1.0f), 4.0f); // the factor clamps to 0..1
}

TEST(Mathf, SmoothDampSettlesWithoutOvershoot) {
    float x = 0.0f, velocity = 0.0f, lastX = 0.0f;
    const float target = 10.0f, dt = 1.0f / 60.0f;
    for (int i = 0; i < 600; ++i) {
        // SmoothDamp updates velocity through the reference, so the same variable has to be passed
        // on from step to step. The 600 steps cover ten seconds.
        x = Mathf::SmoothDamp(x, target, velocity, 0.3f, Mathf::Infinity, dt);
        ASSERT_LE(x, target);
        ASSERT_GE(x, lastX);
        lastX = x;
    }
    EXPECT_NEAR(x, target, 1e-3f);

    // maxSpeed bounds the speed.
    x = 0.0f, velocity = 0.0f;
    // At 5 units per second and 60 steps per second, one step may cover about 0.083 units. The
    // extra 1 percent allows for float rounding.
    for (int i = 0; i < 30; ++i) {
        float next = Mathf::SmoothDamp(x, 1000.0f, velocity, 0.1f, 5.0f, dt);
        ASSERT_LE(next - x, 5.0f * dt * 1.01f);
        x = next;
    }
    EXPECT_GT(x, 0.0f);

    // With a zero time step the position must stay put, even though velocity is not zero.
    velocity = 1.0f;
    EXPECT_EQ(Mathf::SmoothDamp(2.0f, 5.0f, velocity, 0.3f, 10.0f, 0.0f), 2.0f);
}

} // namespace
} // namespace vel
