// An enemy aircraft's fire control: solutions by range and angle off the nose, and the trigger
// events raised only on a change of state or target.
#include <gtest/gtest.h>

#include <cmath>

#include "enemies/EnemyWeaponery.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

struct Raise {
    Transform* target;
    bool on;
};

struct FireControlWorld : TestWorld {
    EnemyWeaponery* fc = nullptr;
    std::vector<Raise> guns, missiles;
    // Both listeners capture this world and append to its vectors in order, so the index of an
    // event is its place in time.
    FireControlWorld() {
        Entity* e = Entity::Create("Fighter");
        fc = e->AddComponent<EnemyWeaponery>();
        fc->bulletRange = 800;
        fc->bulletAngle = 10;
        fc->missileRange = 3000;
        fc->missileAngle = 30;
        fc->bulletTrigger.AddListener([this](Transform* t, bool on) { guns.push_back({t, on}); });
        fc->missileTriggerAndTarget.AddListener([this](Transform* t, bool on) { missiles.push_back({t, on}); });
    }
    // Places a target `angle` degrees to the right of +z, where the unturned fighter points its
    // nose. At(500, 10) gives x = 86.8 and z = 492.4.
    Transform* At(float range, float angle) {
        Entity* t = Entity::Create("Target");
        const float r = angle / 57.29578f;
        t->transform().SetPosition({range * std::sin(r), 0, range * std::cos(r)});
        return &t->transform();
    }
};

TEST(EnemyWeaponery, GunAndMissileSolutionsFollowTheirOwnRangesAndAngles) {
    struct Case { float range, angle; bool gun, missile; };
    // The rows sit close to the limits. 799 m is in gun range and 801 m is not; 9.9° is inside the
    // gun's cone, but exactly 10° counts as outside, as does exactly 30° for the missile.
    const Case cases[] = {
        {801, 0, false, true}, {799, 0, true, true}, {500, 10, false, true}, {500, 9.9f, true, true},
        {2999, 29.9f, false, true}, {3001, 0, false, false}, {1000, 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " m, " + std::to_string(c.angle) + " deg");
        FireControlWorld w;
        w.fc->ReciveTarget(w.At(c.range, c.angle));
        w.Frame();
        EXPECT_EQ(w.fc->InBulletSolution(), c.gun);
        EXPECT_EQ(w.fc->InMissileSolution(), c.missile);
    }
}

TEST(EnemyWeaponery, TheTriggersAreRaisedOnAChangeOfStateOrTargetOnly) {
    FireControlWorld w;
    w.Frame();
    EXPECT_TRUE(w.guns.empty()) << "no target and no solution from the start: nothing changed";
    Transform* a = w.At(500, 0);
    w.fc->ReciveTarget(a);
    w.RunFrames(5);
    ASSERT_EQ(w.guns.size(), 1u);
    EXPECT_EQ(w.guns[0].target, a);
    EXPECT_TRUE(w.guns[0].on);
    Transform* b = w.At(600, 0);
    w.fc->ReciveTarget(b);
    w.Frame();
    ASSERT_EQ(w.guns.size(), 2u) << "a new target raises again in the same state";
    EXPECT_EQ(w.guns[1].target, b);
    // The fire control is not handed a null target here, so it has to notice by itself that the
    // one it holds went inactive.
    b->entity().SetActive(false); // shot down
    w.Frame();
    ASSERT_EQ(w.guns.size(), 3u);
    EXPECT_FALSE(w.guns[2].on);
    // Both targets also lay within 3000 m and 30°, so the missile trigger went through the same
    // three changes: on for a, on for b, then off.
    EXPECT_EQ(w.missiles.size(), 3u);
    EXPECT_FALSE(w.missiles.back().on);
}

} // namespace
} // namespace vel
