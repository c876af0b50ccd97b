// PlayFabAuth and FirebaseManager against a real backend: the outcome texts the screens show,
// the device link made once and used for a silent sign-in at the next start, the display name
// sent only when it differs, a gone link that sends the player back to e-mail, and a silent
// sign-in still in flight that never answers for an e-mail one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "accounts/FirebaseManager.h"
#include "accounts/PlayFabAuth.h"
#include "settings/PrefKeys.h"
#include "platform/online/BackendProtocol.h"
#include "platform/prefs/Prefs.h"
#include "tests/accounts/AccountsTestUtil.h"

namespace vel {
namespace {

// The entity lives in the world's current engine, so the returned pointer must not be used after
// Restart or Stop.
PlayFabAuth* MakeAuth(AccountsWorld& w) {
    auto* auth = Entity::Create("Accounts")->AddComponent<PlayFabAuth>();
    w.Frames(1); // before the first frame: the silent sign-in, when the device is linked
    return auth;
}

// Runs frames until this request has its outcome, for up to 10 seconds by default. Pass only the
// latest request: the text is also compared with AuthResult, which shows the last one. On a
// timeout the expectation fails and the test goes on.
std::string Outcome(AccountsWorld& w, PlayFabAuth* auth, uint64_t request) {
    std::string text;
    EXPECT_TRUE(w.RunUntil([&] { return auth->OutcomeOf(request, text); }));
    EXPECT_EQ(auth->AuthResult(), text) << "the last request's outcome is the one shown";
    return text;
}

// The steps share one server and build on each other: the account registered first is the one that
// the duplicate, wrong password, recovery and sign-in steps use.
TEST(PlayFabAuth, OutcomeTextsComeFromTheServersAnswers) {
    LocalBackend server;
    AccountsWorld w(server.url());
    PlayerPrefs::SetString(PrefKeys::Username, "Maverick");
    auto* auth = MakeAuth(w);
    // The title id AccountsWorld puts in its backend settings.
    EXPECT_EQ(auth->titleId, "veltrane");
    int loggedIn = 0;
    // Subscribed before the first request, so the count covers the whole test and can show that
    // registering and the failed sign-in raise nothing.
    auth->LoggedIn.Subscribe([&] { ++loggedIn; });
    LogCapture log;

    uint64_t reg = auth->TryRegisterNewUser("ace@example.com", "secret");
    // Checked before any further frame runs, while the answer cannot have been shown yet.
    EXPECT_EQ(auth->AuthResult(), "") << "emptied while the request runs";
    EXPECT_EQ(Outcome(w, auth, reg), "<color=lime>Registration Successful</color>");
    EXPECT_FALSE(auth->IsLoggedIn()) << "registering does not sign in";
    EXPECT_EQ(loggedIn, 0);
    EXPECT_TRUE(log.Contains("New user registered with player id ", LogLevel::Info));
    // The password sent with the registration must never reach the log.
    EXPECT_FALSE(log.Contains("secret"));

    struct Case {
        const char* what;
        std::function<uint64_t()> start;
        const char* shown;
    };
    // The first case differs from the registered address only in letter case, so the server has to
    // compare addresses without regard to it. The password 12345 has five characters, one under
    // the minimum of six.
    const Case cases[] = {
        {"the same address again", [&] { return auth->TryRegisterNewUser("ACE@example.com", "secret"); },
         "<color=red> An account with this email address already exists</color>"},
        {"a short password", [&] { return auth->TryRegisterNewUser("b@example.com", "12345"); },
         "<color=red> The password must be at least 6 characters long</color>"},
        {"a wrong password", [&] { return auth->TrySignIn("ace@example.com", "wrong!"); },
         "<color=red> Invalid email address or password</color>"},
        {"recovery mail", [&] { return auth->SendPasswordResetMail("ace@example.com"); },
         "<color=lime>Password recovery email sent succesfully</color>"},
        {"recovery mail without an address", [&] { return auth->SendPasswordResetMail("ace"); },
         "<color=red> Please enter a valid email address</color>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c.start() sends the request, and Outcome waits for exactly the id it returns.
        EXPECT_EQ(Outcome(w, auth, c.start()), c.shown);
    }
    EXPECT_TRUE(log.Contains("InvalidEmailOrPassword: Invalid email address or password", LogLevel::Error))
        << "the whole report goes to the log";

    EXPECT_EQ(Outcome(w, auth, auth->TrySignIn("ace@example.com", "secret")), "<color=lime>Sign In Successfull</color>");
    EXPECT_TRUE(auth->IsLoggedIn());
    EXPECT_EQ(auth->PlayerPlayfabId().size(), 16u);
    // One successful sign-in, one event, although a registration and a failed sign-in came before
    // it.
    EXPECT_EQ(loggedIn, 1);
}

// Covers two runs of the game on the same preferences: the first signs in by e-mail and links the
// device, the second signs in with no call from the test.
TEST(PlayFabAuth, LinksTheDeviceOnceAndSignsInSilentlyAtTheNextStart) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    AccountsWorld w(server.url());
    PlayerPrefs::SetString(PrefKeys::Username, "Ace");
    auto* auth = MakeAuth(w);
    EXPECT_EQ(w.backend().SentCount(backend::Path::LoginWithDevice), 0) << "no link yet: no silent sign-in";
    // The second pass finds the device already marked as linked, so it must not send another link
    // request.
    for (int i = 0; i < 2; ++i) {
        uint64_t r = auth->TrySignIn("ace@example.com", "secret");
        ASSERT_EQ(Outcome(w, auth, r), "<color=lime>Sign In Successfull</color>");
        // A sign-in can start follow-up requests after its outcome is shown. Waiting until none is
        // pending makes the counts below final.
        ASSERT_TRUE(w.RunUntil([&] { return w.backend().pendingRequests() == 0; }));
    }
    EXPECT_EQ(w.backend().SentCount(backend::Path::LinkDevice), 1) << "two sign-ins, one link";
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::DeviceIdLinked), "yes");
    std::string id = auth->PlayerPlayfabId();

