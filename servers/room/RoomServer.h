#pragma once
// RoomServer: the room server on ENet. The executable `veltrane-room` runs one; the
// game starts one in-process on loopback when no server is configured.
//
//   RoomServer server({.bindAddress = "127.0.0.1", .port = 0});
//   if (server.Start() && server.RunInBackground()) { ... server.port() ... }
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "servers/room/RoomCore.h"

namespace vel {

// Connections one server holds at most; ENet's own limit is 4095 and the server keeps
// slots beyond the connections it allows.
inline constexpr size_t kMaxServerPeers = 3600;

struct RoomServerConfig {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = proto::kDefaultPort; // 0: a free port, read back with port()
    size_t maxPeers = kMaxServerPeers;
    // A peer whose send queue holds more than this is dropped as too slow.
    size_t maxQueuedBytes = 4 * 1024 * 1024;
    size_t maxQueuedCommands = 8192;
    // A peer that stops answering is dropped after about this long.
    uint32_t peerTimeoutMs = 10000;
    RoomConfig room;
    ServerLogSink log; // empty: stderr
};

class RoomServer {
public:
    explicit RoomServer(RoomServerConfig config = {});
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Binds the socket. False (and logged) when the address or port cannot be used.
    bool Start();
    bool started() const;
    uint16_t port() const;
    // Waits up to `timeoutMs` for traffic, then handles all that has arrived. Not to be
    // mixed with RunInBackground.
    void Poll(uint32_t timeoutMs = 0);
    // Polls on a thread of its own until Stop.
    bool RunInBackground();
    // Stops the thread, closes every connection and the socket.
    void Stop();
    // Keeps the thread from handling traffic until the lock goes: what arrives meanwhile
    // waits in the socket. Tests that run several clients in turn hold it over their frames,
    // so no client hears what another sent in the same frame.
    [[nodiscard]] std::unique_lock<std::mutex> HoldThread();

    RoomCore::Stats stats() const;
    std::string Describe() const;
    struct Traffic {
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
        uint64_t packetsSent = 0; // datagrams
        uint64_t packetsReceived = 0;
    };
    Traffic traffic() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
