#pragma once
// The first thing that runs: the start-up scene's splash screen with its loading bar loads
// the persistent "Core" scene and then the main menu, or the training on the very first
// launch.
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "settings/PrefKeys.h"

namespace vel {

class Scene;
class Slider;

class StartupManager : public Component {
    VEL_OBJECT(StartupManager, Component)
public:
    static constexpr const char* firstLaunchPPKey = PrefKeys::firstLaunch;

    Ref<Entity> splashScreenCanvas;
    Ref<Slider> loadingBar;

    // The stored first-launch flag, "yes" when it was never stored.
    std::string IsFirstLaunch() const;

    // The start-up entity and the splash canvas are kept out of the single-mode load of
    // "Core"; the routine destroys both when it is done.
    void Awake() override;
    void Start() override;

private:
    Routine LoadStartupScenes();
    void OnSceneLoaded(Scene& scene);
    void SetBar(float value);
    // Reports a scene the start-up cannot go on without.
    void FailStartup(const std::string& scene);
};

// Adds the second scene of the build list when its scene starts, without waiting for it.
class LoadSceneAdditive : public Component {
    VEL_OBJECT(LoadSceneAdditive, Component)
public:
    void Start() override;
};

} // namespace vel
