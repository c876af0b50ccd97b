/*
 * Answers the game's API calls and the password reset page, taking strings and returning a Reply,
 * with no HTTP of its own. HandleApi picks a handler by path and parses the body; a handler checks
 * its fields, works in database transactions and throws ApiError to refuse, which HandleApi turns
 * into error JSON. A refusal decided inside a throttling transaction is kept in a variable and
 * thrown afterwards, so the counted attempt is still committed. Session tickets, recovery tokens
 * and device ids reach the tables only as digests. Several transaction bodies first clear what
 * they fill in, so running one again would leave nothing from the earlier run.
 */
#include "servers/backend/BackendService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/Crypto.h"
#include "servers/backend/Leaderboard.h"
#include "servers/backend/Text.h"

namespace vel::backend {

using Json = nlohmann::json;

namespace {

// A refusal with its HTTP status, code and the text the player reads.
struct ApiError {
    int status;
    std::string code;
    std::string message;
};

// The content type stays at Reply's default; Page is the one that sets another.
Reply JsonReply(int status, const Json& j) {
    Reply r;
    r.status = status;
    r.body = j.dump();
    return r;
}

Reply ErrorReply(const ApiError& e) {
    return JsonReply(e.status, Json{{Field::error, e.code}, {Field::errorMessage, e.message}});
}

// ---- reading request fields

const Json& Get(const Json& body, const char* field) {
    // A missing field reads as null, so callers treat absent and explicit null alike. The result
    // is a reference into the body or to this shared null, so the body must outlive it.
    static const Json none;
    auto it = body.find(field);
    return it == body.end() ? none : *it;
}

// The limit counts bytes, not characters. An empty text passes; callers that mind must test for
// it.
std::string RequireText(const Json& body, const char* field, size_t maxBytes) {
    const Json& v = Get(body, field);
    if (!v.is_string())
        throw ApiError{400, Error::InvalidRequest, std::string("The request needs the text field '") + field + "'"};
    std::string s = v.get<std::string>();
    if (s.size() > maxBytes)
        throw ApiError{400, Error::InvalidRequest, std::string("The field '") + field + "' is too long"};
    return s;
}

bool OptionalBool(const Json& body, const char* field, bool def) {
    const Json& v = Get(body, field);
    if (v.is_null()) return def;
    if (!v.is_boolean())
        throw ApiError{400, Error::InvalidRequest, std::string("The field '") + field + "' must be true or false"};
    return v.get<bool>();
}

// Null or absent gives the default, which is not checked against the range. 3.0 and "3" are
// refused because only JSON integers pass. An unsigned number beyond int64_t turns negative when
// converted and fails the lower limit, which is 0 or 1 for the callers here.
int64_t OptionalInt(const Json& body, const char* field, int64_t def, int64_t min, int64_t max) {
    const Json& v = Get(body, field);
    if (v.is_null()) return def;
    if (!v.is_number_integer() || v.get<int64_t>() < min || v.get<int64_t>() > max)
        throw ApiError{400, Error::InvalidRequest,
                       std::string("The field '") + field + "' must be a whole number from " + std::to_string(min) +
                           " to " + std::to_string(max)};
    return v.get<int64_t>();
}

// Returns the normalized address, not the text sent. Accounts are stored, looked up and throttled
// by this form, so a new caller must use it too.
std::string RequireEmail(const Json& body) {
    std::string raw = RequireText(body, Field::email, 1024);
    auto email = NormalizeEmail(raw);
    if (!email) throw ApiError{400, Error::InvalidEmail, "Please enter a valid email address"};
    return *email;
}

// Too long and too short get different codes: the first is refused by RequireText as an invalid
// request, the second here as an invalid device id.
std::string RequireDeviceId(const Json& body) {
    std::string id = RequireText(body, Field::deviceId, kMaxDeviceIdBytes);
    if (id.size() < static_cast<size_t>(kMinDeviceIdBytes))
        throw ApiError{400, Error::InvalidDeviceId, "The device identifier is not usable"};
    return id;
}

// "Bearer abc" gives "abc". Another scheme, another letter case or a bare "Bearer " gives an empty
// text, which Authenticate treats as not signed in.
std::string ParseBearer(const std::string& header) {
    static const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
    return header.substr(prefix.size());
}

// ---- form bodies of the reset page

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "a+b%41" becomes "a bA". A '%' without two hex digits after it is kept as
// it stands and is not an error.
std::string UrlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out.push_back(' ');
        else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            // For %41 this is 4 * 16 + 1 = 65, the letter A. The loop's own ++i steps over the '%'
            // and the line below over the two digits.
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else out.push_back(s[i]);
    }
    return out;
}

// Splits at '&' and at the first '=' before decoding, so an encoded %26 or %3D inside a password
// stays part of the value. A piece without '=' is skipped, and of two fields with the same name
// the last one counts.
std::map<std::string, std::string> ParseForm(std::string_view body) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    // start may equal the size, for an empty body or after a trailing '&'; the piece is then empty
    // and the loop ends.
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string_view pair = body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos) out[UrlDecode(pair.substr(0, eq))] = UrlDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

