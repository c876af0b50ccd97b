// The main menu and its mission panels, in the game's own menu scene over "Core": what each
// entry shows, the way back, the mission lists, locks and stars, the briefing's start, free
// flight's aircraft choice, and the log lines of a menu that is missing its parts.
#include <gtest/gtest.h>

#include "app/GameModules.h"
#include "menus/MainMenu.h"
#include "menus/MissionPanels.h"
#include "missions/MissionData.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "missions/ObjectiveProgress.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "support/GameWorld.h"
#include "support/LoopbackRoom.h"

namespace vel {
namespace {

// The game's modules with the menu scene loaded over "Core". The core comes first because the
// menu's windows and scene changes go through its UIManager. Two frames let the components start
// before they are looked up.
struct Menu : GameWorld {
    UI_MainMenu* menu = nullptr;
    UIManager* ui = nullptr;
    Menu() : GameWorld({.consoleLevel = LogLevel::Error}) {
        EXPECT_TRUE(ok()) << error();
        EXPECT_TRUE(LoadScene("Core"));
        EXPECT_TRUE(LoadScene("MainMenu"));
        RunFrames(2);
        menu = FindObjectOfType<UI_MainMenu>();
        ui = FindObjectOfType<UIManager>();
    }
    std::string Title() const { return menu->panelTitle->text; }
    // Tests the whole chain of parents, so a panel that is switched on inside a hidden one does
    // not count as shown. Null counts as not shown.
    bool Shown(Entity* e) const { return e && e->activeInHierarchy(); }
    // The true includes inactive objects: the list is also asked for while its panel is still
    // hidden.
    UI_MissionsPanel* List() const { return menu->panel_MissionSelection->GetComponentInChildren<UI_MissionsPanel>(true); }
    // Goes by each button's own switch and not by visibility, so it reports what the list chose to
    // use even when the panel around it is hidden.
    std::vector<UI_MissionButton*> ActiveButtons() const {
        std::vector<UI_MissionButton*> out;
        for (auto& b : List()->missionButtons)
            if (b && b->entity().activeSelf()) out.push_back(b.Get());
        return out;
    }
    // Gives an empty string when nothing has been sent, so a missing event fails a comparison
    // instead of reading past the end.
    std::string LastEvent() {
        const auto& recent = modules().online()->analytics().recent();
        return recent.empty() ? std::string() : recent.back().name;
    }
};

// Each row presses one entry in a fresh menu. Button and panel are pointers to members because the
// menu they belong to does not exist until the loop builds it.
TEST(UI_MainMenu, EachEntryShowsItsPanelTitleAndBackButton) {
    struct Case {
        const char* entry;
        Ref<Button> UI_MainMenu::*button;
        Ref<Entity> UI_MainMenu::*panel;
        bool alone;        // the other panels hidden
        const char* title; // null: left as it was
        bool back;
        const char* event; // the analytics event it sends, if any
        int offline; // 1 on, 0 off, -1 left as it was
    } cases[] = {
        {"combat", &UI_MainMenu::btn_Singleplayer, &UI_MainMenu::panel_MissionSelection, true, "COMBAT MISSIONS", true, nullptr, 1},
        {"training", &UI_MainMenu::btn_Training, &UI_MainMenu::panel_MissionSelection, true, "TRAINING MISSIONS", true, nullptr, 1},
        {"multiplayer", &UI_MainMenu::btn_Multiplayer, &UI_MainMenu::panel_Multiplayer, true, nullptr, true, nullptr, 0},
        {"profile", &UI_MainMenu::btn_Profile, &UI_MainMenu::panel_Profile, true, nullptr, false, nullptr, -1},
        {"settings", &UI_MainMenu::btn_Settings, &UI_MainMenu::panel_Settings, false, nullptr, true, nullptr, -1},
        {"credits", &UI_MainMenu::btn_Credits, &UI_MainMenu::panel_Credits, false, "CREDITS", true, nullptr, -1},
        {"career", &UI_MainMenu::btn_carrerNav, &UI_MainMenu::panel_CareerNav, false, "CAREER NAVIGATOR", true,
         "CareerNavClicked", -1},
        {"ar", &UI_MainMenu::btn_arPanel, &UI_MainMenu::panel_ar, false, "AUGMENTED REALITY", true, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Menu m;
        ASSERT_NE(m.menu, nullptr);
        NetClient* net = NetClient::Current();
        // Starts from the opposite of the expected mode, so that a press that does nothing fails:
        // an entry that should go offline starts online, and multiplayer starts offline. Entries
        // that leave the mode alone start offline and must stay so.
        const bool before = c.offline != 1;
        net->SetOfflineMode(before);
        // A marker text, by which a title the entry leaves alone can be told from one it clears.
        m.menu->SetPanelTitle("BEFORE");
        Entity* panel = (m.menu->*c.panel).Get();
        ASSERT_NE(panel, nullptr);
        ASSERT_FALSE(m.Shown(panel));
        (m.menu->*c.button)->Press();
        m.Frame();
        EXPECT_TRUE(m.Shown(panel));
        // The last child is drawn over its siblings, so being last is what puts the panel in
        // front.
        EXPECT_EQ(&panel->parent()->children().back()->transform(), &panel->transform()) << "in front";
        // Entries that are not alone open over the centre panel, which stays on behind them.
        EXPECT_EQ(m.Shown(m.menu->panel_CenterPanelDefault), !c.alone);
        EXPECT_EQ(m.Title(), c.title ? c.title : "BEFORE");
        EXPECT_EQ(m.Shown(&m.menu->btn_Back->entity()), c.back);
        EXPECT_EQ(net->OfflineMode(), c.offline < 0 ? before : c.offline == 1);
        if (c.event) EXPECT_EQ(m.LastEvent(), c.event);
    }
}

// A player still in a room (back from a match) leaves it as an inactive player, online.
TEST(UI_MainMenu, MultiplayerLeavesARoomThePlayerIsStillIn) {
    LoopbackRoom room(2);
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    // The second member of the room plays the returning player; its engine has to be in scope for
    // the menu to find that player's client.
    EngineScope scope(room[1].engine);
    NetClient* net = room[1].net();
    ASSERT_TRUE(net->InRoom());
    Entity* menuEntity = Entity::Create("Menu");
    auto* menu = menuEntity->AddComponent<UI_MainMenu>();
    // The panel is the only part this menu gets, so the handler also has to manage without its
    // buttons, title and other panels.
    menu->panel_Multiplayer = Entity::Create("Multiplayer", menuEntity);
    menu->OnMultiplayerButtonClicked();
    EXPECT_FALSE(net->OfflineMode());
    EXPECT_TRUE(menu->panel_Multiplayer->activeSelf());
    // Leaving is not finished when the handler returns, so the world is run on until the client is
    // out of the room, for at most 600 frames.
    EXPECT_TRUE(room[1].RunUntil([&] { return !net->InRoom(); }, 600));
}

// One action with two meanings, told apart by whether the back button is showing: if it is, the
// menu goes back to its centre panel, and if not, the game goes to the background. The request
// counter shows which one happened.
TEST(UI_MainMenu, BackReturnsToTheCentrePanelOrSendsTheGameToTheBackground) {
    Menu m;
    Renderer* renderer = m.modules().renderer();
    ASSERT_NE(renderer, nullptr);
    // With the back button shown: the centre panel, no title, no back button.
    m.menu->btn_Credits->Press();
    m.Frame();
    ASSERT_TRUE(m.Shown(&m.menu->btn_Back->entity()));
    m.menu->btn_Back->Press();
    m.Frame();
    EXPECT_TRUE(m.Shown(m.menu->panel_CenterPanelDefault));
    EXPECT_FALSE(m.Shown(m.menu->panel_Credits));
    EXPECT_EQ(m.Title(), "");
    EXPECT_FALSE(m.Shown(&m.menu->btn_Back->entity()));
    EXPECT_EQ(renderer->backgroundRequests(), 0);
    // Without it: the game goes to the background and stays as it was.
    m.menu->OnBackButtonClicked();
    // The handler is called directly because the button itself is hidden now.
    EXPECT_EQ(renderer->backgroundRequests(), 1);
    EXPECT_TRUE(m.Shown(m.menu->panel_CenterPanelDefault));
    EXPECT_FALSE(renderer->quitRequested()) << "not closed";
    // Escape is the back key, on release.
    m.menu->btn_Training->Press();
    m.Frame();
    m.modules().input()->KeyEvent(Key::Escape, true);
    m.Frame();
    EXPECT_FALSE(m.Shown(m.menu->panel_CenterPanelDefault)) << "not on the press";
    m.modules().input()->KeyEvent(Key::Escape, false);
    m.RunFrames(2);
    EXPECT_TRUE(m.Shown(m.menu->panel_CenterPanelDefault));
    // The menu is at its centre again, so the same key now takes the other branch. With the direct
    // call above, this makes two requests.
    m.modules().input()->KeyEvent(Key::Escape, true);
    m.Frame();
    m.modules().input()->KeyEvent(Key::Escape, false);
    m.RunFrames(2);
    EXPECT_EQ(renderer->backgroundRequests(), 2);
    // An open window closes first (free flight's aircraft choice here); the game stays up.
    m.menu->btn_FreeFlight->Press();
    m.Frame();
    ASSERT_TRUE(m.Shown(&m.menu->panel_FreeFlight->entity()));
    m.modules().input()->KeyEvent(Key::Escape, true);
    m.Frame();
    m.modules().input()->KeyEvent(Key::Escape, false);
    m.RunFrames(2);
    EXPECT_FALSE(m.Shown(&m.menu->panel_FreeFlight->entity()));
    EXPECT_FALSE(m.Shown(m.ui->modalWindowHolder));
    EXPECT_EQ(renderer->backgroundRequests(), 2);
}

// Buttons are kept and reused: a list makes new ones only when it needs more than it has, and
// hides the surplus. The steps go from 3 to 2 to 5 entries, so the number of buttons goes 3, 3, 5
// while the active ones go 3, 2, 5.
TEST(UI_MissionsPanel, TheListGrowsFromItsTemplateAndHidesWhatItDoesNotNeed) {
    Menu m;
    auto* list = m.List();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->missionButtons.empty()) << "no buttons in the scene: all come from the template";
    auto* data = FindObjectOfType<GameData>();
    ASSERT_EQ(data->SingleplayerMissionsData.size(), 3u);

    m.menu->btn_Singleplayer->Press();
    m.Frame();
    ASSERT_EQ(m.ActiveButtons().size(), 3u);
    EXPECT_EQ(list->missionButtons.size(), 3u);
    EXPECT_FALSE(m.Shown(list->freeFlightCard));
    const char* titles[] = {"DRONE HUNT", "FIGHTER SWEEP", "GROUND STRIKE"};
    // The order of the buttons is the order of the missions in the data, and the picture's name
    // carries the same index.
    for (int i = 0; i < 3; ++i) {
        UI_MissionButton* b = m.ActiveButtons()[i];
        EXPECT_EQ(b->missionTitle->text, titles[i]);
        EXPECT_EQ(b->missionDescription->text, data->SingleplayerMissionsData[i]->MissionBlurb());
        ASSERT_TRUE(b->missionPic->sprite);
        EXPECT_EQ(b->missionPic->sprite->name, "MissionSP0" + std::to_string(i));
        EXPECT_TRUE(m.Shown(b->starsOn) && m.Shown(b->starsOff)) << "combat: stars";
        EXPECT_EQ(b->lockPic->enabled(), i > 0) << "a fresh player has only the first open";
    }

    // Back and the next entry are pressed without a frame in between, so each handler has to
    // finish its work at once.
    m.menu->btn_Back->Press();
    m.menu->btn_Training->Press();
    m.Frame();
    ASSERT_EQ(m.ActiveButtons().size(), 2u) << "the shorter list hides the rest";
    EXPECT_EQ(list->missionButtons.size(), 3u) << "and makes none";
    // The third button keeps its place in the list and is only switched off, ready for the next
    // longer list.
    EXPECT_FALSE(list->missionButtons[2]->entity().activeSelf());
    const char* lessons[] = {"FIRST FLIGHT", "CLIMB AND TURN"};
    for (int i = 0; i < 2; ++i) {
        UI_MissionButton* training = m.ActiveButtons()[i];
        EXPECT_EQ(training->missionTitle->text, lessons[i]);
        EXPECT_FALSE(m.Shown(training->starsOn) || m.Shown(training->starsOff)) << "training: no stars";
        EXPECT_FALSE(training->lockPic->enabled()) << "training: never locked";
    }
    EXPECT_TRUE(m.Shown(list->freeFlightCard));

    // A longer catalogue than the buttons there are grows the list.
    std::vector<Ref<MissionDataSO>> five(data->SingleplayerMissionsData.begin(), data->SingleplayerMissionsData.end());
    five.push_back(data->SingleplayerMissionsData[0]);
    five.push_back(data->TrainingMissionsData[0]);
    list->SetContent(five, false);
    EXPECT_EQ(list->missionButtons.size(), 5u);
    EXPECT_EQ(m.ActiveButtons().size(), 5u);
    EXPECT_EQ(m.ActiveButtons()[4]->missionTitle->text, "FIRST FLIGHT");
}

// Lock, briefing and stars all follow from the mission each button carries. The buttons are
// fetched once and used to the end, which works because refilling the list keeps them.
TEST(UI_MissionButton, ALockedMissionDoesNothingAndAnOpenOneShowsItsBriefing) {
    Menu m;
    m.menu->btn_Singleplayer->Press();
    m.Frame();
    auto buttons = m.ActiveButtons();
    ASSERT_EQ(buttons.size(), 3u);
    UI_BriefingPanel* briefing = buttons[0]->briefingPnl.Get();
    ASSERT_NE(briefing, nullptr);

    // The click still reaches the mission button, so it is the button that must refuse. Neither
    // the briefing nor the window around it may open.
    buttons[1]->GetComponent<Button>()->Press(); // FIGHTER SWEEP: locked
    m.Frame();
    EXPECT_FALSE(m.Shown(&briefing->entity()));
    EXPECT_FALSE(m.Shown(m.ui->modalWindowHolder));

    buttons[0]->GetComponent<Button>()->Press();
    m.Frame();
    ASSERT_TRUE(m.Shown(&briefing->entity()));
    EXPECT_EQ(briefing->entity().parent(), m.ui->modalWindowHolder.Get()) << "as a modal window";
    EXPECT_EQ(briefing->briefingTitle->text, "DRONE HUNT");
    EXPECT_EQ(briefing->briefingDescription->text, buttons[0]->myMissionData->MissionDescription());
    // Only lines that are switched on are collected, so spare lines of the panel do not count.
    // Comparing the whole list checks the number and the order too.
    std::vector<std::string> lines;
    for (auto& line : briefing->objectiveElements)
        if (line->entity().activeSelf()) lines.push_back(line->objectiveDescription->text);
    EXPECT_EQ(lines, buttons[0]->myMissionData->MissionObjectives());
    ASSERT_TRUE(briefing->missionAircraftBluePrint->sprite);
    EXPECT_EQ(briefing->missionAircraftBluePrint->sprite->name, "HawkBlueprint");

    // The star of SP00 opens SP01 (its key is SP00, one star needed).
    PlayerPrefs::SetString("SP00", "200");
    briefing->briefingCloseButton->Press();
    // Locks and stars are worked out when the list is filled, so the entry has to be opened again
    // for the new progress to show. The third mission stays locked, since one star on the first
    // does not open it.
    m.menu->OnSingleplayerButtonClicked();
    m.Frame();
    EXPECT_FALSE(buttons[1]->lockPic->enabled());
    EXPECT_TRUE(buttons[2]->lockPic->enabled());
    auto* stars = buttons[0]->starsOn->GetComponentInChildren<ObjectiveStarsUpdate>();
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->objective1Star->sprite, stars->ProgressMedium);
    EXPECT_EQ(stars->objective2Star->sprite, stars->ProgressNone);
    auto* next = buttons[1]->starsOn->GetComponentInChildren<ObjectiveStarsUpdate>();
    EXPECT_EQ(next->objective1Star->sprite, next->ProgressNone) << "each button its own mission's stars";
}

// Only training takes its starting point from the mission: 3 is stored as 3, but a combat
// mission's 5 is stored as 0. The zero is written and not skipped, or a point left by an earlier
// training flight would still apply.
TEST(UI_BriefingPanel, StartStoresTheInitialPointAndLoadsTheMissionWithItsScript) {
    struct Case {
        bool training;
        int assetPoint;
        int stored;
    } cases[] = {{true, 3, 3}, {true, 0, 0}, {false, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.training ? "training" : "combat");
        Menu m;
        auto* data = FindObjectOfType<GameData>();
        MissionDataSO* mission = c.training ? data->TrainingMissionsData[0].Get() : data->SingleplayerMissionsData[0].Get();
        mission->initialPoint = c.assetPoint;
        auto* briefing = FindObjectOfType<UI_BriefingPanel>(true);
        // A value that no case expects, so that a 0 afterwards proves that something was written.
        PlayerPrefs::SetInt("initialPoint", 99);
        briefing->SetContent(mission);
        std::vector<std::pair<std::string, LoadSceneMode>> loads;
        m.engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode mode) { loads.emplace_back(s.name(), mode); });
        briefing->OnClickMissionStartButton();
        // Read before any frame has run, so the value is there however early the mission scene
        // asks for it.
        EXPECT_EQ(PlayerPrefs::GetInt("initialPoint", -1), c.stored) << "stored before the load starts";
        // The mission scene replaces the menu and its stagehand scene is then added to it, so two
        // loads in this order make a complete start.
        ASSERT_TRUE(m.RunUntil([&] { return loads.size() >= 2; }, 900));
        EXPECT_EQ(loads[0], std::make_pair(mission->SceneName(), LoadSceneMode::Single));
        EXPECT_EQ(loads[1], std::make_pair(mission->SceneName() + "_stagehand", LoadSceneMode::Additive));
    }
}

