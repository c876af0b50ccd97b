// Leaderboard reads on a board of a million players in SQLite, on one core: the top of the
// board and the players around one, beside a plain lookup of one player by key as the
// baseline measured in the same run. Each read runs in its own read transaction, as a
// request does; the "request" rows add what the server does around it (JSON in and out, the
// session check), and the "HTTP" row goes through the server over loopback, its worker
// threads all on one core and four clients on other cores.
//
//   bench_backend [--players N] [--seconds S] [--db FILE]
//
// Goals: 5,000 reads per second per core, 99th percentile under 5 ms.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/BackendServer.h"
#include "servers/backend/BackendService.h"
#include "servers/backend/Crypto.h"
#include "servers/backend/Database.h"
#include "servers/backend/Leaderboard.h"
#include "servers/backend/Mailer.h"

using namespace vel::backend;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Pins the calling thread only; threads it starts afterwards inherit the mask. Core numbers wrap
// round, so core 4 on a four-core machine becomes core 0. With a single core, or when the count is
// unknown and reported as 0, nothing is pinned, which also keeps the modulo from dividing by zero.
void PinToCore(int core) {
    unsigned n = std::thread::hardware_concurrency();
    if (n < 2) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(core) % n, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::string PlayerId(int i) {
    char buf[20];
    // The product wraps at 32 bits, and because the factor is odd no two indices give the same id,
    // while neighbours land far apart in key order: 1 gives 000000009E3779B1 and 2 gives
    // 000000003C6EF362. The same index gives the same id in every run, so main can rebuild ids
    // without reading them from the database.
    std::snprintf(buf, sizeof buf, "%016X", i * 2654435761u);
    return buf;
}

// Many low scores with heavy ties, then a long tail up to ten million.
int64_t Score(std::mt19937_64& rng) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // About 30% of the players share just eleven scores, 0, 50 and so on up to 500, which makes
    // the ties.
    if (u < 0.3) return static_cast<int64_t>(rng() % 11) * 50;
    // Uniform in the logarithm, so each of the six tenfold steps from 10 to ten million gets an
    // equal share, near 12% of all players.
    return static_cast<int64_t>(std::exp(std::uniform_real_distribution<double>(std::log(10.0), std::log(1e7))(rng)));
}

// Fills an empty database with players, their Points scores and the bucket counts. The fixed seed
// makes the scores the same for the same number of players, so runs can be compared.
void Populate(Database& db, int players) {
    std::mt19937_64 rng(42);
    std::map<std::pair<int64_t, int64_t>, int64_t> counts;
    const int64_t t0 = 1700000000000;
    // Each batch is one transaction, which saves a commit per player without holding the whole
    // board in one: a million players take 20.
    const int batch = 50000;
    for (int start = 0; start < players; start += batch) {
        db.Transact(Database::Write, [&](SqlTx& tx) {
            for (int i = start; i < std::min(players, start + batch); ++i) {
                std::string id = PlayerId(i);
                // Each player's time is one later than the one before, so tied scores still differ
                // in the time that goes into the order key.
                int64_t v = Score(rng), at = t0 + i;
                tx.Exec("INSERT INTO players(id, email, password_hash, display_name, created_at) VALUES ($1, $2, '', $3, $4)",
                        {id, "p" + std::to_string(i) + "@example.com", "Pilot" + std::to_string(i), at});
                tx.Exec("INSERT INTO statistics(player_id, name, value, reached_at, order_key) VALUES ($1, 'Points', $2, $3, $4)",
                        {id, v, at, board::OrderKey(v, at, id)});
                // Counts the score once on each level, in buckets that widen with the level. With
                // a shift of 4, for example, a score of 500 would fall in bucket 500 on level 0,
                // 31 on level 1 and 1 on level 2. The totals gather in memory and are written once
                // at the end, one row per bucket, instead of being updated for each player.
                for (int level = 0; level < board::kCountLevels; ++level) ++counts[{level, v >> (board::kCountShift * level)}];
            }
        });
        std::fprintf(stderr, "\r  populating: %d / %d players", std::min(players, start + batch), players);
    }
    db.Transact(Database::Write, [&](SqlTx& tx) {
        for (auto& [key, n] : counts)
            tx.Exec("INSERT INTO statistic_counts(name, level, bucket, n) VALUES ('Points', $1, $2, $3)",
                    {key.first, key.second, n});
    });
    // Gathers the table statistics the query planner chooses indexes by, so it has to run after
    // the rows are in.
    db.Transact(Database::Write, [](SqlTx& tx) { tx.Exec("ANALYZE"); });
    std::fprintf(stderr, "\n");
}

// Latencies are in milliseconds; perSecond is the number of timed reads over the elapsed wall
// time.
struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
    long count = 0;
};

