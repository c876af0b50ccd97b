// Putting mission entities back and staging them: resets, the supply drop, watching another
// entity, children switched on one by one, and what a switched-off entity leaves behind.
#include <gtest/gtest.h>

#include "damage/HealthAndDamage.h"
#include "flight/AircraftRoles.h"
#include "missions/SceneStaging.h"
#include "platform/core/Scene.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Effects.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

// Hit points set before they wake, as scene data sets them.
SimpleHealthAndDamage* AddHealth(Entity* e, float hp) {
    // Switched off while the component is added, so that it does not wake before its hit points
    // are set. The former state is put back afterwards, so an entity that was off stays off.
    const bool active = e->activeSelf();
    e->SetActive(false);
    auto* h = e->AddComponent<SimpleHealthAndDamage>();
    // All three are set alike: the entity starts at full health, and a reset has the same value to
    // go back to.
    h->maxHealth = h->health = h->initialHealth = hp;
    e->SetActive(active);
    return h;
}

// Compares axis by axis, so a failure names the component that is off. The tolerance applies to
// each axis and not to the distance.
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(StateResetter, PutsTheEntityBackWholeAtRestAndWithoutItsTrail) {
    TestWorld w({.physics = true});
    Entity* target = Entity::Create("Target");
    target->transform().SetPosition(Vec3(10, 50, 0));
    auto* hp = AddHealth(target, 40);
    auto* body = target->AddComponent<RigidBody>();
    // Without gravity the only motion is the velocity set below, so the start height stays
    // comparable.
    body->useGravity = false;
    auto* trail = Entity::Create("Smoke", target)->AddComponent<TrailRenderer>();
    // Added once the entity stands at its start, because the position is recorded right away: the
    // next line checks it before any frame has run.
    auto* reset = target->AddComponent<StateResetter>();
    ExpectNear(reset->initialPos, Vec3(10, 50, 0));

    body->SetVelocity(Vec3(0, 0, 30));
    // Half a second at 30 units a second carries the target about 15 units, enough for the trail
    // to gain points and for the checks before the reset to hold.
    w.RunFrames(30);
    hp->OnRecieveDamage(25);
    body->SetRotation(Quat(Vec3(0, 1.f, 0)));
    const Quat turned = target->transform().rotation();
    ASSERT_GT(trail->positionCount(), 1);
    ASSERT_GT(target->transform().position().z, 5.f);

    reset->Reset();
    ExpectNear(target->transform().position(), Vec3(10, 50, 0));
    EXPECT_FLOAT_EQ(hp->health, 40);
    ExpectNear(body->velocity(), Vec3(0.f));
    EXPECT_EQ(trail->positionCount(), 0);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(glm::dot(target->transform().rotation(), turned)), 1.f, 1e-4f) << "the rotation is kept";
    // One more physics frame after the reset: a body that had kept its speed or its old place
    // would pull the entity away from the start again.
    w.Frame();
    ExpectNear(target->transform().position(), Vec3(10, 50, 0), 0.01f);
}

TEST(StateResetter, OnAPathGoesBackToItsPlaceOnThePathWithItsEndBehaviour) {
    TestWorld w;
    Entity* road = Entity::Create("Road");
    auto* path = road->AddComponent<SplinePath>();
    path->points = {Vec3(0, 0, 0), Vec3(0, 0, 100), Vec3(0, 0, 200)};
    Entity* truck = Entity::Create("Truck");
    // The path is straight and 200 long. From a quarter of the way, 4 seconds at 50 units a second
    // cover another 200, so the truck passes the end and is on its way back when it is checked.
    auto* follower = truck->AddComponent<SplineController>();
    follower->spline = path;
    follower->speed = 50;
    follower->relativePosition = 0.25f;
    follower->clampMode = SplineClampMode::PingPong;
    // Added before the first frame, while the truck still stands at the world origin. Its recorded
    // world position therefore differs from its place on the path, which lets the last check tell
    // the two apart.
    auto* reset = truck->AddComponent<StateResetter>();
    w.Frame();
    // Far along, turned round at the end, and set to stop there.
    w.RunSeconds(4.f);
    ASSERT_EQ(follower->moveDirection, SplineMoveDirection::Backward);
    follower->SetClampMode(SplineClampMode::Stop);
    truck->transform().SetPosition(Vec3(500, 0, 0)); // something moved it off the road

    reset->Reset();
    // Place, end behaviour and direction must all come back together: the right place with the
    // direction still backward would send the truck the wrong way.
    EXPECT_FLOAT_EQ(follower->relativePosition, 0.25f);
    EXPECT_EQ(follower->clampMode, SplineClampMode::PingPong);
    EXPECT_EQ(follower->moveDirection, SplineMoveDirection::Forward);
    ExpectNear(truck->transform().position(), path->Evaluate(0.25f), 0.5f);
    EXPECT_GT(std::abs(truck->transform().position().z - reset->initialPos.z), 1.f)
        << "the place on the path, not the world start";
}

