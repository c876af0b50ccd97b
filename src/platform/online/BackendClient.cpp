/*
 * Turns backend calls into JSON bodies, has two worker threads post them, and brings the answers
 * back to the main thread. Send numbers a request and files its handler under that number; a
 * worker posts the body and queues what came back; Pump finds the handler by the number and calls
 * it with what Interpret made of the answer. One mutex guards the job and done queues, the list of
 * active clients and the stop flag, while handlers and sign-in state stay on the main thread. Stop
 * must join the workers before Impl is destroyed, since they run on its members.
 */
#include "platform/online/BackendClient.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/Json.h"
#include "platform/core/Reflect.h"
#include "platform/online/BackendProtocol.h"
#include "platform/online/OnlineServices.h"

namespace vel {

namespace {

using SteadyClock = std::chrono::steady_clock;
// A steady clock, so a change of the system time moves neither request deadlines nor the end of a
// session.
double SteadyNow() { return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count(); }

BackendError ClientError(const char* code, const std::string& message) { return BackendError{code, message, 0}; }

} // namespace

// What came back for one request, as the main thread sees it.
struct BackendClient::Reply {
    bool ok = false;
    Json body;          // the answer on success
    BackendError error; // otherwise
};

// The worker threads and the requests in flight. Requests are numbered; the main thread
// keeps each one's handler and deadline, the workers only see what to send.
struct BackendClient::Impl {
    struct Job {
        uint64_t id;
        std::string path, body, ticket;
    };
    struct Done {
        uint64_t id;
        int status; // 0: no answer
        httplib::Error transport = httplib::Error::Success;
        std::string body;
    };
    struct Pending {
        std::function<void(const Reply&)> handle;
        double deadline;
    };

    // Filled in before the first worker starts and not written again.
    BackendSettings settings;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::vector<Done> done;
    std::vector<httplib::Client*> active; // clients mid-request, stopped on shutdown
    bool stopping = false;
    std::vector<std::thread> workers;
    // Main thread only:
    std::map<uint64_t, Pending> pending;
    std::map<std::string, int> sentPerPath;
    uint64_t nextId = 1;

    void Work() {
        // Each worker has one client, made at its first job and reused for later ones.
        std::unique_ptr<httplib::Client> client;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The condition is checked before sleeping and after each wake-up, so a job queued
                // while both workers were busy is not missed, and a wake-up without a job does
                // nothing.
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                // Stopping comes before the queue: jobs still waiting are left unsent.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
                if (!client) {
                    client = std::make_unique<httplib::Client>(settings.url);
                    // Keeps a time-out of zero or less from reaching the client: 0 becomes 1 ms,
                    // 3000 stays 3000.
                    auto ms = [](int v) { return std::chrono::milliseconds(std::max(1, v)); };
                    client->set_connection_timeout(ms(settings.connectTimeoutMs));
                    client->set_read_timeout(ms(settings.requestTimeoutMs));
                    client->set_write_timeout(ms(settings.requestTimeoutMs));
                    // Each request on a connection of its own: the server gives a connection
                    // one of its few workers for as long as it is open, so one kept open
                    // between requests would make the players after this one wait.
                    client->set_keep_alive(false);
                    client->set_tcp_nodelay(true);
                }
                // Done under the same lock as the stopping check, so Stop either finds this client
                // in the list or has already kept the worker from taking the job.
                active.push_back(client.get());
            }
            httplib::Headers headers;
            if (!job.ticket.empty()) headers.emplace("Authorization", "Bearer " + job.ticket);
            // This blocks until the answer or a time-out, so it runs without the lock; the main
            // thread can go on queueing and the other worker can take jobs.
            httplib::Result r = client->Post(job.path.c_str(), headers, job.body, "application/json");
            // Without a result the status is 0 and the transport error says why. An HTTP error
            // such as 404 is still an answer and keeps its status and body.
            Done d{job.id, r ? r->status : 0, r ? httplib::Error::Success : r.error(), r ? r->body : std::string()};
            std::lock_guard lock(mutex);
            std::erase(active, client.get());
            if (stopping) return;
            done.push_back(std::move(d));
        }
    }

    // Sorts an answer into one of four outcomes: none came, a usable success, an error the server
    // described, or something unreadable. It uses nothing but the Done it is given.
    static Reply Interpret(const Done& d) {
        Reply reply;
        if (d.status == 0) {
            // A failure while sending or reading is told as a time-out; others, such as a refused
            // connection, mean the server could not be reached.
            bool late = d.transport == httplib::Error::Read || d.transport == httplib::Error::Write;
            reply.error = late ? ClientError(backend::Error::RequestTimeout, "The game server did not answer in time")
                               : ClientError(backend::Error::ConnectionError, "Could not reach the game server");
            return reply;
        }
        // The last argument turns parse exceptions off: an empty or broken body gives a discarded
        // value, which is not an object and so ends as BadResponse below.
        Json j = Json::parse(d.body, nullptr, false);
        if (d.status == 200 && j.is_object()) {
            reply.ok = true;
            reply.body = std::move(j);
            return reply;
        }
        // Both fields must be texts before they are read as such. A missing one yields the null
        // default and fails the test, so an HTML error page with status 502 becomes BadResponse
        // with httpStatus 502.
        if (j.is_object() && j.value(backend::Field::error, Json()).is_string() &&
            j.value(backend::Field::errorMessage, Json()).is_string()) {
            reply.error = BackendError{j[backend::Field::error].get<std::string>(),
                                       j[backend::Field::errorMessage].get<std::string>(), d.status};
            return reply;
        }
        reply.error = BackendError{backend::Error::BadResponse, "The game server sent an answer the game cannot read",
                                   d.status};
        return reply;
    }
};