// Calls read one at a time with a rising index until the time is up, timing each call. The
// duration must be above zero, so that at least one sample exists for the percentiles to pick
// from.
Figures Measure(double seconds, const std::function<void(long)>& read) {
    for (long i = 0; i < 200; ++i) read(i); // warm the caches
    std::vector<double> ms;
    // Room set aside up front keeps the vector from being moved while the run is on, unless it
    // passes 200,000 samples.
    ms.reserve(200000);
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long i = 0;
    for (auto now = start; now < end; ++i) {
        auto t = Clock::now();
        read(i);
        now = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(now - t).count());
    }
    // The last read may end after the deadline, so the rate is taken over the time really spent.
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.count = static_cast<long>(ms.size());
    f.perSecond = static_cast<double>(ms.size()) / total;
    f.p50 = ms[ms.size() / 2];
    // With 1,000 samples this is index 990, which leaves nine samples after it.
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return f;
}

// Several clients at once, each on its own thread, each read timed on its own.
Figures MeasureClients(int clients, double seconds, const std::function<std::function<void(long)>(int)>& makeClient) {
    // One vector per client, all created before the threads start, so each thread appends to its
    // own without a lock.
    std::vector<std::vector<double>> ms(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // Called on the client's own thread, so makeClient can pin that thread and open a
            // connection for it alone.
            auto read = makeClient(c);
            for (long i = 0; i < 50; ++i) read(i * clients + c);
            long i = 0;
            for (auto now = Clock::now(); now < end; ++i) {
                auto t = Clock::now();
                // Indices are interleaved, so no two clients share one: of four clients, client 1
                // reads 1, 5, 9 and so on.
                read(i * clients + c);
                now = Clock::now();
                ms[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(now - t).count());
            }
        });
    // The samples may be merged only once every thread has finished writing them.
    for (auto& t : threads) t.join();
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : ms) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.count = static_cast<long>(all.size());
    f.perSecond = static_cast<double>(all.size()) / total;
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

// The last figure is the baseline's rate over this row's: against a baseline of 100,000 a second,
// a row at 25,000 shows 4.00x. The goal needs both the rate and the 99th percentile to hold.
void Print(const char* what, const Figures& f, const Figures& baseline, bool goal) {
    std::printf("  %-34s %9.0f /s  p50 %6.3f ms  p99 %6.3f ms  %5.2fx the key lookup's time", what, f.perSecond, f.p50,
                f.p99, baseline.perSecond / f.perSecond);
    if (goal) std::printf("  [%s]", f.perSecond >= 5000 && f.p99 < 5.0 ? "meets goal" : "MISSES GOAL");
    std::printf("\n");
}

} // namespace

