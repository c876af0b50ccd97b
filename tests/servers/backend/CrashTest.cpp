// The server killed in the middle of a burst of score updates: after a restart every update
// it answered as stored is there, and the board and its counts agree with each other.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/Database.h"
#include "servers/backend/Leaderboard.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

class Crash : public BackendTest {};

TEST_P(Crash, AKillMidBurstLosesNoAnsweredUpdate) {
    constexpr int kPlayers = 8;
    ServerProcess server;
    ASSERT_TRUE(server.Start(*db)) << server.LogText();
    std::vector<std::string> tickets;
    for (int i = 0; i < kPlayers; ++i) {
        Api api(server.url());
        std::string email = "p" + std::to_string(i) + "@example.com";
        ASSERT_EQ(api.Register(email, "secret").status, 200);
        ASSERT_EQ(api.Login(email, "secret").status, 200);
        tickets.push_back(api.ticket);
    }
    // Each player posts rising scores; the last one answered 200 must survive.
    std::vector<std::atomic<int64_t>> answered(kPlayers), sent(kPlayers), answers(kPlayers);
    std::vector<std::string> refusals(kPlayers);
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kPlayers; ++i)
        clients.emplace_back([&, i] {
            Api api(server.url());
            for (int64_t v = 1; !stop; ++v) {
                sent[i] = v;
                Reply r = api.Post(Path::Statistics, {{"statistics", {{{"name", "Points"}, {"value", v * 10 + i}}}}},
                                   tickets[i]);
                if (r.status == 200) {
                    answered[i] = v * 10 + i;
                    ++answers[i];
                }
                else if (r.status == 0) break; // the server is gone
                else if (refusals[i].empty()) refusals[i] = std::to_string(r.status) + " " + r.body.dump();
            }
        });
    // Once every client is well into its burst, kill the server without warning while updates
    // are in flight.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto busy = [&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& n) { return n >= 20; });
    };
    while (!busy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.Kill(SIGKILL);
    EXPECT_EQ(server.Wait(), 128 + SIGKILL);
    stop = true;
    for (auto& t : clients) t.join();
    int64_t total = 0;
    std::string refused;
    for (int i = 0; i < kPlayers; ++i) {
        total += answered[i] > 0;
        if (!refusals[i].empty()) refused += "\n  " + refusals[i];
    }
    EXPECT_EQ(refused, "") << "no update is refused";
    ASSERT_EQ(total, kPlayers) << "every client had updates answered before the kill";

    ServerProcess again;
    ASSERT_TRUE(again.Start(*db)) << again.LogText();
    Api api(again.url());
    for (int i = 0; i < kPlayers; ++i) {
        SCOPED_TRACE(i);
        // Posting 0 changes nothing and answers the stored best.
        Reply r = api.Post(Path::Statistics, {{"statistics", {{{"name", "Points"}, {"value", 0}}}}}, tickets[i]);
        ASSERT_EQ(r.status, 200) << r.body.dump();
        int64_t stored = r.body["statistics"][0]["value"];
        EXPECT_GE(stored, answered[i].load());
        EXPECT_LE(stored, sent[i].load() * 10 + i) << "nothing is stored that was never sent";
    }
    again.Kill(SIGTERM);
    again.Wait();

    // Nothing corrupt: the file checks out, and the per-value counts match the board.
    DatabaseSettings ds;
    ds.url = db->url;
    std::string error;
    auto store = Database::Open(ds, &error);
    ASSERT_TRUE(store) << error;
    store->Transact(Database::Read, [&](SqlTx& tx) {
        if (tx.dialect() == SqlDialect::Sqlite) {
            auto check = tx.QueryOne("PRAGMA integrity_check");
            ASSERT_TRUE(check);
            EXPECT_EQ(check->Text(0), "ok");
        }
        EXPECT_EQ(tx.QueryInt("SELECT COUNT(*) FROM statistics WHERE name = 'Points'"), kPlayers);
        for (int level = 0; level < board::kCountLevels; ++level)
            EXPECT_EQ(tx.QueryInt("SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = 'Points' AND level = $1",
                                  {int64_t{level}}),
                      kPlayers)
                << "level " << level;
        for (const SqlRow& r : tx.Query("SELECT value, COUNT(*) FROM statistics GROUP BY value")) {
            EXPECT_EQ(tx.QueryInt("SELECT n FROM statistic_counts WHERE name = 'Points' AND level = 0 AND bucket = $1",
                                  {r.Int(0)}),
                      r.Int(1));
        }
    });
}

VEL_BACKEND_TEST_KINDS(Crash);

} // namespace
} // namespace vel::backend::test
