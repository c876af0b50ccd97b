/*
 * Serves the backend over HTTP with cpp-httplib, and can also open the same service without a
 * listener. Start opens the database, sets the routes, binds the port, builds the mailer and
 * service, and then launches the listening thread and a clean-up thread; Stop ends them, listener
 * first. The handlers hold no game logic: they pull the address, headers and body out of a
 * request, hand them to BackendService and copy its Reply back. The service keeps references to
 * the config, database and mailer, so these sit beside it in one heap object.
 */
#include "servers/backend/BackendServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/BackendService.h"
#include "servers/backend/Crypto.h"
#include "servers/backend/Database.h"
#include "servers/backend/Mailer.h"

namespace vel::backend {

namespace {

using Clock = std::chrono::steady_clock;
// Set by the pre-routing handler and read by the logger. Both run on the worker thread that
// handles the request, so each thread having its own copy is enough and no lock is needed.
thread_local Clock::time_point requestStart;

// The address forms part of the throttle keys, so it decides who shares a counter. Behind a proxy
// the last entry counts, since a proxy appends the peer it saw while the earlier entries arrive
// with the request: "a, b, c" gives "c". A blank last entry falls back to the socket's address.
std::string ClientAddress(const httplib::Request& req, bool trustForwardedFor) {
    if (trustForwardedFor && req.has_header("X-Forwarded-For")) {
        std::string v = req.get_header_value("X-Forwarded-For");
        size_t comma = v.rfind(',');
        std::string last = comma == std::string::npos ? v : v.substr(comma + 1);
        size_t b = last.find_first_not_of(' '), e = last.find_last_not_of(' ');
        if (b != std::string::npos) return last.substr(b, e - b + 1);
    }
    return req.remote_addr;
}

void Send(httplib::Response& res, const Reply& r) {
    res.status = r.status;
    for (auto& [k, v] : r.headers) res.set_header(k, v);
    res.set_content(r.body, r.contentType.c_str());
}

// Only builds the mailer; BackendServer::Start starts it, and OpenOffline leaves it unstarted.
std::unique_ptr<Mailer> MakeMailer(const BackendConfig& c, const LogSink& log) {
    MailerSettings ms;
    ms.outboxDir = c.OutboxDir();
    ms.from = c.mailFrom;
    ms.smtpHost = c.smtpHost;
    ms.smtpPort = c.smtpPort;
    return std::make_unique<Mailer>(ms, log);
}

std::unique_ptr<Database> OpenDb(const BackendConfig& c, std::string* error) {
    // Comes before everything else, because the BackendService constructor already computes a
    // hash.
    if (!InitCrypto()) {
        if (error) *error = "the crypto library could not start";
        return nullptr;
    }
    DatabaseSettings ds;
    ds.url = c.DatabaseUrl();
    ds.sqliteSync = c.sqliteSync;
    ds.maxConnections = c.dbConnections;
    return Database::Open(ds, error);
}

} // namespace

// The threads and handlers keep a pointer or reference to this object, so it must stay in place
// while they run. The service is declared after the config, database and mailer it refers to, and
// is therefore destroyed before them. The mutex guards `stopping`.
struct BackendServer::Impl {
    BackendConfig config;
    LogSink log;
    std::unique_ptr<Database> db;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<BackendService> service;
    httplib::Server http;
    std::thread thread, cleaner;
    std::mutex mutex;
    std::condition_variable stopCleaner;
    bool stopping = false;
    int port = 0;

    void LogRequest(const httplib::Request& req, const httplib::Response& res) {
        // A zero start means the pre-routing handler did not run for this request, and the time is
        // logged as 0.0.
        double ms = requestStart == Clock::time_point{}
                        ? 0.0
                        : std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
        // Cleared so that a later request on this thread without a start of its own does not take
        // over this one.
        requestStart = {};
        char buf[64];
        std::snprintf(buf, sizeof buf, " %d %.1fms", res.status, ms);
        // The path only: the reset page's address carries its token in the query.
        log(res.status >= 500 ? LogLevel::Error : LogLevel::Info,
            ClientAddress(req, config.trustForwardedFor) + " " + req.method + " " + req.path + buf);
    }

