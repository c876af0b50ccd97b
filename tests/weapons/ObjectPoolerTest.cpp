// The object pool: what it hands out, when it grows, and how it tells local copies from the
// copies of another player's networked projectiles.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/audio/AudioComponents.h"
#include "platform/render/EffectLifetime.h"
#include "support/LoopbackRoom.h"
#include "weapons/Projectiles.h"

namespace vel {
namespace {

using Item = ObjectPooler::ObjectPoolItem;

TEST(ObjectPool, FillsBeforeItsFirstFrameAndHandsOutTheFirstFreeCopy) {
    WeaponsWorld w;
    // Copies are stored in the order of the items, so entries 0 to 2 are Rounds and 3 and 4 are
    // Sparks. The index checks below rely on this.
    ObjectPooler* pool = w.MakePool({{3, {"Round"}, true}, {2, {"Spark"}, true}});
    EXPECT_TRUE(pool->pooledObjects.empty());
    w.Frame();
    ASSERT_EQ(pool->pooledObjects.size(), 5u);
    for (const Ref<Entity>& e : pool->pooledObjects) {
        EXPECT_FALSE(e->activeSelf());
        EXPECT_EQ(e->parent(), &pool->entity());
    }
    EXPECT_EQ(ObjectPooler::SharedInstance(), pool);
    EXPECT_TRUE(pool->pooledObjects[3]->GetComponent<EffectLifetime>()->reuse) << "pooled effects are put away, not destroyed";

    Entity* first = pool->GetPooledObject("Round");
    EXPECT_EQ(first, pool->pooledObjects[0].Get());
    // Asking for a copy doesn't take it. It counts as free until it is active, so a caller who
    // delays the activation may be given the same one twice.
    EXPECT_EQ(pool->GetPooledObject("Round"), first) << "free until activated";
    first->SetActive(true);
    EXPECT_EQ(pool->GetPooledObject("Round"), pool->pooledObjects[1].Get());
    EXPECT_EQ(pool->GetPooledObject("Spark"), pool->pooledObjects[3].Get()) << "the tag is the key";
    // Nothing has to be handed back: switching a copy off is enough for the next request to find
    // it.
    first->SetActive(false);
    EXPECT_EQ(pool->GetPooledObject("Round"), first) << "its own deactivation returns it";

    // The first pool still exists here, so code that goes through SharedInstance changes pools as
    // soon as a second one is made.
    ObjectPooler* later = w.MakePool({});
    EXPECT_EQ(ObjectPooler::SharedInstance(), later) << "the last pool made takes the shared slot";
}

TEST(ObjectPool, MakesItsCopiesSilentlyAndEachUseSounds) {
    WeaponsWorld w({.physics = true, .audio = true, .offline = true});
    // This effect sounds when it is enabled and doesn't stop when disabled, so a sound started
    // while the pool fills would still be playing when the copies are checked.
    w.engine.scenes().RegisterTemplateText("Boom", R"({"name": "Boom", "tag": "Boom", "components": [
        {"type": "EventSounds", "enableSound": "Explosion", "stopOnDisable": false}]})");
    ObjectPooler* pool = w.MakePool({{3, {"Boom"}, true}});
    w.Frame();
    ASSERT_EQ(pool->pooledObjects.size(), 3u);
    for (const Ref<Entity>& e : pool->pooledObjects) {
        auto* sounds = e->GetComponent<EventSounds>();
        EXPECT_TRUE(sounds->playing().empty()) << "no blast while the pool fills";
        // Silencing a copy is only for its creation. Left off, it would keep the later explosion
        // quiet as well.
        EXPECT_TRUE(sounds->soundsOn) << "and its sounds are on again for its use";
    }
    Entity* boom = pool->GetPooledObject("Boom");
    boom->SetActive(true);
    EXPECT_EQ(boom->GetComponent<EventSounds>()->playing().size(), 1u);
}