BackendClient* BackendClient::Current() {
    OnlineServices* o = OnlineServices::Current();
    return o ? &o->backend() : nullptr;
}

BackendClient::BackendClient(OnlineServices& owner, BackendSettings settings)
    : owner_(owner), settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
    // The parameter has been moved from by now, so the copy is taken from settings_. It must be in
    // place before the threads below start.
    impl_->settings = settings_;
    // Without a url no thread starts, and Send answers by itself. With one, two requests can be on
    // the wire at once and a third waits in jobs.
    if (configured())
        for (int i = 0; i < 2; ++i) impl_->workers.emplace_back([this] { impl_->Work(); });
}

BackendClient::~BackendClient() { Stop(); }

// Can run more than once: after the first time the worker list is empty and there is nothing left
// to join.
void BackendClient::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // A request on the wire ends now instead of at its time-out.
        for (httplib::Client* c : impl_->active) c->stop();
        // Both workers may be asleep; waking just one would leave the join below waiting for the
        // other.
        impl_->wake.notify_all();
    }
    // Joined after the lock is released, because a worker needs the mutex to see the flag and
    // leave.
    for (auto& t : impl_->workers)
        if (t.joinable()) t.join();
    impl_->workers.clear();
}

bool BackendClient::IsClientLoggedIn() const { return !ticket_.empty() && SteadyNow() < ticketExpires_; }

int BackendClient::pendingRequests() const { return static_cast<int>(impl_->pending.size()); }

// Looks the path up with find, so asking about one that was never sent gives 0 and adds no entry.
int BackendClient::SentCount(const std::string& path) const {
    auto it = impl_->sentPerPath.find(path);
    return it == impl_->sentPerPath.end() ? 0 : it->second;
}

void BackendClient::Send(const std::string& path, std::string body, bool withTicket,
                         std::function<void(const Reply&)> handle) {
    // Counted before the url check, so requests that fail as NotConfigured are included.
    ++impl_->sentPerPath[path];
    if (!configured()) {
        Reply r;
        r.error = ClientError(backend::Error::NotConfigured, "No game server is set up");
        // Posted instead of called here, so this failure also reaches the caller between frames
        // and not in the middle of its own call.
        owner_.Post([handle = std::move(handle), r] { handle(r); });
        return;
    }
    uint64_t id = impl_->nextId++;
    // The deadline covers connecting and the whole answer, and a little more, so that the
    // worker's own time-out normally speaks first.
    double deadline = SteadyNow() + (settings_.connectTimeoutMs + settings_.requestTimeoutMs) / 1000.0 + 0.5;
    // With the default settings the deadline is 3 + 10 + 0.5 = 13.5 seconds from now. It runs from
    // this call, so time spent waiting for a free worker counts too.
    impl_->pending[id] = Impl::Pending{std::move(handle), deadline};
    std::lock_guard lock(impl_->mutex);
    // The ticket is copied now, on the main thread: a sign-in that succeeds later does not change
    // a job already queued, and workers have no need to read ticket_. An empty ticket sends no
    // Authorization header.
    impl_->jobs.push_back({id, path, std::move(body), withTicket ? ticket_ : std::string()});
    impl_->wake.notify_one();
}

