/*
 * Builds a test world whose facilities come from the game's modules instead of the base world's
 * own. The base is constructed with its facilities turned off, then the modules are installed into
 * its engine and handed back to it through SetFacilities.
 */
#include "support/GameWorld.h"

#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

namespace {
// Works on a copy, so the constructor can still read the caller's input script for the modules.
TestWorldConfig WithoutOwnFacilities(TestWorldConfig c) {
    c.physics = c.input = c.audio = c.net = c.offline = false;
    c.inputScript.clear();
    return c;
}
} // namespace

GameWorld::GameWorld(TestWorldConfig config, std::string backendUrl) : TestWorld(WithoutOwnFacilities(config)) {
    GameModulesConfig mc;
    mc.backendUrl = std::move(backendUrl);
    mc.inputScript = config.inputScript;
    // Install's own message wins; the fallback keeps ok() false when it fails without one.
    if (!modules_.Install(engine, mc, &error_) && error_.empty()) error_ = "the game's facilities did not start";
    SetFacilities(modules_.physics(), modules_.input(), modules_.audio(), modules_.net());
}

GameWorld::~GameWorld() {
    EngineScope scope(engine);
    // Scenes go down first, while the modules are still up for their entities.
    engine.scenes().Shutdown();
    modules_.Shutdown();
}

bool GameWorld::LoadScene(const std::string& name) {
    EngineScope scope(engine);
    return engine.scenes().LoadSceneNow(name) != nullptr;
}

bool GameWorld::LoadSceneWithout(const std::string& name, std::initializer_list<const char*> tags) {
    if (!LoadScene(name)) return false;
    // Runs before the switch-off, so entities that appear during the first frame are caught too.
    Frame();
    EngineScope scope(engine);
    SwitchOffTagged(tags);
    return true;
}

TestWorldConfig FlightConfig(const std::string& script, const std::string& aircraft) {
    TestWorldConfig c;
    if (!script.empty()) c.inputScript = std::string(VELTRANE_SOURCE_DIR) + "/content/demo/" + script;
    c.engine.launchOptions["aircraft"] = aircraft;
    return c;
}

void SwitchOffTagged(std::initializer_list<const char*> tags) {
    for (const char* tag : tags)
        for (Entity* e : FindEntitiesWithTag(tag)) e->SetActive(false);
}

} // namespace vel
