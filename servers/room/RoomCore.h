#pragma once
// RoomCore: everything the room server decides, apart from the transport. It takes
// connections, disconnections and packets from peers and answers through a Transport,
// so it runs the same under ENet (RoomServer) and under tests that feed it bytes.
//
// Time comes from Advance(microseconds): it runs the deadlines (handshakes, rate windows, the
// stream rounds). Transform samples relayed to a peer wait in a per-peer list and go out
// together in Flush, one Stream per peer: at once when every member of the room that
// streams has sent its sample for the round, else when the oldest waited `streamWaitMicros`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/Protocol.h"

namespace vel {

enum class ServerLogLevel { Info, Warning, Error };
using ServerLogSink = std::function<void(ServerLogLevel, const std::string&)>;
// Writes "[room] level: text" lines to stderr.
ServerLogSink StderrServerLog();

// Who may write which property. A room key made of a per-player prefix and a player
// number ("Score3") belongs to that player alone; master-only room keys belong to the
// master client; another player's properties are written only by the master client,
// and then only the keys listed as master-writable.
// Master-only player keys are written by the master client alone, also on the master's
// own table, and never arrive with a join request. The room keys matchmaking sees are
// fixed when the room is created.
struct RoomRules {
    std::vector<std::string> perPlayerRoomKeyPrefixes{"Score", "Kills", "Team"};
    std::vector<std::string> masterOnlyRoomKeys{"joinCounter"};
    std::vector<std::string> masterWritablePlayerKeys{"teamId"};
    std::vector<std::string> masterOnlyPlayerKeys{"teamId"};
    // The scene-load event: an array of one text, the scene every client of the room loads.
    // Only the master client raises it, and only with a scene of this list; other events
    // with that code (the kill event shares it) carry more than one element and pass.
    int sceneLoadEventCode = 1; // -1: no check
    std::vector<std::string> matchScenes{"MP00", "MP01", "MP02", "MP03", "MP04", "MP05", "MP06", "MP07"};
};

// What one peer may send, per kind of message; beyond it messages are dropped and counted.
struct RateLimit {
    double messagesPerSecond = 0;
    double bytesPerSecond = 0;
    double burstSeconds = 2; // how much unused allowance a quiet peer may save up
};

struct FloodConfig {
    RateLimit stream{120, 48 * 1024};     // transform samples
    RateLimit relay{240, 64 * 1024};      // raised events and remote calls
    RateLimit properties{60, 32 * 1024};  // property writes, nicknames, room flags
    RateLimit room{30, 64 * 1024};        // handshake, matchmaking, creation, destruction, levels
    // A peer that has had messages dropped in this many seconds in a row is disconnected;
    // one that has had more dropped within a second than this many seconds of its
    // allowance is disconnected at once.
    int breachSecondsToDisconnect = 5;
    double floodSecondsToDisconnect = 20;
    // Warning and information lines the server writes per second at most; the rest are counted.
    double logLinesPerSecond = 50;
};

struct RoomConfig {
    int maxRooms = 1000;
    int maxPlayersPerRoom = proto::kMaxPlayersPerRoom;
    int32_t viewIdBlock = 500;
    size_t maxPropertiesPerTable = proto::kMaxPropertyEntries; // keys a room or a player may hold
    size_t maxPropertyTableBytes = proto::kMaxPropertyTableBytes;
    int32_t maxViewsPerPlayer = 4000;  // view numbers handed to one player in one room
    int maxEntitiesPerPlayer = 256;    // networked entities one player holds at once
    // Connections: the transport's capacity, the slots kept free for newcomers (0: a
    // sixteenth, at least 4), connections one address may hold (0: no cap) and how long
    // a connection may stay without greeting.
    size_t maxPeers = 3600;
    size_t reservedPeers = 0;
    size_t maxPeersPerAddress = 64;
    uint32_t handshakeTimeoutMs = 5000;
    // The longest a relayed transform sample waits for the rest of its round (microseconds);
    // 0 relays every sample at once.
    uint32_t streamWaitMicros = 300;
    FloodConfig flood;
    RoomRules rules;
};

class RoomCore {
public:
    using PeerId = uint32_t;