void BackendClient::Pump() {
    std::vector<Impl::Done> finished;
    {
        std::lock_guard lock(impl_->mutex);
        // Taking the whole list at once keeps the lock short. The handlers then run without it,
        // which they need, as a handler may call Send and that locks the same mutex.
        finished.swap(impl_->done);
    }
    for (const Impl::Done& d : finished) {
        auto it = impl_->pending.find(d.id);
        if (it == impl_->pending.end()) continue; // it timed out already
        // The entry is removed before its handler runs, so pendingRequests() no longer counts it
        // there and the handler is free to send a new request.
        auto handle = std::move(it->second.handle);
        impl_->pending.erase(it);
        handle(Impl::Interpret(d));
    }
    // Deadlines are checked after the finished answers are handed out, so an answer already here
    // wins even if its deadline has just passed.
    double now = SteadyNow();
    // Late handlers are collected first and called after the walk, since one that sends again adds
    // to the map being walked. Should a late answer still arrive, the lookup above no longer finds
    // its number and drops it.
    std::vector<std::function<void(const Reply&)>> late;
    for (auto it = impl_->pending.begin(); it != impl_->pending.end();) {
        if (it->second.deadline <= now) {
            late.push_back(std::move(it->second.handle));
            it = impl_->pending.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& handle : late) {
        Reply r;
        r.error = ClientError(backend::Error::RequestTimeout, "The game server did not answer in time");
        handle(r);
    }
}

// Lets the newest successful sign-in win, whatever order the answers take. If sign-ins 1 and 2 are
// sent and 2 answers first, the applied serial becomes 2; the answer to 1 then fails 1 > 2, leaves
// the session alone and reports current as false. A failed sign-in does not get here, so an
// earlier success stays in force.
void BackendClient::ApplyLogin(uint64_t serial, const std::string& ticket, int64_t expiresIn,
                               const std::string& playerId, bool& current) {
    current = serial > appliedLoginSerial_;
    if (!current) return;
    appliedLoginSerial_ = serial;
    ticket_ = ticket;
    playerId_ = playerId;
    // Counted from the moment the answer is handled. An expiresIn of 3600 gives an hour; zero,
    // negative or absent gives 24 * 3600 = 86400 seconds.
    ticketExpires_ = SteadyNow() + static_cast<double>(expiresIn > 0 ? expiresIn : 24 * 3600);
}

namespace {

// Carries an error over to the result type a callback expects; ok stays false and value stays at
// its default.
template <class T>
BackendResult<T> Failure(const BackendError& e) {
    BackendResult<T> r;
    r.error = e;
    return r;
}

// Reads what it can: a missing or non-array list gives an empty board, entries that are not
// objects are skipped, and absent fields become empty texts or 0. The server's order is kept.
std::vector<LeaderboardEntry> ReadBoard(const Json& body) {
    std::vector<LeaderboardEntry> out;
    // value() returns a new object; binding it to a const reference keeps it alive until the
    // function ends.
    const Json& list = body.value(backend::Field::leaderboard, Json::array());
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        if (!e.is_object()) continue;
        LeaderboardEntry entry;
        entry.displayName = e.value(backend::Field::displayName, "");
        entry.playerId = e.value(backend::Field::playerId, "");
        entry.position = e.value(backend::Field::position, 0);
        entry.statValue = e.value(backend::Field::statValue, 0);
        out.push_back(std::move(entry));
    }
    return out;
}

Value ToValue(const Json& j) {
    if (j.is_boolean()) return Value(j.get<bool>());
    // Integers are tested before numbers in general, because is_number() is true for them as well:
    // 3 becomes an int, 3.0 a double.
    if (j.is_number_integer()) return Value(static_cast<int>(j.get<int64_t>()));
    if (j.is_number()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    // Null, arrays and objects are kept as their JSON text, so null becomes the text "null".
    return Value(j.dump());
}

Json ToJson(const Value& v) {
    switch (v.Kind()) {
    case ValueKind::Bool: return v.AsBool();
    case ValueKind::Int: return v.AsInt();
    case ValueKind::Float: return v.AsFloat();
    // Other kinds go out as text, with ToText() filling in when AsString() is empty.
    default: return v.AsString().empty() ? Json(v.ToText()) : Json(v.AsString());
    }
}

} // namespace

void BackendClient::LoginWithDeviceId(const std::string& deviceId, BackendCallback<LoginResult> done) {
    // The serial is taken when the request is made, not when it is answered, so ApplyLogin can
    // tell which sign-in was asked for last.
    uint64_t serial = ++loginSerial_;
    Json body{{backend::Field::titleId, settings_.titleId},
              {backend::Field::deviceId, deviceId},
              {backend::Field::createAccount, false}};
    Send(backend::Path::LoginWithDevice, body.dump(), false, [this, serial, done](const Reply& r) {
        if (!r.ok) return done(Failure<LoginResult>(r.error));
        BackendResult<LoginResult> out;
        out.ok = true;
        out.value.playerId = r.body.value(backend::Field::playerId, "");
        out.value.displayName = r.body.value(backend::Field::displayName, "");
        // Applied before done runs, so the callback already sees the new session, and
        // out.value.current is filled in by this call.
        ApplyLogin(serial, r.body.value(backend::Field::sessionTicket, ""), r.body.value(backend::Field::expiresIn, 0),
                   out.value.playerId, out.value.current);
        done(out);
    });
}

void BackendClient::LoginWithEmailAddress(const std::string& email, const std::string& password,
                                          BackendCallback<LoginResult> done, bool becomeSession) {
    // Serial 0 marks a mere check of the account. Real serials start at 1, since the counter is
    // raised before use.
    uint64_t serial = becomeSession ? ++loginSerial_ : 0;
    Json body{{backend::Field::titleId, settings_.titleId}, {backend::Field::email, email}, {backend::Field::password, password}};
    Send(backend::Path::LoginWithEmail, body.dump(), false, [this, serial, done](const Reply& r) {
        if (!r.ok) return done(Failure<LoginResult>(r.error));
        BackendResult<LoginResult> out;
        out.ok = true;
        out.value.playerId = r.body.value(backend::Field::playerId, "");
        out.value.displayName = r.body.value(backend::Field::displayName, "");
        // With serial 0 the ticket in the answer is dropped and current keeps its default, false.
        if (serial != 0) ApplyLogin(serial, r.body.value(backend::Field::sessionTicket, ""), r.body.value(backend::Field::expiresIn, 0),
                   out.value.playerId, out.value.current);
        done(out);
    });
}

void BackendClient::RegisterUser(const std::string& email, const std::string& password, const std::string& displayName,
                                 bool signIn, BackendCallback<LoginResult> done, bool becomeSession) {
    // A serial is drawn only if the new account is to be signed in and to become this client's
    // session; otherwise a sign-in under way keeps its place in the order.
    uint64_t serial = signIn && becomeSession ? ++loginSerial_ : 0;
    Json body{{backend::Field::titleId, settings_.titleId},
              {backend::Field::email, email},
              {backend::Field::password, password},
              {backend::Field::signIn, signIn}};
    // An empty name is left out of the request altogether, as when AuthService creates an account.
    if (!displayName.empty()) body[backend::Field::displayName] = displayName;
    Send(backend::Path::Register, body.dump(), false, [this, serial, done](const Reply& r) {
        if (!r.ok) return done(Failure<LoginResult>(r.error));
        BackendResult<LoginResult> out;
        out.ok = true;
        out.value.playerId = r.body.value(backend::Field::playerId, "");
        out.value.displayName = r.body.value(backend::Field::displayName, "");
        if (serial != 0)
            ApplyLogin(serial, r.body.value(backend::Field::sessionTicket, ""),
                       r.body.value(backend::Field::expiresIn, 0), out.value.playerId, out.value.current);
        done(out);
    });
}

void BackendClient::LinkDeviceId(const std::string& deviceId, bool forceLink, BackendCallback<NoReply> done) {
    Json body{{backend::Field::deviceId, deviceId}, {backend::Field::forceLink, forceLink}};
    // Goes out with the ticket, as the body does not say which account the device is for.
    Send(backend::Path::LinkDevice, body.dump(), true, [done](const Reply& r) {
        if (!r.ok) return done(Failure<NoReply>(r.error));
        done(BackendResult<NoReply>{true, {}, {}});
    });
}

void BackendClient::UpdateUserTitleDisplayName(const std::string& displayName, BackendCallback<std::string> done) {
    Json body{{backend::Field::displayName, displayName}};
    Send(backend::Path::DisplayName, body.dump(), true, [done](const Reply& r) {
        if (!r.ok) return done(Failure<std::string>(r.error));
        // Hands back the name in the server's answer, not the one asked for; it is empty if the
        // answer has none.
        done(BackendResult<std::string>{true, r.body.value(backend::Field::displayName, ""), {}});
    });
}

void BackendClient::SendAccountRecoveryEmail(const std::string& email, BackendCallback<NoReply> done) {
    Json body{{backend::Field::titleId, settings_.titleId}, {backend::Field::email, email}};
    // Needs no ticket: the address in the body names the account, so a player who cannot sign in
    // can still ask.
    Send(backend::Path::Recovery, body.dump(), false, [done](const Reply& r) {
        if (!r.ok) return done(Failure<NoReply>(r.error));
        done(BackendResult<NoReply>{true, {}, {}});
    });
}

void BackendClient::UpdatePlayerStatistics(const std::vector<StatisticUpdate>& updates, BackendCallback<NoReply> done) {
    Json list = Json::array();
    // The updates travel together in one request. An empty vector is still sent, with an empty
    // list.
    for (const auto& u : updates) list.push_back({{backend::Field::name, u.name}, {backend::Field::value, u.value}});
    Send(backend::Path::Statistics, Json{{backend::Field::statistics, list}}.dump(), true, [done](const Reply& r) {
        if (!r.ok) return done(Failure<NoReply>(r.error));
        done(BackendResult<NoReply>{true, {}, {}});
    });
}

void BackendClient::GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                                   BackendCallback<std::vector<LeaderboardEntry>> done) {
    Json body{{backend::Field::statisticName, statistic},
              {backend::Field::startPosition, startPosition},
              {backend::Field::maxResultsCount, maxResults}};
    Send(backend::Path::LeaderboardTop, body.dump(), true, [done](const Reply& r) {
        if (!r.ok) return done(Failure<std::vector<LeaderboardEntry>>(r.error));
        done(BackendResult<std::vector<LeaderboardEntry>>{true, ReadBoard(r.body), {}});
    });
}

