/*
 * Keeps one client's side of a room server session over ENet: connection state, the current room
 * and its players, networked views and the calls between them. Service, run from OnInput, first
 * runs deferred callbacks, then reads ENet into an inbox and passes its messages to the Handle
 * overloads, pausing while a level loads. OnEndOfFrame gathers transform samples of the views this
 * client owns and flushes what was queued. Requests change local state at once and are confirmed
 * or undone by later messages. Offline mode answers the same calls locally, without a transport.
 */
#include "platform/net/NetClient.h"

#include <enet/enet.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/Event.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/net/NetValue.h"
#include "platform/net/NetworkTransformSync.h"
#include "platform/net/NetworkView.h"
#include "platform/net/Protocol.h"

namespace vel {

VEL_REGISTER(NetCallbackComponent) {}

namespace {

// ENet's library state is process-wide; set it up once.
bool InitEnet() {
    // The static initialiser runs once even with several clients, and its result is kept, so a
    // failed start is not tried again.
    static const bool ok = enet_initialize() == 0;
    return ok;
}

// A stack, because an RPC handler may send another RPC that runs here before the first one
// returns. NetCallInfo::Current reads the innermost entry.
thread_local std::vector<NetCallInfo> callStack;

proto::Vec3f ToWireVec(Vec3 v) { return {v.x, v.y, v.z}; }
proto::Quatf ToWireQuat(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 FromWireVec(const proto::Vec3f& v) { return {v.x, v.y, v.z}; }
// The GLM constructor takes w first while the wire struct lists x, y, z, w. Passing them straight
// through would compile and give a different rotation.
Quat FromWireQuat(const proto::Quatf& q) { return Quat(q.w, q.x, q.y, q.z); }

// Stops at the first value that has no wire form and names its key in error. On failure out may be
// partly filled, so callers drop the message they were building.
bool PropsToWire(const NetProperties& props, proto::WireProps& out, std::string& error) {
    for (auto& [k, v] : props) {
        proto::WireValue w;
        if (!ToWire(v, w, &error)) {
            error = "property '" + k + "': " + error;
            return false;
        }
        out[k] = std::move(w);
    }
    if (out.size() > proto::kMaxPropertyEntries) {
        error = "more than " + std::to_string(proto::kMaxPropertyEntries) + " properties at once";
        return false;
    }
    return true;
}

NetProperties PropsFromWire(const proto::WireProps& props) {
    NetProperties out;
    for (auto& [k, v] : props) out[k] = FromWire(v);
    return out;
}

void ApplyTo(NetProperties& target, const NetProperties& changes) {
    for (auto& [k, v] : changes) {
        // A None value is how a change asks for a key to be removed; it is not stored.
        if (v.IsNone()) target.erase(k);
        else target[k] = v;
    }
}

NetPlayer PlayerFromWire(const proto::PlayerInfo& p) {
    NetPlayer n;
    n.number = p.number;
    n.nickName = p.nickName;
    n.userId = p.userId;
    n.properties = PropsFromWire(p.properties);
    n.isInactive = p.inactive;
    return n;
}

// The views of a tree in a fixed order (depth first, root first), equal on every client.
void CollectViews(Entity& e, std::vector<NetworkView*>& out) {
    for (auto& c : e.components())
        if (auto* v = dynamic_cast<NetworkView*>(c.get())) out.push_back(v);
    for (auto& child : e.children()) CollectViews(*child, out);
}

} // namespace

const char* ToString(NetState s) {
    switch (s) {
    case NetState::Disconnected: return "Disconnected";
    case NetState::Connecting: return "Connecting";
    case NetState::ConnectedToMaster: return "ConnectedToMaster";
    case NetState::Joining: return "Joining";
    case NetState::InRoom: return "InRoom";
    case NetState::Leaving: return "Leaving";
    }
    return "?";
}

const char* ToString(NetDisconnectCause c) {
    switch (c) {
    case NetDisconnectCause::None: return "none";
    case NetDisconnectCause::ClientDisconnect: return "disconnected by the client";
    case NetDisconnectCause::CouldNotConnect: return "could not connect";
    case NetDisconnectCause::Timeout: return "the server stopped answering";
    case NetDisconnectCause::VersionMismatch: return "the server speaks another protocol version";
    case NetDisconnectCause::ServerRefused: return "the server refused the connection";
    case NetDisconnectCause::ServerDisconnect: return "the server closed the connection";
    }
    return "?";
}

// Outside an RPC this gives a shared empty record. Inside one it refers into the stack, which may
// move when a nested call is pushed, so a handler that needs the values later should copy them.
const NetCallInfo& NetCallInfo::Current() {
    static const NetCallInfo none;
    return callStack.empty() ? none : callStack.back();
}

// ---------------------------------------------------------------- Impl

struct NetClient::Impl {
    // One inbox entry: either a decoded message or the closing of the transport. Sharing one queue
    // keeps their order, so messages that arrived before the close are handled before it.
    struct Incoming {
        bool disconnect = false;
        bool wasConnected = false; // the transport had connected before it closed
        uint32_t data = 0;
        proto::ServerMessage message;
    };

    // The peer lives inside the host and dies with it, which is why CloseTransport clears both
    // pointers together.
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool transportUp = false; // ENet connected (handshake may still be pending)
    // Set by the Refused message and read when the disconnect is handled, so that the reported
    // cause is the server's reason and not a plain close.
    std::optional<proto::RefusalReason> refusal;
    NetSettings settings;
    std::deque<Incoming> inbox;
    // Work queued by Defer, run at the start of the next Service.
    std::vector<std::function<void()>> deferred;
    std::vector<NetCallbacks*> callbacks;
    Event<const NetEvent&> events;
    // Held by Ref, so an entry whose view is gone reads as null until FindView, RegisterView or
    // UnregisterView deals with it.
    std::unordered_map<int, Ref<NetworkView>> views;
    std::vector<Ref<NetworkTransformSync>> syncs;
    // Everything that points back at this client, so it can let go when the client goes first.
    std::unordered_set<NetworkView*> attachedViews;
    std::unordered_set<NetworkTransformSync*> attachedSyncs;
    std::deque<std::pair<int32_t, int32_t>> viewBlocks; // [next, end)
    // Size of the block received on joining; TakeViewIds derives from it when to ask for more.
    int32_t blockSize = 0;
    // True from a request for view numbers until the answer, so that one shortage does not send a
    // request per creation.
    bool viewBlockRequested = false;
    // ResetRoom leaves this alone, so offline view numbers are not reused when one offline room
    // follows another.
    int32_t offlineNextView = proto::kFirstAllocatedViewId;
    // How many of this client's writes to a property await the server's answer, by target and key.
    // Target 0 is the room, other targets are player numbers. ApplyProperties keeps the local
    // value while a count is above zero.
    std::map<std::pair<int, std::string>, int> pendingWrites;
    std::shared_ptr<AsyncOperation> loadOp;
    // Totals of hosts already closed; traffic() adds the counters of the open one.
    Traffic traffic;
    int sceneLoadedSub = 0;

