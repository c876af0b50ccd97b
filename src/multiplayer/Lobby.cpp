/*
 * Takes the player from choosing a mode to loading the match scene. Choose stores the mode in
 * PlayerPrefs, and the lobby reads it back to pick the scene. Enabling the lobby starts
 * PhotonConnect; the network callbacks drive the rest, with the master client numbering each
 * joiner from a counter kept on the room. Once the room holds maxPlayers, each client runs its own
 * countdown, and the master ends it by raising the scene-load event. The scene is loaded when that
 * event reaches OnEvent, not when it is raised. countdownStarted, countdownEnded_ and
 * sceneRequested_ hold the progress and are reset on each enable.
 */
#include "multiplayer/Lobby.h"

#include <algorithm>
#include <cmath>

#include "accounts/AccountScreens.h"
#include "accounts/PlayFabAuth.h"
#include "missions/UIManager.h"
#include "multiplayer/PhotonManager.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Codecs.h"
#include "platform/render/Font.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace vel {

const std::vector<std::string>& DeathmatchScenes() {
    static const std::vector<std::string> scenes{"MP00", "MP02", "MP03", "MP04", "MP05", "MP06", "MP07"};
    return scenes;
}

// OnEvent relies on this check before loading a name that came over the network. A new scene must
// be added to DeathmatchScenes(), or the lobby will ignore events that name it.
bool IsMatchScene(const std::string& name) {
    const auto& dm = DeathmatchScenes();
    return name == kTeamBattleScene || std::find(dm.begin(), dm.end(), name) != dm.end();
}

// With 2.6 seconds left this gives "3", and with 0.4 it gives "0".
std::string CountdownText(float secondsLeft) { return FormatNumber(secondsLeft, "0"); }

// With a stored counter of 1 and players holding teams 1 and 3, the result is 4. A player with no
// team number yet, such as the one who has just joined, is skipped.
int NextJoinNumber(int storedCounter, const std::vector<const NetPlayer*>& players) {
    int highest = storedCounter;
    for (const NetPlayer* p : players) {
        auto it = p->properties.find(PlayerKey::teamId);
        if (it != p->properties.end()) highest = std::max(highest, it->second.AsInt());
    }
    return highest + 1;
}

namespace {
void SetShown(const Ref<Entity>& e, bool shown) {
    if (e) e->SetActive(shown);
}
// Takes a component but switches its whole entity, so anything below it goes with it. An unset
// reference is ignored, which lets a scene leave out optional parts.
template <class C> void SetShown(const Ref<C>& c, bool shown) {
    if (c) c->entity().SetActive(shown);
}
int StoredMode() { return PlayerPrefs::GetInt(RoomKey::mpMode, 0); }
} // namespace

// ---------------------------------------------------------------- UI_MultiplayerLobby

void UI_MultiplayerLobby::Awake() {
    uiMgr = FindObjectOfType<UIManager>();
    photonMgr = FindObjectOfType<PhotonManager>();
    // The handlers hold a Ref and test it on each call, so one that fires after the lobby is gone
    // does nothing.
    Ref<UI_MultiplayerLobby> self(this);
    if (NetClient* net = NetClient::Current())
        eventHandler_ = net->AddEventHandler(
            [self](const NetEvent& e) {
                if (self) self->OnEvent(e);
            },
            this);
    if (btn_start)
        btn_start->onClick.AddListener([self] {
            if (self) self->OnStartButtonClicked();
        });
    if (btn_cancel)
        btn_cancel->onClick.AddListener([self] {
            if (self) self->OnCancelButtonClicked();
        });
}

void UI_MultiplayerLobby::Start() {
    if (bannerRawImage) bannerRawImage->entity().SetActive(false);
}