void BackendClient::GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                               BackendCallback<std::vector<LeaderboardEntry>> done) {
    Json body{{backend::Field::statisticName, statistic}, {backend::Field::maxResultsCount, maxResults}};
    // No start position and no player id are sent; the ticket is what tells the server who is
    // asking.
    Send(backend::Path::LeaderboardAround, body.dump(), true, [done](const Reply& r) {
        if (!r.ok) return done(Failure<std::vector<LeaderboardEntry>>(r.error));
        done(BackendResult<std::vector<LeaderboardEntry>>{true, ReadBoard(r.body), {}});
    });
}

void BackendClient::GetRemoteSettings(BackendCallback<std::map<std::string, Value>> done) {
    // Sent without a ticket, so the settings can be fetched before anyone signs in.
    Send(backend::Path::Settings, "{}", false, [done](const Reply& r) {
        if (!r.ok) return done(Failure<std::map<std::string, Value>>(r.error));
        BackendResult<std::map<std::string, Value>> out;
        out.ok = true;
        // A missing or malformed settings object still counts as success, with an empty map.
        const Json& s = r.body.value(backend::Field::settings, Json::object());
        if (s.is_object())
            for (auto it = s.begin(); it != s.end(); ++it) out.value[it.key()] = ToValue(*it);
        done(out);
    });
}

