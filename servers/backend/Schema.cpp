// The one schema of the backend, as numbered migrations. A database records the versions it
// has; opening it applies the missing ones in order, each in its own transaction.
#include <chrono>
#include <string>
#include <vector>

#include "servers/backend/Database.h"

namespace vel::backend {

namespace {

struct Migration {
    int version;
    // "{C}" marks a byte-order text collation; "{K}" ends a table clustered on its primary key
    // (SQLite keeps such a table in the key's own b-tree, saving a lookup per read).
    std::vector<const char*> statements;
};

// Leaderboard order keys are fixed-width hex, so they must compare byte by byte whatever
// the database's locale is.
const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> all = {
        {1,
         {
             "CREATE TABLE players ("
             " id TEXT PRIMARY KEY,"
             " email TEXT UNIQUE,"              // lower case; null for none
             " password_hash TEXT,"             // argon2id, encoded with its salt and limits
             " display_name TEXT NOT NULL,"
             " created_at BIGINT NOT NULL){K}", // unix milliseconds, as every time below
             // The device id is a secret of the install: only its digest is kept.
             "CREATE TABLE devices ("
             " device_digest TEXT PRIMARY KEY,"
             " player_id TEXT NOT NULL REFERENCES players(id),"
             " linked_at BIGINT NOT NULL){K}",
             "CREATE INDEX devices_player ON devices(player_id)",
             "CREATE TABLE sessions ("
             " token_digest TEXT PRIMARY KEY,"
             " player_id TEXT NOT NULL REFERENCES players(id),"
             " created_at BIGINT NOT NULL,"
             " expires_at BIGINT NOT NULL){K}",
             "CREATE INDEX sessions_player ON sessions(player_id)",
             "CREATE INDEX sessions_expiry ON sessions(expires_at)",
             // Sign-in failures and other counted actions, per account and per address.
             "CREATE TABLE throttles ("
             " key TEXT PRIMARY KEY,"
             " count BIGINT NOT NULL,"
             " window_start BIGINT NOT NULL,"
             " locked_until BIGINT NOT NULL){K}",
             "CREATE TABLE reset_tokens ("
             " token_digest TEXT PRIMARY KEY,"
             " player_id TEXT NOT NULL REFERENCES players(id),"
             " created_at BIGINT NOT NULL,"
             " expires_at BIGINT NOT NULL,"
             " used_at BIGINT)",
             "CREATE INDEX reset_tokens_player ON reset_tokens(player_id)",
             // The best value per player and statistic. order_key sorts the board: the value
             // descending, then who reached it first, then the player id.
             "CREATE TABLE statistics ("
             " player_id TEXT NOT NULL REFERENCES players(id),"
             " name TEXT NOT NULL,"
             " value BIGINT NOT NULL,"
             " reached_at BIGINT NOT NULL,"
             " order_key TEXT {C} NOT NULL,"
             " PRIMARY KEY (player_id, name)){K}",
             "CREATE UNIQUE INDEX statistics_order ON statistics(name, order_key)",
             // How many players hold each value, summed at eight levels (value >> 0, 4, ... 28),
             // so a rank is a few short range sums instead of a count over the board.
             "CREATE TABLE statistic_counts ("
             " name TEXT NOT NULL,"
             " level BIGINT NOT NULL,"
             " bucket BIGINT NOT NULL,"
             " n BIGINT NOT NULL,"
             " PRIMARY KEY (name, level, bucket)){K}",
             "CREATE TABLE remote_settings ("
             " key TEXT PRIMARY KEY,"
             " value_json TEXT NOT NULL,"
             " updated_at BIGINT NOT NULL)",
             "CREATE TABLE analytics_events ("
             " received_at BIGINT NOT NULL,"
             " player_id TEXT,"
             " name TEXT NOT NULL,"
             " params_json TEXT NOT NULL,"
             " client_time BIGINT)",
             "CREATE INDEX analytics_events_name ON analytics_events(name, received_at)",
         }},
    };
    return all;
}

std::string Dialected(const char* sql, SqlDialect d) {
    std::string s(sql);
    size_t p = s.find("{C}");
    if (p != std::string::npos) s.replace(p, 3, d == SqlDialect::Postgres ? "COLLATE \"C\"" : "");
    p = s.find("{K}");
    if (p != std::string::npos) s.replace(p, 3, d == SqlDialect::Sqlite ? " WITHOUT ROWID" : "");
    return s;
}

} // namespace

void Migrate(Database& db) {
    db.Transact(Database::Write, [&](SqlTx& tx) {
        if (tx.dialect() == SqlDialect::Postgres) tx.Query("SELECT pg_advisory_xact_lock(74210001)");
        tx.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, applied_at BIGINT NOT NULL)");
    });
    for (const Migration& m : Migrations()) {
        db.Transact(Database::Write, [&](SqlTx& tx) {
            // Several processes may open one database at once: the lock makes them take turns.
            if (tx.dialect() == SqlDialect::Postgres) tx.Query("SELECT pg_advisory_xact_lock(74210001)");
            if (tx.QueryOne("SELECT version FROM schema_migrations WHERE version = $1", {int64_t{m.version}})) return;
            for (const char* sql : m.statements) tx.Exec(Dialected(sql, tx.dialect()));
            tx.Exec("INSERT INTO schema_migrations(version, applied_at) VALUES ($1, $2)",
                    {int64_t{m.version}, static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count())});
        });
    }
}

} // namespace vel::backend