    void Routes() {
        http.set_payload_max_length(kMaxBodyBytes);
        // Limits how long a peer that stops sending or reading can hold a worker thread, here 10
        // seconds each way.
        http.set_read_timeout(10, 0);
        http.set_write_timeout(10, 0);
        http.set_keep_alive_max_count(1000);
        http.set_tcp_nodelay(true); // small answers go out at once, not after the peer's delayed ACK
        int threads = config.threads;
        // The server takes ownership of the pool this returns. The thread count is copied into the
        // lambda, so it does not depend on this function's locals.
        http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
        http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            requestStart = Clock::now();
            // Unhandled lets the normal routing go on after the time is noted.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_logger([this](const httplib::Request& req, const httplib::Response& res) { LogRequest(req, res); });
        // Refusals thrown as ApiError are answered inside HandleApi; other exceptions, such as
        // database errors, end here. The cause goes to the log, while the client gets only a
        // general text and 503.
        http.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            log(LogLevel::Error, "request " + req.path + " failed: " + what);
            Send(res, Reply{503, std::string("{\"") + Field::error + "\":\"" + Error::Internal + "\",\"" +
                                     Field::errorMessage + "\":\"The server could not complete the request. Please try again\"}", "application/json", {}});
        });
        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // This handler also runs for error statuses the service set itself. Those already have
            // a body, such as the JSON of a 401, and must keep it.
            if (!res.body.empty()) return;
            const char* code = res.status == 413 ? Error::PayloadTooLarge
                               : res.status == 404 ? Error::NotFound
                                                   : Error::InvalidRequest;
            const char* text = res.status == 413 ? "The request is too large" : "There is no such request";
            res.set_content(std::string("{\"") + Field::error + "\":\"" + code + "\",\"" + Field::errorMessage +
                                "\":\"" + text + "\"}",
                            "application/json");
        });
        // Answers without the service or the database, so it shows only that the HTTP side is
        // alive.
        http.Get(Path::Health, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        http.Get(Path::ResetPage, [this](const httplib::Request& req, httplib::Response& res) {
            Send(res, service->ResetPage(req.get_param_value("token")));
        });
        http.Post(Path::ResetPage, [this](const httplib::Request& req, httplib::Response& res) {
            // The authorization stays empty: the form's own token says whose password is meant.
            RequestInfo info{ClientAddress(req, config.trustForwardedFor), {}};
            Send(res, service->ResetSubmit(req.body, info));
        });
        // One pattern takes every POST under /v1/; HandleApi then matches the exact path and
        // answers 404 itself for an unknown one.
        http.Post(R"(/v1/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            RequestInfo info{ClientAddress(req, config.trustForwardedFor), req.get_header_value("Authorization")};
            Send(res, service->HandleApi(req.path, req.body, info));
        });
    }
};

BackendServer::BackendServer(BackendConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    // Settled here so that Start can log even its first failure.
    impl_->log = impl_->config.log ? impl_->config.log : StderrLog();
}

BackendServer::~BackendServer() { Stop(); }

