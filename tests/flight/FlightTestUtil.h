#pragma once
// A small world for the flight tests: an engine with its own preferences file and an
// aircraft assembled in code from its role components.
#include <filesystem>
#include <memory>

#include "flight/PlaneParameters.h"
#include "support/TempPrefs.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

namespace vel {

struct FlightWorld {
    TempPrefs prefs;
    Engine engine;
    SOplaneParameters params;
    static constexpr float dt = 1.f / 60.f;

    FlightWorld();
    // An aircraft at `pos` with `euler` rotation: SimpleInput, optional rigid body, SimpleFlight, SimpleRelay.
    Entity* MakeAircraft(Vec3 pos = {0, 500, 0}, Vec3 euler = {0, 0, 0}, bool withBody = false);
    void Run(float seconds) { engine.RunFrames(static_cast<int>(seconds / dt + 0.5f), dt); }
};

} // namespace vel
