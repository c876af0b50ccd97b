#pragma once
// BackendServer: the game backend over HTTP. The executable `veltrane-backend` runs one;
// the game starts one in-process on loopback when no server is configured.
//
//   BackendServer server(config);             // config.port = 0 picks a free port
//   if (server.Start(&error)) { ... server.port() ... }
//   server.Stop();
//
// Each request is logged as one line (address, method, path without its query, status,
// milliseconds); bodies, tickets, passwords and device ids never reach the log.
#include <memory>
#include <string>

#include "servers/backend/BackendConfig.h"

namespace vel::backend {

class BackendService;

class BackendServer {
public:
    explicit BackendServer(BackendConfig config);
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    // Opens the database, binds the port and starts serving on threads of its own. False
    // with a reason (also logged) when any of it fails.
    bool Start(std::string* error = nullptr);
    void Stop();
    bool running() const;
    int port() const;
    // "http://127.0.0.1:PORT" for a server bound to loopback or any address.
    std::string url() const;
    const BackendConfig& config() const;
    // The request logic, for operator commands and tests; null before Start.
    BackendService* service() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens the database and the service without serving (operator commands on the settings).
// Null with a reason when the database cannot be opened.
struct OfflineBackend;
std::unique_ptr<OfflineBackend> OpenOffline(const BackendConfig& config, std::string* error);
struct OfflineBackend {
    ~OfflineBackend();
    BackendService& service();
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace vel::backend
