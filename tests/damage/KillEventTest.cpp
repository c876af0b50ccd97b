// Online damage between two clients: the hit decided on the shooter's client reaches every
// copy once, a fatal hit is announced to everyone with its four values, and the victim's
// owner publishes its hit points.
#include <gtest/gtest.h>

#include "damage/HealthAndDamage.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "support/LoopbackRoom.h"
#include "weapons/WeaponsTestUtil.h"

namespace vel {
namespace {

// The fraction in 47.9 separates truncating from rounding: after a hit of 10 the owner holds 37.9,
// which is published as 37 and would round to 38.
const char* kJet = R"({"name": "Jet", "components": [
    {"type": "NetworkView"}, {"type": "BoxCollider", "size": [10, 2, 10]},
    {"type": "SimpleHealthAndDamage", "maxHealth": 100, "health": 47.9}]})";

struct KillRecorder {
    std::vector<KillEventContent> kills;
    // The handler holds a pointer to this recorder, so the recorder has to stay at the same
    // address while the client delivers events. Events with another code, or whose content cannot
    // be read, are skipped.
    int Attach(NetClient& net) {
        return net.AddEventHandler([this](const NetEvent& e) {
            KillEventContent k;
            if (e.code == EventCode::Kill && ReadKillEventContent(e.content, k)) kills.push_back(k);
        });
    }
};

TEST(KillEvent, AFatalHitIsAnnouncedToEveryClientAndOnlyAFatalOne) {
    LoopbackRoom room(2, [](int) {
        return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
    });
    ObjectPooler* pools[2] = {};
    KillRecorder heard[2];
    for (int i = 0; i < 2; ++i) {
        // Entity::Create and FindEntity take no engine, so the scope decides which client's world
        // they act on. Both clients need the same templates, because a jet made by one is built
        // again by name on the other.
        EngineScope s(room[i].engine);
        RegisterWeaponTemplates(room[i].engine);
        room[i].engine.scenes().RegisterTemplateText("Jet", kJet);
        room[i].engine.scenes().CreateScene("Range");
        pools[i] = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pools[i]->itemsToPool = {{1, {"Round"}, true}, {1, {"Spark"}, true}};
        room[i].net()->SetNickName(i == 0 ? "Ann" : "Ben");
        heard[i].Attach(*room[i].net());
    }
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    {
        // Teams are the master client's to hand out.
        EngineScope s(room[0].engine);
        ASSERT_TRUE(room[0].net()->SetPlayerProperties(room[1].net()->LocalPlayerNumber(),
                                                       {{PlayerKey::teamId, Value(2)}}));
    }
    Ref<Entity> bens;
    {
        EngineScope s(room[1].engine);
        // Ben's client makes the jet and therefore owns it, which makes Ben the victim whose name,
        // team and hit points are reported.
        bens = room[1].net()->Instantiate("Jet", {0, 100, 0}, Quaternion::Identity());
        ASSERT_TRUE(bens);
    }
    Entity* copy = nullptr; // Ben's jet on Ann's client
    // The jet and the team property arrive separately. Both must have reached Ann before she
    // shoots, since her client decides the hit and the announcement carries the victim's team.
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[0].engine);
        copy = FindEntity("Jet");
        const NetPlayer* ben = room[0].net()->FindPlayer(room[1].net()->LocalPlayerNumber());
        return copy && ben && ben->properties.count(PlayerKey::teamId);
    }));
    auto* annsView = copy->GetComponent<SimpleHealthAndDamage>();
    auto* bensOwn = bens->GetComponent<SimpleHealthAndDamage>();

    // Ann's round resolves its hits on her client.
    auto hit = [&](float damage) {
        EngineScope s(room[0].engine);
        Entity* round = pools[0]->GetPooledObject("Round");
        round->SetActive(true);
        auto* dmg = round->GetComponent<DoDamage>();
        dmg->doDamage = damage;
        dmg->ResolveCollision(copy, Vec3(0, 1, 0));
        // Ending the round gives it back, so the next hit can draw one from the pool again.
        round->GetComponent<Projectile>()->EndOfLife();
    };
    // The damage has to travel to Ben's client, so this runs frames until his own copy shows the
    // value. The tolerance absorbs float error in sums such as 47.9 - 10.
    auto settle = [&](float bensHealth) {
        return room.RunUntil([&] { return std::fabs(bensOwn->health - bensHealth) < 1e-4f; });
    };

    hit(10);
    ASSERT_TRUE(settle(37.9f));
    // If Ann's client subtracted once when it hit and again when the message came round, this
    // would read 27.9.
    EXPECT_FLOAT_EQ(annsView->health, 37.9f) << "every copy subtracts it once";
    {
        EngineScope s(room[1].engine);
        EXPECT_EQ(room[1].net()->LocalPlayer().properties.at(PlayerKey::currentHealth).AsInt(), 37)
            << "the victim's owner publishes its hit points, truncated";
    }

    annsView->ignoreDamage = true; // Ann's copy refuses: her hit is neither fatal nor announced
    // 40 points against 37.9 would be fatal if accepted. The next hit then brings Ben to 37.9 -
    // 36.9 = 1, which shows that the refused damage did not reach his copy either.
    hit(40);
    annsView->ignoreDamage = false;
    hit(36.9f); // leaves exactly the threshold: not fatal
    ASSERT_TRUE(settle(1.f));
    // Thirty more frames give a wrongly sent announcement time to arrive before the lists are
    // checked for being empty.
    for (int i = 0; i < 30; ++i) room.Frame();
    EXPECT_TRUE(heard[0].kills.empty());
    EXPECT_TRUE(heard[1].kills.empty());
    EXPECT_TRUE(bens->activeSelf());

    // 1 - 0.5 leaves 0.5, under the threshold, so this small hit is the fatal one.
    hit(0.5f);
    ASSERT_TRUE(room.RunUntil([&] { return heard[0].kills.size() == 1 && heard[1].kills.size() == 1; }));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KillEventContent& k = heard[i].kills[0];
        EXPECT_EQ(k.victimName, "Ben");
        EXPECT_EQ(k.victimTeamId, 2);
        EXPECT_FALSE(k.victimIsNpc);
        EXPECT_EQ(k.killerName, "Ann");
    }
    ASSERT_TRUE(room.RunUntil([&] { return !bens->activeSelf() && !copy->activeSelf(); }))
        << "every copy destroys itself";
    // A second announcement, for example one sent by the victim's client as well, would have
    // arrived by now.
    for (int i = 0; i < 30; ++i) room.Frame();
    EXPECT_EQ(heard[0].kills.size(), 1u) << "announced once";
}

TEST(KillEvent, OfflineAFatalHitIsNotAnnounced) {
    WeaponsWorld w;
    KillRecorder heard;
    heard.Attach(*w.net());
    ObjectPooler* pool = w.MakePool({{1, {"Round"}, true}, {1, {"Spark"}, true}});
    Entity* wall = w.MakeWall(5.f, 5);
    w.Frame();
    Entity* round = pool->GetPooledObject("Round");
    round->SetActive(true);
    round->GetComponent<DoDamage>()->ResolveCollision(wall, Vec3(0, 0, -1));
    w.RunFrames(3);
    // The wall being gone proves the hit was fatal, so the empty list means that nothing was
    // announced, not that nothing was killed.
    EXPECT_FALSE(wall->activeSelf());
    EXPECT_TRUE(heard.kills.empty());
}

} // namespace
} // namespace vel