TEST(StateResetter, ResetRecursiveRestoresChildrenWithTheirOwnResetters) {
    TestWorld w;
    Entity* group = Entity::Create("Convoy");
    // The group's resetter is added before any child exists, so the children have to be looked up
    // later and not when it is added.
    auto* groupReset = group->AddComponent<StateResetter>();
    struct Child {
        Entity* e;
        SimpleHealthAndDamage* hp;
    };
    std::vector<Child> kids;
    for (int i = 0; i < 3; ++i) {
        Entity* c = Entity::Create("Car" + std::to_string(i), group);
        c->transform().SetPosition(Vec3(i * 10.f, 0, 0));
        SimpleHealthAndDamage* hp = AddHealth(c, 20);
        if (i != 1) c->AddComponent<StateResetter>(); // the middle one has none: skipped
        kids.push_back({c, hp});
    }
    // Each car is moved and hurt alike, from 20 to 15 hit points, so any difference after the
    // reset comes from having a resetter or not.
    for (auto& k : kids) {
        k.e->transform().SetPosition(Vec3(0, 99, 0));
        k.hp->OnRecieveDamage(5);
    }
    groupReset->ResetRecursive();
    ExpectNear(kids[0].e->transform().position(), Vec3(0, 0, 0));
    ExpectNear(kids[2].e->transform().position(), Vec3(20, 0, 0));
    EXPECT_FLOAT_EQ(kids[0].hp->health, 20);
    EXPECT_FLOAT_EQ(kids[2].hp->health, 20);
    // The middle car keeps both its displaced position and its 15 hit points: the group does not
    // restore children on their behalf.
    ExpectNear(kids[1].e->transform().position(), Vec3(0, 99, 0));
    EXPECT_FLOAT_EQ(kids[1].hp->health, 15);
}

TEST(MothershipStateResetter, IgnoresDamageAfterAResetWhileItsTurretsAreBackAndVulnerable) {
    TestWorld w({.physics = true});
    Entity* ship = Entity::Create("Carrier");
    auto* shipHp = AddHealth(ship, 500);
    std::vector<Entity*> turrets;
    for (int i = 0; i < 2; ++i) {
        Entity* t = Entity::Create("Turret" + std::to_string(i), ship);
        // Each turret gets a place and heading of its own, (0, 3, 0) at 0 degrees and (5, 3, 0) at
        // 90, so a reset that mixed them up would show. They are set before the resetter is added,
        // which records them.
        t->transform().SetLocalPosition(Vec3(i * 5.f, 3, 0));
        t->transform().SetLocalEulerAngles(Vec3(0, 90.f * i, 0));
        AddHealth(t, 30);
        t->AddComponent<DefenceTurret>();
        turrets.push_back(t);
    }
    turrets[1]->SetActive(false); // switched off ones are found too
    auto* reset = ship->AddComponent<MothershipStateResetter>();
    ASSERT_EQ(reset->myTurrets.size(), 2u);

    // Leaves each turret as if destroyed: sunk, tilted, without hit points and switched off. The
    // reset has to undo all four.
    for (Entity* t : turrets) {
        t->transform().SetLocalPosition(Vec3(0, -40, 0));
        t->transform().SetLocalEulerAngles(Vec3(45, 0, 0));
        t->GetComponent<SimpleHealthAndDamage>()->health = 0;
        t->SetActive(false);
    }
    reset->Reset();
    for (int i = 0; i < 2; ++i) {
        Entity* t = turrets[i];
        EXPECT_TRUE(t->activeSelf());
        ExpectNear(t->transform().localPosition(), Vec3(i * 5.f, 3, 0));
        ExpectNear(t->transform().localEulerAngles(), Vec3(0, 90.f * i, 0), 0.01f);
        auto* hp = t->GetComponent<SimpleHealthAndDamage>();
        EXPECT_FLOAT_EQ(hp->health, 30);
        // Damage after the reset must still count, 30 less 10 leaving 20. The ship's immunity must
        // not spread to its turrets.
        hp->OnRecieveDamage(10);
        EXPECT_FLOAT_EQ(hp->health, 20) << "turrets take damage again";
    }
    shipHp->OnRecieveDamage(100);
    EXPECT_FLOAT_EQ(shipHp->health, 500) << "the mothership ignores damage after a reset";
}