    class Transport {
    public:
        virtual ~Transport() = default;
        // Sends the same bytes to every listed peer.
        virtual void Send(std::span<const PeerId> to, uint8_t channel, bool reliable,
                          std::span<const uint8_t> bytes) = 0;
        // Closes a connection once what was queued for it has gone out; `reason` travels with
        // the close (a RefusalReason, or 0).
        virtual void Disconnect(PeerId peer, uint32_t reason) = 0;
        // Closes a connection at once, dropping what was queued; no OnDisconnect follows.
        virtual void Drop(PeerId peer, uint32_t reason) { Disconnect(peer, reason); }
    };

    struct Stats {
        size_t peers = 0;
        size_t rooms = 0;
        size_t players = 0;
        uint64_t packetsIn = 0;
        uint64_t droppedPackets = 0;
        uint64_t refusedWrites = 0;
        uint64_t relayedStreamEntries = 0;
        uint64_t rateLimited = 0;      // messages dropped by the per-peer limits
        uint64_t floodDisconnects = 0; // peers disconnected for a sustained breach
        uint64_t handshakeTimeouts = 0;
        uint64_t refusedConnections = 0; // per-address cap or no slot left
        uint64_t evictedPending = 0;     // ungreeted connections closed to make room
        uint64_t unsendable = 0;         // messages the server would not send (over the limits)
        uint64_t suppressedLogLines = 0;
        uint64_t streamDatagrams = 0;    // aggregated Stream messages sent
        uint64_t roundsComplete = 0;     // rounds sent because every streaming member had sent
        uint64_t roundsTimedOut = 0;     // rounds sent because the oldest sample had waited enough
        uint64_t roundSpread[4] = {};    // complete rounds by first-to-last sample: <50, <100, <200, more us
        uint64_t timedOutMissing[4] = {}; // timed-out rounds by members missing: 0, 1, 2, 3+
    };

    RoomCore(RoomConfig config, Transport& transport, ServerLogSink log);
    ~RoomCore();

    void OnConnect(PeerId peer, const std::string& address);
    void OnDisconnect(PeerId peer, bool timedOut);
    void OnPacket(PeerId peer, uint8_t channel, std::span<const uint8_t> bytes);
    // Sets the clock (microseconds, never going back) and runs what is due.
    void Advance(uint64_t nowMicros);
    // Sends the relayed samples whose round is complete or whose wait is over; all of them
    // with `all`.
    void Flush(bool all = false);
    // Microseconds until the next deadline (a stream round or a timer), at most `cap`.
    uint64_t MicrosecondsToNextDeadline(uint64_t cap) const;
    uint64_t nowMicros() const { return nowUs_; }

    const Stats& stats() const { return stats_; }
    const RoomConfig& config() const { return config_; }
    // The whole state as canonical text: equal texts mean equal states.
    std::string Describe() const;

private:
    struct Member {
        int32_t number = 0;
        PeerId peer = 0;
        std::string nickName;
        std::string userId;
        proto::WireProps properties;
        std::vector<std::pair<int32_t, int32_t>> viewBlocks; // [start, end)
        int entities = 0;
        uint64_t lastStreamMs = 0; // when it last streamed; 0: never
        bool inRound = false;      // has sent a sample in the round now gathering
    };
    struct NetEntity {
        int32_t owner = 0;
        std::string templateName;
        std::vector<int32_t> viewIds;
        proto::Vec3f position;
        proto::Quatf rotation;
        uint8_t group = 0;
        uint64_t order = 0;
    };
    struct Room {
        std::string name;
        std::string appId;
        std::string gameVersion;
        uint64_t order = 0;
        int maxPlayers = 0;
        bool isOpen = true;
        bool isVisible = true;
        proto::WireProps properties;
        std::vector<std::string> lobbyProperties;
        std::map<int32_t, Member> members;
        int32_t nextNumber = 1;
        int32_t master = 0;
        int32_t nextViewId = proto::kFirstAllocatedViewId;
        std::map<uint64_t, NetEntity> entities;        // by creation order
        std::unordered_map<int32_t, uint64_t> viewToEntity;
        uint64_t nextEntityOrder = 1;
        std::string level;
        uint64_t roundStartUs = 0; // when the first sample of the gathering round came
        bool roundOpen = false;
    };
    struct Peer {
        PeerId id = 0;
        std::string address;
        bool greeted = false;
        std::string appId;
        std::string gameVersion;
        std::string userId;
        Room* room = nullptr;
        int32_t number = 0;
        int droppedLogged = 0;
        std::set<int32_t> refusedStreams;
        uint64_t connectedMs = 0;
        std::string host; // the address without its port
        struct Bucket {
            double messages = 0, bytes = 0;
        };
        Bucket buckets[4];
        uint64_t refillMs = 0;
        uint32_t droppedThisWindow = 0;
        int breachSeconds = 0;
        std::vector<proto::StreamEntry> pendingStream; // relayed to this peer, not yet sent
    };
    enum Kind { kStreamKind, kRelayKind, kPropertiesKind, kRoomKind };

