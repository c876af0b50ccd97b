// The rules of matchmaking, the lobby, the board, the spawn points and the clock, as tables.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "multiplayer/Lobby.h"
#include "multiplayer/MatchScores.h"
#include "multiplayer/PhotonManager.h"

using namespace vel;

// Calls the rule helpers directly with plain values, so no engine, server or room takes part.
// Several tests walk a table of inputs and expected results and stream the input into the message,
// so that a failure names its row. The tests share no state and can run in any order. Expected
// texts, arena names and room keys are compared exactly, so a change of format in a helper has to
// be matched here.
TEST(MatchRules, ServerAddressTakesHostOrHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"rooms.example", true, "rooms.example", 5055}, {"127.0.0.1:5056", true, "127.0.0.1", 5056},
        {"[::1]:6000", true, "::1", 6000},              {"::1", true, "::1", 5055},
        {"", false, "", 0},                             {":5056", false, "", 0},
        {"host:", false, "", 0},                        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},                   {"host:50x", false, "", 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at marker values: a refused address must leave them as they were, so
        // "host:65536", one past the largest 16-bit port, returns false with "before" and 1 still
        // in place.
        std::string host = "before";
        uint16_t port = 1;
        // The 5055 passed in applies only when the text has no port. "::1" has colons but no
        // brackets, so it is a whole host and gets 5055, while "[::1]:6000" loses its brackets and
        // keeps 6000.
        EXPECT_EQ(ParseServerAddress(c.text, 5055, host, port), c.ok) << c.text;
        EXPECT_EQ(host, c.ok ? c.host : "before") << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 1) << c.text;
    }
}

TEST(MatchRules, UserIdIsTheBackendIdWhenSignedInElseTheRandomNumber) {
    EXPECT_EQ(ChooseAuthUserId(true, "A1B2C3", 42), "A1B2C3");
    EXPECT_EQ(ChooseAuthUserId(false, "A1B2C3", 42), "42");
    // An empty backend id counts like not being signed in, so the number is used in its place.
    EXPECT_EQ(ChooseAuthUserId(true, "", 999999), "999999");
    EXPECT_EQ(ChooseAuthUserId(false, "", 0), "0");
}

TEST(MatchRules, CountdownShowsWholeSecondsRounded) {
    // 2.6 shows 3 and 2.4 shows 2, and under half a second the text becomes "0". 1.5 gives 2
    // whether halves go up or to even, so the table does not settle that choice.
    std::pair<float, const char*> cases[] = {{3.f, "3"}, {2.6f, "3"}, {2.4f, "2"}, {1.5f, "2"},
                                             {1.2f, "1"}, {0.6f, "1"}, {0.3f, "0"}};
    for (auto [seconds, text] : cases) EXPECT_EQ(CountdownText(seconds), text) << seconds;
}

TEST(MatchRules, DeathmatchArenasAreAllButTheTeamBattleScene) {
    EXPECT_EQ(DeathmatchScenes(), (std::vector<std::string>{"MP00", "MP02", "MP03", "MP04", "MP05", "MP06", "MP07"}));
    for (const char* s : {"MP00", "MP01", "MP02", "MP07"}) EXPECT_TRUE(IsMatchScene(s)) << s;
    // The comparison is exact and minds case: "mp00" and the shortened "MP0" are both refused.
    for (const char* s : {"MP08", "mp00", "MainMenu", "", "MP0"}) EXPECT_FALSE(IsMatchScene(s)) << s;
}

TEST(MatchRules, JoinNumbersOnlyGrowPastEveryTeamGiven) {
    NetPlayer a, b, c;
    a.properties[PlayerKey::teamId] = Value(1);
    b.properties[PlayerKey::teamId] = Value(4); // given by an earlier master
    struct Case {
        int stored;
        std::vector<const NetPlayer*> players;
        int next;
    } cases[] = {{1, {&a}, 2}, {1, {&a, &b, &c}, 5}, {6, {&a, &b, &c}, 7}, {0, {&c}, 1}};
    // The result is one more than the larger of the stored number and the highest team held.
    // Stored 1 with teams 1 and 4 gives 5, stored 6 gives 7, and a player without a team, like c,
    // adds nothing.
    for (const Case& k : cases) EXPECT_EQ(NextJoinNumber(k.stored, k.players), k.next) << k.stored;
}

TEST(MatchRules, FirstSpawnPointsFollowThePlaceByIdLeavingTheLastPoint) {
    const std::vector<int> ids{7, 1, 5, 2}; // the service's order does not matter
    // Sorted, the ids are 1, 2, 5, 7 at places 0 to 3. With four points the last is left out, so
    // places wrap over three: id 7 at place 3 returns to point 0.
    std::map<int, int> expected{{1, 0}, {2, 1}, {5, 2}, {7, 0}};
    for (auto [id, point] : expected) EXPECT_EQ(FirstSpawnPointIndex(ids, id, 4), point) << id;
    EXPECT_EQ(FirstSpawnPointIndex(ids, 5, 1), 0) << "one point serves everybody";
    EXPECT_EQ(FirstSpawnPointIndex(ids, 5, 2), 0);
    EXPECT_EQ(FirstSpawnPointIndex(ids, 3, 4), -1) << "not in the room";
}

TEST(MatchRules, BoardRanksByScoreKeepingTheStartingOrderOnTies) {
    auto ranked = RankScores({{1, 200, 2}, {2, 150, 1}, {3, 150, 0}});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].playerId, 1);
    EXPECT_EQ(ranked[1].playerId, 2);
    EXPECT_EQ(ranked[2].playerId, 3);
    // Players 4 and 6 tie at 10 and must stay in the order given, so the sort has to be stable.
    ranked = RankScores({{4, 10, 0}, {5, 12.5f, 1}, {6, 10, 0}, {7, 0, 0}});
    std::vector<int> order;
    for (auto& r : ranked) order.push_back(r.playerId);
    EXPECT_EQ(order, (std::vector<int>{5, 4, 6, 7}));
    std::pair<float, const char*> texts[] = {{150.f, "150"}, {12.5f, "12.5"}, {0.f, "0"}, {-50.f, "-50"}};
    for (auto [score, text] : texts) EXPECT_EQ(ScoreText(score), text);
}

TEST(MatchRules, ScoreLineAndKeys) {
    EXPECT_EQ(Scorekeeper::ScoreLine("Ace", 150.f, 2), "Ace: 150 (2 kills)");
    EXPECT_EQ(Scorekeeper::ScoreLine("Bee", 12.5f, 0), "Bee: 12.5 (0 kills)");
    EXPECT_EQ(RoomKey::Score(3), "Score3");
    EXPECT_EQ(RoomKey::Kills(3), "Kills3");
    EXPECT_EQ(RoomKey::Team(3), "Team3");
}

TEST(MatchRules, ClockTruncatesAndGoesNegativeUnclamped) {
    // 125 less a sixtieth is 124.98, cut to 2 minutes and 4 seconds. For -5.5 the minutes are 0
    // and the seconds -5, with the sign added on top of two digits.
    std::pair<float, const char*> cases[] = {{125.f - 1.f / 60.f, "02:04"}, {124.f - 1.f / 60.f, "02:03"},
                                             {59.99f, "00:59"}, {600.f, "10:00"}, {-5.5f, "00:-05"}};
    for (auto [seconds, text] : cases) EXPECT_EQ(ClockText(seconds), text) << seconds;
}
