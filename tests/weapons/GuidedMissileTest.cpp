// Guided missiles: the phases and their speeds, lead, the lock cone, the proximity fuse, the
// missing ground, and the camera that shows the flight and the impact.
#include <gtest/gtest.h>

#include <cmath>

#include "WeaponsTestUtil.h"
#include "damage/HealthAndDamage.h"
#include "flight/SimpleFlight.h"
#include "platform/input/TouchControls.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "weapons/ProjectileCamera.h"
#include "weapons/Seeker.h"
#include "weapons/SmartProjectile.h"

namespace vel {
namespace {

// A pooled missile with the defaults (15 s of life), a damage component and a camera child
// whose viewport is the top-right corner; its rigid body lets it drop.
constexpr const char* kMissile = R"({"name": "Missile", "tag": "Missile", "layer": 2, "components": [
    {"type": "RigidBody", "mass": 80, "useGravity": false},
    {"type": "SmartProjectile", "endAction": "deactivate"},
    {"type": "Seeker"},
    {"type": "DoDamage", "doDamage": 50, "destroyEffect": "Spark"}],
  "children": [{"name": "Cam", "position": [0, 0, 1], "components": [
    {"type": "Camera", "rect": [0.7, 0.7, 0.3, 0.3], "depth": 5},
    {"type": "ProjectileCamera"}]}]})";

struct MissileWorld : WeaponsWorld {
    ObjectPooler* pool = nullptr;
    Camera* main = nullptr;
    explicit MissileWorld(bool ground = true, const char* missileText = kMissile) {
        engine.scenes().RegisterTemplateText("Missile", missileText);
        // The ground lies 2 km down, out of the way of the flights, but it has to be there: a
        // missile with no collider beneath it explodes on its first frame. Passing false asks for
        // just that.
        if (ground) {
            Entity* g = Entity::Create("Ground");
            g->transform().SetPosition({0, -2000, 0});
            g->AddComponent<PlaneCollider>()->size = 1e6f;
        }
        Entity* cam = Entity::Create("Main Camera");
        cam->SetTag("MainCamera");
        main = cam->AddComponent<Camera>();
        // The pool lists its objects in this order, so indices 0 and 1 are the missiles and the
        // Sparks begin at 2. Tests below index into it and depend on that.
        pool = MakePool({{2, {"Missile"}, true}, {4, {"Spark"}, true}});
        Frame();
    }
    // Activation is the launch, so position, target and `setup` all come before SetActive(true).
    // Nothing here undoes what `setup` changed when the same missile is handed out again.
    Entity* Launch(Vec3 at = Vec3(0.f), Transform* target = nullptr, std::function<void(SmartProjectile&)> setup = {}) {
        Entity* e = pool->GetPooledObject("Missile");
        e->transform().SetPosition(at);
        e->transform().SetRotation(Quaternion::Identity());
        e->GetComponent<Seeker>()->target = target;
        if (setup) setup(*e->GetComponent<SmartProjectile>());
        e->SetActive(true);
        return e;
    }
    // The entity is inactive while it is built, so maxHealth and health are both set before the
    // component first becomes active.
    Entity* Target(Vec3 at, float health = 100) {
        Entity* t = Entity::Create("Target");
        t->SetActive(false);
        t->transform().SetPosition(at);
        auto* h = t->AddComponent<SimpleHealthAndDamage>();
        h->maxHealth = h->health = health;
        t->SetActive(true);
        return t;
    }
};

TEST(Damp, ClosesTheGapByTheExponentialWhateverTheFrameRate) {
    // The step is a + (b - a) × (1 - e^(-lambda × dt)), with the factor kept within 0 to 1. For
    // 0.5 over 1 s the factor is 0.393, and 700 × 0.393 = 275.4. A dt of -1 would give -0.649,
    // which is raised to 0 and leaves `a` unchanged.
    struct Case { float a, b, lambda, dt, want; };
    const Case cases[] = {
        {0, 700, 0.5f, 1, 700 * (1 - std::exp(-0.5f))},   // 275.4
        {0, 700, 0.5f, 2, 700 * (1 - std::exp(-1.f))},    // 442.5
        {442.5f, 200, 0.5f, 0, 442.5f},                    // no time, no change
        {0, 700, 0.5f, -1, 0},                             // the factor never goes below 0
        {0, 700, 1e6f, 1, 700},                            // nor above 1
    };
    for (const Case& c : cases) EXPECT_NEAR(SmartProjectile::Damp(c.a, c.b, c.lambda, c.dt), c.want, 0.1f);
    // Sixty small steps make the same second as one big one.
    float s = 0;
    // Each step leaves e^(-0.5/60) of the gap, and sixty of those multiply to e^(-0.5), the same
    // as the single step of 1 s.
    for (int i = 0; i < 60; ++i) s = SmartProjectile::Damp(s, 700, 0.5f, 1.f / 60);
    EXPECT_NEAR(s, 275.4f, 0.1f);
}

