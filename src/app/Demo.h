#pragma once
// The headless demo: a scripted free flight with screenshots from each camera mount and a
// dump of the flight a reader can follow.
#include <functional>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace vel {

class Engine;

struct DemoResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> files; // everything written, screenshots first
};

// Shoots the start-up splash, the main menu and a loading screen, then flies `scene` (default "FreeFlight")
// with `aircraft` (empty: the scene's first) and writes into outDir. contentRoot empty: the content folder is
// found as the engine finds it.
DemoResult RunDemo(const std::string& outDir, const std::string& scene = "FreeFlight",
                   const std::string& aircraft = "", const std::string& contentRoot = "");

// The player aircraft's state, sampled every 30 frames of the demo flight.
struct DemoSample {
    double time = 0;
    Vec3 position{0.f};
    Vec3 attitude{0.f}; // Euler angles, degrees
    float speed = 0, heading = 0, engine = 0;
    bool stalled = false;
};

struct DemoFlight {
    bool ok = false;
    std::string error;
    std::vector<DemoSample> samples;
};

// The demo's flight alone, on an engine of its own with every game facility and the demo's
// input script, at 60 frames a second over ten seconds: `scene` with `aircraft` (empty: the
// scene's first). `atMount` runs at each camera mount with the engine and the name of the
// picture the demo takes there (the demo switches mounts after each). It uses the current
// preferences store. Tests pin the samples of this run. contentRoot as for RunDemo.
DemoFlight FlyDemo(const std::string& scene, const std::string& aircraft,
                   const std::function<void(Engine&, const std::string& picture)>& atMount = {},
                   const std::string& contentRoot = "");

} // namespace vel
