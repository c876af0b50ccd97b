// Accounts over real HTTP: registration and sign-in with their refusals, device links, the
// lock-out, session expiry, recovery mail with the reset page, and what the log may hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/BackendService.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the whole shape of a refusal: the status, the machine-readable code and a non-empty text
// for people. The object check comes first because value() throws on any other JSON type; a failed
// ASSERT leaves this helper only, and the calling test goes on.
void ExpectError(const Reply& r, int status, const char* code) {
    EXPECT_EQ(r.status, status) << r.body.dump();
    ASSERT_TRUE(r.body.is_object()) << r.body.dump();
    EXPECT_EQ(r.body.value("error", ""), code) << r.body.dump();
    EXPECT_TRUE(r.body["errorMessage"].is_string() && !r.body["errorMessage"].get<std::string>().empty());
}

class Accounts : public BackendTest {};

TEST_P(Accounts, RegistrationAndSignInAnswerOrRefuseWithAReason) {
    TestServer s(*db);
    Api api(s.url());
    // The mixed-case address, the colour tag and the double space are all deliberate input: the
    // sign-in further down uses other capitals and expects the name back as "Red Baron".
    Reply reg = api.Register("Ace@Example.com", "secret", "<color=red>Red</color>  Baron");
    ASSERT_EQ(reg.status, 200) << reg.body.dump();
    std::string id = reg.body.value("playerId", "");
    EXPECT_EQ(id.size(), 16u);
    EXPECT_FALSE(reg.body.contains("sessionTicket")) << "registering does not sign in unless asked";

    // One bad registration: what labels the failure output, and the rest is the request with the
    // status and code it must get.
    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    // Apart from the first row, which repeats a taken address, each row spoils one thing in an
    // otherwise acceptable request, so the code can be traced to a single cause.
    const Case cases[] = {
        {"the same address in other letters", {{"titleId", "veltrane"}, {"email", "ace@example.COM"}, {"password", "secret"}}, 409, Error::EmailTaken},
        {"no address", {{"titleId", "veltrane"}, {"email", "ace.example.com"}, {"password", "secret"}}, 400, Error::InvalidEmail},
        {"five characters", {{"titleId", "veltrane"}, {"email", "b@example.com"}, {"password", "12345"}}, 400, Error::InvalidPassword},
        {"another title", {{"titleId", "other"}, {"email", "c@example.com"}, {"password", "secret"}}, 400, Error::InvalidTitleId},
        {"a name of markup only", {{"titleId", "veltrane"}, {"email", "d@example.com"}, {"password", "secret"}, {"displayName", "<b></b>"}}, 400, Error::InvalidDisplayName},
        {"a password that is no text", {{"titleId", "veltrane"}, {"email", "e@example.com"}, {"password", 123456}}, 400, Error::InvalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty ticket leaves out the Authorization header, as for a client that has not
        // signed in.
        ExpectError(api.Post(Path::Register, c.body, ""), c.status, c.code);
    }
    // This address was refused above for its five-character password, so success also shows that
    // the refusal left no account behind.
    EXPECT_EQ(api.Register("b@example.com", "123456").status, 200) << "six characters are enough";

    // Other capitals and a trailing space still reach the account, so the address is normalised at
    // sign-in as well as at registration.
    Reply in = api.Login("ACE@example.com ", "secret");
    ASSERT_EQ(in.status, 200) << in.body.dump();
    EXPECT_EQ(in.body["playerId"], id);
    EXPECT_EQ(in.body["displayName"], "Red Baron");
    EXPECT_EQ(in.body["sessionTicket"].get<std::string>().size(), 64u);

    // One changed capital is enough to fail: unlike the address, the password is compared exactly.
    Reply wrong = api.Login("ace@example.com", "secreT");
    Reply unknown = api.Login("nobody@example.com", "secret");
    ExpectError(wrong, 401, Error::InvalidCredentials);
    ExpectError(unknown, 401, Error::InvalidCredentials);
    // The whole bodies are compared, texts included, since any difference would reveal which
    // addresses are registered.
    EXPECT_EQ(wrong.body, unknown.body) << "a wrong password and an unknown address read the same";

    // The text turns into a JSON string, so the body parses but is not the object the endpoint
    // needs.
    Reply notJson = api.Post(Path::LoginWithEmail, "not an object", "");
    ExpectError(notJson, 400, Error::InvalidRequest);
    ExpectError(api.Post("/v1/nothing", Json::object(), ""), 404, Error::NotFound);
}

TEST_P(Accounts, ALinkedDeviceSignsInWithoutAPassword) {
    TestServer s(*db);
    // Each Api keeps the ticket of its own last sign-in, which lets two accounts act side by side.
    Api a(s.url()), b(s.url());
    ASSERT_EQ(a.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(b.Register("b@example.com", "secret").status, 200);
    ASSERT_EQ(a.Login("a@example.com", "secret").status, 200);
    ASSERT_EQ(b.Login("b@example.com", "secret").status, 200);
    const std::string device = "7f3c0e5a9b2d4c61a8e0f1d2c3b4a596";

    // LoginDevice sends createAccount as false, so an unknown device is refused instead of getting
    // a fresh account.
    ExpectError(a.LoginDevice(device), 401, Error::DeviceNotLinked);
    ExpectError(a.Post(Path::LinkDevice, {{"deviceId", device}}, ""), 401, Error::NotAuthenticated);
    // This call goes out with a's ticket, so it gets past the sign-in check and fails on the id
    // itself.
    ExpectError(a.Post(Path::LinkDevice, {{"deviceId", "short"}}), 400, Error::InvalidDeviceId);
    ASSERT_EQ(a.Post(Path::LinkDevice, {{"deviceId", device}}).status, 200);
    EXPECT_EQ(a.Post(Path::LinkDevice, {{"deviceId", device}}).status, 200) << "linking again is harmless";

    // A fresh client holds no ticket, so the device id is all that identifies the account here.
    Api later(s.url());
    Reply in = later.LoginDevice(device);
    ASSERT_EQ(in.status, 200) << in.body.dump();
    EXPECT_EQ(in.body["displayName"], "Pilot");
    std::string playerA = in.body["playerId"];

    // Another account takes the device only when it says so.
    ExpectError(b.Post(Path::LinkDevice, {{"deviceId", device}}), 409, Error::DeviceLinkedElsewhere);
    // The refused attempt must leave the link as it was.
    EXPECT_EQ(later.LoginDevice(device).body["playerId"], playerA);
    // With forceLink the device moves to b's account, and the same id no longer signs in as the
    // first player.
    ASSERT_EQ(b.Post(Path::LinkDevice, {{"deviceId", device}, {"forceLink", true}}).status, 200);
    EXPECT_NE(later.LoginDevice(device).body["playerId"], playerA);
}

TEST_P(Accounts, DisplayNamesAreStrippedOfMarkupAndBounded) {
    TestServer s(*db);
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Login("a@example.com", "secret").status, 200);
    Reply r = api.Post(Path::DisplayName, {{"displayName", "<size=90><color=#FF0000>Maverick</color></size> of the skies, the best of all"}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    // Tags are removed before the length is cut: the visible text is kept to 25 characters, and
    // the markup does not use up any of them.
    EXPECT_EQ(r.body["displayName"], "Maverick of the skies, th");
    // A new sign-in returns the shortened name, so the stored name was cut and not just the reply.
    EXPECT_EQ(api.Login("a@example.com", "secret").body["displayName"], "Maverick of the skies, th");
    // Once tags and blanks are gone nothing is left, which is refused rather than stored as an
    // empty name.
    ExpectError(api.Post(Path::DisplayName, {{"displayName", " <i> </i> "}}), 400, Error::InvalidDisplayName);
    ExpectError(api.Post(Path::DisplayName, {{"displayName", "Ghost"}}, "no-such-ticket"), 401, Error::NotAuthenticated);
}

TEST_P(Accounts, RepeatedBadPasswordsLockTheAccountOutForAWhile) {
    TestServer s(*db, [](BackendConfig& c) {
        // Three failures are allowed, and the last value is the lock in seconds: 600 / 60 gives
        // the "10 minutes" in the message below.
        c.signInPerAccount = {3, 900, 600};
    });
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Register("b@example.com", "secret").status, 200);
    // The third failure still reads as a wrong password; the lock shows from the next attempt on.
    for (int i = 0; i < 3; ++i) ExpectError(api.Login("a@example.com", "wrong!"), 401, Error::InvalidCredentials);
    // The password is right this time, so the refusal can come only from the lock.
    Reply locked = api.Login("a@example.com", "secret");
    ExpectError(locked, 429, Error::TooManyAttempts);
    EXPECT_THAT(locked.body["errorMessage"].get<std::string>(), HasSubstr("10 minutes"));
    EXPECT_EQ(api.Login("b@example.com", "secret").status, 200) << "other accounts are not locked";

    // The server's clock is moved instead of waiting. The two steps, 599 and then 601 seconds in
    // all, test both sides of the 600-second limit.
    s.AdvanceSeconds(599);
    ExpectError(api.Login("a@example.com", "secret"), 429, Error::TooManyAttempts);
    s.AdvanceSeconds(2);
    EXPECT_EQ(api.Login("a@example.com", "secret").status, 200);
    // A success forgives the failures before it.
    for (int i = 0; i < 2; ++i) ExpectError(api.Login("a@example.com", "wrong!"), 401, Error::InvalidCredentials);
    EXPECT_EQ(api.Login("a@example.com", "secret").status, 200);
    // Two failures before the success and two after it would make four, over the limit of three,
    // if the success had not cleared the count.
    for (int i = 0; i < 2; ++i) ExpectError(api.Login("a@example.com", "wrong!"), 401, Error::InvalidCredentials);
    EXPECT_EQ(api.Login("a@example.com", "secret").status, 200);
}

TEST_P(Accounts, AnExpiredSessionIsRefused) {
    TestServer s(*db, [](BackendConfig& c) { c.sessionSeconds = 3600; });
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Login("a@example.com", "secret").status, 200);
    Json post = {{"statistics", {{{"name", "Points"}, {"value", 5}}}}};
    EXPECT_EQ(api.Post(Path::Statistics, post).status, 200);
    s.AdvanceSeconds(3599);
    // This accepted request does not prolong the session: two seconds later, 3601 after sign-in,
    // the ticket is refused although it was just used.
    EXPECT_EQ(api.Post(Path::Statistics, post).status, 200);
    s.AdvanceSeconds(2);
    ExpectError(api.Post(Path::Statistics, post), 401, Error::SessionExpired);
    // A ticket the server never issued gets another code than an expired one, so a client can tell
    // the two apart.
    ExpectError(api.Post(Path::Statistics, post, "0123456789abcdef"), 401, Error::NotAuthenticated);
    // Login stores the new ticket in api, and the post after it uses that one.
    EXPECT_EQ(api.Login("a@example.com", "secret").status, 200);
    EXPECT_EQ(api.Post(Path::Statistics, post).status, 200);
}

TEST_P(Accounts, RecoveryMailWorksOnceAndNeverTellsWhetherAnAccountExists) {
    // Nothing has to listen at this address. The test takes the token out of the mailed link and
    // sends it to its own server.
    TestServer s(*db, [](BackendConfig& c) { c.publicUrl = "http://127.0.0.1:1"; });
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Login("a@example.com", "secret").status, 200);
    // Kept aside because the sign-in after the reset overwrites api.ticket.
    std::string oldTicket = api.ticket;
    auto outbox = std::filesystem::path(s.config.OutboxDir());

    Reply known = api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "A@example.com"}}, "");
    Reply unknown = api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "nobody@example.com"}}, "");
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.status, unknown.status);
    // Status and body must match for known and unknown addresses; only the outbox, which the
    // requester cannot see, differs.
    EXPECT_EQ(known.body, unknown.body);
    ExpectError(api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "nobody"}}, ""), 400, Error::InvalidEmail);
    // Three requests, one mail: neither the unknown nor the malformed address may produce one.
    ASSERT_EQ(CountMails(outbox), 1);
    std::string mail = NewestMail(outbox);
    EXPECT_THAT(mail, HasSubstr("To: a@example.com"));
    std::string link = LinkIn(mail);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(link.rfind("http://127.0.0.1:1/reset?token=", 0), 0u) << mail;
    std::string token = link.substr(link.find("token=") + 6);
    ASSERT_EQ(token.size(), 64u);

    // Viewing the page must not use the token up, since the form posted below still needs it.
    Reply page = api.Get("/reset?token=" + token);
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body.get<std::string>(), HasSubstr("name=\"password\""));
    // This token has the right length but was never issued, and it gets the same 410 as a used
    // one.
    EXPECT_EQ(api.Get("/reset?token=" + std::string(64, 'a')).status, 410);

    std::string form = "token=" + token;
    // Refused forms, one too short and one with unequal entries, leave the token valid for the
    // next try.
    EXPECT_EQ(api.PostForm("/reset", form + "&password=short&confirm=short").status, 400);
    EXPECT_EQ(api.PostForm("/reset", form + "&password=newsecret&confirm=another").status, 400);
    // In form encoding a plus is a space and %21 is an exclamation mark, so the password becomes
    // "new secret!".
    Reply done = api.PostForm("/reset", form + "&password=new+secret%21&confirm=new+secret%21");
    EXPECT_EQ(done.status, 200);
    EXPECT_THAT(done.body.get<std::string>(), HasSubstr("changed"));

    ExpectError(api.Login("a@example.com", "secret"), 401, Error::InvalidCredentials);
    EXPECT_EQ(api.Login("a@example.com", "new secret!").status, 200);
    // A reset also ends the sessions opened before it; the old ticket is passed explicitly as api
    // now holds a new one.
    ExpectError(api.Post(Path::DisplayName, {{"displayName", "X"}}, oldTicket), 401, Error::NotAuthenticated);
    EXPECT_EQ(api.PostForm("/reset", form + "&password=third-one&confirm=third-one").status, 410) << "the link works once";
    EXPECT_EQ(api.Get("/reset?token=" + token).status, 410);

    // An unused link expires.
    ASSERT_EQ(api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "a@example.com"}}, "").status, 200);
    std::string late = LinkIn(NewestMail(outbox));
    std::string lateToken = late.substr(late.find("token=") + 6);
    // The first mail is still in the outbox, so this makes sure the second one was read. Otherwise
    // the 410 below would come from the used token and prove nothing about expiry.
    ASSERT_NE(lateToken, token);
    s.AdvanceSeconds(s.config.resetTokenSeconds + 1);
    EXPECT_EQ(api.PostForm("/reset", "token=" + lateToken + "&password=third-one&confirm=third-one").status, 410);
}

