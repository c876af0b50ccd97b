/*
 * Fills a BackendConfig from a JSON file, environment variables and command-line flags, and builds
 * the matching usage text. One table of options drives it: an entry pairs a key with a setter that
 * parses text and says whether it accepted it. The three sources are turned into text and go
 * through the same Apply, so a value is checked alike wherever it comes from. Later sources
 * overwrite earlier ones. Reading stops at the first bad value, and what was set before it stays
 * in the config.
 */
#include "servers/backend/BackendConfig.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vel::backend {

// The sink captures nothing, so it can be copied freely and outlive the caller.
LogSink StderrLog() {
    return [](LogLevel level, const std::string& line) {
        const char* tag = level == LogLevel::Info ? "info" : level == LogLevel::Warning ? "warning" : "error";
        std::fprintf(stderr, "veltrane-backend %s: %s\n", tag, line.c_str());
    };
}

// Worked out on each call and not stored, so a data-dir set later still moves the default:
// data-dir /srv gives /srv/backend.db. An explicit db is returned as it stands and ignores
// data-dir.
std::string BackendConfig::DatabaseUrl() const { return db.empty() ? dataDir + "/backend.db" : db; }
std::string BackendConfig::OutboxDir() const { return outboxDir.empty() ? dataDir + "/outbox" : outboxDir; }

namespace {

// One row of the table below. The setter returns false for a value it refuses, which Apply turns
// into an error message.
struct Option {
    const char* key;  // the flag without "--", the file key; the variable is VELTRANE_BACKEND_ + upper case
    const char* meaning;
    std::function<bool(BackendConfig&, const std::string&)> set;
};

// Accepts only a whole decimal number from min to max and leaves out untouched otherwise. "80x"
// stops strtol at the x and is refused. A number too big for long comes back as the largest long,
// which is above the maximums used here.
bool ToInt(const std::string& s, long min, long max, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // An empty text also leaves end at the terminator, so without the first test it would pass as
    // 0.
    if (s.empty() || !end || *end != '\0' || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}
bool ToBool(const std::string& s, bool& out) {
    // The comma expression assigns out first and then returns true for "understood"; the return
    // value is not the flag that was read.
    if (s == "1" || s == "true" || s == "yes" || s == "on") return out = true, true;
    if (s == "0" || s == "false" || s == "no" || s == "off") return out = false, true;
    return false;
}
// Accepts any text, also an empty one, which for db and outbox brings the default under data-dir
// back.
auto Text(std::string BackendConfig::*m) {
    return [m](BackendConfig& c, const std::string& v) { return (c.*m = v), true; };
}
// The member pointer and the limits are captured by value, so the setter is tied to no particular
// config object.
auto Int(int BackendConfig::*m, long min, long max) {
    return [=](BackendConfig& c, const std::string& v) { return ToInt(v, min, max, c.*m); };
}
// Two member pointers reach a nested field: the first picks the rule, the second the number in it,
// so lockout-failures sets signInPerAccount.limit. The upper limit fits an int.
auto Rule(ThrottleRule BackendConfig::*m, int ThrottleRule::*f, long min) {
    return [=](BackendConfig& c, const std::string& v) { return ToInt(v, min, 100000000, (c.*m).*f); };
}

// Built once, on the first call, and kept for the life of the program, so the pointers Find
// returns stay valid. The order here is the order of the usage text and the order in which the
// variables are applied.
const std::vector<Option>& Options() {
    static const std::vector<Option> all = {
        {"bind", "address to listen on (default 0.0.0.0)", Text(&BackendConfig::bindAddress)},
        {"port", "TCP port (default 5080; 0 picks a free one)", Int(&BackendConfig::port, 0, 65535)},
        {"data-dir", "folder for the SQLite file and the outbox (default ./backend-data)", Text(&BackendConfig::dataDir)},
        {"db", "database: a SQLite file, or postgresql://user@host:port/name", Text(&BackendConfig::db)},
        {"sqlite-sync", "full (default) or normal", [](BackendConfig& c, const std::string& v) {
             // Other words are refused while the options are read, before any database is opened.
             if (v != "full" && v != "normal") return false;
             c.sqliteSync = v;
             return true;
         }},
        {"title-id", "the game's title id (default veltrane)", Text(&BackendConfig::titleId)},
        {"public-url", "base address of recovery links (default http://127.0.0.1:PORT)", Text(&BackendConfig::publicUrl)},
        {"outbox", "folder recovery mail is written to (default DATA-DIR/outbox)", Text(&BackendConfig::outboxDir)},
        {"smtp-host", "mail relay to deliver the outbox to (default: none, mail stays in the outbox)",
         Text(&BackendConfig::smtpHost)},
        {"smtp-port", "mail relay port (default 25)", Int(&BackendConfig::smtpPort, 1, 65535)},
        {"mail-from", "sender of recovery mail", Text(&BackendConfig::mailFrom)},
        {"threads", "request worker threads (default 8)", Int(&BackendConfig::threads, 1, 256)},
        {"db-connections", "database connections at most (default 8)", Int(&BackendConfig::dbConnections, 1, 256)},
        {"session-seconds", "life of a session ticket (default 86400)", Int(&BackendConfig::sessionSeconds, 1, 31 * 86400)},
        {"reset-token-seconds", "life of a recovery link (default 3600)",
         Int(&BackendConfig::resetTokenSeconds, 1, 7 * 86400)},
        {"lockout-failures", "failed sign-ins per account before a lock-out (default 5)",
         Rule(&BackendConfig::signInPerAccount, &ThrottleRule::limit, 1)},
        {"lockout-seconds", "length of an account lock-out (default 900)",
         Rule(&BackendConfig::signInPerAccount, &ThrottleRule::lockSeconds, 1)},
        {"address-failures", "failed sign-ins per address before a lock-out (default 30)",
         Rule(&BackendConfig::signInPerAddress, &ThrottleRule::limit, 1)},
        {"password-hash", "argon2id limits: interactive (default), moderate or min (tests only)",
         [](BackendConfig& c, const std::string& v) {
             if (v == "min") c.passwordHash = PasswordHashSettings::Minimum();
             else if (v == "interactive") c.passwordHash = PasswordHashSettings{};
             else if (v == "moderate") c.passwordHash = PasswordHashSettings{3, 256ull * 1024 * 1024};
             else return false;
             return true;
         }},
        {"statistics", "comma-separated statistic names players may post (default Points)",
         [](BackendConfig& c, const std::string& v) {
             // The list replaces the earlier one and is not added to it. "Points,,Wins" gives two
             // names because empty items are dropped; "," gives none and is refused.
             c.statistics.clear();
             std::stringstream ss(v);
             for (std::string item; std::getline(ss, item, ',');)
                 if (!item.empty()) c.statistics.push_back(item);
             return !c.statistics.empty();
         }},
        {"trust-forwarded-for", "yes: behind a load balancer, read client addresses from X-Forwarded-For",
         [](BackendConfig& c, const std::string& v) { return ToBool(v, c.trustForwardedFor); }},
    };
    return all;
}

// For example, smtp-host becomes VELTRANE_BACKEND_SMTP_HOST.
std::string EnvName(const char* key) {
    std::string name = "VELTRANE_BACKEND_";
    for (const char* p = key; *p; ++p) name.push_back(*p == '-' ? '_' : static_cast<char>(std::toupper(*p)));
    return name;
}

const Option* Find(const std::string& key) {
    for (const Option& o : Options())
        if (key == o.key) return &o;
    return nullptr;
}

// The `from` text names the source in the message: the file path, the variable or the flag. The
// message gives the key but not the refused value.
bool Apply(BackendConfig& c, const std::string& key, const std::string& value, const std::string& from,
           std::string* error) {
    const Option* o = Find(key);
    if (!o) {
        if (error) *error = from + ": unknown option '" + key + "'";
        return false;
    }
    if (!o->set(c, value)) {
        if (error) *error = from + ": bad value for " + key;
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, BackendConfig& c, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read the configuration file " + path;
        return false;
    }
    // The last two arguments turn exceptions off and allow comments in the file. A syntax error
    // then yields a discarded value, tested next.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false, true);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = path + ": not a JSON object";
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string value;
        if (it->is_string()) value = it->get<std::string>();
        else if (it->is_boolean()) value = it->get<bool>() ? "true" : "false";
        else if (it->is_number_integer()) value = std::to_string(it->get<long long>());
        else if (it->is_array()) {
            // Text items are joined with commas, the form the statistics setter splits again:
            // ["Points","Wins"] becomes "Points,Wins". Other items are skipped.
            for (auto& item : *it)
                if (item.is_string()) value += (value.empty() ? "" : ",") + item.get<std::string>();
        } else {
            if (error) *error = path + ": bad value for " + it.key();
            return false;
        }
        if (!Apply(c, it.key(), value, path, error)) return false;
    }
    return true;
}

} // namespace