// Measures the same board in three stages, each adding a layer: direct queries, whole requests
// through the service, then requests over HTTP. The stages share the database file, the sampled
// players and the sessions. A wrong or failed answer aborts the run, so quick failures never count
// as fast reads. Exits with 2 for an unknown option and 1 when setting up fails.
int main(int argc, char** argv) {
    int players = 1000000;
    double seconds = 3;
    std::string dbPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        // The floor of 100 leaves enough players for the reads of 3 and 13 rows, which abort on
        // any other number. Text that is no number reads as 0 and becomes 100 too.
        if (a == "--players") players = std::max(100, std::atoi(argv[i + 1]));
        else if (a == "--seconds") seconds = std::max(0.2, std::atof(argv[i + 1]));
        else if (a == "--db") dbPath = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--players N] [--seconds S] [--db FILE]\n", argv[0]);
            return 2;
        }
    }
    InitCrypto();
    // Stays empty when --db names a file; at the end only a folder made here is deleted.
    fs::path dir;
    if (dbPath.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "vel-bench-backend-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer, and
        // tmpl then holds the real path.
        if (!mkdtemp(tmpl.data())) return 1;
        dir = tmpl;
        dbPath = (dir / "board.db").string();
    }
    DatabaseSettings ds;
    ds.url = dbPath;
    ds.maxConnections = 2;
    std::string error;
    auto db = Database::Open(ds, &error);
    if (!db) {
        std::fprintf(stderr, "bench_backend: %s\n", error.c_str());
        return 1;
    }
    int64_t have = 0;
    db->Transact(Database::Read, [&](SqlTx& tx) { have = tx.QueryInt("SELECT COUNT(*) FROM players"); });
    // A file that already holds the right number of players is used again as it is, and an empty
    // one is filled. Any other number is refused, as the figures would belong to a board of
    // another size.
    if (have != players) {
        if (have != 0) {
            std::fprintf(stderr, "bench_backend: %s holds %lld players, not %d\n", dbPath.c_str(),
                         static_cast<long long>(have), players);
            return 1;
        }
        auto t = Clock::now();
        Populate(*db, players);
        std::fprintf(stderr, "  populated in %.1f s\n", std::chrono::duration<double>(Clock::now() - t).count());
    }

    // From here on the reads stay on one core; filling the board is not part of the figures and
    // ran unpinned.
    PinToCore(1);
    std::mt19937_64 rng(7);
    std::vector<std::string> sample;
    // The indices stay below the number of players, so each id exists in the table. Changing
    // players between reads keeps the figures from resting on one row already in the cache.
    for (int i = 0; i < 5000; ++i) sample.push_back(PlayerId(static_cast<int>(rng() % players)));

    std::printf("backend reads, SQLite, %d players, one core, %.0f s each\n", players, seconds);
    Figures key = Measure(seconds, [&](long i) {
        db->Transact(Database::Read, [&](SqlTx& tx) {
            if (!tx.QueryOne("SELECT display_name FROM players WHERE id = $1", {sample[i % sample.size()]})) std::abort();
        });
    });
    Figures top = Measure(seconds, [&](long) {
        db->Transact(Database::Read, [&](SqlTx& tx) {
            if (board::Top(tx, "Points", 0, 3).size() != 3) std::abort();
        });
    });
    Figures around = Measure(seconds, [&](long i) {
        db->Transact(Database::Read, [&](SqlTx& tx) {
            // The check also covers sampled players near either end of the board, so Around has to
            // return 13 rows for them as well.
            if (board::Around(tx, "Points", sample[i % sample.size()], 13).size() != 13) std::abort();
        });
    });
    Print("plain key lookup (baseline)", key, key, false);
    Print("top 3", top, key, true);
    Print("13 around a player", around, key, true);

    // The same reads as whole requests: JSON, the session check, JSON back.
    BackendConfig config;
    config.db = dbPath;
    config.dataDir = (dir.empty() ? fs::path(dbPath).parent_path() : dir).string();
    config.passwordHash = PasswordHashSettings::Minimum();
    // Drops every message, so writing a log does not add to the request times.
    config.log = [](LogLevel, const std::string&) {};
    Mailer mailer(MailerSettings{config.OutboxDir()}, config.log);
    BackendService service(config, *db, mailer);
    std::vector<std::string> tickets;
    db->Transact(Database::Write, [&](SqlTx& tx) {
        for (size_t i = 0; i < 1000; ++i) {
            std::string t = RandomHex(32);
            // Sessions are written straight to the table instead of logging in 1,000 times. The
            // row holds only the ticket's digest, while requests send the ticket itself. Ticket i
            // belongs to sampled player i.
            tx.Exec("INSERT INTO sessions(token_digest, player_id, created_at, expires_at) VALUES ($1, $2, 0, $3)",
                    {DigestHex(t), sample[i], int64_t{4102444800000}});
            tickets.push_back(t);
        }
    });
    const std::string topBody = R"({"statisticName":"Points","startPosition":0,"maxResultsCount":3})";
    // Names no player: whose surroundings are read follows from the session, so going through the
    // tickets also changes the player.
    const std::string aroundBody = R"({"statisticName":"Points","maxResultsCount":13})";
    Figures topRequest = Measure(seconds, [&](long i) {
        RequestInfo info{"127.0.0.1", "Bearer " + tickets[i % tickets.size()]};
        if (service.HandleApi(Path::LeaderboardTop, topBody, info).status != 200) std::abort();
    });
    Figures aroundRequest = Measure(seconds, [&](long i) {
        RequestInfo info{"127.0.0.1", "Bearer " + tickets[i % tickets.size()]};
        if (service.HandleApi(Path::LeaderboardAround, aroundBody, info).status != 200) std::abort();
    });
    Print("top 3, as a request", topRequest, key, true);
    Print("13 around a player, as a request", aroundRequest, key, true);

    // Over HTTP: the server's workers all on one core, clients on other cores keeping it busy.
    config.port = 0;
    config.bindAddress = "127.0.0.1";
    config.threads = 4;
    config.dbConnections = 4;
    PinToCore(1); // the server's threads start from this one and stay on its core
    // The server is given the configuration and not the open database, so it finds the sessions
    // through the file, where the transaction above has committed them.
    BackendServer server(config);
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_backend: %s\n", error.c_str());
        return 1;
    }
    Figures aroundHttp = MeasureClients(4, seconds, [&](int client) {
        // Client threads start from a thread pinned to the server's core and would inherit that,
        // so each moves itself first.
        PinToCore(2 + client);
        // Held by a shared pointer because std::function needs a copyable callable and the client
        // cannot be copied; the returned function keeps the connection alive between reads.
        auto http = std::make_shared<httplib::Client>(server.url());
        // One connection serves all of a client's reads, so connecting is not timed with each, and
        // without delay small requests go out at once.
        http->set_keep_alive(true);
        http->set_tcp_nodelay(true);
        return [http, &tickets, &aroundBody](long i) {
            httplib::Headers h{{"Authorization", "Bearer " + tickets[static_cast<size_t>(i) % tickets.size()]}};
            auto r = http->Post(Path::LeaderboardAround, h, aroundBody, "application/json");
            // The result is empty when no response came, so that is tested before the status.
            if (!r || r->status != 200) std::abort();
        };
    });
    Print("13 around a player, over HTTP", aroundHttp, key, true);
    server.Stop();
    if (!dir.empty()) {
        // Closes the database before its folder goes. The error code overload does not throw, so a
        // folder that cannot be removed leaves the exit status at 0.
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
