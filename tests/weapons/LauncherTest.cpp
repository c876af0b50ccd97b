// The launcher of computer-controlled weapons: its trigger, rate and target, and an empty pool.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "weapons/Projectiles.h"
#include "weapons/Seeker.h"
#include "weapons/SimpleLauncher.h"

namespace vel {
namespace {

struct LauncherWorld : WeaponsWorld {
    ObjectPooler* pool = nullptr;
    SimpleLauncher* launcher = nullptr;
    Entity* target = nullptr;
    LauncherWorld(int copies, bool expand, float rate) {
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
        Frame();
    }
};

TEST(SimpleLauncher, WhileTheTriggerIsHeldItFiresAtItsRateWithItsTargetForTheSeeker) {
    LauncherWorld w(10, false, 4);
    w.launcher->SetTriggerAndTarget(&w.target->transform(), true);
    w.RunSeconds(1.1f); // a shot every quarter second (and the frame the wait ends in)
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 5);
    for (const Ref<Entity>& e : w.pool->pooledObjects)
        if (e->activeSelf()) {
            EXPECT_EQ(e->GetComponent<Seeker>()->target.Get(), &w.target->transform());
            EXPECT_GT(e->transform().position().z, 0.f);
            EXPECT_NEAR(e->transform().position().y, 50.f, 1e-3f) << "from the launcher, along its nose";
        }
    w.launcher->SetTriggerAndTarget(&w.target->transform(), false);
    w.RunSeconds(1.f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 5) << "no shot once released";
}

TEST(SimpleLauncher, TheFirstShotOfABurstWaitsItsDelay) {
    LauncherWorld w(10, false, 10);
    w.launcher->initFireDelay = 0.5f;
    w.launcher->SetTriggerAndTarget(nullptr, true);
    w.RunSeconds(0.45f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 0);
    w.RunSeconds(0.2f);
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 2) << "0.5 s, then 10 a second";
}

TEST(SimpleLauncher, WithNoFreeCopyItStillWaitsOutItsRate) {
    LauncherWorld w(1, false, 2);
    w.launcher->SetTriggerAndTarget(nullptr, true);
    w.Frame();
    EXPECT_EQ(ActiveCopies(*w.pool, "SeekRound"), 1);
    EXPECT_FALSE(w.launcher->canFire);
    w.RunSeconds(0.55f); // the second try finds nothing and waits half a second again
    EXPECT_FALSE(w.launcher->canFire);
    EXPECT_EQ(w.pool->pooledObjects.size(), 1u) << "no copy is made";
}

} // namespace
} // namespace vel