bool ReadBackendConfig(int argc, char** argv, BackendConfig& c, std::string* error, bool* help,
                       std::vector<std::string>* rest) {
    if (help) *help = false;
    std::string file;
    if (const char* f = std::getenv("VELTRANE_BACKEND_CONFIG")) file = f;
    // The file's path is looked for in a pass of its own, because the file must be applied before
    // the variables and flags that override it. With several --config flags the last one counts.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--config") file = argv[i + 1];
    if (!file.empty() && !ReadFile(file, c, error)) return false;
    // A variable that is set but empty is still applied: a number option refuses it, a text option
    // becomes empty.
    for (const Option& o : Options())
        if (const char* v = std::getenv(EnvName(o.key).c_str()))
            if (!Apply(c, o.key, v, EnvName(o.key), error)) return false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once with success and leaves later flags unread, so a caller has to look
            // at help before using the config.
            if (help) *help = true;
            return true;
        }
        if (arg.rfind("--", 0) != 0) {
            if (rest) rest->push_back(arg);
            else {
                if (error) *error = "unexpected argument '" + arg + "'";
                return false;
            }
            continue;
        }
        std::string key = arg.substr(2), value;
        // Only the first '=' splits, so the value may contain more of them. Without one the next
        // word is the value, whatever it looks like, and ++i keeps the loop from reading it again.
        size_t eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            if (error) *error = arg + " needs a value";
            return false;
        }
        // The file was read above; this only steps over the flag and its value.
        if (key == "config") continue;
        if (!Apply(c, key, value, "--" + key, error)) return false;
    }
    return true;
}

std::string BackendUsage(const char* self) {
    std::string s = std::string("usage: ") + self + " [options] [settings list | settings set KEY JSON | settings delete KEY]\n"
                    "Each option is also read from the environment variable shown, or from the key of the same\n"
                    "name in a JSON file given by --config FILE or VELTRANE_BACKEND_CONFIG; flags win.\n";
    for (const Option& o : Options()) {
        s += "  --" + std::string(o.key);
        // Pads the meanings to one column: port gets 20 spaces, a 19-letter key 5. A key must not
        // be longer than 24 characters, because the subtraction is unsigned and would wrap to a
        // huge count.
        s.append(std::max<size_t>(2, 24 - std::string(o.key).size()), ' ');
        s += std::string(o.meaning) + "  [" + EnvName(o.key) + "]\n";
    }
    return s;
}

} // namespace vel::backend
