/*
 * Connects the menu's buttons to handlers that switch panels, open modal windows, load scenes or
 * open links. Start finds the shared managers and adds the listeners, and from then on clicks and
 * the Escape key drive everything. Most panel handlers show their panel, then the back button,
 * then a title, and the back handler undoes all three. The network client's offline mode is shared
 * state: the mission and free-flight entries turn it on, and multiplayer turns it off.
 */
#include "menus/MainMenu.h"

#include "accounts/PlayFabAuth.h"
#include "menus/GameQuit.h"
#include "menus/MissionPanels.h"
#include "missions/MissionData.h"
#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/online/Device.h"
#include "platform/online/OnlineServices.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace vel {

void UI_MainMenu::Start() {
    uiMgr = FindObjectOfType<UIManager>();
    gameData = FindObjectOfType<GameData>();
    playFabAuth = FindObjectOfType<PlayFabAuth>();
    // Each listener captures this Ref and tests it before the call, so a click does nothing once
    // the Ref is empty.
    Ref<UI_MainMenu> self(this);
    auto wire = [&](Button* b, void (UI_MainMenu::*handler)()) {
        // A button the scene leaves out is skipped, so a menu with fewer entries still starts.
        if (b)
            b->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(btn_Profile, &UI_MainMenu::OnProfileButtonClicked);
    wire(btn_Singleplayer, &UI_MainMenu::OnSingleplayerButtonClicked);
    wire(btn_Training, &UI_MainMenu::OnTrainingButtonClicked);
    wire(btn_Multiplayer, &UI_MainMenu::OnMultiplayerButtonClicked);
    wire(btn_Back, &UI_MainMenu::OnBackButtonClicked);
    wire(btn_FreeFlight, &UI_MainMenu::OnFreeFlightButtonClicked);
    // Wired by hand because it raises an event for whoever opened the gate instead of calling a
    // handler of this class.
    if (signInCancelButton)
        signInCancelButton->onClick.AddListener([self] {
            if (self && self->SignInCancelEvent.Count() > 0) self->SignInCancelEvent.Raise();
        });
    wire(btn_Settings, &UI_MainMenu::OnSettingsButtonClicked);
    wire(btn_Credits, &UI_MainMenu::OnCreditsButtonClicked);
    wire(btn_carrerNav, &UI_MainMenu::OnCareerNavButtonClicked);
    wire(btn_arPanel, &UI_MainMenu::OnArButtonClicked);
    wire(btn_arStart, &UI_MainMenu::OnArStartButtonClicked);
    wire(btn_arDownload, &UI_MainMenu::ARappDownload);
    wire(btn_aboutKorvan, &UI_MainMenu::OnAboutKorvanButtonClicked);
    wire(btn_Avatar, &UI_MainMenu::OnAvatarButtonClicked);
    wire(btn_Leaderboard, &UI_MainMenu::OnLeaderboardButtonClicked);
    wire(btn_Quit, &UI_MainMenu::OnQuitButtonClicked);
    // Goes straight to the centre panel. OnProfileButtonClicked doesn't show the shared back
    // button, and with that hidden the back handler would send the game to the background.
    wire(btn_ProfileBack, &UI_MainMenu::ShowDefaultPanel);
}

void UI_MainMenu::Update() {
    // Not while a window (the sign-in gate, free flight, a briefing) is open: its close button has it.
    if (!Input::GetKeyUp(Key::Escape)) return;
    // One press closes the window and nothing more; the panel beneath and the back button wait for
    // the next press.
    if (uiMgr && uiMgr->modalWindowHolder && uiMgr->modalWindowHolder->activeInHierarchy()) {
        uiMgr->CloseModalWindow();
        return;
    }
    OnBackButtonClicked();
}

// Without a UIManager the panel is merely switched on: additive is ignored and no other panel is
// hidden.
void UI_MainMenu::Show(Entity* panel, bool additive) {
    if (!panel) return;
    if (uiMgr) uiMgr->ShowUIElement(panel, additive, true);
    else panel->SetActive(true);
}

void UI_MainMenu::ShowDefaultPanel() { Show(panel_CenterPanelDefault, false); }

// Shown additively so that it joins the panel already on screen instead of replacing it. Handlers
// therefore call it after Show.
void UI_MainMenu::ShowBackButton() {
    if (!btn_Back) return;
    if (uiMgr) uiMgr->ShowUIElement(&btn_Back->entity(), true, false);
    else btn_Back->entity().SetActive(true);
}

void UI_MainMenu::ShowSignInGate() {
    if (!uiMgr || !signInGate) {
        Log::Error("Cannot show the sign-in gate, UIManager not found", &entity());
        return;
    }
    // The cancel button is passed as the window's close button, and its own listener from Start
    // also raises SignInCancelEvent.
    uiMgr->ShowModalWindow(signInGate, nullptr, signInCancelButton);
}

void UI_MainMenu::SetPanelTitle(const std::string& title) {
    if (panelTitle) panelTitle->SetText(title);
}

void UI_MainMenu::SwitchToPhotonOfflineMode() {
    // The player's aircraft is made by networked creation, which works locally offline.
    if (NetClient* net = NetClient::Current()) net->SetOfflineMode(true);
}

// An empty link is ignored, and a failed open is only logged, so the menu carries on either way.
void UI_MainMenu::OpenLink(const std::string& link) {
    if (link.empty()) return;
    std::string error;
    if (!Device::OpenURL(link, &error)) Log::Warning("Cannot open " + link + ": " + error, &entity());
}

void UI_MainMenu::ARappDownload() { OpenLink(arAppDownloadLink); }

void UI_MainMenu::OnProfileButtonClicked() { Show(panel_Profile, false); }

// One flag picks both the title and the data: true gives "TRAINING MISSIONS" with
// TrainingMissionsData, false the combat pair. Without gameData the panel still opens, but its
// list isn't filled here.
void UI_MainMenu::ShowMissions(bool training) {
    Show(panel_MissionSelection, false);
    ShowBackButton();
    SetPanelTitle(training ? "TRAINING MISSIONS" : "COMBAT MISSIONS");
    if (panel_MissionSelection && gameData) {
        if (auto* list = panel_MissionSelection->GetComponentInChildren<UI_MissionsPanel>(true))
            list->SetContent(training ? gameData->TrainingMissionsData : gameData->SingleplayerMissionsData, training);
    }
    // Done even when the panel or its list is missing, so a mission started from here finds the
    // client offline.
    SwitchToPhotonOfflineMode();
}

void UI_MainMenu::OnSingleplayerButtonClicked() { ShowMissions(false); }
void UI_MainMenu::OnTrainingButtonClicked() { ShowMissions(true); }

void UI_MainMenu::OnMultiplayerButtonClicked() {
    Show(panel_Multiplayer, false);
    if (NetClient* net = NetClient::Current()) {
        // Any current room is left before the client goes back online, which undoes the offline
        // mode set by the mission and free-flight entries.
        if (net->InRoom()) net->LeaveRoom(true);
        net->SetOfflineMode(false);
    }
    ShowBackButton();
}

void UI_MainMenu::OnBackButtonClicked() {
    // The button's own active flag records whether there is a panel to go back from. From the
    // credits, the first press clears the title, restores the centre panel and hides the button; a
    // second press finds it hidden and moves the game to the background.
    if (btn_Back && btn_Back->entity().activeSelf()) {
        SetPanelTitle("");
        ShowDefaultPanel();
        btn_Back->entity().SetActive(false);
        return;
    }
    if (Renderer* r = Renderer::Current()) r->MoveToBackground();
}

void UI_MainMenu::OnFreeFlightButtonClicked() {
    if (panel_FreeFlight && uiMgr) uiMgr->ShowModalWindow(&panel_FreeFlight->entity(), nullptr, btn_freeFlightCancel);
    SwitchToPhotonOfflineMode();
}

void UI_MainMenu::OnSettingsButtonClicked() {
    // Opened additively, unlike the mission and multiplayer panels, and with no title of its own,
    // so an earlier title stays.
    Show(panel_Settings, true);
    ShowBackButton();
}

void UI_MainMenu::OnCreditsButtonClicked() {
    Show(panel_Credits, true);
    ShowBackButton();
    SetPanelTitle("CREDITS");
}

void UI_MainMenu::OnCareerNavButtonClicked() {
    Analytics::CustomEvent("CareerNavClicked");
    Show(panel_CareerNav, true);
    ShowBackButton();
    SetPanelTitle("CAREER NAVIGATOR");
}

void UI_MainMenu::OnArButtonClicked() {
    Show(panel_ar, true);
    ShowBackButton();
    SetPanelTitle("AUGMENTED REALITY");
}

void UI_MainMenu::OnArStartButtonClicked() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    // Loaded as a non-mission scene in single mode, with a 1 s fade in, a 0.5 s fade out and the
    // loading screen.
    uiMgr->LoadScene(SceneNames::AugmentedReality, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void UI_MainMenu::OnAboutKorvanButtonClicked() {
    Analytics::CustomEvent("AboutKorvanClicked");
    OpenLink(aboutKorvanLink);
}

void UI_MainMenu::OnAvatarButtonClicked() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::Avatar, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void UI_MainMenu::OnLeaderboardButtonClicked() {
    // The window needs a logged-in player, a UIManager and the panel. Every other case falls
    // through to the gate, which itself logs an error when it can't be shown.
    if (playFabAuth && playFabAuth->IsLoggedIn() && uiMgr && panel_leaderboard)
        uiMgr->ShowModalWindow(panel_leaderboard, nullptr, btn_leaderboardClose);
    else ShowSignInGate();
}

void UI_MainMenu::OnQuitButtonClicked() {
    Log::Info("Quitting the game", &entity());
    // Only sets the flag, so the current frame still runs to its end.
    GameQuit::Request();
}

// The three managers found in Start are not registered. Handlers missing from the operations here
// are reached through the listeners added in Start.
VEL_REGISTER(UI_MainMenu) {
    VEL_FIELD(btn_Profile);
    VEL_FIELD(btn_AuthCancel);
    VEL_FIELD(btn_Singleplayer);
    VEL_FIELD(btn_Training);
    VEL_FIELD(btn_Multiplayer);
    VEL_FIELD(btn_Back);
    VEL_FIELD(btn_FreeFlight);
    VEL_FIELD(btn_Settings);
    VEL_FIELD(btn_freeFlightCancel);
    VEL_FIELD(btn_carrerNav);
    VEL_FIELD(btn_aboutKorvan);
    VEL_FIELD(btn_arPanel);
    VEL_FIELD(btn_arStart);
    VEL_FIELD(btn_arDownload);
    VEL_FIELD(btn_Credits);
    VEL_FIELD(btn_Avatar);
    VEL_FIELD(btn_Leaderboard);
    VEL_FIELD(btn_leaderboardClose);
    VEL_FIELD(btn_Quit);
    VEL_FIELD(btn_ProfileBack);
    VEL_FIELD(panel_Profile);
    VEL_FIELD(panel_CenterPanelDefault);
    VEL_FIELD(panel_MissionSelection);
    VEL_FIELD(panel_Multiplayer);
    VEL_FIELD(modalBackground);
    VEL_FIELD(panel_Settings);
    VEL_FIELD(panel_Credits);
    VEL_FIELD(panel_CareerNav);
    VEL_FIELD(panel_ar);
    VEL_FIELD(panel_leaderboard);
    VEL_FIELD(panel_FreeFlight);
    VEL_FIELD(panelTitle);
    VEL_FIELD(signInGate);
    VEL_FIELD(signInCancelButton);
    VEL_FIELD(aboutKorvanLink);
    VEL_FIELD(arAppDownloadLink);
    t.Operation("ShowDefaultPanel", &UI_MainMenu::ShowDefaultPanel);
    t.Operation("ShowBackButton", &UI_MainMenu::ShowBackButton);
    t.Operation("ShowSignInGate", &UI_MainMenu::ShowSignInGate);
    t.Operation("SetPanelTitle", &UI_MainMenu::SetPanelTitle);
    t.Operation("SwitchToPhotonOfflineMode", &UI_MainMenu::SwitchToPhotonOfflineMode);
    t.Operation("ARappDownload", &UI_MainMenu::ARappDownload);
    t.Operation("OnBackButtonClicked", &UI_MainMenu::OnBackButtonClicked);
    t.Operation("OnFreeFlightButtonClicked", &UI_MainMenu::OnFreeFlightButtonClicked);
}

} // namespace vel
