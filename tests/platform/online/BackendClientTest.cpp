// The backend client against a real server on loopback: answers come on the main thread
// during a frame, every request ends (a silent server times out, a missing one fails at once),
// a late answer of an older sign-in never replaces a newer session, and shutting down does
// not wait for a server that does not answer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <httplib.h>

#include <thread>

#include "platform/online/BackendProtocol.h"
#include "platform/online/OnlineServices.h"
#include "support/LocalBackend.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

using Clock = std::chrono::steady_clock;

// A server that takes requests and answers whatever the test says, after a delay per path.
struct ScriptedServer {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    // Read on the server's threads without a lock, so a test must fill it before it sends the
    // first request.
    std::map<std::string, std::pair<int, std::string>> answers; // path -> (delay ms, body)
    // Atomic because the destructor sets it on the test's thread while handlers poll it on theirs.
    std::atomic<bool> stopping{false};
    ScriptedServer() {
        // One handler takes each POST path; a path without a scripted answer gets a 404.
        http.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = answers.find(req.path);
            if (it == answers.end()) {
                res.status = 404;
                return;
            }
            // The delay is slept in slices of 5 ms, so that a stopping server cuts it short
            // instead of sitting it out.
            auto until = Clock::now() + std::chrono::milliseconds(it->second.first);
            while (!stopping && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(it->second.second, "application/json");
        });
        // The system picks a free port. Binding happens before the thread starts, so the port is
        // known to the test at once, and the constructor returns only when the server is running.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ScriptedServer() {
        // The flag goes first so that handlers leave their delay, then the server stops listening,
        // and the join comes last because destroying a thread that was not joined ends the
        // program.
        stopping = true;
        http.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Members are destroyed in reverse order, so the services go first, while the engine and
// preferences they were built on still exist.
struct OnlineWorld {
    TempPrefs prefs;
    Engine engine;
    std::unique_ptr<OnlineServices> online;
    explicit OnlineWorld(BackendSettings s) { online = std::make_unique<OnlineServices>(engine, OnlineSettings{s}); }
    BackendClient& backend() { return online->backend(); }
};

TEST(BackendClient, AnswersComeOnTheMainThreadDuringAFrame) {
    LocalBackend server;
    // The 300 is read back below as the player's Points on the leaderboard.
    server.Seed("ace@example.com", "Ace", 300);
    OnlineWorld w({.url = server.url()});
    auto main = std::this_thread::get_id();
    bool done = false, onMain = false, inFrame = false;
    BackendResult<LoginResult> result;
    w.backend().LoginWithEmailAddress("ace@example.com", "secret", [&](const BackendResult<LoginResult>& r) {
        done = true;
        onMain = std::this_thread::get_id() == main;
        inFrame = w.engine.inFrame();
        result = r;
    });
    // Holds however fast the server is, because the answer is handed over only in a frame, and
    // none has run yet.
    EXPECT_FALSE(done) << "nothing is answered inside the call";
    ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return done; }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(inFrame);
    ASSERT_TRUE(result.ok) << result.error.Report();
    EXPECT_EQ(result.value.displayName, "Ace");
    // True because no later sign-in has replaced this one; the test of two sign-ins shows the
    // other case.
    EXPECT_TRUE(result.value.current);
    EXPECT_TRUE(w.backend().IsClientLoggedIn());

    std::vector<LeaderboardEntry> top;
    // A failed request would leave the list empty, so the wait below would run out and fail the
    // test.
    w.backend().GetLeaderboard("Points", 0, 3, [&](const BackendResult<std::vector<LeaderboardEntry>>& r) { top = r.value; });
    ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return !top.empty(); }));
    EXPECT_EQ(top[0].displayName, "Ace");
    EXPECT_EQ(top[0].statValue, 300);
    EXPECT_EQ(w.backend().pendingRequests(), 0);
}

