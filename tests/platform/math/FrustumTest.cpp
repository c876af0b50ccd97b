#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "platform/math/Frustum.h"

namespace vel {
namespace {

// A camera at the origin looking down -z (GL's view space), 90 degrees across, 1 to 100 m.
Frustum Camera() { return Frustum::FromMatrix(glm::perspective(glm::radians(90.f), 1.f, 1.f, 100.f)); }

TEST(Frustum, KeepsBoxesItSeesAndDropsBoxesBehindBesideOrBeyondIt) {
    const Frustum f = Camera();
    struct Case {
        const char* what;
        Vec3 center, extents;
        bool seen;
    } cases[] = {
        {"straight ahead", {0, 0, -10}, {1, 1, 1}, true},
        {"straddling the near plane", {0, 0, 0}, {0.5f, 0.5f, 2.f}, true},
        {"straddling the far plane", {0, 0, -100}, {1, 1, 1}, true},
        {"larger than the view", {0, 0, -50}, {500, 500, 500}, true},
        {"behind the camera", {0, 0, 10}, {1, 1, 1}, false},
        {"beyond the far plane", {0, 0, -110}, {1, 1, 1}, false},
        // At 10 m ahead the view reaches 10 m to each side (90 degrees across).
        {"just inside the left edge", {-10.5f, 0, -10}, {1, 1, 1}, true},
        {"left of the view", {-13, 0, -10}, {1, 1, 1}, false},
        {"right of the view", {13, 0, -10}, {1, 1, 1}, false},
        {"above the view", {0, 13, -10}, {1, 1, 1}, false},
        {"below the view", {0, -13, -10}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.IntersectsBox(c.center, c.extents), c.seen);
    }
}

TEST(Frustum, FollowsTheViewMatrix) {
    // Turned 180 degrees about y, the camera sees +z and no longer -z.
    Mat4 view = glm::rotate(Mat4(1.f), glm::radians(180.f), Vec3(0, 1, 0));
    Frustum f = Frustum::FromMatrix(glm::perspective(glm::radians(90.f), 1.f, 1.f, 100.f) * view);
    EXPECT_TRUE(f.IntersectsBox({0, 0, 10}, {1, 1, 1}));
    EXPECT_FALSE(f.IntersectsBox({0, 0, -10}, {1, 1, 1}));
}

TEST(Frustum, TransformedBoxesHoldEveryCornerAndDistancesMeasureToTheNearestPoint) {
    // A 2 x 2 x 8 box turned 90 degrees about y, scaled by 2 and moved: 16 long along x.
    Mat4 m = glm::translate(Mat4(1.f), Vec3(5, 0, 0)) * glm::rotate(Mat4(1.f), glm::radians(90.f), Vec3(0, 1, 0)) *
             glm::scale(Mat4(1.f), Vec3(2.f));
    Vec3 c, e;
    TransformBox(m, Vec3(0, 0, 1), Vec3(1, 1, 4), c, e);
    EXPECT_NEAR(c.x, 7.f, 1e-5f);
    EXPECT_NEAR(c.z, 0.f, 1e-5f);
    EXPECT_NEAR(e.x, 8.f, 1e-5f);
    EXPECT_NEAR(e.y, 2.f, 1e-5f);
    EXPECT_NEAR(e.z, 2.f, 1e-5f);

    EXPECT_FLOAT_EQ(DistanceToBox({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), 0.f);
    EXPECT_FLOAT_EQ(DistanceToBox({4, 0, 0}, {0, 0, 0}, {1, 1, 1}), 3.f);
    EXPECT_FLOAT_EQ(DistanceToBox({4, 5, 0}, {0, 0, 0}, {1, 1, 1}), 5.f); // 3-4-5 to the edge
}

} // namespace
} // namespace vel
