// PostgreSQL storage on libpqxx: a pool of connections, prepared statements per connection,
// read-committed transactions. Conflicts PostgreSQL reports (deadlock, serialization failure)
// and dropped connections come back as retryable errors.
#include <pqxx/pqxx>

#include <unordered_map>

#include "servers/backend/Database.h"

namespace vel::backend {

namespace {

// The first line of a PostgreSQL error only: the lines after it ("DETAIL: Key (email)=(...)")
// can quote stored values, and errors end up in the log.
std::string FirstLine(const char* what) {
    std::string s(what);
    size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// Sorts a libpqxx exception by what the caller can do about it. A lost connection is tested first;
// after that the SQLSTATE decides: serialization failure, deadlock and lock-not-available become
// Retry, and class 23 becomes Constraint, so 23505 (unique violation) lands there through its
// first two characters. The rest is Other.
SqlError Translate(const std::exception& e) {
    const std::string what = FirstLine(e.what());
    if (dynamic_cast<const pqxx::broken_connection*>(&e)) return SqlError(SqlError::Kind::Broken, what);
    if (auto* se = dynamic_cast<const pqxx::sql_error*>(&e)) {
        const std::string& state = se->sqlstate();
        if (state == "40001" || state == "40P01" || state == "55P03") return SqlError(SqlError::Kind::Retry, what);
        if (state.rfind("23", 0) == 0) return SqlError(SqlError::Kind::Constraint, what);
    }
    return SqlError(SqlError::Kind::Other, what);
}

class PgConnection;

// A thin handle that passes statements on to its connection. It holds no transaction itself, so it
// is of use only between the connection's Begin and the Commit or Rollback after it.
class PgTx final : public SqlTx {
public:
    explicit PgTx(PgConnection& c) : c_(c) {}
    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    SqlRows Query(std::string_view sql, const std::vector<SqlParam>& params) override;
    int64_t Exec(std::string_view sql, const std::vector<SqlParam>& params) override;

private:
    PgConnection& c_;
};

// One PostgreSQL session with at most one open transaction. Begin fills work_, Run sends
// statements through it, and Commit or Rollback empties it again. Each failure leaves as an
// SqlError made by Translate, after broken_ has noted whether the session is still open.
class PgConnection final : public Database::Connection {
public:
    // tx_ merely stores the reference here, so it may be handed the connection before conn_
    // exists.
    explicit PgConnection(const std::string& url) : tx_(*this) {
        try {
            conn_ = std::make_unique<pqxx::connection>(url);
        } catch (const std::exception& e) {
            throw Translate(e);
        }
    }
    // Expects work_ to be empty: libpqxx refuses a second transaction on a connection that still
    // has one.
    SqlTx& Begin(Database::Kind kind) override {
        try {
            if (kind == Database::Write) work_ = std::make_unique<pqxx::work>(*conn_);
            else work_ = std::make_unique<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(*conn_); // one snapshot for all reads
        } catch (const std::exception& e) {
            broken_ = !conn_->is_open();
            throw Translate(e);
        }
        return tx_;
    }
    // work_ is dropped on failure too, so a Rollback that follows finds nothing to do and the
    // connection can begin again.
    void Commit() override {
        try {
            work_->commit();
            work_.reset();
        } catch (const std::exception& e) {
            work_.reset();
            broken_ = !conn_->is_open();
            throw Translate(e);
        }
    }
    // Does nothing without an open transaction. Errors from abort are swallowed, since a rollback
    // usually follows another error that should reach the caller; a session lost on the way still
    // shows in broken_.
    void Rollback() override {
        if (!work_) return;
        try {
            work_->abort();
        } catch (...) {
        }
        work_.reset();
        broken_ = broken_ || !conn_->is_open();
    }
    bool Broken() const override { return broken_; }

    pqxx::result Run(std::string_view sql, const std::vector<SqlParam>& params) {
        try {
            // Statements without parameters (the schema's among them, which cannot be
            // prepared) go as they are.
            if (params.empty()) return work_->exec(std::string(sql));
            // The SQL text is the key, so it must stay constant between calls, with values passed
            // as parameters. Text built with values inside would add a new prepared statement each
            // time.
            std::string key(sql);
            auto it = prepared_.find(key);
            if (it == prepared_.end()) {
                // Names count up from the map's size: the first statement is s1, the second s2.
                // Entries are not removed, so a name is not reused within the session.
                std::string name = "s" + std::to_string(prepared_.size() + 1);
                conn_->prepare(name, key);
                it = prepared_.emplace(key, name).first;
            }
            // texts owns the characters and values points into them. Both get their full size up
            // front, because growing texts later would move short strings and leave the pointers
            // dangling.
            std::vector<std::string> texts(params.size());
            std::vector<const char*> values(params.size(), nullptr);
            for (size_t i = 0; i < params.size(); ++i) {
                if (auto* n = std::get_if<int64_t>(&params[i])) texts[i] = std::to_string(*n);
                else if (auto* s = std::get_if<std::string>(&params[i])) texts[i] = *s;
                else continue;
                // Reached for numbers and strings only. A null parameter skips it and keeps its
                // nullptr, which is sent as SQL NULL, while an empty string is sent as an empty
                // string.
                values[i] = texts[i].c_str();
            }
            return work_->exec_prepared(it->second, pqxx::prepare::make_dynamic_params(values));
        } catch (const std::exception& e) {
            broken_ = !conn_->is_open();
            throw Translate(e);
        }
    }

private:
    // Declared before work_ on purpose: members are destroyed in reverse order, so an open
    // transaction goes before the connection it refers to.
    std::unique_ptr<pqxx::connection> conn_;
    std::unique_ptr<pqxx::transaction_base> work_;
    // SQL text to statement name. Prepared statements belong to one session, so this map can't be
    // shared between connections.
    std::unordered_map<std::string, std::string> prepared_;
    PgTx tx_;
    bool broken_ = false;
};

// Copies each cell as text, numbers included, so the rows outlive the libpqxx result. SQL NULL
// becomes an empty optional, distinct from an empty string.
SqlRows PgTx::Query(std::string_view sql, const std::vector<SqlParam>& params) {
    pqxx::result r = c_.Run(sql, params);
    SqlRows rows;
    rows.reserve(r.size());
    for (const auto& row : r) {
        std::vector<std::optional<std::string>> cells(row.size());
        for (size_t i = 0; i < row.size(); ++i)
            if (!row[static_cast<pqxx::row::size_type>(i)].is_null())
                cells[i] = std::string(row[static_cast<pqxx::row::size_type>(i)].c_str());
        rows.emplace_back(std::move(cells));
    }
    return rows;
}

int64_t PgTx::Exec(std::string_view sql, const std::vector<SqlParam>& params) {
    return static_cast<int64_t>(c_.Run(sql, params).affected_rows());
}

// The connection string with any password masked, for logs.
std::string Masked(const std::string& url) {
    size_t scheme = url.find("://");
    size_t at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return url;
    size_t colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

class PgDatabase final : public Database {
public:
    PgDatabase(std::string url, int maxConnections) : Database(maxConnections), url_(std::move(url)) {}
    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    std::string Describe() const override { return Masked(url_); }

protected:
    std::unique_ptr<Connection> Connect() override { return std::make_unique<PgConnection>(url_); }

private:
    std::string url_;
};

} // namespace

namespace {
// Runs a trivial query so that a wrong address or login is reported here, with the masked address,
// rather than at the first real request. Returns null on failure.
std::unique_ptr<Database> Open(const DatabaseSettings& settings, std::string* error) {
    auto db = std::make_unique<PgDatabase>(settings.url, settings.maxConnections);
    try {
        db->Transact(Database::Read, [](SqlTx& tx) { tx.Query("SELECT 1"); });
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot reach ") + db->Describe() + ": " + e.what();
        return nullptr;
    }
    return db;
}
} // namespace

} // namespace vel::backend

// The module's one entry point, found by name when the backend opens it (see Database.cpp).
extern "C" __attribute__((visibility("default"))) vel::backend::Database*
VelBackendOpenPostgres(const vel::backend::DatabaseSettings* settings, std::string* error) {
    // The caller takes ownership of the raw pointer and must delete it; null means failure, with
    // the reason in error.
    return vel::backend::Open(*settings, error).release();
}