    // Adds the host's counters to the totals before destroying it, since they go with it.
    // Destroying a host does not tell the server, so a deliberate close sends its notice first.
    // Calling this again without a host is harmless.
    void CloseTransport() {
        if (host) {
            traffic.bytesSent += host->totalSentData;
            traffic.bytesReceived += host->totalReceivedData;
            enet_host_destroy(host);
        }
        host = nullptr;
        peer = nullptr;
        transportUp = false;
    }
};

// ---------------------------------------------------------------- construction

NetClient::NetClient(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {
    local_.isLocal = true;
    engine_.AddModule(this);
    // Views placed in a scene register when it loads, also those on inactive entities.
    impl_->sceneLoadedSub = engine_.scenes().sceneLoaded.Subscribe([this](Scene& scene, LoadSceneMode) {
        for (Entity* root : scene.GetRootEntities())
            for (NetworkView* v : root->GetComponentsInChildren<NetworkView>(true)) RegisterView(*v);
    });
}

// The close notice has to go out while the host still exists. The scene subscription captures this
// and must end here, and the views, syncs and callback components that outlive the client lose
// their pointers to it. No OnDisconnected is fired.
NetClient::~NetClient() {
    if (impl_->peer) {
        enet_peer_disconnect_now(impl_->peer, proto::kCloseByClient);
        enet_host_flush(impl_->host);
    }
    impl_->CloseTransport();
    engine_.scenes().sceneLoaded.Unsubscribe(impl_->sceneLoadedSub);
    engine_.RemoveModule(this);
    for (NetworkView* view : impl_->attachedViews) {
        view->client_ = nullptr;
        view->registered_ = false;
    }
    for (NetworkTransformSync* sync : impl_->attachedSyncs) sync->client_ = nullptr;
    // Plain callback targets hold no pointer back to the client, so the cast picks out the
    // components that do.
    for (NetCallbacks* t : impl_->callbacks)
        if (auto* c = dynamic_cast<NetCallbackComponent*>(t)) c->registeredWith_ = nullptr;
}

// Null when no engine is current or the current engine has no NetClient module.
NetClient* NetClient::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<NetClient>() : nullptr;
}

// ---------------------------------------------------------------- plumbing

void NetClient::Fire(const std::function<void(NetCallbacks&)>& f) {
    // Callbacks may add or remove targets, so the loop runs over a copy. The lookup before each
    // call skips a target removed by an earlier one; a target added meanwhile is first called by
    // the next Fire. The list does not own its targets, so each must be removed before it is
    // destroyed.
    std::vector<NetCallbacks*> targets = impl_->callbacks;
    for (NetCallbacks* t : targets)
        if (std::find(impl_->callbacks.begin(), impl_->callbacks.end(), t) != impl_->callbacks.end()) f(*t);
}

// Lets a request return before its callbacks run. Code queued here must check again any state it
// relies on, because other calls can come before the next Service.
void NetClient::Defer(std::function<void()> f) { impl_->deferred.push_back(std::move(f)); }

void NetClient::AddCallbackTarget(NetCallbacks* target) {
    if (target && std::find(impl_->callbacks.begin(), impl_->callbacks.end(), target) == impl_->callbacks.end())
        impl_->callbacks.push_back(target);
}

void NetClient::RemoveCallbackTarget(NetCallbacks* target) { std::erase(impl_->callbacks, target); }

int NetClient::AddEventHandler(std::function<void(const NetEvent&)> handler, Object* owner) {
    return impl_->events.SubscribeOwned(owner, std::move(handler));
}

void NetClient::RemoveEventHandler(int id) { impl_->events.Unsubscribe(id); }

// Queues one message on the peer; it leaves when the host is next serviced or flushed. The packet
// holds its own copy of the bytes, so the local buffer may go. Without a peer the message is
// dropped silently.
template <class M>
static void Post(ENetPeer* peer, const M& message, uint8_t channel, bool reliable) {
    if (!peer) return;
    std::vector<uint8_t> bytes = proto::Encode(proto::ClientMessage(message));
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes over the packet only when the send succeeds; after a failure it still belongs to
    // this function and would leak.
    if (packet && enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
}

NetClient::Traffic NetClient::traffic() const {
    Traffic t = impl_->traffic;
    if (impl_->host) {
        t.bytesSent += impl_->host->totalSentData;
        t.bytesReceived += impl_->host->totalReceivedData;
    }
    return t;
}

// ---------------------------------------------------------------- connection

bool NetClient::IsConnected() const {
    // Joining and Leaving count as connected, since the server has already accepted the client in
    // those states.
    return offline_ || (state_ != NetState::Disconnected && state_ != NetState::Connecting);
}

bool NetClient::IsConnectedAndReady() const {
    // Joining and Leaving are left out: the client is waiting for an answer and cannot start
    // another room request.
    return offline_ ? true : state_ == NetState::ConnectedToMaster || state_ == NetState::InRoom;
}

// True means that an attempt has started, not that it succeeded: the outcome comes later as
// OnConnectedToMaster or OnDisconnected. False leaves the state as it was and fires no callback.
// The host name is resolved on the calling thread, which can hold up the frame.
bool NetClient::ConnectUsingSettings(const NetSettings& settings) {
    if (offline_) {
        Log::Warning("ConnectUsingSettings: offline mode is on");
        return false;
    }
    if (state_ != NetState::Disconnected) {
        Log::Warning("ConnectUsingSettings: the client is already " + std::string(ToString(state_)));
        return false;
    }
    if (!InitEnet()) {
        Log::Error("ConnectUsingSettings: the network library failed to start");
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, settings.address.c_str()) != 0) {
        Log::Error("ConnectUsingSettings: cannot resolve '" + settings.address + "'");
        return false;
    }
    address.port = settings.port;
    // A null address makes a host that accepts no incoming connections. It has room for one peer,
    // and the two zeros leave bandwidth unlimited.
    impl_->host = enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0);
    if (!impl_->host) {
        Log::Error("ConnectUsingSettings: cannot open a network socket");
        return false;
    }
    impl_->host->maximumPacketSize = proto::kMaxServerPacketBytes;
    impl_->peer = enet_host_connect(impl_->host, &address, proto::kChannelCount, 0);
    if (!impl_->peer) {
        impl_->CloseTransport();
        Log::Error("ConnectUsingSettings: cannot start a connection to " + settings.address);
        return false;
    }
    // Zero keeps ENet's default retry limit. With equal minimum and maximum, the peer is given up
    // once reliable data has gone unanswered for timeoutMs, however many retries were made.
    enet_peer_timeout(impl_->peer, 0, settings.timeoutMs, settings.timeoutMs);
    // A quarter of the timeout, held within 50 to 500 ms, so several pings normally fit before the
    // connection is given up: 1000 ms gives 250, 10000 gives 500 and 100 gives 50.
    enet_peer_ping_interval(impl_->peer, std::max<uint32_t>(50, std::min<uint32_t>(500, settings.timeoutMs / 4)));
    impl_->settings = settings;
    // A reason left from an earlier attempt would otherwise be reported as the cause when this one
    // ends.
    impl_->refusal.reset();
    impl_->inbox.clear();
    state_ = NetState::Connecting;
    lastCause_ = NetDisconnectCause::None;
    Log::Info("Connecting to the room server at " + settings.address + ":" + std::to_string(settings.port) +
              " (game version '" + settings.gameVersion + "')");
    return true;
}

// Closes at once without waiting for the server; OnDisconnected follows in the next Service. Also
// switches offline mode off, in which case there is no transport to close. When already
// disconnected it does nothing and fires nothing.
void NetClient::Disconnect() {
    if (offline_) {
        if (InRoom()) ClearViewsAfterLeave();
        ResetRoom();
        offline_ = false;
        state_ = NetState::Disconnected;
        lastCause_ = NetDisconnectCause::ClientDisconnect;
        Defer([this] { Fire([](NetCallbacks& c) { c.OnDisconnected(NetDisconnectCause::ClientDisconnect); }); });
        return;
    }
    if (state_ == NetState::Disconnected) return;
    if (impl_->peer) {
        // This form of disconnect resets the peer without raising an ENet event, so the state
        // change and the callback have to be made here instead of in Service.
        enet_peer_disconnect_now(impl_->peer, proto::kCloseByClient);
        enet_host_flush(impl_->host);
    }
    impl_->CloseTransport();
    // Messages already received belong to the closed session and must not reach the handlers.
    impl_->inbox.clear();
    if (InRoom() || state_ == NetState::Leaving) ClearViewsAfterLeave();
    ResetRoom();
    state_ = NetState::Disconnected;
    lastCause_ = NetDisconnectCause::ClientDisconnect;
    Log::Info("Disconnected from the room server");
    Defer([this] { Fire([](NetCallbacks& c) { c.OnDisconnected(NetDisconnectCause::ClientDisconnect); }); });
}

// Switching on while connected ends that connection first, so targets get OnDisconnected and then
// OnConnectedToMaster, in the order they were queued. Switching off fires no callback, unlike
// Disconnect.
void NetClient::SetOfflineMode(bool on) {
    if (on == offline_) return;
    if (on) {
        // Must come before offline_ is set, because Disconnect takes its offline branch on that
        // flag and would leave the transport open.
        if (state_ != NetState::Disconnected) Disconnect();
        offline_ = true;
        ResetRoom();
        state_ = NetState::ConnectedToMaster;
        Defer([this] {
            // Offline mode may have been switched off again before this runs.
            if (offline_) Fire([](NetCallbacks& c) { c.OnConnectedToMaster(); });
        });
    } else {
        if (InRoom()) ClearViewsAfterLeave();
        ResetRoom();
        offline_ = false;
        state_ = NetState::Disconnected;
    }
}

// Forgets what belongs to one room. The local player's name, user id and properties stay and go
// along into the next room. View numbers and pending writes must not survive: the numbers were
// handed out for the old room, and a leftover write count would hide the new room's value for that
// key.
void NetClient::ResetRoom() {
    room_ = NetRoom{};
    others_.clear();
    masterNumber_ = -1;
    local_.number = -1;
    impl_->viewBlocks.clear();
    impl_->viewBlockRequested = false;
    impl_->pendingWrites.clear();
}

// Leaving a room takes its networked entities along; views placed in the scene stay.
void NetClient::ClearViewsAfterLeave() {
    // Collected first, because destroying an entity can unregister views and change the map being
    // walked. Only root views are taken; the rest of a networked tree goes with its root.
    std::vector<Entity*> doomed;
    for (auto& [id, ref] : impl_->views) {
        NetworkView* v = ref.Get();
        if (v && v->instantiated_ && v->rootViewId_ == v->viewID) doomed.push_back(&v->entity());
    }
    for (Entity* e : doomed) engine_.RequestDestroy(*e, 0);
}

// ---------------------------------------------------------------- identity

void NetClient::SetNickName(const std::string& nickName) {
    // Outside a room the name is just stored, and travels with the next JoinRandomRoom or
    // CreateRoom.
    local_.nickName = nickName;
    if (InRoom() && !offline_) Post(impl_->peer, proto::SetNickName{nickName}, proto::kChannelReliable, true);
}

// Sent in the Hello message when the transport connects, so a change after that takes effect with
// the next connection.
void NetClient::SetAuthUserId(const std::string& userId) { local_.userId = userId; }

// ---------------------------------------------------------------- rooms

bool NetClient::JoinRandomRoom(const NetProperties& expected, int maxPlayers) {
    // Offline there are no rooms to search, so a new one is made with the expected properties,
    // which therefore match.
    if (offline_) {
        if (InRoom()) {
            Log::Warning("JoinRandomRoom: already in a room");
            return false;
        }
        NetRoomOptions options;
        options.customRoomProperties = expected;
        for (auto& [k, v] : expected) options.customRoomPropertiesForLobby.push_back(k);
        options.maxPlayers = maxPlayers;
        return CreateRoom("", options);
    }
    if (state_ != NetState::ConnectedToMaster) {
        Log::Warning("JoinRandomRoom: the client is " + std::string(ToString(state_)) + ", not ready to match");
        return false;
    }
    proto::JoinRandom m;
    std::string error;
    if (!PropsToWire(expected, m.expected, error) || !PropsToWire(local_.properties, m.playerProperties, error)) {
        Log::Error("JoinRandomRoom: " + error);
        return false;
    }
    // The wire field is one byte: 300 is sent as 255 and a negative count as 0.
    m.maxPlayers = static_cast<uint8_t>(std::clamp(maxPlayers, 0, 255));
    m.nickName = local_.nickName;
    Post(impl_->peer, m, proto::kChannelReliable, true);
    // Blocks further room requests until Joined or OperationFailed arrives.
    state_ = NetState::Joining;
    return true;
}

bool NetClient::CreateRoom(const std::string& name, const NetRoomOptions& options) {
    if (offline_) {
        if (InRoom()) {
            Log::Warning("CreateRoom: already in a room");
            return false;
        }
        room_ = NetRoom{};
        room_.name = name.empty() ? "offline room" : name;
        room_.maxPlayers = options.maxPlayers;
        room_.isOpen = options.isOpen;
        room_.isVisible = options.isVisible;
        room_.properties = options.customRoomProperties;
        room_.lobbyProperties = options.customRoomPropertiesForLobby;
        // Offline the room exists at once, with this client as player 1 and as master.
        room_.playerCount = 1;
        local_.number = 1;
        masterNumber_ = 1;
        state_ = NetState::InRoom;
        Defer([this] {
            // The room may have been left between the call and this callback.
            if (!InRoom()) return;
            Fire([](NetCallbacks& c) { c.OnCreatedRoom(); });
            Fire([](NetCallbacks& c) { c.OnJoinedRoom(); });
        });
        return true;
    }
    if (state_ != NetState::ConnectedToMaster) {
        Log::Warning("CreateRoom: the client is " + std::string(ToString(state_)) + ", not ready to match");
        return false;
    }
    proto::CreateRoom m;
    std::string error;
    if (!PropsToWire(options.customRoomProperties, m.properties, error) ||
        !PropsToWire(local_.properties, m.playerProperties, error)) {
        Log::Error("CreateRoom: " + error);
        return false;
    }
    // An empty name is passed on as it is; the room's actual name comes back in Joined.
    m.name = name;
    m.maxPlayers = static_cast<uint8_t>(std::clamp(options.maxPlayers, 0, 255));
    m.isOpen = options.isOpen;
    m.isVisible = options.isVisible;
    m.lobbyProperties = options.customRoomPropertiesForLobby;
    m.nickName = local_.nickName;
    Post(impl_->peer, m, proto::kChannelReliable, true);
    state_ = NetState::Joining;
    return true;
}

// The room is dropped locally before the server answers: networked entities are destroyed and
// OnLeftRoom is queued. Online, OnConnectedToMaster waits for the server's LeftRoom message, and a
// new room can be requested only after that. Offline both callbacks come together.
bool NetClient::LeaveRoom(bool becomeInactive) {
    if (!InRoom()) {
        Log::Warning("LeaveRoom: not in a room");
        return false;
    }
    ClearViewsAfterLeave();
    ResetRoom();
    if (offline_) {
        state_ = NetState::ConnectedToMaster;
        Defer([this] {
            Fire([](NetCallbacks& c) { c.OnLeftRoom(); });
            Fire([](NetCallbacks& c) { c.OnConnectedToMaster(); });
        });
        return true;
    }
    Post(impl_->peer, proto::LeaveRoom{becomeInactive}, proto::kChannelReliable, true);
    // While in this state the room handlers ignore late messages about the old room, as InRoom no
    // longer holds.
    state_ = NetState::Leaving;
    Defer([this] { Fire([](NetCallbacks& c) { c.OnLeftRoom(); }); });
    return true;
}

bool NetClient::SetRoomOpen(bool open) {
    if (!InRoom()) return false;
    // Changed here at once; a RoomFlags message later overwrites both flags with the server's
    // values.
    room_.isOpen = open;
    // The empty optional leaves visibility out of the request.
    if (!offline_) Post(impl_->peer, proto::SetRoomFlags{open, std::nullopt}, proto::kChannelReliable, true);
    return true;
}

bool NetClient::SetRoomVisible(bool visible) {
    if (!InRoom()) return false;
    room_.isVisible = visible;
    if (!offline_)
        Post(impl_->peer, proto::SetRoomFlags{std::nullopt, visible}, proto::kChannelReliable, true);
    return true;
}

// ---------------------------------------------------------------- players

std::vector<const NetPlayer*> NetClient::PlayerList() const {
    // Empty outside a room, otherwise sorted by player number with the local player included. The
    // pointers refer to the client's own records and dangle once that player leaves, so they
    // should not be kept across frames.
    std::vector<const NetPlayer*> out;
    if (!InRoom()) return out;
    out.push_back(&local_);
    for (auto& [n, p] : others_) out.push_back(&p);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number < b->number; });
    return out;
}