// Each enable begins a new attempt, so the flags of the last one are cleared before PhotonConnect
// starts. A sceneRequested_ left over from an earlier match would make LoadMultiplayerScene return
// without loading.
void UI_MultiplayerLobby::OnEnable() {
    NetCallbackComponent::OnEnable();
    Analytics::CustomEvent("MpGameSearch", {{RoomKey::mpMode, Value(StoredMode())}});
    // Set before connecting, so that the name is already in place when the others see this player
    // join.
    if (NetClient* net = NetClient::Current()) net->SetNickName(PlayerPrefs::GetString("Username", "NoName"));
    countdownStarted = false;
    manualDisconnect = false;
    countdownEnded_ = false;
    sceneRequested_.clear();
    SetShown(btn_start, false);
    if (uiMgr && panel_connecting) uiMgr->ShowModalWindow(panel_connecting, nullptr, nullptr);
    StartRoutine(PhotonConnect());
}

void UI_MultiplayerLobby::OnDisable() {
    SetShown(countdownDisp, false);
    NetCallbackComponent::OnDisable();
}

Routine UI_MultiplayerLobby::PhotonConnect() {
    co_await RealSeconds(1.f);
    if (photonMgr) photonMgr->Connect();
    else Log::Error("PhotonManager not found", &entity());
}

// Called after each join, own or other. The countdownStarted test keeps a further join from
// starting a second countdown.
void UI_MultiplayerLobby::TestCountdown() {
    NetClient* net = NetClient::Current();
    if (!net || !net->InRoom()) return;
    if (net->CurrentRoom()->playerCount >= maxPlayers && !countdownStarted) StartRoutine(StartCountdown());
}

void UI_MultiplayerLobby::OnJoinedRoom() {
    Log::Info("UI_MulitplayerLobby.OnJoinedRoom()", &entity());
    if (uiMgr) uiMgr->CloseModalWindow();
    NetClient* net = NetClient::Current();
    // Only the master writes the counter. It takes number 1 for itself, and the counter has to be
    // stored first because DeathmatchLobby::AssignToTeam reads the number back from the room.
    if (net->IsMasterClient()) {
        (void)net->SetRoomProperties({{RoomKey::joinCounter, Value(1)}});
        AssignToTeam(net->LocalPlayer());
    }
    (void)net->SetLocalPlayerProperties({{PlayerKey::flying, Value(kFlyingYes)}});
    RefreshPlayersListText();
    TestCountdown();
}

void UI_MultiplayerLobby::OnPlayerEnteredRoom(const NetPlayer& player) {
    Log::Info("Player joined: " + player.nickName, &entity());
    NetClient* net = NetClient::Current();
    // The new number is stored on the room before AssignToTeam uses it. With the master alone in
    // the room on team 1, the counter goes from 1 to 2 and the joiner becomes team 2. The list is
    // not redrawn here; the event that AssignToTeam raises does that.
    if (net->IsMasterClient()) {
        int stored = 0;
        auto it = net->CurrentRoom()->properties.find(RoomKey::joinCounter);
        if (it != net->CurrentRoom()->properties.end()) stored = it->second.AsInt();
        (void)net->SetRoomProperties({{RoomKey::joinCounter, Value(NextJoinNumber(stored, net->PlayerList()))}});
        AssignToTeam(player);
    }
    TestCountdown();
}

void UI_MultiplayerLobby::OnPlayerLeftRoom(const NetPlayer& player) {
    Log::Info("Player left: " + player.nickName, &entity());
    RefreshPlayersListText();
}

void UI_MultiplayerLobby::OnEvent(const NetEvent& e) {
    // This event brings no data of its own. It only says that a team was given out, and the list
    // is then rebuilt from the players' properties.
    if (e.code == playerToTeamEvent) RefreshPlayersListText();
    if (e.code == sceneLoadEvent) {
        std::string scene;
        // The content comes from another client, so it must both parse and name a known match
        // scene before anything is loaded.
        if (!ReadSceneLoadContent(e.content, scene) || !IsMatchScene(scene)) {
            Log::Warning("Ignored a malformed scene-load event from player " + std::to_string(e.sender), &entity());
            return;
        }
        Log::Info("Received event to load scene: " + scene, &entity());
        LoadMultiplayerScene(scene);
    }
}

