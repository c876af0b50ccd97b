#pragma once
// The main menu: combat and training missions, free flight, multiplayer, the profile (with
// the pilot's name and the sign-in gate), settings, credits, the career navigator, augmented
// reality and the game's web site, the pilot avatar, the leaderboard and quit; a back button
// (and Escape) back to the centre panel, or the game to the background from there.
#include <string>

#include "accounts/AccountScreens.h"
#include "platform/core/Entity.h"

namespace vel {

class Button;
class Text;
class UIManager;
class GameData;
class PlayFabAuth;
class UI_FreeFlightPanel;

class UI_MainMenu : public SignInGateHost {
    VEL_OBJECT(UI_MainMenu, SignInGateHost)
public:
    Ref<Button> btn_Profile, btn_AuthCancel, btn_Singleplayer, btn_Training, btn_Multiplayer, btn_Back,
        btn_FreeFlight, btn_Settings, btn_freeFlightCancel, btn_carrerNav, btn_aboutKorvan, btn_arPanel, btn_arStart,
        btn_arDownload, btn_Credits;
    // Entries the menu has beside its table: the avatar screen, the leaderboard and quit.
    Ref<Button> btn_Avatar, btn_Leaderboard, btn_leaderboardClose, btn_Quit;
    Ref<Button> btn_ProfileBack; // the profile's own way back to the centre panel
    Ref<Entity> panel_Profile, panel_CenterPanelDefault, panel_MissionSelection, panel_Multiplayer, modalBackground,
        panel_Settings, panel_Credits, panel_CareerNav, panel_ar, panel_leaderboard;
    Ref<UI_FreeFlightPanel> panel_FreeFlight;
    Ref<Text> panelTitle;
    Ref<Entity> signInGate;
    Ref<Button> signInCancelButton;
    // The two outside addresses, opened in the system browser; no browser while empty.
    std::string aboutKorvanLink;
    std::string arAppDownloadLink;
    Ref<UIManager> uiMgr;        // found before the first frame
    Ref<GameData> gameData;      // found before the first frame
    Ref<PlayFabAuth> playFabAuth; // found before the first frame

    void Start() override;
    // Escape (the device's back key) on release is the back button.
    void Update() override;

    void ShowDefaultPanel() override;
    void ShowBackButton();
    void ShowSignInGate() override;
    void SetPanelTitle(const std::string& title);
    void SwitchToPhotonOfflineMode();
    void ARappDownload();

    void OnProfileButtonClicked();
    void OnSingleplayerButtonClicked();
    void OnTrainingButtonClicked();
    void OnMultiplayerButtonClicked();
    // With the back button shown: the title cleared, the centre panel alone, the back button
    // hidden. Without it: the game goes to the background (it is not closed).
    void OnBackButtonClicked();
    void OnFreeFlightButtonClicked();
    void OnSettingsButtonClicked();
    void OnCreditsButtonClicked();
    void OnCareerNavButtonClicked();
    void OnArButtonClicked();
    void OnArStartButtonClicked();
    void OnAboutKorvanButtonClicked();
    void OnAvatarButtonClicked();
    void OnLeaderboardButtonClicked();
    void OnQuitButtonClicked();

private:
    void Show(Entity* panel, bool additive);
    void ShowMissions(bool training);
    void OpenLink(const std::string& link);
};

} // namespace vel