bool BackendServer::Start(std::string* error) {
    Impl& m = *impl_;
    std::string err;
    // Every failure below leaves through this, so it is logged and also handed to the caller.
    auto fail = [&](const std::string& why) {
        m.log(LogLevel::Error, why);
        if (error) *error = why;
        return false;
    };
    m.db = OpenDb(m.config, &err);
    if (!m.db) return fail("cannot open the database: " + err);
    m.Routes();
    // Both ways of binding end in m.port, where 0 or less means failure.
    if (m.config.port == 0) m.port = m.http.bind_to_any_port(m.config.bindAddress);
    else m.port = m.http.bind_to_port(m.config.bindAddress, m.config.port) ? m.config.port : -1;
    if (m.port <= 0)
        return fail("cannot listen on " + m.config.bindAddress + ":" + std::to_string(m.config.port));
    if (m.config.port == 0) m.config.port = m.port; // recovery links name the port actually served
    // Built after the port is bound, so a port in use fails before the mailer starts, and before
    // the listener runs, because the handlers use the service without a null test.
    m.mailer = MakeMailer(m.config, m.log);
    m.service = std::make_unique<BackendService>(m.config, *m.db, *m.mailer);
    m.mailer->Start();
    // The loop below holds Start back until the listener runs, so running() is true for the caller
    // afterwards.
    m.thread = std::thread([&m] { m.http.listen_after_bind(); });
    while (!m.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set before the cleaner exists, so no lock is needed. After an earlier Stop it would still be
    // true and the new cleaner would end at once.
    m.stopping = false;
    m.cleaner = std::thread([&m] {
        std::unique_lock lock(m.mutex);
        while (!m.stopping) {
            // An early wake-up does no harm: the clean-up only runs sooner. The first one normally
            // comes ten minutes after the start.
            m.stopCleaner.wait_for(lock, std::chrono::minutes(10));
            if (m.stopping) break;
            // The lock is dropped during the clean-up, so Stop can set the flag meanwhile. The
            // loop tests the flag again under the lock before it waits, so that notification is
            // not lost.
            lock.unlock();
            // An exception leaving a thread's function would end the whole process; a failed
            // clean-up is only logged and tried again next time.
            try {
                m.service->Clean();
            } catch (const std::exception& e) {
                m.log(LogLevel::Warning, std::string("clean-up failed: ") + e.what());
            }
            lock.lock();
        }
    });
    m.log(LogLevel::Info, "serving on " + m.config.bindAddress + ":" + std::to_string(m.port) + " with " +
                              m.db->Describe() + (m.config.smtpHost.empty() ? ", mail to the outbox " + m.config.OutboxDir()
                                                                            : ", mail through " + m.config.smtpHost));
    return true;
}

// The listener goes first, so no request uses the service while the rest is shut down; then the
// cleaner, then the mailer. Before Start, or on a second call, the joinable tests skip the joins.
// The database and service objects are not released here.
void BackendServer::Stop() {
    Impl& m = *impl_;
    if (m.thread.joinable()) {
        m.http.stop();
        m.thread.join();
    }
    {
        std::lock_guard lock(m.mutex);
        m.stopping = true;
        m.stopCleaner.notify_all();
    }
    if (m.cleaner.joinable()) m.cleaner.join();
    if (m.mailer) m.mailer->Stop();
}

bool BackendServer::running() const { return impl_->http.is_running(); }
// 0 before Start, and -1 when a fixed port could not be bound.
int BackendServer::port() const { return impl_->port; }
std::string BackendServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const BackendConfig& BackendServer::config() const { return impl_->config; }
BackendService* BackendServer::service() const { return impl_->service.get(); }

struct OfflineBackend::Parts {
    std::unique_ptr<Database> db;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<BackendService> service;
    BackendConfig config;
};

// Defined here because destroying the pointer needs the complete Parts type, which the header only
// declares.
OfflineBackend::~OfflineBackend() = default;
BackendService& OfflineBackend::service() { return *parts->service; }

std::unique_ptr<OfflineBackend> OpenOffline(const BackendConfig& config, std::string* error) {
    auto out = std::make_unique<OfflineBackend>();
    out->parts = std::make_unique<OfflineBackend::Parts>();
    auto& p = *out->parts;
    // The service keeps a reference to the config, so it is given this copy; the caller's object
    // may go away earlier.
    p.config = config;
    p.db = OpenDb(p.config, error);
    if (!p.db) return nullptr;
    p.mailer = MakeMailer(p.config, p.config.log ? p.config.log : StderrLog());
    p.service = std::make_unique<BackendService>(p.config, *p.db, *p.mailer);
    return out;
}

} // namespace vel::backend