// Runs on each client separately, so the countdowns may end at slightly different moments. The
// room is hidden and closed first, so that nobody joins a match that is about to start, and the
// cancel button goes away for the same reason.
Routine UI_MultiplayerLobby::StartCountdown() {
    NetClient* net = NetClient::Current();
    (void)net->SetRoomVisible(false);
    (void)net->SetRoomOpen(false);
    countdownStarted = true;
    SetShown(countdownDisp, true);
    SetShown(btn_cancel, false);
    if (uiMgr) uiMgr->CloseModalWindow();
    co_await NextFrame();
    float timer = 3.f;
    // The text is set before the time is taken off, so the first frame shows the full "3".
    while (timer > 0.f) {
        if (countdownText) countdownText->SetText(CountdownText(timer));
        timer -= Time::deltaTime();
        co_await NextFrame();
    }
    SetShown(countdownText, false);
    SetShown(countdownHeading, false);
    SetShown(countdownSpinner, true);
    Analytics::CustomEvent("MpGameStart", {{RoomKey::mpMode, Value(StoredMode())}});
    // Set before the master test, because OnMasterClientSwitched uses it to tell whether a new
    // master has already passed this point and must raise the event itself.
    countdownEnded_ = true;
    if (net->IsMasterClient()) OnStartButtonClicked();
}

// The list can be edited on the component, but a name that is not also in DeathmatchScenes() is
// dropped by OnEvent. An empty list falls back to the first built-in scene.
std::string UI_MultiplayerLobby::PickRandomDeathmatchScene() const {
    if (deathmatchScenes.empty()) return DeathmatchScenes().front();
    return deathmatchScenes[Random::Range(0, static_cast<int>(deathmatchScenes.size()))];
}

// The scene is picked once, here, and its name is sent, so that a random pick is the same for all
// clients. Any stored mode other than deathmatch leads to the team battle scene.
void UI_MultiplayerLobby::OnStartButtonClicked() {
    std::string scene = StoredMode() != kModeDeathmatch ? std::string(kTeamBattleScene) : PickRandomDeathmatchScene();
    NetClient* net = NetClient::Current();
    if (!net || !net->RaiseEvent(static_cast<uint8_t>(sceneLoadEvent), SceneLoadContent(scene), GameEventOptions()))
        Log::Error("Could not raise the scene-load event", &entity());
}

void UI_MultiplayerLobby::OnCancelButtonClicked() {
    // Set before leaving, so that the OnDisconnected call this causes returns early and shows no
    // connection error.
    manualDisconnect = true;
    if (NetClient* net = NetClient::Current()) {
        if (net->InRoom()) (void)net->LeaveRoom();
        if (net->IsConnected()) net->Disconnect();
    }
    entity().SetActive(false);
}

void UI_MultiplayerLobby::LoadMultiplayerScene(std::string sceneName) {
    if (!sceneRequested_.empty()) return; // one match scene per countdown
    // Recorded before the load, so that a repeated event is ignored and a new master sees that the
    // match has already been started.
    sceneRequested_ = sceneName;
    NetClient* net = NetClient::Current();
    if (!net || !net->LoadLevel(sceneName)) Log::Error("Could not load " + sceneName, &entity());
}

// The base lobby has no list of its own. A derived lobby must override this and AssignToTeam, as
// DeathmatchLobby does; otherwise each call only logs an error.
void UI_MultiplayerLobby::RefreshPlayersListText() {
    Log::Error("UI_MultiplayerLobby.UpdatePlayersListText() not implemented", &entity());
}

void UI_MultiplayerLobby::AssignToTeam(const NetPlayer&) {
    Log::Error("UI_MultiplayerLobby.AssignToTeam() not implemented", &entity());
}

void UI_MultiplayerLobby::OnDisconnected(NetDisconnectCause cause) {
    Log::Info(std::string("Lobby disconnected: ") + ToString(cause), &entity());
    if (manualDisconnect) return;
    if (uiMgr && panel_connectionError) uiMgr->ShowModalWindow(panel_connectionError, nullptr, btn_connectionErrorExit);
    else if (panel_connectionError) panel_connectionError->SetActive(true);
    // Reuses the cancel path to leave and hide the lobby. It also sets manualDisconnect, so a
    // further disconnect callback does not show the error again.
    OnCancelButtonClicked();
}