// The title is escaped here but `inner` is inserted as HTML, so whoever builds it must escape the
// texts from outside, as Form does.
Reply Page(int status, const std::string& title, const std::string& inner) {
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    // The link's token is in the address: keep it out of caches and of other sites' logs.
    r.headers = {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}};
    r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
             "content=\"width=device-width, initial-scale=1\"><title>" +
             HtmlEscape(title) +
             "</title><style>body{font-family:sans-serif;background:#0a1424;color:#f2f4f8;max-width:28em;"
             "margin:3em auto;padding:0 1em}input{display:block;width:100%;margin:.4em 0 1em;padding:.5em;"
             "font-size:1em}button{padding:.6em 1.4em;font-size:1em;background:#e8a24a;border:0}"
             ".error{color:#ff6b6b}</style></head><body><h1>" +
             HtmlEscape(title) + "</h1>" + inner + "</body></html>";
    return r;
}

} // namespace

// Nothing in here changes after construction; what requests share is kept in the database, so
// handlers can run on several threads at once. The three references must outlive this object.
struct BackendService::Impl {
    const BackendConfig& config;
    Database& db;
    Mailer& mailer;
    std::string dummyHash; // verified against when an e-mail has no account, so both take as long

    Impl(const BackendConfig& c, Database& d, Mailer& m) : config(c), db(d), mailer(m) {
        // Made once, with the same settings as new passwords, because hashing is slow by design.
        dummyHash = DecoyHash(config.passwordHash);
    }