// The choice passes from the toggle to the index, then to the blueprint, and on start to the
// preferences and the analytics event. Everything up to the load itself is checked without running
// a frame.
TEST(UI_FreeFlightPanel, TheChosenAircraftIsStoredAndAnnouncedWhenTheLoadStarts) {
    Menu m;
    m.menu->btn_FreeFlight->Press();
    m.Frame();
    UI_FreeFlightPanel* ff = m.menu->panel_FreeFlight.Get();
    ASSERT_TRUE(m.Shown(&ff->entity()));
    ASSERT_EQ(ff->aircraftToggles.size(), 3u) << "one toggle per aircraft, from the template";
    const char* names[] = {"Hawk", "Falcon", "Bison"};
    for (int i = 0; i < 3; ++i) {
        // The name is read from the toggle's first child, so the template has to keep its label
        // there.
        Text* label = ff->aircraftToggles[i]->entity().children()[0]->GetComponent<Text>();
        EXPECT_EQ(label->text, names[i]);
    }
    EXPECT_EQ(ff->selectedAircraftIndex, 0) << "the group switched the first one on";
    EXPECT_EQ(ff->blueprintImage->sprite->name, "HawkBlueprint");
    // Switching a toggle on from code raises the same change as a click, so index and picture
    // follow at once.
    ff->aircraftToggles[2]->SetIsOn(true);
    EXPECT_EQ(ff->selectedAircraftIndex, 2);
    EXPECT_EQ(ff->blueprintImage->sprite->name, "BisonBlueprint");

    std::vector<std::string> loads;
    m.engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode) { loads.push_back(s.name()); });
    ff->startButton->Press();
    // The flight scene is loaded later and learns of the choice only through this stored index, so
    // it has to be written before the load begins.
    EXPECT_EQ(PlayerPrefs::GetInt("spawnAircraftIndex", -1), 2);
    EXPECT_EQ(m.LastEvent(), "FreeFlightStarted");
    EXPECT_EQ(m.modules().online()->analytics().recent().back().params.at("Aircraft").AsString(), "Bison");
    ASSERT_TRUE(m.RunUntil([&] { return !loads.empty(); }, 600));
    EXPECT_EQ(loads[0], "FreeFlight");
}

