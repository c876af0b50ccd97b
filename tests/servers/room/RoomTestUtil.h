/*
 * Lets a test play the peers of a RoomCore in its own thread, with no sockets. A client message is
 * encoded, handed to the core as packet bytes and flushed, and what the core sends back is decoded
 * into the fake transport's inbox, where the test picks it out by type. Greet comes first for a
 * peer, since it makes the OnConnect call; Create and JoinRandom only send messages.
 */
#pragma once
// A RoomCore behind a transport that keeps what it would send, decoded, per peer.
#include <map>
#include <string>
#include <vector>

#include "platform/net/Protocol.h"
#include "servers/room/RoomCore.h"

namespace vel {

struct FakeTransport : RoomCore::Transport {
    std::map<RoomCore::PeerId, std::vector<proto::ServerMessage>> inbox;
    std::map<RoomCore::PeerId, uint32_t> closed;
    size_t sends = 0;
    size_t undecodable = 0;

    // Counts calls, not recipients: one call to three peers adds 1 to sends and a message to three
    // inboxes. Bytes that don't decode still count in sends but reach no inbox.
    void Send(std::span<const RoomCore::PeerId> to, uint8_t, bool, std::span<const uint8_t> bytes) override {
        ++sends;
        proto::ServerMessage m;
        if (!proto::Decode(bytes, m)) {
            ++undecodable;
            return;
        }
        for (auto id : to) inbox[id].push_back(m);
    }
    // Disconnect and Drop write the same map, so a test sees the last reason but not which of the
    // two closed the peer.
    void Disconnect(RoomCore::PeerId peer, uint32_t reason) override { closed[peer] = reason; }
    void Drop(RoomCore::PeerId peer, uint32_t reason) override { closed[peer] = reason; }

    template <class T>
    std::vector<T> Of(RoomCore::PeerId peer) const {
        // Copies in order of arrival; a peer that was sent nothing gives an empty vector.
        std::vector<T> out;
        if (auto it = inbox.find(peer); it != inbox.end())
            for (auto& m : it->second)
                if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
    // Only the inboxes are emptied; closed and both counters carry on.
    void Clear() { inbox.clear(); }
};

struct RoomHarness {
    FakeTransport transport;
    std::vector<std::pair<ServerLogLevel, std::string>> log;
    // Declared after transport and log because its constructor is given both; members are built in
    // this order and destroyed in reverse.
    RoomCore core;

    explicit RoomHarness(RoomConfig config = {})
        : core(std::move(config), transport, [this](ServerLogLevel l, const std::string& t) { log.push_back({l, t}); }) {}

    // Hands the peer's message to the server; relayed samples go out at once.
    void Send(RoomCore::PeerId peer, const proto::ClientMessage& m, uint8_t channel = proto::kChannelReliable) {
        auto bytes = proto::Encode(m);
        core.OnPacket(peer, channel, bytes);
        core.Flush(true);
    }
    // Connects and greets a peer.
    void Greet(RoomCore::PeerId peer, const std::string& gameVersion = "3", const std::string& appId = "app") {
        // Peer 3 connects from port 40003 and says hello as "user3".
        core.OnConnect(peer, "127.0.0.1:" + std::to_string(40000 + peer));
        Send(peer, proto::Hello{proto::kVersion, appId, gameVersion, "user" + std::to_string(peer)});
    }
    // Creates a room whose lobby sees `mode`, or joins the oldest such room.
    void Create(RoomCore::PeerId peer, int mode = 0, uint8_t maxPlayers = 8) {
        proto::CreateRoom c;
        c.maxPlayers = maxPlayers;
        c.properties = {{"mode", proto::WireValue(mode)}};
        c.lobbyProperties = {"mode"};
        c.nickName = "p" + std::to_string(peer);
        Send(peer, c);
    }
    void JoinRandom(RoomCore::PeerId peer, int mode = 0) {
        proto::JoinRandom j;
        j.expected = {{"mode", proto::WireValue(mode)}};
        j.nickName = "p" + std::to_string(peer);
        Send(peer, j);
    }
    // The last Joined the peer got.
    proto::Joined LastJoined(RoomCore::PeerId peer) const {
        auto all = transport.Of<proto::Joined>(peer);
        return all.empty() ? proto::Joined{} : all.back();
    }
    bool Logged(const std::string& text, ServerLogLevel level) const {
        for (auto& [l, t] : log)
            if (l == level && t.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace vel