const NetPlayer* NetClient::FindPlayer(int number) const {
    if (!InRoom()) return nullptr;
    if (number == local_.number) return &local_;
    auto it = others_.find(number);
    return it == others_.end() ? nullptr : &it->second;
}

const NetPlayer* NetClient::MasterClient() const { return FindPlayer(masterNumber_); }

// Offline this holds even outside a room, so code reserved for the master also runs in single
// play.
bool NetClient::IsMasterClient() const { return offline_ || (InRoom() && masterNumber_ == local_.number); }

// ---------------------------------------------------------------- properties

bool NetClient::SetRoomProperties(const NetProperties& changes) {
    if (!InRoom()) {
        Log::Warning("SetRoomProperties: not in a room");
        return false;
    }
    // Converted in offline mode too, so a value that cannot be sent fails there in the same way as
    // online.
    proto::SetProperties m;
    std::string error;
    if (!PropsToWire(changes, m.properties, error)) {
        Log::Error("SetRoomProperties: " + error);
        return false;
    }
    // Applied before the server has answered, so the caller reads its own write at once. If the
    // server refuses, PropertiesRefused brings the old values back.
    ApplyTo(room_.properties, changes);
    if (offline_) {
        Defer([this, changes] { Fire([&](NetCallbacks& c) { c.OnRoomPropertiesUpdate(changes); }); });
        return true;
    }
    // Counted per key, as several writes can be under way. Writing 5 and then 7 makes the count 2.
    // The echo of 5 lowers it to 1 and is not applied; the echo of 7 clears it and is.
    for (auto& [k, v] : changes) ++impl_->pendingWrites[{0, k}];
    Post(impl_->peer, m, proto::kChannelReliable, true);
    return true;
}

