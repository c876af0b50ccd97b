/*
 * Follows an aircraft's state through its relay into the scene's one SimpleOutputManager, and
 * checks which instance holds that place and what happens when there is none.
 */
#include <gtest/gtest.h>

#include "FlightTestUtil.h"

using namespace vel;

TEST(Relay, PublishesToTheOutputSingletonAboveTheAltitudeReference) {
    FlightWorld w;
    auto* som = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
    Entity* a = w.MakeAircraft({10, 500, 20}, {0, 45, 0});
    a->GetComponent<SimpleInput>()->SetEnabled(false);
    a->GetComponent<AircraftInput>()->isLandingGearDown = true;
    // With input and flight both disabled, the values written by hand below survive the frame and
    // only the relay acts on them.
    a->GetComponent<SimpleFlight>()->SetEnabled(false);
    auto* af = a->GetComponent<AircraftFlight>();
    af->acSpeed = 123;
    af->height = 500;
    af->heading = 45;
    af->afInEffect = false;
    w.Frame();
    EXPECT_FLOAT_EQ(som->aircraftSpeed, 123.f);
    EXPECT_FLOAT_EQ(som->aircraftHeight(), 500.f) << "no marker: the raw height";
    EXPECT_TRUE(som->isStalling);
    EXPECT_TRUE(som->isLandingGearDown);
    EXPECT_NEAR(som->aircraftRotation.y, 45.f, 1e-3f);
    EXPECT_EQ(som->aircraftPosition, Vec3(10, 500, 20));

    Entity* marker = Entity::Create("QnH");
    marker->transform().SetPosition({0, 120, 0});
    marker->AddComponent<QnH>();
    // 500 - 120 = 380 with no frame since the marker appeared, so the height is worked out when it
    // is asked for.
    EXPECT_FLOAT_EQ(som->aircraftHeight(), 380.f);

    Entity* target = Entity::Create("Target");
    a->GetComponent<SimpleRelay>()->ReceiveTargetInformationFromRadar(&target->transform());
    EXPECT_EQ(som->radarTrackedTarget.Get(), &target->transform());
}

// The later manager removes only its own component; its entity B stays, which is why B can still
// be asked for it.
TEST(Relay, WithoutAnOutputSingletonNothingHappensAndASecondSingletonGoes) {
    FlightWorld w;
    LogCapture log;
    w.MakeAircraft();
    w.RunSeconds(0.2f);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0);
    auto* first = Entity::Create("A")->AddComponent<SimpleOutputManager>();
    Entity* b = Entity::Create("B");
    b->AddComponent<SimpleOutputManager>();
    w.Frame();
    EXPECT_EQ(SimpleOutputManager::instance(), first);
    EXPECT_EQ(b->GetComponent<SimpleOutputManager>(), nullptr);
}
