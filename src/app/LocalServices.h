#pragma once
// The game's own services on loopback: when no server is configured, the game runs the room
// server and the game backend itself, in this process, so everything works on one machine.
// In-process rather than as child processes: nothing to find on disk, nothing left running
// when the game ends or crashes, and each binds a free port that is read back directly.
#include <memory>
#include <string>

namespace vel {

namespace backend {
class BackendService;
}

struct LocalServicesConfig {
    std::string dataDir;    // the backend's database and outbox live here
    int roomPort = 5055;    // tried first; a free port when it is taken
};

class LocalServices {
public:
    LocalServices();
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // Starts both. False with a reason when the backend cannot start (the room server is
    // optional: without it the reason is logged and multiplayer stays offline).
    bool Start(const LocalServicesConfig& config, std::string* error);
    void Stop();
    // "http://127.0.0.1:PORT"
    std::string backendUrl() const;
    int roomPort() const; // 0 when the room server is not running
    // The backend's request logic (demos seed a board through it); null when not running.
    backend::BackendService* service() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
