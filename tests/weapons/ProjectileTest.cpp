// Projectiles in flight: how far they go, what stops them, what they leave and restore, and
// the falling bomb.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "damage/HealthAndDamage.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Effects.h"
#include "weapons/Projectiles.h"
#include "weapons/Seeker.h"
#include "support/LoopbackRoom.h"

namespace vel {
namespace {

// Takes a copy from the pool and launches it from `at` along +z.
Entity* Launch(ObjectPooler& pool, const std::string& tag, Vec3 at = Vec3(0.f)) {
    Entity* e = pool.GetPooledObject(tag);
    if (!e) return nullptr;
    // The pose is set while the copy is still switched off, so the flight starts from `at` and not
    // from wherever the copy's last flight ended. The copy is already active when this returns, so
    // a test that must set fields of the shot before it is switched on takes the copy from the
    // pool itself.
    e->transform().SetPosition(at);
    e->transform().SetRotation(Quaternion::Identity());
    e->SetActive(true);
    return e;
}

TEST(SimpleProjectile, ARoundWithNothingToHitFliesTwoHundredMetresAndEnds) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{1, {"Round"}, true}});
    w.Frame();
    Entity* round = Launch(*pool, "Round");
    ASSERT_NE(round, nullptr);
    float farthest = 0;
    int frames = 0;
    // The limit of 300 frames keeps a round that never ends from hanging the test.
    while (round->activeSelf() && frames < 300) {
        // Read before the frame runs, so the last value kept is the position at the start of the
        // frame in which the round ended. It can differ from 200 m by a frame's travel, which is
        // the tolerance below.
        farthest = round->transform().position().z;
        w.Frame();
        ++frames;
    }
    EXPECT_FALSE(round->activeSelf());
    EXPECT_NEAR(farthest, 200.f, 100 * w.frameTime() + 1e-3f) << "100 m/s for 2 s";
    EXPECT_EQ(round->parent(), &pool->entity()) << "back in the pool";
}

