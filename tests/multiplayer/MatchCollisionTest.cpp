// Two full game engines in one room on a loopback server fly their aircraft into each other:
// each aircraft is damaged by its own client only, once per contact, and every copy agrees;
// another player's copy keeps its engine sound and effects as they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "damage/AircraftEffects.h"
#include "damage/Collisions.h"
#include "damage/HealthAndDamage.h"
#include "flight/SimpleFlight.h"
#include "missions/MissionManager.h"
#include "platform/core/Log.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/render/Effects.h"
#include "support/GameWorld.h"
#include "support/LoopbackRoom.h"

using namespace vel;

TEST(MatchCollision, TwoPlayersAircraftMeetingHeadOnAreEachDamagedOnceOnTheirOwnClient) {
    LoopbackRoom room(2, [](int) { return std::make_unique<GameWorld>(TestWorldConfig{.prefs = false}); });
    for (int i = 0; i < room.size(); ++i) ASSERT_TRUE(room.world<GameWorld>(i).ok()) << room.world<GameWorld>(i).error();
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    LogCapture log;

    // Head-on over the sea, 400 m apart, at the same height.
    const std::string names[2] = {"Alpha", "Bravo"};
    Ref<Entity> mine[2];
    int viewIds[2] = {};
    for (int i = 0; i < 2; ++i) {
        GameWorld& w = room.world<GameWorld>(i);
        ASSERT_TRUE(w.LoadScene("FreeFlight"));
        EngineScope scope(w.engine);
        // Nothing but the other aircraft may cost hit points: the scene's fighters and guns stay off.
        SwitchOffTagged({"Enemy", "GroundDefence"});
        auto* spawn = FindObjectOfType<MissionManager>();
        ASSERT_NE(spawn, nullptr);
        const Vec3 at = spawn->transform().position() + spawn->transform().forward() * (i == 0 ? 0.f : 400.f);
        const Quat facing = spawn->transform().rotation() * Quaternion::Euler(0, i == 0 ? 0.f : 180.f, 0);
        mine[i] = w.net()->Instantiate("Hawk", at, facing);
        ASSERT_TRUE(mine[i]);
        mine[i]->SetName(names[i]); // the other client's copy keeps the template's name
        viewIds[i] = mine[i]->GetComponent<NetworkView>()->viewID;
    }
    // Both copies of both aircraft on both clients.
    auto copyOf = [&](int client, int aircraft) -> SimpleHealthAndDamage* {
        EngineScope scope(room[client].engine);
        for (SimpleHealthAndDamage* h : FindObjectsOfType<SimpleHealthAndDamage>(true))
            if (auto* v = h->GetComponent<NetworkView>(); v && v->viewID == viewIds[aircraft]) return h;
        return nullptr;
    };
    ASSERT_TRUE(room.RunUntil([&] {
        for (int c = 0; c < 2; ++c)
            for (int a = 0; a < 2; ++a)
                if (!copyOf(c, a)) return false;
        return true;
    }));
    // A top speed far above the closing speed, so the contact costs a share and not everything.
    for (int c = 0; c < 2; ++c)
        for (int a = 0; a < 2; ++a) copyOf(c, a)->GetComponent<AircraftCollisionHandler>()->maxCollisionRelVel = 2500;

    // Every drop of every copy's hit points, as each client sees them.
    std::map<std::pair<int, int>, std::vector<float>> drops;
    float last[2][2] = {{100, 100}, {100, 100}};
    for (int f = 0; f < 300; ++f) {
        room.Frame();
        for (int c = 0; c < 2; ++c)
            for (int a = 0; a < 2; ++a) {
                const float h = copyOf(c, a)->health;
                if (h < last[c][a]) drops[{c, a}].push_back(last[c][a] - h);
                last[c][a] = h;
            }
    }
    // Each client keeps only its own cockpit interior: another player's is never looked out of.
    for (int c = 0; c < 2; ++c) {
        EngineScope scope(room[c].engine);
        int cockpits = 0;
        for (CockpitDetacher* d : FindObjectsOfType<CockpitDetacher>()) cockpits += d->IsActiveAndEnabled();
        EXPECT_EQ(cockpits, 1) << "client " << c;
    }
    // Another player's copy hears and shows no engine changes: its flight model publishes none.
    for (int c = 0; c < 2; ++c) {
        EngineScope scope(room[c].engine);
        Entity& copy = copyOf(c, 1 - c)->entity();
        auto* sound = copy.GetComponent<AircraftSoundController>();
        ASSERT_NE(sound, nullptr);
        EXPECT_FLOAT_EQ(sound->engineSoundHandle.Pitch(), sound->engineSoundOriginalPitch) << "its starting pitch";
        auto* prop = copy.GetComponentInChildren<SimplePropeller>();
        ASSERT_NE(prop, nullptr);
        EXPECT_FLOAT_EQ(prop->e, 0.f);
        EXPECT_FALSE(prop->disc->entity().activeSelf()) << "the blades, as at an engine response of 0";
        for (SimpleExhaust* exhaust : copy.GetComponentsInChildren<SimpleExhaust>())
            EXPECT_FLOAT_EQ(exhaust->ps->emissionRate, exhaust->minRate * exhaust->maxRate);
        // The pilot's own aircraft, for contrast: its engine is heard above its starting pitch.
        auto* own = copyOf(c, c)->GetComponent<AircraftSoundController>();
        EXPECT_GT(own->engineSoundHandle.Pitch(), own->engineSoundOriginalPitch + 0.5f);
    }
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(names[a]);
        int contacts = 0;
        for (const LogEntry& e : log.Entries())
            if (e.context == names[a] && e.text.find(" collided with ") != std::string::npos) ++contacts;
        const std::vector<float>& own = drops[{a, a}];
        ASSERT_GE(contacts, 1) << "its own client took the contact";
        ASSERT_FALSE(own.empty()) << "and it cost hit points";
        EXPECT_LE(own.size(), static_cast<size_t>(contacts)) << "one damage per contact taken, none from the other client";
        const std::vector<float>& seen = drops[{1 - a, a}];
        // The other client's copy loses the same, by the same steps; steps that reached it in
        // one frame show as one.
        size_t o = 0;
        for (float step : seen) {
            ASSERT_LT(o, own.size()) << "the other client's copy lost more than its own client took";
            float sum = own[o++];
            while (o < own.size() && sum < step - 1e-4f) sum += own[o++];
            EXPECT_NEAR(sum, step, 1e-4f) << "the other client's copy lost what its own client took";
        }
        EXPECT_EQ(o, own.size()) << "and nothing more";
        EXPECT_GT(last[a][a], 50.f) << "a share, not the whole";
        EXPECT_FLOAT_EQ(last[1 - a][a], last[a][a]);
        // The impact itself, head-on at some 200 m/s, costs a few hit points, and it is taken once:
        // a second client judging this aircraft would have cost as much again. What follows is
        // the two scraping apart, worth next to nothing.
        EXPECT_GT(own.front(), 2.f);
        EXPECT_EQ(std::count_if(own.begin(), own.end(), [](float d) { return d > 1.f; }), 1);
    }
}