TEST_P(Accounts, TheLogHoldsOneLinePerRequestAndNoSecrets) {
    TestServer s(*db);
    Api api(s.url());
    // Unusual values, so that a match in the log can hardly be a coincidence.
    const std::string email = "secret.pilot@example.com", password = "hunter22!", device = "d3v1c3-1d-0f-th15-1n5t4ll";
    ASSERT_EQ(api.Register(email, password).status, 200);
    ASSERT_EQ(api.Login(email, password).status, 200);
    ASSERT_EQ(api.Post(Path::LinkDevice, {{"deviceId", device}}).status, 200);
    ASSERT_EQ(api.LoginDevice(device).status, 200);
    // This is the ticket of the device sign-in, which replaced the one from the password sign-in.
    std::string ticket = api.ticket;
    ASSERT_EQ(api.Login(email, "wrong-password").status, 401);
    ASSERT_EQ(api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", email}}, "").status, 200);
    std::string link = LinkIn(NewestMail(s.config.OutboxDir()));
    std::string token = link.substr(link.find("token=") + 6);
    // The token travels in the query string here, where a log of full request targets would expose
    // it.
    ASSERT_EQ(api.Get("/reset?token=" + token).status, 200);
    ASSERT_EQ(api.PostForm("/reset", "token=" + token + "&password=n3w-pass&confirm=n3w-pass").status, 200);

    std::string log = s.log.All();
    for (const std::string& secret : {email, password, device, ticket, token, std::string("n3w-pass"),
                                      std::string("wrong-password")}) {
        SCOPED_TRACE(secret);
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
    EXPECT_THAT(log, HasSubstr("POST /v1/auth/email 401 "));
    // The status follows the path directly, so the query was dropped and not merely masked.
    EXPECT_THAT(log, HasSubstr("GET /reset 200 "));
    EXPECT_THAT(log, ::testing::ContainsRegex("127\\.0\\.0\\.1 POST /v1/auth/device 200 [0-9.]+ms"));
}

TEST_P(Accounts, RemoteSettingsAndAnalyticsEvents) {
    TestServer s(*db);
    Api api(s.url());
    std::string error;
    // Values are given as JSON text: 2 becomes a number, and a text must bring its own quotes.
    ASSERT_TRUE(s.server->service()->SetSetting("PhotonServerHostType", "2", &error)) << error;
    ASSERT_TRUE(s.server->service()->SetSetting("ServerAddress", "\"10.1.2.3\"", &error)) << error;
    EXPECT_FALSE(s.server->service()->SetSetting("ServerAddress", "10.1.2.3", &error)) << "a text needs its quotes";
    Reply r = api.Post(Path::Settings, Json::object(), "");
    ASSERT_EQ(r.status, 200);
    // The address is still the quoted one, so the refused call changed nothing.
    EXPECT_EQ(r.body["settings"], (Json{{"PhotonServerHostType", 2}, {"ServerAddress", "10.1.2.3"}}));

    // The first event has a name only, so params and time are optional.
    Json events = {{"events",
                    {{{"name", "CareerNavClicked"}},
                     {{"name", "FreeFlightStarted"}, {"params", {{"Aircraft", "Hawk"}}}, {"time", 1700000000}}}}};
    Reply ok = api.Post(Path::Analytics, events, "");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body["accepted"], 2);
    ExpectError(api.Post(Path::Analytics, {{"events", {{{"name", "Bad name!"}}}}}, ""), 400, Error::InvalidRequest);
    ExpectError(api.Post(Path::Analytics, {{"events", Json::array()}}, ""), 400, Error::InvalidRequest);
    // A parameter may be a plain value such as "Hawk" above, but not an object.
    ExpectError(api.Post(Path::Analytics, {{"events", {{{"name", "X"}, {"params", {{"deep", {{"a", 1}}}}}}}}}, ""), 400,
                Error::InvalidRequest);
}

VEL_BACKEND_TEST_KINDS(Accounts);

} // namespace
} // namespace vel::backend::test
