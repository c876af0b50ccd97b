/*
 * Flies a single aircraft through the flight model and checks speed, stall, attitude and published
 * state. Flying builds the world and an aircraft at 2000 m with the player's input switched off; a
 * test then writes commands into AircraftInput, runs frames and reads the outcome from
 * SimpleFlight, the transform or the rigid body. Setting the engine response equal to the throttle
 * takes the engine's own lag out of a test and leaves the speed's.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FlightTestUtil.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"

using namespace vel;

namespace {
struct Flying {
    FlightWorld w;
    Entity* a = nullptr;
    SimpleFlight* f = nullptr;
    AircraftInput* in = nullptr;
    explicit Flying(Vec3 euler = {0, 0, 0}, bool body = false, bool triAxis = false) {
        a = w.MakeAircraft({0, 2000, 0}, euler, body);
        f = a->GetComponent<SimpleFlight>();
        in = a->GetComponent<AircraftInput>();
        a->GetComponent<SimpleInput>()->SetEnabled(false); // the tests write the commands themselves
        in->triAxis = triAxis;
    }
};
} // namespace

TEST(FlightModel, SpeedFollowsThrottleGravityAndGear) {
    struct Case {
        const char* what;
        Vec3 euler;
        float throttle;
        bool gearDown;
        float seconds;
        float expected;
        float tolerance;
    };
    // Level at full throttle the engine is already at 1, so only the inertia lag remains:
    // 200 × (1 − e^(−0.1 × 10)) after 10 s.
    const Case cases[] = {
        {"level, time constant 10 s", {0, 0, 0}, 1.f, false, 10.f, 200.f * (1.f - std::exp(-1.f)), 2.5f},
        {"level, long run", {0, 0, 0}, 1.f, false, 80.f, 200.f, 1.f},
        {"gear down halves it", {0, 0, 0}, 1.f, true, 80.f, 100.f, 1.f},
        {"straight down at idle", {90, 0, 0}, 0.f, false, 80.f, 30.f, 0.5f},
        {"straight up at idle", {270, 0, 0}, 0.f, false, 80.f, -30.f, 0.5f},
    };
    // The first row expects 200 × 0.632 = 126.4. After 80 s, eight time constants, the lag left is
    // below 0.1, so the other rows read the settled speed. The vertical rows have no throttle, so
    // their 30 comes from gravity alone, positive with the nose down and negative with it up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flying r(c.euler, false, true); // three-axis with centred sticks keeps the attitude
        r.f->doTailStability = false;
        r.f->engineReponse = c.throttle;
        r.in->throttleInput = c.throttle;
        r.in->isLandingGearDown = c.gearDown;
        r.w.RunSeconds(c.seconds);
        EXPECT_NEAR(r.f->netSpeed, c.expected, c.tolerance);
    }
}

TEST(FlightModel, ClimbingAtIdleSlidesBackAndStalls) {
    Flying r({270, 0, 0}, true, true);
    r.w.params.ToStallSpeed = 40;
    r.f->doTailStability = false;
    r.f->netSpeed = 100; // flying when the throttle is cut
    auto physics = PhysicsWorld::Install(r.w.engine);
    // The speed falls from 100 towards the -30 of a vertical attitude at idle and passes the stall
    // speed of 40 on the way. With a time constant of 10 s it is near -12 after 20 s.
    r.w.RunSeconds(20.f);
    EXPECT_LT(r.f->aircraftSpeed, 0.f);
    EXPECT_FLOAT_EQ(r.f->csEffectiveness, 0.f);
    EXPECT_TRUE(r.a->GetComponent<RigidBody>()->useGravity);
}

TEST(FlightModel, GravitySwitchesOnceEachWayAcrossTheStallSpeed) {
    Flying r({0, 0, 0}, true, true);
    auto physics = PhysicsWorld::Install(r.w.engine);
    r.w.params.ToStallSpeed = 50;
    r.w.params.inertia = 0.5f;
    r.f->doTailStability = false;
    r.f->netSpeed = 80;
    // 0.4 of the top speed of 200 is the starting 80, so the first second is steady flight above
    // the stall speed of 50.
    r.f->engineReponse = 0.4f;
    r.in->throttleInput = 0.4f;
    r.w.RunSeconds(1.f);
    ASSERT_TRUE(r.f->inEffect);
    auto* rb = r.a->GetComponent<RigidBody>();
    int on = 0, off = 0;
    // Sampled after the steady second, so a switch made while starting up is not counted.
    // Comparing frame by frame catches flicker around the stall speed that the end state would
    // hide.
    bool last = rb->useGravity;
    auto watch = [&](float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / r.w.frameTime()); ++i) {
            r.w.Frame();
            if (rb->useGravity != last) (rb->useGravity ? on : off)++;
            last = rb->useGravity;
        }
    };
    r.in->throttleInput = 0.f;
    r.f->engineReponse = 0.f;
    watch(8.f);
    EXPECT_FALSE(r.f->inEffect) << "slowed below the stall speed";
    r.in->throttleInput = 1.f;
    r.f->engineReponse = 1.f;
    watch(8.f);
    EXPECT_TRUE(r.f->inEffect);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
}

TEST(FlightModel, ArcadeBankFollowsTheStickAndStaysLevelOnDeck) {
    Flying r({0, 0, 0});
    r.f->engineReponse = 1.f;
    r.in->throttleInput = 1.f;
    r.f->netSpeed = 150;
    r.in->rollInput = 1.f;
    r.w.RunSeconds(5.f);
    // 300° is -60°, and a negative turn about z lowers the right wing.
    EXPECT_NEAR(r.a->transform().eulerAngles().z, 300.f, 1.f) << "60° with the right wing down";

    Flying deck({0, 0, 0});
    deck.f->CheckDeck(true);
    deck.in->isLandingGearDown = true;
    deck.in->rollInput = 1.f;
    deck.w.RunSeconds(2.f);
    float z = deck.a->transform().eulerAngles().z;
    // Folding the angle makes a small tilt to either side read small: 359.8° counts as 0.2°.
    EXPECT_LT(std::min(z, 360.f - z), 0.5f) << "wings stay level on deck with the gear down";
}

TEST(FlightModel, ThreeAxisRollIsIgnoredOnDeckButPitchActs) {
    Flying r({0, 0, 0}, false, true);
    r.f->CheckDeck(true);
    r.in->rollInput = 1.f;
    r.in->pitchInput = 1.f;
    r.w.RunSeconds(0.5f);
    Vec3 e = r.a->transform().eulerAngles();
    EXPECT_NEAR(std::min(e.z, 360.f - e.z), 0.f, 0.5f);
    // Positive pitch is nose down. Half a second at 30°/s is 15° at most, so 5° leaves room for a
    // gradual start.
    EXPECT_GT(e.x, 5.f) << "nose went down at 30°/s";
}

TEST(FlightModel, EngineResponseEventCarriesValueAndDelta) {
    Flying r;
    r.w.params.engineResponsivenes = 4.f; // one frame from 0.70 towards 1.0 moves 0.02
    r.f->engineReponse = 0.70f;
    // The event's delta is taken from this old value, so it has to match the response or the first
    // delta would include the gap between them.
    r.f->oldEngineResponse = 0.70f;
    std::vector<std::pair<float, float>> seen;
    r.f->EngineResponseChange.Subscribe([&](float v, float d) { seen.emplace_back(v, d); });
    r.in->throttleInput = 1.f;
    r.w.Frame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].first, 0.72f, 1e-4f);
    EXPECT_NEAR(seen[0].second, 0.02f, 1e-4f);

    Flying steady;
    steady.f->engineReponse = 0.5f;
    steady.f->oldEngineResponse = 0.5f;
    steady.in->throttleInput = 0.5f;
    int count = 0;
    steady.f->EngineResponseChange.Subscribe([&](float, float) { ++count; });
    steady.w.RunSeconds(1.f);
    EXPECT_EQ(count, 0) << "a constant throttle raises nothing";
}

TEST(FlightModel, PublishesItsStateAndMissingControllersAreReported) {
    // Capturing starts before the aircraft is built, so errors logged while its components start
    // up are caught too.
    LogCapture log;
    Flying r({0, 90, 0});
    r.f->engineReponse = 1.f;
    r.in->throttleInput = 1.f;
    r.f->netSpeed = 100;
    r.w.RunSeconds(1.f);
    EXPECT_TRUE(log.Contains("AircraftSoundController not found", LogLevel::Error));
    EXPECT_TRUE(log.Contains("AircraftVFXController not found", LogLevel::Error));
    EXPECT_NEAR(r.f->heading, 90.f, 0.5f);
    EXPECT_GT(r.f->acSpeed, 100.f);
    EXPECT_NEAR(r.f->spFraction, r.f->acSpeed / 200.f, 1e-4f);
    EXPECT_NEAR(r.f->height, 2000.f, 1.f);
    EXPECT_GT(r.a->transform().position().x, 100.f) << "flew east along its nose";
    EXPECT_TRUE(r.f->afInEffect) << "no stall speed: always effective";
}