void UI_MultiplayerLobby::OnMasterClientSwitched(const NetPlayer&) {
    Log::Info("MasterClient switched", &entity());
    // A master that left after its countdown and before raising the event would leave the
    // room waiting for ever: the new master starts the match if its own countdown is over.
    NetClient* net = NetClient::Current();
    // A new master whose countdown is still running needs nothing here: StartCountdown tests for
    // the master at its end and raises the event then.
    if (countdownEnded_ && sceneRequested_.empty() && net && net->IsMasterClient()) OnStartButtonClicked();
}

// ---------------------------------------------------------------- DeathmatchLobby

void DeathmatchLobby::RefreshPlayersListText() {
    NetClient* net = NetClient::Current();
    std::vector<const NetPlayer*> players;
    if (net && net->InRoom()) players = net->PlayerList();
    // The list is turned round, so its last player takes the first row: players 1, 2, 3 appear as
    // 3, 2, 1.
    std::reverse(players.begin(), players.end());
    for (size_t i = 0; i < playerEntries.size(); ++i) {
        LobbyPlayerEntry* row = playerEntries[i];
        if (!row) continue;
        // Rows past the last player show the waiting text and lose their marks. With three
        // players, rows 0 to 2 are taken, and a row whose player has left is cleared in the same
        // way. Names and aircraft come from other clients, so they are escaped to keep their
        // markup from being rendered.
        bool taken = i < players.size();
        if (row->playerName)
            row->playerName->SetText(taken ? EscapeRichText(players[i]->nickName) : std::string(kWaitingText));
        std::string aircraft;
        if (taken) {
            auto it = players[i]->properties.find(PlayerKey::startAircraft);
            if (it != players[i]->properties.end()) aircraft = EscapeRichText(it->second.AsString());
        }
        if (row->aircraftName) row->aircraftName->SetText(aircraft);
        SetShown(row->playerStatus, taken);
        SetShown(row->playerHighlight, taken);
        if (taken && row->playerHighlight)
            row->playerHighlight->sprite = players[i]->isLocal ? localPlayerHighlight : otherPlayerHighlight;
    }
}

// In a deathmatch each player is a team of their own, so the join counter is used directly as the
// team number. It is read from the room, which the callers must have updated first; without a
// counter the number is 1. The event then tells the lobbies to redraw their lists.
void DeathmatchLobby::AssignToTeam(const NetPlayer& newPlayer) {
    NetClient* net = NetClient::Current();
    auto it = net->CurrentRoom()->properties.find(RoomKey::joinCounter);
    int team = it != net->CurrentRoom()->properties.end() ? it->second.AsInt() : 1;
    (void)net->SetPlayerProperties(newPlayer.number, {{PlayerKey::teamId, Value(team)}});
    (void)net->RaiseEvent(static_cast<uint8_t>(playerToTeamEvent), Value(), GameEventOptions());
}

// ---------------------------------------------------------------- UI_MultiplayerPanel

