#pragma once
// A world for the backend tests: a fresh database of either kind, a server in-process or as
// a child process on a free loopback port, and a small HTTP client speaking its protocol.
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servers/backend/BackendConfig.h"
#include "servers/backend/BackendServer.h"

namespace vel::backend::test {

using Json = nlohmann::json;

enum class DbKind { Sqlite, Postgres };
std::string Name(DbKind kind);

// A database of its own for one test: a SQLite file in a temporary folder, or a new database
// on the PostgreSQL that scripts/test started (VELTRANE_TEST_POSTGRES), dropped afterwards.
struct TestDb {
    explicit TestDb(DbKind kind);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;
    DbKind kind;
    std::string url;
    std::string skipReason; // not empty: the test cannot run here
    std::filesystem::path dir; // a temporary folder for the test (data, outbox, logs)
    std::string pgName;
};

// Log lines a server wrote, safe to read while it runs.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogSink Sink();
    std::string All();
    bool Contains(const std::string& text);
};

struct Reply {
    int status = 0; // 0: no answer (the server is down)
    Json body;
};

// A client of the backend, as the game is one: keeps the session ticket of its last sign-in.
class Api {
public:
    explicit Api(std::string url, std::string remoteName = {});
    Reply Post(const std::string& path, const Json& body);
    std::string ticket;

    Reply Register(const std::string& email, const std::string& password, const std::string& name = "Pilot");
    // Signs in and keeps the ticket; the reply as it came.
    Reply Login(const std::string& email, const std::string& password);
    Reply LoginDevice(const std::string& deviceId);
    Reply Post(const std::string& path, const Json& body, const std::string& withTicket);
    Reply Get(const std::string& pathAndQuery);
    Reply PostForm(const std::string& path, const std::string& form);

private:
    std::string url_;
};

// A server in this process. Its clock is the real one plus an offset a test may advance.
struct TestServer {
    TestServer(const TestDb& db, std::function<void(BackendConfig&)> tweak = {});
    ~TestServer();
    std::string url() const { return server->url(); }
    void AdvanceSeconds(int64_t s) { offsetMs += s * 1000; }
    BackendConfig config;
    LogLines log;
    std::atomic<int64_t> offsetMs{0};
    std::unique_ptr<BackendServer> server;
};

// The veltrane-backend executable as a child process.
struct ServerProcess {
    // Starts it on a free loopback port with the database and extra flags; false when it did
    // not report its port within a few seconds.
    bool Start(const TestDb& db, const std::vector<std::string>& extra = {});
    void Kill(int signal);
    int Wait(); // exit status, or 128 + signal
    ~ServerProcess();
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string LogText() const;
    int pid = -1;
    int port = 0;
    std::filesystem::path logFile;
};

// The recovery link in the newest mail of an outbox, and the mail's text.
std::string NewestMail(const std::filesystem::path& outbox);
std::string LinkIn(const std::string& mail);
int CountMails(const std::filesystem::path& outbox);

} // namespace vel::backend::test

// A fixture run once per database kind; the PostgreSQL run skips, saying why, when there is none.
class BackendTest : public ::testing::TestWithParam<vel::backend::test::DbKind> {
protected:
    void SetUp() override {
        db = std::make_unique<vel::backend::test::TestDb>(GetParam());
        if (!db->skipReason.empty()) GTEST_SKIP() << db->skipReason;
    }
    std::unique_ptr<vel::backend::test::TestDb> db;
};

#define VEL_BACKEND_TEST_KINDS(Suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Db, Suite,                                                                \
                             ::testing::Values(vel::backend::test::DbKind::Sqlite,                     \
                                               vel::backend::test::DbKind::Postgres),                  \
                             [](const auto& info) { return vel::backend::test::Name(info.param); })