TEST(SupplyDrop, ThrowsTheCrateForwardSpinningAndFalling) {
    TestWorld w({.physics = true});
    // The crate's own data has gravity off, so finding it on after the drop shows that
    // DropSupplies switched it on.
    w.engine.scenes().RegisterTemplateText("Crate", R"({"name": "Crate", "components": [
        {"type": "BoxCollider", "size": [1, 1, 1]}, {"type": "RigidBody", "mass": 10, "useGravity": false}]})");
    w.engine.scenes().RegisterTemplateText("Flare", R"({"name": "Flare"})");
    Entity* carrier = Entity::Create("Carrier");
    carrier->transform().SetPosition(Vec3(0, 500, 0));
    carrier->transform().SetEulerAngles(Vec3(0, 90, 0)); // nose to +x
    Entity* hatch = Entity::Create("Hatch", carrier);
    // Behind and below the carrier. With the nose turned to +x, 5 behind is 5 towards -x, so the
    // crate should appear at (-5, 498, 0).
    hatch->transform().SetLocalPosition(Vec3(0, -2, -5));
    auto* drop = carrier->AddComponent<SupplyDrop>();
    drop->dropObjectPrefab = TemplateRef{"Crate"};
    drop->dropPoint = &hatch->transform();
    drop->dropImpulse = 100;
    drop->dropTorque = Vec3(0, 0, 50);

    Entity* crate = drop->DropSupplies();
    ASSERT_NE(crate, nullptr);
    ExpectNear(crate->transform().position(), hatch->transform().position());
    auto* body = crate->GetComponent<RigidBody>();
    EXPECT_TRUE(body->useGravity);
    // Half a second of physics: gravity alone gives nearly -5 units a second by then, well past
    // the -3 asked for below, while the forward speed stays near 100 / 10 = 10.
    w.RunFrames(30);
    EXPECT_NEAR(body->velocity().x, 10.f, 0.5f) << "100 N s on 10 kg along the carrier's nose";
    EXPECT_LT(body->velocity().y, -3.f) << "falling";
    EXPECT_GT(std::abs(body->angularVelocity().z), 0.f) << "spinning";

    LogCapture log;
    // An object without a body is still created at the hatch and returned. It only cannot be
    // thrown, so it stays where it was made and a warning is logged.
    drop->dropObjectPrefab = TemplateRef{"Flare"};
    Entity* flare = drop->DropSupplies();
    ASSERT_NE(flare, nullptr);
    EXPECT_TRUE(log.Contains("No rigidbody component found in supply drop object", LogLevel::Warning));
    w.RunFrames(10);
    ExpectNear(flare->transform().position(), hatch->transform().position(), 0.01f);
}