// In its first frame the round would go from 0 to about 1.7 m, past the wall, so the whole step
// has to be tested and not just its end point. The cases separate the roles: the owner's round
// takes 10 of the wall's 100 health, a copy of another client's shot ends and sparks but takes
// nothing, and a round without its damage component is held at the wall yet neither ends nor
// sparks.
TEST(SimpleProjectile, AWallOneMetreAheadStopsItOnItsSurfaceInThatFrame) {
    struct Case {
        const char* name;
        bool damage;     // the round has its damage component
        bool remoteShot; // a copy of another client's shot
        float wallHealth; // after the hit
        bool ends;
    };
    const Case cases[] = {
        {"owner's round", true, false, 90, true},
        {"copy of another client's shot", true, true, 100, true},
        {"round without damage", false, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponsWorld w;
        ObjectPooler* pool = w.MakePool({{1, {"Round"}, true}, {1, {"Spark"}, true}});
        Entity* wall = w.MakeWall(1.f, 100);
        w.Frame();
        Entity* round = pool->GetPooledObject("Round");
        if (!c.damage) Destroy(round->GetComponent<DoDamage>());
        w.Frame();
        // Set before the round is switched on, because the hit is resolved in the very next frame.
        round->GetComponent<Projectile>()->remoteShot = c.remoteShot;
        round->transform().SetPosition(Vec3(0.f));
        round->SetActive(true);
        w.Frame(); // 100 m/s covers 1.7 m in a frame
        EXPECT_NEAR(round->transform().position().z, 1.f, 1e-3f) << "placed on the wall";
        EXPECT_EQ(!round->activeSelf(), c.ends);
        EXPECT_FLOAT_EQ(wall->GetComponent<SimpleHealthAndDamage>()->health, c.wallHealth);
        // The pool lists one round first and then one spark, so index 1 is the spark.
        Entity* spark = pool->pooledObjects[1].Get();
        EXPECT_EQ(spark->activeSelf(), c.damage) << "the impact effect shows where the round struck";
        if (c.damage) EXPECT_NEAR(spark->transform().position().z, 1.f, 1e-3f);
        // A round still moving at 100 m/s would be 20 m further on by then. This matters most for
        // the round without damage, which stays active at the wall.
        w.RunSeconds(0.2f);
        EXPECT_NEAR(round->transform().position().z, 1.f, 1e-3f) << "nothing moves it on";
        w.RunSeconds(1.f);
        EXPECT_FALSE(spark->activeSelf()) << "the spark ends when its particles are done";
    }
}

TEST(SimpleProjectile, TheEndOfLifeRestoresWhatAShotChangedAndLeavesTheTrailBehind) {
    WeaponsWorld w;
    w.engine.scenes().RegisterTemplateText("Rocket", R"({"name": "Rocket", "tag": "Rocket", "components": [
        {"type": "SimpleProjectile", "speed": 50, "life": 0.5, "smokeTrailObj": "Smoke"},
        {"type": "DoDamage", "TagFiltersIfAny": ["Enemy"]}],
      "children": [{"name": "Smoke", "position": [0, 0, -0.5], "components": [
        {"type": "ParticleSystem", "emissionRate": 40, "startLifetime": 1, "simulationSpace": "World"}]}]})");
    ObjectPooler* pool = w.MakePool({{1, {"Rocket"}, true}});
    w.Frame();
    Entity* rocket = Launch(*pool, "Rocket");
    Entity* smoke = rocket->FindChild("Smoke");
    auto* shot = rocket->GetComponent<SimpleProjectile>();
    auto* damage = rocket->GetComponent<DoDamage>();
    // These values stand for what a single shot changes on a pooled copy. Any that survived the
    // end of the flight would be carried into the next shot made with the same copy.
    shot->firedByMpNpc = true;
    shot->npcName = "Sam Site";
    shot->remoteShot = true;
    damage->TagFiltersIfAny = {"PlayerAircraft"};
    // The rocket's life is 0.5 s, so it has been gone for about 0.1 s. The oldest smoke particle
    // is then some 0.6 s old and lives for 1 s, so the particles checked below have not yet run
    // out.
    w.RunSeconds(0.6f);
    ASSERT_FALSE(rocket->activeSelf());
    EXPECT_FALSE(shot->firedByMpNpc);
    EXPECT_EQ(shot->npcName, "");
    EXPECT_FALSE(shot->remoteShot);
    EXPECT_EQ(damage->TagFiltersIfAny, std::vector<std::string>{"Enemy"}) << "the template's filter again";
    EXPECT_EQ(smoke->parent(), nullptr) << "the smoke stays where the rocket ended";
    EXPECT_TRUE(smoke->activeInHierarchy());
    auto* ps = smoke->GetComponent<ParticleSystem>();
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_GT(ps->particleCount(), 0) << "what it emitted lives on";

    // The same copy flies again while its smoke is still detached, so the launch has to fetch the
    // trail back, put it at the template's offset and start it emitting again.
    Launch(*pool, "Rocket", Vec3(0, 10, 0));
    EXPECT_EQ(smoke->parent(), rocket);
    EXPECT_EQ(smoke->transform().localPosition(), Vec3(0, 0, -0.5f));
    EXPECT_TRUE(ps->isEmitting());
}

TEST(SimpleProjectile, TheTimerOfAnEndedFlightDoesNotEndTheNextOne) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{1, {"Round"}, true}, {1, {"Spark"}, true}});
    w.MakeWall(50.f);
    w.Frame();
    Entity* round = Launch(*pool, "Round");
    w.RunSeconds(1.f); // ends on the wall after half a second
    ASSERT_FALSE(round->activeSelf());
    Launch(*pool, "Round", Vec3(20, 0, 0)); // past the wall's edge: nothing to hit
    // The second launch came at 1 s, so this runs to 2.5 s: past the 2 s of the first flight's
    // timer, but short of the 3 s at which the second flight ends. The last 0.6 s reach 3.1 s.
    w.RunSeconds(1.5f); // the first flight's timer would have come due at 2 s
    EXPECT_TRUE(round->activeSelf()) << "the new flight lasts its own 2 s";
    w.RunSeconds(0.6f);
    EXPECT_FALSE(round->activeSelf());
}

