// What `scripts/play` writes with no display: the demo's chase view at three screen shapes,
// each with a round fire button, the pause menu over the flight, the gun run's blast and the
// crash into the sea.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/Demo.h"
#include "platform/core/Log.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

struct Png {
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    explicit Png(const std::string& path) {
        int n = 0;
        px = stbi_load(path.c_str(), &w, &h, &n, 4);
    }
    ~Png() { stbi_image_free(px); }
    const unsigned char* At(int x, int y) const { return px + (static_cast<size_t>(y) * w + x) * 4; }
};

TEST(DemoShots, TheFireButtonIsRoundAtEveryScreenShape) {
    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    const std::string out = (prefs.dir / "demo").string();
    DemoResult r = RunDemo(out);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(std::find(r.files.begin(), r.files.end(), out + "/demo-pause.png"), r.files.end());
    for (const char* name : {"demo-chase.png", "demo-chase-800x600.png", "demo-chase-1280x400.png"}) {
        SCOPED_TRACE(name);
        Png png(out + "/" + name);
        ASSERT_NE(png.px, nullptr);
        // The fire button is the red disc about 560 x 150 reference pixels in from the lower
        // right corner (the HUD's canvas scales by the geometric mean of width and height).
        const float k = std::sqrt(png.w / 1920.f * png.h / 1080.f);
        const int cx = static_cast<int>(png.w - 560 * k), cy = static_cast<int>(png.h - 150 * k);
        const int reach = static_cast<int>(150 * k);
        int x0 = png.w, x1 = -1, y0 = png.h, y1 = -1;
        for (int y = std::max(0, cy - reach); y < std::min(png.h, cy + reach); ++y)
            for (int x = std::max(0, cx - reach); x < std::min(png.w, cx + reach); ++x) {
                const unsigned char* c = png.At(x, y);
                if (!(c[0] > c[1] + 35 && c[0] > c[2] + 35)) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        ASSERT_GE(x1, 0) << "no fire button";
        const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
        std::cout << name << ": the fire button is " << bw << "x" << bh << " px\n";
        EXPECT_GT(bw, 40);
        EXPECT_NEAR(bw, bh, 2) << bw << "x" << bh;
    }

    // The gun run's target explodes ahead of the aircraft, where the boresight points: a
    // patch of fire-coloured pixels about the middle of the picture's upper half.
    Png run(out + "/demo-gunrun.png");
    ASSERT_NE(run.px, nullptr);
    int fire = 0;
    for (int y = run.h * 25 / 100; y < run.h * 55 / 100; ++y)
        for (int x = run.w * 40 / 100; x < run.w * 60 / 100; ++x) {
            const unsigned char* c = run.At(x, y);
            fire += c[0] > 220 && c[1] > 170 && c[2] < 140;
        }
    std::cout << "demo-gunrun.png: " << fire << " fire-coloured px about the boresight\n";
    EXPECT_GT(fire, 400);

    // The crash into the sea: the aircraft's fireball and smoke fill the middle of the chase
    // view, where a moment before there was only blue water.
    EXPECT_TRUE(std::find(r.files.begin(), r.files.end(), out + "/demo-crash.png") != r.files.end());
    Png crash(out + "/demo-crash.png");
    ASSERT_NE(crash.px, nullptr);
    int blast = 0, covered = 0, pixels = 0;
    for (int y = crash.h * 30 / 100; y < crash.h * 70 / 100; ++y)
        for (int x = crash.w * 35 / 100; x < crash.w * 65 / 100; ++x, ++pixels) {
            const unsigned char* c = crash.At(x, y);
            blast += c[0] > 220 && c[1] > 190; // white-hot to yellow
            covered += c[2] < c[0] + 30;       // anything but the sea's blue
        }
    std::cout << "demo-crash.png: of " << pixels << " px about the middle " << covered << " are fire or smoke, "
              << blast << " fire\n";
    EXPECT_GT(covered, pixels / 2);
    EXPECT_GT(blast, pixels / 20);
}

// The gun run after the demo flight, as its dump shows it: the bunker's hit points fall
// round by round to zero and below, and it goes.
TEST(DemoGunRun, TheTargetsHitPointsGoToZeroAndItIsDestroyed) {
    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    DemoFlight flight = FlyDemo("FreeFlight", "");
    ASSERT_TRUE(flight.ok) << flight.error;
    EXPECT_EQ(flight.gunRunTarget, "Bunker 1");
    ASSERT_GE(flight.gunRun.size(), 10u);
    EXPECT_FLOAT_EQ(flight.gunRun.front().health, 80.f);
    for (size_t i = 1; i < flight.gunRun.size(); ++i) EXPECT_LE(flight.gunRun[i].health, flight.gunRun[i - 1].health);
    EXPECT_LE(flight.gunRun.back().health, 0.f);
    EXPECT_TRUE(flight.targetDestroyed);
}

} // namespace
} // namespace vel