    // Restart keeps the preferences, and with them the link mark, but builds a new client whose
    // counts start from zero. That is why the counts below cover the second run alone.
    w.Restart(server.url());
    auto* again = MakeAuth(w);
    ASSERT_TRUE(w.RunUntil([&] { return again->IsLoggedIn(); }));
    EXPECT_EQ(again->PlayerPlayfabId(), id);
    EXPECT_EQ(again->AuthResult(), "<color=lime>Sign In Successfull</color>");
    EXPECT_TRUE(w.backend().IsClientLoggedIn());
    EXPECT_EQ(w.backend().SentCount(backend::Path::LoginWithEmail), 0) << "no screen, no password";
    EXPECT_EQ(w.backend().SentCount(backend::Path::LoginWithDevice), 1);
    EXPECT_EQ(w.backend().SentCount(backend::Path::LinkDevice), 0);
}

// One client serves the whole test, so the display name count adds up: 0 while the names match, 1
// after the change to Goose, 2 after the stored name is deleted.
TEST(PlayFabAuth, SendsTheDisplayNameOnlyWhenItDiffers) {
    LocalBackend server;
    server.Seed("ace@example.com", "Maverick", 10);
    AccountsWorld w(server.url());
    // Equal to the name the account was seeded with, so the first sign-in has nothing to send.
    PlayerPrefs::SetString(PrefKeys::Username, "Maverick");
    auto* auth = MakeAuth(w);
    ASSERT_EQ(Outcome(w, auth, auth->TrySignIn("ace@example.com", "secret")), "<color=lime>Sign In Successfull</color>");
    ASSERT_TRUE(w.RunUntil([&] { return w.backend().pendingRequests() == 0; }));
    EXPECT_EQ(w.backend().SentCount(backend::Path::DisplayName), 0);

    PlayerPrefs::SetString(PrefKeys::Username, "Goose");
    ASSERT_EQ(Outcome(w, auth, auth->TrySignIn("ace@example.com", "secret")), "<color=lime>Sign In Successfull</color>");
    ASSERT_TRUE(w.RunUntil([&] { return w.backend().pendingRequests() == 0; }));
    EXPECT_EQ(w.backend().SentCount(backend::Path::DisplayName), 1);
    std::vector<LeaderboardEntry> top;
    // Reads the name back from the server, which shows that the request took effect and was not
    // merely sent.
    w.backend().GetLeaderboard("Points", 0, 3, [&](const BackendResult<std::vector<LeaderboardEntry>>& r) { top = r.value; });
    // ASSERT and not EXPECT, since top[0] below would be out of range on an empty list.
    ASSERT_TRUE(w.RunUntil([&] { return !top.empty(); }));
    EXPECT_EQ(top[0].displayName, "Goose");

    // A stored name nobody set reads "NoName".
    PlayerPrefs::DeleteKey(PrefKeys::Username);
    // With the key gone the name reads NoName, which differs from the server's Goose and is
    // therefore sent.
    ASSERT_EQ(Outcome(w, auth, auth->TrySignIn("ace@example.com", "secret")), "<color=lime>Sign In Successfull</color>");
    ASSERT_TRUE(w.RunUntil([&] { return w.backend().pendingRequests() == 0; }));
    EXPECT_EQ(w.backend().SentCount(backend::Path::DisplayName), 2);
}

