// An aircraft's contacts turned into damage: the approach speed against the handler's top
// speed, shaped by the part's curve; AI-flown aircraft; shots ignored; one contact a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "damage/AircraftEffects.h"
#include "damage/Collisions.h"
#include "damage/HealthAndDamage.h"
#include "platform/core/Log.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/RigidBody.h"
#include "support/TestWorld.h"
#include "weapons/Projectiles.h"

namespace vel {
namespace {

// Builds aircraft and obstacles by hand and feeds the collision handler made-up contacts, then
// reads the damage off the health component. In most tests no physics contact is needed: the speed
// comes from the flight model's velocity and the direction from the contact normal, and the share
// of the handler's top speed becomes the share of 100 hit points lost. Frames are run only where a
// part has to set itself up or the per-frame state has to clear. The last test lets a moving body
// hit a wall, to show that a real contact gives the same result.
struct Craft {
    Entity* root = nullptr;
    AircraftFlight* flight = nullptr;
    SimpleHealthAndDamage* health = nullptr;
    // Null when the craft was made without a handler; such a craft can only be the other side of a
    // contact.
    AircraftCollisionHandler* handler = nullptr;
    Collider* wing = nullptr; // a part with its own collider
};

// An aircraft of 100 hit points (none when `withHandler` is false) flying at `velocity`.
Craft MakeCraft(const std::string& name, Vec3 velocity, bool withHandler = true, float maxRelVel = 30) {
    Craft c;
    c.root = Entity::Create(name);
    c.root->SetActive(false); // brought to life once its fields are set
    c.flight = c.root->AddComponent<AircraftFlight>();
    // The handler reads its approach speed from here, so a test sets the speed without moving
    // anything.
    c.flight->velocity = velocity;
    c.health = c.root->AddComponent<SimpleHealthAndDamage>();
    c.health->maxHealth = c.health->health = 100;
    c.root->AddComponent<BoxCollider>();
    // Only the handler is optional; health and both colliders are there either way.
    if (withHandler) {
        c.handler = c.root->AddComponent<AircraftCollisionHandler>();
        c.handler->maxCollisionRelVel = maxRelVel;
    }
    Entity* wing = Entity::Create("Wing", c.root);
    c.wing = wing->AddComponent<BoxCollider>();
    // Activation is when the handler checks its settings, so the velocity, health and top speed
    // must be in place by now.
    c.root->SetActive(true);
    return c;
}

// A contact on `mine` (the root's own collider when null) with `other`, its normal pointing
// from the other side towards this one.
Collision Contact(const Craft& self, Entity& other, Vec3 normal, Collider* mine = nullptr) {
    Collision c;
    c.entity = &other;
    // Looked up on the given entity itself, so callers pass the one that carries the collider,
    // such as a wing or a shot's body, not its root.
    c.collider = other.GetComponent<Collider>();
    ContactPoint p;
    p.normal = normal;
    p.thisCollider = mine ? mine : self.root->GetComponent<Collider>();
    p.otherCollider = c.collider.Get();
    c.contacts.push_back(p);
    return c;
}

// Stays at the origin unless moved; hand-made contacts carry their own normal, so its place does
// not matter to them.
Entity* MakeWall() {
    Entity* wall = Entity::Create("Wall");
    wall->AddComponent<BoxCollider>();
    return wall;
}

TEST(AircraftCollision, ATopSpeedLeftAtZeroIsLoggedAndBecomesThirty) {
    TestWorld w({.physics = true});
    // Must exist before the craft is made, because the error is logged while MakeCraft activates
    // it.
    LogCapture log;
    Craft c = MakeCraft("Jet", Vec3(0.f), true, 0.f);
    EXPECT_TRUE(log.Contains("Max collision relative velocity not set. Setting default value", LogLevel::Error));
    EXPECT_FLOAT_EQ(c.handler->maxCollisionRelVel, 30.f);
}

TEST(AircraftCollision, DamageIsTheApproachSpeedAgainstTheTopSpeedTimesMaxHealth) {
    // Flying along +z into a wall whose face looks back along -z (the normal points at us).
    const Vec3 face(0, 0, -1);
    // Only the speed into the face counts. In the grazing case that is 30 x sin 6° = 3.14 m/s,
    // 0.105 of the top speed, so about 10.5 points are lost. At 90 m/s the loss stays at 100.
    struct Case {
        const char* what;
        Vec3 velocity;
        bool linearPart; // the contact on the wing, whose curve is the straight line
        float lost;
    } cases[] = {
        {"head-on at the top speed", {0, 0, 30}, false, 100.f},
        {"head-on at the top speed, linear curve", {0, 0, 30}, true, 100.f},
        {"head-on above the top speed", {0, 0, 90}, false, 100.f},
        {"head-on at half the top speed", {0, 0, 15}, false, 50.f},
        {"grazing: 30 m/s at 6 degrees", {30 * std::sin(84 * Mathf::Deg2Rad), 0, 30 * std::sin(6 * Mathf::Deg2Rad)},
         false, 100.f * std::sin(6 * Mathf::Deg2Rad)},
        {"moving away", {0, 0, -20}, false, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w({.physics = true});
        Craft craft = MakeCraft("Jet", c.velocity);
        Entity* wall = MakeWall();
        Collider* mine = nullptr;
        if (c.linearPart) {
            // Added without a curve on purpose: its first frame logs the error and falls back to a
            // straight line, where 0.5 gives 0.5.
            auto* part = craft.wing->entity().AddComponent<CollisionDamageData>();
            LogCapture log;
            w.Frame();
            EXPECT_TRUE(log.Contains("Collision damage curve is not defined.", LogLevel::Error));
            EXPECT_FLOAT_EQ(part->GetDamageModifier(1.f), 1.f);
            EXPECT_FLOAT_EQ(part->GetDamageModifier(0.5f), 0.5f);
            mine = craft.wing;
        }
        craft.handler->OnCollisionEnter(Contact(craft, *wall, face, mine));
        EXPECT_NEAR(100.f - craft.health->health, c.lost, 1e-3f);
        // Set even when moving away costs nothing: the flag records the contact, not the damage.
        EXPECT_TRUE(craft.handler->collidedThisFrame);
    }
}

TEST(AircraftCollision, APartsCurveShapesTheDamageAndItsSoundPlaysEvenWhenNothingIsLost) {
    TestWorld w({.physics = true, .audio = true});
    Craft craft = MakeCraft("Jet", Vec3(0, 0, 15));
    craft.handler->aircraftSound = craft.root->AddComponent<AircraftSoundController>();
    auto* part = craft.wing->entity().AddComponent<CollisionDamageData>();
    // Each key is time, value and two tangents. At 15 of 30 m/s the curve is read at 0.5, exactly
    // on the middle key, so the loss is 0.1 x 100 = 10.
    part->damageByRelativeVelocity = AnimationCurve({{0.f, 0.f, 0.f, 0.f}, {0.5f, 0.1f, 0.f, 0.f}, {1.f, 1.f, 0.f, 0.f}});
    part->collisionSoundToPlay = "Crunch";
    // The part finds its handler during this frame, which the next line confirms.
    w.Frame();
    ASSERT_EQ(part->acCollisionHandler.Get(), craft.handler);
    Entity* wall = MakeWall();
    craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1), craft.wing));
    EXPECT_NEAR(craft.health->health, 90.f, 1e-3f) << "half the top speed costs the curve's 0.1";
    EXPECT_TRUE(AudioManager::IsGroupPlaying("Crunch"));

