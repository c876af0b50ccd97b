#include "support/LoopbackRoom.h"

#include <chrono>
#include <thread>

namespace vel {

LoopbackServer::LoopbackServer(RoomServerConfig config) {
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.log = [this](ServerLogLevel level, const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, text});
    };
    server_ = std::make_unique<RoomServer>(config);
}

LoopbackServer::~LoopbackServer() { server_->Stop(); }

bool LoopbackServer::Start() { return server_->Start() && server_->port() != 0 && server_->RunInBackground(); }

uint16_t LoopbackServer::port() const { return server_->port(); }

NetSettings LoopbackServer::Settings(std::string appId, std::string gameVersion) const {
    NetSettings s;
    s.address = "127.0.0.1";
    s.port = port();
    s.appId = std::move(appId);
    s.gameVersion = std::move(gameVersion);
    return s;
}

bool LoopbackServer::LogContains(std::string_view text, ServerLogLevel level) const {
    std::lock_guard lock(mutex_);
    for (auto& [l, t] : lines_)
        if (l == level && t.find(text) != std::string::npos) return true;
    return false;
}

RoomServerConfig LoopbackRoom::ServerConfig() {
    // RunUntil runs at most 1000 frames a second of 1/60 s each, 17 times the clock; the
    // allowances' two seconds of burst take up the unpaused runs of Frame.
    constexpr double kFasterThanTheClock = 20;
    RoomServerConfig c;
    for (RateLimit* l : {&c.room.flood.stream, &c.room.flood.relay, &c.room.flood.properties, &c.room.flood.room}) {
        l->messagesPerSecond *= kFasterThanTheClock;
        l->bytesPerSecond *= kFasterThanTheClock;
    }
    return c;
}

LoopbackRoom::LoopbackRoom(int clients, WorldFactory make) : server_(ServerConfig()) {
    for (int i = 0; i < clients; ++i) {
        if (make) {
            worlds_.push_back(make(i));
        } else {
            TestWorldConfig c;
            c.net = true;
            c.prefs = false;
            worlds_.push_back(std::make_unique<TestWorld>(c));
        }
    }
}

LoopbackRoom::~LoopbackRoom() {
    // Clients leave before the server goes, the last made first.
    while (!worlds_.empty()) worlds_.pop_back();
}

std::vector<TestWorld*> LoopbackRoom::worlds() const {
    std::vector<TestWorld*> out;
    for (auto& w : worlds_) out.push_back(w.get());
    return out;
}

void LoopbackRoom::Frame() {
    {
        // The clients' frames are one moment: a client framed later must not read what one
        // framed earlier sent in this frame, which it could if the server relayed it between
        // them (a loaded machine does that) while the earlier one never reads the later's.
        auto hold = server_.server().HoldThread();
        for (auto& w : worlds_) w->Frame();
    }
    Settle();
}

// Test frames take far less than their 1/60 s, so the server on its thread would see them go
// by in bursts, and a sample sent a frame ago would reach the other clients a varying number of
// frames later. Each frame waits for the server to take in what the clients sent and close its
// rounds (at most a few milliseconds), so that what one client sends, the others read the next
// frame, as players do who are a frame apart.
void LoopbackRoom::Settle() {
    uint64_t sent = 0;
    for (auto& w : worlds_)
        if (NetClient* net = w->net()) sent += net->traffic().bytesSent;
    const auto start = std::chrono::steady_clock::now();
    while (server_.server().traffic().bytesReceived < sent &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5))
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The longest a round waits for its stragglers, and the way back to the clients.
    std::this_thread::sleep_for(std::chrono::microseconds(RoomConfig{}.streamWaitMicros + 200));
}

bool LoopbackRoom::RunUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Frame();
        if (done()) return true;
    }
    return done();
}

bool LoopbackRoom::ConnectAll(double seconds) {
    for (auto& w : worlds_) {
        NetClient* net = w->net();
        if (!net) return false;
        EngineScope scope(w->engine);
        if (net->OfflineMode()) net->SetOfflineMode(false);
        if (!net->ConnectUsingSettings(server_.Settings())) return false;
    }
    return RunUntil(
        [&] {
            for (auto& w : worlds_)
                if (!w->net()->IsConnectedAndReady()) return false;
            return true;
        },
        seconds);
}

bool LoopbackRoom::JoinOneRoom(double seconds) {
    if (worlds_.empty() || !ConnectAll(seconds)) return false;
    {
        EngineScope scope(worlds_[0]->engine);
        if (!worlds_[0]->net()->CreateRoom("", {})) return false;
    }
    if (!RunUntil([&] { return worlds_[0]->net()->InRoom(); }, seconds)) return false;
    for (size_t i = 1; i < worlds_.size(); ++i) {
        EngineScope scope(worlds_[i]->engine);
        if (!worlds_[i]->net()->JoinRandomRoom()) return false;
    }
    const int n = size();
    return RunUntil(
        [&] {
            for (auto& w : worlds_) {
                const NetRoom* room = w->net()->CurrentRoom();
                if (!room || room->playerCount != n) return false;
            }
            return true;
        },
        seconds);
}

} // namespace vel
