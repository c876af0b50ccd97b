// The pause and quit control of a flight: Escape or the pause button stops the game and shows
// the pause menu; Resume or Escape again goes on; Restart and Quit leave through the scene flow.
#include <gtest/gtest.h>

#include "menus/IngameMenu.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/ui/Controls.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

constexpr float kDt = 1.f / 60.f;

// A flight scene with a pause HUD built in code and, on request, the "Core" scene whose UIManager
// provides the modal window and the scene flow. The engine is declared before the net client,
// which keeps a reference to it, and so is destroyed after it.
struct FlightWorld {
    TempPrefs prefs;
    Engine engine;
    NetClient net{engine};
    InputModule input;
    UIManager* ui = nullptr;
    UI_Ingame* ingame = nullptr;
    Entity* hud = nullptr;
    Ref<Button> pause, resume, restart, quit;
    Ref<Entity> menu;
    std::vector<std::pair<std::string, LoadSceneMode>> loads;

    // Without the core, ui stays null and the flight is loaded as the single scene.
    explicit FlightWorld(bool withCore = true) {
        Log::SetConsoleLevel(LogLevel::Error);
        input.Install(engine);
        engine.scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/missions/fixtures");
        engine.scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/menus/fixtures");
        if (withCore) {
            EXPECT_NE(engine.scenes().LoadSceneNow("Core"), nullptr);
            ui = FindObjectOfType<UIManager>();
        }
        Scene* flight = engine.scenes().LoadSceneNow("FreeFlight", withCore ? LoadSceneMode::Additive : LoadSceneMode::Single);
        EXPECT_NE(flight, nullptr);
        engine.scenes().SetActiveScene(flight);
        // The HUD's pause control as the flight HUD carries it.
        hud = Entity::Create("HUD");
        pause = Entity::Create("PauseButton", hud)->AddComponent<Button>();
        menu = Entity::Create("PauseMenu", hud);
        resume = Entity::Create("Resume", menu.Get())->AddComponent<Button>();
        restart = Entity::Create("Restart", menu.Get())->AddComponent<Button>();
        quit = Entity::Create("Quit", menu.Get())->AddComponent<Button>();
        menu->SetActive(false);
        // The references are filled in after the component is added but before the first frame at
        // the end, so that they are in place when it starts.
        ingame = hud->AddComponent<UI_Ingame>();
        ingame->pauseButton = pause;
        ingame->pauseMenuBackButton = resume;
        ingame->restartButton = restart;
        ingame->quitButton = quit;
        ingame->pauseMenu = menu;
        // Subscribed after the setup's own loads, so the list holds only those a test causes.
        engine.scenes().sceneLoaded.Subscribe([this](Scene& s, LoadSceneMode mode) { loads.emplace_back(s.name(), mode); });
        Frames(1);
    }
    // The time scale is global and would carry over into the next test. It is reset last, after
    // the shutdown has had its chance to change it.
    ~FlightWorld() {
        engine.scenes().Shutdown();
        Time::SetTimeScale(1.f);
    }
    void Frames(int n) { engine.RunFrames(n, kDt); }
    // Press and release each get a frame of their own, so a handler sees the key whether it waits
    // for the one or the other. A call therefore costs two frames.
    void Escape() {
        input.KeyEvent(Key::Escape, true);
        Frames(1);
        input.KeyEvent(Key::Escape, false);
        Frames(1);
    }
    bool MenuShown() const { return menu && menu->activeInHierarchy(); }
};

