// Ground and ship defences: the automatic turret's aim, limits, solution and rest; the
// player-manned turret's stick aim, limits and trigger, and its relay to the HUD; the
// surface-to-air site's placement; the flak shell's damage and burst.
#include <gtest/gtest.h>

#include <cmath>

#include "damage/HealthAndDamage.h"
#include "enemies/AiFlying.h"
#include "enemies/GroundDefences.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "support/TestWorld.h"
#include "weapons/Projectiles.h"
#include "weapons/Scanner.h"

namespace vel {
namespace {

struct DefenceRaise {
    Transform* target;
    bool on;
};

// A turret on level ground at the origin. The base is a child of the root and the barrels are a
// child of the base, so yaw on the base carries the barrels round while their own rotation holds
// the pitch alone. The barrels' pivot is 1 m up, which is why targets meant to be level with them
// sit at y = 1.
struct TurretWorld : TestWorld {
    SimpleTurret* turret = nullptr;
    Transform* base = nullptr;
    Transform* barrels = nullptr;
    std::vector<DefenceRaise> raises;
    TurretWorld() : TestWorld({.physics = true}) {
        engine.scenes().CreateScene("Range");
        Entity* root = Entity::Create("Turret");
        Entity* b = Entity::Create("Base");
        b->SetParent(root, false);
        Entity* g = Entity::Create("Barrels");
        g->SetParent(b, false);
        g->transform().SetLocalPosition({0, 1, 0});
        turret = root->AddComponent<SimpleTurret>();
        turret->turretBase = base = &b->transform();
        turret->turretBarrels = barrels = &g->transform();
        turret->limitTraverse = true;
        turret->triggerAndTarget.AddListener([this](Transform* t, bool on) { raises.push_back({t, on}); });
    }
    Transform* TargetAt(Vec3 p) {
        Entity* t = Entity::Create("Target");
        t->transform().SetPosition(p);
        return &t->transform();
    }
    // Base yaw, degrees, -180..180, positive right; barrel pitch, degrees, positive up.
    float Yaw() const { return SimpleScanner::CyclicToPositiveNegativeAngles(Quaternion::EulerAngles(base->localRotation()).y); }
    // A negative turn about x raises the muzzle, hence the minus sign: a local x of 340° becomes
    // -20 and reads as 20 up.
    float Up() const { return -SimpleScanner::CyclicToPositiveNegativeAngles(Quaternion::EulerAngles(barrels->localRotation()).x); }
};

TEST(SimpleTurret, TraverseLimitsHoldTheBaseAndBarrelsAtTheirBounds) {
    struct Case { const char* name; Vec3 target; float yaw, up; };
    // The test sets no bounds, so these are the component's own: 60° to either side, 60° up and 5°
    // down. The last row lies inside them all and must be reached exactly: 0.5236 rad is 30° and
    // 0.349 rad is 20°, which puts the target at about (500, 365, 866), including the 1 m of the
    // barrels' pivot.
    const Case cases[] = {
        {"90 deg right", {1000, 1, 0}, 60, 0},
        {"90 deg left", {-1000, 1, 0}, -60, 0},
        {"straight above", {0, 1000, 0}, 0, 60},
        {"below the depression", {0, -1000, 1000}, 0, -5},
        {"30 deg right, 20 up", {1000 * std::sin(0.5236f), 1 + 1000 * std::tan(0.349f), 1000 * std::cos(0.5236f)}, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurretWorld w;
        w.turret->SetTargetExternally(w.TargetAt(c.target));
        w.RunSeconds(5.f); // 150 deg of base travel at 30 deg/s
        EXPECT_NEAR(w.Yaw(), c.yaw, 0.1);
        EXPECT_NEAR(w.Up(), c.up, 0.3);
    }
}

TEST(SimpleTurret, AtItsLimitTheTurretNeverEntersTheSolution) {
    TurretWorld w;
    w.turret->SetTargetExternally(w.TargetAt({1000, 1, 0}));
    w.RunSeconds(5.f);
    EXPECT_FALSE(w.turret->InFireSolution());
    // The target is 90° to the right and the base stops at 60°, so 30° remain between the aim and
    // the target however long the turret waits.
    EXPECT_NEAR(w.turret->angle2target, 30, 0.1);
    ASSERT_EQ(w.raises.size(), 1u) << "only the first frame's change from the initial true";
    EXPECT_FALSE(w.raises[0].on);
}

TEST(SimpleTurret, TheTriggerTurnsOnWithinThresholdAndOffOnceWhenTheTargetGoes) {
    TurretWorld w;
    // Made now but handed over later, so the first frames run without a target. It lies about
    // 20.6° to the right and level with the barrels, well inside the traverse limits, so the
    // turret can reach it.
    Transform* t = w.TargetAt({300, 1, 800});
    w.Frame();
    ASSERT_EQ(w.raises.size(), 1u) << "the first frame without a target raises (none, false)";
    EXPECT_EQ(w.raises[0].target, nullptr);
    EXPECT_FALSE(w.raises[0].on);
    w.RunFrames(10);
    EXPECT_EQ(w.raises.size(), 1u) << "raised once";
    w.turret->SetTargetExternally(t);
    ASSERT_TRUE(w.RunUntil([&] { return w.turret->InFireSolution(); }, 600));
    EXPECT_LT(w.turret->angle2target, 0.2f);
    ASSERT_EQ(w.raises.size(), 2u);
    EXPECT_EQ(w.raises[1].target, t);
    EXPECT_TRUE(w.raises[1].on);
    // Taking the target away has to raise the off event within one frame, while the base is still
    // turned towards the old bearing. The swing back to rest that follows must raise nothing more,
    // so the count is still 3 at the end.
    w.turret->SetTargetExternally(nullptr);
    w.Frame();
    ASSERT_EQ(w.raises.size(), 3u);
    EXPECT_FALSE(w.raises[2].on);
    ASSERT_TRUE(w.RunUntil([&] { return w.turret->atRest; }, 600));
    EXPECT_NEAR(Quaternion::Angle(w.base->localRotation(), Quaternion::Identity()), 0, 1e-3);
    EXPECT_EQ(w.raises.size(), 3u);
}

TEST(SimpleTurret, TheBarrelsTurnAtTwiceTheBaseRateInTheFrameOrThePhysicsStep) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "physics step" : "frame");
        TurretWorld w;
        w.turret->limitTraverse = false;
        // The same rates must hold whichever loop does the turning, so both passes share their
        // expected angles.
        w.turret->runRotationsInFixed = fixed;
        // 45 deg right in the turret's frame and 45 deg up from the barrels' pivot.
        w.turret->SetTargetExternally(w.TargetAt({1000, 1 + 1414.2f, 1000}));
        // The target's rise of 1414.2 m equals its horizontal distance, √(1000² + 1000²), hence
        // 45° up. Half a second stops both axes short of their 45°, so the angles reached measure
        // the rates. The tolerances are what each axis covers in 0.02 s: 0.6° for the base and
        // 1.2° for the barrels.
        w.RunSeconds(0.5f);
        EXPECT_NEAR(w.Yaw(), 15, 0.6) << "30 deg/s for 0.5 s";
        EXPECT_NEAR(w.Up(), 30, 1.2) << "60 deg/s for 0.5 s";
    }
}

