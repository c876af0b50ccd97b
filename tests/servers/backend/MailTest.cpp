// Recovery mail through a mail relay: a small SMTP listener on loopback stands in for one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/Mailer.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

using ::testing::HasSubstr;

// Accepts connections and speaks just enough SMTP; keeps what it heard.
struct FakeRelay {
    int listener = -1;
    int port = 0;
    std::thread thread;
    // Guards heard, which the relay's thread appends to while a test reads it.
    std::mutex mutex;
    std::string heard;
    std::atomic<int> mails{0};
    std::atomic<bool> stop{false};

    FakeRelay() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so the system picks a free one; getsockname then
        // reads back which.
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(listener, 4);
        // Started last, when the socket is already listening, so a client can connect as soon as
        // the constructor returns.
        thread = std::thread([this] { Run(); });
    }
    ~FakeRelay() {
        // The flag is set before shutdown wakes a blocked accept, which then fails and lets Run
        // return. The join keeps the members alive until the thread has finished with them.
        stop = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    // Serves one connection at a time. A read may end in the middle of a line, so buf keeps the
    // rest until its CRLF arrives.
    void Run() {
        while (!stop) {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            auto say = [&](const std::string& s) { (void)!write(c, s.data(), s.size()); };
            say("220 relay ready\r\n");
            std::string buf;
            bool data = false;
            char chunk[512];
            for (ssize_t n; (n = read(c, chunk, sizeof chunk)) > 0;) {
                buf.append(chunk, static_cast<size_t>(n));
                size_t nl;
                while ((nl = buf.find("\r\n")) != std::string::npos) {
                    std::string line = buf.substr(0, nl);
                    buf.erase(0, nl + 2);
                    {
                        std::lock_guard lock(mutex);
                        // Lines are kept with a bare newline in place of CRLF, which is why the
                        // expected texts in the tests use \n.
                        heard += line + "\n";
                    }
                    if (data) {
                        if (line == ".") {
                            data = false;
                            // Counted after the final dot is in heard, so a test that sees the
                            // count rise can read the whole mail.
                            ++mails;
                            say("250 queued\r\n");
                        }
                    } else if (line.rfind("EHLO", 0) == 0) say("250-relay\r\n250 8BITMIME\r\n");
                    else if (line == "DATA") {
                        // From here to the lone dot, lines are mail text and get no answer, even
                        // if one reads like a command.
                        data = true;
                        say("354 go ahead\r\n");
                    } else if (line == "QUIT") say("221 bye\r\n");
                    else say("250 ok\r\n");
                }
            }
            close(c);
        }
    }
    std::string Heard() {
        std::lock_guard lock(mutex);
        return heard;
    }
};

TEST(Mail, ARelayDeliversTheOutboxAndTheFileMovesToSent) {
    TestDb db(DbKind::Sqlite);
    // Declared before the server, so its port is known when the server is configured and it is
    // destroyed only after the server.
    FakeRelay relay;
    TestServer s(db, [&](BackendConfig& c) {
        c.smtpHost = "127.0.0.1";
        c.smtpPort = relay.port;
        c.mailFrom = "Veltrane <no-reply@veltrane.test>";
    });
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "a@example.com"}}, "").status, 200);
    // Waits at most 500 times 10 ms, about five seconds, as delivery may still be under way when
    // the recovery request is answered.
    for (int i = 0; i < 500 && relay.mails == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(relay.mails, 1);
    std::string heard = relay.Heard();
    EXPECT_THAT(heard, HasSubstr("MAIL FROM:<no-reply@veltrane.test>"));
    EXPECT_THAT(heard, HasSubstr("RCPT TO:<a@example.com>"));
    EXPECT_THAT(heard, HasSubstr("/reset?token="));
    // The relay has the whole mail before it answers; the sender claimed the file (it is no
    // longer an .eml) and files it under sent/ once the answer is in.
    auto outbox = std::filesystem::path(s.config.OutboxDir());
    for (int i = 0; i < 500 && CountMails(outbox / "sent") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(CountMails(outbox / "sent"), 1);
    std::vector<std::string> left;
    // Looks at every regular file, whatever its extension, so a claimed mail left behind would
    // show up too; the sent folder itself is skipped.
    for (auto& e : std::filesystem::directory_iterator(outbox))
        if (e.is_regular_file()) left.push_back(e.path().filename().string());
    EXPECT_THAT(left, ::testing::IsEmpty()) << "nothing stays in the outbox, claimed or not";
}

TEST(Mail, LinesStartingWithADotCannotEndTheMailEarly) {
    FakeRelay relay;
    MailerSettings ms;
    ms.smtpHost = "127.0.0.1";
    ms.smtpPort = relay.port;
    Mailer mailer(ms, [](LogLevel, const std::string&) {});
    std::string error;
    ASSERT_TRUE(mailer.Deliver("To: a@example.com\r\n\r\nfirst\r\n.\r\n.hidden\r\nlast\r\n", "a@example.com", &error)) << error;
    std::string heard = relay.Heard();
    // SMTP ends a mail with a lone dot, so the sender doubles a dot that starts a line. The relay
    // keeps the doubled form: "." is heard as ".." and ".hidden" as "..hidden", and only the
    // closing dot stands alone.
    EXPECT_THAT(heard, HasSubstr("first\n..\n..hidden\nlast\n.\n"));
}

TEST(Mail, WithTheRelayDownTheMailWaitsInTheOutbox) {
    TestDb db(DbKind::Sqlite);
    int closedPort;
    {
        // The probe is destroyed at the end of this block, which leaves a port number that was
        // just free and has no listener.
        FakeRelay probe;
        closedPort = probe.port;
    }
    TestServer s(db, [&](BackendConfig& c) {
        c.smtpHost = "127.0.0.1";
        c.smtpPort = closedPort;
    });
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    // The player still gets 200 with the relay down; the failure shows only in the server's log
    // and outbox.
    ASSERT_EQ(api.Post(Path::Recovery, {{"titleId", "veltrane"}, {"email", "a@example.com"}}, "").status, 200);
    for (int i = 0; i < 300 && !s.log.Contains("not delivered yet"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(s.log.Contains("not delivered yet"));
    // The failed attempt must leave the mail where it can be counted as waiting, neither lost nor
    // duplicated.
    EXPECT_EQ(CountMails(s.config.OutboxDir()), 1);
}

} // namespace
} // namespace vel::backend::test
