/*
 * Gives backend tests a throwaway database, a running server and an HTTP client to talk to it.
 * TestDb makes a temporary directory and, for PostgreSQL, a database of its own; TestServer runs
 * the backend inside the test with a movable clock, while ServerProcess runs the real executable.
 * Both keep their data under the directory of the TestDb, which must therefore outlive them. Api
 * remembers the ticket of its last successful sign-in and sends it with later posts unless told
 * otherwise.
 */
#include "tests/servers/backend/BackendTestUtil.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <pqxx/pqxx>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "platform/online/BackendProtocol.h"

namespace fs = std::filesystem;

namespace vel::backend::test {

std::string Name(DbKind kind) { return kind == DbKind::Sqlite ? "Sqlite" : "Postgres"; }

namespace {
fs::path TempDir() {
    // mkdtemp replaces the X characters in place, so it needs this writable buffer. On failure the
    // path is empty, which the TestDb destructor checks for.
    std::string tmpl = (fs::temp_directory_path() / "vel-backend-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}
// Lower case matters: PostgreSQL folds unquoted names to it, so a capital would make the created
// name differ from the one in the URL.
std::string RandomName() {
    std::random_device rd;
    std::string s = "vt_";
    for (int i = 0; i < 12; ++i) s.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36]);
    return s;
}
} // namespace

// A PostgreSQL that is absent or unusable does not throw out of here; it leaves the cause in
// skipReason and no url.
TestDb::TestDb(DbKind k) : kind(k) {
    dir = TempDir();
    if (kind == DbKind::Sqlite) {
        url = (dir / "backend.db").string();
        return;
    }
    const char* admin = std::getenv("VELTRANE_TEST_POSTGRES");
    if (!admin || !*admin) {
        skipReason = "no PostgreSQL for this run (scripts/test starts one and sets VELTRANE_TEST_POSTGRES)";
        return;
    }
    try {
        pqxx::connection c(admin);
        pgName = RandomName();
        // PostgreSQL refuses CREATE DATABASE inside a transaction block, so the statement runs
        // outside one.
        pqxx::nontransaction tx(c);
        tx.exec("CREATE DATABASE " + pgName);
    } catch (const std::exception& e) {
        skipReason = std::string("the PostgreSQL at VELTRANE_TEST_POSTGRES cannot be used: ") + e.what();
        // The destructor drops whatever pgName holds, so the name is cleared when no database was
        // made.
        pgName.clear();
        return;
    }
    std::string base = admin;
    size_t slash = base.rfind('/');
    // Swaps the database name after the last slash: a URL ending in /postgres ends in /vt_ and the
    // random letters instead.
    url = base.substr(0, slash + 1) + pgName;
}

TestDb::~TestDb() {
    if (!pgName.empty()) {
        try {
            pqxx::connection c(std::getenv("VELTRANE_TEST_POSTGRES"));
            pqxx::nontransaction tx(c);
            // FORCE ends connections that are still open, which would otherwise make the drop
            // fail. Errors are swallowed because a destructor must not throw.
            tx.exec("DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
        } catch (...) {
        }
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

// The sink keeps a pointer to this object, so the LogLines must live as long as anything that logs
// through it. The lock is there because server threads may write while a test reads.
LogSink LogLines::Sink() {
    return [this](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
}
std::string LogLines::All() {
    std::lock_guard lock(mutex);
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}
bool LogLines::Contains(const std::string& text) { return All().find(text) != std::string::npos; }

Api::Api(std::string url, std::string) : url_(std::move(url)) {}

namespace {
Reply ToReply(const httplib::Result& r) {
    Reply out;
    if (!r) return out;
    out.status = r->status;
    // With exceptions turned off, text that is not JSON comes back as a discarded value, and the
    // next line keeps it as a string.
    out.body = Json::parse(r->body, nullptr, false);
    if (out.body.is_discarded()) out.body = r->body; // a page, kept as text
    return out;
}
httplib::Client Client(const std::string& url) {
    httplib::Client c(url);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(20, 0);
    return c;
}
} // namespace

Reply Api::Post(const std::string& path, const Json& body) { return Post(path, body, ticket); }

Reply Api::Post(const std::string& path, const Json& body, const std::string& withTicket) {
    auto c = Client(url_);
    httplib::Headers h;
    // An empty ticket means no header at all, not an empty bearer value.
    if (!withTicket.empty()) h.emplace("Authorization", "Bearer " + withTicket);
    return ToReply(c.Post(path.c_str(), h, body.dump(), "application/json"));
}

Reply Api::Get(const std::string& pathAndQuery) { return ToReply(Client(url_).Get(pathAndQuery.c_str())); }

Reply Api::PostForm(const std::string& path, const std::string& form) {
    return ToReply(Client(url_).Post(path.c_str(), form, "application/x-www-form-urlencoded"));
}

Reply Api::Register(const std::string& email, const std::string& password, const std::string& name) {
    return Post(Path::Register, {{"titleId", "veltrane"}, {"email", email}, {"password", password}, {"displayName", name}},
                "");
}

Reply Api::Login(const std::string& email, const std::string& password) {
    Reply r = Post(Path::LoginWithEmail, {{"titleId", "veltrane"}, {"email", email}, {"password", password}}, "");
    // A failed sign-in leaves the earlier ticket in place.
    if (r.status == 200) ticket = r.body.value("sessionTicket", "");
    return r;
}

Reply Api::LoginDevice(const std::string& deviceId) {
    Reply r = Post(Path::LoginWithDevice, {{"titleId", "veltrane"}, {"deviceId", deviceId}, {"createAccount", false}}, "");
    if (r.status == 200) ticket = r.body.value("sessionTicket", "");
    return r;
}

TestServer::TestServer(const TestDb& db, std::function<void(BackendConfig&)> tweak) {
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so servers running at the same time do not collide.
    config.port = 0;
    config.db = db.url;
    config.dataDir = (db.dir / "data").string();
    config.passwordHash = PasswordHashSettings::Minimum();
    config.threads = 4;
    config.log = log.Sink();
    // Real time plus an offset that tests can raise; the offset is atomic because server threads
    // read it.
    config.clock = [this] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               offsetMs.load();
    };
    // The tweak comes last so that a test can override any of the defaults above.
    if (tweak) tweak(config);
    server = std::make_unique<BackendServer>(config);
    std::string error;
    if (!server->Start(&error)) ADD_FAILURE() << "the backend did not start: " << error;
}

TestServer::~TestServer() { server->Stop(); }

bool ServerProcess::Start(const TestDb& db, const std::vector<std::string>& extra) {
    logFile = db.dir / ("server-" + std::to_string(::time(nullptr)) + "-" + std::to_string(rand()) + ".log");
    std::vector<std::string> args = {VELTRANE_BACKEND_EXE, "--bind",          "127.0.0.1", "--port",
                                     "0",                  "--db",            db.url,      "--data-dir",
                                     (db.dir / "data").string(), "--password-hash", "min"};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int err = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(err, 2);
        close(out[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child copied from the test program.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a child that dies early shows up as end of
    // file, and the loop below stops instead of waiting out the 20 seconds.
    close(out[1]);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            size_t at = text.find("listening on port ");
            // The newline must be there too, because a read can end in the middle of the number:
            // "port 54" now and "321" next.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                // 18 is the length of "listening on port ".
                port = std::atoi(text.c_str() + at + 18);
                break;
            }
        }
    }
    close(out[0]);
    return port > 0;
}

void ServerProcess::Kill(int signal) {
    if (pid > 0) ::kill(pid, signal);
}

int ServerProcess::Wait() {
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Forgetting the pid keeps the destructor from signalling or waiting for a process that is
    // already collected.
    pid = -1;
    // Death by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ServerProcess::~ServerProcess() {
    if (pid > 0) {
        Kill(SIGKILL);
        Wait();
    }
}

std::string ServerProcess::LogText() const {
    std::ifstream in(logFile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string NewestMail(const fs::path& outbox) {
    std::error_code ec;
    fs::path newest;
    for (auto& e : fs::directory_iterator(outbox, ec))
        if (e.path().extension() == ".eml" && (newest.empty() || e.path().filename() > newest.filename()))
            newest = e.path();
    if (newest.empty()) return {};
    std::ifstream in(newest);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LinkIn(const std::string& mail) {
    size_t at = mail.find("http://");
    if (at == std::string::npos) return {};
    size_t end = mail.find_first_of("\r\n ", at);
    // If nothing ends the link, the length is larger than the text and substr stops at its end.
    return mail.substr(at, end - at);
}

int CountMails(const fs::path& outbox) {
    int n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(outbox, ec)) n += e.path().extension() == ".eml";
    return n;
}

} // namespace vel::backend::test
