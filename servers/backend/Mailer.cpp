/*
 * Stores each mail as a file in an outbox folder and, when a relay host is set, sends those files
 * over SMTP from a background thread. Send writes the file and wakes the thread. Run waits for
 * that or for the retry interval, then has DeliverOutbox claim each file by renaming it, pass its
 * text to Deliver, and move it to the sent folder or back. The files themselves are the queue, so
 * undelivered mail outlasts the process, and the mutex is needed only for the flags that wake or
 * stop the thread.
 */
#include "servers/backend/Mailer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "servers/backend/Crypto.h"

namespace fs = std::filesystem;

namespace vel::backend {

// Takes what lies between the first '<' and the last '>', so "Name <user@host>" gives "user@host".
// Text without such a pair comes back unchanged.
std::string BareAddress(const std::string& mailbox) {
    size_t lt = mailbox.find('<'), gt = mailbox.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) return mailbox.substr(lt + 1, gt - lt - 1);
    return mailbox;
}

namespace {

std::string DateHeader() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Header values never carry line breaks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string Compose(const MailerSettings& s, const Mail& m, const std::string& id) {
    std::string domain = BareAddress(s.from);
    size_t at = domain.find('@');
    // The message id takes the sender's domain, or "localhost" when the sender has no '@'.
    domain = at == std::string::npos ? "localhost" : domain.substr(at + 1);
    std::ostringstream out;
    out << "From: " << OneLine(s.from) << "\r\n"
        << "To: " << OneLine(m.to) << "\r\n"
        << "Subject: " << OneLine(m.subject) << "\r\n"
        << "Date: " << DateHeader() << "\r\n"
        << "Message-ID: <" << id << "@" << domain << ">\r\n"
        << "MIME-Version: 1.0\r\n"
        << "Content-Type: text/plain; charset=utf-8\r\n"
        << "Content-Transfer-Encoding: 8bit\r\n"
        << "\r\n";
    // Splitting at '\n' and dropping a trailing '\r' turns both kinds of line ending into CRLF. A
    // last line without an ending gains one.
    std::istringstream body(m.body);
    for (std::string line; std::getline(body, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << line << "\r\n";
    }
    return out.str();
}

// A small blocking SMTP conversation with a time limit on every step.
class SmtpSession {
public:
    // The limit is in milliseconds and applies to each wait on the socket, so a whole conversation
    // may take longer.
    SmtpSession(int timeoutMs) : timeoutMs_(timeoutMs) {}
    ~SmtpSession() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connect(const std::string& host, int port, std::string* error) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) {
            *error = "cannot resolve " + host;
            return false;
        }
        // Tries the resolved addresses in turn and keeps the first that connects. The sockets are
        // non-blocking so that poll can limit the wait.
        for (addrinfo* a = res; a && fd_ < 0; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0) continue;
            int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (rc != 0 && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int err = 0;
                socklen_t len = sizeof err;
                // Being writable only means the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                if (::poll(&p, 1, timeoutMs_) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    rc = 0;
            }
            if (rc == 0) fd_ = fd;
            else ::close(fd);
        }
        freeaddrinfo(res);
        if (fd_ < 0) *error = "cannot connect to " + host + ":" + std::to_string(port);
        return fd_ >= 0;
    }
    // Reads one reply (all its lines); true when its code starts with `expect`.
    bool Expect(char expect, std::string* error) {
        for (;;) {
            std::string line;
            if (!ReadLine(line)) {
                *error = "the mail relay stopped answering";
                return false;
            }
            if (line.size() < 3) {
                *error = "the mail relay sent a malformed reply";
                return false;
            }
            // A dash after the code marks a line with more to follow: "250-..." is skipped and
            // "250 ..." ends the reply. Only that last line's first digit is compared.
            if (line.size() > 3 && line[3] == '-') continue;
            if (line[0] != expect) {
                *error = "the mail relay refused: " + line;
                return false;
            }
            return true;
        }
    }
    bool Write(const std::string& text, std::string* error) {
        size_t done = 0;
        while (done < text.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs_) != 1) {
                *error = "the mail relay stopped reading";
                return false;
            }
            // One send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a signal that would end the process.
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                *error = "the connection to the mail relay broke";
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    bool ReadLine(std::string& line) {
        for (;;) {
            // One recv can bring several lines, so whatever follows the newline stays in the
            // buffer for the next call.
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, nl + 1);
                return true;
            }
            // Stops a peer that never ends its line from growing the buffer without limit.
            if (buffer_.size() > 64 * 1024) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs_) != 1) return false;
            char buf[1024];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                return false;
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    int fd_ = -1;
    int timeoutMs_;
    std::string buffer_;
};

// The recipient, read back from the To header of a mail file.
std::string RecipientOf(const std::string& eml) {
    std::istringstream in(eml);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The blank line ends the headers, so a body line starting with "To: " is not taken for
        // the recipient.
        if (line.empty()) break;
        if (line.rfind("To: ", 0) == 0) return BareAddress(line.substr(4));
    }
    return {};
}

} // namespace

Mailer::Mailer(MailerSettings settings, LogSink log) : settings_(std::move(settings)), log_(std::move(log)) {
    if (!log_) log_ = StderrLog();
}

