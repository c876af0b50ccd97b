// The launcher of computer-controlled weapons: its trigger, rate and target, and an empty pool.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "damage/HealthAndDamage.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "support/LoopbackRoom.h"
#include "weapons/Projectiles.h"
#include "weapons/Seeker.h"
#include "weapons/SimpleLauncher.h"

namespace vel {
namespace {

// Fixture with one launcher and its target, both 50 up, the target 3000 ahead along z. The unit
// stays inactive while its launcher gets a template and rate, so the launcher starts with both
// already set. The tests vary only the pool size, whether it may grow, and the rate.
struct LauncherWorld : WeaponsWorld {
    ObjectPooler* pool = nullptr;
    SimpleLauncher* launcher = nullptr;
    Entity* target = nullptr;
    LauncherWorld(int copies, bool expand, float rate) {
        // At speed 100 with a life of 5 s, a round is far short of the target at 3000 and still
        // active when a test here ends, so the number of active copies equals the number of shots
        // fired.
        engine.scenes().RegisterTemplateText("SeekRound", R"({"name": "SeekRound", "tag": "SeekRound", "layer": 2,
            "components": [{"type": "SimpleProjectile", "speed": 100, "life": 5}, {"type": "Seeker"}]})");
        pool = MakePool({{copies, {"SeekRound"}, expand}});
        Entity* unit = Entity::Create("Unit");
        unit->transform().SetPosition({0, 50, 0});
        unit->SetActive(false);
        launcher = unit->AddComponent<SimpleLauncher>();
        launcher->projectile = TemplateRef{"SeekRound"};
        launcher->rateOfFire = rate;
        unit->SetActive(true);
        target = Entity::Create("Target");
        target->transform().SetPosition({0, 50, 3000});
        // The pool fills in its first frame, so without this one the launcher would have nothing
        // to fire.
        Frame();
    }
};

TEST(SimpleLauncher, WhileTheTriggerIsHeldItFiresAtItsRateWithItsTargetForTheSeeker) {
    LauncherWorld w(10, false, 4);
    w.launcher->SetTriggerAndTarget(&w.target->transform(), true);
    // Rate 4 gives shots at about 0, 0.25, 0.5, 0.75 and 1.0 s, so five; the sixth is due at 1.25
    // s. The spare 0.1 s absorbs the frames by which the waits overrun. Ten copies are more than
    // enough, so it is the rate that limits the count.
    w.RunSeconds(1.1f); // a shot every quarter second (and the frame the wait ends in)
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 5);
    for (const Ref<Entity>& e : w.pool->pooledObjects)
        if (e->activeSelf()) {
            EXPECT_EQ(e->GetComponent<Seeker>()->target.Get(), &w.target->transform());
            EXPECT_GT(e->transform().position().z, 0.f);
            EXPECT_NEAR(e->transform().position().y, 50.f, 1e-3f) << "from the launcher, along its nose";
        }
    w.launcher->SetTriggerAndTarget(&w.target->transform(), false);
    // The oldest round is now about 2.1 s old, under its life of 5 s, so an unchanged count of
    // five can't hide a new shot behind an expired one.
    w.RunSeconds(1.f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 5) << "no shot once released";
}

TEST(SimpleLauncher, TheFirstShotOfABurstWaitsItsDelay) {
    LauncherWorld w(10, false, 10);
    w.launcher->initFireDelay = 0.5f;
    // A null target is allowed: the launcher fires all the same.
    w.launcher->SetTriggerAndTarget(nullptr, true);
    w.RunSeconds(0.45f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 0);
    // At 0.65 s in all, the shots at 0.5 and 0.6 s are out and the one at 0.7 s is still to come.
    w.RunSeconds(0.2f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 2) << "0.5 s, then 10 a second";
}

TEST(SimpleLauncher, WithNoFreeCopyItStillWaitsOutItsRate) {
    // The only copy stays in the air for 5 s and the pool may not grow, so each later try in this
    // test comes back empty.
    LauncherWorld w(1, false, 2);
    w.launcher->SetTriggerAndTarget(nullptr, true);
    w.Frame();
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 1);
    EXPECT_FALSE(w.launcher->canFire);
    // The first wait of 0.5 s ends inside this run. If an empty try skipped the wait, canFire
    // would be true again here.
    w.RunSeconds(0.55f); // the second try finds nothing and waits half a second again
    EXPECT_FALSE(w.launcher->canFire);
    EXPECT_EQ(w.pool->pooledObjects.size(), 1u) << "no copy is made";
}

