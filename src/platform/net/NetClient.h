#pragma once
// NetClient: the client of the room service, as an engine module. It connects to a
// room server, matches into rooms, keeps room and player properties, raises events,
// carries remote calls and transforms of network views, creates and destroys
// networked entities, and loads levels. In offline mode the same calls work locally
// with no server, and the local player owns everything it creates.
//
//   NetClient net(engine);                       // adds itself to the engine
//   net.ConnectUsingSettings({.address = "127.0.0.1", .appId = "app", .gameVersion = "3"});
//   ... OnConnectedToMaster -> net.JoinRandomRoom({{"mode", Value(0)}}) ...
//
// Incoming traffic is handled at the start of each frame (OnInput); transforms and
// anything queued go out at the end of the frame. Callbacks, event handlers and remote
// calls run on the engine's thread, between frames' input and physics. The client
// must not outlive its engine.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Value.h"
#include "platform/math/Math.h"

namespace vel {

class NetworkView;
class NetworkTransformSync;

using NetProperties = std::map<std::string, Value, std::less<>>;

enum class NetState { Disconnected, Connecting, ConnectedToMaster, Joining, InRoom, Leaving };
enum class NetDisconnectCause {
    None,
    ClientDisconnect,    // Disconnect() was called
    CouldNotConnect,     // no server answered at the address
    Timeout,             // the server stopped answering
    VersionMismatch,     // the server speaks another protocol version
    ServerRefused,       // the server refused the handshake for another reason
    ServerDisconnect,    // the server closed the connection
};
const char* ToString(NetState s);
const char* ToString(NetDisconnectCause c);

enum class NetReceivers { Others, All, MasterClient };
enum class RpcTarget { All, Others, MasterClient };

struct NetSettings {
    std::string address = "127.0.0.1";
    uint16_t port = 5055;
    std::string appId;
    std::string gameVersion;
    // Silence after which the connection counts as lost.
    uint32_t timeoutMs = 10000;
};

struct NetPlayer {
    int number = -1; // unique in the room; -1 when none is assigned
    std::string nickName;
    std::string userId;
    NetProperties properties;
    bool isLocal = false;
    bool isInactive = false;
};

struct NetRoom {
    std::string name;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    NetProperties properties;
    std::vector<std::string> lobbyProperties;
    int playerCount = 0;
};

struct NetRoomOptions {
    int maxPlayers = 0; // 0: the server's largest room
    bool isOpen = true;
    bool isVisible = true;
    NetProperties customRoomProperties;
    std::vector<std::string> customRoomPropertiesForLobby; // the keys matchmaking sees
};

struct NetEvent {
    uint8_t code = 0;
    Value content;
    int sender = -1;
};

struct NetEventOptions {
    NetReceivers receivers = NetReceivers::Others;
    bool reliable = true;
};

// What a remote-call handler may ask about the call it is running for.
struct NetCallInfo {
    int sender = -1; // the caller's player number
    int viewId = 0;
    // The call being handled on this thread; sender -1 outside any call.
    static const NetCallInfo& Current();
};

// The service's callbacks. Register with NetClient::AddCallbackTarget, or derive a
// component from NetCallbackComponent, which registers itself while enabled.
class NetCallbacks {
public:
    virtual ~NetCallbacks() = default;
    virtual void OnConnectedToMaster() {}
    virtual void OnDisconnected(NetDisconnectCause cause) {}
    virtual void OnJoinRandomFailed(int code, const std::string& message) {}
    virtual void OnCreateRoomFailed(int code, const std::string& message) {}
    virtual void OnCreatedRoom() {}
    virtual void OnJoinedRoom() {}
    virtual void OnLeftRoom() {}
    virtual void OnPlayerEnteredRoom(const NetPlayer& player) {}
    virtual void OnPlayerLeftRoom(const NetPlayer& player) {}
    virtual void OnMasterClientSwitched(const NetPlayer& newMaster) {}
    virtual void OnRoomPropertiesUpdate(const NetProperties& changed) {}
    virtual void OnPlayerPropertiesUpdate(const NetPlayer& target, const NetProperties& changed) {}
    // The server refused a write of this client; `restored` holds the values now in force
    // (None for keys that have no value). `target` is 0 for the room, else a player number.
    virtual void OnPropertiesRefused(int target, const NetProperties& restored, const std::string& reason) {}
};

class NetClient final : public EngineModule {
public:
    explicit NetClient(Engine& engine);
    ~NetClient() override;
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // The client of the current engine, or null.
    static NetClient* Current();
    Engine& engine() const { return engine_; }

    // ---- connection
    // Starts connecting; OnConnectedToMaster or OnDisconnected follows. False when
    // already connected, in offline mode, or the address cannot be used.
    bool ConnectUsingSettings(const NetSettings& settings);
    void Disconnect();
    NetState State() const { return state_; }
    bool IsConnected() const;           // to a server, or in offline mode
    bool IsConnectedAndReady() const;   // and able to match (not connecting or joining)
    bool InRoom() const { return state_ == NetState::InRoom; }
    NetDisconnectCause LastDisconnectCause() const { return lastCause_; }

    // Offline mode: no server; rooms, calls, events, properties and creation stay local.
    // Switching it on disconnects and reports OnConnectedToMaster at the next frame.
    bool OfflineMode() const { return offline_; }
    void SetOfflineMode(bool on);