// A list with no aircraft switched on cannot start: nothing stored, nothing announced.
TEST(UI_FreeFlightPanel, WithNoAircraftOnTheStartStaysOff) {
    Menu m;
    m.menu->btn_FreeFlight->Press();
    m.Frame();
    UI_FreeFlightPanel* ff = m.menu->panel_FreeFlight.Get();
    // A known value that differs from the -1 of "no toggle": if the refused start stored its index
    // anyway, this would be overwritten.
    PlayerPrefs::SetInt("spawnAircraftIndex", 1);
    const size_t events = m.modules().online()->analytics().recent().size();
    LogCapture log;
    // Allows the group to rest with no toggle on, a state in which the panel has no index to
    // offer.
    ff->aircraftToggleGroup->allowSwitchOff = true;
    ff->aircraftToggleGroup->SetAllTogglesOff();
    // Both steps are called by hand, so that the test does not depend on what the group reports
    // when its toggles go off.
    ff->selectedAircraftIndex = ff->GetIndexOfActiveToggle();
    ff->UpdateBlueprint();
    EXPECT_EQ(ff->selectedAircraftIndex, -1);
    EXPECT_TRUE(log.Contains("Could not get index of active aircraft toggle", LogLevel::Error));
    EXPECT_FALSE(ff->startButton->IsInteractable());
    EXPECT_FALSE(ff->blueprintImage->sprite);
    // Calls the handler past the disabled button, so the handler has to refuse by itself.
    ff->OnStartButtonClicked();
    // A second's worth of frames gives a load that was started after all the time to show.
    m.RunFrames(60);
    EXPECT_EQ(PlayerPrefs::GetInt("spawnAircraftIndex", -1), 1);
    EXPECT_EQ(m.modules().online()->analytics().recent().size(), events);
    EXPECT_EQ(m.engine.scenes().GetSceneByName("FreeFlight"), nullptr);
}

