// A hand-steered missile carries a flight model; online it must not behave as an aircraft: its
// remote copies keep their tag (no radar target), it leaves the player's throttle alone, and
// suspended it stays put where a suspended aircraft flies on straight.
#include <gtest/gtest.h>

#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "support/LoopbackRoom.h"

namespace vel {
namespace {

TEST(FiredFlight, OnlineAProjectilesFlightModelKeepsItsTagThrottleAndPlace) {
    LoopbackRoom room(2, [](int) {
        return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
    });
    for (int i = 0; i < 2; ++i) {
        // Each client has its own engine, and Entity::Create works on the current one, so the
        // scope decides whose scene is filled.
        EngineScope s(room[i].engine);
        SceneManager& sm = room[i].engine.scenes();
        sm.RegisterAssetText("Handling", R"({"type": "SOplaneParameters", "topSpeed": 100, "ToStallSpeed": 0.05})");
        // Both templates carry the same view, input and flight model. Only the tag and the
        // FiredProjectile component differ, so a difference in behaviour comes from those.
        for (bool projectile : {false, true}) {
            std::string name = projectile ? "Dart" : "Plane";
            sm.RegisterTemplateText(name, R"({"name": ")" + name + R"(", "tag": ")" +
                                              (projectile ? std::string("Dart") : std::string("PlayerAircraft")) +
                                              R"(", "components": [{"type": "NetworkView"}, {"type": "AircraftInput"},
                {"type": "SimpleFlight", "planeParameters": "Handling"})" +
                                              (projectile ? R"(, {"type": "FiredProjectile"})" : "") + "]}");
        }
        sm.CreateScene("Range");
        // 0.2 is a starting value that differs from the 0.7 expected after an aircraft spawns, so
        // a change by either spawn shows.
        Entity::Create("Input")->AddComponent<SimpleInputManager>()->throttleAxis = 0.2f;
    }
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    // Ann is on a team of her own: her aircraft is Ben's enemy.
    ASSERT_TRUE(room[0].net()->SetLocalPlayerProperties({{"teamId", Value(1)}}));
    Ref<Entity> own[2];
    {
        EngineScope s(room[0].engine);
        own[0] = room[0].net()->Instantiate("Dart", Vec3(0, 500, 0), Quaternion::Identity());
        ASSERT_TRUE(own[0]);
        // This has to be checked before the plane is spawned, because the plane raises the same
        // shared throttle.
        EXPECT_FLOAT_EQ(SimpleInputManager::instance()->throttleAxis, 0.2f) << "the dart leaves the throttle alone";
        own[1] = room[0].net()->Instantiate("Plane", Vec3(100, 500, 0), Quaternion::Identity());
        ASSERT_TRUE(own[1]);
        EXPECT_FLOAT_EQ(SimpleInputManager::instance()->throttleAxis, 0.7f) << "an aircraft spawned in a match flies";
        // Both models are suspended alike, so the two position checks at the end compare only how
        // each kind treats suspension.
        for (const Ref<Entity>& e : own) e->GetComponent<SimpleFlight>()->suspend = true;
    }
    // Instantiate ran on the first client. The copies reach the second over the network, so they
    // need frames on both before they can be found.
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return FindEntity("Dart") && FindEntity("Plane");
    }));
    // Thirty more frames give the remote copies time to settle their tags and the suspended plane
    // time to cover ground.
    for (int i = 0; i < 30; ++i) room.Frame();
    {
        EngineScope s(room[1].engine);
        EXPECT_EQ(FindEntity("Dart")->tag(), "Dart") << "the remote copy keeps its tag";
        EXPECT_EQ(FindEntity("Plane")->tag(), "Enemy") << "an opponent's aircraft is a radar target";
    }
    EngineScope s(room[0].engine);
    // The comparison is exact: the dart may not drift at all, by flight or by fall.
    EXPECT_EQ(own[0]->transform().position(), Vec3(0, 500, 0)) << "a suspended dart stays put";
    EXPECT_GT(own[1]->transform().position().z, 1.f) << "a suspended aircraft flies on straight";
}

} // namespace
} // namespace vel