    void Dispatch(Peer& peer, uint8_t channel, proto::ClientMessage& msg);
    void OnHello(Peer& peer, proto::Hello& m);
    void OnJoinRandom(Peer& peer, proto::JoinRandom& m);
    void OnCreateRoom(Peer& peer, proto::CreateRoom& m);
    void OnLeaveRoom(Peer& peer, proto::LeaveRoom& m);
    void OnSetProperties(Peer& peer, proto::SetProperties& m);
    void OnSetNickName(Peer& peer, proto::SetNickName& m);
    void OnSetRoomFlags(Peer& peer, proto::SetRoomFlags& m);
    void OnRaiseEvent(Peer& peer, proto::RaiseEvent& m);
    void OnCallRpc(Peer& peer, proto::CallRpc& m);
    void OnInstantiate(Peer& peer, proto::Instantiate& m);
    void OnDestroy(Peer& peer, proto::DestroyView& m);
    void OnStream(Peer& peer, proto::Stream& m);
    void OnLoadLevel(Peer& peer, proto::LoadLevel& m);
    void OnRequestViewIds(Peer& peer);

    void Join(Peer& peer, Room& room, const std::string& nickName, proto::WireProps playerProperties, bool created,
              proto::Operation op);
    // Empty when the table (after the change) stays within the limits, else why not.
    std::string CheckTable(const proto::WireProps& held, const proto::WireProps& changes) const;
    bool Admit(Peer& peer, uint8_t typeByte, size_t bytes);
    void EndRateWindow();
    void CloseRound(Room& room);
    void DropPeer(Peer& peer, proto::RefusalReason reason, const std::string& why);
    void RemoveMember(Peer& peer, bool inactive, const char* why);
    std::pair<int32_t, int32_t> AllocateViewBlock(Room& room, Member& member);
    // Empty when the write is allowed, else the reason it is refused.
    std::string CheckWrite(const Room& room, const Member& writer, int32_t target, const proto::WireProps& props) const;

    void Send(PeerId to, const proto::ServerMessage& msg, uint8_t channel = proto::kChannelReliable,
              bool reliable = true);
    void SendToRoom(const Room& room, const proto::ServerMessage& msg, int32_t except = 0,
                    uint8_t channel = proto::kChannelReliable, bool reliable = true);
    void Fail(Peer& peer, proto::Operation op, proto::FailureCode code, int32_t detail, const std::string& text);
    void Drop(Peer& peer, const std::string& why);
    void Log(ServerLogLevel level, const std::string& text);
    std::string Who(const Peer& peer) const;

    RoomConfig config_;
    Transport& transport_;
    ServerLogSink log_;
    std::unordered_map<PeerId, Peer> peers_;
    std::map<std::string, std::unique_ptr<Room>> rooms_;
    uint64_t nextRoomOrder_ = 1;
    uint64_t nextRoomName_ = 1;
    Stats stats_;
    uint64_t now_ = 0;   // milliseconds
    uint64_t nowUs_ = 0; // the same in microseconds
    uint64_t rateWindowStart_ = 0;
    uint64_t lastHandshakeSweep_ = 0;
    double logAllowance_ = 0;
    uint64_t logRefillMs_ = 0;
    uint64_t suppressedSinceReport_ = 0;
    uint64_t lastSuppressedReport_ = 0;
    std::unordered_map<std::string, size_t> peersPerHost_;
    std::set<Room*> gatheringRooms_; // rooms with samples waiting
};

} // namespace vel
