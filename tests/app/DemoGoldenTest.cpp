// The scripted free-flight demo, pinned: the flight the headless demo flies (and dumps to
// demo-flight.json), reduced to rounded numbers and a hash.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/Demo.h"
#include "platform/core/Log.h"
#include "support/Golden.h"
#include "support/TempPrefs.h"

using namespace vel;

namespace {
// The demo flight's numbers as of the last accepted change to the flight model, the demo
// script (content/demo/FreeFlightDemo.json), the free-flight scene or the aircraft records.
// When a change is meant to move them, run this test and copy the value its failure prints here.
constexpr uint64_t kGoldenDemoFlight = 0xbcf62b9e8bf07654;
} // namespace

TEST(DemoFlight, TheScriptedFreeFlightGivesItsPinnedGoldenNumbers) {
    Log::SetConsoleLevel(LogLevel::Error);
    TempPrefs prefs;
    DemoFlight flight = FlyDemo("FreeFlight", "");
    ASSERT_TRUE(flight.ok) << flight.error;
    ASSERT_EQ(flight.samples.size(), 20u) << "one sample every 30 frames over ten seconds";
    GoldenTrace trace(1e-3);
    for (const DemoSample& s : flight.samples) {
        char label[24];
        std::snprintf(label, sizeof label, "%5.2f s", s.time);
        trace.Row(label, {s.position.x, s.position.y, s.position.z, s.attitude.x, s.attitude.y, s.attitude.z, s.speed,
                          s.heading, s.engine, s.stalled ? 1.0 : 0.0});
    }
    EXPECT_TRUE(MatchesGolden(trace, kGoldenDemoFlight, "kGoldenDemoFlight", __FILE__));
}