bool NetClient::SetLocalPlayerProperties(const NetProperties& changes) {
    proto::SetProperties m;
    std::string error;
    if (!PropsToWire(changes, m.properties, error)) {
        Log::Error("SetLocalPlayerProperties: " + error);
        return false;
    }
    ApplyTo(local_.properties, changes);
    // JoinRandomRoom and CreateRoom send the stored properties along, so outside a room nothing
    // needs posting and no callback is fired.
    if (!InRoom()) return true; // carried into the next room
    if (offline_) {
        Defer([this, changes] { Fire([&](NetCallbacks& c) { c.OnPlayerPropertiesUpdate(local_, changes); }); });
        return true;
    }
    m.target = local_.number;
    for (auto& [k, v] : changes) ++impl_->pendingWrites[{local_.number, k}];
    Post(impl_->peer, m, proto::kChannelReliable, true);
    return true;
}

bool NetClient::SetPlayerProperties(int number, const NetProperties& changes) {
    // The local player is not in others_, so its own number takes a separate path.
    if (number == local_.number) return SetLocalPlayerProperties(changes);
    auto it = others_.find(number);
    // Offline others_ is empty and any other number ends here, so the code below need not handle
    // that mode.
    if (!InRoom() || it == others_.end()) {
        Log::Warning("SetPlayerProperties: no player " + std::to_string(number) + " in the room");
        return false;
    }
    proto::SetProperties m;
    std::string error;
    if (!PropsToWire(changes, m.properties, error)) {
        Log::Error("SetPlayerProperties: " + error);
        return false;
    }
    ApplyTo(it->second.properties, changes);
    m.target = number;
    for (auto& [k, v] : changes) ++impl_->pendingWrites[{number, k}];
    Post(impl_->peer, m, proto::kChannelReliable, true);
    return true;
}

// Applies a change that arrived. A key this client has written and not yet seen
// confirmed keeps its local value: the server applies writes in order, so the latest
// own write wins there too.
void NetClient::ApplyProperties(int target, const NetProperties& changes) {
    NetProperties* props = nullptr;
    // Target 0 means the room; a number that matches no known player is ignored.
    if (target == 0) props = &room_.properties;
    else if (target == local_.number) props = &local_.properties;
    else if (auto it = others_.find(target); it != others_.end()) props = &it->second.properties;
    if (!props) return;
    for (auto& [k, v] : changes) {
        auto pending = impl_->pendingWrites.find({target, k});
        if (pending != impl_->pendingWrites.end() && pending->second > 0) continue;
        if (v.IsNone()) props->erase(k);
        else (*props)[k] = v;
    }
}

// ---------------------------------------------------------------- events

bool NetClient::RaiseEvent(uint8_t code, const Value& content, const NetEventOptions& options) {
    proto::RaiseEvent m;
    std::string error;
    // Checked before the offline branch so that both modes reject the same content.
    if (!ToWire(content, m.content, &error)) {
        Log::Error("RaiseEvent " + std::to_string(code) + ": " + error);
        return false;
    }
    if (offline_) {
        // The lone offline player is also the master, so an event for everyone or for the master
        // comes back to it, in the next Service; one for the others has no receiver but still
        // counts as raised.
        if (options.receivers != NetReceivers::Others) {
            NetEvent e{code, content, local_.number};
            Defer([this, e] { impl_->events.Raise(e); });
        }
        return true;
    }
    if (!InRoom()) {
        Log::Warning("RaiseEvent " + std::to_string(code) + ": not in a room");
        return false;
    }
    m.code = code;
    m.reliable = options.reliable;
    m.receivers = options.receivers == NetReceivers::All          ? proto::Receivers::All
                  : options.receivers == NetReceivers::MasterClient ? proto::Receivers::MasterClient
                                                                     : proto::Receivers::Others;
    // Online nothing is raised locally: this client sees its own event only if the server sends it
    // back as EventReceived.
    Post(impl_->peer, m, options.reliable ? proto::kChannelReliable : proto::kChannelUnreliable,
                options.reliable);
    return true;
}

// ---------------------------------------------------------------- views and calls

void NetClient::RegisterView(NetworkView& view) {
    // Number 0 means that the view has none yet.
    if (view.viewID == 0 || view.IsDestroyed()) return;
    auto& slot = impl_->views[view.viewID];
    NetworkView* existing = slot.Get();
    // The first view keeps a disputed number. Registering the same view twice is harmless, and an
    // entry whose view is gone is taken over.
    if (existing && existing != &view) {
        Log::Error("View number " + std::to_string(view.viewID) + " is used by '" + existing->entity().Name() +
                       "' and '" + view.entity().Name() + "'; the second one is not networked",
                   &view.entity());
        return;
    }
    slot = &view;
    view.client_ = this;
    view.registered_ = true;
    impl_->attachedViews.insert(&view);
}

void NetClient::UnregisterView(NetworkView& view) {
    auto it = impl_->views.find(view.viewID);
    // Erases the entry only if it is this view's or dead. A view turned away for a duplicate
    // number must not remove the one that holds it.
    if (it != impl_->views.end() && (it->second.Get() == &view || !it->second)) impl_->views.erase(it);
    impl_->attachedViews.erase(&view);
    view.registered_ = false;
    view.client_ = nullptr;
}

