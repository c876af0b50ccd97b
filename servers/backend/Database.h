#pragma once
// The backend's storage: SQLite (a file, WAL) or PostgreSQL (a connection string), behind
// one small interface. SQL is written once with $1, $2 ... placeholders; the two dialects
// differ only where a caller asks (dialect()).
//
//   db->Transact(Database::Write, [&](SqlTx& tx) {
//       auto row = tx.QueryOne("SELECT value FROM statistics WHERE player_id = $1", {playerId});
//       ...
//   });
//
// Every write runs inside a transaction. Conflicts with concurrent writers (a busy SQLite
// file, a PostgreSQL deadlock or serialization failure, a dropped connection) run the whole
// work again, a few times, so the work must not keep effects outside the database.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vel::backend {

enum class SqlDialect { Sqlite, Postgres };

using SqlParam = std::variant<std::nullptr_t, int64_t, std::string>;

class SqlRow {
public:
    explicit SqlRow(std::vector<std::optional<std::string>> cells) : cells_(std::move(cells)) {}
    size_t size() const { return cells_.size(); }
    bool IsNull(size_t i) const { return !cells_.at(i).has_value(); }
    // Null reads as 0 and as the empty text.
    int64_t Int(size_t i) const;
    const std::string& Text(size_t i) const;

private:
    std::vector<std::optional<std::string>> cells_;
};
using SqlRows = std::vector<SqlRow>;

class SqlError : public std::runtime_error {
public:
    enum class Kind { Constraint, Retry, Broken, Other };
    SqlError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    Kind kind;
};

// One transaction on one connection.
class SqlTx {
public:
    virtual ~SqlTx() = default;
    virtual SqlDialect dialect() const = 0;
    virtual SqlRows Query(std::string_view sql, const std::vector<SqlParam>& params = {}) = 0;
    // Returns the number of rows changed.
    virtual int64_t Exec(std::string_view sql, const std::vector<SqlParam>& params = {}) = 0;
    std::optional<SqlRow> QueryOne(std::string_view sql, const std::vector<SqlParam>& params = {});
    // The first column of the first row, or `def` when there is none.
    int64_t QueryInt(std::string_view sql, const std::vector<SqlParam>& params = {}, int64_t def = 0);
};

struct DatabaseSettings {
    // "postgresql://..." or "postgres://...": PostgreSQL. Anything else is a SQLite file path
    // (an optional "sqlite:" prefix is dropped).
    std::string url;
    // SQLite only: "full" syncs every commit to disk (nothing answered is lost even when the
    // machine loses power), "normal" only survives a crash of the process.
    std::string sqliteSync = "full";
    int maxConnections = 8;
    int busyTimeoutMs = 5000;
};

class Database {
public:
    enum Kind { Read, Write };

    // Opens the database (creating a SQLite file and its folder when missing) and brings the
    // schema up to date. Null with a reason when it cannot.
    static std::unique_ptr<Database> Open(const DatabaseSettings& settings, std::string* error);
    virtual ~Database();

    virtual SqlDialect dialect() const = 0;
    // The database for logs: the file, or the server and database name (never a password).
    virtual std::string Describe() const = 0;
    // Runs `work` in one transaction; commits when it returns, rolls back when it throws.
    void Transact(Kind kind, const std::function<void(SqlTx&)>& work);
    // The schema version the database is at.
    int SchemaVersion();

    // One connection of a kind, as the pool hands it out.
    class Connection {
    public:
        virtual ~Connection() = default;
        virtual SqlTx& Begin(Kind kind) = 0;
        virtual void Commit() = 0;
        virtual void Rollback() = 0;
        virtual bool Broken() const { return false; }
    };

protected:
    explicit Database(int maxConnections);
    virtual std::unique_ptr<Connection> Connect() = 0;

private:
    struct Pool;
    std::unique_ptr<Connection> Acquire();
    void Release(std::unique_ptr<Connection> c);
    std::unique_ptr<Pool> pool_;
};

// The two kinds, for Database::Open. PostgreSQL support is a module of its own
// (libvel_backend_postgres.so beside this library), opened on first use, so programs that only
// ever use SQLite (the game's own local backend) never load the PostgreSQL client.
std::unique_ptr<Database> OpenSqlite(const DatabaseSettings& settings, std::string* error);
std::unique_ptr<Database> OpenPostgres(const DatabaseSettings& settings, std::string* error);

// Brings the schema to the latest version (each migration in its own transaction). Safe to
// run from several processes at once.
void Migrate(Database& db);
inline constexpr int kSchemaVersion = 1;

} // namespace vel::backend