std::string AnalyticsJsonLine(const AnalyticsEvent& e) {
    Json params = Json::object();
    for (const auto& [k, v] : e.params) params[k] = ToJson(v);
    // An indent of -1 puts the JSON on one line, and line breaks inside texts are escaped. Bytes
    // that are not valid UTF-8 are replaced, where the default would throw.
    return Json{{backend::Field::name, e.name}, {backend::Field::params, params}, {backend::Field::time, e.time}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

void BackendClient::SendAnalytics(const std::vector<AnalyticsEvent>& events, BackendCallback<NoReply> done) {
    Json list = Json::array();
    for (const auto& e : events) {
        Json params = Json::object();
        for (const auto& [k, v] : e.params) params[k] = ToJson(v);
        list.push_back({{backend::Field::name, e.name}, {backend::Field::params, params}, {backend::Field::time, e.time}});
    }
    // The ticket goes along only while the session is live. Before a sign-in or after the session
    // ran out, the events are sent without one instead of with a stale ticket.
    Send(backend::Path::Analytics, Json{{backend::Field::events, list}}.dump(), IsClientLoggedIn(), [done](const Reply& r) {
        if (!r.ok) return done(Failure<NoReply>(r.error));
        done(BackendResult<NoReply>{true, {}, {}});
    });
}

} // namespace vel
