// The screenshot key: P saves a PNG next to the preferences under a name every file system
// takes, and says where.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>
#include <regex>
#include <set>

#include "avatar/CaptureScreenshot.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/render/Renderer.h"
#include "platform/ui/UIModule.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Checks the screenshot key in two parts: the file name on its own, from fixed times, and then the
// whole path from key to PNG. The second test builds an engine with input, a null renderer and the
// UI, loads a scene with a red canvas and the CaptureScreenshot component, and feeds it key events
// frame by frame. What it checks is the result on disk: how many files there are, their names, the
// logged paths, the picture size and one pixel.
TEST(CaptureScreenshot, FileNamesCarryAnIsoUtcStampWithoutSeparatorsFileSystemsRefuse) {
    struct Case {
        sys_days day;
        seconds time;
        const char* name;
    };
    const Case cases[] = {
        {2025y / March / 9, 7h + 5min + 3s, "screenshot-20250309T070503Z.png"},
        {2024y / December / 31, 23h + 59min + 59s, "screenshot-20241231T235959Z.png"},
        {2000y / January / 1, 0s, "screenshot-20000101T000000Z.png"},
    };
    for (const Case& c : cases) {
        // Day plus time of day is a UTC time point, so the result does not depend on the machine's
        // time zone. Fields are padded with zeros: 7 h 5 min 3 s becomes 070503.
        std::string name = CaptureScreenshot::FileName(c.day + c.time);
        EXPECT_EQ(name, c.name);
        for (char bad : std::string("/\\:*?\"<>| ")) EXPECT_EQ(name.find(bad), std::string::npos) << name;
    }
}

TEST(CaptureScreenshot, ReleasingPSavesTheScreenInTheScreenshotsFolderBesideThePreferences) {
    TempPrefs prefs;
    Engine engine;
    InputModule input;
    input.Install(engine);
    // As a headless game runs: the null renderer keeps the screen's size, the UI draws on it.
    auto renderer = CreateNullRenderer({.width = 320, .height = 180});
    engine.AddModule(renderer.get());
    UIModule ui(renderer.get());
    engine.AddModule(&ui);
    Log::SetConsoleLevel(LogLevel::Error);
    Scene* scene = engine.scenes().LoadSceneText("Shot", R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}]},
      {"name": "Keys", "components": [{"type": "CaptureScreenshot", "superSizeFactor": 2}]},
      {"name": "C", "components": [{"type": "Canvas"}], "children": [
        {"name": "Red", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
          "sizeDelta": [0, 0]}, {"type": "Image", "color": "#FF0000"}]}]}]})",
                                                  LoadSceneMode::Single);
    ASSERT_NE(scene, nullptr);
    for (auto& i : scene->issues()) ADD_FAILURE() << i.ToText();
    LogCapture log;
    const fs::path folder = prefs.dir / "screenshots";
    EXPECT_EQ(fs::path(CaptureScreenshot::Folder()), folder);

    auto count = [&] {
        // The folder does not exist until the first screenshot is saved, and listing a missing
        // folder would fail, so that case counts as 0.
        std::error_code ec;
        return fs::exists(folder) ? std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()) : 0;
    };
    // Press and release get a frame each, so the file can be tied to the release. Counting from
    // the number before lets the same steps run twice.
    auto pressP = [&] {
        const auto before = count();
        input.KeyEvent(Key::P, true);
        engine.Frame(1.f / 60.f);
        EXPECT_EQ(count(), before) << "a screenshot is taken on release";
        input.KeyEvent(Key::P, false);
        engine.Frame(1.f / 60.f);
        EXPECT_EQ(count(), before + 1);
    };
    pressP();
    pressP(); // within the same second: a second file, not the first overwritten
    std::set<std::string> files;
    for (auto& f : fs::directory_iterator(folder)) files.insert(f.path().filename().string());
    ASSERT_EQ(files.size(), 2u);
    // The second file has -2 only if both fall in the same second. If the clock ticks over between
    // them, two plain names are also accepted.
    const std::regex pattern(R"(screenshot-\d{8}T\d{6}Z(-2)?\.png)");
    for (const std::string& f : files) {
        EXPECT_TRUE(std::regex_match(f, pattern)) << f;
        EXPECT_TRUE(log.Contains("Screenshot saved to " + (folder / f).string(), LogLevel::Info)) << f;
        int w = 0, h = 0, n = 0;
        // The final 4 makes stb_image return four bytes per pixel whatever the file holds, which
        // the index below relies on.
        unsigned char* px = stbi_load((folder / f).string().c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << f;
        // The 320 by 180 screen times the scene's superSizeFactor of 2.
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 360);
        EXPECT_GT(px[(h / 2 * w + w / 2) * 4], 200) << "the screen's red canvas is in the picture";
        stbi_image_free(px);
    }
    // Scene first, then the modules in the reverse of the order they were added, since the UI was
    // built on the renderer.
    engine.scenes().Shutdown();
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
