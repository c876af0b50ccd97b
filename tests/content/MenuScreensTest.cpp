// The game's own menu screens on screens of any shape: the main menu's title and buttons sit
// inside its side panel, and the loading screen stays up long enough to read its hint.
#include <gtest/gtest.h>

#include <string>

#include "app/GameModules.h"
#include "menus/MainMenu.h"
#include "menus/MissionPanels.h"
#include "missions/FlowStates.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIModule.h"
#include "settings/PrefKeys.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Boots the whole game afresh for each case, loads a scene by name and steps it in fixed frames of
// 1/60 s, so a duration here is a frame count times kDt. The layout test measures screen
// rectangles after two frames and a draw list built at the same size. The loading test presses the
// menu's own buttons and counts the frames the flow spends in its loading state. Both rely on
// Game, which installs the modules before a scene is loaded.
constexpr float kDt = 1.f / 60.f;

struct Game {
    TempPrefs prefs;
    Engine engine;
    GameModules modules;
    // A fatal assertion cannot be used in a constructor, so a failed install is recorded with its
    // reason and the test still goes on.
    explicit Game(GameModulesConfig config = {}) {
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        EXPECT_TRUE(modules.Install(engine, config, &err)) << err;
    }
    ~Game() {
        // Scenes go first, so their components are torn down while the modules are still
        // installed.
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
};

// Rectangles are x, y, width, height. With an outer left edge at 0, an inner one at -0.4 passes
// and one at -0.6 fails.
bool Inside(Vec4 inner, Vec4 outer) {
    const float e = 0.5f; // rounding of the layout, in pixels
    return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.z <= outer.x + outer.z + e &&
           inner.y + inner.w <= outer.y + outer.w + e;
}

std::string Text4(Vec4 r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.z) + "x" + std::to_string(r.w);
}

TEST(MenuScreens, TheTitleAndTheButtonsStayInsideTheSidePanelOnEveryShape) {
    struct Shape {
        int w, h;
    };
    for (Shape s : {Shape{1920, 1080}, Shape{1280, 720}, Shape{800, 600}, Shape{1280, 400}, Shape{720, 1280}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        GameModulesConfig config;
        config.width = s.w;
        config.height = s.h;
        Game g(config);
        Scene* menu = g.engine.scenes().LoadSceneNow("MainMenu");
        ASSERT_NE(menu, nullptr);
        g.engine.RunFrames(2, kDt);
        // Headless runs draw nothing; the texts are laid out as a drawn frame would.
        DrawList2D drawn;
        BuildCanvasDrawList(drawn, s.w, s.h);
        auto rectOf = [&](const char* path) {
            Entity* e = menu->FindPath(path);
            EXPECT_NE(e, nullptr) << path;
            return e ? e->GetComponent<RectTransform>()->screenRect() : Vec4(0.f);
        };
        const Vec4 panel = rectOf("MenuCanvas/SideShade");
        for (const char* path : {"MenuCanvas/Title", "MenuCanvas/Tagline"}) {
            Entity* e = menu->FindPath(path);
            ASSERT_NE(e, nullptr);
            auto* text = e->GetComponent<Text>();
            // Words of zero width would fit in nearly any panel, so an empty layout must stop the
            // test here.
            ASSERT_TRUE(text && text->layout().size.x > 0.f) << path << " was drawn";
            // The layout hangs from the top of the box, with y growing upwards: a box at y 100, 60
            // high, with a 40 high layout puts the words from 120 to 160.
            const Vec4 box = e->GetComponent<RectTransform>()->screenRect();
            // The words as drawn: from the left of the text's box, as wide as its layout.
            const Vec4 words(box.x, box.y + box.w - text->layout().size.y, text->layout().size.x, text->layout().size.y);
            EXPECT_TRUE(Inside(words, panel)) << path << " " << Text4(words) << " in " << Text4(panel);
        }
        for (const char* path : {"MenuCanvas/Panels/CenterPanel/CombatButton", "MenuCanvas/Panels/CenterPanel/QuitButton"}) {
            const Vec4 button = rectOf(path);
            EXPECT_TRUE(Inside(button, panel)) << path << " " << Text4(button) << " in " << Text4(panel);
        }
    }
}

TEST(MenuScreens, TheLoadingScreenStaysUpUntilItsHintCanBeRead) {
    Game g;
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    ASSERT_NE(g.engine.scenes().LoadSceneNow("Startup"), nullptr);
    ASSERT_GT(RunUntilFlowState(g.engine, FlowState::MainMenu, kDt, 600), 0);
    auto* ui = FindObjectOfType<UIManager>();
    ASSERT_TRUE(ui && ui->loadingHint) << "Core's loading screen names its hint";
    ASSERT_FALSE(ui->loadingHint->text.empty());
    const float reading = UIManager::ReadingTime(ui->loadingHint->text);
    // Were the reading time near zero, the final comparison would pass however briefly the screen
    // showed.
    EXPECT_GT(reading, 2.f);

    auto* menu = FindObjectOfType<UI_MainMenu>();
    ASSERT_TRUE(menu && menu->btn_FreeFlight && menu->panel_FreeFlight);
    menu->btn_FreeFlight->Press();
    g.engine.RunFrames(2, kDt);
    menu->panel_FreeFlight->startButton->Press();
    ASSERT_GT(RunUntilFlowState(g.engine, FlowState::LoadingScreen, kDt, 120), 0);
    // Starts at 1 for the frame that entered the state. The cap of 1200 frames, 20 s, ends the
    // loop if the screen never closes. A 3 s hint needs about 179 frames, as one frame of slack is
    // allowed.
    int up = 1;
    while (InFlowState(FlowState::LoadingScreen) && up < 1200) {
        g.engine.Frame(kDt);
        ++up;
    }
    EXPECT_GE(up * kDt, reading - kDt) << "up " << up * kDt << " s for a hint that takes " << reading << " s to read";
    EXPECT_NE(g.engine.scenes().GetSceneByName("FreeFlight"), nullptr);
}

} // namespace
} // namespace vel