    // Silenced first, so that hearing it again below proves the second contact started it.
    AudioManager::StopGroup("Crunch");
    craft.flight->velocity = Vec3(0, 0, -10);
    w.Frame();
    craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1), craft.wing));
    EXPECT_NEAR(craft.health->health, 90.f, 1e-3f);
    EXPECT_TRUE(AudioManager::IsGroupPlaying("Crunch")) << "moving away still sounds";
}

TEST(AircraftCollision, TwoAircraftAtEqualVelocityCostNothingUnlessTheOtherIsFlownByTheComputer) {
    for (bool otherIsAi : {false, true}) {
        SCOPED_TRACE(otherIsAi);
        TestWorld w({.physics = true});
        Craft mine = MakeCraft("Mine", Vec3(0, 0, 80));
        // Made without a handler, so whatever health it loses was taken by the other craft's
        // handler.
        Craft theirs = MakeCraft("Theirs", Vec3(0, 0, 80), false);
        if (otherIsAi) theirs.root->AddComponent<AircraftAiPilot>();
        // The contact names the wing, a child, so the handler has to find the other aircraft and
        // its pilot through the parent.
        mine.handler->OnCollisionEnter(Contact(mine, theirs.wing->entity(), Vec3(0, 0, -1)));
        EXPECT_FLOAT_EQ(mine.health->health, otherIsAi ? 0.f : 100.f);
        EXPECT_FLOAT_EQ(theirs.health->health, otherIsAi ? 0.f : 100.f);
    }
}