    // ---- identity (sent when joining a room; nickname changes also while in one)
    void SetNickName(const std::string& nickName);
    const std::string& NickName() const { return local_.nickName; }
    void SetAuthUserId(const std::string& userId);
    const NetPlayer& LocalPlayer() const { return local_; }
    int LocalPlayerNumber() const { return local_.number; }

    // ---- rooms
    // Joins the oldest open, visible room whose lobby properties equal `expected`
    // (maxPlayers 0: any size). OnJoinedRoom or OnJoinRandomFailed follows.
    bool JoinRandomRoom(const NetProperties& expected = {}, int maxPlayers = 0);
    // An empty name lets the server name the room. OnCreatedRoom and OnJoinedRoom, or
    // OnCreateRoomFailed, follow.
    bool CreateRoom(const std::string& name, const NetRoomOptions& options);
    // Leaves the room; every entity created in it disappears here (views placed in the
    // scene stay). OnLeftRoom follows, and OnConnectedToMaster once the server confirms.
    // Rooms keep no seats for inactive players: the flag only tells the others.
    bool LeaveRoom(bool becomeInactive = true);
    const NetRoom* CurrentRoom() const { return InRoom() ? &room_ : nullptr; }
    bool SetRoomOpen(bool open);
    bool SetRoomVisible(bool visible);

    // ---- players
    std::vector<const NetPlayer*> PlayerList() const; // by number
    const NetPlayer* FindPlayer(int number) const;
    const NetPlayer* MasterClient() const;
    bool IsMasterClient() const;

    // ---- properties: the writer's copy changes at once, the others' when the change arrives.
    // A None value removes the key. False when the values cannot travel or there is no room.
    bool SetRoomProperties(const NetProperties& changes);
    bool SetPlayerProperties(int number, const NetProperties& changes);
    bool SetLocalPlayerProperties(const NetProperties& changes);

    // ---- events
    bool RaiseEvent(uint8_t code, const Value& content, const NetEventOptions& options = {});
    // The handler lapses by itself once `owner` (if given) is destroyed.
    int AddEventHandler(std::function<void(const NetEvent&)> handler, Object* owner = nullptr);
    void RemoveEventHandler(int id);

    // ---- callbacks
    void AddCallbackTarget(NetCallbacks* target);
    void RemoveCallbackTarget(NetCallbacks* target);

    // ---- networked entities
    // Creates the template's entity here and a copy on every other client of the room.
    // Every NetworkView of the tree gets a number; the copies know they are remote before
    // their components wake. Null (and logged) when not in a room (online) or the
    // template has no NetworkView.
    Entity* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, uint8_t group = 0);
    // Destroys a networked entity here and on every client; the owner or the master may.
    bool Destroy(Entity* entity);
    NetworkView* FindView(int viewId) const;

    // ---- level loading
    // When set, the master client's LoadLevel loads the level on every client of the
    // room, and a client joining a room loads the room's level.
    bool automaticallySyncScene = false;
    // Loads a scene by name. Incoming traffic waits until the scene is in place, so
    // entities created for the new level are not lost with the old one.
    bool LoadLevel(const std::string& sceneName);
    bool IsMessageQueueRunning() const { return !loading_; }

    // ---- traffic counters (ENet headers included), since the client was made
    struct Traffic {
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
    };
    Traffic traffic() const;

    // Handles what arrived and sends what is queued, outside the frame loop.
    void Service();

    // ---- used by NetworkView and NetworkTransformSync
    // `player` is 0 unless the call goes to that one player.
    bool SendRpc(NetworkView& view, const std::string& method, RpcTarget target, int player,
                 std::span<const Value> args);
    void RegisterView(NetworkView& view);
    void UnregisterView(NetworkView& view);
    void RegisterSync(NetworkTransformSync& sync);
    void UnregisterSync(NetworkTransformSync& sync);
    // Runs a remote call on the components of the view's entity.
    void InvokeRpc(NetworkView& view, const std::string& method, std::span<const Value> args, int sender);

    // EngineModule
    void OnInput() override;
    void OnEndOfFrame() override;

private:
    struct Impl;
    template <class M> void Handle(M& message);
    void Fire(const std::function<void(NetCallbacks&)>& f);
    void Defer(std::function<void()> f);
    void ResetRoom();
    void ClearViewsAfterLeave();
    void ApplyProperties(int target, const NetProperties& changes);
    bool TakeViewIds(size_t count, std::vector<int32_t>& ids);
    Entity* CreateNetworked(const std::string& templateName, Vec3 position, Quat rotation, int owner,
                            const std::vector<int32_t>* viewIds, std::vector<int32_t>* assigned);
    bool LoadLevelLocal(const std::string& sceneName);

    Engine& engine_;
    std::unique_ptr<Impl> impl_;
    NetState state_ = NetState::Disconnected;
    NetDisconnectCause lastCause_ = NetDisconnectCause::None;
    bool offline_ = false;
    bool loading_ = false;
    NetPlayer local_;
    NetRoom room_;
    std::map<int, NetPlayer> others_;
    int masterNumber_ = -1;
};

// A component that receives the service's callbacks while it is enabled.
class NetCallbackComponent : public Component, public NetCallbacks {
    VEL_OBJECT(NetCallbackComponent, Component)
public:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NetClient;
    NetClient* registeredWith_ = nullptr;
};

} // namespace vel