// ---------------------------------------------------------------- surface-to-air site

struct SamWorld : TestWorld {
    SamDeployment* deployer = nullptr;
    Entity* site = nullptr;
    SamWorld() : TestWorld({.physics = true, .offline = true}) {
        engine.scenes().CreateScene("Island");
        Frame();
    }
    // The deployer places its site at its first frame, over the ground made before it.
    void MakeDeployer() {
        // Call Slope before this: these frames let the hill pass through the physics before the
        // deployer exists and looks for ground.
        RunFrames(2);
        site = Entity::Create("SamSite");
        site->AddComponent<SphereCollider>()->radius = 2;
        Entity* base = Entity::Create("EnemyBase");
        base->transform().SetPosition({0, 0, 5000});
        Entity* d = Entity::Create("Deployer");
        // The height of 7 m comes back as the expected height of the site over open water, where
        // there is no ground to land on.
        d->transform().SetPosition({0, 7, 0});
        deployer = d->AddComponent<SamDeployment>();
        deployer->samToDeploy = site->AddComponent<SimpleScanner>();
        deployer->enemyBase = &base->transform();
        // The envelope is the full width of the sector, so 60 means 30° to either side of +z,
        // which is both the way to the enemy base and the deployer's own unturned forward.
        deployer->deployEnvelopeAngle = 60;
        deployer->minDeployRange = 1000;
        deployer->maxDeployRange = 2000;
        deployer->raycastHeight = 500;
    }
    // A slope of `deg` degrees about z, through (0, 50, 1500).
    void Slope(float deg) {
        // The box reaches from z = 0 to 3000 and, even when tilted by 20°, about 1400 m to either
        // side. Sites lie at most 2000 m out and 30° off, so at most 1000 m sideways, and land on
        // it. The highest such point is about 425 m, below the raycastHeight of 500.
        Entity* g = Entity::Create("Hill");
        g->transform().SetPosition({0, 50, 1500});
        g->transform().SetRotation(Quaternion::Euler(0, 0, deg));
        g->AddComponent<BoxCollider>()->size = Vec3(3000, 20, 3000);
    }
};