TEST(AircraftCollision, ShotsRocketsAndBombsAreIgnoredAndAGuidedOneIsNot) {
    struct Case {
        const char* what;
        int kind; // 0 shot or rocket, 1 bomb, 2 a projectile of another kind (a guided missile)
        bool damages;
    } cases[] = {{"shot", 0, false}, {"bomb", 1, false}, {"guided", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w({.physics = true, .offline = true});
        Craft craft = MakeCraft("Jet", Vec3(0, 0, 30));
        // Kept inactive so the projectile scripts do not start flying or exploding; the handler
        // only has to recognise them.
        Entity* shot = Entity::Create("Shot");
        shot->SetActive(false);
        // The collider sits on a child while the projectile component is on the root, so the
        // handler must look upwards from what it touched.
        Entity* body = Entity::Create("Body", shot);
        body->AddComponent<BoxCollider>();
        if (c.kind == 0) shot->AddComponent<SimpleProjectile>();
        else if (c.kind == 1) shot->AddComponent<SimpleBomb>();
        else shot->AddComponent<Projectile>();
        craft.handler->OnCollisionEnter(Contact(craft, *body, Vec3(0, 0, -1)));
        EXPECT_EQ(craft.health->health < 100.f, c.damages);
    }
}

TEST(AircraftCollision, AskedForOneContactAFrameItTakesTheNextFramesAgain) {
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        TestWorld w({.physics = true});
        Craft craft = MakeCraft("Jet", Vec3(0, 0, 6)); // each contact costs 20
        craft.handler->ignoreMultipleCollisions = once;
        Entity* wall = MakeWall();
        craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1)));
        craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1)));
        // 6 of 30 m/s costs 20 a contact: both count to leave 60, or only the first to leave 80.
        EXPECT_NEAR(craft.health->health, once ? 80.f : 60.f, 1e-3f);
        // The new frame clears collidedThisFrame, so the next contact costs another 20 in both
        // cases.
        w.Frame();
        EXPECT_FALSE(craft.handler->collidedThisFrame);
        craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1)));
        EXPECT_NEAR(craft.health->health, once ? 60.f : 40.f, 1e-3f);
    }
}

TEST(AircraftCollision, StoppedShortOfAnObstacleByTheFlightModelItIsOneImpactAtTheArrivalSpeed) {
    TestWorld w({.physics = true});
    Craft craft = MakeCraft("Jet", Vec3(0.f)); // halted: its flight model already reads no speed
    Entity* wall = MakeWall();
    Collider& face = *wall->GetComponent<Collider>();
    // The arrival velocity is passed in because the flight model is already at zero; 15 of 30 m/s
    // costs 50.
    craft.handler->OnFlightStopped(face, Vec3(0, 0, -1), Vec3(0, 0, 15));
    EXPECT_NEAR(craft.health->health, 50.f, 1e-3f) << "15 of 30 m/s as it arrived";
    for (int i = 0; i < 30; ++i) {
        // Reported again every frame while it is held against the wall, at the same arrival speed;
        // counted anew, the second report would already take the last 50 points.
        w.Frame();
        craft.handler->OnFlightStopped(face, Vec3(0, 0, -1), Vec3(0, 0, 15));
    }
    craft.handler->OnCollisionEnter(Contact(craft, *wall, Vec3(0, 0, -1)));
    EXPECT_NEAR(craft.health->health, 50.f, 1e-3f) << "held against it, and physics' late report, are the same impact";
    // After 1.2 seconds without a report the same wall counts as a new impact, and 6 of 30 m/s
    // takes 20 from the remaining 50.
    w.RunSeconds(1.2f);
    craft.handler->OnFlightStopped(face, Vec3(0, 0, -1), Vec3(0, 0, 6));
    EXPECT_NEAR(craft.health->health, 30.f, 1e-3f) << "clear of it for a while, a new impact counts";
}

TEST(AircraftCollision, ABodyFlownIntoAWallIsDamagedByTheRealContact) {
    TestWorld w({.physics = true});
    Craft craft = MakeCraft("Jet", Vec3(0, 0, 15));
    // Without this the two colliders could each cost 50 in the same frame.
    craft.handler->ignoreMultipleCollisions = true; // the fuselage and the wing touch together
    auto* rb = craft.root->AddComponent<RigidBody>();
    rb->useGravity = false;
    // The body's velocity carries it to the wall, while the flight model's equal velocity is what
    // the damage is worked out from; keep the two the same.
    rb->SetVelocity(Vec3(0, 0, 15));
    Entity* wall = MakeWall();
    wall->transform().SetPosition(Vec3(0, 0, 6));
    wall->transform().SetLocalScale(Vec3(20, 20, 1));
    ASSERT_TRUE(w.RunUntil([&] { return craft.health->health < 100.f; }, 120));
    // The wide tolerance leaves room for the contact normal and speed that the physics step really
    // gives.
    EXPECT_NEAR(craft.health->health, 50.f, 5.f) << "15 of 30 m/s head-on";
    EXPECT_LT(craft.root->transform().position().z, 6.f) << "it never passed through";
}

} // namespace
} // namespace vel
