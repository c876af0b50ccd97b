// Several backend processes on one database: sessions, lock-outs and the board are the
// database's, so a player signed in through one server is served by any other.
#include <gtest/gtest.h>

#include "platform/online/BackendProtocol.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

class ScaleOut : public BackendTest {};

TEST_P(ScaleOut, TwoServersOnOneDatabaseServeTheSamePlayers) {
    ServerProcess one, two;
    ASSERT_TRUE(one.Start(*db, {"--lockout-failures", "3"})) << one.LogText();
    ASSERT_TRUE(two.Start(*db, {"--lockout-failures", "3"})) << two.LogText();
    Api viaOne(one.url()), viaTwo(two.url());

    ASSERT_EQ(viaOne.Register("a@example.com", "secret", "Ace").status, 200);
    ASSERT_EQ(viaOne.Login("a@example.com", "secret").status, 200);
    viaTwo.ticket = viaOne.ticket; // a load balancer may send the next request anywhere
    Reply post = viaTwo.Post(Path::Statistics, {{"statistics", {{{"name", "Points"}, {"value", 420}}}}});
    ASSERT_EQ(post.status, 200) << post.body.dump();
    Reply top = viaOne.Post(Path::LeaderboardTop, {{"statisticName", "Points"}, {"maxResultsCount", 3}});
    ASSERT_EQ(top.status, 200);
    ASSERT_EQ(top.body["leaderboard"].size(), 1u);
    EXPECT_EQ(top.body["leaderboard"][0]["displayName"], "Ace");
    EXPECT_EQ(top.body["leaderboard"][0]["statValue"], 420);
    Reply around = viaTwo.Post(Path::LeaderboardAround, {{"statisticName", "Points"}, {"maxResultsCount", 13}});
    EXPECT_EQ(around.body["leaderboard"][0]["playerId"], top.body["leaderboard"][0]["playerId"]);

    // Failed sign-ins count across servers.
    EXPECT_EQ(viaOne.Login("a@example.com", "wrong!").status, 401);
    EXPECT_EQ(viaTwo.Login("a@example.com", "wrong!").status, 401);
    EXPECT_EQ(viaOne.Login("a@example.com", "wrong!").status, 401);
    EXPECT_EQ(viaTwo.Login("a@example.com", "secret").status, 429);
    EXPECT_EQ(viaOne.Login("a@example.com", "secret").status, 429);

    one.Kill(SIGTERM);
    two.Kill(SIGTERM);
    EXPECT_EQ(one.Wait(), 0) << "a stop request ends the server cleanly";
    EXPECT_EQ(two.Wait(), 0);
}

VEL_BACKEND_TEST_KINDS(ScaleOut);

} // namespace
} // namespace vel::backend::test
