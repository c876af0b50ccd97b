#pragma once
// OnlineServices: the engine's online facilities as one module: the game-backend client,
// remote settings, the analytics sink, and the queue that hands work finished on other
// threads (answers, the share sheet) to the main thread at the start of the next frame.
//
//   OnlineServices online(engine, {.backend = {.url = "http://127.0.0.1:5080"}});
//   online.remoteSettings().Fetch();
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/online/AuthService.h"
#include "platform/online/BackendClient.h"

namespace vel {

// Key/value settings the game's operators change on the backend without a new release.
class RemoteSettings {
public:
    // Asks the backend for the settings; Completed follows on the main thread, also when the
    // backend cannot be reached (then wasUpdatedFromServer is false).
    void Fetch();
    // (wasUpdatedFromServer, settingsChanged, serverResponse: the HTTP status, 0 for none)
    Event<bool, bool, int> Completed;
    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.f) const;
    std::string GetString(const std::string& key, const std::string& def = {}) const;
    bool HasKey(const std::string& key) const { return values_.count(key) > 0; }
    // Whether settings have come from the server at least once.
    bool synced() const { return synced_; }

private:
    friend class OnlineServices;
    explicit RemoteSettings(BackendClient& backend) : backend_(backend) {}
    BackendClient& backend_;
    std::map<std::string, Value> values_;
    bool synced_ = false;
};

// Custom analytics events. With a game backend they are sent there in batches; without one
// each is written as a line of JSON to a local file (OnlineSettings::analyticsFile), so none
// is lost. The last few stay in memory either way.
class Analytics {
public:
    // Queues an event for the current engine's online services. False when there are none.
    static bool CustomEvent(const std::string& name, const std::map<std::string, Value>& params = {});
    void Queue(const std::string& name, const std::map<std::string, Value>& params);
    // Sends what is queued now.
    void Flush();
    size_t queued() const { return queue_.size(); }
    int sentEvents() const { return sent_; }
    int writtenEvents() const { return written_; }
    // The most recent events, oldest first (at most kRecent).
    const std::vector<AnalyticsEvent>& recent() const { return recent_; }
    // Where events go without a backend.
    const std::string& file() const { return file_; }

    static constexpr size_t kBatch = 20;
    static constexpr size_t kMaxQueued = 500;
    static constexpr size_t kRecent = 64;
    // A local file past this size moves to "<file>.1" (one older file is kept).
    static constexpr long long kMaxFileBytes = 1 << 20;

private:
    friend class OnlineServices;
    Analytics(BackendClient& backend, float flushSeconds, std::string file)
        : backend_(backend), flushSeconds_(flushSeconds), file_(std::move(file)) {}
    void Tick(double now);
    void WriteLocal(const AnalyticsEvent& event);
    BackendClient& backend_;
    float flushSeconds_;
    std::string file_;
    std::vector<AnalyticsEvent> queue_;
    std::vector<AnalyticsEvent> recent_;
    double nextFlush_ = 0;
    int inFlight_ = 0;
    int sent_ = 0;
    int written_ = 0;
    bool warnedFile_ = false;
};

struct OnlineSettings {
    BackendSettings backend;
    float analyticsFlushSeconds = 5.f;
    // Analytics events without a backend, one JSON line each; empty: "analytics.jsonl" in the
    // folder of the preferences.
    std::string analyticsFile;
};

class OnlineServices final : public EngineModule {
public:
    OnlineServices(Engine& engine, OnlineSettings settings);
    ~OnlineServices() override;
    OnlineServices(const OnlineServices&) = delete;
    OnlineServices& operator=(const OnlineServices&) = delete;

    // The online services of the current engine, or null.
    static OnlineServices* Current();

    BackendClient& backend() { return *backend_; }
    AuthService& auth() { return *auth_; }
    RemoteSettings& remoteSettings() { return *remote_; }
    Analytics& analytics() { return *analytics_; }
    const OnlineSettings& settings() const { return settings_; }

    // Runs `work` on the main thread at the start of the next frame. Safe from any thread.
    void Post(std::function<void()> work);

    void OnInput() override;
    void OnShutdown() override {}

private:
    Engine& engine_;
    OnlineSettings settings_;
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
    std::unique_ptr<BackendClient> backend_;
    std::unique_ptr<AuthService> auth_;
    std::unique_ptr<RemoteSettings> remote_;
    std::unique_ptr<Analytics> analytics_;
};

} // namespace vel
