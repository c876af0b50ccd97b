// Two full game engines in a room on a loopback server, over the free-flight scene: a rocket
// fired by one player flies on the other's screen from the same pooled copy, damages the
// target once, ends on both, and the kill it brings is announced to both.
#include <gtest/gtest.h>

#include "damage/HealthAndDamage.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "support/GameWorld.h"
#include "support/LoopbackRoom.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Weaponry.h"

namespace vel {
namespace {

int RocketsIn(const ObjectPooler& pool) {
    int n = 0;
    for (const Ref<Entity>& e : pool.pooledObjects) n += e && e->CompareTag("SeekingRocket");
    return n;
}

TEST(NetworkedShot, ARocketFromAFliesOnBFromTheSameCopyDamagesOnceAndEndsOnBoth) {
    LoopbackRoom room(2, [](int) { return std::make_unique<GameWorld>(TestWorldConfig{.prefs = false}); });
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(room.world<GameWorld>(i).ok()) << room.world<GameWorld>(i).error();
    room[0].net()->SetNickName("Ann");
    room[1].net()->SetNickName("Ben");
    std::vector<KillEventContent> kills[2];
    for (int i = 0; i < 2; ++i)
        room[i].net()->AddEventHandler([&kills, i](const NetEvent& e) {
            KillEventContent k;
            if (e.code == EventCode::Kill && ReadKillEventContent(e.content, k)) kills[i].push_back(k);
        });
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());

    ObjectPooler* pools[2] = {};
    SimpleHealthAndDamage* tank[2] = {};
    for (int i = 0; i < 2; ++i) {
        GameWorld& w = room.world<GameWorld>(i);
        ASSERT_TRUE(w.LoadScene("FreeFlight"));
        EngineScope s(w.engine);
        pools[i] = ObjectPooler::SharedInstance();
        ASSERT_NE(pools[i], nullptr) << "the scene has its pool";
        Entity* t = FindEntity("Tank 1");
        ASSERT_NE(t, nullptr);
        tank[i] = t->GetComponent<SimpleHealthAndDamage>();
    }
    // Each client fills its pool in the room; the other's networked rockets join it.
    ASSERT_TRUE(room.RunUntil([&] { return RocketsIn(*pools[0]) == 24 && RocketsIn(*pools[1]) == 24; }));

    // Ann flies a Hawk 400 m from the tank, nose on it, with rockets selected.
    GameWorld& ann = room.world<GameWorld>(0);
    const Vec3 aim = tank[0]->transform().position() + Vec3(0, 2.2f, 0);
    const Vec3 from = aim + glm::normalize(Vec3(0.2f, 0.3f, -1.f)) * 400.f;
    const Quat nose = Quaternion::LookRotation(aim - from);
    Ref<Entity> hawk;
    {
        EngineScope s(ann.engine);
        hawk = ann.net()->Instantiate("Hawk", from, nose);
        ASSERT_TRUE(hawk);
    }
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return FindObjectsOfType<SimpleWeaponSwitcher>().size() == 1;
    }));
    ann.input()->KeyEvent(Key::Tab, true);
    ASSERT_TRUE(room.RunUntil([&] { return hawk->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon == AircraftWeapon::rocket; }));
    ann.input()->KeyEvent(Key::Tab, false);

    // One shot: back on the run's start, a tap of the fire button.
    auto fire = [&]() -> int {
        {
            EngineScope s(ann.engine);
            hawk->transform().SetPositionAndRotation(from, nose);
        }
        for (int i = 0; i < 20; ++i) room.Frame(); // the other copy follows it there
        ann.input()->KeyEvent(Key::Space, true);
        room.Frame();
        room.Frame();
        ann.input()->KeyEvent(Key::Space, false);
        EngineScope s(ann.engine);
        for (const Ref<Entity>& e : pools[0]->pooledObjects)
            if (e && e->CompareTag("SeekingRocket") && e->activeSelf()) return e->GetComponent<NetworkView>()->viewID;
        return -1;
    };

    // On Ben's client alone, something in the rocket's path: his copy strikes it first, and
    // must leave it unharmed and wait there for Ann's end-of-life call.
    SimpleHealthAndDamage* decoy = nullptr;
    {
        EngineScope s(room[1].engine);
        Entity* e = Entity::Create("Decoy");
        e->SetActive(false);
        e->transform().SetPositionAndRotation(from + (aim - from) * 0.25f, nose);
        e->AddComponent<BoxCollider>()->size = Vec3(20, 20, 1);
        decoy = e->AddComponent<SimpleHealthAndDamage>();
        decoy->maxHealth = decoy->health = 100;
        e->SetActive(true);
    }
    const int shot = fire();
    ASSERT_GT(shot, 0) << "Ann's rocket flies";
    Entity* mirror = nullptr;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        NetworkView* v = NetworkView::Find(shot);
        mirror = v ? &v->entity() : nullptr;
        return mirror && mirror->activeSelf();
    })) << "Ben's copy of the same pooled rocket flies too";
    EXPECT_EQ(mirror->parent(), &pools[1]->entity());
    ASSERT_TRUE(room.RunUntil([&] { return tank[0]->health < 50 && tank[1]->health < 50; }));
    EXPECT_FLOAT_EQ(decoy->health, 100.f) << "Ben's copy struck the decoy and dealt nothing";
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return !mirror->activeSelf();
    })) << "it ends on Ben's screen with Ann's end-of-life call";
    for (int i = 0; i < 30; ++i) room.Frame();
    EXPECT_FLOAT_EQ(tank[0]->health, 10.f) << "50 less one rocket of 40";
    EXPECT_FLOAT_EQ(tank[1]->health, 10.f) << "once: Ben's copy of the rocket dealt nothing";
    {
        EngineScope s(ann.engine);
        EXPECT_FALSE(NetworkView::Find(shot)->entity().activeSelf());
    }
    EXPECT_TRUE(kills[0].empty());

    {
        EngineScope s(room[1].engine);
        Destroy(&decoy->entity());
    }
    ASSERT_GT(fire(), 0);
    ASSERT_TRUE(room.RunUntil([&] { return kills[0].size() == 1 && kills[1].size() == 1; }));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "Ann" : "Ben");
        const KillEventContent& k = kills[i][0];
        EXPECT_EQ(k.victimName, "Tank 1");
        EXPECT_EQ(k.victimTeamId, 0) << "a scene target is on no team";
        EXPECT_FALSE(k.victimIsNpc);
        EXPECT_EQ(k.killerName, "Ann");
    }
    ASSERT_TRUE(room.RunUntil([&] { return !tank[0]->entity().activeSelf() && !tank[1]->entity().activeSelf(); }));
    for (int i = 0; i < 2; ++i) {
        EngineScope s(room[i].engine);
        EXPECT_TRUE(tank[i]->destroyFXRef) << "the wreck stays";
    }
}

} // namespace
} // namespace vel
