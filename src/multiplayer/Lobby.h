#pragma once
// From the main menu's multiplayer panel into a full room: the panel (deathmatch or team
// battle, tips, leaderboard), the lobby that connects, lists the players, hands out team
// numbers on the master client, counts down and raises the scene-load event, and the
// deathmatch lobby's own list and team rule.
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/NetVocabulary.h"
#include "platform/core/Routine.h"
#include "platform/net/NetClient.h"

namespace vel {

class Button;
class Image;
class RawImage;
class Text;
class Sprite;
class UIManager;
class PlayFabAuth;
class PhotonManager;
class SignInGateHost;

// The scenes a deathmatch is played in, and the one of team battle.
const std::vector<std::string>& DeathmatchScenes();
inline constexpr const char* kTeamBattleScene = "MP01";
// True for a scene the scene-load event may name.
bool IsMatchScene(const std::string& name);
// What the countdown shows for the seconds left: rounded to a whole number ("0" format).
std::string CountdownText(float secondsLeft);
// The team number the master hands the next joiner: one past the stored counter and past
// every team number already given, so a new master with a stale counter never repeats one.
int NextJoinNumber(int storedCounter, const std::vector<const NetPlayer*>& players);

class LobbyPlayerEntry : public Component {
    VEL_OBJECT(LobbyPlayerEntry, Component)
public:
    Ref<Image> playerStatus;    // the mark of a taken slot
    Ref<Image> playerHighlight; // row highlight
    Ref<Text> playerName;
    Ref<Text> aircraftName;
};

class UI_MultiplayerLobby : public NetCallbackComponent {
    VEL_OBJECT(UI_MultiplayerLobby, NetCallbackComponent)
public:
    int minPlayers = 2;
    int maxPlayers = kMaxPlayersPerRoom; // the countdown starts when the room holds this many
    Ref<Button> btn_start;
    Ref<Button> btn_cancel;
    std::string bannerURL;
    Ref<RawImage> bannerRawImage;
    Ref<Entity> countdownDisp;
    Ref<Entity> countdownSpinner;
    Ref<Text> countdownText;
    Ref<Text> countdownHeading;
    Ref<Entity> panel_connectionError;
    Ref<Entity> panel_connecting;
    Ref<Button> btn_connectionErrorExit;
    Ref<UIManager> uiMgr;           // found at creation
    int playerToTeamEvent = EventCode::PlayerToTeamDefault;
    int sceneLoadEvent = EventCode::SceneLoadDefault;
    bool lobbyFull = false;
    bool countdownStarted = false;
    bool manualDisconnect = false;
    Ref<PhotonManager> photonMgr;   // found at creation
    std::vector<std::string> deathmatchScenes = DeathmatchScenes();

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    Routine PhotonConnect();
    Routine StartCountdown();
    void OnStartButtonClicked();
    std::string PickRandomDeathmatchScene() const;
    void OnCancelButtonClicked();
    void LoadMultiplayerScene(std::string sceneName);
    virtual void RefreshPlayersListText();
    virtual void AssignToTeam(const NetPlayer& newPlayer);
    void LogNewStatusMessage(std::string msg) {}

    void OnJoinedRoom() override;
    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;
    void OnDisconnected(NetDisconnectCause cause) override;
    void OnMasterClientSwitched(const NetPlayer& newMaster) override;
    void OnEvent(const NetEvent& e);

    // True once this client's countdown has run out; the scene it then loads, once one came.
    bool countdownEnded() const { return countdownEnded_; }
    const std::string& sceneRequested() const { return sceneRequested_; }

private:
    void TestCountdown();
    int eventHandler_ = 0;
    bool countdownEnded_ = false;
    std::string sceneRequested_;
};

class DeathmatchLobby : public UI_MultiplayerLobby {
    VEL_OBJECT(DeathmatchLobby, UI_MultiplayerLobby)
public:
    static constexpr const char* kWaitingText = "...waiting for player...";
    std::shared_ptr<Sprite> localPlayerHighlight;
    std::shared_ptr<Sprite> otherPlayerHighlight;
    std::vector<Ref<LobbyPlayerEntry>> playerEntries; // one row per possible player

    void RefreshPlayersListText() override;
    void AssignToTeam(const NetPlayer& newPlayer) override;
};

class UI_MultiplayerPanel : public Component {
    VEL_OBJECT(UI_MultiplayerPanel, Component)
public:
    enum class MpMatchType { Unknown = 0, Deathmatch = 1, TeamDeathmatch = 2 };

    Ref<Button> btn_dm;
    Ref<Button> btn_teamDm;
    Ref<Button> btn_tips;
    Ref<Button> btn_leaderboard;
    Ref<Button> btn_tipsClose;
    Ref<Button> btn_leaderboardClose;
    Ref<Entity> panel_mpAircraftSelect;
    Ref<Entity> panel_tips;
    Ref<Entity> panel_leaderboard;
    Ref<Text> panelTitle;          // the main menu's panel title
    Ref<SignInGateHost> mainMenu;  // shows the sign-in gate; found at creation
    MpMatchType mpMatchType = MpMatchType::Unknown;
    Ref<UIManager> uiMgr;          // found at creation
    Ref<PlayFabAuth> playFabAuth;  // found at creation

    void Awake() override;
    void OnDeathmatchClick();
    void OnTeamBattleClick();
    void OnTipsButtonClicked();
    void OnLeaderboardButtonClicked();

private:
    void Choose(int mode, const char* title, MpMatchType type);
};

} // namespace vel
