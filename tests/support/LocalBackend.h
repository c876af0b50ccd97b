#pragma once
// A real game backend for client tests: the server in this process on a free loopback port,
// on a SQLite file of the test's own, with quick password hashes. Seed() fills the board
// through the server's own request handling.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <functional>
#include <thread>

#include "platform/core/Engine.h"
#include "servers/backend/BackendServer.h"
#include "servers/backend/BackendService.h"

namespace vel {

// Runs frames of 1/60 s while real time passes (answers come from other threads) until `done`
// holds after a frame; false when it did not within `seconds` of real time.
inline bool RunUntilAnswered(Engine& engine, const std::function<bool()>& done, double seconds = 10.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        engine.Frame(1.f / 60.f);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct LocalBackend {
    std::filesystem::path dir;
    std::unique_ptr<backend::BackendServer> server;
    std::mutex logMutex;
    std::vector<std::string> log;
    std::atomic<int64_t> offsetMs{0};

    explicit LocalBackend(std::function<void(backend::BackendConfig&)> tweak = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-local-backend-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
        backend::BackendConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        c.dataDir = (dir / "data").string();
        c.passwordHash = backend::PasswordHashSettings::Minimum();
        c.threads = 4;
        c.registerPerAddress.limit = 1000;
        c.log = [this](backend::LogLevel, const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        c.clock = [this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   offsetMs.load();
        };
        if (tweak) tweak(c);
        server = std::make_unique<backend::BackendServer>(c);
        (void)server->Start();
    }
    ~LocalBackend() {
        server->Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string url() const { return server->url(); }
    backend::BackendService& service() { return *server->service(); }
    std::filesystem::path outbox() const { return server->config().OutboxDir(); }

    // A request as a client would send it; the answer's body.
    std::string Call(const std::string& path, const std::string& json, const std::string& ticket = {}) {
        backend::RequestInfo info{"127.0.0.2", ticket.empty() ? std::string() : "Bearer " + ticket};
        return service().HandleApi(path, json, info).body;
    }
    // Registers a pilot and posts its score; returns its player id.
    std::string Seed(const std::string& email, const std::string& name, int score) {
        auto field = [](const std::string& body, const std::string& key) {
            std::string pat = "\"" + key + "\":\"";
            size_t at = body.find(pat);
            if (at == std::string::npos) return std::string();
            at += pat.size();
            return body.substr(at, body.find('"', at) - at);
        };
        std::string id = field(Call("/v1/accounts", R"({"titleId":"veltrane","email":")" + email +
                                                        R"(","password":"secret","displayName":")" + name + "\"}"),
                               "playerId");
        std::string ticket = field(Call("/v1/auth/email", R"({"titleId":"veltrane","email":")" + email +
                                                              R"(","password":"secret"})"),
                                   "sessionTicket");
        if (score >= 0)
            Call("/v1/statistics", R"({"statistics":[{"name":"Points","value":)" + std::to_string(score) + "}]}", ticket);
        offsetMs += 1000; // each score reached at its own moment
        return id;
    }
};

} // namespace vel
