/*
 * Picks the game server, connects to it and gets the player into a room of the chosen mode. Start
 * applies the remote settings and sets the user ID; Connect then either joins at once or notes the
 * wish in joinWhenConnected_ and opens the connection. OnConnectedToMaster acts on that flag, and
 * when the random join fails, OnJoinRandomFailed creates a room with the same mode setting.
 */
#include "multiplayer/PhotonManager.h"

#include <charconv>

#include "accounts/PlayFabAuth.h"
#include "accounts/RemoteSettingsAndBugs.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/online/BackendClient.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"

namespace vel {

// Writes host and port only on success, so a failed parse leaves the caller's values alone.
// "host:7000" gives port 7000, while plain "host" takes the default port.
bool ParseServerAddress(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    std::string h = text;
    uint16_t p = defaultPort;
    // An IPv6 literal is bracketed when it has a port: "[::1]:5056".
    size_t colon = text.rfind(':');
    bool bracketed = !text.empty() && text.front() == '[';
    // With brackets, the last colon marks a port only if it follows the closing bracket, so
    // "[::1]" has none. Without brackets there must be exactly one colon, so "::1" is read whole
    // as a host.
    bool hasPort = colon != std::string::npos && (bracketed ? text.find(']') < colon : text.find(':') == colon);
    if (hasPort) {
        h = text.substr(0, colon);
        std::string_view digits(text.data() + colon + 1, text.size() - colon - 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The end test rejects trailing characters as in "80x", and the error code catches
        // overflow. The range test makes the narrowing cast below lossless.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
            return false;
        p = static_cast<uint16_t>(value);
    }
    if (bracketed) {
        // Fewer than three characters leaves nothing between the brackets, as in "[]". A missing
        // closing bracket also fails here.
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    }
    // Catches empty text and a port without a host, such as ":5056".
    if (h.empty()) return false;
    host = h;
    port = p;
    return true;
}

// Being signed in is not enough: an empty player ID also falls back to the random number as text.
std::string ChooseAuthUserId(bool signedIn, const std::string& backendPlayerId, int randomNumber) {
    if (signedIn && !backendPlayerId.empty()) return backendPlayerId;
    return std::to_string(randomNumber);
}

void PhotonManager::Awake() {
    remoteSettings = FindObjectOfType<RemoteSettingsProvider>();
    // Every client loads the match scene itself on the scene-load event.
    if (NetClient* net = NetClient::Current()) net->automaticallySyncScene = false;
}

// Connect does not set the user ID itself, so this has to run before it. Without a PlayFabAuth
// object signedIn is false, and the random number is used.
void PhotonManager::Start() {
    ApplyRemoteSettings();
    NetClient* net = NetClient::Current();
    if (!net) return;
    PlayFabAuth* auth = FindObjectOfType<PlayFabAuth>();
    OnlineServices* online = OnlineServices::Current();
    bool signedIn = auth && online && online->backend().IsClientLoggedIn();
    net->SetAuthUserId(ChooseAuthUserId(signedIn, auth ? auth->PlayerPlayfabId() : std::string(),
                                        Random::Range(0, 1000000)));
}

void PhotonManager::ApplyRemoteSettings() {
    // Looks again in case the provider did not exist yet when Awake ran.
    if (!remoteSettings) remoteSettings = FindObjectOfType<RemoteSettingsProvider>();
    if (!remoteSettings) {
        Log::Error("RemoteSettingsProvider not found", &entity());
        return;
    }
    int type = remoteSettings->PhotonHostingType;
    const std::string& address = remoteSettings->PhotonServerAddress;
    Log::Info("PhotonHostingType: " + std::to_string(type) + ", PhotonServerAddress: " + address, &entity());
    if (type == 2) {
        // Parsed into locals so that a bad address keeps the server now in force.
        std::string host;
        uint16_t port = kSelfHostedPort;
        if (!ParseServerAddress(address, kSelfHostedPort, host, port)) {
            Log::Error("Bad server address in remote settings: '" + address + "'", &entity());
            return;
        }
        serverAddress = host;
        serverPort = port;
    } else if (type == 1) {
        // There is no hosted cloud of our own: the editor's server stays in force.
        Log::Info("Using the configured server for hosting type 1", &entity());
    } else if (type == 0 && address.empty()) {
        Log::Info("No remote settings yet: the configured server stays in force", &entity());
    } else {
        // Type 0 with a non-empty address ends here too; the server fields stay unchanged.
        Log::Error("Unknown Photon hosting type: " + std::to_string(type), &entity());
    }
}

NetSettings PhotonManager::ServiceSettings() const {
    NetSettings s;
    s.address = serverAddress;
    s.port = static_cast<uint16_t>(serverPort);
    s.appId = cloudAppId;
    s.gameVersion = _gameVersion;
    return s;
}

void PhotonManager::JoinRandom() {
    NetClient* net = NetClient::Current();
    if (!net) return;
    // Cleared before joining, so a further OnConnectedToMaster does not start a second join.
    joinWhenConnected_ = false;
    int mode = PlayerPrefs::GetInt(RoomKey::mpMode, 0);
    if (!net->JoinRandomRoom(MatchFilter(mode), 0)) Log::Error("Could not start a random join", &entity());
}

void PhotonManager::Connect() {
    NetClient* net = NetClient::Current();
    if (!net) {
        Log::Error("No multiplayer client", &entity());
        return;
    }
    // Offline mode is left first, so the state tests below concern the real connection.
    if (net->OfflineMode()) net->SetOfflineMode(false);
    if (net->IsConnectedAndReady()) {
        JoinRandom();
        return;
    }
    // Set before connecting so that OnConnectedToMaster finds it. If a connection is already under
    // way, both steps below are skipped and this flag alone leads to the join.
    joinWhenConnected_ = true;
    // Settings that arrived after the start still choose the server.
    if (net->State() == NetState::Disconnected) ApplyRemoteSettings();
    if (net->State() == NetState::Disconnected && !net->ConnectUsingSettings(ServiceSettings())) {
        // Otherwise a later connection would join a room nobody is waiting for any more.
        joinWhenConnected_ = false;
        Log::Error("Could not connect to " + serverAddress + ":" + std::to_string(serverPort), &entity());
    }
}

void PhotonManager::OnConnectedToMaster() {
    Log::Info("PhotonManager: connected to master", &entity());
    if (joinWhenConnected_) JoinRandom();
}

// Runs the same way for every failure code. The mode is read from the preferences again, with the
// same default 0 as in JoinRandom.
void PhotonManager::OnJoinRandomFailed(int code, const std::string& message) {
    Log::Info("PhotonManager: no open room (" + message + "), creating one", &entity());
    NetClient* net = NetClient::Current();
    if (net) net->CreateRoom("", MatchRoomOptions(PlayerPrefs::GetInt(RoomKey::mpMode, 0)));
}

void PhotonManager::OnJoinedRoom() { Log::Info("PhotonManager: joined room", &entity()); }
void PhotonManager::OnLeftRoom() { Log::Info("PhotonManager: left room", &entity()); }
void PhotonManager::OnDisconnected(NetDisconnectCause cause) {
    // Drops a pending join, so after a lost connection Connect must be called again.
    joinWhenConnected_ = false;
    Log::Info(std::string("PhotonManager: disconnected (") + ToString(cause) + ")", &entity());
}

// The two operations are registered under these strings, so renaming one also affects whatever
// calls it by name.
VEL_REGISTER(PhotonManager) {
    VEL_FIELD(cloudAppId);
    VEL_FIELD(_gameVersion);
    VEL_FIELD(serverAddress);
    VEL_FIELD(serverPort);
    t.Operation("ApplyRemoteSettings", &PhotonManager::ApplyRemoteSettings);
    t.Operation("Connect", &PhotonManager::Connect);
}

} // namespace vel