// A player-manned turret on a ship. The mount is moved off the origin and turned 90°, so an angle
// or position taken in the wrong frame shows up as a large error. Turret and relay sit on the same
// root, and the input and output managers are components the tests write to and read from
// directly.
struct MannedTurretWorld : TestWorld {
    SimpleInputManager* sim = nullptr;
    SimpleOutputManager* som = nullptr;
    PlayerTurret* turret = nullptr;
    TurretRelay* relay = nullptr;
    Transform* base = nullptr;
    Transform* barrels = nullptr;
    std::vector<DefenceRaise> raises;
    MannedTurretWorld() {
        engine.scenes().CreateScene("Deck");
        Entity* managers = Entity::Create("Managers");
        sim = managers->AddComponent<SimpleInputManager>(); // no input module: the axes stay as set
        som = managers->AddComponent<SimpleOutputManager>();
        Entity* root = Entity::Create("Gun Mount");
        root->transform().SetPosition({10, 5, -20});
        root->transform().SetRotation(Quaternion::Euler(0, 90, 0)); // the ship heads east
        Entity* b = Entity::Create("Base");
        b->SetParent(root, false);
        Entity* g = Entity::Create("Barrels");
        g->SetParent(b, false);
        g->transform().SetLocalPosition({0, 1.5f, 0.5f});
        turret = root->AddComponent<PlayerTurret>();
        turret->turretBase = base = &b->transform();
        turret->turretBarrels = barrels = &g->transform();
        relay = root->AddComponent<TurretRelay>();
        turret->triggerAndTarget.AddListener([this](Transform* t, bool on) { raises.push_back({t, on}); });
    }
};

