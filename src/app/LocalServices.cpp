/*
 * Runs the game backend and the room server inside this process, on loopback. Start brings up the
 * backend first, since without it the whole call fails, then the room server, and writes the room
 * server's port into the backend's settings. Stop takes them down in the opposite order and clears
 * both pointers, which is what makes the accessors answer with an empty string, null or 0 when a
 * server is not running.
 */
#include "app/LocalServices.h"

#include "platform/core/Log.h"
#include "servers/backend/BackendServer.h"
#include "servers/backend/BackendService.h"
#include "servers/room/RoomServer.h"

namespace vel {

struct LocalServices::Impl {
    std::unique_ptr<backend::BackendServer> backend;
    std::unique_ptr<RoomServer> room;
};

LocalServices::LocalServices() : impl_(std::make_unique<Impl>()) {}
LocalServices::~LocalServices() { Stop(); }

bool LocalServices::Start(const LocalServicesConfig& config, std::string* error) {
    backend::BackendConfig bc;
    bc.bindAddress = "127.0.0.1";
    // Port 0 has the system pick a free port; backendUrl() reports the one it got.
    bc.port = 0;
    bc.dataDir = config.dataDir;
    bc.threads = 2;
    bc.dbConnections = 2;
    bc.log = [](backend::LogLevel level, const std::string& line) {
        Log::Write(level == backend::LogLevel::Error     ? LogLevel::Error
                   : level == backend::LogLevel::Warning ? LogLevel::Warning
                                                         : LogLevel::Info,
                   "backend: " + line);
    };
    impl_->backend = std::make_unique<backend::BackendServer>(bc);
    if (!impl_->backend->Start(error)) {
        impl_->backend.reset();
        return false;
    }
    auto quiet = [](ServerLogLevel level, const std::string& line) {
        Log::Write(level == ServerLogLevel::Error ? LogLevel::Error
                   : level == ServerLogLevel::Warning ? LogLevel::Warning
                                                      : LogLevel::Info,
                   "room: " + line);
    };
    // Tries the configured port, then 0 for a free one. Each try builds a new server, and only one
    // that both started and went into the background is kept; a failed one is destroyed at the end
    // of its pass.
    for (int port : {config.roomPort, 0}) {
        RoomServerConfig rc;
        rc.bindAddress = "127.0.0.1";
        rc.port = static_cast<uint16_t>(port);
        // Only this machine's games and bots reach it: eight full rooms, not a public server's
        // thousands of connection slots (1.8 MiB).
        rc.maxPeers = 64;
        rc.log = quiet;
        auto room = std::make_unique<RoomServer>(rc);
        if (room->Start() && room->RunInBackground()) {
            impl_->room = std::move(room);
            break;
        }
    }
    // The local backend tells the game where the local room server is, as an operator would.
    auto* service = impl_->backend->service();
    std::string err;
    if (impl_->room) {
        (void)service->SetSetting("PhotonServerHostType", "2", &err);
        (void)service->SetSetting("ServerAddress", "\"127.0.0.1:" + std::to_string(impl_->room->port()) + "\"", &err);
    } else {
        Log::Warning("The local room server could not start; multiplayer stays offline");
    }
    Log::Info("Local services: backend at " + backendUrl() + ", room server on UDP port " + std::to_string(roomPort()));
    return true;
}

// The null checks let the destructor call this again after an explicit Stop, when there is nothing
// left to do.
void LocalServices::Stop() {
    if (impl_->room) impl_->room->Stop();
    impl_->room.reset();
    if (impl_->backend) impl_->backend->Stop();
    impl_->backend.reset();
}

std::string LocalServices::backendUrl() const { return impl_->backend ? impl_->backend->url() : std::string(); }
backend::BackendService* LocalServices::service() const {
    return impl_->backend ? impl_->backend->service() : nullptr;
}
int LocalServices::roomPort() const { return impl_->room ? impl_->room->port() : 0; }

} // namespace vel