// The default phases are 1 s of drop, 2 s of boost toward 700 and 12 s of cruise toward 200. The
// checks fall at 0.99, 1.99, 2.99, 5.99, 14.89 and 15.09 s after launch.
TEST(SmartProjectile, WithTheDefaultsItDropsBoostsCruisesAndEndsFifteenSecondsAfterLaunch) {
    MissileWorld w;
    Entity* m = w.Launch(Vec3(0, 100, 0));
    auto* p = m->GetComponent<SmartProjectile>();
    w.RunSeconds(0.99f);
    EXPECT_FLOAT_EQ(p->speed, 0.f) << "no forward speed while it drops";
    EXPECT_NEAR(m->transform().position().z, 0.f, 1e-3f);
    // 0.99 s of free fall is about 4.8 m, which puts the missile near 95.2.
    EXPECT_LT(m->transform().position().y, 96.f) << "it fell";
    w.RunSeconds(1.f);
    EXPECT_NEAR(p->speed, 275.f, 4.f) << "1 s of boost";
    w.RunSeconds(1.f);
    EXPECT_NEAR(p->speed, 442.f, 4.f) << "2 s of boost";
    // Three seconds into cruise, at the same rate of 0.5, the excess of about 242 over the cruise
    // speed has shrunk by e^(-1.5) to about 54, so the speed is near 254.
    w.RunSeconds(3.f);
    EXPECT_LT(p->speed, 300.f);
    EXPECT_GT(p->speed, 200.f) << "slowing toward the cruise speed";
    w.RunSeconds(8.9f);
    EXPECT_NEAR(p->speed, 200.f, 5.f);
    EXPECT_TRUE(m->activeSelf()) << "14.9 s";
    w.RunSeconds(0.2f);
    EXPECT_FALSE(m->activeSelf()) << "1 + 2 + 12 = 15 s";
    // Running out of life is not an impact, and impactEnd tells the two endings apart. The speed
    // is back at 0, ready for the next launch from the pool.
    EXPECT_FALSE(p->impactEnd);
    EXPECT_FLOAT_EQ(p->speed, 0.f);
}

