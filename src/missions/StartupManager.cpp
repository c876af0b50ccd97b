#include "missions/StartupManager.h"

#include "missions/SceneNames.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"

namespace vel {

std::string StartupManager::IsFirstLaunch() const { return PlayerPrefs::GetString(firstLaunchPPKey, "yes"); }

void StartupManager::Awake() {
    Engine::Current()->scenes().sceneLoaded.SubscribeOwned(
        this, [this](Scene& scene, LoadSceneMode) { OnSceneLoaded(scene); });
    // The display stays awake on its own: the window keeps the system's screen saver off while it is open.
    DontDestroyOnLoad(&entity());
    if (splashScreenCanvas) DontDestroyOnLoad(splashScreenCanvas.Get());
}

void StartupManager::Start() { StartRoutine(LoadStartupScenes()); }

void StartupManager::OnSceneLoaded(Scene& scene) {
    if (scene.name() == SceneNames::Core) Engine::Current()->scenes().SetActiveScene(&scene);
}

void StartupManager::SetBar(float value) {
    if (loadingBar) loadingBar->SetValue(value);
}

Routine StartupManager::LoadStartupScenes() {
    SetBar(0.15f);
    co_await Seconds(0.1f);
    SetBar(0.3f);
    co_await Seconds(0.15f);
    SetBar(0.4f);
    co_await Seconds(0.15f);
    SetBar(0.5f);
    co_await Seconds(0.15f);

    SceneManager& scenes = Engine::Current()->scenes();
    auto core = scenes.LoadSceneAsync(SceneNames::Core, LoadSceneMode::Single);
    while (!core->isDone()) {
        SetBar(Mathf::Clamp(core->progress(), 0.5f, 0.6f));
        co_await NextFrame();
    }

    if (IsFirstLaunch() == "yes") {
        if (NetClient* net = NetClient::Current()) net->SetOfflineMode(true);
        else Log::Warning("No multiplayer service: the training runs without offline mode", &entity());
        auto training = scenes.LoadSceneAsync(SceneNames::Training, LoadSceneMode::Single);
        while (!training->isDone()) {
            SetBar(Mathf::Clamp(training->progress(), 0.6f, 0.8f));
            co_await NextFrame();
        }
        auto stagehand =
            scenes.LoadSceneAsync(SceneNames::Stagehand(SceneNames::Training), LoadSceneMode::Additive);
        while (!stagehand->isDone()) {
            SetBar(Mathf::Clamp(stagehand->progress(), 0.8f, 1.f));
            co_await NextFrame();
        }
        PlayerPrefs::SetString(firstLaunchPPKey, "no");
        if (!PlayerPrefs::Save()) Log::Warning("The first-launch flag could not be saved", &entity());
    } else {
        auto menu = scenes.LoadSceneAsync(SceneNames::MainMenu, LoadSceneMode::Additive);
        while (!menu->isDone()) {
            SetBar(Mathf::Clamp(menu->progress(), 0.6f, 1.f));
            co_await NextFrame();
        }
    }

    if (splashScreenCanvas) Destroy(splashScreenCanvas.Get());
    Destroy(&entity());
}

void LoadSceneAdditive::Start() {
    SceneManager& scenes = Engine::Current()->scenes();
    if (scenes.buildList().size() < 2) {
        Log::Warning("LoadSceneAdditive: the build list has no second scene", &entity());
        return;
    }
    (void)scenes.LoadSceneAsync(scenes.buildList()[1], LoadSceneMode::Additive);
}

VEL_REGISTER(StartupManager) {
    t.Field("splashScreenCanvas", &StartupManager::splashScreenCanvas);
    t.Field("loadingBar", &StartupManager::loadingBar);
    t.ReadOnly("IsFirstLaunch", &StartupManager::IsFirstLaunch);
}

VEL_REGISTER(LoadSceneAdditive) {}

} // namespace vel