// The thread uses this object's members, so it has to be joined before they are destroyed.
Mailer::~Mailer() { Stop(); }

// True means the mail is on disk, not that it was delivered. Without a relay host it simply stays
// in the outbox.
bool Mailer::Send(const Mail& mail) {
    std::error_code ec;
    fs::create_directories(settings_.outboxDir, ec);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // The leading time lets DeliverOutbox sort the names oldest first, and the random part
    // separates mails written in the same millisecond.
    std::string id = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + "-" +
                     RandomHex(6);
    fs::path final = fs::path(settings_.outboxDir) / (id + ".eml");
    // DeliverOutbox picks up only ".eml" files, so a half-written mail is not seen until the
    // rename gives it that extension.
    fs::path tmp = fs::path(settings_.outboxDir) / ("." + id + ".tmp");
    std::string text = Compose(settings_, mail, id);
    // The mail carries a recovery link: only the server's user may read it.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // A short write counts as failure. The sync comes before the rename, so the final name is
        // not given to a file whose contents have yet to reach the disk.
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
    }
    if (ok) {
        fs::rename(tmp, final, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(tmp, ec);
        log_(LogLevel::Error, "could not write a mail to the outbox " + settings_.outboxDir);
        return false;
    }
    if (!settings_.smtpHost.empty()) {
        std::lock_guard lock(mutex_);
        pending_ = true;
        wake_.notify_one();
    }
    return true;
}

void Mailer::Start() {
    if (settings_.smtpHost.empty() || thread_.joinable()) return;
    // Files a crashed sender had claimed go back to the outbox.
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(settings_.outboxDir, ec))
        if (entry.path().extension() == ".sending") fs::rename(entry.path(), fs::path(entry.path()).replace_extension(".eml"), ec);
    stop_ = false;
    // Makes the first pass start at once, which picks up mail left from an earlier run.
    pending_ = true;
    thread_ = std::thread([this] { Run(); });
}

// Can be called repeatedly, and without Start. It waits for a pass in progress to finish, network
// waits included.
void Mailer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void Mailer::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // A timeout also leads to a pass; this is how mail that failed earlier gets tried again.
        wake_.wait_for(lock, std::chrono::seconds(settings_.retrySeconds), [&] { return stop_ || pending_; });
        if (stop_) break;
        // Cleared before unlocking, so a Send during the pass sets it again and causes another
        // pass. The lock is dropped so that Send need not wait for the network.
        pending_ = false;
        lock.unlock();
        DeliverOutbox();
        lock.lock();
    }
}

void Mailer::DeliverOutbox() {
    std::error_code ec;
    fs::path sent = fs::path(settings_.outboxDir) / "sent";
    // The names are collected first because the loop below renames files in the folder being
    // listed.
    std::vector<fs::path> files;
    for (auto& entry : fs::directory_iterator(settings_.outboxDir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".eml") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // Renaming claims the file, so two senders sharing an outbox never send it twice.
        fs::path claimed = fs::path(file).replace_extension(".sending");
        fs::rename(file, claimed, ec);
        // The file could not be claimed, for instance because another sender took it first, so go
        // on to the next.
        if (ec) continue;
        std::ifstream in(claimed, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (Deliver(text, RecipientOf(text), &error)) {
            fs::create_directories(sent, ec);
            fs::rename(claimed, sent / file.filename(), ec);
            log_(LogLevel::Info, "delivered mail " + file.filename().string());
        } else {
            // Under its old name the file is found again by the next pass; attempts are not
            // counted.
            fs::rename(claimed, file, ec);
            log_(LogLevel::Warning, "mail " + file.filename().string() + " not delivered yet: " + error);
        }
    }
}

bool Mailer::Deliver(const std::string& eml, const std::string& to, std::string* error) const {
    if (to.empty()) {
        *error = "the mail names no recipient";
        return false;
    }
    SmtpSession s(settings_.timeoutMs);
    std::string from = BareAddress(settings_.from);
    // Each command waits for the reply to the one before, and the first failure ends the chain
    // with its reason in `error`. A reply of 2xx accepts a step; after DATA, 3xx asks for the
    // text.
    if (!s.Connect(settings_.smtpHost, settings_.smtpPort, error) || !s.Expect('2', error) ||
        !s.Write("EHLO veltrane-backend\r\n", error) || !s.Expect('2', error) ||
        !s.Write("MAIL FROM:<" + from + ">\r\n", error) || !s.Expect('2', error) ||
        !s.Write("RCPT TO:<" + to + ">\r\n", error) || !s.Expect('2', error) || !s.Write("DATA\r\n", error) ||
        !s.Expect('3', error))
        return false;
    // Lines starting with a dot get another one, so no line of the mail ends the data early.
    std::string data;
    std::istringstream in(eml);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '.') data += '.';
        data += line + "\r\n";
    }
    // A line with a single dot ends the data.
    data += ".\r\n";
    // This reply settles delivery. The result of QUIT is ignored, since reporting failure after
    // acceptance would have the mail sent again.
    if (!s.Write(data, error) || !s.Expect('2', error)) return false;
    (void)s.Write("QUIT\r\n", error);
    return true;
}

} // namespace vel::backend