// The fixed log lines of panels that miss a part (no scene: built here).
TEST(MissionPanels, APanelMissingAPartLogsItsLine) {
    GameWorld w({.consoleLevel = LogLevel::Error});
    // Each case builds the smallest panel that runs into one missing part and names the line that
    // panel must log.
    struct Case {
        const char* line;
        std::function<void()> build;
    } cases[] = {
        {"Invalid mission data index",
         [] {
             auto* b = Entity::Create("Briefing")->AddComponent<UI_BriefingPanel>();
             // No index is given, and the one the panel starts with is not valid, so it stops
             // before it looks for any data.
             b->autoPopulate = true;
         }},
        {"GameData not found. Cannot display briefing info.",
         [] {
             auto* b = Entity::Create("Briefing")->AddComponent<UI_BriefingPanel>();
             b->autoPopulate = true;
             // A valid index gets past the first check, and the panel then finds that this world
             // has no GameData.
             b->missionDataIndex = 0;
         }},
        {"Text field missing from aircraft toggle",
         [] {
             Entity* e = Entity::Create("FreeFlight");
             // Kept inactive until the list is assigned, so that the panel does not start with
             // half of its parts. The toggle is given no text below it, which is what the panel
             // then reports.
             e->SetActive(false);
             Entity* list = Entity::Create("List", e);
             Entity::Create("Toggle", list)->AddComponent<Toggle>();
             auto* ff = e->AddComponent<UI_FreeFlightPanel>();
             ff->toggleListParent = &list->transform();
             e->SetActive(true);
         }},
        {"Could not get index of active aircraft toggle", [] { Entity::Create("FreeFlight")->AddComponent<UI_FreeFlightPanel>(); }},
        {"Cannot load scene, UIManager not found",
         [] { Entity::Create("Story")->AddComponent<UI_StoryPanel>()->OnStartMissionButtonClicked(); }},
    };
    for (const Case& c : cases) {
        // The panels of earlier cases stay in the world, so each case gets its own capture and
        // cannot pass on a line that was logged before it.
        LogCapture log;
        c.build();
        // Some panels log when they start and not when they are built, so they need frames; the
        // story panel logs during the call itself.
        w.RunFrames(2);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
}

} // namespace
} // namespace vel
