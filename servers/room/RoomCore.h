#pragma once
// RoomCore: everything the room server decides, apart from the transport. It takes
// connections, disconnections and packets from peers and answers through a Transport,
// so it runs the same under ENet (RoomServer) and under tests that feed it bytes.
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
struct RoomRules {
    std::vector<std::string> perPlayerRoomKeyPrefixes{"Score", "Kills", "Team"};
    std::vector<std::string> masterOnlyRoomKeys{"joinCounter"};
    std::vector<std::string> masterWritablePlayerKeys{"teamId"};
};

struct RoomConfig {
    int maxRooms = 1000;
    int maxPlayersPerRoom = proto::kMaxPlayersPerRoom;
    int32_t viewIdBlock = 500;
    size_t maxPropertiesPerTable = 256; // keys a room or a player may hold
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
    };

    struct Stats {
        size_t peers = 0;
        size_t rooms = 0;
        size_t players = 0;
        uint64_t packetsIn = 0;
        uint64_t droppedPackets = 0;
        uint64_t refusedWrites = 0;
        uint64_t relayedStreamEntries = 0;
    };

    RoomCore(RoomConfig config, Transport& transport, ServerLogSink log);
    ~RoomCore();

    void OnConnect(PeerId peer, const std::string& address);
    void OnDisconnect(PeerId peer, bool timedOut);
    void OnPacket(PeerId peer, uint8_t channel, std::span<const uint8_t> bytes);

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
    };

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

    void Join(Peer& peer, Room& room, const std::string& nickName, proto::WireProps playerProperties, bool created);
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
    void Log(ServerLogLevel level, const std::string& text) const;
    std::string Who(const Peer& peer) const;

    RoomConfig config_;
    Transport& transport_;
    ServerLogSink log_;
    std::unordered_map<PeerId, Peer> peers_;
    std::map<std::string, std::unique_ptr<Room>> rooms_;
    uint64_t nextRoomOrder_ = 1;
    uint64_t nextRoomName_ = 1;
    Stats stats_;
};

} // namespace vel
