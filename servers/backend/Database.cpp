/*
 * Runs SQL work in transactions over a bounded pool of connections, and picks the engine from the
 * form of the connection text. Open builds the database and migrates its schema before the caller
 * gets it. Transact then borrows a connection with Acquire, runs the work between Begin and
 * Commit, and hands it back through Release, starting over when the error is one worth retrying.
 * The pool's mutex covers only the idle list and the count, so work and connecting run outside it.
 */
#include "servers/backend/Database.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vel::backend {

std::unique_ptr<Database> OpenPostgres(const DatabaseSettings& settings, std::string* error) {
    using OpenFn = Database* (*)(const DatabaseSettings*, std::string*);
    static std::mutex mutex;
    // One of these two is set by the first call and then kept, so a failed load is not tried again
    // and later calls report the same reason.
    static OpenFn open = nullptr;
    static std::string failure;
    {
        std::lock_guard lock(mutex);
        if (!open && failure.empty()) {
            // Beside this library, in the build folder and when installed.
            std::filesystem::path dir;
            // If the lookup fails, the folder stays empty and dlopen gets a bare file name, which
            // it seeks on the system's library path.
            Dl_info info{};
            if (dladdr(reinterpret_cast<const void*>(&OpenPostgres), &info) && info.dli_fname)
                dir = std::filesystem::path(info.dli_fname).parent_path();
            std::string path = (dir / "libvel_backend_postgres.so").string();
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module) open = reinterpret_cast<OpenFn>(dlsym(module, "VelBackendOpenPostgres"));
            if (!open) {
                const char* why = dlerror();
                failure = "PostgreSQL support could not be loaded from " + path + ": " + (why ? why : "no entry point");
            }
        }
    }
    if (!open) {
        if (error) *error = failure;
        return nullptr;
    }
    return std::unique_ptr<Database>(open(&settings, error));
}

int64_t SqlRow::Int(size_t i) const {
    const auto& c = cells_.at(i);
    return c ? std::strtoll(c->c_str(), nullptr, 10) : 0;
}

// The shared empty string outlives the call; other references last only as long as the row's
// cells.
const std::string& SqlRow::Text(size_t i) const {
    static const std::string empty;
    const auto& c = cells_.at(i);
    return c ? *c : empty;
}

std::optional<SqlRow> SqlTx::QueryOne(std::string_view sql, const std::vector<SqlParam>& params) {
    SqlRows rows = Query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// A NULL in the first column also gives `def`: MAX over an empty table returns one row holding
// NULL.
int64_t SqlTx::QueryInt(std::string_view sql, const std::vector<SqlParam>& params, int64_t def) {
    auto row = QueryOne(sql, params);
    return row && row->size() > 0 && !row->IsNull(0) ? row->Int(0) : def;
}

struct Database::Pool {
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Connection>> idle;
    // Counts idle, lent and still connecting ones, so it is never below idle.size().
    int open = 0;
    int max = 8;
};

Database::Database(int maxConnections) : pool_(std::make_unique<Pool>()) {
    pool_->max = maxConnections > 0 ? maxConnections : 1;
}

Database::~Database() = default;

std::unique_ptr<Database::Connection> Database::Acquire() {
    std::unique_lock lock(pool_->mutex);
    for (;;) {
        if (!pool_->idle.empty()) {
            auto c = std::move(pool_->idle.back());
            pool_->idle.pop_back();
            return c;
        }
        if (pool_->open < pool_->max) {
            // The slot is taken before unlocking, so others can use the pool during a slow connect
            // without exceeding the limit. A failed connect returns it and wakes a waiter.
            ++pool_->open;
            lock.unlock();
            try {
                return Connect();
            } catch (...) {
                lock.lock();
                --pool_->open;
                pool_->freed.notify_one();
                throw;
            }
        }
        pool_->freed.wait(lock);
    }
}

void Database::Release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(pool_->mutex);
    // A broken connection is dropped and its slot freed, so a later Acquire can open a fresh one.
    if (c && !c->Broken()) pool_->idle.push_back(std::move(c));
    else --pool_->open;
    pool_->freed.notify_one();
}

void Database::Transact(Kind kind, const std::function<void(SqlTx&)>& work) {
    constexpr int kAttempts = 6;
    for (int attempt = 1;; ++attempt) {
        // Outside the try, so a failure to connect reaches the caller without a retry.
        std::unique_ptr<Connection> c = Acquire();
        try {
            SqlTx& tx = c->Begin(kind);
            work(tx);
            c->Commit();
            Release(std::move(c));
            return;
        } catch (const SqlError& e) {
            // A failing rollback is swallowed so that the first error still decides what happens.
            try {
                c->Rollback();
            } catch (...) {
            }
            // Returned before the pause, so other threads can use it meanwhile. The pauses are 5,
            // 20, 45, 80 and 125 ms; the sixth failure is thrown.
            Release(std::move(c));
            bool again = e.kind == SqlError::Kind::Retry || e.kind == SqlError::Kind::Broken;
            if (!again || attempt >= kAttempts) throw;
            // A short, growing pause lets the other writer finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt * attempt));
        } catch (...) {
            try {
                c->Rollback();
            } catch (...) {
            }
            Release(std::move(c));
            throw;
        }
    }
}

int Database::SchemaVersion() {
    int version = 0;
    Transact(Read, [&](SqlTx& tx) {
        version = static_cast<int>(tx.QueryInt("SELECT MAX(version) FROM schema_migrations"));
    });
    return version;
}

std::unique_ptr<Database> Database::Open(const DatabaseSettings& settings, std::string* error) {
    std::unique_ptr<Database> db;
    const std::string& url = settings.url;
    bool postgres = url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
    db = postgres ? OpenPostgres(settings, error) : OpenSqlite(settings, error);
    if (!db) return nullptr;
    try {
        Migrate(*db);
    } catch (const std::exception& e) {
        if (error) *error = std::string("the schema could not be brought up to date: ") + e.what();
        return nullptr;
    }
    return db;
}

} // namespace vel::backend