TEST(ObjectPool, AnEleventhShotGrowsThePoolOnlyWhereAnItemOfTheTagMayExpand) {
    // One pool setup and what the eleventh request should give. The name is null where no copy is
    // expected, and that branch doesn't read it.
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool eleventh;             // an eleventh copy is handed out
        const char* eleventhName;  // and is made from this template
    };
    const Case cases[] = {
        {"expands", {{10, {"Round"}, true}}, true, "Round"},
        {"may not expand", {{10, {"Round"}, false}}, false, nullptr},
        // The first item of the tag may not grow; the second, with another template of the same tag, may.
        {"second item expands", {{10, {"Round"}, false}, {0, {"RoundB"}, true}}, true, "RoundB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponsWorld w;
        // The template has its own name but shares the tag "Round", so a request for that tag can
        // be met from either item. Its item starts with zero copies, leaving ten in the pool in
        // each case.
        w.engine.scenes().RegisterTemplateText("RoundB", R"({"name": "RoundB", "tag": "Round", "components": [
            {"type": "SimpleProjectile"}]})");
        ObjectPooler* pool = w.MakePool(c.items);
        w.Frame();
        // Each copy is activated before the next request; otherwise the same free one would come
        // back ten times and the pool would never run out.
        for (int i = 0; i < 10; ++i) {
            Entity* e = pool->GetPooledObject("Round");
            ASSERT_NE(e, nullptr);
            e->SetActive(true);
        }
        // The capture starts after the ten good requests, so an error found in it belongs to the
        // eleventh.
        LogCapture log;
        Entity* eleventh = pool->GetPooledObject("Round");
        if (c.eleventh) {
            ASSERT_NE(eleventh, nullptr);
            EXPECT_FALSE(eleventh->activeSelf()) << "handed out inactive; the caller activates it";
            EXPECT_EQ(eleventh->Name(), c.eleventhName);
            EXPECT_EQ(pool->pooledObjects.size(), 11u);
        } else {
            EXPECT_EQ(eleventh, nullptr);
            EXPECT_TRUE(log.Contains("Could not find pooled object with tag 'Round'", LogLevel::Error));
            EXPECT_EQ(pool->pooledObjects.size(), 10u);
        }
    }
}

TEST(ObjectPool, TheLookupByNumberFindsTheInactiveCopyWithThatView) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{3, {"NetRound"}, false}});
    w.Frame();
    Entity* third = pool->pooledObjects[2].Get();
    // The number is read from the copy and not assumed, since creation hands it out.
    const int id = third->GetComponent<NetworkView>()->viewID;
    ASSERT_GT(id, 0) << "offline creation numbers the views";
    EXPECT_EQ(pool->GetPooledObject("NetRound", id), third);
    // Number and tag must both match: the copy with this number exists, but under another tag.
    EXPECT_EQ(pool->GetPooledObject("Round", id), nullptr) << "and it must have the tag";

    LogCapture log;
    third->SetActive(true);
    EXPECT_EQ(pool->GetPooledObject("NetRound", id), nullptr) << "an active copy is not free";
    EXPECT_TRUE(log.Contains("view number " + std::to_string(id), LogLevel::Error));
    EXPECT_EQ(pool->pooledObjects.size(), 3u) << "this lookup never expands";
    // A negative number is turned down with a message of its own, apart from the one for a number
    // with no free copy.
    EXPECT_EQ(pool->GetPooledObject("NetRound", -1), nullptr);
    EXPECT_TRUE(log.Contains("Invalid view number -1", LogLevel::Error));
}

TEST(ObjectPool, SkipsDestroyedEntriesAndHoldsAnAnnouncedCopy) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{3, {"NetRound"}, true}});
    w.Frame();
    // These references read as empty once their entity is destroyed, which the test uses to see
    // that the first is gone.
    Ref<Entity> first = pool->pooledObjects[0], second = pool->pooledObjects[1], third = pool->pooledObjects[2];
    Destroy(first.Get());
    // The destruction is complete after this frame. The pool keeps the dead entry in its list, so
    // a lookup has to step over it.
    w.Frame();
    ASSERT_FALSE(first);
    EXPECT_EQ(pool->GetPooledObject("NetRound"), second.Get());

    // A reserved copy is still inactive, so its active state alone would offer it again. The
    // reservation hides it from requests by tag until it is released, while the lookup by number
    // can still reach it.
    pool->Reserve(second.Get());
    EXPECT_EQ(pool->GetPooledObject("NetRound"), third.Get()) << "a second request gets another copy";
    const int id = second->GetComponent<NetworkView>()->viewID;
    EXPECT_EQ(pool->GetPooledObject("NetRound", id), second.Get()) << "the announced number still finds it";
    pool->Release(second.Get());
    EXPECT_EQ(pool->GetPooledObject("NetRound"), second.Get());
}

