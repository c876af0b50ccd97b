#pragma once
// The main menu's centre panel until the full menus arrive: free flight, the pilot avatar and
// quit; the profile with the player's name, the leaderboard, and the sign-in gate the account
// screens sit in.
#include "accounts/AccountScreens.h"
#include "platform/core/Entity.h"

namespace vel {

class Button;
class UIManager;
class PlayFabAuth;

class QuickStartPanel : public SignInGateHost {
    VEL_OBJECT(QuickStartPanel, SignInGateHost)
public:
    Ref<Button> btn_FreeFlight;
    Ref<Button> btn_Avatar;
    Ref<Button> btn_Quit;
    Ref<Button> btn_Profile;     // shows panel_Profile alone
    Ref<Button> btn_Leaderboard; // the leaderboard when signed in, else the sign-in gate
    Ref<Button> btn_ProfileBack; // back to the default panel
    Ref<Entity> panel_CenterPanelDefault;
    Ref<Entity> panel_Profile;
    Ref<Entity> panel_leaderboard;
    Ref<Button> btn_leaderboardClose;
    Ref<Entity> signInGate;
    Ref<Button> signInCancelButton;
    Ref<UIManager> uiMgr;         // found before the first frame
    Ref<PlayFabAuth> playFabAuth; // found before the first frame

    void Start() override;
    // Offline mode on, then "FreeFlight" as a mission scene (fade in 1 s, out 0.5 s, loading screen).
    void OnFreeFlightButtonClicked();
    // The avatar screen: not a mission scene, single mode, fade in 1 s, out 0.5 s, loading screen.
    void OnAvatarButtonClicked();
    void OnQuitButtonClicked();
    void OnProfileButtonClicked();
    void OnLeaderboardButtonClicked();
    void ShowSignInGate() override;
    void ShowDefaultPanel() override;

private:
    void SwapPanels(Entity* shown, Entity* hidden);
};

} // namespace vel
