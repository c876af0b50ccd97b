#pragma once
// A full game engine for tests: every facility the game installs (GameModules: input, the
// null renderer, UI, debug GUI, audio, physics and the network client, offline), run at the
// world's fixed frame time. The facility flags of the config are ignored; its input script
// is played by the game's own input module.
#include <initializer_list>
#include <string>

#include "app/GameModules.h"
#include "support/TestWorld.h"

namespace vel {

class GameWorld : public TestWorld {
public:
    // `backendUrl`: the game backend its online services talk to (none when empty).
    explicit GameWorld(TestWorldConfig config = {}, std::string backendUrl = {});
    ~GameWorld() override;

    GameModules& modules() { return modules_; }
    // False (with the reason in error()) when a facility could not start.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Loads a scene of the game's content; false (the loader logged why) when it cannot.
    bool LoadScene(const std::string& name);
    // Loads a scene, runs its first frame and switches off its entities with these tags (see
    // SwitchOffTagged), so a test watches the rest alone.
    bool LoadSceneWithout(const std::string& name, std::initializer_list<const char*> tags);

private:
    GameModules modules_;
    std::string error_;
};

// A game world's config flying `aircraft` ("Hawk", "Falcon", "Bison") with the input script
// content/demo/<script> played from its start (none when `script` is empty).
TestWorldConfig FlightConfig(const std::string& script, const std::string& aircraft);
// Switches off every entity of the current engine's scenes with one of these tags, so a test
// keeps the scene's fighters or defences out of what it watches.
void SwitchOffTagged(std::initializer_list<const char*> tags);

} // namespace vel
