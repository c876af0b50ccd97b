// Pictures of the first flight lesson: the instructor's line half typed under the heading,
// and the warning above the boresight blinking on and off.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

struct Shot {
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    std::string line; // the main notice as shown
    ~Shot() { stbi_image_free(px); }
    // Pixels in a band of rows that pass the test, and the rightmost of them.
    int Count(int y0, int y1, bool (*pass)(const unsigned char*), int* rightmost = nullptr) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* c = px + (static_cast<size_t>(y) * w + x) * 4;
                if (!pass(c)) continue;
                ++n;
                if (rightmost) *rightmost = std::max(*rightmost, x);
            }
        return n;
    }
};

// A first launch following the lesson's script, photographed after `frames` frames at 1280x720.
void TakeShot(int frames, Shot& shot) {
    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    HeadlessOptions o;
    o.scene = "Startup";
    o.frames = frames;
    o.prefsFile = (prefs.dir / "first-launch.json").string();
    o.inputFile = VELTRANE_SOURCE_DIR "/content/demo/TrainingLesson.json";
    o.watch = {"HUD/MainNotice/Line"};
    o.screenshot = (prefs.dir / "shot.png").string();
    HeadlessResult r = RunHeadless(o);
    ASSERT_TRUE(r.ok) << r.error;
    auto dump = nlohmann::json::parse(r.dumpJson);
    shot.line = dump["entities"][0]["components"]["Text"]["text"];
    int n = 0;
    shot.px = stbi_load(o.screenshot.c_str(), &shot.w, &shot.h, &n, 4);
    ASSERT_NE(shot.px, nullptr);
}

bool Warning(const unsigned char* c) { return c[0] > 200 && c[1] > 130 && c[1] < 210 && c[2] < 110; }
bool Letter(const unsigned char* c) { return c[0] > 225 && c[1] > 225 && c[2] > 225; }

TEST(TrainingShots, TheInstructorsLineIsTypedOutAndTheWarningBlinks) {
    // 53.2 s in: the climb step's line is being typed and its warning is in a shown part of
    // its blink; 0.3 s later the warning is in a hidden part.
    Shot on, off;
    TakeShot(3192, on);
    TakeShot(3210, off);
    const std::string full = " Step 5 of 8: climb above 500 metres. Raise the nose and keep the power on; ALT is on the right.";
    EXPECT_EQ(full.rfind(on.line, 0), 0u) << on.line;
    EXPECT_GT(on.line.size(), 10u);
    EXPECT_LT(on.line.size(), full.size() * 3 / 4) << "still typing";
    EXPECT_GT(off.line.size(), on.line.size());
    // Rows are 1280x720 pixels: the notice's box spans 100..175, the warning 225..265.
    int right = -1;
    const int letters = on.Count(100, 175, Letter, &right);
    const int shown = on.Count(225, 265, Warning), hidden = off.Count(225, 265, Warning);
    std::cout << "line: " << letters << " letter pixels up to x = " << right << "; warning: " << shown
              << " pixels shown, " << hidden << " hidden\n";
    EXPECT_GT(letters, 400) << "the line is on the screen";
    EXPECT_LT(right, 1000) << "and reaches only part of the way across its box";
    EXPECT_GT(shown, 400) << "the warning shows";
    EXPECT_LT(hidden, 20) << "and is hidden a moment later";
}

} // namespace
} // namespace vel
