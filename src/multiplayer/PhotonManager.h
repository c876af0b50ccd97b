#pragma once
// PhotonManager: the one client-side set-up of the multiplayer service. It chooses the room
// server from remote settings, gives the player a user id, and matches: a random room of the
// stored "mpMode", else a new room of 8 with "mpMode" its one lobby-visible key.
#include <cstdint>
#include <string>

#include "multiplayer/NetVocabulary.h"
#include "platform/net/NetClient.h"

namespace vel {

class RemoteSettingsProvider;

// "host" or "host:port" (port 1..65535); a bare host keeps `defaultPort`. False for an empty
// host or a bad port, leaving the outputs untouched.
bool ParseServerAddress(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port);

// The user id the room server knows the player by: the backend player id when signed in,
// else `randomNumber` (drawn in [0, 1000000)) in decimal.
std::string ChooseAuthUserId(bool signedIn, const std::string& backendPlayerId, int randomNumber);

class PhotonManager : public NetCallbackComponent {
    VEL_OBJECT(PhotonManager, NetCallbackComponent)
public:
    static constexpr uint16_t kSelfHostedPort = 5055;

    std::string cloudAppId = "veltrane";
    Ref<RemoteSettingsProvider> remoteSettings; // found at creation
    std::string _gameVersion = kGameVersion;
    // The service settings in force: the editor's server until remote settings choose one.
    std::string serverAddress = "127.0.0.1";
    int serverPort = kSelfHostedPort;

    void Awake() override;
    void Start() override;
    void ApplyRemoteSettings();
    // Joins a random room of the stored mode, connecting first when needed.
    void Connect();
    // The settings Connect uses.
    NetSettings ServiceSettings() const;

    void OnConnectedToMaster() override;
    void OnJoinRandomFailed(int code, const std::string& message) override;
    void OnJoinedRoom() override;
    void OnLeftRoom() override;
    void OnDisconnected(NetDisconnectCause cause) override;

private:
    void JoinRandom();
    bool joinWhenConnected_ = false;
};

} // namespace vel
