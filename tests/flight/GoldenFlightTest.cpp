// Pinned golden runs of the flight model: one scripted flight in each control scheme, with the
// aircraft type record at its defaults, through a climb into a stall and out of it again.
#include <gtest/gtest.h>

#include "FlightTestUtil.h"
#include "platform/physics/RigidBody.h"
#include "support/Golden.h"

using namespace vel;

namespace {

// The numbers of both runs as of the last accepted change to the flight model (or to the
// defaults of SOplaneParameters). When a change is meant to move them, run this test and
// copy the value its failure prints here.
constexpr uint64_t kGoldenFlight = 0x0d49011b39a36f42;

struct Command {
    float from;  // seconds
    float throttle, pitch, roll;
    bool brake, gear;
};

// Cruise, a banked turn, a steep climb at idle into the stall, the recovery dive, then brake
// and gear.
const Command kScript[] = {
    {0.f, 1.f, 0.f, 0.f, false, false},   {2.f, 1.f, 0.f, 1.f, false, false},
    {4.f, 1.f, -1.f, 0.f, false, false},  {5.5f, 0.f, -1.f, 0.f, false, false},
    {9.f, 0.f, 0.f, 0.f, false, false},   {12.f, 0.6f, 0.6f, -0.5f, false, false},
    {15.f, 0.6f, 0.f, 0.f, true, false},  {17.f, 0.8f, 0.f, 0.f, false, true},
};
constexpr float kSeconds = 20.f;

} // namespace

TEST(GoldenFlight, BothSchemesFlyTheScriptToTheirPinnedNumbers) {
    FlightWorld w({.physics = true});
    SOplaneParameters defaults; // every field at its declared default but the two that have none
    defaults.topSpeed = 200;
    defaults.ToStallSpeed = 60;
    struct Flown {
        const char* name;
        SimpleFlight* flight;
        AircraftInput* in;
    };
    std::vector<Flown> flown;
    for (bool triAxis : {false, true}) {
        Entity* a = w.MakeAircraft({triAxis ? 500.f : 0.f, 1500, 0}, {0, 0, 0}, true);
        a->GetComponent<SimpleInput>()->SetEnabled(false); // the script writes the commands
        auto* f = a->GetComponent<SimpleFlight>();
        f->planeParameters = &defaults;
        f->netSpeed = 150;
        f->engineReponse = 0.75f;
        auto* in = a->GetComponent<AircraftInput>();
        in->triAxis = triAxis;
        flown.push_back({triAxis ? "three-axis" : "arcade", f, in});
    }

    GoldenTrace trace(1e-3);
    int stalledSamples = 0;
    const int frames = static_cast<int>(kSeconds / w.frameTime() + 0.5f);
    for (int frame = 0; frame < frames; ++frame) {
        const float t = frame * w.frameTime();
        const Command* c = &kScript[0];
        for (const Command& k : kScript)
            if (t >= k.from) c = &k;
        for (Flown& a : flown) {
            a.in->throttleInput = c->throttle;
            a.in->pitchInput = c->pitch;
            a.in->rollInput = a.in->yawInput = c->roll;
            a.in->brakeInput = c->brake;
            a.in->isLandingGearDown = c->gear;
        }
        w.Frame();
        if ((frame + 1) % 60 != 0) continue; // once a second
        for (Flown& a : flown) {
            const Transform& tr = a.flight->transform();
            Vec3 p = tr.position(), e = tr.eulerAngles();
            trace.Row(std::string(a.name) + " " + std::to_string(frame + 1),
                      {p.x, p.y, p.z, e.x, e.y, e.z, a.flight->netSpeed, a.flight->engineReponse,
                       a.flight->csEffectiveness});
            stalledSamples += !a.flight->inEffect;
        }
    }
    EXPECT_GT(stalledSamples, 0) << "the script reaches the stall, so the trace covers it";
    EXPECT_LT(stalledSamples, 2 * frames / 60) << "and flies out of it";
    EXPECT_TRUE(MatchesGolden(trace, kGoldenFlight, "kGoldenFlight", __FILE__));
}
