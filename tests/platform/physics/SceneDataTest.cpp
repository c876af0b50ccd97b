/*
 * Loads one scene from JSON text and lets it run, so that field values, enum names, the starting
 * velocity and the colliders are checked both by reading them back and by the fall that follows.
 */
#include "platform/core/Scene.h"

#include "PhysicsTestUtil.h"

namespace vel::test {
namespace {

using SceneDataTest = PhysicsTest;

TEST_F(SceneDataTest, SceneFromJsonDropsASphereOntoAGroundBox) {
    const char* json = R"({
      "entities": [
        {"name": "Ground", "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [20, 1, 20]}]},
        {"name": "Ball", "position": [0, 5, 0], "layer": 8,
         "components": [
           {"type": "SphereCollider", "radius": 0.25, "center": [0, 0.25, 0]},
           {"type": "RigidBody", "mass": 3, "drag": 0.5, "angularDrag": 0.2,
            "interpolation": "Interpolate", "collisionDetectionMode": "Continuous",
            "velocity": [2, 0, 0], "freezeRotation": true}]},
        {"name": "Zone", "position": [0, 2, 0],
         "components": [{"type": "CapsuleCollider", "radius": 3, "height": 10, "direction": 2, "isTrigger": true}]}
      ]
    })";
    Scene* scene = engine.scenes().LoadSceneText("Drop", json, LoadSceneMode::Additive);
    ASSERT_NE(scene, nullptr);
    // Each load issue fails the test with its own text, so whatever the loader objects to is
    // named.
    for (auto& issue : scene->issues())
        ADD_FAILURE() << issue.ToText();

    Entity* ball = scene->FindRoot("Ball");
    ASSERT_NE(ball, nullptr);
    auto* rb = ball->GetComponent<RigidBody>();
    auto* sphere = ball->GetComponent<SphereCollider>();
    ASSERT_TRUE(rb && sphere);
    EXPECT_EQ(rb->mass, 3.f);
    EXPECT_EQ(rb->interpolation, RigidbodyInterpolation::Interpolate);
    EXPECT_EQ(rb->collisionDetectionMode, CollisionDetectionMode::Continuous);
    EXPECT_EQ(rb->velocity(), Vec3(2.f, 0.f, 0.f));
    EXPECT_EQ(sphere->center, Vec3(0.f, 0.25f, 0.f));
    auto* zone = scene->FindRoot("Zone")->GetComponent<CapsuleCollider>();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->isTrigger);
    EXPECT_EQ(zone->direction, 2);

    // Added before the first step, so the recorder sees the entry into the trigger as well as the
    // landing.
    auto* rec = ball->AddComponent<ContactRecorder>();
    Seconds(3.f);
    EXPECT_EQ(rec->triggerEnters.size(), 1u) << "fell through the trigger capsule";
    ASSERT_EQ(rec->enters.size(), 1u);
    EXPECT_EQ(rec->enters[0].entity.Get(), scene->FindRoot("Ground"));
    // The sphere sits a quarter metre above the entity; resting, the entity is on the ground.
    EXPECT_NEAR(ball->transform().position().y, 0.f, 0.02f);
    // Undamped, 2 m/s for 3 s would be 6 m; drag 0.5 alone brings that down to about 4 * (1 -
    // e^-1.5) = 3.1 m, and contact with the ground may take off more.
    EXPECT_GT(ball->transform().position().x, 0.5f) << "the loaded velocity carried it sideways";
    EXPECT_LT(ball->transform().position().x, 6.f) << "and drag slowed it";
}

} // namespace
} // namespace vel::test
