#pragma once
// A world for the account tests: preferences of its own, an engine with the online services
// pointed at a backend (usually a real one on loopback), and helpers to run frames while the
// answers come in.
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/online/OnlineServices.h"
#include "support/LocalBackend.h"
#include "support/TempPrefs.h"

namespace vel {

struct AccountsWorld {
    TempPrefs prefs;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<OnlineServices> online;

    explicit AccountsWorld(const std::string& url, int timeoutMs = 5000) { Restart(url, timeoutMs); }
    ~AccountsWorld() { Stop(); }
    // A new engine and client on the same preferences and device: the game started again.
    void Restart(const std::string& url, int timeoutMs = 5000) {
        Stop();
        Log::SetConsoleLevel(LogLevel::Error);
        engine = std::make_unique<Engine>();
        online = std::make_unique<OnlineServices>(
            *engine, OnlineSettings{BackendSettings{url, "veltrane", timeoutMs, timeoutMs}});
    }
    void Stop() {
        if (engine) engine->scenes().Shutdown();
        online.reset();
        engine.reset();
    }
    BackendClient& backend() { return online->backend(); }
    bool RunUntil(const std::function<bool()>& done, double seconds = 10.0) {
        return RunUntilAnswered(*engine, done, seconds);
    }
    void Frames(int n) { engine->RunFrames(n, 1.f / 60.f); }
};

} // namespace vel