// A computer-controlled unit of a match names itself in its shots, and narrows what they may
// damage to the tag of the target it announced: with none announced, to nothing.
TEST(SimpleLauncher, AUnitsShotsCarryItsNameAndDamageOnlyWhatItAimedAt) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{2, {"Round"}, true}, {2, {"Spark"}, true}});
    Entity* wall = w.MakeWall(50, 100, "PlayerAircraft");
    Entity* site = Entity::Create("Sam Site");
    // The site is switched on only once the whole tree is built, so the launcher on the child
    // finds the NonPlayerUnit on its parent as it starts. The shot then carries the parent's name,
    // not "Tube".
    site->SetActive(false);
    site->AddComponent<NonPlayerUnit>();
    Entity* tube = Entity::Create("Tube", site);
    auto* launcher = tube->AddComponent<SimpleLauncher>();
    launcher->projectile = TemplateRef{"Round"};
    site->SetActive(true);
    w.Frame();
    EXPECT_TRUE(launcher->isMultiplayerNPC);
    launcher->SetTriggerAndTarget(&wall->transform(), true);
    w.Frame();
    // Releasing after one frame leaves a single round in flight. It is entry 0, because the pool
    // hands out the first free copy of the tag.
    launcher->trigger = false;
    Entity* round = pool->pooledObjects[0].Get();
    ASSERT_TRUE(round->activeSelf());
    auto* shot = round->GetComponent<Projectile>();
    EXPECT_TRUE(shot->firedByMpNpc);
    EXPECT_EQ(shot->npcName, "Sam Site");
    // The list holds one entry and is not empty: an empty list means no filter, as the last check
    // of this test shows.
    EXPECT_EQ(round->GetComponent<DoDamage>()->TagFiltersIfAny, std::vector<std::string>{""});
    w.RunSeconds(1.f);
    EXPECT_FALSE(round->activeSelf()) << "it struck the wall";
    EXPECT_FLOAT_EQ(wall->GetComponent<SimpleHealthAndDamage>()->health, 100.f) << "which it was not aimed at by number";
    // The copy goes back to the pool for any shooter, so a filter left on it would limit somebody
    // else's shot.
    EXPECT_TRUE(round->GetComponent<DoDamage>()->TagFiltersIfAny.empty()) << "the next flight starts unfiltered";
}

// Two clients with a networked turret that Ann's client owns; both copies hold the trigger.
TEST(SimpleLauncher, OnlineTheOwnerAnnouncesEachShotAndEveryClientFliesTheAnnouncedCopy) {
    LoopbackRoom room(2, [](int) {
        return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
    });
    Entity* targets[2] = {};
    ObjectPooler* pools[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Entity creation and lookups act on the current engine, so each client's part runs in a
        // scope of its own.
        EngineScope s(room[i].engine);
        RegisterWeaponTemplates(room[i].engine);
        SceneManager& sm = room[i].engine.scenes();
        // A round covers at most about 50 of the 500 to the target in its 5 s, so the single shot
        // is still flying when it is counted.
        sm.RegisterTemplateText("SeekRound", R"({"name": "SeekRound", "tag": "SeekRound", "components": [
            {"type": "NetworkView"}, {"type": "Seeker"}, {"type": "SimpleProjectile", "speed": 10, "life": 5}]})");
        sm.RegisterTemplateText("Turret", R"({"name": "Turret", "components": [
            {"type": "NetworkView"}, {"type": "SimpleLauncher", "projectile": "SeekRound", "rateOfFire": 2}]})");
        sm.CreateScene("Range");
        pools[i] = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pools[i]->multiplayerMode = true;
        pools[i]->itemsToPool = {{3, {"SeekRound"}, false}};
        targets[i] = Entity::Create("Target");
        // The view gets its number before the target becomes active. Both clients use 77, so a
        // number sent by one names the matching entity on the other.
        targets[i]->SetActive(false);
        targets[i]->transform().SetPosition({0, 0, 500});
        targets[i]->AddComponent<NetworkView>()->viewID = 77; // placed in the scene on both
        targets[i]->SetActive(true);
    }
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    {
        EngineScope s(room[0].engine);
        // Only the owner's pool is filled by hand. The other reaches three copies through the
        // networked ones that arrive from here, which the wait below checks.
        pools[0]->Init();
        ASSERT_TRUE(room[0].net()->Instantiate("Turret", Vec3(0.f), Quaternion::Identity()));
    }
    SimpleLauncher* turret[2] = {};
    ASSERT_TRUE(room.RunUntil([&] {
        for (int i = 0; i < 2; ++i) {
            EngineScope s(room[i].engine);
            turret[i] = FindObjectOfType<SimpleLauncher>();
        }
        return turret[0] && turret[1] && pools[1]->pooledObjects.size() == 3;
    }));
    for (int i = 0; i < 2; ++i) turret[i]->SetTriggerAndTarget(&targets[i]->transform(), true);
    // Both triggers are down for just this frame, so a non-owner that fired by itself would show
    // up as an extra copy.
    room.Frame();
    for (int i = 0; i < 2; ++i) turret[i]->trigger = false; // one shot
    ASSERT_TRUE(room.RunUntil([&] { return ActiveCopies(*pools[1], "SeekRound") > 0; }));
    // These frames give a late or repeated announcement time to arrive before the copies are
    // counted.
    for (int i = 0; i < 20; ++i) room.Frame();
    Entity* flying[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "owner" : "other client");
        EngineScope s(room[i].engine);
        EXPECT_EQ(ActiveCopies(*pools[i], "SeekRound"), 1) << "one shot, announced once";
        for (const Ref<Entity>& e : pools[i]->pooledObjects)
            if (e && e->activeSelf()) flying[i] = e.Get();
        ASSERT_NE(flying[i], nullptr);
        // The two targets are separate entities in separate engines, so each seeker must have
        // resolved the number on its own client.
        EXPECT_EQ(flying[i]->GetComponent<Seeker>()->target.Get(), &targets[i]->transform()) << "the target by its number";
        EXPECT_EQ(flying[i]->GetComponent<Projectile>()->IsRemoteCopy(), i == 1);
    }
    EXPECT_EQ(flying[0]->GetComponent<NetworkView>()->viewID, flying[1]->GetComponent<NetworkView>()->viewID)
        << "the owner flies the very copy it announced";
}

} // namespace
} // namespace vel
