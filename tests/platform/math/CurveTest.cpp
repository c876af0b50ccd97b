/*
 * Checks the values that AnimationCurve and Gradient give between, at and beyond their keys. A
 * curve finds the two keys around a time and blends them by their tangents, holding the end values
 * outside. A gradient does the same in a straight line, with separate key lists for colour and
 * alpha. Both put keys given out of order into order first, since the search for neighbours
 * depends on it.
 */
#include "platform/math/Curve.h"

#include "MathTestUtil.h"

namespace vel {
namespace {

TEST(AnimationCurve, EmptyAndSingleKey) {
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(0.5f), 0.0f);
    AnimationCurve one({Keyframe{2.0f, 7.0f, 1.0f, 1.0f}});
    // With a single key its value holds everywhere, and the tangents of 1 do not extend the curve
    // beyond it.
    for (float t : {-10.0f, 2.0f, 10.0f})
        EXPECT_EQ(one.Evaluate(t), 7.0f);
}

TEST(AnimationCurve, PresetsEvaluate) {
    struct Case {
        const char* what;
        AnimationCurve curve;
        float t, value;
    };
    // The ease preset is flat at both ends and follows 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125
    // = 0.15625. The falling line has run 1.5 of its 2 seconds at 2.5, so 4 - 4 * 0.75 = 1.
    const Case cases[] = {
        {"linear inside", AnimationCurve::Linear(0, 0, 2, 10), 1.0f, 5.0f},
        {"linear quarter", AnimationCurve::Linear(0, 0, 2, 10), 0.5f, 2.5f},
        {"linear before holds first", AnimationCurve::Linear(0, 0, 2, 10), -1.0f, 0.0f},
        {"linear after holds last", AnimationCurve::Linear(0, 0, 2, 10), 3.0f, 10.0f},
        {"linear falling", AnimationCurve::Linear(1, 4, 3, 0), 2.5f, 1.0f},
        {"constant", AnimationCurve::Constant(0, 1, 7), 0.3f, 7.0f},
        {"ease middle", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.5f, 0.5f},
        {"ease quarter", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        {"ease three quarters", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.75f, 0.84375f},
        {"ease scaled", AnimationCurve::EaseInOut(2, 10, 4, 20), 3.0f, 15.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.curve.Evaluate(c.t), c.value, 1e-5f) << c.what;
}

TEST(AnimationCurve, HermiteSegmentsUseTheTangents) {
    // Slope 2 leaving 0 and arriving at 1: the line v = 2t.
    AnimationCurve straight({Keyframe{0, 0, 0, 2}, Keyframe{1, 2, 2, 0}});
    for (float t : {0.1f, 0.4f, 0.9f})
        EXPECT_NEAR(straight.Evaluate(t), 2.0f * t, 1e-5f);

    // Three keys: each key's own value at its time, a bump through the middle.
    AnimationCurve bump({Keyframe{0, 0, 0, 0}, Keyframe{1, 5, 0, 0}, Keyframe{2, 0, 0, 0}});
    EXPECT_NEAR(bump.Evaluate(1.0f), 5.0f, 1e-6f);
    EXPECT_NEAR(bump.Evaluate(0.5f), 2.5f, 1e-5f);
    EXPECT_NEAR(bump.Evaluate(1.5f), 2.5f, 1e-5f);
    EXPECT_GT(bump.Evaluate(0.9f), bump.Evaluate(0.8f));

    // An infinite tangent holds the value until the next key.
    AnimationCurve stepped({Keyframe{0, 1, 0, Mathf::Infinity}, Keyframe{1, 3, 0, 0}});
    // The jump comes exactly at the next key's time, so just before it the old value must be
    // returned unblended.
    EXPECT_EQ(stepped.Evaluate(0.99f), 1.0f);
    EXPECT_EQ(stepped.Evaluate(1.0f), 3.0f);
}

TEST(AnimationCurve, KeysStaySortedByTime) {
    AnimationCurve curve;
    // AddKey returns the place where the key landed. The key at 0 goes in front of the one at 2,
    // so both calls give 0, and indices handed out earlier can shift.
    EXPECT_EQ(curve.AddKey(2.0f, 20.0f), 0);
    EXPECT_EQ(curve.AddKey(0.0f, 0.0f), 0);
    EXPECT_EQ(curve.AddKey(1.0f, 10.0f), 1);
    EXPECT_EQ(curve.AddKey(1.0f, 99.0f), -1); // a key already sits at that time
    ASSERT_EQ(curve.Length(), 3);
    EXPECT_EQ(curve.Keys()[2].value, 20.0f);
    EXPECT_NEAR(curve.Evaluate(1.0f), 10.0f, 1e-6f);
    EXPECT_TRUE(curve.RemoveKey(1));
    // An index beyond the last key is refused and changes nothing.
    EXPECT_FALSE(curve.RemoveKey(5));
    EXPECT_NEAR(curve.Evaluate(1.0f), 10.0f, 1e-5f); // ease between 0 and 20

    AnimationCurve unsorted({Keyframe{1, 10, 0, 0}, Keyframe{0, 0, 0, 0}});
    EXPECT_EQ(unsorted.Keys()[0].time, 0.0f);
    EXPECT_EQ(unsorted.Evaluate(-1.0f), 0.0f);
}

TEST(Gradient, BlendsColourAndAlphaSeparately) {
    // Alpha comes only from its own list, and the 1 inside each colour is ignored. Alpha falls
    // from 1 to 0 by t = 0.5 and then stays there, so at 0.25 it is 0.5 while the colour is a
    // quarter of the way from red to blue.
    Gradient g({{Color(1, 0, 0, 1), 0.0f}, {Color(0, 0, 1, 1), 1.0f}}, {{1.0f, 0.0f}, {0.0f, 0.5f}});
    struct Case {
        float t;
        Color expected;
    };
    const Case cases[] = {
        {0.0f, {1, 0, 0, 1}}, {0.5f, {0.5f, 0, 0.5f, 0}}, {0.25f, {0.75f, 0, 0.25f, 0.5f}},
        {1.0f, {0, 0, 1, 0}}, {-1.0f, {1, 0, 0, 1}},      {2.0f, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        Color got = g.Evaluate(c.t);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << "t " << c.t << " channel " << i;
    }

    Gradient white;
    EXPECT_EQ(white.Evaluate(0.3f), Color(1, 1, 1, 1));

    Gradient threeKeys({{Color(0, 1, 0, 1), 1.0f}, {Color(0, 0, 0, 1), 0.0f}, {Color(1, 1, 1, 1), 0.5f}}, {});
    // After sorting, 0.75 lies halfway between white at 0.5 and green at 1, so red is 0.5 and
    // green stays 1. With no alpha keys the result is opaque.
    Color mid = threeKeys.Evaluate(0.75f);
    EXPECT_NEAR(mid.r, 0.5f, 1e-5f);
    EXPECT_NEAR(mid.g, 1.0f, 1e-5f);
    EXPECT_EQ(mid.a, 1.0f);
}

} // namespace
} // namespace vel
