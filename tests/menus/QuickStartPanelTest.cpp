// The main menu's first centre panel: free flight through the scene flow, and quitting.
#include <gtest/gtest.h>

#include "menus/GameQuit.h"
#include "menus/QuickStartPanel.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/net/NetClient.h"
#include "platform/ui/Controls.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

// `net` is bound by dereferencing the base world's client, so `.net = true` has to stay in the
// options.
struct MenuWorld : TestWorld {
    NetClient& net;
    Ref<Button> freeFlight, quit;

    MenuWorld()
        : TestWorld({.net = true,
                     .contentRoots = {VELTRANE_SOURCE_DIR "/tests/missions/fixtures",
                                      VELTRANE_SOURCE_DIR "/tests/menus/fixtures"},
                     .consoleLevel = LogLevel::Error}),
          net(*TestWorld::net()) {}
    // Both button fields are filled before Frame(), so the panel's first frame already finds them
    // set.
    void BuildPanel() {
        Entity* panel = Entity::Create("CenterPanel");
        freeFlight = Entity::Create("FreeFlightButton", panel)->AddComponent<Button>();
        quit = Entity::Create("QuitButton", panel)->AddComponent<Button>();
        auto* quick = panel->AddComponent<QuickStartPanel>();
        quick->btn_FreeFlight = freeFlight;
        quick->btn_Quit = quit;
        Frame();
    }
};

TEST(QuickStartPanel, FreeFlightGoesOfflineAndLoadsTheMissionWithItsScriptScene) {
    MenuWorld m;
    // Core supplies the UIManager looked up next; without it the press ends in a logged error, as
    // the next test shows.
    ASSERT_NE(m.engine.scenes().LoadSceneNow("Core"), nullptr);
    auto* ui = FindObjectOfType<UIManager>();
    ASSERT_NE(ui, nullptr);
    m.BuildPanel();
    std::vector<std::pair<std::string, LoadSceneMode>> loads;
    // Subscribed after Core has loaded, so `loads` holds just what the press causes and its size
    // can be checked against exactly 2.
    m.engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode mode) { loads.emplace_back(s.name(), mode); });

    m.freeFlight->Press();
    EXPECT_TRUE(m.net.OfflineMode());
    bool sawLoading = false;
    for (int i = 0; i < 200; ++i) {
        m.Frame();
        // Or-ed over the 200 frames, so a loading screen that comes and goes before the loop ends
        // still counts.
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
    // Sixty frames give a delayed load the time to show itself before the scene is checked to be
    // absent.
    m.RunFrames(60);
    EXPECT_TRUE(log.Contains("Cannot load scene, UIManager not found", LogLevel::Error));
    EXPECT_EQ(m.engine.scenes().GetSceneByName("FreeFlight"), nullptr);
}

TEST(QuickStartPanel, QuitAsksTheAppToEnd) {
    MenuWorld m;
    m.BuildPanel();
    // The quit request is static state that outlives a MenuWorld, so it is cleared before the
    // press and again at the end to keep it out of other tests.
    GameQuit::Reset();
    EXPECT_FALSE(GameQuit::Requested());
    m.quit->Press();
    EXPECT_TRUE(GameQuit::Requested());
    GameQuit::Reset();
    EXPECT_FALSE(GameQuit::Requested());
}

} // namespace
} // namespace vel