TEST(SmartProjectile, LeadAimsWhereTheTargetWillBe) {
    struct Case {
        SmartProjectile::TrackingType tracking;
        float speed;
        Vec3 want;
    };
    // A target 2000 m ahead crossing at 200 m/s (it moved 200/60 m in the last frame).
    const float dt = 1.f / 60;
    const Vec3 target(0, 0, 2000), last(-200 * dt, 0, 2000);
    const Case cases[] = {
        {SmartProjectile::TrackingType::lead, 400, Vec3(1000, 0, 2000)}, // 5 s to get there
        {SmartProjectile::TrackingType::pursuit, 400, target},
        {SmartProjectile::TrackingType::lead, 0, target}, // not moving yet: no lead
    };
    // The target's velocity comes from its last two positions: 200/60 m in 1/60 s is 200 m/s. At
    // 400 m/s the 2000 m take 5 s, in which the target moves 5 × 200 = 1000 m along x. At speed 0
    // there is no such time, so the aim must fall back to the target itself.
    for (const Case& c : cases) {
        Vec3 aim = SmartProjectile::AimPoint(c.tracking, Vec3(0.f), target, last, c.speed, dt);
        EXPECT_NEAR(Vector3::Distance(aim, c.want), 0.f, 0.5f) << static_cast<int>(c.tracking) << " " << c.speed;
    }
    // In flight a lead missile turns further ahead of a crossing target than a pursuit missile.
    float heading[2] = {0, 0}; // off the bearing to the target, degrees
    // The index doubles as the mode: heading[0] is the pursuit flight and heading[1] the lead
    // flight.
    for (int lead = 0; lead < 2; ++lead) {
        MissileWorld w;
        Entity* t = w.Target({0, 0, 2000});
        Entity* m = w.Launch(Vec3(0.f), &t->transform(), [&](SmartProjectile& p) {
            p.trackingType = lead ? SmartProjectile::TrackingType::lead : SmartProjectile::TrackingType::pursuit;
            p.initialAction = SmartProjectile::InitialAction::offset;
            p.boostRateOfTurn = 720; // turns as fast as it likes: where it points is its aim point
            p.lambda = 50;
        });
        // 150 frames are 2.5 s, which ends inside the boost phase (1 s to 3 s with the defaults).
        // The target moves before each frame, so the missile always steers by its newest position.
        for (int i = 0; i < 150; ++i) {
            t->transform().Translate(Vec3(200 * w.frameTime(), 0, 0), Transform::Space::World);
            w.Frame();
        }
        const Vec3 f = m->transform().forward();
        const Vec3 to = t->transform().position() - m->transform().position();
        // Both angles are measured from +z toward +x, the way the target crosses, and 57.2958
        // turns radians into degrees. A positive difference therefore means the nose points ahead
        // of the target.
        heading[lead] = std::atan2(f.x, f.z) * 57.2958f - std::atan2(to.x, to.z) * 57.2958f;
    }
    EXPECT_NEAR(heading[0], 0.f, 0.5f) << "pursuit points at the target";
    EXPECT_GT(heading[1], 5.f) << "lead points ahead of it";
}

TEST(SmartProjectile, TheLockConeDropsTargetsOnItsEdgeAndPastItsRange) {
    struct Case { float angle, range; bool held; };
    // The cone's edge itself counts as outside, so 45 degrees loses the target and 44.9 keeps it.
    // The two range cases sit 1 m either side of 5000 m.
    const Case cases[] = {{45, 1000, false}, {44.9f, 1000, true}, {0, 5001, false}, {0, 4999, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " deg at " + std::to_string(c.range) + " m");
        MissileWorld w;
        const float r = c.angle / 57.29578f;
        // The missile starts at the origin facing +z, so sine and cosine place the target at
        // exactly the wanted angle and distance.
        Entity* t = w.Target({c.range * std::sin(r), 0, c.range * std::cos(r)});
        Entity* m = w.Launch(Vec3(0.f), &t->transform(), [](SmartProjectile& p) {
            p.restrict = true;
            // The offset launch replaces the default drop, so the geometry is still the one set up
            // above when the single frame checks the lock.
            p.initialAction = SmartProjectile::InitialAction::offset;
        });
        w.Frame();
        EXPECT_EQ(m->GetComponent<Seeker>()->target.Get() != nullptr, c.held);
    }
}

TEST(SmartProjectile, TheProximityFuseFiresInsideItsDistanceWithTheTargetStruck) {
    // The two gaps straddle the default fuse distance of 50 m. Target() adds no collider and sits
    // to the side of the flight path, so damage can only come from the fuse.
    for (float gap : {49.f, 51.f}) {
        SCOPED_TRACE(gap);
        MissileWorld w;
        Entity* t = w.Target({gap, 0, 0});
        Entity* m = w.Launch(Vec3(0.f), &t->transform(), [](SmartProjectile& p) {
            p.proximityFuse = true;
            p.initialAction = SmartProjectile::InitialAction::offset;
        });
        w.Frame();
        const bool fired = gap < 50;
        EXPECT_EQ(!m->activeSelf(), fired);
        EXPECT_EQ(m->GetComponent<SmartProjectile>()->impactEnd, fired);
        // The missile's DoDamage takes 50, so a struck target falls from 100 to 50.
        EXPECT_FLOAT_EQ(t->GetComponent<SimpleHealthAndDamage>()->health, fired ? 50.f : 100.f);
    }
}

