// The game's own scenes, run headless with every facility installed: start-up to the main
// menu, the first-launch training, and the screens the scripted screenshots stop at.
#include <gtest/gtest.h>

#include <iostream>

#include "FlowTestUtil.h"
#include "support/GameWorld.h"
#include "awareness/NoticeBoard.h"
#include "menus/MainMenu.h"
#include "menus/MissionPanels.h"
#include "missions/FlowStates.h"
#include "missions/MissionData.h"
#include "missions/MissionManager.h"
#include "missions/StartupManager.h"
#include "missions/UIManager.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/Controls.h"
#include "settings/PrefKeys.h"

namespace vel {
namespace {

// Every facility installed as the app does; the network client is in offline mode.
struct ContentWorld : GameWorld {
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
    // cannot be used in a constructor.
    ContentWorld() : GameWorld({.consoleLevel = LogLevel::Error}) { EXPECT_TRUE(ok()) << error(); }

    // Problems met loading the scenes now loaded.
    std::vector<std::string> Issues() {
        // Gathers the texts across all loaded scenes. Callers stream `Issues().front()` into an
        // expectation that the list is empty; gtest evaluates that message on failure alone, so
        // front() is not reached on an empty list.
        std::vector<std::string> out;
        for (Scene* s : engine.scenes().LoadedScenes())
            for (auto& i : s->issues()) out.push_back(i.ToText());
        return out;
    }
};

TEST(ContentFlow, LaterLaunchReachesTheMenuAndFreeFlightShowsTheLoadingScreen) {
    ContentWorld w;
    // The stored "no" is what makes this a later launch. The next test leaves the key alone, is
    // taken to the training and finds "no" stored afterwards.
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    Scene* startup = w.engine.scenes().LoadSceneNow("Startup");
    ASSERT_NE(startup, nullptr);
    EXPECT_TRUE(startup->issues().empty());
    EXPECT_TRUE(InFlowState(FlowState::Splash));

    // The last argument is a frame budget: 120 frames at 1/60 s is 2 s, and the 240 allowed for
    // the menu below is 4 s. A result of zero or less counts as not reached.
    int toBar = RunUntilFlowState(w.engine, FlowState::StartupBar, w.frameTime(), 120);
    ASSERT_GT(toBar, 0);
    // The bar state is reached while the splash is still showing, so both states hold at once.
    EXPECT_TRUE(InFlowState(FlowState::Splash));
    int toMenu = RunUntilFlowState(w.engine, FlowState::MainMenu, w.frameTime(), 240);
    ASSERT_GT(toMenu, 0);
    // The second count starts where the first stopped, so the menu's time since launch is the sum
    // of the two.
    std::cout << "frames at 1/60 s: splash bar past 0.5 after " << toBar << ", main menu after " << toBar + toMenu
              << "\n";
    EXPECT_TRUE(w.engine.scenes().GetSceneByName("Core"));
    EXPECT_TRUE(w.Issues().empty()) << w.Issues().front();

    auto* data = FindObjectOfType<GameData>();
    ASSERT_NE(data, nullptr);
    ASSERT_FALSE(data->TrainingMissionsData.empty());
    ASSERT_TRUE(data->TrainingMissionsData[0]);
    EXPECT_EQ(data->TrainingMissionsData[0]->SceneName(), "Training");
    EXPECT_FALSE(data->TrainingMissionsData[0]->IsLocked());

    auto* panel = FindObjectOfType<UI_MainMenu>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->btn_FreeFlight);
    ASSERT_TRUE(panel->btn_Quit);
    ASSERT_TRUE(panel->panel_FreeFlight);
    EXPECT_TRUE(panel->uiMgr);
    panel->btn_FreeFlight->Press();
    // Two frames let the menu respond to the first press before the start button on the
    // free-flight panel is pressed. They are not part of `toLoading`.
    w.RunFrames(2);
    panel->panel_FreeFlight->startButton->Press();
    int toLoading = RunUntilFlowState(w.engine, FlowState::LoadingScreen, w.frameTime(), 120);
    ASSERT_GT(toLoading, 0);
    std::cout << "frames at 1/60 s: loading screen up " << toLoading << " after the free-flight press\n";
}

TEST(ContentFlow, FirstLaunchOpensTheTrainingReadyToFly) {
    ContentWorld w;
    ASSERT_NE(w.engine.scenes().LoadSceneNow("Startup"), nullptr);
    ASSERT_GT(RunUntilFlowState(w.engine, FlowState::Splash, w.frameTime(), 1), 0);
    int frames = 0;
    // The StartupManager disappearing marks the end of start-up. The cap of 300 frames, 5 s at
    // 1/60 s, turns a stuck start into a failed check instead of an endless loop.
    while (FindObjectOfType<StartupManager>() && frames < 300) {
        w.Frame();
        ++frames;
    }
    w.RunFrames(2);
    ASSERT_NE(w.engine.scenes().GetSceneByName("Training"), nullptr);
    ASSERT_NE(w.engine.scenes().GetSceneByName("Training_stagehand"), nullptr);
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::firstLaunch), "no");
    EXPECT_NE(FindObjectOfType<UIManager>(), nullptr) << "the manager from Core stays through the single load";

    auto* mm = FindObjectOfType<MissionManager>();
    ASSERT_NE(mm, nullptr);
    EXPECT_TRUE(w.Issues().empty()) << w.Issues().front();
    // Kept as a Ref so that it can be tested again after the flight below, in case the aircraft
    // has been destroyed by then.
    Ref<Entity> hawk = mm->spawnedAircraft;
    ASSERT_TRUE(hawk);
    EXPECT_EQ(hawk->Name(), "Hawk");
    auto* view = hawk->GetComponent<NetworkView>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsMine());
    // It flies on its own at cruise throttle, and the main camera goes with it.
    Vec3 start = hawk->transform().position();
    // 120 frames are 2 s, so covering more than 100 m takes an average above 50 m/s. The height
    // check allows a loss of up to 50 m from the 200 m start.
    w.RunFrames(120);
    ASSERT_TRUE(hawk);
    EXPECT_GT(glm::distance(hawk->transform().position(), start), 100.f);
    EXPECT_GT(hawk->transform().position().y, 150.f) << "it starts 200 m up";
    Entity* camera = FindWithTag("MainCamera");
    ASSERT_NE(camera, nullptr);
    // The aircraft is by now over 100 m from where it began, so a camera left behind beside the
    // starting point would fail this limit.
    EXPECT_LT(glm::distance(camera->transform().position(), hawk->transform().position()), 60.f);
}

