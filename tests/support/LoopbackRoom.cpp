#include "support/LoopbackRoom.h"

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
    for (auto& w : worlds_) w->Frame();
}

bool LoopbackRoom::RunUntil(const std::function<bool()>& done, double seconds) {
    return vel::RunUntil(worlds(), done, seconds);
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