NetworkView* NetClient::FindView(int viewId) const {
    auto it = impl_->views.find(viewId);
    if (it == impl_->views.end()) return nullptr;
    NetworkView* v = it->second.Get();
    // Clears a dead entry on the way, so a call to this method can change the map; do not call it
    // while iterating over views.
    if (!v) impl_->views.erase(it);
    return v;
}

void NetClient::RegisterSync(NetworkTransformSync& sync) {
    for (auto& s : impl_->syncs)
        if (s.Get() == &sync) return;
    impl_->syncs.push_back(&sync);
    impl_->attachedSyncs.insert(&sync);
    sync.client_ = this;
}

void NetClient::UnregisterSync(NetworkTransformSync& sync) {
    // Also sweeps out entries whose sync no longer exists.
    std::erase_if(impl_->syncs, [&](const Ref<NetworkTransformSync>& s) { return !s || s.Get() == &sync; });
    impl_->attachedSyncs.erase(&sync);
    sync.client_ = nullptr;
}

// A nonzero player takes precedence over target. Arguments are converted before anything runs, so
// one unsendable value stops the call locally as well as remotely. True means that the call was
// accepted; whether a handler ran on another client is not reported back.
bool NetClient::SendRpc(NetworkView& view, const std::string& method, RpcTarget target, int player,
                        std::span<const Value> args) {
    proto::CallRpc m;
    m.args.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (!ToWire(args[i], m.args[i], &error)) {
            Log::Error("RPC '" + method + "' was not sent: argument " + std::to_string(i + 1) + ": " + error,
                       &view.entity());
            return false;
        }
    }
    if (args.size() > proto::kMaxArrayItems) {
        Log::Error("RPC '" + method + "' was not sent: too many arguments", &view.entity());
        return false;
    }
    const bool toOne = player != 0;
    if (offline_) {
        // Offline the handler runs inside this call, not in the next Service. A call for the
        // others, or for another player's number, does nothing and still returns true.
        if (toOne ? player == local_.number : target != RpcTarget::Others) InvokeRpc(view, method, args, local_.number);
        return true;
    }
    if (!InRoom()) {
        Log::Error("RPC '" + method + "' was not sent: the client is not in a room", &view.entity());
        return false;
    }
    m.viewId = view.viewID;
    m.method = method;
    bool runHere = false;
    bool send = true;
    if (toOne) {
        m.target = proto::CallTarget::Player;
        m.targetPlayer = player;
        // A call to oneself skips the server and runs before SendRpc returns.
        runHere = player == local_.number;
        send = !runHere;
    } else if (target == RpcTarget::MasterClient) {
        m.target = proto::CallTarget::MasterClient;
        // The master runs its own call directly; from any other client the server has to route it.
        runHere = IsMasterClient();
        send = !runHere;
    } else {
        m.target = proto::CallTarget::Others;
        runHere = target == RpcTarget::All;
    }
    // Sent before running here, so calls the handler makes follow this one on the wire.
    if (send) Post(impl_->peer, m, proto::kChannelReliable, true);
    if (runHere) InvokeRpc(view, method, args, local_.number);
    return true;
}

// Runs the method on every component of the view's entity that has an operation with this name and
// argument count, so one call may run several handlers. When none fits, an error is logged, which
// tells a wrong argument count from an unknown name.
void NetClient::InvokeRpc(NetworkView& view, const std::string& method, std::span<const Value> args, int sender) {
    EngineScope current(engine_);
    Entity& e = view.entity();
    // Makes sender and view available through NetCallInfo::Current while the handlers run; the
    // matching pop restores the outer call.
    callStack.push_back(NetCallInfo{sender, view.viewID});
    int ran = 0;
    int otherArity = -1;
    // A handler may add, remove or destroy components. The loop therefore walks a list of Refs
    // taken beforehand and skips those that have become null.
    std::vector<Ref<Component>> targets;
    for (auto& c : e.components()) targets.push_back(c.get());
    for (auto& ref : targets) {
        Component* c = ref.Get();
        if (!c) continue;
        const TypeInfo& type = c->GetType();
        if (!type.FindOperation(method, static_cast<int>(args.size()))) {
            // Remembered for the error below: the name exists, but with another number of
            // arguments.
            if (const OperationInfo* any = type.FindOperation(method)) otherArity = static_cast<int>(any->Arity());
            continue;
        }
        std::string error;
        ++ran;
        if (!CallOperation(*c, method, args, &error))
            Log::Error("RPC '" + method + "' on view " + std::to_string(view.viewID) + ": " + error, &e);
    }
    callStack.pop_back();
    if (ran > 0) return;
    if (otherArity >= 0)
        Log::Error("RPC '" + method + "' on view " + std::to_string(view.viewID) + " expects " +
                       std::to_string(otherArity) + " argument(s), got " + std::to_string(args.size()),
                   &e);
    else
        Log::Error("RPC '" + method + "' on view " + std::to_string(view.viewID) + ": no component of '" + e.Name() +
                       "' has an operation of that name",
                   &e);
}

// ---------------------------------------------------------------- networked entities

bool NetClient::TakeViewIds(size_t count, std::vector<int32_t>& ids) {
    // Offline there is no server to ask, so a plain counter supplies the numbers.
    if (offline_) {
        for (size_t i = 0; i < count; ++i) ids.push_back(impl_->offlineNextView++);
        return true;
    }
    size_t available = 0;
    for (auto& b : impl_->viewBlocks) available += static_cast<size_t>(b.second - b.first);
    // All or nothing: on failure no number has been used up and ids is unchanged.
    if (available < count) return false;
    // Expects ids to be empty at the start. Blocks are used up in order: with 100..102 and
    // 200..209 left, a count of 5 takes 100, 101, 102, 200 and 201.
    while (ids.size() < count) {
        auto& b = impl_->viewBlocks.front();
        ids.push_back(b.first++);
        if (b.first >= b.second) impl_->viewBlocks.pop_front();
    }
    available -= count;
    // Asks for more before running out, because the answer takes a round trip. The mark is a
    // quarter of a block but at least 16: with blocks of 100, having fewer than 25 left triggers
    // the request.
    if (!impl_->viewBlockRequested && available < static_cast<size_t>(std::max(impl_->blockSize / 4, 16))) {
        impl_->viewBlockRequested = true;
        Post(impl_->peer, proto::RequestViewIds{}, proto::kChannelReliable, true);
    }
    return true;
}