TEST(ContentFlow, FreeFlightSaysWelcomeForAFewSecondsOnTheHud) {
    ContentWorld w;
    ASSERT_NE(w.engine.scenes().LoadSceneNow("FreeFlight"), nullptr);
    // The script scene has to come second and additively, since it joins the mission scene already
    // loaded by the single load above.
    ASSERT_NE(w.engine.scenes().LoadSceneNow("FreeFlight_stagehand", LoadSceneMode::Additive), nullptr);
    EXPECT_TRUE(w.Issues().empty()) << w.Issues().front();
    // At 6 s the notice is still up and fully typed; the further 2.5 s below bring the total to
    // 8.5 s, just past its 8 s life.
    w.RunSeconds(6.f);
    SimpleNoticeBoard* board = SimpleNoticeBoard::instance();
    ASSERT_NE(board, nullptr);
    const std::string welcome = "Welcome to free flight. The island is yours: fly wherever you like.";
    EXPECT_EQ(board->currentMainNotice, welcome);
    Entity* line = FindEntity("HUD/MainNotice/Line");
    ASSERT_NE(line, nullptr);
    // The HUD line puts a space in front of the text, while the board keeps the notice without
    // one.
    EXPECT_EQ(line->GetComponent<Text>()->text, " " + welcome) << "typed out in full by now";
    w.RunSeconds(2.5f);
    EXPECT_EQ(board->currentMainNotice, "") << "gone after its 8 s";
}

} // namespace
} // namespace vel