TEST(BackendClient, EveryRequestEndsWhateverTheServerDoes) {
    struct Case {
        const char* what;
        std::string url;
        const char* code;
    };
    ScriptedServer silent;
    // Ten times the client's limit of 300 ms, so the client has to give up by itself.
    silent.answers[backend::Path::LoginWithEmail] = {3000, "{}"}; // answers far too late
    int closedPort;
    {
        // Starting a server and letting it go yields a port that was free a moment ago and has no
        // listener now.
        ScriptedServer gone;
        closedPort = gone.port;
    }
    const Case cases[] = {
        {"a server that does not answer in time", silent.url(), backend::Error::RequestTimeout},
        {"no server at the address", "http://127.0.0.1:" + std::to_string(closedPort), backend::Error::ConnectionError},
        {"no server set up", "", backend::Error::NotConfigured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case, so no session or pending request carries over from the one
        // before.
        OnlineWorld w({.url = c.url, .connectTimeoutMs = 300, .requestTimeoutMs = 300});
        bool done = false;
        BackendError error;
        auto start = Clock::now();
        w.backend().LoginWithEmailAddress("ace@example.com", "secret", [&](const BackendResult<LoginResult>& r) {
            done = true;
            EXPECT_FALSE(r.ok);
            error = r.error;
        });
        ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return done; }, 3.0));
        EXPECT_EQ(error.code, c.code) << error.Report();
        // The bound lies well above the 300 ms limits and well below the 3000 ms the silent server
        // takes, so waiting for the server's answer would be noticed.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_FALSE(w.backend().IsClientLoggedIn());
    }
}

TEST(BackendClient, AnOlderSignInAnsweringLateDoesNotReplaceANewerSession) {
    ScriptedServer s;
    // The device sign-in is sent first but answered after 400 ms, and the e-mail one is answered
    // at once, so the answers come back in the reverse order of the requests.
    s.answers[backend::Path::LoginWithDevice] = {400, R"({"playerId":"DEVICE","displayName":"D","sessionTicket":"t1","expiresIn":60})"};
    s.answers[backend::Path::LoginWithEmail] = {0, R"({"playerId":"EMAIL","displayName":"E","sessionTicket":"t2","expiresIn":60})"};
    OnlineWorld w({.url = s.url()});
    std::vector<std::pair<std::string, bool>> answers;
    auto record = [&](const BackendResult<LoginResult>& r) { answers.emplace_back(r.value.playerId, r.value.current); };
    w.backend().LoginWithDeviceId("0123456789abcdef0123", record);
    w.backend().LoginWithEmailAddress("ace@example.com", "secret", record);
    ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], std::make_pair(std::string("EMAIL"), true));
    // The late answer still reaches its callback with its own player, but is marked as not
    // current, and the session stays with EMAIL.
    EXPECT_EQ(answers[1], std::make_pair(std::string("DEVICE"), false));
    EXPECT_EQ(w.backend().playerId(), "EMAIL");
}

// A server worker serves one connection at a time, for as long as it stays open: a client
// that kept its connection after an answer would hold that worker for the server's idle
// time (seconds), and the players after it would wait, or time out, behind one idle game.
TEST(BackendClient, AnotherPlayerIsAnsweredWhileTheFirstStaysSignedIn) {
    // With a single worker, one connection left open is enough to block the next player.
    LocalBackend server([](backend::BackendConfig& c) { c.threads = 1; });
    server.Seed("ace@example.com", "Ace", 300);
    server.Seed("bee@example.com", "Bee", 200);
    OnlineWorld first({.url = server.url()});
    // The limit of 2 s turns a blocked worker into a failed sign-in. The first world stays alive
    // until the end of the test, so its client is still there while the second signs in.
    OnlineWorld second({.url = server.url(), .connectTimeoutMs = 2000, .requestTimeoutMs = 2000});
    auto signIn = [](OnlineWorld& w, const std::string& email) {
        // The callback shares ownership of the result, so an answer that comes after the wait has
        // run out does not write to a variable that is gone.
        auto result = std::make_shared<std::optional<BackendResult<LoginResult>>>();
        w.backend().LoginWithEmailAddress(email, "secret", [result](const BackendResult<LoginResult>& r) { *result = r; });
        EXPECT_TRUE(RunUntilAnswered(w.engine, [&] { return result->has_value(); })) << email;
        // Without an answer the wait above has already failed the test, and a default result is
        // returned.
        return result->value_or(BackendResult<LoginResult>{});
    };
    BackendResult<LoginResult> a = signIn(first, "ace@example.com");
    ASSERT_TRUE(a.ok) << a.error.Report();
    BackendResult<LoginResult> b = signIn(second, "bee@example.com");
    ASSERT_TRUE(b.ok) << b.error.Report();
    EXPECT_EQ(b.value.displayName, "Bee");
}