TEST(PlayFabAuth, AGoneDeviceLinkSendsThePlayerBackToEmailAndLinksAgain) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    AccountsWorld w(server.url());
    PlayerPrefs::SetString(PrefKeys::DeviceIdLinked, "yes"); // but the server never heard of this device
    auto* auth = MakeAuth(w);
    // The silent sign-in gives the test no request id, so the wait is for any text to appear.
    ASSERT_TRUE(w.RunUntil([&] { return !auth->AuthResult().empty(); }));
    EXPECT_EQ(auth->AuthResult(), "<color=red> This device is not linked to an account</color>");
    EXPECT_FALSE(auth->IsLoggedIn());
    // The mark has to be reset, or each later start would try the dead link again and the next
    // e-mail sign-in would not make a new one.
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::DeviceIdLinked), "no");

    ASSERT_EQ(Outcome(w, auth, auth->TrySignIn("ace@example.com", "secret")), "<color=lime>Sign In Successfull</color>");
    // The mark is written when the link request is answered, which can be later than the sign-in
    // outcome, so it is waited for separately.
    ASSERT_TRUE(w.RunUntil([&] { return PlayerPrefs::GetString(PrefKeys::DeviceIdLinked) == "yes"; }));
    EXPECT_EQ(w.backend().SentCount(backend::Path::LinkDevice), 1);
}

TEST(PlayFabAuth, ASilentSignInStillInFlightNeverAnswersForTheEmailSignIn) {
    // The device sign-in answers late and well; the e-mail sign-in answers at once and badly.
    httplib::Server fake;
    std::atomic<bool> stopping{false};
    fake.Post(backend::Path::LoginWithDevice, [&](const httplib::Request&, httplib::Response& res) {
        // Up to 60 waits of 5 ms, about 300 ms in all, which leaves the e-mail answer time to
        // arrive first. The stopping flag cuts the wait short at the end of the test.
        for (int i = 0; i < 60 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content(R"({"playerId":"DEVICEPLAYER","displayName":"NoName","sessionTicket":"t","expiresIn":600})",
                        "application/json");
    });
    fake.Post(backend::Path::LoginWithEmail, [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"InvalidEmailOrPassword","errorMessage":"Invalid email address or password"})",
                        "application/json");
    });
    // Lets the system pick a free port, so test runs side by side do not collide.
    int port = fake.bind_to_any_port("127.0.0.1");
    std::thread serve([&] { fake.listen_after_bind(); });
    while (!fake.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // The inner scope ends the world, and with it the client, before the server is stopped
        // below.
        AccountsWorld w("http://127.0.0.1:" + std::to_string(port));
        PlayerPrefs::SetString(PrefKeys::DeviceIdLinked, "yes");
        // The frame run inside MakeAuth starts the device sign-in, so it is already in flight when
        // the e-mail request is sent.
        auto* auth = MakeAuth(w);
        uint64_t email = auth->TrySignIn("ace@example.com", "wrong!");
        EXPECT_EQ(Outcome(w, auth, email), "<color=red> Invalid email address or password</color>");
        // The device answer arrives only now, after the e-mail one has failed.
        ASSERT_TRUE(w.RunUntil([&] { return auth->IsLoggedIn(); }));
        EXPECT_EQ(auth->PlayerPlayfabId(), "DEVICEPLAYER") << "the silent sign-in still signs the player in";
        EXPECT_EQ(auth->AuthResult(), "<color=red> Invalid email address or password</color>")
            << "but the screen keeps the e-mail sign-in's own outcome";
        std::string own;
        // The outcome stored under the e-mail request's id must also survive the late device
        // answer, not only the text on screen.
        EXPECT_TRUE(auth->OutcomeOf(email, own));
        EXPECT_EQ(own, "<color=red> Invalid email address or password</color>");
    }
    stopping = true;
    // Stopping ends listen_after_bind on the other thread, which lets the join return before the
    // server object is destroyed.
    fake.stop();
    serve.join();
}

