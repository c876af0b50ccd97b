// SQLite storage: one file in WAL mode, a connection per worker thread from the pool, every
// write transaction taken with BEGIN IMMEDIATE so writers queue instead of deadlocking.
#include <sqlite3.h>

#include <filesystem>
#include <unordered_map>

#include "servers/backend/Database.h"

namespace vel::backend {

namespace {

// $1, $2 ... become ?1, ?2 ... (the numbering SQLite binds by).
std::string ToSqlitePlaceholders(std::string_view sql) {
    // Each '$' is changed, even one inside a quoted literal, so literal text with that character
    // belongs in a parameter. "version = $1" becomes "version = ?1", and a number used twice still
    // binds one value.
    std::string out(sql);
    for (char& c : out)
        if (c == '$') c = '?';
    return out;
}

class SqliteConnection;

// Runs statements on its connection by preparing, binding, stepping and resetting. It leaves the
// statement reset in either outcome of a step, so the cached copy can be used again.
class SqliteTx final : public SqlTx {
public:
    explicit SqliteTx(SqliteConnection& c) : c_(c) {}
    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    SqlRows Query(std::string_view sql, const std::vector<SqlParam>& params) override;
    int64_t Exec(std::string_view sql, const std::vector<SqlParam>& params) override;

private:
    SqliteConnection& c_;
};

// One SQLite handle with its statement cache and at most one open transaction. Opened without
// SQLite's own mutex, so two threads must not use it at the same time.
class SqliteConnection final : public Database::Connection {
public:
    SqliteConnection(const std::string& path, const DatabaseSettings& s) : tx_(*this) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite normally hands back a handle even when opening fails: it carries the message
            // and still has to be closed. Only when there was no memory for one is it null, and
            // closing null does nothing.
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw SqlError(SqlError::Kind::Other, "cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, s.busyTimeoutMs);
        Run("PRAGMA journal_mode=WAL");
        // Any value but "normal" gives FULL. In WAL mode NORMAL syncs less often, and a power cut
        // can then undo the latest commits.
        Run(s.sqliteSync == "normal" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
        // SQLite leaves foreign keys unchecked by default and the switch counts per connection, so
        // without this the schema's REFERENCES would have no effect.
        Run("PRAGMA foreign_keys=ON");
        // Reads come straight from the mapped file, and each connection keeps a good share
        // of the board's pages: a read then costs no system calls.
        Run("PRAGMA mmap_size=1073741824");
        // A negative size is in KiB rather than pages: 32768 KiB is 32 MiB for each connection.
        Run("PRAGMA cache_size=-32768");
    }
    // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
    // ones.
    ~SqliteConnection() override {
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    SqlTx& Begin(Database::Kind kind) override {
        // A write takes the write lock here, before its first read, so it never has to upgrade a
        // read lock halfway. Plain BEGIN takes no lock until the first statement that reads.
        Run(kind == Database::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        inTx_ = true;
        return tx_;
    }
    // If COMMIT throws, for example because the database is busy, inTx_ stays true and Rollback
    // can still end the transaction.
    void Commit() override {
        Run("COMMIT");
        inTx_ = false;
    }
    void Rollback() override {
        if (!inTx_) return;
        inTx_ = false;
        // Some errors, such as a full disk, make SQLite roll back by itself. Autocommit is then on
        // again and another ROLLBACK would be an error.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Returns the cached statement for this text, reset and with its old bindings cleared, or
    // compiles and caches a new one. Asking for the same text again rewinds the same statement, so
    // a caller must be done with it first. The cache owns the result.
    sqlite3_stmt* Prepare(std::string_view sql) {
        auto it = cache_.find(std::string(sql));
        if (it != cache_.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        std::string text = ToSqlitePlaceholders(sql);
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) Fail(rc, "prepare");
        cache_.emplace(std::string(sql), stmt);
        return stmt;
    }
    void Bind(sqlite3_stmt* stmt, const std::vector<SqlParam>& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so params[0] goes to ?1.
            int idx = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(params[i])) rc = sqlite3_bind_null(stmt, idx);
            else if (auto* n = std::get_if<int64_t>(&params[i])) rc = sqlite3_bind_int64(stmt, idx, *n);
            else {
                const std::string& s = std::get<std::string>(params[i]);
                // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on
                // how long params lives. The explicit size keeps zero bytes inside the string.
                rc = sqlite3_bind_text(stmt, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) Fail(rc, "bind");
        }
    }
    [[noreturn]] void Fail(int rc, const char* what) {
        // The low byte holds the primary code, extended codes add detail above it. A unique
        // violation, 2067, is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
        int primary = rc & 0xFF;
        SqlError::Kind kind = primary == SQLITE_CONSTRAINT                       ? SqlError::Kind::Constraint
                              : primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? SqlError::Kind::Retry
                                                                                  : SqlError::Kind::Other;
        throw SqlError(kind, std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
    }
    int64_t Changes() const { return sqlite3_changes64(db_); }

private:
    void Run(const char* sql) {
        char* msg = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            std::string why = msg ? msg : sqlite3_errstr(rc);
            sqlite3_free(msg);
            int primary = rc & 0xFF;
            throw SqlError(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? SqlError::Kind::Retry
                                                                              : SqlError::Kind::Other,
                           std::string("sqlite: ") + sql + ": " + why);
        }
    }
    sqlite3* db_ = nullptr;
    SqliteTx tx_;
    bool inTx_ = false;
    // Keyed by the SQL as callers write it, with '$', not by the converted text.
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

SqlRows SqliteTx::Query(std::string_view sql, const std::vector<SqlParam>& params) {
    sqlite3_stmt* stmt = c_.Prepare(sql);
    c_.Bind(stmt, params);
    SqlRows rows;
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // Reset before throwing, or the failed statement would stay active in the cache while
            // the transaction is rolled back.
            sqlite3_reset(stmt);
            c_.Fail(rc, "step");
        }
        int n = sqlite3_column_count(stmt);
        std::vector<std::optional<std::string>> cells(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Asked before the text is fetched, because sqlite3_column_text may convert the value
            // and the type is undefined after that.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) continue;
            const unsigned char* t = sqlite3_column_text(stmt, i);
            // The length is read after the text call, when it is the length of the converted text:
            // the integer 42 gives "42" and 2 bytes.
            cells[static_cast<size_t>(i)] = std::string(reinterpret_cast<const char*>(t),
                                                        static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        }
        rows.emplace_back(std::move(cells));
    }
    sqlite3_reset(stmt);
    return rows;
}

int64_t SqliteTx::Exec(std::string_view sql, const std::vector<SqlParam>& params) {
    sqlite3_stmt* stmt = c_.Prepare(sql);
    c_.Bind(stmt, params);
    int rc;
    // Steps to the end and drops any rows, since a statement that returns rows is not finished at
    // its first one.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) c_.Fail(rc, "step");
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so the number means something
    // only after one of these.
    return c_.Changes();
}

class SqliteDatabase final : public Database {
public:
    // The base is initialized first and reads maxConnections before settings is moved from.
    SqliteDatabase(std::string path, DatabaseSettings settings)
        : Database(settings.maxConnections), path_(std::move(path)), settings_(std::move(settings)) {}
    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    std::string Describe() const override { return "sqlite:" + path_; }

protected:
    std::unique_ptr<Connection> Connect() override { return std::make_unique<SqliteConnection>(path_, settings_); }

private:
    std::string path_;
    DatabaseSettings settings_;
};

} // namespace

// Accepts a plain path or one with the "sqlite:" prefix: "sqlite:data/a.db" opens data/a.db.
// Returns null with the reason in error when the path is empty or the first transaction fails.
std::unique_ptr<Database> OpenSqlite(const DatabaseSettings& settings, std::string* error) {
    std::string path = settings.url;
    if (path.rfind("sqlite:", 0) == 0) path = path.substr(7);
    if (path.empty()) {
        if (error) *error = "no database file given";
        return nullptr;
    }
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // The result in ec is not looked at: if the folder is missing afterwards, opening the file
    // fails below and gives the reason.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    auto db = std::make_unique<SqliteDatabase>(path, settings);
    try {
        db->Transact(Database::Read, [](SqlTx& tx) { tx.Query("SELECT 1"); });
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    return db;
}

} // namespace vel::backend
