#pragma once
// A real room server on a free loopback port, and a room of N client worlds in one process,
// each an engine with its own network client (and its own scene singletons).
//
//   LoopbackRoom room(2);
//   ASSERT_TRUE(room.Start());
//   ASSERT_TRUE(room.JoinOneRoom());  // the first client creates the room, the others join
//   EngineScope s(room[0].engine);
//   room[0].net()->Instantiate("Jet", {0, 500, 0}, Quaternion::Identity());
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NetClient.h"
#include "servers/room/RoomServer.h"
#include "support/TestWorld.h"

namespace vel {

// The server alone, for tests that drive their clients themselves. Its log lines are kept.
class LoopbackServer {
public:
    explicit LoopbackServer(RoomServerConfig config = {});
    ~LoopbackServer();
    // Binds a free port on 127.0.0.1 and serves on a thread of its own.
    [[nodiscard]] bool Start();
    uint16_t port() const;
    RoomServer& server() { return *server_; }
    // Settings that reach this server.
    NetSettings Settings(std::string appId = "veltrane-test", std::string gameVersion = "3") const;
    bool LogContains(std::string_view text, ServerLogLevel level) const;

private:
    std::unique_ptr<RoomServer> server_;
    mutable std::mutex mutex_;
    std::vector<std::pair<ServerLogLevel, std::string>> lines_;
};

class LoopbackRoom {
public:
    // Makes client i; the default is a TestWorld with a network client. The room owns the one
    // preferences file all of them share, so a made world should not bring its own.
    using WorldFactory = std::function<std::unique_ptr<TestWorld>(int index)>;
    explicit LoopbackRoom(int clients, WorldFactory make = {});
    ~LoopbackRoom();

    // The room's server: the game's settings, but with allowances for what a client may send
    // a second raised to match test worlds. Their frames step a fixed 1/60 s of game time as
    // fast as the machine runs them (RunUntil pauses 1 ms a frame, Frame not at all), so the
    // samples and calls a client makes at its game-time rates reach the server many times
    // faster than a player's would, and the real allowances would cut the client off.
    static RoomServerConfig ServerConfig();

    [[nodiscard]] bool Start() { return server_.Start(); }
    // Connects every client (online, whatever mode it was in) and waits for all of them.
    [[nodiscard]] bool ConnectAll(double seconds = 10.0);
    // Connects, then the first client creates a room and the others join it.
    [[nodiscard]] bool JoinOneRoom(double seconds = 10.0);

    int size() const { return static_cast<int>(worlds_.size()); }
    TestWorld& operator[](int i) { return *worlds_[i]; }
    template <class W> W& world(int i) { return static_cast<W&>(*worlds_[i]); }
    std::vector<TestWorld*> worlds() const;
    LoopbackServer& server() { return server_; }

    // One frame on every client, in turn, as one moment: what a client sends in it, every
    // other reads in the next frame (or later, on a loaded machine), never in this one.
    void Frame();
    // Frames on every client until `done` holds or `seconds` of real time pass.
    bool RunUntil(const std::function<bool()>& done, double seconds = 10.0);

private:
    void Settle();

    TempPrefs prefs_;
    LoopbackServer server_;
    std::vector<std::unique_ptr<TestWorld>> worlds_;
};

} // namespace vel