// Creates both kinds of networked entity. With viewIds it is a copy of another player's entity and
// takes the numbers it was sent; without them it is this client's own, takes numbers from its
// stock and returns them in assigned. Numbers are matched to views by position in the list from
// CollectViews, so the template must hold the same views in the same order on both sides.
Entity* NetClient::CreateNetworked(const std::string& templateName, Vec3 position, Quat rotation, int owner,
                                   const std::vector<int32_t>* viewIds, std::vector<int32_t>* assigned) {
    EngineScope current(engine_);
    bool idsOk = true;
    size_t viewCount = 0;
    auto prepare = [&](Entity& root) {
        std::vector<NetworkView*> views;
        CollectViews(root, views);
        viewCount = views.size();
        std::vector<int32_t> ids;
        if (viewIds) {
            ids = *viewIds;
            if (ids.size() != views.size()) {
                Log::Error("The networked copy of '" + templateName + "' has " + std::to_string(views.size()) +
                               " views, the owner's has " + std::to_string(ids.size()),
                           &root);
                // Surplus numbers are dropped and missing ones become 0, which RegisterView
                // ignores. With 3 views here and 2 numbers sent, the third view stays without a
                // network link.
                ids.resize(views.size(), 0);
            }
        } else if (!TakeViewIds(views.size(), ids)) {
            idsOk = false;
            return;
        }
        for (size_t i = 0; i < views.size(); ++i) {
            NetworkView* v = views[i];
            v->viewID = ids[i];
            v->owner_ = owner;
            v->instantiated_ = true;
            v->templateName_ = templateName;
            // The number of the first view stands for the whole tree; leaving a room, a departing
            // player and Destroy all find the tree through it.
            v->rootViewId_ = ids.empty() ? 0 : ids[0];
            RegisterView(*v);
        }
        if (assigned) *assigned = ids;
    };
    Entity* e = engine_.scenes().Instantiate(templateName, position, rotation, nullptr, prepare);
    if (!e) return nullptr;
    if (viewCount == 0 || !idsOk) {
        Log::Error("Instantiate '" + templateName + "' failed: " +
                   (viewCount == 0 ? std::string("the template has no NetworkView")
                                   : std::string("no free view numbers")));
        // The entity already exists by now, so both failures have to remove it again.
        engine_.RequestDestroy(*e, 0);
        return nullptr;
    }
    return e;
}

Entity* NetClient::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, uint8_t group) {
    if (!offline_ && !InRoom()) {
        Log::Error("Instantiate '" + templateName + "' failed: the client is not in a room");
        return nullptr;
    }
    // The entity is created here first and announced afterwards, so the caller has it without
    // waiting. If the server refuses, OperationFailed returns one of its view numbers and the
    // entity is destroyed.
    std::vector<int32_t> ids;
    Entity* e = CreateNetworked(templateName, position, rotation, local_.number, nullptr, &ids);
    if (!e || offline_) return e;
    proto::Instantiate m{templateName, ids, ToWireVec(position), ToWireQuat(rotation), group};
    Post(impl_->peer, m, proto::kChannelReliable, true);
    return e;
}

// Destroys the whole networked tree that the entity's view belongs to, even if the entity passed
// in is a child. Online, only the owner or the master may do so. The local tree is destroyed
// without waiting for the server.
bool NetClient::Destroy(Entity* entity) {
    if (IsNone(entity)) return false;
    NetworkView* view = entity->GetComponent<NetworkView>();
    if (!view || view->viewID == 0) {
        Log::Error("Destroy: '" + entity->Name() + "' has no NetworkView", entity);
        return false;
    }
    Entity* target = entity;
    // Views placed in a scene have no root number and stand for themselves.
    int rootId = view->instantiated_ ? view->rootViewId_ : view->viewID;
    if (NetworkView* root = FindView(rootId)) target = &root->entity();
    if (InRoom() && !offline_) {
        if (!view->IsMine() && !IsMasterClient()) {
            Log::Error("Destroy: view " + std::to_string(view->viewID) + " belongs to player " +
                           std::to_string(view->OwnerNumber()),
                       entity);
            return false;
        }
        Post(impl_->peer, proto::DestroyView{rootId}, proto::kChannelReliable, true);
    }
    engine_.RequestDestroy(*target, 0);
    return true;
}

// ---------------------------------------------------------------- level loading

bool NetClient::LoadLevel(const std::string& sceneName) {
    if (!engine_.scenes().SceneExists(sceneName)) {
        Log::Error("LoadLevel: no scene named '" + sceneName + "'");
        return false;
    }
    // Only the master's choice of level is passed on, and only with scene syncing enabled. Other
    // clients still load the level, but just for themselves.
    if (automaticallySyncScene && InRoom() && !offline_ && IsMasterClient())
        Post(impl_->peer, proto::LoadLevel{sceneName}, proto::kChannelReliable, true);
    return LoadLevelLocal(sceneName);
}

bool NetClient::LoadLevelLocal(const std::string& sceneName) {
    if (!engine_.scenes().SceneExists(sceneName)) {
        Log::Error("LoadLevel: no scene named '" + sceneName + "'");
        return false;
    }
    Log::Info("Loading level '" + sceneName + "'");
    impl_->loadOp = engine_.scenes().LoadSceneAsync(sceneName);
    // From here Service holds the inbox back until the load is done, so messages about views in
    // the new scene find them registered.
    loading_ = true;
    return true;
}

// ---------------------------------------------------------------- frame hooks

void NetClient::OnInput() {
    // Comes first so that samples which arrived since the last frame are already used by
    // ApplyRemote below.
    Service();
    double now = engine_.time().unscaledTime;
    for (auto& ref : impl_->syncs) {
        NetworkTransformSync* s = ref.Get();
        // A view of one's own is the source of the movement and must not be overwritten by
        // received data.
        if (!s || !s->view() || s->view()->IsMine() || !s->entity().activeInHierarchy()) continue;
        s->ApplyRemote(now);
    }
}

void NetClient::OnEndOfFrame() {
    if (!impl_->peer) return;
    if (!InRoom() || offline_) {
        // Requests such as joining or leaving are also queued on the peer and must go out while
        // there is no room.
        enet_host_flush(impl_->host);
        return;
    }
    double now = engine_.time().unscaledTime;
    proto::Stream stream;
    auto flush = [&] {
        if (stream.entries.empty()) return;
        // Sent unreliably: a lost batch is not repeated, since later samples follow.
        Post(impl_->peer, stream, proto::kChannelStream, false);
        stream.entries.clear();
    };
    // Needed before the loop, which uses the pointer from each Ref without testing it.
    std::erase_if(impl_->syncs, [](const Ref<NetworkTransformSync>& s) { return !s; });
    for (auto& ref : impl_->syncs) {
        NetworkTransformSync* s = ref.Get();
        NetworkView* v = s->view();
        if (!v || v->viewID == 0 || !v->IsMine() || !s->IsActiveAndEnabled()) continue;
        proto::StreamEntry entry;
        Vec3 p, vel;
        Quat q;
        uint8_t changed = proto::StreamEntry::kAllParts;
        if (!s->TakeOutgoing(now, p, q, vel, changed)) continue;
        entry.parts = changed;
        entry.viewId = v->viewID;
        // Milliseconds, cut to whole ones: 12.3456 s becomes 12345. Going through 64 bits makes
        // the value wrap after about 49.7 days; converting a too large double straight to 32 bits
        // would be undefined.
        entry.time = static_cast<uint32_t>(static_cast<uint64_t>(now * 1000.0));
        entry.position = ToWireVec(p);
        entry.rotation = ToWireQuat(q);
        entry.velocity = ToWireVec(vel);
        stream.entries.push_back(entry);
        // Limits a message to 64 entries: 150 moving views go out as 64, 64 and 22.
        if (stream.entries.size() >= 64) flush();
    }
    flush();
    enet_host_flush(impl_->host);
}

// ---------------------------------------------------------------- incoming messages

template <>
void NetClient::Handle(proto::Welcome&) {
    if (state_ != NetState::Connecting) return;
    state_ = NetState::ConnectedToMaster;
    Log::Info("Connected to the room server");
    Fire([](NetCallbacks& c) { c.OnConnectedToMaster(); });
}

// Only records the reason. The state changes when the transport closes, where Service turns the
// reason into the disconnect cause.
template <>
void NetClient::Handle(proto::Refused& m) {
    impl_->refusal = m.reason;
    Log::Error("The room server refused the connection: " + m.text);
}

