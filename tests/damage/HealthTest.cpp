// Hit points: the destroy threshold, difficulty, the checks at creation, destruction and its
// effect, and how a projectile's damage finds what it damages.
#include <gtest/gtest.h>

#include "damage/HealthAndDamage.h"
#include "damage/HealthDisplays.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/ui/Controls.h"
#include "weapons/WeaponsTestUtil.h"

namespace vel {
namespace {

// An entity with hit points, its numbers set before its components wake.
SimpleHealthAndDamage* MakeHealth(const std::string& name, float health, float maxHealth, Entity* parent = nullptr,
                                  float threshold = 1) {
    Entity* e = Entity::Create(name, parent);
    // Creation validates the numbers and records the starting hit points. On an active entity that
    // would happen inside AddComponent, with the defaults instead of the arguments.
    e->SetActive(false);
    auto* h = e->AddComponent<SimpleHealthAndDamage>();
    h->health = health;
    h->maxHealth = maxHealth;
    h->destroyThreshold = threshold;
    e->SetActive(true);
    return h;
}

TEST(HealthAndDamage, BelowTheThresholdItIsDeadAndGoesInItsNextFrame) {
    struct Case {
        const char* name;
        float health;
        std::vector<float> hits;
        float after;
        bool alive;
    };
    // The threshold is MakeHealth's default of 1 and the comparison is strict: 2 - 1 = 1 is still
    // alive, while 5 - 4 - 0.5 = 0.5 is dead. Hit points may go below zero, as 3 - 10 = -7 shows.
    const Case cases[] = {
        {"5 less 4", 5, {4}, 1, true},
        {"and 0.5 more", 5, {4, 0.5f}, 0.5f, false},
        {"exactly the threshold", 2, {1}, 1, true},
        {"no clamping", 3, {10}, -7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponsWorld w;
        SimpleHealthAndDamage* h = MakeHealth("Target", c.health, 10);
        for (float d : c.hits) h->OnRecieveDamage(d);
        EXPECT_FLOAT_EQ(h->health, c.after);
        EXPECT_EQ(h->IsAlive(), c.alive);
        EXPECT_TRUE(h->entity().activeSelf()) << "the frame decides";
        // IsAlive turns false as soon as the hit lands, but the entity is switched off by its own
        // update, so several hits can land in between.
        w.Frame();
        EXPECT_EQ(h->entity().activeSelf(), c.alive);
    }
}

TEST(HealthAndDamage, DifficultyHalvesOrDoublesTheHitPointsDownToTheThreshold) {
    struct Case {
        float health;
        void (SimpleHealthAndDamage::*handler)();
        float expected;
    };
    // Easy halves and hard doubles both the current and the maximum hit points. The last row would
    // halve to 0.75, which is under the threshold, so it stops at 1.
    const Case cases[] = {
        {100, &SimpleHealthAndDamage::OnEasyDifficulty, 50},
        {100, &SimpleHealthAndDamage::OnMediumDifficulty, 100},
        {100, &SimpleHealthAndDamage::OnHardDifficulty, 200},
        {1.5f, &SimpleHealthAndDamage::OnEasyDifficulty, 1}, // not halved below the threshold of 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        WeaponsWorld w;
        SimpleHealthAndDamage* h = MakeHealth("Target", c.health, c.health);
        (h->*c.handler)();
        EXPECT_FLOAT_EQ(h->health, c.expected);
        EXPECT_FLOAT_EQ(h->maxHealth, c.expected);
        // The small hit gives Reset something to restore: 50 - 0.25 = 49.75 has to come back as
        // 50, not as the 100 it started from. In the last row the hit leaves 0.75, under the
        // threshold, but no frame runs before the reset.
        h->OnRecieveDamage(0.25f);
        h->Reset();
        EXPECT_FLOAT_EQ(h->health, c.expected) << "a reset keeps the difficulty";
    }
}

TEST(HealthAndDamage, CreationChecksTheNumbersAndKeepsTheStartingHitPoints) {
    WeaponsWorld w;
    // The capture has to exist before the entities are made, since the messages are logged while
    // they wake.
    LogCapture log;
    // A maximum of 0.5 is below the threshold of 1, so it would be dead from the start; the
    // maximum is replaced by 100.
    SimpleHealthAndDamage* low = MakeHealth("Low", 0.5f, 0.5f);
    EXPECT_TRUE(log.Contains("Max Health cannot be lower than destroyThreshold. Setting to default value.", LogLevel::Error));
    EXPECT_FLOAT_EQ(low->maxHealth, 100);
    log.Clear();
    // Too many hit points are reported but not corrected, and the 150 is also what gets recorded
    // as the starting value.
    SimpleHealthAndDamage* high = MakeHealth("High", 150, 100);
    EXPECT_TRUE(log.Contains("Current health should not be greater than maxHealth.", LogLevel::Error));
    EXPECT_FLOAT_EQ(high->health, 150) << "left as it is";
    EXPECT_FLOAT_EQ(high->initialHealth, 150);
}

TEST(HealthAndDamage, DestructionLeavesItsEffectAndAResetTakesItAway) {
    WeaponsWorld w;
    SimpleHealthAndDamage* h = MakeHealth("Tank", 20, 20);
    h->destroyEffect = TemplateRef{"Wreck"};
    h->transform().SetPosition({5, 0, 9});
    h->OnRecieveDamage(25);
    w.Frame();
    EXPECT_FALSE(h->entity().activeSelf());
    // Kept as a Ref so that the check after the reset can see the wreck's destruction.
    Ref<Entity> wreck = h->destroyFXRef;
    ASSERT_TRUE(wreck);
    EXPECT_EQ(wreck->transform().position(), Vec3(5, 0, 9));
    EXPECT_EQ(wreck->parent(), nullptr) << "a local entity of its own";
    h->Reset();
    // Destruction is completed by the frame, so the wreck is looked at after it.
    w.Frame();
    EXPECT_FLOAT_EQ(h->health, 20);
    EXPECT_FALSE(wreck);

    LogCapture log;
    // The entity is switched on by the test itself, because ForceDestroy on an inactive one is
    // only logged and ignored, as the end of this test shows.
    h->entity().SetActive(true);
    // Unlike OnRecieveDamage, this zeroes the hit points and switches the entity off within the
    // call, with no frame in between.
    h->ForceDestroy(false);
    EXPECT_TRUE(log.Contains("Force destroying Tank", LogLevel::Warning));
    EXPECT_FLOAT_EQ(h->health, 0);
    EXPECT_FALSE(h->entity().activeSelf());
    h->ForceDestroy(false);
    EXPECT_TRUE(log.Contains("Object is already destroyed, ignoring ForceDestroy call.", LogLevel::Warning));
}

namespace {
// Kept outside the listener so the count can be read without a pointer to it. Being shared, it has
// to be set to zero before each use.
int deathsHeard = 0;
}
// Hears the death announcement on a child.
class DeathListener : public Component {
    VEL_OBJECT(DeathListener, Component)
public:
    void OnDeath() { ++deathsHeard; }
};
// SimpleHealth knows nothing of this type; the operation registered under the name OnDeath is what
// lets the announcement reach it.
VEL_REGISTER(DeathListener) { t.Operation("OnDeath", &DeathListener::OnDeath); }

TEST(SimpleHealth, AnnouncesDeathToTheChildrenAndGoesASecondLater) {
    WeaponsWorld w;
    Entity* e = Entity::Create("Drone");
    auto* health = e->AddComponent<SimpleHealth>();
    // The listener sits two levels down, Drone, Rig, Camera, so the announcement must go through
    // the whole subtree and not just the direct children.
    Entity::Create("Camera", Entity::Create("Rig", e))->AddComponent<DeathListener>();
    Ref<Entity> drone = e;
    deathsHeard = 0;
    health->HealthZero();
    EXPECT_EQ(deathsHeard, 1);
    // 0.9 s and then 1.1 s bracket the one-second delay. The death itself was announced inside
    // HealthZero, before any frame ran.
    w.RunSeconds(0.9f);
    EXPECT_TRUE(drone);
    w.RunSeconds(0.2f);
    EXPECT_FALSE(drone);
}

TEST(HealthAndDamage, ARefusedHitLogsAndKeepsTheHitPoints) {
    WeaponsWorld w;
    SimpleHealthAndDamage* h = MakeHealth("Carrier", 10, 10);
    h->ignoreDamage = true;
    LogCapture log;
    // 50 points would be fatal to an entity with 10, so the unchanged value shows the whole hit
    // was refused.
    h->OnRecieveDamage(50);
    EXPECT_FLOAT_EQ(h->health, 10);
    EXPECT_TRUE(log.Contains("Carrier ignored damage"));
}

// What a projectile's damage reaches: the hit entity or its nearest living ancestor, and
// only entities its filter names. The impact effect shows in every case.
TEST(DoDamage, DamagesTheNearestLivingHealthAboveTheHitAndOnlyTheTagsItNames) {
    struct Case {
        const char* name;
        std::vector<std::string> filter;
        const char* hit;  // path of the entity struck
        float aircraft, wing;  // hit points after the hit
        const char* error;
    };
    // The round takes 10 points, as 20 to 10 and 50 to 40 show. The two Rock rows differ only in
    // the filter: with one, the rock is turned away before any health is searched for and nothing
    // is logged; without one, the search runs up to the root, finds nothing and reports an error.
    const Case cases[] = {
        {"the wing itself", {}, "Aircraft/Wing", 50, 10, nullptr},
        {"a dead wing passes it to the aircraft", {}, "Aircraft/DeadWing", 40, 20, nullptr},
        {"a filter that names the aircraft's tag", {"Enemy"}, "Aircraft", 40, 20, nullptr},
        {"a filtered-out rock", {"Enemy"}, "Rock", 50, 20, nullptr},
        {"no health up to the root", {}, "Rock", 50, 20, "No component found to receive damage on Rock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponsWorld w;
        ObjectPooler* pool = w.MakePool({{1, {"Round"}, true}, {1, {"Spark"}, true}});
        SimpleHealthAndDamage* aircraft = MakeHealth("Aircraft", 50, 50);
        aircraft->entity().SetTag("Enemy");
        SimpleHealthAndDamage* wing = MakeHealth("Wing", 20, 20, &aircraft->entity());
        SimpleHealthAndDamage* dead = MakeHealth("DeadWing", 20, 20, &aircraft->entity());
        Entity::Create("Rock");
        w.Frame();
        // No frame may run between this line and ResolveCollision, as the next one would switch
        // DeadWing off and the case would no longer test a dead but still active part.
        dead->health = 0.5f; // below the threshold, not yet put away
        Entity* round = pool->GetPooledObject("Round");
        round->SetActive(true);
        auto* dmg = round->GetComponent<DoDamage>();
        dmg->TagFiltersIfAny = c.filter;
        LogCapture log;
        // The collision is handed in directly, so no physics step or aiming is involved and the
        // struck entity is exactly the one the row names.
        dmg->ResolveCollision(FindEntity(c.hit), Vec3(0, 0, -1));
        EXPECT_FLOAT_EQ(aircraft->health, c.aircraft);
        EXPECT_FLOAT_EQ(wing->health, c.wing);
        if (c.error) EXPECT_TRUE(log.Contains(c.error, LogLevel::Error));
        else EXPECT_EQ(log.Count(LogLevel::Error), 0);
        EXPECT_TRUE(log.Contains("Round has collided with "));
        EXPECT_EQ(ActiveCopies(*pool, "Spark"), 1) << "the impact effect shows in every case";
    }
}

TEST(HealthDisplays, NoMaximumGivesNoFractionAndTheDamageEffectComesOnce) {
    WeaponsWorld w;
    SimpleHealthAndDamage* h = MakeHealth("Target", 100, 100);
    // Creation would have replaced a maximum of 0 with 100, so it can only be set afterwards.
    // Dividing by it must give a fraction of 0, not an infinity or NaN.
    h->maxHealth = 0; // set from outside after creation
    Entity* bar = Entity::Create("Bar");
    auto* slider = bar->AddComponent<Slider>();
    auto* tick = Entity::Create("Tick")->AddComponent<HealthBarTick>();
    tick->targetSHD = h;
    tick->healthSlider = slider;
    w.Frame();
    EXPECT_FLOAT_EQ(tick->healthFraction, 0.f);
    EXPECT_FLOAT_EQ(slider->value(), 0.f);
    h->maxHealth = 100;
    h->health = 60;
    w.Frame();
    EXPECT_FLOAT_EQ(slider->value(), 0.6f);
    Destroy(&h->entity());
    // Two frames, so that the tick has updated at least once with its target already gone.
    w.Frame();
    w.Frame();
    EXPECT_FLOAT_EQ(slider->value(), 0.6f) << "the last fraction stays when the target is gone";

    SimpleHealthAndDamage* monitored = MakeHealth("Monitored", 100, 100);
    Entity* smoke = Entity::Create("Smoke");
    smoke->SetActive(false);
    Entity* watcher = Entity::Create("Watcher");
    // Held inactive until its fields are set, because the interval is corrected as the component
    // wakes: -3 already reads as 1 straight after activation.
    watcher->SetActive(false);
    auto* vfx = watcher->AddComponent<VFXOnDamage>();
    vfx->damageToMonitor = monitored;
    vfx->damageThreshold = 0.5f;
    vfx->timeBetweenChecks = -3; // becomes 1
    vfx->vfxToShow = smoke;
    watcher->SetActive(true);
    EXPECT_FLOAT_EQ(vfx->timeBetweenChecks, 1.f);
    monitored->health = 60;
    // Each run of 1.2 s is longer than the one-second interval, so at least one check falls inside
    // it.
    w.RunSeconds(1.2f);
    EXPECT_FALSE(smoke->activeSelf()) << "40 % lost, below the 50 % threshold";
    // Half the hit points lost equals the threshold of 0.5 exactly, and that is enough to show the
    // effect.
    monitored->health = 50;
    w.RunSeconds(1.2f);
    EXPECT_TRUE(smoke->activeSelf());
    // The hit points stay at 50, so a watcher that was still checking would switch the smoke on
    // again.
    smoke->SetActive(false);
    w.RunSeconds(1.2f);
    EXPECT_FALSE(smoke->activeSelf()) << "shown once, never switched again";
}

} // namespace
} // namespace vel