TEST(PlayerTurret, TheSticksTurnTheBaseAndRaiseTheBarrelsWithinTheLimits) {
    struct Case { const char* name; float roll, pitch, seconds; bool limit; float baseAngle, barrelAngle; };
    // Both axes turn at 30°/s times the stick, so half stick for 2 s gives 30°. With limits on,
    // the 90° that 3 s of full stick would give is cut to 60°, and 30° of depression is cut to 5°.
    // Barrel angles are negative upwards.
    const Case cases[] = {
        {"full right for 1 s", 1, 0, 1, true, 30, 0},
        {"half left for 2 s", -0.5f, 0, 2, true, -30, 0},
        {"right past the traverse", 1, 0, 3, true, 60, 0},
        {"left past the traverse", -1, 0, 3, true, -60, 0},
        {"no limits: right on round", 1, 0, 3, false, 90, 0},
        {"pulled up past the elevation", 0, -1, 3, true, 0, -60},
        {"pushed down past the depression", 0, 1, 1, true, 0, 5},
        {"both at once", 0.5f, -0.5f, 2, true, 30, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MannedTurretWorld w;
        w.turret->limitTraverse = c.limit;
        w.sim->rollAxis = c.roll;
        w.sim->pitchAxis = c.pitch;
        w.RunSeconds(c.seconds);
        EXPECT_FLOAT_EQ(w.turret->xInput, c.roll);
        EXPECT_FLOAT_EQ(w.turret->yInput, c.pitch);
        EXPECT_NEAR(w.turret->baseAngle, c.baseAngle, 0.6);
        EXPECT_NEAR(w.turret->barrelAngle, c.barrelAngle, 0.6);
        // The transforms have to agree with the angle fields, with pure yaw on the base and pure
        // pitch on the barrels; any mix of the two would tilt the gun as it traverses.
        EXPECT_LT(Quaternion::Angle(w.base->localRotation(), Quaternion::Euler(0, w.turret->baseAngle, 0)), 0.01f);
        EXPECT_LT(Quaternion::Angle(w.barrels->localRotation(), Quaternion::Euler(w.turret->barrelAngle, 0, 0)), 0.01f);
        // A negative pitch raises the muzzle; the base turns the barrels with it.
        const Vec3 local = w.turret->transform().InverseTransformDirection(w.barrels->forward());
        // The direction was taken into the mount's frame, which removes the ship's 90° heading, so
        // the height of the unit vector gives the elevation directly.
        EXPECT_NEAR(std::asin(local.y) * Mathf::Rad2Deg, -c.barrelAngle, 0.1);
        // atan2 answers within -180..180, so an expected angle past 180 is folded first: 270 would
        // be compared as -90.
        EXPECT_NEAR(std::atan2(local.x, local.z) * Mathf::Rad2Deg, c.baseAngle > 180 ? c.baseAngle - 360 : c.baseAngle, 0.1);
    }
}

TEST(PlayerTurret, TheTriggerFollowsTheFireButtonRaisingOnlyOnChanges) {
    MannedTurretWorld w;
    Entity* drone = Entity::Create("Drone");
    w.turret->SetTargetExternally(&drone->transform());
    EXPECT_TRUE(w.turret->trigger()) << "starts on";
    w.RunFrames(3);
    ASSERT_EQ(w.raises.size(), 1u) << "the released button turns it off on the first frame, once";
    EXPECT_FALSE(w.raises[0].on);
    EXPECT_EQ(w.raises[0].target, &drone->transform());
    w.sim->fireButton = true;
    w.RunFrames(3);
    ASSERT_EQ(w.raises.size(), 2u);
    EXPECT_TRUE(w.raises[1].on);
    EXPECT_TRUE(w.turret->trigger());
    // The target and the button change before the same frame, so one event has to carry both: off,
    // with the target already null.
    w.turret->SetTargetExternally(nullptr);
    w.sim->fireButton = false;
    w.Frame();
    ASSERT_EQ(w.raises.size(), 3u);
    EXPECT_EQ(w.raises[2].target, nullptr);
    EXPECT_FALSE(w.raises[2].on);
}

// The relay writes the barrels' world position and rotation into the output manager's aircraft
// fields, so the HUD shows the gun's aim as if it were an aircraft's attitude.
TEST(TurretRelay, TheHudReadsTheBarrelsAimAndTheRadarsTarget) {
    MannedTurretWorld w;
    w.turret->limitTraverse = true;
    w.sim->rollAxis = 1;
    w.sim->pitchAxis = -1;
    w.RunSeconds(1.f); // base 30 deg right of the ship's east heading, barrels 30 deg up
    EXPECT_LT(Vector3::Distance(w.som->aircraftPosition, w.barrels->position()), 1e-4f);
    const Vec3 euler = Quaternion::EulerAngles(w.barrels->rotation());
    EXPECT_LT(Vector3::Distance(w.som->aircraftRotation, euler), 1e-3f);
    EXPECT_NEAR(w.som->aircraftHeading, 120, 0.6) << "east plus the base's turn";
    // Pitch keeps the sign of the rotation: barrels 30° up read as 330° and fold to -30.
    EXPECT_NEAR(SimpleScanner::CyclicToPositiveNegativeAngles(w.som->aircraftRotation.x), -30, 0.6);

    Entity* drone = Entity::Create("Drone");
    w.relay->ReceiveTargetInformationFromRadar(&drone->transform());
    EXPECT_EQ(w.som->radarTrackedTarget.Get(), &drone->transform());
    // A null from the radar has to clear the tracked target, not leave the last one on display.
    w.relay->ReceiveTargetInformationFromRadar(nullptr);
    EXPECT_EQ(w.som->radarTrackedTarget.Get(), nullptr);
}

TEST(SamDeployment, TheSiteLandsOnTheGroundBelowItsRandomPointWithItsUpAlongTheNormal) {
    struct Case { float slope; bool ground; };
    // Level ground checks the height, the 20° slope checks the tilt as well, and the last row has
    // no hill, so the site must keep the deployer's height and stand upright.
    for (const Case c : {Case{0, true}, Case{20, true}, Case{0, false}}) {
        SCOPED_TRACE(std::to_string(c.slope) + (c.ground ? " ground" : " open water"));
        SamWorld w;
        if (c.ground) w.Slope(c.slope);
        w.MakeDeployer();
        // Seeded right before the frame in which the deployer draws its point, so a row tests the
        // same point on every run.
        Random::InitState(7);
        w.Frame();
        const Vec3 p = w.site->transform().position();
        // deployVector is the offset from the deployer, which stands at x = 0 and z = 0, so the
        // site's x and z can be compared with it directly.
        const Vec3 v = w.deployer->deployVector;
        EXPECT_NEAR(p.x, v.x, 1e-3);
        EXPECT_NEAR(p.z, v.z, 1e-3);
        const float range = Vector3::Magnitude(v);
        EXPECT_GE(range, 1000.f);
        EXPECT_LE(range, 2000.f);
        EXPECT_LE(Vector3::Angle(v, Vector3::Forward()), 30.f + 1e-3f);
        // A positive turn about z makes the face rise towards +x and leans its normal towards -x.
        // At 20° and p.x = 500 the expected height is 50 + 10.6 + 182.0 = 242.6 m.
        Vec3 normal = c.ground ? Quaternion::Euler(0, 0, c.slope) * Vector3::Up() : Vector3::Up();
        // Height on the slope's top face (10 m above its centre plane) below that point.
        const float expected = c.ground ? 50 + 10.f / std::cos(c.slope * Mathf::Deg2Rad) + std::tan(c.slope * Mathf::Deg2Rad) * p.x
                                        : 7.f;
        EXPECT_NEAR(p.y, expected, 0.3); // ray tests on large boxes are good to a few decimetres
        EXPECT_LT(Vector3::Angle(w.site->transform().up(), normal), 0.1f);
    }
}

TEST(SamDeployment, TheSectorSpansTheEnvelopeAndTheRangeBand) {
    SamWorld w;
    w.MakeDeployer();
    // SiteFor takes two fractions from 0 to 1, so the sector's corners can be tested without the
    // random draw: both at 0 give -30° and 1000 m, both at 1 give 30° and 2000 m.
    const Vec3 left = w.deployer->SiteFor(0, 0) - w.deployer->transform().position();
    const Vec3 right = w.deployer->SiteFor(1, 1) - w.deployer->transform().position();
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), left, Vector3::Up()), -30, 0.01);
    EXPECT_NEAR(Vector3::Magnitude(left), 1000, 0.5);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), right, Vector3::Up()), 30, 0.01);
    EXPECT_NEAR(Vector3::Magnitude(right), 2000, 0.5);
}