    // Milliseconds since the Unix epoch. Settings are in seconds, hence the factor 1000ll, which
    // also makes the products 64-bit.
    int64_t Now() const {
        if (config.clock) return config.clock();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    void CheckTitle(const Json& body) const {
        // The sign-in, registration and recovery requests test this before anything else, so one
        // for another game changes no counter.
        std::string title = RequireText(body, Field::titleId, 128);
        if (title != config.titleId) throw ApiError{400, Error::InvalidTitleId, "This game is not served here"};
    }

    // ---- throttles: counted actions per key, refused once the rule's limit is reached

    // Counts one action. False when the key is locked out (now or by this action); the
    // refusal's message says for how long.
    bool Admit(SqlTx& tx, const std::string& key, const ThrottleRule& rule, int64_t now, int64_t& lockedUntil) {
        // Makes sure there is a row, so the query below finds one to read and lock even on the
        // first action. DO NOTHING lets two first actions on the same key meet without an error.
        tx.Exec("INSERT INTO throttles(key, count, window_start, locked_until) VALUES ($1, 0, $2, 0) "
                "ON CONFLICT(key) DO NOTHING",
                {key, now});
        // On PostgreSQL the row stays locked until the transaction ends, so two parallel attempts
        // cannot both read the same count. SQLite has no such clause.
        std::string lock = tx.dialect() == SqlDialect::Postgres ? " FOR UPDATE" : "";
        auto row = tx.QueryOne("SELECT count, window_start, locked_until FROM throttles WHERE key = $1" + lock, {key});
        int64_t count = row->Int(0), windowStart = row->Int(1);
        lockedUntil = row->Int(2);
        // An attempt during a lock-out is refused without being written, so trying again does not
        // make it longer.
        if (lockedUntil > now) return false;
        // The window is fixed and does not slide: with 900 seconds, the first action 900000 ms or
        // more after its start opens a new one with a count of 0.
        if (windowStart + rule.windowSeconds * 1000ll <= now) {
            count = 0;
            windowStart = now;
        }
        // With a limit of 5, the first five actions find 0 to 4 and pass; the sixth in the same
        // window finds 5, is refused and starts the lock. The count goes back to 0, so counting
        // begins afresh once the lock is over.
        if (count >= rule.limit) {
            lockedUntil = now + rule.lockSeconds * 1000ll;
            tx.Exec("UPDATE throttles SET count = 0, window_start = $2, locked_until = $3 WHERE key = $1",
                    {key, now, lockedUntil});
            return false;
        }
        tx.Exec("UPDATE throttles SET count = $2, window_start = $3 WHERE key = $1", {key, count + 1, windowStart});
        return true;
    }
    // Takes back one counted action (it turned out well).
    void Forgive(SqlTx& tx, const std::string& key) {
        // The test for count > 0 matters because another request may have reset the counter since
        // this action was counted; without it the count could go below zero.
        tx.Exec("UPDATE throttles SET count = count - 1 WHERE key = $1 AND count > 0", {key});
    }
    // Removes a lock-out along with the count; the next Admit creates the row again.
    void Clear(SqlTx& tx, const std::string& key) { tx.Exec("DELETE FROM throttles WHERE key = $1", {key}); }

    static ApiError Throttled(int64_t lockedUntil, int64_t now, const char* what) {
        // Rounds up, so the player is not sent back too early: 61000 ms left gives (61000 + 59999)
        // / 60000 = 2 minutes.
        int64_t minutes = std::max<int64_t>(1, (lockedUntil - now + 59999) / 60000);
        return ApiError{429, Error::TooManyAttempts,
                        std::string("Too many ") + what + ". Please try again in " + std::to_string(minutes) +
                            (minutes == 1 ? " minute" : " minutes")};
    }

    // ---- sessions

    struct Session {
        // The plain ticket exists only in the answer to the player. expiresIn is in seconds,
        // unlike the table's milliseconds.
        std::string ticket;
        int64_t expiresIn = 0;
    };
    // Runs in the caller's transaction, so the session is stored together with the caller's other
    // changes.
    Session NewSession(SqlTx& tx, const std::string& playerId, int64_t now) {
        Session s{RandomHex(32), config.sessionSeconds};
        // Only this player's expired sessions go. Live ones stay, so a player can be signed in on
        // several devices.
        tx.Exec("DELETE FROM sessions WHERE player_id = $1 AND expires_at <= $2", {playerId, now});
        tx.Exec("INSERT INTO sessions(token_digest, player_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
                {DigestHex(s.ticket), playerId, now, now + config.sessionSeconds * 1000ll});
        return s;
    }

    // The signed-in player of a request, or a refusal.
    std::string Authenticate(const RequestInfo& info) {
        std::string ticket = ParseBearer(info.authorization);
        // The length limit keeps an oversized header from being hashed and looked up.
        if (ticket.empty() || ticket.size() > 256)
            throw ApiError{401, Error::NotAuthenticated, "Please sign in first"};
        std::string player;
        int64_t expires = 0;
        // The query does not filter by time, so an expired ticket can get its own error code
        // below. Once Clean has removed the row, the same ticket is answered as not signed in.
        db.Transact(Database::Read, [&](SqlTx& tx) {
            auto row = tx.QueryOne("SELECT player_id, expires_at FROM sessions WHERE token_digest = $1",
                                   {DigestHex(ticket)});
            if (row) {
                player = row->Text(0);
                expires = row->Int(1);
            }
        });
        if (player.empty()) throw ApiError{401, Error::NotAuthenticated, "Please sign in first"};
        // A ticket ends at its exact expiry time, the same boundary the deletions of old sessions
        // use.
        if (expires <= Now()) throw ApiError{401, Error::SessionExpired, "Your session has expired. Please sign in again"};
        return player;
    }
    // A bad or expired ticket counts as no player at all. Only ApiError is caught, so a database
    // failure still fails the request.
    std::string OptionalPlayer(const RequestInfo& info) {
        if (info.authorization.empty()) return {};
        try {
            return Authenticate(info);
        } catch (const ApiError&) {
            return {};
        }
    }

    static Json LoginJson(const std::string& playerId, const std::string& displayName, const Session& s) {
        return Json{{Field::playerId, playerId},
                    {Field::displayName, displayName},
                    {Field::sessionTicket, s.ticket},
                    {Field::expiresIn, s.expiresIn}};
    }

    // ---- requests

    Reply LoginWithDevice(const Json& body, const RequestInfo& info) {
        CheckTitle(body);
        std::string device = RequireDeviceId(body);
        if (OptionalBool(body, Field::createAccount, false))
            throw ApiError{400, Error::InvalidRequest, "Accounts are only created with an email address"};
        int64_t now = Now();
        // The prefix keeps this counter apart from the others for the same address, since all of
        // them share one table.
        std::string addrKey = "device:" + info.remoteAddress;
        Json reply;
        std::optional<ApiError> refusal;
        db.Transact(Database::Write, [&](SqlTx& tx) {
            refusal.reset();
            int64_t until = 0;
            if (!Admit(tx, addrKey, config.deviceSignInPerAddress, now, until)) {
                // Kept and not thrown, so the transaction ends normally and the lock-out row Admit
                // wrote is saved.
                refusal = Throttled(until, now, "sign-in attempts from this address");
                return;
            }
            auto row = tx.QueryOne("SELECT p.id, p.display_name FROM devices d JOIN players p ON p.id = d.player_id "
                                   "WHERE d.device_digest = $1",
                                   {DigestHex(device)});
            if (!row) {
                // The attempt stays counted here, so trying out device ids uses up the address's
                // limit.
                refusal = ApiError{401, Error::DeviceNotLinked, "This device is not linked to an account"};
                return;
            }
            // A successful sign-in gives its attempt back, so only failures add up.
            Forgive(tx, addrKey);
            reply = LoginJson(row->Text(0), row->Text(1), NewSession(tx, row->Text(0), now));
        });
        if (refusal) throw *refusal;
        return JsonReply(200, reply);
    }

    Reply LoginWithEmail(const Json& body, const RequestInfo& info) {
        CheckTitle(body);
        std::string email = RequireEmail(body);
        std::string password = RequireText(body, Field::password, kMaxPasswordBytes);
        int64_t now = Now();
        // The key holds a digest, so the throttle table does not show e-mail addresses.
        // ResetSubmit builds the same key to lift a lock-out; change both together.
        std::string accountKey = "signin:" + DigestHex(email);
        std::string addrKey = "signin-addr:" + info.remoteAddress;
        std::string playerId, displayName, hash;
        std::optional<ApiError> refusal;
        // Count the attempt before checking it, so parallel guesses cannot pass the limit.
        db.Transact(Database::Write, [&](SqlTx& tx) {
            refusal.reset();
            // An empty playerId means "no such account" further down, so nothing may be left in it
            // from an earlier run.
            playerId.clear();
            int64_t until = 0;
            if (!Admit(tx, accountKey, config.signInPerAccount, now, until)) {
                refusal = Throttled(until, now, "failed sign-ins for this account");
                return;
            }
            if (!Admit(tx, addrKey, config.signInPerAddress, now, until)) {
                refusal = Throttled(until, now, "failed sign-ins from this address");
                return;
            }
            // Only fetches the hash. The password is checked after the transaction, so the locked
            // counter rows are not held during the slow work.
            auto row = tx.QueryOne("SELECT id, display_name, password_hash FROM players WHERE email = $1", {email});
            if (row) {
                playerId = row->Text(0);
                displayName = row->Text(1);
                hash = row->Text(2);
            }
        });
        if (refusal) throw *refusal;
        // The slow hash runs outside any transaction.
        bool ok = VerifyPassword(password, playerId.empty() ? dummyHash : hash) && !playerId.empty();
        // An unknown address and a wrong password get the same code and text, so this answer does
        // not tell which of them it was. The attempts counted above stay.
        if (!ok) throw ApiError{401, Error::InvalidCredentials, "Invalid email address or password"};
        Json reply;
        db.Transact(Database::Write, [&](SqlTx& tx) {
            // The account's counter is wiped, but the address gets only this one attempt back, so
            // failures against other accounts from there still count.
            Clear(tx, accountKey);
            Forgive(tx, addrKey);
            // The clock is read again, because the password check took time and the session should
            // get its full life.
            reply = LoginJson(playerId, displayName, NewSession(tx, playerId, Now()));
        });
        return JsonReply(200, reply);
    }

    Reply Register(const Json& body, const RequestInfo& info) {
        CheckTitle(body);
        std::string email = RequireEmail(body);
        std::string password = RequireText(body, Field::password, kMaxPasswordBytes);
        // Tested before the throttle, so a password that is too short does not use up one of the
        // address's registrations.
        if (!PasswordLengthOk(password))
            throw ApiError{400, Error::InvalidPassword,
                           "The password must be at least " + std::to_string(kMinPasswordLength) + " characters long"};
        std::string name = "NoName";
        // A name left out gives the default; a name that cleans down to nothing is refused and not
        // replaced.
        if (!Get(body, Field::displayName).is_null()) {
            name = CleanDisplayName(RequireText(body, Field::displayName, 1024));
            if (name.empty()) throw ApiError{400, Error::InvalidDisplayName, "Please choose a name with letters or digits"};
        }
        bool signIn = OptionalBool(body, Field::signIn, false);
        int64_t now = Now();
        std::optional<ApiError> refusal;
        // Counted in a transaction of its own before the slow hash, and not given back on success:
        // the rule limits new accounts and not only failures. With the default of 20, the 21st
        // within the hour is refused.
        db.Transact(Database::Write, [&](SqlTx& tx) {
            refusal.reset();
            int64_t until = 0;
            if (!Admit(tx, "register-addr:" + info.remoteAddress, config.registerPerAddress, now, until))
                refusal = Throttled(until, now, "new accounts from this address");
        });
        if (refusal) throw *refusal;
        std::string hash = HashPassword(password, config.passwordHash);
        // An empty hash means hashing failed; going on would store an account whose password
        // cannot be checked.
        if (hash.empty()) throw ApiError{503, Error::Internal, "The server is busy. Please try again"};
        std::string playerId = RandomHex(8);
        // The cast matters because toupper is undefined for negative char values.
        for (char& c : playerId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Json reply{{Field::playerId, playerId}};
        bool taken = false;
        try {
            db.Transact(Database::Write, [&](SqlTx& tx) {
                // Catches the usual duplicate. Two registrations at the same moment can both get
                // past it; the table's constraint then stops one, and the catch below gives it the
                // same answer.
                taken = tx.QueryOne("SELECT id FROM players WHERE email = $1", {email}).has_value();
                if (taken) return;
                tx.Exec("INSERT INTO players(id, email, password_hash, display_name, created_at) VALUES ($1, $2, $3, $4, $5)",
                        {playerId, email, hash, name, now});
                // Opened in the same transaction as the account, so there is no account without
                // its session or the other way round. Without signIn the reply holds only the
                // player id.
                if (signIn) {
                    Session s = NewSession(tx, playerId, now);
                    reply = LoginJson(playerId, name, s);
                }
            });
        } catch (const SqlError& e) {
            // Anything but a constraint violation is a real failure and goes on to the caller.
            if (e.kind != SqlError::Kind::Constraint) throw;
            taken = true; // another registration of the same address got in first
        }
        if (taken) throw ApiError{409, Error::EmailTaken, "An account with this email address already exists"};
        return JsonReply(200, reply);
    }

    Reply LinkDevice(const Json& body, const RequestInfo& info) {
        // The ticket comes first, so a request without a valid one gets 401 whatever its fields
        // hold.
        std::string player = Authenticate(info);
        std::string digest = DigestHex(RequireDeviceId(body));
        bool force = OptionalBool(body, Field::forceLink, false);
        bool elsewhere = false;
        db.Transact(Database::Write, [&](SqlTx& tx) {
            auto row = tx.QueryOne("SELECT player_id FROM devices WHERE device_digest = $1", {digest});
            // There are four cases. Linked to someone else without force: refused. Already linked
            // to this player: nothing to write. Linked to someone else with force: the row moves
            // to this player. Not linked: a new row. One device thus belongs to one player at a
            // time.
            elsewhere = row && row->Text(0) != player && !force;
            if (elsewhere || (row && row->Text(0) == player)) return;
            if (row) tx.Exec("UPDATE devices SET player_id = $2, linked_at = $3 WHERE device_digest = $1",
                             {digest, player, Now()});
            else tx.Exec("INSERT INTO devices(device_digest, player_id, linked_at) VALUES ($1, $2, $3)",
                         {digest, player, Now()});
        });
        if (elsewhere) throw ApiError{409, Error::DeviceLinkedElsewhere, "This device is linked to another account"};
        return JsonReply(200, Json::object());
    }

    Reply UpdateDisplayName(const Json& body, const RequestInfo& info) {
        std::string player = Authenticate(info);
        std::string name = CleanDisplayName(RequireText(body, Field::displayName, 1024));
        if (name.empty()) throw ApiError{400, Error::InvalidDisplayName, "Please choose a name with letters or digits"};
        db.Transact(Database::Write, [&](SqlTx& tx) {
            tx.Exec("UPDATE players SET display_name = $2 WHERE id = $1", {player, name});
        });
        // Returns the cleaned name that was stored, which may differ from the one sent.
        return JsonReply(200, Json{{Field::displayName, name}});
    }

    Reply SendRecovery(const Json& body, const RequestInfo& info) {
        CheckTitle(body);
        std::string email = RequireEmail(body);
        int64_t now = Now();
        std::string token, playerId;
        std::optional<ApiError> refusal;
        db.Transact(Database::Write, [&](SqlTx& tx) {
            refusal.reset();
            // A token left over from an earlier run would be mailed although its row was not
            // stored, so it is cleared with the refusal.
            token.clear();
            int64_t until = 0;
            // Counted per address and per e-mail whether or not it has an account, so the
            // answer never tells which addresses do.
            if (!Admit(tx, "recovery-addr:" + info.remoteAddress, config.recoveryPerAddress, now, until) ||
                !Admit(tx, "recovery:" + DigestHex(email), config.recoveryPerAccount, now, until)) {
                // The address is counted first and || stops at a refusal, so a locked-out address
                // does not use up the e-mail's own limit. `until` belongs to the one that refused.
                refusal = Throttled(until, now, "recovery requests");
                return;
            }
            auto row = tx.QueryOne("SELECT id FROM players WHERE email = $1", {email});
            // Leaves the token empty: no mail is sent, and the answer is the same empty object as
            // for a known address.
            if (!row) return;
            playerId = row->Text(0);
            token = RandomHex(32);
            // The token is stored as a digest, so the mail is the only place that carries it in
            // plain form.
            tx.Exec("INSERT INTO reset_tokens(token_digest, player_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
                    {DigestHex(token), playerId, now, now + config.resetTokenSeconds * 1000ll});
        });
        if (refusal) throw *refusal;
        // The mail goes out after the transaction has ended, so the link in it already has its
        // row.
        if (!token.empty()) {
            std::string base = config.publicUrl.empty() ? "http://127.0.0.1:" + std::to_string(config.port)
                                                        : config.publicUrl;
            while (!base.empty() && base.back() == '/') base.pop_back();
            // Whole minutes, rounded down but at least 1: 3600 seconds gives 60, 30 seconds gives
            // 1.
            int minutes = std::max(1, config.resetTokenSeconds / 60);
            Mail m;
            m.to = email;
            m.subject = "Reset your Veltrane password";
            m.body = "Hello,\n\nsomeone asked to reset the password of the Veltrane account for this address.\n"
                     "To choose a new password, open this link within " +
                     std::to_string(minutes) + " minutes:\n\n" + base + Path::ResetPage + "?token=" + token +
                     "\n\nThe link works once. If you did not ask for this, ignore this mail: your password stays "
                     "as it is.\n";
            // A mail that cannot be written is the server's fault; it is logged, and the
            // answer stays the same as for an address without an account.
            (void)mailer.Send(m);
        }
        return JsonReply(200, Json::object());
    }

    bool AllowedStatistic(const std::string& name) const {
        return std::find(config.statistics.begin(), config.statistics.end(), name) != config.statistics.end();
    }
    // Only the configured names pass, so a client cannot start new leaderboards by inventing
    // names.
    std::string RequireStatisticName(const Json& j, const char* field) {
        std::string name = RequireText(j, field, 64);
        if (!AllowedStatistic(name)) throw ApiError{400, Error::UnknownStatistic, "There is no statistic named " + name};
        return name;
    }

    Reply UpdateStatistics(const Json& body, const RequestInfo& info) {
        std::string player = Authenticate(info);
        const Json& list = Get(body, Field::statistics);
        if (!list.is_array() || list.empty() || list.size() > static_cast<size_t>(kMaxStatisticsPerUpdate))
            throw ApiError{400, Error::InvalidRequest,
                           "The request needs 1 to " + std::to_string(kMaxStatisticsPerUpdate) + " statistics"};
        // The whole list is checked before the transaction begins, so one bad entry means none is
        // stored.
        std::vector<std::pair<std::string, int64_t>> updates;
        for (const Json& item : list) {
            if (!item.is_object()) throw ApiError{400, Error::InvalidRequest, "Each statistic must be an object"};
            std::string name = RequireStatisticName(item, Field::name);
            const Json& v = Get(item, Field::value);
            // A number too big for int64_t turns negative when read and is refused by the test
            // against 0.
            if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > kMaxStatisticValue)
                throw ApiError{400, Error::StatisticOutOfRange,
                               "The value of " + name + " must be a whole number from 0 to " +
                                   std::to_string(kMaxStatisticValue)};
            updates.emplace_back(name, v.get<int64_t>());
        }
        Json stored = Json::array();
        db.Transact(Database::Write, [&](SqlTx& tx) {
            // Starts a new list, so that running this again would not report each statistic twice.
            stored = Json::array();
            // Taken before the first Submit; all the updates then share one transaction and one
            // time. The answer reports what Submit returns and not the value sent.
            board::LockPlayer(tx, player);
            int64_t now = Now();
            for (auto& [name, value] : updates)
                stored.push_back({{Field::name, name}, {Field::value, board::Submit(tx, player, name, value, now)}});
        });
        return JsonReply(200, Json{{Field::statistics, stored}});
    }

    static Json BoardJson(const std::vector<board::Entry>& entries) {
        Json list = Json::array();
        for (const auto& e : entries)
            list.push_back({{Field::playerId, e.playerId},
                            {Field::displayName, e.displayName},
                            {Field::position, e.position},
                            {Field::statValue, e.value}});
        return Json{{Field::leaderboard, list}};
    }

    Reply LeaderboardTop(const Json& body, const RequestInfo& info) {
        // Only the check matters here: the ranking does not depend on who asks, so the player id
        // is dropped.
        Authenticate(info);
        std::string name = RequireStatisticName(body, Field::statisticName);
        int64_t start = OptionalInt(body, Field::startPosition, 0, 0, kMaxStartPosition);
        int64_t max = OptionalInt(body, Field::maxResultsCount, 10, 1, kMaxLeaderboardResults);
        std::vector<board::Entry> entries;
        db.Transact(Database::Read, [&](SqlTx& tx) { entries = board::Top(tx, name, start, max); });
        return JsonReply(200, BoardJson(entries));
    }

    Reply LeaderboardAround(const Json& body, const RequestInfo& info) {
        std::string player = Authenticate(info);
        std::string name = RequireStatisticName(body, Field::statisticName);
        // Without a count in the request 13 entries are asked for, and a client may ask for 1 up
        // to the same maximum as for the top list.
        int64_t max = OptionalInt(body, Field::maxResultsCount, 13, 1, kMaxLeaderboardResults);
        std::vector<board::Entry> entries;
        db.Transact(Database::Read, [&](SqlTx& tx) { entries = board::Around(tx, name, player, max); });
        return JsonReply(200, BoardJson(entries));
    }

    // Needs no ticket and reads nothing from the request, so it works before sign-in too.
    Reply Settings(const Json&, const RequestInfo&) {
        Json settings = Json::object();
        db.Transact(Database::Read, [&](SqlTx& tx) {
            for (const SqlRow& r : tx.Query("SELECT key, value_json FROM remote_settings ORDER BY key")) {
                // Exceptions are off, so a stored value that is not JSON is left out and the other
                // settings are still delivered.
                Json v = Json::parse(r.Text(1), nullptr, false);
                if (!v.is_discarded()) settings[r.Text(0)] = v;
            }
        });
        return JsonReply(200, Json{{Field::settings, settings}});
    }

    static bool GoodEventName(const std::string& s) {
        if (s.empty() || s.size() > 64) return false;
        // The cast is needed because isalnum is undefined for negative char values, which bytes of
        // non-ASCII text can be.
        return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    }

    Reply Analytics(const Json& body, const RequestInfo& info) {
        // Events are also taken from players who are not signed in; their rows get a null player.
        std::string player = OptionalPlayer(info);
        const Json& list = Get(body, Field::events);
        if (!list.is_array() || list.empty() || list.size() > static_cast<size_t>(kMaxAnalyticsEvents))
            throw ApiError{400, Error::InvalidRequest,
                           "The request needs 1 to " + std::to_string(kMaxAnalyticsEvents) + " events"};
        struct Event {
            std::string name, params;
            std::optional<int64_t> time;
        };
        // As with statistics, everything is checked first, so one bad event refuses the whole
        // batch.
        std::vector<Event> events;
        for (const Json& e : list) {
            if (!e.is_object()) throw ApiError{400, Error::InvalidRequest, "Each event must be an object"};
            std::string name = RequireText(e, Field::name, 64);
            if (!GoodEventName(name)) throw ApiError{400, Error::InvalidRequest, "Event names are letters, digits and _"};
            const Json& params = Get(e, Field::params);
            Json kept = Json::object();
            if (!params.is_null()) {
                if (!params.is_object() || params.size() > static_cast<size_t>(kMaxAnalyticsParams))
                    throw ApiError{400, Error::InvalidRequest, "Event parameters must be an object of at most " +
                                                                   std::to_string(kMaxAnalyticsParams) + " values"};
                for (auto it = params.begin(); it != params.end(); ++it) {
                    // Nested objects, arrays and nulls are refused, and texts may have up to 256
                    // bytes, so a stored row stays small.
                    bool scalar = it->is_boolean() || it->is_number() ||
                                  (it->is_string() && it->get<std::string>().size() <= 256);
                    if (it.key().size() > 64 || !scalar)
                        throw ApiError{400, Error::InvalidRequest, "Event parameters are short texts, numbers or flags"};
                    kept[it.key()] = *it;
                }
            }
            Event ev{name, kept.dump(), std::nullopt};
            const Json& t = Get(e, Field::time);
            // The client's time is optional. One that is not a whole number is ignored and stored
            // as null, and the event is kept.
            if (t.is_number_integer()) ev.time = t.get<int64_t>();
            events.push_back(std::move(ev));
        }
        // The whole batch gets one arrival time from the server's clock, which does not depend on
        // the client's.
        int64_t now = Now();
        db.Transact(Database::Write, [&](SqlTx& tx) {
            for (const Event& ev : events)
                tx.Exec("INSERT INTO analytics_events(received_at, player_id, name, params_json, client_time) "
                        "VALUES ($1, $2, $3, $4, $5)",
                        {now, player.empty() ? SqlParam(nullptr) : SqlParam(player), ev.name, ev.params,
                         ev.time ? SqlParam(*ev.time) : SqlParam(nullptr)});
        });
        return JsonReply(200, Json{{"accepted", events.size()}});
    }

    // ---- the reset page

    // The player a usable recovery token belongs to, or empty.
    std::string TokenOwner(SqlTx& tx, const std::string& token, int64_t now) {
        // Unknown, used and expired tokens all give an empty result, and the callers answer them
        // with the same page. Looking does not mark the token as used.
        if (token.empty() || token.size() > 256) return {};
        auto row = tx.QueryOne("SELECT player_id FROM reset_tokens WHERE token_digest = $1 AND used_at IS NULL "
                               "AND expires_at > $2",
                               {DigestHex(token), now});
        return row ? row->Text(0) : std::string();
    }

    // The token travels in a hidden field, so the POST carries it in its body. Both it and the
    // error are escaped because they go straight into the HTML. The browser's minlength is only a
    // help; ResetSubmit checks the length again.
    static std::string Form(const std::string& token, const std::string& error) {
        std::string s;
        if (!error.empty()) s += "<p class=\"error\">" + HtmlEscape(error) + "</p>";
        s += "<form method=\"post\" action=\"" + std::string(Path::ResetPage) +
             "\"><input type=\"hidden\" name=\"token\" value=\"" + HtmlEscape(token) +
             "\"><label>New password<input type=\"password\" name=\"password\" minlength=\"" +
             std::to_string(kMinPasswordLength) +
             "\" autocomplete=\"new-password\" required></label><label>Repeat it<input type=\"password\" "
             "name=\"confirm\" autocomplete=\"new-password\" required></label><button type=\"submit\">Set "
             "password</button></form>";
        return s;
    }

    static Reply Spent() {
        return Page(410, "Link expired",
                    "<p>This link has expired or was already used. Ask for a new one from the game's sign-in "
                    "screen.</p>");
    }

    Reply ResetPage(const std::string& token) {
        // Looking does not use the link up: mail scanners open links before people do.
        std::string owner;
        db.Transact(Database::Read, [&](SqlTx& tx) { owner = TokenOwner(tx, token, Now()); });
        if (owner.empty()) return Spent();
        return Page(200, "Choose a new password", Form(token, ""));
    }

    Reply ResetSubmit(const std::string& formBody) {
        auto form = ParseForm(formBody);
        // A missing field becomes an empty text, so a form without a token ends at the expired
        // page. The references stay valid when form["confirm"] adds an entry below, because a
        // std::map does not move its elements.
        const std::string& token = form["token"];
        const std::string& password = form["password"];
        std::string owner;
        // A first look, so that no slow hash is spent on a dead link. The decision that counts is
        // the update further down.
        db.Transact(Database::Read, [&](SqlTx& tx) { owner = TokenOwner(tx, token, Now()); });
        if (owner.empty()) return Spent();
        // A password that is too short or not repeated correctly does not use up the link: the
        // form comes back with the same token.
        if (!PasswordLengthOk(password))
            return Page(400, "Choose a new password",
                        Form(token, "The password must be at least " + std::to_string(kMinPasswordLength) +
                                        " characters long."));
        if (password != form["confirm"])
            return Page(400, "Choose a new password", Form(token, "The two passwords differ."));
        std::string hash = HashPassword(password, config.passwordHash);
        if (hash.empty()) return Page(503, "Please try again", "<p>The server is busy. Please try again.</p>");
        bool used = false;
        db.Transact(Database::Write, [&](SqlTx& tx) {
            // The clock is read again and the conditions are repeated in the update, because the
            // link may have expired or been used while the hash was computed. Exactly one changed
            // row means this request took it.
            int64_t now = Now();
            // Only one submission can take the token.
            used = tx.Exec("UPDATE reset_tokens SET used_at = $2 WHERE token_digest = $1 AND used_at IS NULL "
                           "AND expires_at > $2 AND player_id = $3",
                           {DigestHex(token), now, owner}) == 1;
            // The password is not touched when another submission was first; the player sees the
            // expired page.
            if (!used) return;
            tx.Exec("UPDATE players SET password_hash = $2 WHERE id = $1", {owner, hash});
            // The player's other open links are closed too, so an older mail cannot change the
            // password again.
            tx.Exec("UPDATE reset_tokens SET used_at = $2 WHERE player_id = $1 AND used_at IS NULL", {owner, now});
            // Sessions opened with the old password end, and the account's lock-out is lifted.
            tx.Exec("DELETE FROM sessions WHERE player_id = $1", {owner});
            // The throttle key is built from the e-mail, which the form does not carry, so it is
            // read back from the account.
            auto email = tx.QueryOne("SELECT email FROM players WHERE id = $1", {owner});
            if (email) Clear(tx, "signin:" + DigestHex(email->Text(0)));
        });
        if (!used) return Spent();
        return Page(200, "Password changed", "<p>Your password has been changed. You can sign in from the game now.</p>");
    }
};

BackendService::BackendService(const BackendConfig& config, Database& db, Mailer& mailer)
    : impl_(std::make_unique<Impl>(config, db, mailer)) {}
BackendService::~BackendService() = default;

int64_t BackendService::Now() const { return impl_->Now(); }

Reply BackendService::HandleApi(const std::string& path, const std::string& body, const RequestInfo& info) {
    using Handler = Reply (Impl::*)(const Json&, const RequestInfo&);
    // Built once and then only read, so worker threads can share it. Paths match exactly, and a
    // new request needs an entry here as well as its handler in Impl.
    static const std::map<std::string, Handler> routes = {
        {Path::LoginWithDevice, &Impl::LoginWithDevice},     {Path::LoginWithEmail, &Impl::LoginWithEmail},
        {Path::Register, &Impl::Register},                   {Path::LinkDevice, &Impl::LinkDevice},
        {Path::DisplayName, &Impl::UpdateDisplayName},       {Path::Recovery, &Impl::SendRecovery},
        {Path::Statistics, &Impl::UpdateStatistics},         {Path::LeaderboardTop, &Impl::LeaderboardTop},
        {Path::LeaderboardAround, &Impl::LeaderboardAround}, {Path::Settings, &Impl::Settings},
        {Path::Analytics, &Impl::Analytics},
    };
    auto route = routes.find(path);
    if (route == routes.end()) return ErrorReply({404, Error::NotFound, "There is no such request"});
    // An empty body counts as {}, so requests without fields, such as the settings, need not send
    // one. Exceptions are off; bad JSON comes back as discarded.
    Json j = Json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return ErrorReply({400, Error::InvalidRequest, "The request is not a JSON object"});
    try {
        // The handler is called through a member pointer on the shared Impl. Only ApiError is
        // answered here; a database error passes through to the caller, and BackendServer answers
        // it with 503.
        return (impl_.get()->*(route->second))(j, info);
    } catch (const ApiError& e) {
        return ErrorReply(e);
    }
}

Reply BackendService::ResetPage(const std::string& token) { return impl_->ResetPage(token); }
Reply BackendService::ResetSubmit(const std::string& formBody, const RequestInfo&) {
    return impl_->ResetSubmit(formBody);
}

// The value is parsed and written back with dump, so what is stored is valid JSON that the
// Settings request can read. An existing key is overwritten. On a refusal nothing is written.
bool BackendService::SetSetting(const std::string& key, const std::string& jsonValue, std::string* error) {
    Json v = Json::parse(jsonValue, nullptr, false);
    if (v.is_discarded()) {
        if (error) *error = "the value is not JSON (a text needs quotes: '\"text\"')";
        return false;
    }
    if (key.empty() || key.size() > 128) {
        if (error) *error = "the key must be 1 to 128 characters";
        return false;
    }
    impl_->db.Transact(Database::Write, [&](SqlTx& tx) {
        tx.Exec("INSERT INTO remote_settings(key, value_json, updated_at) VALUES ($1, $2, $3) "
                "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at",
                {key, v.dump(), Now()});
    });
    return true;
}

// False means there was no such key: the result comes from the number of rows deleted.
bool BackendService::DeleteSetting(const std::string& key) {
    int64_t n = 0;
    impl_->db.Transact(Database::Write, [&](SqlTx& tx) { n = tx.Exec("DELETE FROM remote_settings WHERE key = $1", {key}); });
    return n > 0;
}

// Gives the stored JSON text as it is, sorted by key. Unlike the Settings request it does not
// parse the values, so a row that request would leave out still shows up here.
std::vector<std::pair<std::string, std::string>> BackendService::ListSettings() {
    std::vector<std::pair<std::string, std::string>> out;
    impl_->db.Transact(Database::Read, [&](SqlTx& tx) {
        out.clear();
        for (const SqlRow& r : tx.Query("SELECT key, value_json FROM remote_settings ORDER BY key"))
            out.emplace_back(r.Text(0), r.Text(1));
    });
    return out;
}

// Removes rows that have no effect any more; requests test the times themselves and do not rely on
// this having run. BackendServer calls it from its clean-up thread.
void BackendService::Clean() {
    int64_t now = Now();
    int64_t day = 24 * 3600 * 1000ll;
    impl_->db.Transact(Database::Write, [&](SqlTx& tx) {
        tx.Exec("DELETE FROM sessions WHERE expires_at <= $1", {now});
        // Recovery tokens are kept for one more day, 86400000 ms, after they expire; sessions go
        // as soon as theirs is over.
        tx.Exec("DELETE FROM reset_tokens WHERE expires_at <= $1", {now - day});
        // Both tests are needed: a lock may still be running, or a window still counting. A
        // deleted row is the same as a count of 0, which holds as long as throttle windows are
        // shorter than a day; the defaults are an hour at most.
        tx.Exec("DELETE FROM throttles WHERE locked_until <= $1 AND window_start <= $2", {now, now - day});
    });
}

} // namespace vel::backend