template <>
void NetClient::Handle(proto::OperationFailed& m) {
    using proto::Operation;
    switch (m.op) {
    case Operation::JoinRandom:
        if (state_ != NetState::Joining) return;
        // Set before the callback, so that a handler may call CreateRoom straight away when no
        // room was found.
        state_ = NetState::ConnectedToMaster;
        Fire([&](NetCallbacks& c) { c.OnJoinRandomFailed(static_cast<int>(m.code), m.text); });
        break;
    case Operation::CreateRoom:
        if (state_ != NetState::Joining) return;
        state_ = NetState::ConnectedToMaster;
        Log::Warning("CreateRoom failed: " + m.text);
        Fire([&](NetCallbacks& c) { c.OnCreateRoomFailed(static_cast<int>(m.code), m.text); });
        break;
    case Operation::Instantiate:
        Log::Error("The room server refused a networked creation: " + m.text);
        // This client created the entity before asking, so it has to take it back.
        if (NetworkView* v = FindView(m.detail)) engine_.RequestDestroy(v->entity(), 0);
        break;
    default: Log::Warning(std::string("The room server refused a ") + proto::ToString(m.op) + ": " + m.text); break;
    }
}

template <>
void NetClient::Handle(proto::Joined& m) {
    if (state_ != NetState::Joining) return;
    // Everything about the room is rebuilt from the message, so nothing of an earlier room shows
    // through.
    room_ = NetRoom{};
    room_.name = m.roomName;
    room_.maxPlayers = m.maxPlayers;
    room_.isOpen = m.isOpen;
    room_.isVisible = m.isVisible;
    room_.properties = PropsFromWire(m.properties);
    room_.lobbyProperties = m.lobbyProperties;
    others_.clear();
    for (auto& p : m.players) {
        // The list can contain this client too. Its properties go to local_ and it stays out of
        // others_, which holds the other players only; the player count below adds 1 for it.
        if (p.number == m.localPlayer) {
            local_.properties = PropsFromWire(p.properties);
            continue;
        }
        others_[p.number] = PlayerFromWire(p);
    }
    local_.number = m.localPlayer;
    masterNumber_ = m.masterClient;
    room_.playerCount = static_cast<int>(others_.size()) + 1;
    impl_->viewBlocks.clear();
    impl_->blockSize = m.viewIdCount;
    // Stored as a half-open range: start 1000 with count 100 covers 1000 to 1099.
    if (m.viewIdCount > 0) impl_->viewBlocks.push_back({m.viewIdStart, m.viewIdStart + m.viewIdCount});
    impl_->pendingWrites.clear();
    // Set before the callbacks, whose handlers may already instantiate entities or send calls.
    state_ = NetState::InRoom;
    Log::Info("Joined room '" + m.roomName + "' as player " + std::to_string(m.localPlayer) + " (" +
              std::to_string(room_.playerCount) + "/" + std::to_string(room_.maxPlayers) + ")");
    if (m.created) Fire([](NetCallbacks& c) { c.OnCreatedRoom(); });
    Fire([](NetCallbacks& c) { c.OnJoinedRoom(); });
    // InRoom is asked again because a callback may have left the room. The load comes after the
    // callbacks and is skipped when the level is already the active scene.
    if (automaticallySyncScene && !m.level.empty() && InRoom()) {
        Scene* active = engine_.scenes().GetActiveScene();
        if (!active || active->name() != m.level) LoadLevelLocal(m.level);
    }
}

template <>
void NetClient::Handle(proto::LeftRoom&) {
    if (state_ != NetState::Leaving) return;
    state_ = NetState::ConnectedToMaster;
    Fire([](NetCallbacks& c) { c.OnConnectedToMaster(); });
}

template <>
void NetClient::Handle(proto::PlayerJoined& m) {
    if (!InRoom()) return;
    // A known number is overwritten, and the count is taken from the map, so a player announced
    // twice is not counted twice.
    NetPlayer& p = others_[m.player.number] = PlayerFromWire(m.player);
    room_.playerCount = static_cast<int>(others_.size()) + 1;
    // A copy, because a handler that leaves the room clears others_ and would leave a reference
    // dangling.
    NetPlayer copy = p;
    Fire([&](NetCallbacks& c) { c.OnPlayerEnteredRoom(copy); });
}

template <>
void NetClient::Handle(proto::PlayerLeft& m) {
    if (!InRoom()) return;
    auto it = others_.find(m.number);
    if (it == others_.end()) return;
    // Moved out before the erase, so the callback can still describe a player who is no longer in
    // the list.
    NetPlayer gone = std::move(it->second);
    gone.isInactive = m.inactive;
    others_.erase(it);
    room_.playerCount = static_cast<int>(others_.size()) + 1;
    std::vector<Entity*> doomed;
    for (auto& [id, ref] : impl_->views) {
        NetworkView* v = ref.Get();
        // Takes only root views of entities this player instantiated. This also happens when the
        // player is merely inactive; views placed in the scene stay.
        if (v && v->instantiated_ && v->owner_ == m.number && v->rootViewId_ == v->viewID)
            doomed.push_back(&v->entity());
    }
    for (Entity* e : doomed) engine_.RequestDestroy(*e, 0);
    Fire([&](NetCallbacks& c) { c.OnPlayerLeftRoom(gone); });
}

template <>
void NetClient::Handle(proto::MasterChanged& m) {
    if (!InRoom()) return;
    masterNumber_ = m.number;
    Log::Info("Player " + std::to_string(m.number) + " is now the master client");
    if (const NetPlayer* p = FindPlayer(m.number)) {
        NetPlayer copy = *p;
        Fire([&](NetCallbacks& c) { c.OnMasterClientSwitched(copy); });
    }
}

template <>
void NetClient::Handle(proto::PropertiesChanged& m) {
    if (!InRoom()) return;
    NetProperties changes = PropsFromWire(m.properties);
    // A message caused by this client confirms one of its writes. The count drops before
    // ApplyProperties runs, so the echo of the last write is applied rather than skipped.
    if (m.sender == local_.number)
        for (auto& [k, v] : changes) {
            auto it = impl_->pendingWrites.find({m.target, k});
            if (it != impl_->pendingWrites.end() && --it->second <= 0) impl_->pendingWrites.erase(it);
        }
    ApplyProperties(m.target, changes);
    if (m.target == 0) {
        // Handlers get the changes as sent, including keys whose local value was kept because a
        // newer write is pending.
        Fire([&](NetCallbacks& c) { c.OnRoomPropertiesUpdate(changes); });
    } else if (const NetPlayer* p = FindPlayer(m.target)) {
        NetPlayer copy = *p;
        Fire([&](NetCallbacks& c) { c.OnPlayerPropertiesUpdate(copy, changes); });
    }
}

template <>
void NetClient::Handle(proto::PropertiesRefused& m) {
    if (!InRoom()) return;
    // The server sends the values it holds, which replace the ones written ahead. A key with
    // another write still pending keeps its local value.
    NetProperties restored = PropsFromWire(m.current);
    for (auto& [k, v] : restored) {
        auto it = impl_->pendingWrites.find({m.target, k});
        if (it != impl_->pendingWrites.end() && --it->second <= 0) impl_->pendingWrites.erase(it);
    }
    ApplyProperties(m.target, restored);
    Log::Warning("The room server refused a property write: " + m.reason);
    Fire([&](NetCallbacks& c) { c.OnPropertiesRefused(m.target, restored, m.reason); });
}

template <>
void NetClient::Handle(proto::RoomFlags& m) {
    if (!InRoom()) return;
    room_.isOpen = m.isOpen;
    room_.isVisible = m.isVisible;
}

template <>
void NetClient::Handle(proto::NickNameChanged& m) {
    if (auto it = others_.find(m.number); InRoom() && it != others_.end()) it->second.nickName = m.nickName;
}

template <>
void NetClient::Handle(proto::EventReceived& m) {
    if (!InRoom()) return;
    NetEvent e{m.code, FromWire(m.content), m.sender};
    impl_->events.Raise(e);
}

