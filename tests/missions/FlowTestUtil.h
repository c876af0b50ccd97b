#pragma once
// The scene-flow and mission tests' world: a test world over the fixture content with a
// network client (offline play runs through it).
#include <string>

#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "support/TestWorld.h"

namespace vel {

struct FlowWorld : TestWorld {
    static constexpr float dt = kTestFrameTime;
    NetClient& net;

    FlowWorld();
    void Frames(int n) { RunFrames(n); }
    bool Loaded(const std::string& scene) const;
};

// Every loaded root entity with this name, the persistent scene included.
int CountRoots(const std::string& name);

} // namespace vel