TEST(IngameMenu, EscapeOrThePauseButtonStopsTheGameAndResumeOrEscapeGoesOn) {
    // Inside this test the two names mean these enumerators and hide the key enumeration and the
    // button class of the same names.
    enum How { Key, Button };
    struct Case {
        const char* what;
        How open, close;
    };
    const Case cases[] = {
        {"Escape, then Escape again", Key, Key},
        {"the pause button, then Resume", Button, Button},
        {"Escape, then Resume", Key, Button},
        {"the pause button, then Escape", Button, Key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlightWorld w;
        ASSERT_TRUE(w.ui && w.ui->modalWindowHolder);
        Entity* holder = w.ui->modalWindowHolder.Get();
        // Opening takes three frames at most, two for Escape and one more, or about 0.05 s. The
        // 0.1 limit below therefore shows that the clock stopped promptly.
        const double before = Time::time();
        if (c.open == Key) w.Escape();
        else w.pause->Press();
        w.Frames(1);
        EXPECT_TRUE(w.ingame->isPaused());
        EXPECT_TRUE(w.MenuShown());
        EXPECT_EQ(w.menu->parent(), holder) << "shown as the modal window";
        EXPECT_EQ(Time::timeScale(), 0.f);
        const double paused = Time::time();
        EXPECT_LT(paused - before, 0.1);
        // A second's worth of frames at time scale 0 adds nothing, so the times can be compared
        // exactly.
        w.Frames(60);
        EXPECT_EQ(Time::time(), paused) << "game time stands still while paused";

        if (c.close == Key) w.Escape();
        else w.resume->Press();
        w.Frames(1);
        EXPECT_FALSE(w.ingame->isPaused());
        EXPECT_FALSE(w.MenuShown());
        EXPECT_EQ(w.menu->parent(), w.hud) << "back where it came from";
        EXPECT_FALSE(holder->activeSelf());
        EXPECT_EQ(Time::timeScale(), 1.f);
        w.Frames(30);
        // With Resume, 1 + 30 = 31 frames have run since; Escape adds up to two more. The
        // tolerance of three frames covers both ways.
        EXPECT_NEAR(Time::time() - paused, 31 * kDt, 3 * kDt) << "and runs again";
    }
}

// Leaving has to undo the pause first: at time scale 0 the fades would never end and the new scene
// would never come.
TEST(IngameMenu, QuitAndRestartLeaveThroughTheSceneFlowWithTimeRunning) {
    struct Case {
        const char* what;
        bool quit;
        std::vector<std::pair<std::string, LoadSceneMode>> loads;
    };
    const Case cases[] = {
        {"Quit goes to the main menu", true, {{"MainMenu", LoadSceneMode::Single}}},
        {"Restart flies the flight again",
         false,
         {{"FreeFlight", LoadSceneMode::Single}, {"FreeFlight_stagehand", LoadSceneMode::Additive}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlightWorld w;
        w.Escape();
        ASSERT_TRUE(w.ingame->isPaused());
        (c.quit ? w.quit : w.restart)->Press();
        EXPECT_EQ(Time::timeScale(), 1.f) << "the fades run on game time";
        EXPECT_FALSE(w.MenuShown());
        w.Escape(); // a late Escape does not pause a flight that is being left
        EXPECT_EQ(Time::timeScale(), 1.f);
        bool sawLoading = false;
        // Stops as soon as the expected number of scenes has loaded, and gives up after 400
        // frames. The loading screen is up only during the change, so it has to be sampled in
        // every frame.
        for (int i = 0; i < 400 && w.loads.size() < c.loads.size(); ++i) {
            w.Frames(1);
            sawLoading |= w.ui->loadingScreen->activeInHierarchy();
        }
        // Extra frames let the fade finish and would bring out a load too many, which the
        // comparison of the whole list then catches.
        w.Frames(90);
        EXPECT_TRUE(sawLoading);
        EXPECT_EQ(w.loads, c.loads);
        ASSERT_NE(w.engine.scenes().GetActiveScene(), nullptr);
        // The flight stays the active scene on a restart, although its stagehand scene is loaded
        // after it.
        EXPECT_EQ(w.engine.scenes().GetActiveScene()->name(), c.loads.front().first);
        EXPECT_EQ(Time::timeScale(), 1.f);
    }
}

// There is no modal window to move the menu into, so it is shown where it stands, under the HUD.
// Quit finds no scene flow, logs an error and must leave the pause as it was, or the player would
// be stuck.
TEST(IngameMenu, AFlightWithoutTheScreenPlumbingPausesInPlaceAndCannotLeave) {
    FlightWorld w(false);
    LogCapture log;
    w.Escape();
    EXPECT_TRUE(w.ingame->isPaused());
    EXPECT_TRUE(w.MenuShown());
    EXPECT_EQ(w.menu->parent(), w.hud);
    EXPECT_EQ(Time::timeScale(), 0.f);
    w.quit->Press();
    w.Frames(30);
    EXPECT_TRUE(log.Contains("Cannot load scene, UIManager not found", LogLevel::Error));
    EXPECT_TRUE(w.ingame->isPaused()) << "still paused: Resume still works";
    w.resume->Press();
    EXPECT_FALSE(w.MenuShown());
    EXPECT_EQ(Time::timeScale(), 1.f);
    // A flight that goes while paused does not leave the game standing still.
    w.Escape();
    // Asserted because the last check would pass for nothing if the game were not paused here.
    ASSERT_EQ(Time::timeScale(), 0.f);
    // Hiding the HUD disables the pause control without Resume being pressed, so the control
    // itself has to give the time scale back.
    w.hud->SetActive(false);
    EXPECT_EQ(Time::timeScale(), 1.f);
}

} // namespace
} // namespace vel
