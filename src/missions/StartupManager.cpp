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

namespace {

// Why the last load of the scene failed, as the scene manager put it.
std::string LastLoadProblem(const std::string& scene) {
    const auto& issues = Engine::Current()->scenes().lastIssues();
    if (issues.empty()) return "it did not load";
    const LoadIssue& first = issues.front();
    // A missing scene is named by the reason already; a broken one needs its file and place.
    return first.file == scene && first.place.empty() ? first.reason : first.ToText();
}

} // namespace

void StartupManager::FailStartup(const std::string& scene) {
    // The splash stays up; the runner shows the reason over it, or ends a headless run with it.
    Engine::Current()->ReportFatalError("The start-up could not load the scene '" + scene +
                                        "': " + LastLoadProblem(scene));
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
    if (!scenes.GetSceneByName(SceneNames::Core)) {
        FailStartup(SceneNames::Core);
        co_return;
    }

    // The main menu comes additively over "Core", or on its own once a training has replaced it.
    LoadSceneMode menuMode = LoadSceneMode::Additive;
    bool toMenu = true;
    if (IsFirstLaunch() == "yes") {
        if (NetClient* net = NetClient::Current()) net->SetOfflineMode(true);
        else Log::Warning("No multiplayer service: the training runs without offline mode", &entity());
        auto training = scenes.LoadSceneAsync(SceneNames::Training, LoadSceneMode::Single);
        while (!training->isDone()) {
            SetBar(Mathf::Clamp(training->progress(), 0.6f, 0.8f));
            co_await NextFrame();
        }
        const std::string stagehandName = SceneNames::Stagehand(SceneNames::Training);
        if (!scenes.GetSceneByName(SceneNames::Training)) {
            Log::Error("The training scene '" + std::string(SceneNames::Training) +
                           "' could not be loaded (" + LastLoadProblem(SceneNames::Training) +
                           "); going to the main menu",
                       &entity());
        } else {
            auto stagehand = scenes.LoadSceneAsync(stagehandName, LoadSceneMode::Additive);
            while (!stagehand->isDone()) {
                SetBar(Mathf::Clamp(stagehand->progress(), 0.8f, 1.f));
                co_await NextFrame();
            }
            if (!scenes.GetSceneByName(stagehandName)) {
                // A training without its scripts would leave the player in a scene that never ends.
                Log::Error("The training's script scene '" + stagehandName + "' could not be loaded (" +
                               LastLoadProblem(stagehandName) + "); going to the main menu",
                           &entity());
                menuMode = LoadSceneMode::Single;
            } else {
                toMenu = false;
                // Only now: a start that ends earlier counts as a first launch again.
                PlayerPrefs::SetString(firstLaunchPPKey, "no");
                if (!PlayerPrefs::Save()) Log::Warning("The first-launch flag could not be saved", &entity());
            }
        }
    }
    if (toMenu) {
        auto menu = scenes.LoadSceneAsync(SceneNames::MainMenu, menuMode);
        while (!menu->isDone()) {
            SetBar(Mathf::Clamp(menu->progress(), 0.6f, 1.f));
            co_await NextFrame();
        }
        if (!scenes.GetSceneByName(SceneNames::MainMenu)) {
            FailStartup(SceneNames::MainMenu);
            co_return;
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
    VEL_FIELD(splashScreenCanvas);
    VEL_FIELD(loadingBar);
    t.ReadOnly("IsFirstLaunch", &StartupManager::IsFirstLaunch);
}

VEL_REGISTER(LoadSceneAdditive) {}

} // namespace vel