// ---------------------------------------------------------------- flak

struct FlakWorld : TestWorld {
    FlakWorld() : TestWorld({.physics = true, .offline = true}) {
        // The burst is a bare template with a tag, so bursts are counted by finding the entities
        // that carry it. They stay in the scene, so the count adds up over a test.
        engine.scenes().RegisterTemplateText("FlakBurst", R"({"name": "FlakBurst", "tag": "FlakBurst"})");
        engine.scenes().CreateScene("Sky");
        Frame();
        Entity* ground = Entity::Create("Ground");
        // The top face is at y = -0.5, which leaves it 1 m below a shell at y = 0.5 and inside the
        // 5 m proximity check. The ground alone must not set a shell off.
        ground->transform().SetPosition({0, -1, 0});
        ground->AddComponent<BoxCollider>()->size = Vec3(1000, 1, 1000);
    }
    FlakEffect* Shell(Vec3 at) {
        Entity* s = Entity::Create("Shell");
        s->transform().SetPosition(at);
        s->AddComponent<SphereCollider>()->radius = 0.2f;
        auto* f = s->AddComponent<FlakEffect>();
        f->effectPrefab.name = "FlakBurst";
        f->proximityCheckDist = 5;
        f->maxSpawnDist = 2;
        return f;
    }
    SimpleHealthAndDamage* Aircraft(Vec3 at, bool ai) {
        Entity* a = Entity::Create(ai ? "Bandit" : "Player");
        a->transform().SetPosition(at);
        a->AddComponent<SphereCollider>()->radius = 1;
        // Apart from the entity's name, this component is all that tells a bandit from a player,
        // and flak damages the bandit and spares the player.
        if (ai) a->AddComponent<AiFlying>()->enabled();
        auto* h = a->AddComponent<SimpleHealthAndDamage>();
        h->health = h->maxHealth = 100;
        return h;
    }
    int Bursts() const { return static_cast<int>(FindEntitiesWithTag("FlakBurst").size()); }
};

