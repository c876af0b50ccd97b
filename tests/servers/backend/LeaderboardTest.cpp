// Statistics and leaderboards: the best score is kept, bounds are checked, the board is read
// in order with shared positions for equal scores, and a board of many players with heavy
// ties and values at every level of the counts agrees with a plain sort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/online/BackendProtocol.h"
#include "servers/backend/Database.h"
#include "servers/backend/Leaderboard.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

// Two tests play through the HTTP API with signed-in clients; the third calls the board functions
// directly inside transactions, to handle hundreds of players and compare them with an order it
// computes itself. Equal scores are listed by the time they were reached, so the tests that check
// order control time: one advances the server's clock, the other passes its own counter. Rows have
// a place in that list and also a position, which is shared by equal scores.
class Leaderboard : public BackendTest {};

// The extra pair of braces makes "statistics" an array holding one object; without it the value
// would be the object itself.
Json Points(int64_t v) { return {{"statistics", {{{"name", "Points"}, {"value", v}}}}}; }

TEST_P(Leaderboard, KeepsEachPlayersBestScoreAndChecksBounds) {
    TestServer s(*db);
    Api api(s.url());
    ASSERT_EQ(api.Register("a@example.com", "secret").status, 200);
    ASSERT_EQ(api.Login("a@example.com", "secret").status, 200);
    // Gives the value the server answers with, which is the best one kept and not the one just
    // posted. The auto return type makes it a copy, so it outlives the temporary reply.
    auto stored = [&](int64_t v) { return api.Post(Path::Statistics, Points(v)).body["statistics"][0]["value"]; };
    EXPECT_EQ(stored(100), 100);
    EXPECT_EQ(stored(50), 100) << "a lower score leaves the best one";
    EXPECT_EQ(stored(150), 150);
    EXPECT_EQ(stored(0), 150);

    struct Case {
        const char* what;
        Json body;
        const char* code;
    };
    // A value that is too low, too high or not whole gets the same code. An empty list is an error
    // too, not a request that succeeds by doing nothing.
    const Case cases[] = {
        {"a negative score", Points(-1), Error::StatisticOutOfRange},
        {"past the largest score", Points(kMaxStatisticValue + 1), Error::StatisticOutOfRange},
        {"a fraction", {{"statistics", {{{"name", "Points"}, {"value", 1.5}}}}}, Error::StatisticOutOfRange},
        {"an unknown statistic", {{"statistics", {{{"name", "Gold"}, {"value", 1}}}}}, Error::UnknownStatistic},
        {"no statistics", {{"statistics", Json::array()}}, Error::InvalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = api.Post(Path::Statistics, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body.value("error", ""), c.code) << r.body.dump();
    }
    // The bound is inclusive: the largest value is stored, while one more was refused above.
    EXPECT_EQ(stored(kMaxStatisticValue), kMaxStatisticValue);
    // The empty ticket makes this request anonymous although the client has signed in.
    Reply anon = api.Post(Path::LeaderboardTop, {{"statisticName", "Points"}}, "");
    EXPECT_EQ(anon.status, 401);
    // Asking for 101 rows is refused, not quietly cut down.
    Reply tooMany = api.Post(Path::LeaderboardTop, {{"statisticName", "Points"}, {"maxResultsCount", 101}});
    EXPECT_EQ(tooMany.status, 400);
}

TEST_P(Leaderboard, TopAndAroundListInOrderWithSharedPositions) {
    // The test registers 21 accounts from one address, the 20 scorers and the newcomer, so the
    // limit per address must leave room for them.
    TestServer s(*db, [](BackendConfig& c) { c.registerPerAddress.limit = 100; });
    // Scores in the order the players post them; equal scores rank by who got there first.
    const std::vector<int64_t> scores = {500, 900, 700, 700, 300, 900, 100, 800, 700, 200,
                                         600, 400, 50,  650, 750, 350, 20,  10,  5,   1};
    std::vector<Api> players;
    for (size_t i = 0; i < scores.size(); ++i) {
        players.emplace_back(s.url());
        std::string email = "p" + std::to_string(i) + "@example.com";
        ASSERT_EQ(players[i].Register(email, "secret", "P" + std::to_string(i)).status, 200);
        ASSERT_EQ(players[i].Login(email, "secret").status, 200);
        ASSERT_EQ(players[i].Post(Path::Statistics, Points(scores[i])).status, 200);
        s.AdvanceSeconds(1); // each score reached at its own moment
    }
    Api newcomer(s.url());
    ASSERT_EQ(newcomer.Register("new@example.com", "secret").status, 200);
    ASSERT_EQ(newcomer.Login("new@example.com", "secret").status, 200);

    auto names = [](const Reply& r) {
        std::vector<std::string> out;
        for (auto& e : r.body["leaderboard"]) out.push_back(e["displayName"]);
        return out;
    };
    auto positions = [](const Reply& r) {
        std::vector<int> out;
        for (auto& e : r.body["leaderboard"]) out.push_back(e["position"]);
        return out;
    };
    Reply top = players[0].Post(Path::LeaderboardTop, {{"statisticName", "Points"}, {"startPosition", 0}, {"maxResultsCount", 3}});
    ASSERT_EQ(top.status, 200) << top.body.dump();
    EXPECT_EQ(names(top), (std::vector<std::string>{"P1", "P5", "P7"}));
    // A position is the number of players with a strictly higher score: both 900s have none above
    // them, and the 800 after them has two, so position 1 is not used.
    EXPECT_EQ(positions(top), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(top.body["leaderboard"][2]["statValue"], 800);

    // Board: 900 P1, 900 P5, 800 P7, 750 P14, 700 P2, 700 P3, 700 P8, 650 P13, 600 P10, 500 P0,
    // 400 P11, 350 P15, 300 P4, 200 P9, 100 P6, 50 P12, 20 P16, 10 P17, 5 P18, 1 P19.
    Reply around = players[10].Post(Path::LeaderboardAround, {{"statisticName", "Points"}, {"maxResultsCount", 13}});
    ASSERT_EQ(around.status, 200);
    // P10 is at index 8 of the board, counted from 0. Thirteen rows put six on either side of it,
    // so the window runs from index 2, P7, to index 14, P6.
    EXPECT_EQ(names(around), (std::vector<std::string>{"P7", "P14", "P2", "P3", "P8", "P13", "P10", "P0", "P11",
                                                       "P15", "P4", "P9", "P6"}));
    // The three 700s each have four players above them and share position 4; P13 has seven above
    // it.
    EXPECT_EQ(positions(around), (std::vector<int>{2, 3, 4, 4, 4, 7, 8, 9, 10, 11, 12, 13, 14}));

    // Near an end the window slides so that it stays full.
    Reply first = players[1].Post(Path::LeaderboardAround, {{"statisticName", "Points"}, {"maxResultsCount", 13}});
    // Centred on P1 the window would start at index -6, so it covers indexes 0 to 12 instead.
    EXPECT_EQ(names(first).front(), "P1");
    EXPECT_EQ(names(first).size(), 13u);
    Reply last = players[19].Post(Path::LeaderboardAround, {{"statisticName", "Points"}, {"maxResultsCount", 13}});
    // P19 is at index 19, so the window is moved back to indexes 7 to 19.
    EXPECT_EQ(names(last).back(), "P19");
    EXPECT_EQ(positions(last).back(), 19);
    EXPECT_EQ(names(last).size(), 13u);

    Reply none = newcomer.Post(Path::LeaderboardAround, {{"statisticName", "Points"}, {"maxResultsCount", 13}});
    ASSERT_EQ(none.status, 200);
    EXPECT_TRUE(none.body["leaderboard"].empty()) << "a player without a score is not on the board";

    Reply page = players[0].Post(Path::LeaderboardTop, {{"statisticName", "Points"}, {"startPosition", 5}, {"maxResultsCount", 3}});
    // The start counts rows, not shared positions. Row 5 is P3, the second of the three 700s, so
    // the page begins inside a tie and its first rows carry position 4.
    EXPECT_EQ(names(page), (std::vector<std::string>{"P3", "P8", "P13"}));
    EXPECT_EQ(positions(page), (std::vector<int>{4, 4, 7}));
}

// The counts that give positions, checked against a plain sort on a board with heavy ties and
// scores at every level (below 256, past 65536 and past 2^24), raised and re-posted in between.
TEST_P(Leaderboard, PositionsAgreeWithAPlainSortOnABusyBoard) {
    DatabaseSettings ds;
    ds.url = db->url;
    std::string error;
    auto store = Database::Open(ds, &error);
    ASSERT_TRUE(store) << error;
    // A fixed seed gives the same scores on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const int kPlayers = 400;
    // -1 is below every valid score, so a first score of 0 still counts as an improvement and
    // records its time.
    std::vector<int64_t> best(kPlayers, -1);
    std::vector<int64_t> reached(kPlayers, 0);
    auto pick = [&]() -> int64_t {
        switch (rng() % 5) {
        case 0: return rng() % 4;                     // heavy ties at the bottom
        case 1: return 100 * (rng() % 6);             // ties on round scores
        case 2: return rng() % 70000;
        case 3: return (int64_t{1} << 24) + rng() % 1000;
        default: return rng() % (kMaxStatisticValue + 1);
        }
    };
    // Raised before every submission, so no two scores are reached at the same time.
    int64_t t = 1000;
    store->Transact(Database::Write, [&](SqlTx& tx) {
        // Ids run from P1000 to P1399, all of one length, so their text order is the same as the
        // order of the indexes.
        for (int i = 0; i < kPlayers; ++i)
            tx.Exec("INSERT INTO players(id, display_name, created_at) VALUES ($1, $2, 0)",
                    {"P" + std::to_string(1000 + i), "P" + std::to_string(i)});
    });
    for (int round = 0; round < 3; ++round) {
        store->Transact(Database::Write, [&](SqlTx& tx) {
            for (int i = 0; i < kPlayers; ++i) {
                // In round 0 nobody is skipped, so all 400 players have a score; later rounds
                // leave out about half.
                if (round > 0 && rng() % 2) continue;
                int64_t v = pick();
                ++t;
                int64_t stored = board::Submit(tx, "P" + std::to_string(1000 + i), "Points", v, t);
                // This must come before best is updated, or the comparison could never be true. It
                // is strict because posting an equal score keeps the earlier time.
                if (v > best[i]) reached[i] = t;
                best[i] = std::max(best[i], v);
                ASSERT_EQ(stored, best[i]);
            }
        });
    }
    // Expected board: value down, then the time it was reached, then the id.
    std::vector<int> order(kPlayers);
    for (int i = 0; i < kPlayers; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (best[a] != best[b]) return best[a] > best[b];
        if (reached[a] != reached[b]) return reached[a] < reached[b];
        return a < b;
    });
    auto expectedPosition = [&](int64_t v) {
        return std::count_if(best.begin(), best.end(), [&](int64_t w) { return w > v; });
    };
    store->Transact(Database::Read, [&](SqlTx& tx) {
        auto top = board::Top(tx, "Points", 0, 100);
        ASSERT_EQ(top.size(), 100u);
        for (size_t k = 0; k < top.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(top[k].playerId, "P" + std::to_string(1000 + order[k]));
            EXPECT_EQ(top[k].position, expectedPosition(top[k].value));
        }
        // Probes both ends, where the window is clamped, and places in between.
        for (int probe : {0, 1, 6, 57, 133, 200, 311, 394, 399}) {
            SCOPED_TRACE(probe);
            int i = order[probe];
            auto around = board::Around(tx, "Points", "P" + std::to_string(1000 + i), 13);
            ASSERT_EQ(around.size(), 13u);
            // The last full window starts at 400 - 13 = 387. Probe 57 gives 51, probe 1 gives -5
            // and is raised to 0, and probe 394 gives 388 and is lowered to 387.
            int start = std::clamp(probe - 6, 0, kPlayers - 13);
            for (size_t k = 0; k < around.size(); ++k) {
                EXPECT_EQ(around[k].playerId, "P" + std::to_string(1000 + order[start + k]));
                EXPECT_EQ(around[k].position, expectedPosition(around[k].value));
            }
        }
    });
}

// Without this the TEST_P bodies above would have no parameter to run with.
VEL_BACKEND_TEST_KINDS(Leaderboard);

} // namespace
} // namespace vel::backend::test
