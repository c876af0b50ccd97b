#pragma once
// The headless demo: a scripted free flight with screenshots from each camera mount and a
// dump of the flight a reader can follow.
#include <string>
#include <vector>

namespace vel {

struct DemoResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> files; // everything written, screenshots first
};

// Shoots the start-up splash, the main menu, a loading screen and the pause menu, then flies
// `scene` (default "FreeFlight") with `aircraft` (empty: the scene's first), shooting the chase
// view at 1280x720, 800x600 and 1280x400, and writes into outDir. contentRoot empty: the content folder is
// found as the engine finds it.
DemoResult RunDemo(const std::string& outDir, const std::string& scene = "FreeFlight",
                   const std::string& aircraft = "", const std::string& contentRoot = "");

} // namespace vel
