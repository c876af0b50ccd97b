// A way out of every flight: the game's own flight scenes carry the pause control, and a
// player who starts the game, taps FREE FLIGHT and presses Escape gets the pause menu over a
// flight that stands still (P saves a picture of it), and from it the main menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/GameModules.h"
#include "menus/IngameMenu.h"
#include "menus/MainMenu.h"
#include "menus/MissionPanels.h"
#include "missions/FlowStates.h"
#include "missions/MissionManager.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"
#include "settings/PrefKeys.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// A fixed step makes frame counts stand for game time whatever the machine's speed: 120 frames are
// 2 s.
constexpr float kDt = 1.f / 60.f;

// Members are built in the order declared and destroyed in reverse, so the temporary preferences
// exist before the engine and the modules and outlive both.
struct Game {
    TempPrefs prefs;
    Engine engine;
    GameModules modules;
    Game() {
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        // A fatal assertion cannot be used in a constructor, so a failed install is recorded here
        // and the test body still runs.
        EXPECT_TRUE(modules.Install(engine, {}, &err)) << err;
    }
    // Scenes are shut down while the modules are still up. The time scale is shared by the whole
    // process, so a test that ended while paused would otherwise pass its scale on to the next
    // one.
    ~Game() {
        engine.scenes().Shutdown();
        modules.Shutdown();
        Time::SetTimeScale(1.f);
    }
    void Frames(int n) { engine.RunFrames(n, kDt); }
    // Down and up get a frame apiece, so the game sees the press and then the release, and a
    // second call counts as a new press.
    void Escape() {
        modules.input()->KeyEvent(Key::Escape, true);
        Frames(1);
        modules.input()->KeyEvent(Key::Escape, false);
        Frames(1);
    }
    // A finger tap on a button, down and up within one frame, where the button is drawn.
    void Tap(Button& button) {
        // The rectangle is x, y, width, height, so (100, 40, 200, 60) gives a tap at (200, 70). It
        // is read at the time of the call, so the button must already be in its place.
        Vec4 r = button.GetComponent<RectTransform>()->screenRect();
        Vec2 p(r.x + r.z * 0.5f, r.y + r.w * 0.5f);
        InputScript s;
        s.Pointer(ScriptTime::Frame(0), 0, PointerPhase::Down, p).Pointer(ScriptTime::Frame(0), 0, PointerPhase::Up, p);
        modules.input()->PlayScript(s);
        Frames(2);
    }
};

// Every flight gets a new Game, so no state passes from one to the next. A failed ASSERT leaves
// the whole test, and the flights after it are then not tried.
TEST(FlightPause, EachFlightSceneStopsOnEscapeAndFliesOnAfterResume) {
    for (const char* flight : {"FreeFlight", "Training"}) {
        SCOPED_TRACE(flight);
        Game g;
        ASSERT_NE(g.engine.scenes().LoadSceneNow("Core"), nullptr);
        Scene* scene = g.engine.scenes().LoadSceneNow(flight);
        ASSERT_NE(scene, nullptr);
        // Each load issue is its own non-fatal failure, so the log lists them all and not just the
        // first.
        for (auto& i : scene->issues()) ADD_FAILURE() << i.ToText();
        g.Frames(10);
        auto* ingame = FindObjectOfType<UI_Ingame>();
        ASSERT_NE(ingame, nullptr);
        // These links are followed without further checks below, so a missing one has to end the
        // test here.
        ASSERT_TRUE(ingame->pauseButton && ingame->pauseMenuBackButton && ingame->restartButton && ingame->quitButton &&
                    ingame->pauseMenu && ingame->uiMgr);
        auto* mm = FindObjectOfType<MissionManager>();
        ASSERT_TRUE(mm && mm->spawnedAircraft);
        Ref<Entity> aircraft = mm->spawnedAircraft;

        g.Escape();
        ASSERT_TRUE(ingame->isPaused());
        EXPECT_EQ(ingame->pauseMenu->parent(), ingame->uiMgr->modalWindowHolder.Get());
        const Vec3 stopped = aircraft->transform().position();
        // Frames go on running while paused, 2 s of them. The exact comparison that follows shows
        // that none of them moves the aircraft.
        g.Frames(120);
        EXPECT_EQ(aircraft->transform().position(), stopped) << "the aircraft stands still while paused";

        g.Tap(*ingame->pauseMenuBackButton);
        EXPECT_FALSE(ingame->isPaused());
        EXPECT_FALSE(ingame->pauseMenu->activeInHierarchy());
        g.Frames(60);
        // Tap's two frames and these 60 make just over 1 s, so 30 m asks for an average of about
        // 29 m/s.
        EXPECT_GT(glm::distance(aircraft->transform().position(), stopped), 30.f) << "and flies on after Resume";
    }
}