template <>
void NetClient::Handle(proto::RpcReceived& m) {
    if (!InRoom()) return;
    NetworkView* v = FindView(m.viewId);
    // Can happen when the entity was destroyed here while the call was on its way.
    if (!v) {
        Log::Warning("Received RPC '" + m.method + "' for view " + std::to_string(m.viewId) +
                     ", which does not exist here");
        return;
    }
    std::vector<Value> args;
    args.reserve(m.args.size());
    for (auto& a : m.args) args.push_back(FromWire(a));
    InvokeRpc(*v, m.method, args, m.sender);
}

template <>
void NetClient::Handle(proto::Instantiated& m) {
    if (!InRoom() || m.viewIds.empty()) return;
    // View 0 is no view, and a number may stand for one view only: such a creation would
    // make an entity that is never registered and outlives the room.
    std::unordered_set<int32_t> seen;
    // Checked in full before anything is created, so a bad number rejects the whole entity: 7, 8,
    // 7 fails at the second 7.
    for (int32_t id : m.viewIds)
        if (id == 0 || !seen.insert(id).second || FindView(id)) {
            Log::Warning("Ignored the networked creation of '" + m.templateName + "': view " + std::to_string(id) +
                         (id == 0 ? " is no view" : " is already in use"));
            return;
        }
    // A rotation that cannot be normalised is replaced by the wire type's default.
    if (!proto::NormaliseRotation(m.rotation)) m.rotation = {};
    CreateNetworked(m.templateName, FromWireVec(m.position), FromWireQuat(m.rotation), m.owner, &m.viewIds, nullptr);
}

template <>
void NetClient::Handle(proto::Destroyed& m) {
    if (!InRoom()) return;
    if (NetworkView* v = FindView(m.viewId)) engine_.RequestDestroy(v->entity(), 0);
}

template <>
void NetClient::Handle(proto::Stream& m) {
    if (!InRoom()) return;
    double now = engine_.time().unscaledTime;
    // Own syncs are told about the arrival of every stream message, whoever's samples it carries.
    for (auto& ref : impl_->syncs)
        if (NetworkTransformSync* s = ref.Get(); s && s->view() && s->view()->IsMine()) s->OnRoundArrived(now);
    for (auto& e : m.entries) {
        NetworkView* v = FindView(e.viewId);
        // Skipped without a warning: the stream has its own channel, which ENet does not order
        // against the reliable one, so samples may arrive before the creation or after the
        // destruction.
        if (!v) continue;
        if (auto* sync = v->entity().GetComponent<NetworkTransformSync>())
            sync->OnPartialSample(e.time / 1000.0, now, e.parts, FromWireVec(e.position), FromWireQuat(e.rotation),
                                  FromWireVec(e.velocity));
    }
}

template <>
void NetClient::Handle(proto::LevelLoaded& m) {
    if (InRoom() && automaticallySyncScene) LoadLevelLocal(m.sceneName);
}

template <>
void NetClient::Handle(proto::ViewIds& m) {
    // Cleared even for an empty answer, so that a later shortage can ask again.
    impl_->viewBlockRequested = false;
    if (m.count > 0) impl_->viewBlocks.push_back({m.start, m.start + m.count});
}

// ---------------------------------------------------------------- pumping

void NetClient::Service() {
    EngineScope current(engine_);
    std::vector<std::function<void()>> deferred;
    // Swapped out before running: a callback may defer more work, which would otherwise grow the
    // list under the loop. That work waits for the next Service.
    deferred.swap(impl_->deferred);
    for (auto& f : deferred) f();

    if (impl_->host) {
        ENetEvent ev;
        // The zero timeout makes this a poll that does not block the frame. The host is tested
        // each time round because a disconnect destroys it inside the loop.
        while (impl_->host && enet_host_service(impl_->host, &ev, 0) > 0) {
            switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                impl_->transportUp = true;
                // The first message on a new connection. The state stays Connecting until the
                // server answers it.
                proto::Hello hello{proto::kVersion, impl_->settings.appId, impl_->settings.gameVersion,
                                   local_.userId};
                Post(impl_->peer, hello, proto::kChannelReliable, true);
                // The transport's own throttle drops unreliable packets for seconds after a round
                // trip runs long, and its round trips count the time until the next frame reads
                // them: one long frame is enough. The transform stream is small, paced by its
                // send rate and copes with loss, so every sample goes out.
                enet_peer_throttle_configure(impl_->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                Impl::Incoming in;
                // Packets are decoded here but handled below, so reading the socket continues
                // while a level loads and only the handling waits.
                if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), in.message))
                    impl_->inbox.push_back(std::move(in));
                else
                    Log::Warning("Dropped a malformed packet from the room server");
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                Impl::Incoming in;
                // Queued behind the messages already received, so a refusal sent just before the
                // close is handled first and supplies the cause.
                in.disconnect = true;
                in.wasConnected = impl_->transportUp;
                in.data = ev.data;
                impl_->inbox.push_back(std::move(in));
                impl_->peer = nullptr;
                impl_->CloseTransport();
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
            }
        }
    }

    if (loading_ && (!impl_->loadOp || impl_->loadOp->isDone())) {
        loading_ = false;
        impl_->loadOp.reset();
    }
    // The loading flag is tested before each message because a handler can start a load itself;
    // the remaining messages then wait for the new scene.
    while (!impl_->inbox.empty() && !loading_) {
        Impl::Incoming in = std::move(impl_->inbox.front());
        impl_->inbox.pop_front();
        if (in.disconnect) {
            // The most specific cause wins: a refusal message, then the version code sent with the
            // close, then a transport that never came up. ENet reports a lost connection with code
            // 0, which is taken as a timeout. Any other code is a close by the server.
            NetDisconnectCause cause = NetDisconnectCause::ServerDisconnect;
            if (impl_->refusal) cause = *impl_->refusal == proto::RefusalReason::VersionMismatch
                                            ? NetDisconnectCause::VersionMismatch
                                            : NetDisconnectCause::ServerRefused;
            else if (in.data == static_cast<uint32_t>(proto::RefusalReason::VersionMismatch))
                cause = NetDisconnectCause::VersionMismatch;
            else if (!in.wasConnected) cause = NetDisconnectCause::CouldNotConnect;
            else if (in.data == 0) cause = NetDisconnectCause::Timeout;
            if (in.data >= 2 && in.data <= 7)
                Log::Warning(std::string("The room server closed the connection: ") +
                             proto::ToString(static_cast<proto::RefusalReason>(in.data)));
            if (InRoom() || state_ == NetState::Leaving) ClearViewsAfterLeave();
            ResetRoom();
            // Transport, inbox and state are all reset before OnDisconnected fires, so a handler
            // may call ConnectUsingSettings at once. The break then leaves the new connection's
            // messages for the next Service.
            impl_->CloseTransport();
            impl_->inbox.clear();
            state_ = NetState::Disconnected;
            lastCause_ = cause;
            Log::Warning(std::string("Disconnected from the room server: ") + ToString(cause));
            Fire([cause](NetCallbacks& c) { c.OnDisconnected(cause); });
            break;
        }
        std::visit([this](auto& m) { Handle(m); }, in.message);
    }
}

// ---------------------------------------------------------------- callback component

void NetCallbackComponent::OnEnable() {
    // Remembered, so that OnDisable unregisters from the same client even if another is current by
    // then. The client's destructor clears it. A component enabled while there is no client gets
    // no callbacks until it is enabled again.
    registeredWith_ = NetClient::Current();
    if (registeredWith_) registeredWith_->AddCallbackTarget(this);
}

void NetCallbackComponent::OnDisable() {
    if (registeredWith_) registeredWith_->RemoveCallbackTarget(this);
    registeredWith_ = nullptr;
}

} // namespace vel
