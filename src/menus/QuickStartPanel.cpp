#include "menus/QuickStartPanel.h"

#include "accounts/PlayFabAuth.h"
#include "menus/GameQuit.h"
#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetClient.h"
#include "platform/ui/Controls.h"

namespace vel {

void QuickStartPanel::Start() {
    uiMgr = FindObjectOfType<UIManager>();
    playFabAuth = FindObjectOfType<PlayFabAuth>();
    Ref<QuickStartPanel> self(this);
    auto wire = [&](Button* b, void (QuickStartPanel::*handler)()) {
        if (b)
            b->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(btn_FreeFlight, &QuickStartPanel::OnFreeFlightButtonClicked);
    wire(btn_Quit, &QuickStartPanel::OnQuitButtonClicked);
    wire(btn_Profile, &QuickStartPanel::OnProfileButtonClicked);
    wire(btn_Leaderboard, &QuickStartPanel::OnLeaderboardButtonClicked);
    wire(btn_ProfileBack, &QuickStartPanel::ShowDefaultPanel);
    if (signInCancelButton)
        signInCancelButton->onClick.AddListener([self] {
            if (self && self->SignInCancelEvent.Count() > 0) self->SignInCancelEvent.Raise();
        });
}

void QuickStartPanel::OnFreeFlightButtonClicked() {
    // The player's aircraft is created by networked creation, which works locally offline.
    if (NetClient* net = NetClient::Current()) net->SetOfflineMode(true);
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::FreeFlight, true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void QuickStartPanel::OnQuitButtonClicked() {
    Log::Info("Quitting the game", &entity());
    GameQuit::Request();
}

void QuickStartPanel::OnProfileButtonClicked() {
    if (uiMgr && panel_Profile) uiMgr->ShowUIElement(panel_Profile, false, true);
}

void QuickStartPanel::OnLeaderboardButtonClicked() {
    if (playFabAuth && playFabAuth->IsLoggedIn() && uiMgr && panel_leaderboard)
        uiMgr->ShowModalWindow(panel_leaderboard, nullptr, btn_leaderboardClose);
    else ShowSignInGate();
}

void QuickStartPanel::ShowSignInGate() {
    if (!uiMgr || !signInGate) {
        Log::Error("Cannot show the sign-in gate, UIManager not found", &entity());
        return;
    }
    uiMgr->ShowModalWindow(signInGate, nullptr, signInCancelButton);
}

void QuickStartPanel::ShowDefaultPanel() {
    if (uiMgr && panel_CenterPanelDefault) uiMgr->ShowUIElement(panel_CenterPanelDefault, false, true);
}

VEL_REGISTER(QuickStartPanel) {
    t.Field("btn_FreeFlight", &QuickStartPanel::btn_FreeFlight);
    t.Field("btn_Quit", &QuickStartPanel::btn_Quit);
    t.Field("btn_Profile", &QuickStartPanel::btn_Profile);
    t.Field("btn_Leaderboard", &QuickStartPanel::btn_Leaderboard);
    t.Field("btn_ProfileBack", &QuickStartPanel::btn_ProfileBack);
    t.Field("panel_CenterPanelDefault", &QuickStartPanel::panel_CenterPanelDefault);
    t.Field("panel_Profile", &QuickStartPanel::panel_Profile);
    t.Field("panel_leaderboard", &QuickStartPanel::panel_leaderboard);
    t.Field("btn_leaderboardClose", &QuickStartPanel::btn_leaderboardClose);
    t.Field("signInGate", &QuickStartPanel::signInGate);
    t.Field("signInCancelButton", &QuickStartPanel::signInCancelButton);
    t.Operation("OnFreeFlightButtonClicked", &QuickStartPanel::OnFreeFlightButtonClicked);
    t.Operation("OnQuitButtonClicked", &QuickStartPanel::OnQuitButtonClicked);
    t.Operation("OnProfileButtonClicked", &QuickStartPanel::OnProfileButtonClicked);
    t.Operation("OnLeaderboardButtonClicked", &QuickStartPanel::OnLeaderboardButtonClicked);
}

} // namespace vel