TEST(BackendClient, ShuttingDownDoesNotWaitForASilentServer) {
    // Declared outside the inner block, so the server outlives the client and its own shutdown is
    // not part of the measured time.
    ScriptedServer silent;
    silent.answers[backend::Path::Statistics] = {5000, "{}"};
    auto start = Clock::now();
    {
        // Both the server's delay of 5 s and the request limit of 10 s exceed the 2.5 s allowed
        // below, so the test passes only if shutting down abandons the request.
        OnlineWorld w({.url = silent.url(), .requestTimeoutMs = 10000});
        w.backend().UpdatePlayerStatistics({{"Points", 5}}, [](const BackendResult<NoReply>&) {});
        // A few frames give the request a chance to get under way before the world is destroyed.
        w.engine.RunFrames(3, 1.f / 60.f);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(RemoteSettingsAndAnalytics, SettingsArriveAndEventsReachTheBackend) {
    LocalBackend server;
    std::string error;
    // Settings are given as JSON text: the bare 2 is read back as a number, and the quoted value
    // below as a string without its quotes.
    ASSERT_TRUE(server.service().SetSetting("PhotonServerHostType", "2", &error));
    ASSERT_TRUE(server.service().SetSetting("ServerAddress", "\"10.0.0.5\"", &error));
    OnlineWorld w({.url = server.url()});
    std::vector<std::tuple<bool, bool, int>> completions;
    // Subscribed before Fetch so that the completion cannot be missed.
    w.online->remoteSettings().Completed.Subscribe([&](bool a, bool b, int c) { completions.emplace_back(a, b, c); });
    w.online->remoteSettings().Fetch();
    ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return !completions.empty(); }));
    EXPECT_EQ(completions[0], std::make_tuple(true, true, 200));
    EXPECT_EQ(w.online->remoteSettings().GetInt("PhotonServerHostType"), 2);
    EXPECT_EQ(w.online->remoteSettings().GetString("ServerAddress"), "10.0.0.5");
    EXPECT_EQ(w.online->remoteSettings().GetInt("Missing", 0), 0);

    // CustomEvent is called without an engine, so the scope names the one whose analytics take the
    // events.
    EngineScope scope(w.engine);
    EXPECT_TRUE(Analytics::CustomEvent("LeaderboardShared"));
    EXPECT_TRUE(Analytics::CustomEvent("FreeFlightStarted", {{"Aircraft", Value("Hawk")}}));
    // Sends what is queued now, so the test need not wait for a send to come due.
    w.online->analytics().Flush();
    ASSERT_TRUE(RunUntilAnswered(w.engine, [&] { return w.online->analytics().sentEvents() == 2; }));
    EXPECT_EQ(w.online->analytics().queued(), 0u);
}

TEST(RemoteSettingsAndAnalytics, WithoutABackendEventsBecomeLinesOfALocalFile) {
    OnlineWorld w(BackendSettings{});
    EngineScope scope(w.engine);
    EXPECT_TRUE(Analytics::CustomEvent("CareerNavClicked"));
    EXPECT_TRUE(Analytics::CustomEvent("FreeFlightStarted", {{"Aircraft", Value("Hawk")}, {"Tries", Value(2)}}));
    // Line breaks and quotes in both the name and a parameter: written as they are, they would
    // split the event over several lines or break its JSON.
    EXPECT_TRUE(Analytics::CustomEvent("Odd\nname \"quoted\"", {{"Text", Value("line one\nline two")}}));
    Analytics& a = w.online->analytics();
    // No frame has run, so without a backend the events are written during the call itself and
    // none stays queued.
    EXPECT_EQ(a.writtenEvents(), 3);
    EXPECT_EQ(a.queued(), 0u);
    ASSERT_EQ(a.recent().size(), 3u);
    EXPECT_EQ(a.recent()[1].name, "FreeFlightStarted");
    EXPECT_EQ(a.file(), (w.prefs.dir / "analytics.jsonl").string());
    std::ifstream in(a.file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << "one line per event, breaks inside escaped";
    // rfind with start 0 compares only the beginning of the line, because the time that follows
    // differs from run to run.
    EXPECT_EQ(lines[0].rfind("{\"name\":\"CareerNavClicked\",\"params\":{},\"time\":", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("\"params\":{\"Aircraft\":\"Hawk\",\"Tries\":2}"), std::string::npos) << lines[1];
    // The doubled backslash matches a backslash and an n in the file, not a real line break.
    EXPECT_NE(lines[2].find("line one\\nline two"), std::string::npos) << lines[2];
}

} // namespace
} // namespace vel