TEST(Gameobject2ObjectLink, RaisesAnEventForEachChangeSeenAtAFrame) {
    TestWorld w;
    Entity* watched = Entity::Create("Bandit");
    Entity* linkEntity = Entity::Create("Link");
    auto* link = linkEntity->AddComponent<Gameobject2ObjectLink>();
    link->findGameobjctByName = true;
    link->goName = "Bandit";
    int on = 0, off = 0;
    link->activeEvent.AddListener([&] { ++on; });
    link->inActiveEvent.AddListener([&] { ++off; });

    // The counts are totals since the start and not per step. The link compares states once a
    // frame, so switching on and off again between two frames leaves both counts as they were.
    struct Step {
        std::function<void()> act;
        int on, off;
    } steps[] = {
        {[] {}, 1, 0},                                                       // active on the first frame
        {[&] { watched->SetActive(false); }, 1, 1},
        {[&] { watched->SetActive(true); watched->SetActive(false); }, 1, 1}, // back and forth: nothing
        {[&] { watched->SetActive(true); }, 2, 1},
        {[] {}, 2, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        w.Frame();
        EXPECT_EQ(on, steps[i].on) << "step " << i;
        EXPECT_EQ(off, steps[i].off) << "step " << i;
    }
    // Called directly, without a frame in between: the link already holds true from the steps
    // above, so the event must not be raised a third time.
    link->SetCamActive(true); // the same value again raises nothing
    EXPECT_EQ(on, 2);
}

TEST(StaggeredActivateChildren, SwitchesChildrenOnOneByOneAndStartsOverWhenEnabledAgain) {
    TestWorld w; // 60 frames a second
    Entity* wave = Entity::Create("Wave");
    for (int i = 0; i < 4; ++i) Entity::Create("Bandit" + std::to_string(i), wave);
    // Switched off while it is set up, so the delays are in place before the component first runs.
    wave->SetActive(false);
    auto* stagger = wave->AddComponent<StaggeredActivateChildren>();
    stagger->minActivationDelay = stagger->maxActivationDelay = 0.5f;
    // Counts the children's own switches, which keep their state while the parent is off. That is
    // why the count can still be read after the wave has been disabled.
    auto activeCount = [&] {
        int n = 0;
        for (auto& c : wave->children()) n += c->activeSelf();
        return n;
    };
    wave->SetActive(true);
    EXPECT_EQ(activeCount(), 1);
    // One more every half second: a fixed interval with equal delays.
    const int expected[] = {1, 2, 3, 4, 4};
    for (int i = 0; i < 5; ++i) {
        // The first run is only 15 frames, which puts each check a quarter of a second away from a
        // switch. With switches at 0.5, 1 and 1.5 s and checks at 0.25, 0.75, 1.25 and so on, a
        // frame of jitter cannot change a count.
        w.RunFrames(i == 0 ? 15 : 30);
        EXPECT_EQ(activeCount(), expected[i]) << "at " << 0.25f + 0.5f * i << " s";
    }
    wave->SetActive(false);
    wave->SetActive(true);
    EXPECT_EQ(activeCount(), 1) << "enabled again: all hidden, the first shown";
    wave->SetActive(false);
    // Two seconds is four delays, time enough for the other three children to appear if the
    // stagger kept running while disabled.
    w.RunFrames(120);
    EXPECT_EQ(activeCount(), 1) << "a disabled stagger shows no more";
}

TEST(SpawnOnDisable, LeavesItsObjectWhenSwitchedOffOrDestroyedButNotWhenItsSceneGoes) {
    TestWorld w;
    w.engine.scenes().RegisterTemplateText("Wreck", R"({"name": "Wreck"})");
    // Looks through the roots of all loaded scenes, so a wreck is found whichever scene it landed
    // in. Those already destroyed are left out.
    auto wrecks = [&] {
        int n = 0;
        for (Scene* s : w.engine.scenes().LoadedScenes())
            for (auto& root : s->roots()) n += root->Name() == "Wreck" && !root->IsDestroyed();
        return n;
    };
    Scene* keep = w.engine.scenes().CreateScene("Keep");
    Scene* mission = w.engine.scenes().CreateScene("Mission");
    // New entities go to the active scene, so the tanks and their wrecks belong to the mission.
    w.engine.scenes().SetActiveScene(mission);
    auto make = [&](Vec3 at) {
        Entity* e = Entity::Create("Tank");
        e->transform().SetPosition(at);
        e->AddComponent<SpawnOnDisable>()->objToSpawn = TemplateRef{"Wreck"};
        return e;
    };
    Entity* a = make(Vec3(5, 0, 7));
    a->SetActive(false);
    ASSERT_EQ(wrecks(), 1);
    Entity* b = make(Vec3(1, 2, 3));
    // Unlike switching off, which leaves its wreck at once, destroying is checked only after a
    // frame has carried it out.
    Destroy(b);
    w.Frame();
    EXPECT_EQ(wrecks(), 2);
    // Two tanks that are still switched on when the scene goes. The unload also takes the two
    // earlier wrecks with it, so a count above 0 would mean that these tanks had left something in
    // the scene that stays.
    make(Vec3(0, 0, 0));
    make(Vec3(9, 9, 9));
    // What the unload made would land in the scene that stays.
    w.engine.scenes().SetActiveScene(keep);
    w.engine.scenes().UnloadSceneNow(mission);
    EXPECT_EQ(wrecks(), 0) << "nothing made as the scene unloads";
}

} // namespace
} // namespace vel