// A rocket whose seeker's target passes 4.9 m from its path: online the fuse is always on at
// 5 m; offline the template's setting (off) holds and it flies by.
TEST(SimpleProjectile, OnlineTheProximityFuseFiresWithinFiveMetres) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        std::unique_ptr<LoopbackRoom> room;
        std::unique_ptr<WeaponsWorld> single;
        // Borrowed from whichever of the two holders above is filled. They are declared outside
        // the branches so that the world lives until the end of this pass.
        TestWorld* w = nullptr;
        if (online) {
            room = std::make_unique<LoopbackRoom>(1, [](int) {
                return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
            });
            ASSERT_TRUE(room->Start());
            ASSERT_TRUE(room->JoinOneRoom());
            w = &(*room)[0];
            RegisterWeaponTemplates(w->engine);
            w->engine.scenes().CreateScene("Range");
        } else {
            single = std::make_unique<WeaponsWorld>();
            w = single.get();
        }
        EngineScope scope(w->engine);
        w->engine.scenes().RegisterTemplateText("Seeking", R"({"name": "Seeking", "tag": "Seeking", "components": [
            {"type": "Seeker"}, {"type": "SimpleProjectile", "speed": 100, "life": 2, "proximityFuse": false},
            {"type": "DoDamage", "doDamage": 10}]})");
        auto* pool = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pool->itemsToPool = {{1, {"Seeking"}, true}};
        Entity* drone = Entity::Create("Drone");
        drone->SetActive(false);
        // On a straight path the rocket is within 5 m of the drone for sqrt(25 - 24.01), about 1
        // m, on either side of z = 50. Those 2 m are longer than the 1.7 m flown in a frame, so at
        // least one frame ends within reach of the fuse.
        drone->transform().SetPosition({4.9f, 0, 50});
        auto* h = drone->AddComponent<SimpleHealthAndDamage>();
        h->maxHealth = h->health = 100;
        drone->SetActive(true);
        w->Frame();
        Entity* rocket = pool->GetPooledObject("Seeking");
        ASSERT_NE(rocket, nullptr);
        // The template says false in both passes, so a true value online cannot come from the
        // data.
        EXPECT_EQ(rocket->GetComponent<SimpleProjectile>()->proximityFuse, online);
        rocket->GetComponent<Seeker>()->target = &drone->transform();
        rocket->transform().SetPosition(Vec3(0.f));
        rocket->SetActive(true);
        LogCapture log;
        w->RunSeconds(1.f);
        EXPECT_EQ(log.Contains("Proximity fuse triggered"), online);
        EXPECT_EQ(rocket->activeSelf(), !online);
        EXPECT_FLOAT_EQ(h->health, online ? 90.f : 100.f);
        if (online) EXPECT_NEAR(rocket->transform().position().z, 50.f, 1.7f) << "it went off beside the drone";
    }
}

TEST(SimpleBomb, FallsUnderGravityAndResolvesOneHitOnTheOwnersClientOnly) {
    for (bool remoteShot : {false, true}) {
        SCOPED_TRACE(remoteShot ? "copy of another client's bomb" : "the owner's bomb");
        WeaponsWorld w;
        // Two sparks are pooled so that a second explosion would have a copy to use and would show
        // in the count at the end.
        ObjectPooler* pool = w.MakePool({{1, {"Bomb"}, true}, {2, {"Spark"}, true}});
        Entity* ground = Entity::Create("Ground");
        ground->SetActive(false);
        // The box is 2 m high and centred on the origin, so its top, where the bomb must end, is
        // at y = 1.
        ground->AddComponent<BoxCollider>()->size = Vec3(100, 2, 100);
        auto* h = ground->AddComponent<SimpleHealthAndDamage>();
        h->maxHealth = h->health = 100;
        ground->SetActive(true);
        w.Frame();
        Entity* bomb = pool->GetPooledObject("Bomb");
        bomb->GetComponent<Projectile>()->remoteShot = remoteShot;
        bomb->transform().SetPosition({0, 40, 0});
        bomb->SetActive(true);
        w.RunSeconds(1.f);
        // Free fall covers 4.9 m in one second. The factor 0.8 asks for only 3.9 m, which leaves
        // room for the size of the time steps.
        EXPECT_LT(bomb->transform().position().y, 40 - 0.5f * 9.81f * 0.8f) << "it falls";
        EXPECT_TRUE(w.RunUntil([&] { return !bomb->activeSelf(); }, 300));
        EXPECT_NEAR(bomb->transform().position().y, 1.f, 0.05f) << "ended on the ground's top";
        EXPECT_FLOAT_EQ(h->health, remoteShot ? 100.f : 75.f) << "one hit of 25, by the owner";
        EXPECT_EQ(ActiveCopies(*pool, "Spark"), 1) << "one explosion";
    }
}

} // namespace
} // namespace vel
