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

// Shoots the start-up splash, the main menu, a loading screen, the pause menu and the avatar
// screen before and after a face change (the face from `camera`, by default the stand-in
// picture), then flies `scene` (default "FreeFlight") with `aircraft` (empty: the scene's first),
// shooting the chase view at 1280x720, 800x600 and 1280x400, and writes into outDir. contentRoot
// empty: the content folder is found as the engine finds it.
DemoResult RunDemo(const std::string& outDir, const std::string& scene = "FreeFlight",
                   const std::string& aircraft = "", const std::string& contentRoot = "",
                   const std::string& camera = "");

// The player aircraft's state, sampled every 30 frames of the demo flight.
struct DemoSample {
    double time = 0;
    Vec3 position{0.f};
    Vec3 attitude{0.f}; // Euler angles, degrees
    float speed = 0, heading = 0, engine = 0;
    bool stalled = false;
};

// A target's hit points during the demo's gun run, every 6 frames.
struct TargetSample {
    double time = 0;
    float health = 0;
};

struct DemoFlight {
    bool ok = false;
    std::string error;
    std::vector<DemoSample> samples;
    // The gun run after the flight: the target attacked, its hit points, and whether it went down.
    std::string gunRunTarget;
    std::vector<TargetSample> gunRun;
    bool targetDestroyed = false;
    // After it, an enemy fighter ahead of the aircraft ("demo-enemy.png"), then destroyed and
    // falling as a wreck ("demo-wreck.png"), where the scene's content has the fighter.
    bool enemyShown = false;
    bool crashShown = false; // the aircraft crashed into the sea at the end
};

// The demo's flight alone, on an engine of its own with every game facility and the demo's
// input script, at 60 frames a second over ten seconds: `scene` with `aircraft` (empty: the
// scene's first). `atShot` runs wherever the demo takes a picture, with the engine, the
// picture's name and size (the chase view also on two other screen shapes, each after a frame
// on that screen; the camera mount changes after each view). Then, where the scene has the
// target range, a gun run: the aircraft is put on a dive at a bunker and fires until it
// explodes ("demo-gunrun.png" shows the blast). It uses the current preferences store;
// contentRoot as for RunDemo. Tests pin the samples of the flight.
DemoFlight FlyDemo(const std::string& scene, const std::string& aircraft,
                   const std::function<void(Engine&, const std::string& picture, int width, int height)>& atShot = {},
                   const std::string& contentRoot = "");

// Runs `frame` (one frame of every engine a demo drives) while real time passes, until `done`
// holds, for at most `seconds`. False, with a warning naming `what`, when it never did.
bool FrameUntil(const std::function<void()>& frame, const std::function<bool()>& done, double seconds,
                const std::string& what);

} // namespace vel
