#pragma once
// BackendClient: the game's client of the game backend (accounts, statistics, leaderboards,
// remote settings, analytics). Requests go out on worker threads; every answer, success or
// failure, comes back on the main thread between frames, through the callback of the
// request that asked. Every request ends: a server that does not answer in time gives a
// RequestTimeout failure.
//
//   BackendClient* backend = BackendClient::Current();
//   backend->LoginWithEmail(email, password, [](const BackendResult<LoginResult>& r) {
//       if (r.ok) ... r.value.playerId ...; else Log::Error(r.error.Report());
//   });
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace vel {

class OnlineServices;

struct BackendSettings {
    std::string url;                 // "http://host:port"; empty: no backend (every request fails at once)
    std::string titleId = "veltrane";
    int connectTimeoutMs = 3000;
    int requestTimeoutMs = 10000;    // a whole request, from sending to the last byte of the answer
};

struct BackendError {
    std::string code;    // e.g. "InvalidEmailOrPassword", "RequestTimeout"
    std::string message; // for the player
    int httpStatus = 0;  // 0: no answer came
    // "code: message", as the game shows and logs failures.
    std::string Report() const { return code + ": " + message; }
};

template <class T>
struct BackendResult {
    bool ok = false;
    T value{};
    BackendError error;
};

struct NoReply {};

struct LoginResult {
    std::string playerId;
    std::string displayName;
    // Whether this sign-in is the client's session now: a sign-in that answers after a later
    // one has already succeeded is not.
    bool current = false;
};

struct LeaderboardEntry {
    std::string displayName;
    std::string playerId;
    int position = 0; // 0-based; equal scores share one
    int statValue = 0;
};

struct StatisticUpdate {
    std::string name;
    int value = 0;
};

struct AnalyticsEvent {
    std::string name;
    std::map<std::string, Value> params; // bools, numbers and texts
    int64_t time = 0;                    // unix seconds
};
// One event as a line of JSON, {"name": ..., "params": {...}, "time": ...}, as the backend
// takes it, with no line break inside.
std::string AnalyticsJsonLine(const AnalyticsEvent& event);

template <class T>
using BackendCallback = std::function<void(const BackendResult<T>&)>;

class BackendClient {
public:
    // The backend client of the current engine's online services, or null.
    static BackendClient* Current();

    const BackendSettings& settings() const { return settings_; }
    bool configured() const { return !settings_.url.empty(); }
    // A sign-in has succeeded and its session has not run out.
    bool IsClientLoggedIn() const;
    const std::string& playerId() const { return playerId_; }

    // becomeSession false: only check the account (another client keeps its own state), the
    // client's session stays as it was.
    void LoginWithDeviceId(const std::string& deviceId, BackendCallback<LoginResult> done);
    void LoginWithEmailAddress(const std::string& email, const std::string& password, BackendCallback<LoginResult> done,
                               bool becomeSession = true);
    // signIn: also sign in with the new account.
    void RegisterUser(const std::string& email, const std::string& password, const std::string& displayName, bool signIn,
                      BackendCallback<LoginResult> done, bool becomeSession = true);
    void LinkDeviceId(const std::string& deviceId, bool forceLink, BackendCallback<NoReply> done);
    void UpdateUserTitleDisplayName(const std::string& displayName, BackendCallback<std::string> done);
    void SendAccountRecoveryEmail(const std::string& email, BackendCallback<NoReply> done);
    void UpdatePlayerStatistics(const std::vector<StatisticUpdate>& updates, BackendCallback<NoReply> done);
    void GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                        BackendCallback<std::vector<LeaderboardEntry>> done);
    void GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                    BackendCallback<std::vector<LeaderboardEntry>> done);
    void GetRemoteSettings(BackendCallback<std::map<std::string, Value>> done);
    void SendAnalytics(const std::vector<AnalyticsEvent>& events, BackendCallback<NoReply> done);

    // Requests sent and not yet answered.
    int pendingRequests() const;
    // Requests sent per path since the start (tests count them).
    int SentCount(const std::string& path) const;

    ~BackendClient();

private:
    friend class OnlineServices;
    explicit BackendClient(OnlineServices& owner, BackendSettings settings);
    struct Reply;
    void Send(const std::string& path, std::string body, bool withTicket, std::function<void(const Reply&)> handle);
    void ApplyLogin(uint64_t serial, const std::string& ticket, int64_t expiresInSeconds, const std::string& playerId,
                    bool& current);
    // Main thread: hands out finished answers and fails requests past their deadline.
    void Pump();
    void Stop();

    OnlineServices& owner_;
    BackendSettings settings_;
    std::string ticket_;
    std::string playerId_;
    double ticketExpires_ = 0; // steady seconds
    uint64_t loginSerial_ = 0, appliedLoginSerial_ = 0;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