TEST(SmartProjectile, OverGroundWithNoColliderItExplodesAtOnce) {
    MissileWorld w(/*ground=*/false);
    Entity* m = w.Launch(Vec3(0.f));
    w.Frame();
    EXPECT_FALSE(m->activeSelf());
    EXPECT_TRUE(m->GetComponent<SmartProjectile>()->impactEnd);
    // Index 2 is the first Spark, after the two missiles.
    EXPECT_TRUE(w.pool->pooledObjects[2]->activeSelf()) << "its impact effect shows";
}

TEST(SmartProjectile, AWallAheadStopsItOnItsFaceAndTakesTheDamage) {
    MissileWorld w;
    Entity* wall = w.MakeWall(300, 100);
    Entity* m = w.Launch(Vec3(0.f), nullptr, [](SmartProjectile& p) { p.initialAction = SmartProjectile::InitialAction::offset; });
    ASSERT_TRUE(w.RunUntil([&] { return !m->activeSelf(); }, 600));
    // At 300 m/s one frame covers 5 m. Ending within 0.5 m of the face means the missile is put
    // where it hit, not where its step would have carried it.
    EXPECT_NEAR(m->transform().position().z, 300.f, 0.5f);
    EXPECT_FLOAT_EQ(wall->GetComponent<SimpleHealthAndDamage>()->health, 50.f);
}

TEST(ProjectileCamera, TheViewportEasesOutToTheFullScreen) {
    const Vec4 corner(0.7f, 0.7f, 0.3f, 0.3f), full(0, 0, 1, 1);
    struct Case { float t; Vec4 want; };
    // The values fit the ease-out t × (2 - t). At 0.5 it gives 0.75, so x is 0.7 × 0.25 = 0.175
    // and the width 0.3 + 0.7 × 0.75 = 0.825. At 1.02 it gives 1.02 × 0.98 = 0.9996.
    const Case cases[] = {
        {0.5f, {0.175f, 0.175f, 0.825f, 0.825f}},
        {0, corner},
        {1, full},
        {1.02f, corner + (full - corner) * 0.9996f}, // t is not clamped: the last frame falls just short
    };
    for (const Case& c : cases) {
        Vec4 r = ProjectileCamera::EaseRect(corner, full, c.t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.want[i], 1e-4f) << "t " << c.t << " component " << i;
    }
}

// The scene of a hand-steered flight: the fire button, and the player's aircraft with its
// flight model and relay.
struct ControlsWorld : MissileWorld {
    Entity* button = nullptr;
    Entity* player = nullptr;
    explicit ControlsWorld(const char* text) : MissileWorld(true, text) {
        button = Entity::Create("b_Fire");
        button->SetTag(kTouchControlTag);
        // The player has a flight model and a relay of its own so that tests can watch control
        // pass to the missile, with this flight suspended and this relay disabled, and come back
        // afterwards.
        player = Entity::Create("Player");
        player->SetTag("PlayerAircraft");
        player->AddComponent<AircraftInput>();
        player->AddComponent<SimpleFlight>();
        player->AddComponent<AircraftRelay>();
        pool->CleanupActiveProjectiles();
        // The pool filled before the button existed; the missile looks again at launch.
        Frame();
    }
};

// Unlike kMissile, this one is steered by hand and carries input, a flight model and a relay. Its
// phases are shortened: cruise begins at 0.5 + 0.5 = 1 s, and life ends at 4 s.
constexpr const char* kManualMissile = R"({"name": "Missile", "tag": "Missile", "layer": 2, "components": [
    {"type": "RigidBody", "mass": 80, "useGravity": false},
    {"type": "SmartProjectile", "endAction": "deactivate", "trackingType": "manual", "initialAction": "offset",
     "initialTime": 0.5, "boostTime": 0.5, "cruiseLife": 3},
    {"type": "Seeker"},
    {"type": "AircraftInput"},
    {"type": "SimpleFlight"},
    {"type": "MissileRelay"},
    {"type": "DoDamage", "doDamage": 50, "destroyEffect": "Spark"}],
  "children": [{"name": "Cam", "position": [0, 0, 1], "components": [
    {"type": "Camera", "rect": [0.7, 0.7, 0.3, 0.3], "depth": 5},
    {"type": "ProjectileCamera"}]}]})";

