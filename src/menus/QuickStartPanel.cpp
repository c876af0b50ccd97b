/*
 * Connects the main menu's centre buttons to scene loads, panel swaps and modal windows. Start
 * finds UIManager and PlayFabAuth and attaches one handler per button, so the handlers rely on it
 * having run. Scene loads and modal windows need UIManager and are refused without it, while panel
 * swaps fall back to plain activation. The leaderboard request ends either in its own window or in
 * the sign-in gate, depending on the login state.
 */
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
    // Attaches a member function to a button and skips buttons that are not set. The inner
    // listener copies `self` and `handler`, so it stays valid after Start returns, and it does
    // nothing once the panel is gone.
    auto wire = [&](Button* b, void (QuickStartPanel::*handler)()) {
        if (b)
            b->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(btn_FreeFlight, &QuickStartPanel::OnFreeFlightButtonClicked);
    wire(btn_Avatar, &QuickStartPanel::OnAvatarButtonClicked);
    wire(btn_Quit, &QuickStartPanel::OnQuitButtonClicked);
    wire(btn_Profile, &QuickStartPanel::OnProfileButtonClicked);
    wire(btn_Leaderboard, &QuickStartPanel::OnLeaderboardButtonClicked);
    wire(btn_ProfileBack, &QuickStartPanel::ShowDefaultPanel);
    // The same button is handed to ShowModalWindow as the gate's close button, so one press
    // concerns both the window and those waiting on SignInCancelEvent.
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

void QuickStartPanel::OnAvatarButtonClicked() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    // The first flag is false, unlike for free flight: the avatar screen is not loaded as a
    // mission scene.
    uiMgr->LoadScene(SceneNames::Avatar, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void QuickStartPanel::OnQuitButtonClicked() {
    Log::Info("Quitting the game", &entity());
    GameQuit::Request();
}

// The stand-in menu's panels share their parent with the title and the side shade, so one is
// swapped for the other rather than shown alone.
void QuickStartPanel::SwapPanels(Entity* shown, Entity* hidden) {
    // Hidden first, so the two panels never overlap in the space they share.
    if (hidden) hidden->SetActive(false);
    if (!shown) return;
    if (uiMgr) uiMgr->ShowUIElement(shown, true, true);
    else shown->SetActive(true);
}

void QuickStartPanel::OnProfileButtonClicked() { SwapPanels(panel_Profile, panel_CenterPanelDefault); }

void QuickStartPanel::OnLeaderboardButtonClicked() {
    // All four conditions must hold. A missing login, PlayFabAuth or leaderboard panel leads to
    // the gate, which does its own check for UIManager.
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

// The mirror image of OnProfileButtonClicked, used by the back button and open to callers of
// SignInGateHost.
void QuickStartPanel::ShowDefaultPanel() { SwapPanels(panel_CenterPanelDefault, panel_Profile); }

VEL_REGISTER(QuickStartPanel) {
    VEL_FIELD(btn_FreeFlight);
    VEL_FIELD(btn_Avatar);
    VEL_FIELD(btn_Quit);
    VEL_FIELD(btn_Profile);
    VEL_FIELD(btn_Leaderboard);
    VEL_FIELD(btn_ProfileBack);
    VEL_FIELD(panel_CenterPanelDefault);
    VEL_FIELD(panel_Profile);
    VEL_FIELD(panel_leaderboard);
    VEL_FIELD(btn_leaderboardClose);
    VEL_FIELD(signInGate);
    VEL_FIELD(signInCancelButton);
    t.Operation("OnFreeFlightButtonClicked", &QuickStartPanel::OnFreeFlightButtonClicked);
    t.Operation("OnAvatarButtonClicked", &QuickStartPanel::OnAvatarButtonClicked);
    t.Operation("OnQuitButtonClicked", &QuickStartPanel::OnQuitButtonClicked);
    t.Operation("OnProfileButtonClicked", &QuickStartPanel::OnProfileButtonClicked);
    t.Operation("OnLeaderboardButtonClicked", &QuickStartPanel::OnLeaderboardButtonClicked);
}

} // namespace vel
