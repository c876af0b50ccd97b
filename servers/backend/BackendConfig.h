#pragma once
// What a backend server runs with. Defaults are the policy; an operator changes them with
// flags, environment variables or a JSON file (see ReadBackendConfig).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "servers/backend/Crypto.h"

namespace vel::backend {

enum class LogLevel { Info, Warning, Error };
using LogSink = std::function<void(LogLevel, const std::string&)>;
LogSink StderrLog();

// At most `limit` counted actions per `windowSeconds`; reaching it locks the key out for
// `lockSeconds`.
struct ThrottleRule {
    int limit = 5;
    int windowSeconds = 900;
    int lockSeconds = 900;
};

struct BackendConfig {
    std::string bindAddress = "0.0.0.0";
    int port = 5080;                       // 0: a free port, read back from the server
    std::string dataDir = "backend-data";  // the SQLite file and the outbox live here by default
    std::string db;                        // empty: sqlite file <dataDir>/backend.db; or postgresql://...
    std::string sqliteSync = "full";       // "full" or "normal"
    std::string titleId = "veltrane";      // requests naming another title are refused
    // Base address of the links in recovery mail; empty: http://127.0.0.1:<port>.
    std::string publicUrl;
    std::string outboxDir;                 // empty: <dataDir>/outbox
    std::string smtpHost;                  // empty: mail stays in the outbox
    int smtpPort = 25;
    std::string mailFrom = "Veltrane <no-reply@localhost>";
    int threads = 8;                       // request worker threads
    int dbConnections = 8;
    int sessionSeconds = 24 * 3600;        // a session ticket's life
    int resetTokenSeconds = 3600;          // a recovery link's life
    ThrottleRule signInPerAccount{5, 900, 900};
    ThrottleRule signInPerAddress{30, 900, 900};
    ThrottleRule deviceSignInPerAddress{30, 900, 900};
    ThrottleRule registerPerAddress{20, 3600, 3600};
    ThrottleRule recoveryPerAccount{3, 3600, 3600};
    ThrottleRule recoveryPerAddress{10, 3600, 3600};
    PasswordHashSettings passwordHash;
    std::vector<std::string> statistics{"Points"}; // the statistic names players may post
    // Behind a load balancer: take the client's address from the last X-Forwarded-For entry.
    bool trustForwardedFor = false;
    LogSink log;                           // empty: stderr
    // Unix milliseconds; tests move time forward with their own clock.
    std::function<int64_t()> clock;

    std::string DatabaseUrl() const;
    std::string OutboxDir() const;
};

// Reads, in rising order of precedence: the defaults, a JSON file (--config FILE or
// $VELTRANE_BACKEND_CONFIG), environment variables ($VELTRANE_BACKEND_PORT ...), flags
// (--port ...). False with a reason for an unknown option or a bad value. `help` is set
// for --help.
// Words that are not options (a command such as "settings list") go to `rest`.
bool ReadBackendConfig(int argc, char** argv, BackendConfig& config, std::string* error, bool* help = nullptr,
                       std::vector<std::string>* rest = nullptr);
// The options with their flags, variables and meaning.
std::string BackendUsage(const char* self);

} // namespace vel::backend