TEST(ProjectileCamera, AHandSteeredFlightTakesTheScreenAndAnImpactGivesItBackAboutFourSecondsLater) {
    ControlsWorld w(kManualMissile);
    Entity* wall = w.MakeWall(400, 1000);
    Entity* m = w.Launch(Vec3(0.f));
    auto* cam = m->GetComponentInChildren<ProjectileCamera>();
    auto* missileFlight = m->GetComponent<SimpleFlight>();
    auto* playerFlight = w.player->GetComponent<SimpleFlight>();
    EXPECT_FALSE(w.button->activeSelf()) << "hidden at launch";
    EXPECT_TRUE(missileFlight->suspend);
    // Cruise begins at 1 s, so at 1.1 s control has passed over while the view is still growing.
    w.RunSeconds(1.1f); // into cruise: guidance starts and the view grows for 1 s
    EXPECT_FALSE(missileFlight->suspend);
    EXPECT_TRUE(playerFlight->suspend);
    EXPECT_FALSE(w.player->GetComponent<AircraftRelay>()->enabled());
    EXPECT_TRUE(m->GetComponent<MissileRelay>()->enabled());
    w.RunSeconds(1.1f);
    // 2.2 s after launch the one second of growth is over, and the rectangle must be exactly full.
    EXPECT_EQ(cam->cam->rect, Vec4(0, 0, 1, 1));
    EXPECT_FALSE(w.main->enabled()) << "the main camera is off while the missile fills the screen";
    ASSERT_TRUE(w.RunUntil([&] { return !m->activeSelf(); }, 600));
    // The missile also goes inactive when its life ends at 4 s, so the wall's lost health is what
    // shows that it ended by impact.
    ASSERT_LT(wall->GetComponent<SimpleHealthAndDamage>()->health, 1000.f) << "it struck the wall";
    // A child of the missile would vanish when the missile is deactivated, so the camera has to be
    // detached to go on showing the impact.
    EXPECT_EQ(cam->entity().parent(), nullptr) << "the camera stays behind";
    const Vec3 impact = cam->transform().position();
    int frames = 0;
    // The button's return marks the end of the sequence, so the frames until then measure its
    // length. The limit of 600 keeps a sequence that never ends from hanging the test.
    while (!w.button->activeSelf() && frames < 600) {
        w.Frame();
        ++frames;
    }
    EXPECT_NEAR(frames * w.frameTime(), 4.f, 0.1f) << "1 s back, 2 s watching, 1 s contracting";
    // The camera has backed off 500 m from where it was at the impact, measured after the whole
    // sequence.
    EXPECT_NEAR(Vector3::Distance(cam->transform().position(), impact), 500.f, 1.f);
    EXPECT_FALSE(cam->entity().activeSelf()) << "hidden at the end";
    EXPECT_TRUE(w.main->enabled());
    EXPECT_FALSE(playerFlight->suspend);
    EXPECT_TRUE(w.player->GetComponent<AircraftRelay>()->enabled());
}

TEST(ProjectileCamera, AHandSteeredMissileThatRunsOutOfLifeHasNoImpactSequence) {
    ControlsWorld w(kManualMissile);
    Entity* m = w.Launch(Vec3(0.f));
    auto* cam = m->GetComponentInChildren<ProjectileCamera>();
    // 3.9 s is just short of the 4 s life, and the next 0.2 s crosses it.
    w.RunSeconds(3.9f);
    EXPECT_TRUE(m->activeSelf());
    w.RunSeconds(0.2f); // 0.5 + 0.5 + 3 s
    ASSERT_FALSE(m->activeSelf());
    EXPECT_FALSE(m->GetComponent<SmartProjectile>()->impactEnd);
    EXPECT_TRUE(w.button->activeSelf()) << "back at once";
    // The camera is detached only for an impact. Here it stays a child, and control returns in the
    // same frame that ends the flight.
    EXPECT_EQ(cam->entity().parent(), m) << "hidden with the missile";
    EXPECT_TRUE(w.main->enabled());
    EXPECT_FALSE(w.player->GetComponent<SimpleFlight>()->suspend);
}