void UI_MultiplayerPanel::Awake() {
    uiMgr = FindObjectOfType<UIManager>();
    playFabAuth = FindObjectOfType<PlayFabAuth>();
    if (!mainMenu) mainMenu = FindObjectOfType<SignInGateHost>();
    Ref<UI_MultiplayerPanel> self(this);
    // Buttons left unset in the scene are skipped, and the Ref is tested again at each click.
    auto wire = [&](Button* b, void (UI_MultiplayerPanel::*handler)()) {
        if (b)
            b->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(btn_dm, &UI_MultiplayerPanel::OnDeathmatchClick);
    wire(btn_teamDm, &UI_MultiplayerPanel::OnTeamBattleClick);
    wire(btn_tips, &UI_MultiplayerPanel::OnTipsButtonClicked);
    wire(btn_leaderboard, &UI_MultiplayerPanel::OnLeaderboardButtonClicked);
}

void UI_MultiplayerPanel::Choose(int mode, const char* title, MpMatchType type) {
    // The stored mode is how the choice reaches the lobby, where StoredMode() reads it for the
    // analytics and the scene. It is written before the next panel is shown, so that panel can
    // already rely on it.
    PlayerPrefs::SetInt(RoomKey::mpMode, mode);
    if (uiMgr && panel_mpAircraftSelect) uiMgr->ShowUIElement(panel_mpAircraftSelect, false, true);
    else if (panel_mpAircraftSelect) panel_mpAircraftSelect->SetActive(true);
    if (panelTitle) panelTitle->SetText(title);
    mpMatchType = type;
}

void UI_MultiplayerPanel::OnDeathmatchClick() { Choose(kModeDeathmatch, "Deathmatch", MpMatchType::Deathmatch); }
void UI_MultiplayerPanel::OnTeamBattleClick() { Choose(kModeTeamBattle, "Team Battle", MpMatchType::TeamDeathmatch); }

void UI_MultiplayerPanel::OnTipsButtonClicked() {
    if (uiMgr && panel_tips) uiMgr->ShowModalWindow(panel_tips, nullptr, btn_tipsClose);
}

// The leaderboard needs a signed-in player; anyone else is sent to the sign-in gate instead.
void UI_MultiplayerPanel::OnLeaderboardButtonClicked() {
    if (playFabAuth && playFabAuth->IsLoggedIn()) {
        if (uiMgr && panel_leaderboard) uiMgr->ShowModalWindow(panel_leaderboard, nullptr, btn_leaderboardClose);
    } else if (mainMenu) {
        mainMenu->ShowSignInGate();
    }
}

VEL_REGISTER(LobbyPlayerEntry) {
    VEL_FIELD(playerStatus);
    VEL_FIELD(playerHighlight);
    VEL_FIELD(playerName);
    VEL_FIELD(aircraftName);
}

// The progress flags and the found managers are not registered: OnEnable resets the former and
// Awake looks up the latter.
VEL_REGISTER(UI_MultiplayerLobby) {
    VEL_FIELD(minPlayers);
    VEL_FIELD(maxPlayers);
    VEL_FIELD(btn_start);
    VEL_FIELD(btn_cancel);
    VEL_FIELD(bannerURL);
    VEL_FIELD(bannerRawImage);
    VEL_FIELD(countdownDisp);
    VEL_FIELD(countdownSpinner);
    VEL_FIELD(countdownText);
    VEL_FIELD(countdownHeading);
    VEL_FIELD(panel_connectionError);
    VEL_FIELD(panel_connecting);
    VEL_FIELD(btn_connectionErrorExit);
    VEL_FIELD(playerToTeamEvent);
    VEL_FIELD(sceneLoadEvent);
    VEL_FIELD(lobbyFull);
    VEL_FIELD(deathmatchScenes);
    t.Operation("OnStartButtonClicked", &UI_MultiplayerLobby::OnStartButtonClicked);
    t.Operation("OnCancelButtonClicked", &UI_MultiplayerLobby::OnCancelButtonClicked);
    t.Operation("LoadMultiplayerScene", &UI_MultiplayerLobby::LoadMultiplayerScene);
}

VEL_REGISTER(DeathmatchLobby) {
    VEL_FIELD(localPlayerHighlight);
    VEL_FIELD(otherPlayerHighlight);
    VEL_FIELD(playerEntries);
}

VEL_REGISTER(UI_MultiplayerPanel) {
    VEL_FIELD(btn_dm);
    VEL_FIELD(btn_teamDm);
    VEL_FIELD(btn_tips);
    VEL_FIELD(btn_leaderboard);
    VEL_FIELD(btn_tipsClose);
    VEL_FIELD(btn_leaderboardClose);
    VEL_FIELD(panel_mpAircraftSelect);
    VEL_FIELD(panel_tips);
    VEL_FIELD(panel_leaderboard);
    VEL_FIELD(panelTitle);
    VEL_FIELD(mainMenu);
    t.Operation("OnDeathmatchClick", &UI_MultiplayerPanel::OnDeathmatchClick);
    t.Operation("OnTeamBattleClick", &UI_MultiplayerPanel::OnTeamBattleClick);
    t.Operation("OnTipsButtonClicked", &UI_MultiplayerPanel::OnTipsButtonClicked);
    t.Operation("OnLeaderboardButtonClicked", &UI_MultiplayerPanel::OnLeaderboardButtonClicked);
}

} // namespace vel
