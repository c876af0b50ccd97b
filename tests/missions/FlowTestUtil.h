#pragma once
// A small world for the scene-flow and mission tests: an engine over the fixture content,
// its own preferences file, and a network client (offline play runs through it).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "support/TempPrefs.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"

namespace vel {

struct FlowWorld {
    static constexpr float dt = 1.f / 60.f;
    TempPrefs prefs;
    Engine engine;
    NetClient net{engine};

    FlowWorld();
    ~FlowWorld();
    void Frames(int n) { engine.RunFrames(n, dt); }
    // Runs frames until `done` holds after one; false when it did not within `maxFrames`.
    template <class F>
    bool RunUntil(F&& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            engine.Frame(dt);
            if (done()) return true;
        }
        return false;
    }
    bool Loaded(const std::string& scene) const;
};

// Every loaded root entity with this name, the persistent scene included.
int CountRoots(const std::string& name);

} // namespace vel