TEST(ObjectPool, CleanupEndsActiveProjectilesAndLeavesEffectsAlone) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{2, {"NetRound"}, true}, {2, {"Round"}, true}, {1, {"Spark"}, true}});
    w.Frame();
    Entity* spark = pool->GetPooledObject("Spark");
    spark->SetActive(true);
    // The Spark is the only active copy at this point, so the call has no projectile to end.
    pool->CleanupActiveProjectiles();
    EXPECT_TRUE(spark->activeSelf()) << "only effects active: nothing happens";

    Entity* net = pool->GetPooledObject("NetRound");
    Entity* local = pool->GetPooledObject("Round");
    net->SetActive(true);
    local->SetActive(true);
    auto* p = net->GetComponent<Projectile>();
    // The shooter's marks are set by hand to see that the cleanup clears them. Otherwise the next
    // shot made with this copy would carry the name "Turret".
    p->firedByMpNpc = true;
    p->npcName = "Turret";
    pool->CleanupActiveProjectiles();
    EXPECT_FALSE(net->activeSelf()) << "through the end-of-life call";
    EXPECT_FALSE(local->activeSelf()) << "directly";
    EXPECT_FALSE(p->firedByMpNpc);
    EXPECT_EQ(p->npcName, "");
    EXPECT_TRUE(spark->activeSelf());
}

// Two clients in a room: the copies of A's networked projectiles reach B's pool.
TEST(ObjectPool, AnotherPlayersCopyIsFoundByNumberButNeverHandedOutByTag) {
    LoopbackRoom room(2, [](int) {
        return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
    });
    ObjectPooler* pools[2] = {};
    for (int i = 0; i < 2; ++i) {
        EngineScope s(room[i].engine);
        RegisterWeaponTemplates(room[i].engine);
        room[i].engine.scenes().CreateScene("Range");
        pools[i] = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pools[i]->multiplayerMode = true; // filled once in the room
        // The item may expand, which matters at the end: B can then get a copy of its own although
        // the two it holds belong to A.
        pools[i]->itemsToPool = {{2, {"NetRound"}, true}};
    }
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    // The capture opens before A fills its pool, so that it catches the message B logs when the
    // copies arrive.
    LogCapture log;
    {
        EngineScope s(room[0].engine);
        // B's pool isn't filled by hand, so the two entries it reaches are both A's.
        pools[0]->Init();
        ASSERT_EQ(pools[0]->pooledObjects.size(), 2u);
    }
    ASSERT_TRUE(room.RunUntil([&] { return pools[1]->pooledObjects.size() == 2; }));
    EXPECT_TRUE(log.Contains("Added remote object(NetRound) to pool", LogLevel::Info));

    // From here to the end of the test the lookups run as client B.
    EngineScope s(room[1].engine);
    Entity* theirs = pools[1]->pooledObjects[0].Get();
    EXPECT_FALSE(theirs->activeSelf());
    EXPECT_EQ(theirs->parent(), &pools[1]->entity());
    const int id = theirs->GetComponent<NetworkView>()->viewID;
    EXPECT_EQ(pools[1]->GetPooledObject("NetRound", id), theirs) << "by number, whoever owns it";

    // Both entries are inactive, yet a request by tag passes over them because A owns them. The
    // pool grows from two to three instead, and the new copy is B's.
    Entity* mine = pools[1]->GetPooledObject("NetRound");
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_NE(mine, pools[1]->pooledObjects[1].Get());
    EXPECT_TRUE(mine->GetComponent<NetworkView>()->IsMine()) << "the pool grew by a copy of B's own";
    EXPECT_EQ(pools[1]->pooledObjects.size(), 3u);
}

} // namespace
} // namespace vel
