// Three full game engines in one process, in one room on a loopback server: each flies an
// aircraft of its own over the free-flight scene and its displays show that aircraft alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "missions/MissionManager.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"
#include "support/GameWorld.h"
#include "support/LoopbackRoom.h"

using namespace vel;

TEST(GameEngines, EachFliesItsOwnAircraftAndShowsItOnItsOwnOutput) {
    const std::string aircraft[] = {"Hawk", "Falcon", "Bison"};
    LoopbackRoom room(3, [](int) { return std::make_unique<GameWorld>(TestWorldConfig{.prefs = false}); });
    for (int i = 0; i < room.size(); ++i) ASSERT_TRUE(room.world<GameWorld>(i).ok()) << room.world<GameWorld>(i).error();
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());

    // Online, the scene spawns nobody: each player brings in the aircraft of its choice.
    SimpleOutputManager* output[3] = {};
    Ref<Entity> mine[3];
    for (int i = 0; i < 3; ++i) {
        GameWorld& w = room.world<GameWorld>(i);
        ASSERT_TRUE(w.LoadScene("FreeFlight"));
        EngineScope scope(w.engine);
        output[i] = SimpleOutputManager::instance();
        ASSERT_NE(output[i], nullptr);
        auto* spawn = FindObjectOfType<MissionManager>();
        ASSERT_NE(spawn, nullptr);
        Vec3 at = spawn->transform().position() + Vec3(80.f * i, 0, 0);
        mine[i] = w.net()->Instantiate(aircraft[i], at, spawn->transform().rotation());
        ASSERT_TRUE(mine[i]) << aircraft[i];
    }
    EXPECT_NE(output[0], output[1]);
    EXPECT_NE(output[1], output[2]);
    EXPECT_NE(output[0], output[2]);

    // Every engine sees all three aircraft: its own and the copies of the others'.
    ASSERT_TRUE(room.RunUntil([&] {
        for (TestWorld* w : room.worlds()) {
            EngineScope scope(w->engine);
            if (FindObjectsOfType<SimpleFlight>().size() != 3) return false;
        }
        return true;
    }));
    const Vec3 start[3] = {mine[0]->transform().position(), mine[1]->transform().position(),
                           mine[2]->transform().position()};
    for (int f = 0; f < 180; ++f) room.Frame();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(aircraft[i]);
        GameWorld& w = room.world<GameWorld>(i);
        EngineScope scope(w.engine);
        ASSERT_TRUE(mine[i]);
        EXPECT_EQ(SimpleOutputManager::instance(), output[i]) << "each engine keeps its own output singleton";
        auto* flight = mine[i]->GetComponent<SimpleFlight>();
        EXPECT_EQ(flight->planeParameters->Name(), aircraft[i] + "Parameters");
        Vec3 p = mine[i]->transform().position();
        EXPECT_GT(glm::length(p - start[i]), 200.f) << "three seconds of flight";
        EXPECT_LT(glm::length(output[i]->aircraftPosition - p), 1.f) << "the output shows this engine's own aircraft";
        EXPECT_FLOAT_EQ(output[i]->aircraftSpeed, flight->acSpeed);
        for (SimpleFlight* other : FindObjectsOfType<SimpleFlight>())
            if (&other->entity() != mine[i].Get())
                EXPECT_TRUE(IsRemoteInstance(*other)) << other->entity().Name() << " is another player's";
    }
    // Each engine draws, lights and points at its own scene only: the cameras, renderers,
    // lights, canvases and event system it lists are all found in its own scenes.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(aircraft[i]);
        EngineScope scope(room.world<GameWorld>(i).engine);
        auto own = [](auto* listed, const auto& found) {
            return std::find(found.begin(), found.end(), listed) != found.end();
        };
        ASSERT_FALSE(Camera::Registered().empty());
        for (Camera* c : Camera::Registered()) EXPECT_TRUE(own(c, FindObjectsOfType<Camera>(true))) << c->entity().Name();
        ASSERT_FALSE(RendererComponent::All().empty());
        auto renderers = FindObjectsOfType<RendererComponent>();
        for (RendererComponent* r : RendererComponent::All()) EXPECT_TRUE(own(r, renderers)) << r->entity().Name();
        ASSERT_FALSE(Canvas::SortedCanvases().empty());
        for (Canvas* c : Canvas::SortedCanvases()) EXPECT_TRUE(own(c, FindObjectsOfType<Canvas>())) << c->entity().Name();
        ASSERT_NE(EventSystem::current(), nullptr);
        EXPECT_TRUE(own(EventSystem::current(), FindObjectsOfType<EventSystem>()));
    }
    // The types differ, and so do the speeds each engine shows.
    EXPECT_NE(output[0]->aircraftSpeed, output[1]->aircraftSpeed);
    EXPECT_NE(output[1]->aircraftSpeed, output[2]->aircraftSpeed);
}
