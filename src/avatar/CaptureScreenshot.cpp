/*
 * Saves a picture of the scene as a PNG when the P key is released, or when Capture is called
 * directly. Capture builds a path from Folder and FileName, picks a name not yet taken, then
 * renders the scene to that file. Failure is logged and answered with an empty string, which the
 * key handler ignores.
 */
#include "avatar/CaptureScreenshot.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Screen.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

namespace fs = std::filesystem;

void CaptureScreenshot::Update() {
    if (Input::GetKeyUp(Key::P)) (void)Capture();
}

std::string CaptureScreenshot::FileName(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return std::string("screenshot-") + stamp + ".png";
}

std::string CaptureScreenshot::Folder() {
    return (fs::path(PlayerPrefs::Store().Path()).parent_path() / "screenshots").string();
}

std::string CaptureScreenshot::Capture() {
    Engine* engine = Engine::Current();
    if (!engine) return {};
    const fs::path folder = Folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Two shots within a second get a number rather than overwrite each other.
    const std::string name = FileName(std::chrono::system_clock::now());
    fs::path path = folder / name;
    // The last 4 characters, ".png", are cut before the number goes in, so a second shot ends in
    // "-2.png". A failing exists check answers false, which ends the loop and leaves ec set for
    // the test below.
    for (int n = 2; fs::exists(path, ec); ++n)
        path = folder / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png");
    // A factor of 0 or less counts as 1. On a 1920 by 1080 screen, a factor of 2 renders 3840 by
    // 2160.
    const int k = std::max(1, superSizeFactor);
    if (ec || !RenderSceneToPng(*engine, path.string(), Screen::width() * k, Screen::height() * k)) {
        Log::Warning("The screenshot could not be saved in " + folder.string(), &entity());
        return {};
    }
    Log::Info("Screenshot saved to " + path.string(), &entity());
    return path.string();
}

VEL_REGISTER(CaptureScreenshot) { VEL_FIELD(superSizeFactor); }

} // namespace vel