// The text is cut after the first colon only, so later colons stay: "A: b: c" gives " b: c". A
// report without a colon is shown whole.
TEST(PlayFabAuth, TheReportTailKeepsTheSpaceAfterTheColon) {
    EXPECT_EQ(PlayFabAuth::FailureText("Code: message"), "<color=red> message</color>");
    EXPECT_EQ(PlayFabAuth::FailureText("no colon"), "<color=red>no colon</color>");
    EXPECT_EQ(PlayFabAuth::FailureText("A: b: c"), "<color=red> b: c</color>");
}

// The cases run in order on one server: the first creates the account that the next four rely on.
TEST(FirebaseManager, TheSecondClientAnswersOnTheMainThreadWithItsOwnTexts) {
    LocalBackend server;
    AccountsWorld w(server.url());
    LogCapture log;
    auto* fm = Entity::Create("Firebase")->AddComponent<FirebaseManager>();
    // The service is not there at once; it appears while frames run, so nothing may be asked of it
    // before this.
    ASSERT_TRUE(w.RunUntil([&] { return fm->auth() != nullptr; }));
    auto main = std::this_thread::get_id();
    bool onMain = true;
    // Results are joined with and, so a single callback on another thread leaves onMain false for
    // good.
    fm->auth()->StateChanged.Subscribe([&] { onMain = onMain && std::this_thread::get_id() == main; });

    struct Case {
        const char* what;
        std::function<void()> start;
        const char* shown;
    };
    const Case cases[] = {
        {"a new account", [&] { fm->RegisterNewUser("ace@example.com", "secret"); },
         "<color=lime>Account created and signed in!</color>"},
        {"the same account again", [&] { fm->RegisterNewUser("ace@example.com", "secret"); },
         "<color=red>Could not create account</color>"},
        {"a wrong password", [&] { fm->SignIn("ace@example.com", "nope-nope"); },
         "<color=red>Incorrect username or password</color>"},
        {"the right one", [&] { fm->SignIn("ace@example.com", "secret"); }, "<color=lime>Sign in succesfull!</color>"},
        {"reset mail", [&] { fm->SendPasswordResetMail("ace@example.com"); },
         "<color=lime>Email sent succesfully. Check your inbox.</color>"},
        {"reset mail without an address", [&] { fm->SendPasswordResetMail("ace"); },
         "<color=red>Could not send password reset email</color>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        // Each call empties the previous text at once. Otherwise the wait below would end on the
        // last case's result.
        EXPECT_EQ(fm->AuthResult(), "");
        ASSERT_TRUE(w.RunUntil([&] { return !fm->AuthResult().empty(); }));
        EXPECT_EQ(fm->AuthResult(), c.shown);
    }
    // The reset mails come after the successful sign-in and must not end the session.
    EXPECT_TRUE(fm->IsSignedIn());
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(log.Contains("AuthStateChanged", LogLevel::Info));
    EXPECT_FALSE(w.backend().IsClientLoggedIn()) << "the backend client keeps its own session";
}

TEST(FirebaseManager, WithoutABackendTheServiceIsUnavailable) {
    AccountsWorld w("");
    LogCapture log;
    auto* fm = Entity::Create("Firebase")->AddComponent<FirebaseManager>();
    // A fixed number of frames, as there is no event to wait for when the service never appears.
    w.Frames(3);
    EXPECT_EQ(fm->auth(), nullptr);
    EXPECT_TRUE(log.Contains("UnavailableMissing", LogLevel::Error));
    fm->SignIn("ace@example.com", "secret");
    // No frame runs between the call and this check, so the failure has to be reported inside
    // SignIn itself, with the same text as a wrong password.
    EXPECT_EQ(fm->AuthResult(), "<color=red>Incorrect username or password</color>");
}

} // namespace
} // namespace vel
