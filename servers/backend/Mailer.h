#pragma once
// Outgoing mail. Every mail is first written to the outbox folder as one .eml file (written
// whole, then renamed into place, readable only by the server's user). With a mail relay
// configured, a sender thread delivers the outbox by SMTP and moves each delivered file to
// outbox/sent; a failed delivery stays in the outbox and is tried again later.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "servers/backend/BackendConfig.h"

namespace vel::backend {

struct Mail {
    std::string to;      // an address already checked (no line breaks)
    std::string subject;
    std::string body;    // plain text, lines separated by \n
};

struct MailerSettings {
    std::string outboxDir;
    std::string from = "Veltrane <no-reply@localhost>";
    std::string smtpHost; // empty: no delivery, the outbox is the end
    int smtpPort = 25;
    int timeoutMs = 10000;
    int retrySeconds = 30;
};

class Mailer {
public:
    Mailer(MailerSettings settings, LogSink log);
    ~Mailer();
    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;

    // Puts the mail in the outbox. False (logged, without the mail's contents) when it
    // cannot be written.
    bool Send(const Mail& mail);
    // With a relay configured: starts the sender thread.
    void Start();
    void Stop();

    // Delivers one mail file by SMTP now. Public for tests.
    bool Deliver(const std::string& emlText, const std::string& to, std::string* error) const;

private:
    void Run();
    void DeliverOutbox();
    MailerSettings settings_;
    LogSink log_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool pending_ = false;
};

// The address inside "Name <addr>", or the text itself.
std::string BareAddress(const std::string& mailbox);

} // namespace vel::backend
