/*
 * Builds the mission tests' world with its network client, and answers whether a scene is loaded
 * and how many loaded root entities share a name.
 */
#include "FlowTestUtil.h"

namespace vel {

FlowWorld::FlowWorld()
    : TestWorld({.net = true,
                 .contentRoots = {VELTRANE_SOURCE_DIR "/tests/missions/fixtures"},
                 .consoleLevel = LogLevel::Error}),
      net(*TestWorld::net()) {}

bool FlowWorld::Loaded(const std::string& scene) const {
    // `engine` is const in this method, so the cast is needed to reach scenes(); the call is just
    // a lookup.
    return const_cast<Engine&>(engine).scenes().GetSceneByName(scene) != nullptr;
}

int CountRoots(const std::string& name) {
    int n = 0;
    for (Scene* s : Engine::Current()->scenes().LoadedScenes())
        for (Entity* e : s->GetRootEntities())
            if (e->Name() == name) ++n;
    return n;
}

} // namespace vel
