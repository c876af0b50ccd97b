// The main menu's first centre panel: free flight through the scene flow, and quitting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "menus/GameQuit.h"
#include "menus/QuickStartPanel.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"

namespace vel {
namespace {

struct MenuWorld {
    std::filesystem::path dir;
    std::unique_ptr<PrefsStore> store;
    Engine engine;
    NetClient net{engine};
    Ref<Button> freeFlight, quit;

    MenuWorld() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-menus-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
        store = std::make_unique<PrefsStore>((dir / "prefs.json").string());
        PlayerPrefs::SetStore(store.get());
        Log::SetConsoleLevel(LogLevel::Error);
        engine.scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/missions/fixtures");
        engine.scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/menus/fixtures");
    }
    ~MenuWorld() {
        engine.scenes().Shutdown();
        PlayerPrefs::SetStore(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void BuildPanel() {
        Entity* panel = Entity::Create("CenterPanel");
        freeFlight = Entity::Create("FreeFlightButton", panel)->AddComponent<Button>();
        quit = Entity::Create("QuitButton", panel)->AddComponent<Button>();
        auto* quick = panel->AddComponent<QuickStartPanel>();
        quick->btn_FreeFlight = freeFlight;
        quick->btn_Quit = quit;
        engine.RunFrames(1, 1.f / 60.f);
    }
};

TEST(QuickStartPanel, FreeFlightGoesOfflineAndLoadsTheMissionWithItsScriptScene) {
    MenuWorld m;
    ASSERT_NE(m.engine.scenes().LoadSceneNow("Core"), nullptr);
    auto* ui = FindObjectOfType<UIManager>();
    ASSERT_NE(ui, nullptr);
    m.BuildPanel();
    std::vector<std::pair<std::string, LoadSceneMode>> loads;
    m.engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode mode) { loads.emplace_back(s.name(), mode); });

    m.freeFlight->Press();
    EXPECT_TRUE(m.net.OfflineMode());
    bool sawLoading = false;
    for (int i = 0; i < 200; ++i) {
        m.engine.Frame(1.f / 60.f);
        sawLoading |= ui->loadingScreen->activeInHierarchy();
    }
    EXPECT_TRUE(sawLoading);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0], std::make_pair(std::string("FreeFlight"), LoadSceneMode::Single));
    EXPECT_EQ(loads[1], std::make_pair(std::string("FreeFlight_stagehand"), LoadSceneMode::Additive));
    EXPECT_EQ(m.engine.scenes().GetActiveScene()->name(), "FreeFlight");
}

TEST(QuickStartPanel, WithoutAManagerFreeFlightOnlyLogs) {
    MenuWorld m;
    m.BuildPanel();
    LogCapture log;
    m.freeFlight->Press();
    m.engine.RunFrames(60, 1.f / 60.f);
    EXPECT_TRUE(log.Contains("Cannot load scene, UIManager not found", LogLevel::Error));
    EXPECT_EQ(m.engine.scenes().GetSceneByName("FreeFlight"), nullptr);
}

TEST(QuickStartPanel, QuitAsksTheAppToEnd) {
    MenuWorld m;
    m.BuildPanel();
    GameQuit::Reset();
    EXPECT_FALSE(GameQuit::Requested());
    m.quit->Press();
    EXPECT_TRUE(GameQuit::Requested());
    GameQuit::Reset();
    EXPECT_FALSE(GameQuit::Requested());
}

} // namespace
} // namespace vel
