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
#include "flight/SimpleOutputManager.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Seeker.h"
#include "weapons/SmartProjectile.h"
#include "weapons/Weaponry.h"

namespace vel {
namespace {

// Counts active and inactive rockets alike. The null test comes first because a destroyed copy
// leaves an empty entry in the list.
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
    // One list per client, so a kill that reaches one player twice or the other not at all can be
    // told apart.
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
        // The scene is loaded after the room is joined, so that its pool can make networked copies
        // the other client receives.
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
    // The direction has length 1.063, so the start lies about 75 to the side, 113 above and 376
    // back along z from the aim point.
    const Vec3 from = aim + glm::normalize(Vec3(0.2f, 0.3f, -1.f)) * 400.f;
    const Quat nose = Quaternion::LookRotation(aim - from);
    Ref<Entity> hawk;
    {
        EngineScope s(ann.engine);
        hawk = ann.net()->Instantiate("Hawk", from, nose);
        ASSERT_TRUE(hawk);
    }
    // Ben must have his copy of the Hawk before anything is fired. Waiting for exactly one
    // switcher on his side also shows that the scene brings none of its own.
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return FindObjectsOfType<SimpleWeaponSwitcher>().size() == 1;
    }));
    // The key is held until the switcher reports rockets, then let go.
    ann.input()->KeyEvent(Key::Tab, true);
    ASSERT_TRUE(room.RunUntil([&] { return hawk->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon == AircraftWeapon::rocket; }));
    ann.input()->KeyEvent(Key::Tab, false);

    // One shot: back on the run's start, a tap of the fire button.
    auto fire = [&]() -> int {
        {
            EngineScope s(ann.engine);
            // The Hawk flies on between shots, so it is put back first. The decoy's place and the
            // aim at the tank both depend on this start. The scope closes before the frames below,
            // since those run Ben's engine too.
            hawk->transform().SetPositionAndRotation(from, nose);
        }
        for (int i = 0; i < 20; ++i) room.Frame(); // the other copy follows it there
        ann.input()->KeyEvent(Key::Space, true);
        room.Frame();
        room.Frame();
        ann.input()->KeyEvent(Key::Space, false);
        EngineScope s(ann.engine);
        // The fired rocket is recognised as the active one in Ann's pool, which works because the
        // previous rocket has ended before the next call. Its view number names the same copy on
        // both clients; -1 means that no rocket flew, and the callers assert against it.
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
        // A quarter of the way is 100 m from the start. The box is 20 by 20 across the flight
        // path, so Ben's copy can't slip past it.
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
        // The lookup searches Ben's engine by the number read on Ann's. It is repeated each frame
        // because the copy is inactive until the announced shot arrives.
        NetworkView* v = NetworkView::Find(shot);
        mirror = v ? &v->entity() : nullptr;
        return mirror && mirror->activeSelf();
    })) << "Ben's copy of the same pooled rocket flies too";
    // The parent shows that the rocket came out of Ben's pool and was not created for this shot.
    EXPECT_EQ(mirror->parent(), &pools[1]->entity());
    // Each client keeps its own health value for the tank, so the test waits for the damage to
    // show on both.
    ASSERT_TRUE(room.RunUntil([&] { return tank[0]->health < 50 && tank[1]->health < 50; }));
    EXPECT_FLOAT_EQ(decoy->health, 100.f) << "Ben's copy struck the decoy and dealt nothing";
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return !mirror->activeSelf();
    })) << "it ends on Ben's screen with Ann's end-of-life call";
    // Damage dealt a second time would arrive in these frames and take another 40 from the 10 that
    // are left.
    for (int i = 0; i < 30; ++i) room.Frame();
    EXPECT_FLOAT_EQ(tank[0]->health, 10.f) << "50 less one rocket of 40";
    EXPECT_FLOAT_EQ(tank[1]->health, 10.f) << "once: Ben's copy of the rocket dealt nothing";
    {
        EngineScope s(ann.engine);
        // The number still finds the rocket after its flight: it was put away for reuse, not
        // destroyed.
        EXPECT_FALSE(NetworkView::Find(shot)->entity().activeSelf());
    }
    EXPECT_TRUE(kills[0].empty());

    {
        EngineScope s(room[1].engine);
        // The path is clear for the second rocket, which takes the tank from 10 to below zero and
        // so brings the kill.
        Destroy(&decoy->entity());
    }
    ASSERT_GT(fire(), 0);
    // The event has to cross the network, so the wait ends only when each list holds exactly one
    // kill.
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