TEST(FlightPause, FromTheMenuIntoFreeFlightAndOutThroughThePauseMenu) {
    Game g;
    // Written before Startup loads, so that the launch flow finds it, and into the game's own
    // temporary preferences.
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    ASSERT_NE(g.engine.scenes().LoadSceneNow("Startup"), nullptr);
    ASSERT_GT(RunUntilFlowState(g.engine, FlowState::MainMenu, kDt, 600), 0);
    auto* mainMenu = FindObjectOfType<UI_MainMenu>();
    ASSERT_TRUE(mainMenu && mainMenu->btn_FreeFlight && mainMenu->panel_FreeFlight);
    g.Tap(*mainMenu->btn_FreeFlight);
    // Tap aims at where the button is now, so the panel gets time to open before its start button
    // is measured.
    g.Frames(2);
    g.Tap(*mainMenu->panel_FreeFlight->startButton);
    UI_Ingame* ingame = nullptr;
    // The loop runs until the in-game UI exists and the loading screen is over. While loading, a
    // pass can take three frames, one here and two in Escape, so 900 counts passes and not frames.
    for (int i = 0; i < 900 && !(ingame && !InFlowState(FlowState::LoadingScreen)); ++i) {
        g.Frames(1);
        ingame = FindObjectOfType<UI_Ingame>();
        // Escape while the flight is still loading does not pause it.
        if (ingame && InFlowState(FlowState::LoadingScreen) && !ingame->isPaused()) {
            g.Escape();
            EXPECT_FALSE(ingame->isPaused());
            EXPECT_EQ(Time::timeScale(), 1.f);
        }
    }
    ASSERT_NE(ingame, nullptr) << "free flight is up";
    g.Frames(90); // the fade in ends
    EXPECT_FALSE(ingame->uiMgr->IsChangingScene());
    ASSERT_EQ(g.engine.scenes().GetActiveScene()->name(), "FreeFlight");

    g.Escape();
    ASSERT_TRUE(ingame->isPaused());
    EXPECT_TRUE(ingame->pauseMenu->activeInHierarchy());
    // P keeps the moment, beside the preferences.
    g.modules.input()->KeyEvent(Key::P, true);
    g.Frames(1);
    g.modules.input()->KeyEvent(Key::P, false);
    g.Frames(1);
    const std::filesystem::path shots = g.prefs.dir / "screenshots";
    // Checked first because a directory_iterator on a missing folder throws. The preferences
    // folder is new to this game, so a count of one means that a single press saved a single
    // picture.
    ASSERT_TRUE(std::filesystem::is_directory(shots));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots), std::filesystem::directory_iterator()), 1);
    g.Tap(*ingame->quitButton);
    // Read right after the tap, before the menu is back: a time scale left at the pause's value
    // would carry over into the main menu.
    EXPECT_EQ(Time::timeScale(), 1.f);
    bool menu = false;
    for (int i = 0; i < 900 && !menu; ++i) {
        g.Frames(1);
        // Both conditions are needed, since the menu object can exist while the loading screen
        // still covers it.
        menu = FindObjectOfType<UI_MainMenu>() != nullptr && !InFlowState(FlowState::LoadingScreen);
    }
    EXPECT_TRUE(menu) << "back at the main menu";
    EXPECT_EQ(g.engine.scenes().GetSceneByName("FreeFlight"), nullptr);
    EXPECT_EQ(FindObjectOfType<UI_Ingame>(), nullptr);
}

} // namespace
} // namespace vel