TEST(ProjectileCamera, ARelaunchCancelsTheOldImpactSequenceAndAMissileThatTookNothingGivesNothingBack) {
    MissileWorld w;
    w.MakeWall(100);
    Entity* m = w.Launch(Vec3(0.f), nullptr, [](SmartProjectile& p) { p.initialAction = SmartProjectile::InitialAction::offset; });
    auto* cam = m->GetComponentInChildren<ProjectileCamera>();
    ASSERT_TRUE(w.RunUntil([&] { return !m->activeSelf(); }, 600));
    // Half a second falls within the first second of the old sequence, so the relaunch interrupts
    // it with the camera still detached.
    w.RunSeconds(0.5f); // backing off
    w.main->SetEnabled(false); // as if another missile had the screen
    // The first of the pool is free again; the pool hands it out for the next launch.
    w.pool->pooledObjects[1]->SetActive(true);
    Entity* again = w.Launch(Vec3(50, 0, 0));
    // The other missile was just marked active, which leaves this one as the only free one. The
    // launch therefore reuses the very missile whose impact sequence is still running.
    ASSERT_EQ(again, m);
    EXPECT_EQ(cam->entity().parent(), m);
    EXPECT_EQ(cam->cam->rect, Vec4(0.7f, 0.7f, 0.3f, 0.3f));
    // The old sequence takes 4 s and was already half a second in, so if it had survived the
    // relaunch it would have hidden the camera by now.
    w.RunSeconds(4.f);
    EXPECT_TRUE(cam->entity().activeSelf()) << "no old sequence hides the camera of the new flight";
    EXPECT_EQ(cam->cam->rect, Vec4(0.7f, 0.7f, 0.3f, 0.3f));
    EXPECT_FALSE(w.main->enabled()) << "a missile that never took the screen never gives it back";
}

// The blend is dView / (nearest reference + dView): 100 / (100 + 100) = 0.5 and 300 / (100 + 300)
// = 0.75. The other rows pin down the cases where that would be 0/0 or infinity over infinity.
// With no reference the result is 0, even when the view distance is infinite as well.
TEST(MissileScaler, TheBlendIsNeverNaN) {
    const float inf = Mathf::Infinity;
    struct Case { float dMin, dMax, dView, want; };
    const Case cases[] = {
        {100, inf, 100, 0.5f},
        {100, inf, 300, 0.75f},
        {0, inf, 0, 0},     // at the camera and at the target
        {100, inf, inf, 1}, // no camera: as far as can be
        {0, inf, inf, 1},
        {inf, inf, 100, 0}, // no reference
        {inf, inf, inf, 0},
        {300, 100, 100, 0.5f}, // the far reference is nearer
    };
    for (const Case& c : cases) {
        float t = MissileScaler::ScaleBlend(c.dMin, c.dMax, c.dView);
        EXPECT_FALSE(std::isnan(t));
        EXPECT_NEAR(t, c.want, 1e-5f) << c.dMin << " " << c.dMax << " " << c.dView;
    }
}

TEST(MissileScaler, AFarMissileGrowsTowardItsScaledSizeAndNoCameraLeavesNoNaN) {
    for (bool camera : {true, false}) {
        SCOPED_TRACE(camera ? "camera" : "no camera");
        WeaponsWorld w;
        Entity* viewer = nullptr;
        if (camera) {
            viewer = Entity::Create("Main Camera");
            viewer->SetTag("MainCamera");
            viewer->AddComponent<Camera>();
        }
        Entity* target = Entity::Create("Target");
        target->transform().SetPosition({0, 0, 100});
        Entity* model = Entity::Create("Model");
        // The model stays inactive until minScaleFactor and minScaleObject are set, so the scaler
        // first becomes active with both in place.
        model->SetActive(false);
        auto* s = model->AddComponent<MissileScaler>();
        s->minScaleFactor = 5;
        s->minScaleObject = &target->transform();
        model->SetActive(true);
        model->transform().SetPosition({0, 0, 300}); // 200 m from the target, 300 from the viewer
        w.Frame();
        const Vec3 scale = model->transform().localScale();
        EXPECT_FALSE(std::isnan(scale.x));
        // With a camera the blend is 300 / (200 + 300) = 0.6, and the scale 1 + (5 - 1) × 0.6 =
        // 3.4. Without one the view distance counts as infinite, the blend is 1 and the scale
        // reaches the full factor of 5.
        EXPECT_NEAR(scale.x, camera ? 1 + 4 * 0.6f : 5.f, 1e-3f);
    }
}

} // namespace
} // namespace vel
