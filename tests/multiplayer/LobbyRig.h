#pragma once
// The deathmatch lobby of one client as the menu builds it, made in code for the tests: the
// multiplayer service set up for a loopback server, eight rows, the countdown and the error modal.
#include <memory>
#include <string>
#include <vector>

#include "accounts/RemoteSettingsAndBugs.h"
#include "multiplayer/Lobby.h"
#include "multiplayer/PhotonManager.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphics.h"
#include "support/TestWorld.h"

namespace vel {

struct LobbyRig {
    Ref<DeathmatchLobby> lobby;
    Ref<PhotonManager> photon;
    Ref<Text> countdown;
    Ref<Entity> connectionError;
    std::vector<Ref<LobbyPlayerEntry>> rows;
    std::vector<std::string> shown; // each new countdown text
};

// Builds the lobby of one client as the menu has it, then opens it.
inline void OpenLobby(TestWorld& w, uint16_t port, int maxPlayers, const std::string& name, LobbyRig& rig,
                      const std::shared_ptr<Sprite>& local, const std::shared_ptr<Sprite>& other) {
    EngineScope scope(w.engine);
    PlayerPrefs::SetString("Username", name);
    Entity* services = Entity::Create("Services");
    auto* settings = services->AddComponent<RemoteSettingsProvider>();
    settings->PhotonHostingType = 2;
    settings->PhotonServerAddress = "127.0.0.1:" + std::to_string(port);
    rig.photon = services->AddComponent<PhotonManager>();

    Entity* root = Entity::Create("Lobby");
    root->SetActive(false);
    Entity* disp = Entity::Create("Countdown", root);
    rig.countdown = disp->AddComponent<Text>();
    Entity* error = Entity::Create("ConnectionError");
    error->SetActive(false);
    rig.connectionError = error;
    auto* lobby = root->AddComponent<DeathmatchLobby>();
    lobby->maxPlayers = maxPlayers;
    lobby->countdownDisp = disp;
    lobby->countdownText = rig.countdown;
    lobby->panel_connectionError = error;
    lobby->localPlayerHighlight = local;
    lobby->otherPlayerHighlight = other;
    for (int i = 0; i < 8; ++i) {
        Entity* row = Entity::Create("Row" + std::to_string(i), root);
        auto* entry = row->AddComponent<LobbyPlayerEntry>();
        entry->playerName = Entity::Create("Name", row)->AddComponent<Text>();
        entry->aircraftName = Entity::Create("Aircraft", row)->AddComponent<Text>();
        entry->playerStatus = Entity::Create("Status", row)->AddComponent<Image>();
        entry->playerHighlight = Entity::Create("Highlight", row)->AddComponent<Image>();
        rig.rows.emplace_back(entry);
        lobby->playerEntries.emplace_back(entry);
    }
    rig.lobby = lobby;
    root->SetActive(true);
}

inline void Record(std::vector<LobbyRig>& rigs) {
    for (auto& r : rigs)
        if (r.countdown && r.countdown->entity().activeInHierarchy() && !r.countdown->text.empty() &&
            (r.shown.empty() || r.shown.back() != r.countdown->text))
            r.shown.push_back(r.countdown->text);
}

} // namespace vel
