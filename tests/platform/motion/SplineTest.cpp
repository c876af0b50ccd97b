// Paths through points, travelled at an even speed, and what a follower does at the end.
#include <gtest/gtest.h>

#include "platform/motion/Spline.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

// Checks world-space positions, length and direction on a path, then what a follower makes of
// speed and time on such a path. The straight roads let the expected values be worked out by hand.
// The follower test steps a fresh world for a set time per case, then compares the stored
// fraction, the direction and the entity's real position with the path itself.
TEST(SplinePath, PassesThroughItsPointsAndMeasuresItsLength) {
    TestWorld w;
    Entity* e = Entity::Create("Road");
    e->transform().SetPosition(Vec3(100, 0, 0));
    auto* path = e->AddComponent<SplinePath>();
    // The legs differ, 100 and 200 long, so the even-speed check below can tell distance from
    // point count: counting points, a third of the way would still be on the first leg.
    path->points = {Vec3(0, 0, 0), Vec3(0, 0, 100), Vec3(0, 0, 300)};
    EXPECT_NEAR(path->Length(), 300.f, 0.5f);
    Vec3 start = path->Evaluate(0), end = path->Evaluate(1), beyond = path->Evaluate(2);
    EXPECT_NEAR(glm::length(start - Vec3(100, 0, 0)), 0.f, 1e-3f) << "in the entity's space";
    EXPECT_NEAR(glm::length(end - Vec3(100, 0, 300)), 0.f, 1e-3f);
    EXPECT_NEAR(glm::length(beyond - end), 0.f, 1e-3f) << "clamped";
    // Even speed: a third of the length is 100 m along, where the middle point is.
    EXPECT_NEAR(path->Evaluate(1.f / 3.f).z, 100.f, 1.5f);
    EXPECT_NEAR(glm::length(path->Tangent(0.5f) - Vec3(0, 0, 1)), 0.f, 1e-2f);

    // Without points, the children in order; closed, back to the first.
    Entity* ring = Entity::Create("Circuit");
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(100, 0, 0), Vec3(100, 0, 100), Vec3(0, 0, 100)})
        Entity::Create("P", ring)->transform().SetPosition(p);
    auto* loop = ring->AddComponent<SplinePath>();
    loop->closed = true;
    EXPECT_EQ(loop->WorldPoints().size(), 4u);
    // Three straight sides make 300 and four make 400, so a length above 380 needs the closing leg
    // counted as well.
    EXPECT_GT(loop->Length(), 380.f);
    EXPECT_NEAR(glm::length(loop->Evaluate(1) - loop->Evaluate(0)), 0.f, 1e-2f);
}

TEST(SplineController, EndBehaviourAndSpeedModes) {
    struct Case {
        SplineClampMode clamp;
        SplineMoveMode mode;
        float speed, seconds;
        float relative;
        SplineMoveDirection direction;
    } cases[] = {
        {SplineClampMode::Stop, SplineMoveMode::AbsolutePrecise, 50, 1, 0.25f, SplineMoveDirection::Forward},
        {SplineClampMode::Stop, SplineMoveMode::AbsolutePrecise, 50, 10, 1.f, SplineMoveDirection::Forward},
        {SplineClampMode::Loop, SplineMoveMode::AbsolutePrecise, 50, 5, 0.25f, SplineMoveDirection::Forward},
        {SplineClampMode::PingPong, SplineMoveMode::AbsolutePrecise, 50, 5, 0.75f, SplineMoveDirection::Backward},
        {SplineClampMode::Stop, SplineMoveMode::PercentOfSpline, 0.1f, 2, 0.2f, SplineMoveDirection::Forward},
    };
    // The road is 200 long. At 50 a second, 1 s gives 50 / 200 = 0.25, and 10 s overshoots and
    // stops at 1. In 5 s the follower covers 250: looping leaves 50, or 0.25, while ping-pong
    // turns back to 150, or 0.75. As a percentage, 0.1 for 2 s is 0.2 whatever the length.
    for (const Case& c : cases) {
        TestWorld w;
        auto* path = Entity::Create("Road")->AddComponent<SplinePath>();
        path->points = {Vec3(0, 0, 0), Vec3(0, 0, 100), Vec3(0, 0, 200)};
        Entity* car = Entity::Create("Car");
        auto* f = car->AddComponent<SplineController>();
        f->spline = path;
        f->clampMode = c.clamp;
        f->moveMode = c.mode;
        f->speed = c.speed;
        w.Frame();
        w.RunSeconds(c.seconds);
        const std::string what = std::to_string(static_cast<int>(c.clamp)) + " for " + std::to_string(c.seconds) + " s";
        EXPECT_NEAR(f->relativePosition, c.relative, 0.01f) << what;
        EXPECT_EQ(f->moveDirection, c.direction) << what;
        EXPECT_NEAR(glm::length(car->transform().position() - path->Evaluate(f->relativePosition)), 0.f, 0.01f);
        EXPECT_EQ(f->atEnd(), c.clamp == SplineClampMode::Stop && c.relative >= 1.f) << what;
    }
}

} // namespace
} // namespace vel
