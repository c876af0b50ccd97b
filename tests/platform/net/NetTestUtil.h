#pragma once
// Shared pieces of the network tests: a probe component that records remote calls,
// a recorder of the service's callbacks, and a peer (a test world with its client).
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "support/TestWorld.h"

namespace vel {

// Remembers what it saw when it woke, and every call of its remote operations.
class NetProbe : public Component {
    VEL_OBJECT(NetProbe, Component)
public:
    bool remoteAtAwake = false;
    int viewAtAwake = 0;
    bool awoken = false;
    std::vector<float> hits;
    std::vector<int> senders;
    std::vector<int> pings;

    void Awake() override {
        awoken = true;
        remoteAtAwake = IsRemoteInstance(*this);
        if (auto* v = GetComponent<NetworkView>()) viewAtAwake = v->viewID;
    }
    void Hit(float damage) {
        hits.push_back(damage);
        senders.push_back(NetCallInfo::Current().sender);
    }
    void Ping() { pings.push_back(NetCallInfo::Current().sender); }
};

struct CallbackLog : NetCallbacks {
    int connected = 0, joined = 0, created = 0, left = 0, joinRandomFailed = 0, createFailed = 0;
    std::vector<NetDisconnectCause> disconnects;
    std::vector<int> entered, leftPlayers, masterSwitches;
    std::vector<NetProperties> roomChanges;
    std::vector<std::pair<int, NetProperties>> playerChanges;
    std::vector<std::string> refusals;
    std::function<void()> onConnected, onJoinRandomFailed;

    void OnConnectedToMaster() override {
        ++connected;
        if (onConnected) onConnected();
    }
    void OnDisconnected(NetDisconnectCause c) override { disconnects.push_back(c); }
    void OnJoinRandomFailed(int, const std::string&) override {
        ++joinRandomFailed;
        if (onJoinRandomFailed) onJoinRandomFailed();
    }
    void OnCreateRoomFailed(int, const std::string&) override { ++createFailed; }
    void OnCreatedRoom() override { ++created; }
    void OnJoinedRoom() override { ++joined; }
    void OnLeftRoom() override { ++left; }
    void OnPlayerEnteredRoom(const NetPlayer& p) override { entered.push_back(p.number); }
    void OnPlayerLeftRoom(const NetPlayer& p) override { leftPlayers.push_back(p.number); }
    void OnMasterClientSwitched(const NetPlayer& p) override { masterSwitches.push_back(p.number); }
    void OnRoomPropertiesUpdate(const NetProperties& c) override { roomChanges.push_back(c); }
    void OnPlayerPropertiesUpdate(const NetPlayer& p, const NetProperties& c) override {
        playerChanges.push_back({p.number, c});
    }
    void OnPropertiesRefused(int, const NetProperties&, const std::string& reason) override {
        refusals.push_back(reason);
    }
};

// The templates the tests create: a jet with a probe and transform sync, a crate, and a
// wing whose child carries a second view.
inline void RegisterTestTemplates(Engine& engine) {
    engine.scenes().RegisterTemplateText("Jet", R"({"name": "Jet", "components": [
        {"type": "NetworkView"}, {"type": "NetProbe"},
        {"type": "NetworkTransformSync", "sendRate": 20, "interpolationDelay": 0.1}]})");
    engine.scenes().RegisterTemplateText("Crate", R"({"name": "Crate", "components": [{"type": "NetworkView"}]})");
    engine.scenes().RegisterTemplateText("Wing", R"({"name": "Wing", "components": [{"type": "NetworkView"}],
        "children": [{"name": "Pod", "components": [{"type": "NetworkView"}, {"type": "NetProbe"}]}]})");
    engine.scenes().RegisterTemplateText("Plain", R"({"name": "Plain", "components": [{"type": "NetProbe"}]})");
}

// A client world: an engine with its network client, recording callbacks and events.
struct NetPeer : TestWorld {
    NetClient& client;
    CallbackLog log;
    std::vector<NetEvent> events;

    NetPeer() : TestWorld({.net = true, .prefs = false}), client(*net()) {
        RegisterTestTemplates(engine);
        client.AddCallbackTarget(&log);
        client.AddEventHandler([this](const NetEvent& e) { events.push_back(e); });
    }
    ~NetPeer() override { client.RemoveCallbackTarget(&log); }
};

// Runs frames on the peers until `done` holds or the deadline passes.
inline bool PumpUntil(const std::vector<NetPeer*>& peers, const std::function<bool()>& done, double seconds = 5.0) {
    return RunUntil(std::vector<TestWorld*>(peers.begin(), peers.end()), done, seconds);
}

} // namespace vel
