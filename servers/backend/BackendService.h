#pragma once
// What the backend does with each request, apart from HTTP itself: accounts and sign-in,
// device links, display names, recovery mail and the reset page, statistics and
// leaderboards, remote settings and analytics. Every piece of state lives in the database,
// so any number of servers can share one.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "servers/backend/BackendConfig.h"
#include "servers/backend/Database.h"
#include "servers/backend/Mailer.h"

namespace vel::backend {

struct RequestInfo {
    std::string remoteAddress;
    std::string authorization; // the Authorization header
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

class BackendService {
public:
    BackendService(const BackendConfig& config, Database& db, Mailer& mailer);
    ~BackendService();

    // A JSON request to one of the paths of BackendProtocol.h.
    Reply HandleApi(const std::string& path, const std::string& body, const RequestInfo& info);
    // The reset page: the form for a recovery link, and its submission (form-encoded).
    Reply ResetPage(const std::string& token);
    Reply ResetSubmit(const std::string& formBody, const RequestInfo& info);

    // Operator commands on the remote settings (values are JSON texts).
    bool SetSetting(const std::string& key, const std::string& jsonValue, std::string* error);
    bool DeleteSetting(const std::string& key);
    std::vector<std::pair<std::string, std::string>> ListSettings();

    // Drops expired sessions, recovery tokens and stale throttle counters.
    void Clean();

    int64_t Now() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel::backend