TEST(FlakEffect, AShellNearAnAiAircraftDamagesItEveryStepAndBurstsOnce) {
    FlakWorld w;
    SimpleHealthAndDamage* bandit = w.Aircraft({3, 0.5f, 0}, true);
    FlakEffect* shell = w.Shell({0, 0.5f, 0}); // 3 m away, its own collider and the ground inside 5 m
    const float before = bandit->health;
    w.RunFrames(30);
    // Damage is dealt per physics step, not per frame, so the run is converted into steps at 0.1
    // points each. Frames of 1/60 s and steps of 0.02 s, for example, would give 25 steps and 2.5
    // points. The tolerance of 0.15 allows for one step more or less.
    const int steps = static_cast<int>(std::lround(30 * w.frameTime() / Time::fixedDeltaTime()));
    EXPECT_NEAR(before - bandit->health, 0.1f * steps, 0.15f);
    EXPECT_GT(before - bandit->health, 0.f);
    EXPECT_EQ(w.Bursts(), 1);
    // Switching a shell off ends it, and a shell that has not burst yet bursts then; this one
    // already has, so the count must stay at 1.
    shell->entity().SetActive(false);
    EXPECT_EQ(w.Bursts(), 1) << "already burst this activation";
    shell->entity().SetActive(true);
    w.Frame();
    EXPECT_EQ(w.Bursts(), 2) << "a new activation bursts again";
}

TEST(FlakEffect, AnotherClientsCopyOfAShellBurstsButOnlyTheFiringClientsCopyDamages) {
    struct Case { const char* name; bool remote; bool damages; };
    const Case cases[] = {{"the firing client's shell", false, true}, {"a copy of another client's shot", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlakWorld w;
        SimpleHealthAndDamage* bandit = w.Aircraft({3, 0.5f, 0}, true);
        // A fired shell: the projectile waits switched off until launched, and is launched here.
        Entity* shell = Entity::Create("Shell");
        shell->transform().SetPosition({0, 0.5f, 0});
        auto* projectile = shell->AddComponent<SimpleProjectile>();
        // With no speed the shell stays 3 m from the bandit, and its life of 10 outlasts the ten
        // frames, so neither flight nor expiry affects the result.
        projectile->speed = 0;
        projectile->life = 10;
        projectile->remoteShot = c.remote;
        auto* flak = shell->AddComponent<FlakEffect>();
        flak->effectPrefab.name = "FlakBurst";
        flak->proximityCheckDist = 5;
        shell->SetActive(true);
        w.RunFrames(10);
        EXPECT_EQ(bandit->health < 100.f, c.damages) << bandit->health;
        EXPECT_EQ(w.Bursts(), 1) << "every copy shows the burst";
    }
}

TEST(FlakEffect, PlayersAreSparedAndALonelyShellBurstsAtItsEnd) {
    FlakWorld w;
    SimpleHealthAndDamage* player = w.Aircraft({3, 0.5f, 0}, false);
    FlakEffect* shell = w.Shell({0, 0.5f, 0});
    w.RunFrames(30);
    EXPECT_EQ(player->health, 100.f);
    EXPECT_EQ(w.Bursts(), 0);
    // Nothing has set the shell off so far, so its end does. The burst appears at a random offset,
    // which the checks below hold to maxSpawnDist, 2 m, on each axis separately.
    shell->entity().SetActive(false);
    ASSERT_EQ(w.Bursts(), 1);
    const Vec3 off = FindEntitiesWithTag("FlakBurst")[0]->transform().position() - Vec3(0, 0.5f, 0);
    EXPECT_LE(std::fabs(off.x), 2.f);
    EXPECT_LE(std::fabs(off.y), 2.f);
    EXPECT_LE(std::fabs(off.z), 2.f);
}

} // namespace
} // namespace vel