// The same count as RocketsIn, for a tag the caller names.
int CopiesIn(const ObjectPooler& pool, const char* tag) {
    int n = 0;
    for (const Ref<Entity>& e : pool.pooledObjects) n += e && e->CompareTag(tag);
    return n;
}

// Ann in a Falcon, Ben in a Hawk 5 km ahead of her and coming at her, on opposing teams over an
// empty sea.
TEST(NetworkedShot, AMissileFromAAtBsAircraftGuidesOnBsClientTooDamagesOnceAndEndsOnBoth) {
    LoopbackRoom room(2, [](int) { return std::make_unique<GameWorld>(TestWorldConfig{.prefs = false}); });
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(room.world<GameWorld>(i).ok()) << room.world<GameWorld>(i).error();
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    ObjectPooler* pools[2] = {};
    for (int i = 0; i < 2; ++i) {
        GameWorld& w = room.world<GameWorld>(i);
        // Ann gets team 0 and Ben team 1, before the scene and the aircraft exist, which makes
        // them opponents from the start.
        ASSERT_TRUE(w.net()->SetLocalPlayerProperties({{PlayerKey::teamId, Value(i)}}));
        ASSERT_TRUE(w.LoadScene("FreeFlight"));
        EngineScope s(w.engine);
        pools[i] = ObjectPooler::SharedInstance();
        // The scene's drones, fighters and ground defences stay out of this duel.
        SwitchOffTagged({"Enemy", "GroundDefence"});
    }
    // As with the rockets, the count of eight covers a client's own missiles and those received
    // from the other.
    ASSERT_TRUE(room.RunUntil([&] { return CopiesIn(*pools[0], "AAMissile") == 8 && CopiesIn(*pools[1], "AAMissile") == 8; }));

    const Vec3 start(0, 1500, -3000);
    Ref<Entity> falcon, hawk;
    {
        EngineScope s(room[0].engine);
        falcon = room[0].net()->Instantiate("Falcon", start, Quaternion::Identity());
    }
    {
        EngineScope s(room[1].engine);
        // The Hawk starts 5000 ahead and 20 higher, turned half round to face the Falcon. Each
        // aircraft is created on its own player's client, so that player owns it.
        hawk = room[1].net()->Instantiate("Hawk", start + Vec3(0, 20, 5000), Quaternion::Euler(0, 180, 0));
    }
    ASSERT_TRUE(falcon && hawk);
    const int hawkView = hawk->GetComponent<NetworkView>()->viewID;
    SimpleHealthAndDamage* health[2] = {};
    // The Hawk's number finds Ben's original on his client and its copy on Ann's. Both lookups are
    // repeated until the copy has arrived.
    ASSERT_TRUE(room.RunUntil([&] {
        for (int i = 0; i < 2; ++i) {
            EngineScope s(room[i].engine);
            NetworkView* v = NetworkView::Find(hawkView);
            health[i] = v ? v->entity().GetComponent<SimpleHealthAndDamage>() : nullptr;
        }
        return health[0] && health[1];
    }));
    // The value is set on both sides because each client holds its own: 500 less one missile of
    // 100 leaves the 400 checked at the end.
    for (int i = 0; i < 2; ++i) health[i]->maxHealth = health[i]->health = 500; // one missile does not finish it
    Entity* hawkOnAnn = &health[0]->entity();
    const int falconView = falcon->GetComponent<NetworkView>()->viewID;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        NetworkView* v = NetworkView::Find(falconView);
        return v && v->transform().position().z > start.z + 100;
    })) << "Ben sees Ann's Falcon fly";
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[0].engine);
        // Ben flies towards falling z, from 2000, so a position under 1900 means that his copy has
        // moved on Ann's screen.
        return hawkOnAnn->transform().position().z < start.z + 4900;
    })) << "Ann sees Ben's Hawk fly";
    // The copies follow; each player now takes the start of the run again, and Ann waits to see Ben there.
    const Vec3 benStart = start + Vec3(0, 20, 5000);
    {
        EngineScope s(room[0].engine);
        // Each aircraft is moved only on its owner's client, and the other client's copy follows
        // over the network.
        falcon->transform().SetPositionAndRotation(start, Quaternion::Identity());
    }
    {
        EngineScope s(room[1].engine);
        hawk->transform().SetPositionAndRotation(benStart, Quaternion::Euler(0, 180, 0));
    }
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[0].engine);
        // The margin is wide because the Hawk keeps flying while Ann's copy of it catches up.
        return Vector3::Distance(hawkOnAnn->transform().position(), benStart) < 1000;
    }, 30)) << "Ann sees Ben back at the start";
    // The scene's own "Enemy" entities were switched off before this Hawk existed, so it stays
    // active as a target.
    EXPECT_EQ(hawkOnAnn->tag(), "Enemy") << "an opponent's aircraft is Ann's radar target";

    GameWorld& ann = room.world<GameWorld>(0);
    ann.input()->KeyEvent(Key::Tab, true);
    ASSERT_TRUE(room.RunUntil([&] { return falcon->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon == AircraftWeapon::missile; }));
    ann.input()->KeyEvent(Key::Tab, false);
    // The shot waits until the radar tracks the Hawk, so the missile has a target to take with it.
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(ann.engine);
        return SimpleOutputManager::instance()->radarTrackedTarget.Get() == &hawkOnAnn->transform();
    })) << "Ann's radar holds Ben, Ann's Falcon at " << falcon->transform().position().z << " and Ben at "
       << hawkOnAnn->transform().position().z;
    ann.input()->KeyEvent(Key::Space, true);
    room.Frame();
    room.Frame();
    ann.input()->KeyEvent(Key::Space, false);
    int shot = -1;
    {
        EngineScope s(ann.engine);
        for (const Ref<Entity>& e : pools[0]->pooledObjects)
            if (e && e->CompareTag("AAMissile") && e->activeSelf()) shot = e->GetComponent<NetworkView>()->viewID;
    }
    ASSERT_GT(shot, 0) << "Ann's missile flies";

    Entity* mirror = nullptr;
    bool guided = false;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        // The mirror is noted only once it is active. Before launch the same copy lies inactive in
        // the pool, and taking it then would look like a missile that had already ended.
        if (!mirror)
            if (NetworkView* v = NetworkView::Find(shot); v && v->entity().activeSelf()) mirror = &v->entity();
        if (!mirror) return false;
        if (mirror->activeSelf()) {
            // The flag stays set after one frame on target, because the target is sampled only in
            // flight and the missile must end before the wait does.
            guided = guided || mirror->GetComponent<Seeker>()->target.Get() == &hawk->transform();
        }
        return !mirror->activeSelf();
    }, 20)) << "Ben's copy flies and ends";
    EXPECT_TRUE(guided) << "on Ben's client the copy seeks his aircraft";
    for (int i = 0; i < 30; ++i) room.Frame();
    EXPECT_FLOAT_EQ(health[0]->health, 400.f);
    EXPECT_FLOAT_EQ(health[1]->health, 400.f) << "one missile of 100, once";
    EngineScope s(ann.engine);
    EXPECT_FALSE(NetworkView::Find(shot)->entity().activeSelf()) << "ended on Ann's client too";
    EXPECT_TRUE(NetworkView::Find(shot)->entity().GetComponent<SmartProjectile>()->impactEnd);
}

} // namespace
} // namespace vel
