/*
 * Checks that Matrix4x4 builds a transform from position, rotation and scale in a fixed order, and
 * that Inverse and Decompose undo it.
 */
#include "MathTestUtil.h"

namespace vel {
namespace {

using test::SameRotation;
using test::VecNear;

TEST(Matrix4x4, TRSScalesThenRotatesThenMoves) {
    const Vec3 pos(1, 2, 3), scale(2, 3, 4);
    const Quat rot = Quaternion::Euler(0, 90, 0);
    Mat4 m = Matrix4x4::TRS(pos, rot, scale);
    // The point scales to (0, 0, 4), turns to (4, 0, 0) and then moves to (5, 2, 3). Another order
    // would give another point.
    EXPECT_TRUE(VecNear(Matrix4x4::MultiplyPoint(m, {0, 0, 1}), pos + Vec3(4, 0, 0)));
    // MultiplyVector leaves out the translation.
    EXPECT_TRUE(VecNear(Matrix4x4::MultiplyVector(m, {0, 1, 0}), {0, 3, 0}));
    EXPECT_TRUE(VecNear(Matrix4x4::MultiplyPoint(Matrix4x4::Inverse(m), pos + Vec3(4, 0, 0)), {0, 0, 1}));
    EXPECT_EQ(Mat4(), Matrix4x4::Identity());
}

TEST(Matrix4x4, DecomposeUndoesTRS) {
    struct Case {
        Vec3 pos;
        Vec3 euler;
        Vec3 scale;
    };
    // The last case mirrors x: the minus sign must come back on x, or the rotation would differ
    // too.
    const Case cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {1, 1, 1}},
        {{-5, 0, 8}, {80, 200, 300}, {2, 0.5f, 3}},
        {{0, 0, 0}, {0, 45, 0}, {-1, 2, 2}},
    };
    for (const auto& c : cases) {
        Quat rot = Quaternion::Euler(c.euler);
        Matrix4x4::TRSParts parts = Matrix4x4::Decompose(Matrix4x4::TRS(c.pos, rot, c.scale));
        EXPECT_TRUE(VecNear(parts.position, c.pos));
        EXPECT_TRUE(VecNear(parts.scale, c.scale));
        EXPECT_TRUE(SameRotation(parts.rotation, rot));
    }
}

} // namespace
} // namespace vel
