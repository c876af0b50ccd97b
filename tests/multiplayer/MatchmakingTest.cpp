// The game's matchmaking and kill event through a real room server on loopback.
#include <gtest/gtest.h>

#include "multiplayer/NetVocabulary.h"
#include "platform/net/NetTestUtil.h"
#include "support/LoopbackRoom.h"

using namespace vel;

// Runs several clients against a server started afresh for each test, using the game's own room
// filter, room options and event contents. Match takes one client from connecting to being in a
// room, and the tests then compare rooms, exchange events and read the server's log. Clients join
// one after another, so the first one in is the room's master. Clients that are already in must be
// passed to each wait, since a wait drives just the ones it is given.
class GameOnLoopback : public ::testing::Test {
protected:
    LoopbackServer server;
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // What the game does: join a random room of the mode, or create one when none is open.
    void Match(NetPeer& p, int mode, const std::string& gameVersion, std::vector<NetPeer*> running) {
        // The callbacks are set before connecting, so the first reply already finds them. They
        // stay in the peer after Match returns, which is why mode is captured by value.
        p.log.onConnected = [&p, mode] { p.client.JoinRandomRoom(MatchFilter(mode)); };
        // The options must publish the same mode that MatchFilter asks for, or the next player's
        // random join would miss this room and create another.
        p.log.onJoinRandomFailed = [&p, mode] { p.client.CreateRoom("", MatchRoomOptions(mode)); };
        ASSERT_TRUE(p.client.ConnectUsingSettings(server.Settings("veltrane", gameVersion)));
        // running is a copy, so p is added for this wait alone and callers list the earlier peers
        // again on the next call.
        running.push_back(&p);
        ASSERT_TRUE(PumpUntil(running, [&] { return p.client.InRoom(); }));
    }
};

TEST_F(GameOnLoopback, PlayersOfOneModeAndVersionMeetAndNoOthers) {
    NetPeer a, b, otherMode, otherVersion;
    // A failed ASSERT inside Match only leaves Match; this wrapper makes it end the test as well.
    ASSERT_NO_FATAL_FAILURE(Match(a, kModeDeathmatch, kGameVersion, {}));
    ASSERT_NO_FATAL_FAILURE(Match(b, kModeDeathmatch, kGameVersion, {&a}));
    ASSERT_NO_FATAL_FAILURE(Match(otherMode, kModeTeamBattle, kGameVersion, {&a, &b}));
    // The mode is the same as a's, so only the version given in the connection settings can keep
    // this player out of the first room.
    ASSERT_NO_FATAL_FAILURE(Match(otherVersion, kModeDeathmatch, "2", {&a, &b, &otherMode}));

    const std::string room = a.client.CurrentRoom()->name;
    EXPECT_EQ(b.client.CurrentRoom()->name, room);
    // No failed join means b found a's room at its first try and never went through the create
    // path.
    EXPECT_EQ(b.log.joinRandomFailed, 0);
    EXPECT_EQ(a.log.joinRandomFailed, 1) << "the first player found no room and made one";
    EXPECT_NE(otherMode.client.CurrentRoom()->name, room);
    EXPECT_EQ(otherMode.log.joinRandomFailed, 1);
    EXPECT_NE(otherVersion.client.CurrentRoom()->name, room);
    EXPECT_NE(otherVersion.client.CurrentRoom()->name, otherMode.client.CurrentRoom()->name);
    EXPECT_EQ(a.client.CurrentRoom()->maxPlayers, kMaxPlayersPerRoom);
    // b being in the room does not mean that a has heard of it yet, so the count is waited for.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.client.CurrentRoom()->playerCount == 2; }));
    EXPECT_EQ(otherMode.client.CurrentRoom()->properties.at(RoomKey::mpMode).AsInt(), kModeTeamBattle);
}

TEST_F(GameOnLoopback, AKillReachesEveryFeedTheShooterIncluded) {
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Match(a, kModeTeamBattle, kGameVersion, {}));
    ASSERT_NO_FATAL_FAILURE(Match(b, kModeTeamBattle, kGameVersion, {&a}));
    const int bn = b.client.LocalPlayerNumber();
    // The master client assigns teams, each player keeps a copy, as the match start does.
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{PlayerKey::teamId, Value(1)}}));
    ASSERT_TRUE(a.client.SetPlayerProperties(bn, {{PlayerKey::teamId, Value(2)}}));
    // b reads its own team below with at(), which throws on a missing key, so the property must
    // have reached b first.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.LocalPlayer().properties.count(PlayerKey::teamId); }));

    KillEventContent kill{"Bee", 2, false, "Ace"};
    ASSERT_TRUE(a.client.RaiseEvent(EventCode::Kill, ToValue(kill), GameEventOptions()));
    // The shooter waits for an event too: GameEventOptions has the sender receive what it raises.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.events.size() == 1 && b.events.size() == 1; }));
    std::map<NetPeer*, std::string> lines;
    for (NetPeer* p : {&a, &b}) {
        KillEventContent got;
        ASSERT_EQ(p->events[0].code, EventCode::Kill);
        ASSERT_TRUE(ReadKillEventContent(p->events[0].content, got));
        lines[p] = KillFeedLine(got, p->client.LocalPlayer().properties.at(PlayerKey::teamId).AsInt());
    }
    // The content carries 2. For a, on team 1, the line is green; for b, on team 2 itself, the
    // same event gives a red line.
    EXPECT_EQ(lines[&a], "<color=Green>Bee was shot down by Ace\n</color>");
    EXPECT_EQ(lines[&b], "<color=Red>Bee was shot down by Ace\n</color>");
}

TEST_F(GameOnLoopback, OnlyTheMasterLoadsAMatchSceneForTheRoomAndOnlyAnArena) {
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Match(a, kModeDeathmatch, kGameVersion, {}));
    ASSERT_NO_FATAL_FAILURE(Match(b, kModeDeathmatch, kGameVersion, {&a}));
    ASSERT_TRUE(a.client.IsMasterClient());
    struct Case {
        NetPeer* sender;
        Value content;
        bool arrives;
    } cases[] = {
        {&b, SceneLoadContent("MP03"), false},                 // not the master
        {&a, SceneLoadContent("MainMenu"), false},             // not an arena
        {&a, Value(Value::Array{Value(7)}), false},            // not a name
        {&a, ToValue(KillEventContent{"Bee", 2, false, "Ace"}), true}, // the kill event shares the code
        {&b, ToValue(KillEventContent{"Ace", 1, false, "Bee"}), true},
        {&a, SceneLoadContent("MP01"), true},
        {&a, SceneLoadContent("MP07"), true},
    };
    for (const Case& c : cases) {
        // Without clearing, the marker of the previous case would still be last in the list and
        // the wait below would end at once.
        a.events.clear();
        b.events.clear();
        // Raising succeeds in every case, even the refused ones, so a refusal shows only in what
        // the peers receive.
        ASSERT_TRUE(c.sender->client.RaiseEvent(EventCode::SceneLoadDefault, c.content, GameEventOptions()));
        // A marker raised after it by the same sender: once it is in, the case's event was handled.
        ASSERT_TRUE(c.sender->client.RaiseEvent(200, Value(1), GameEventOptions()));
        ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.events.size() && a.events.back().code == 200 &&
                                                     b.events.size() && b.events.back().code == 200; }));
        // Two events are the case's own and the marker, one is the marker alone. The sender is
        // checked too, so a refused scene does not come back to it either.
        for (NetPeer* p : {&a, &b}) EXPECT_EQ(p->events.size(), c.arrives ? 2u : 1u) << c.content.ToText();
    }
    // The log tells the two refusals apart: b's "MP03" fails on who sent it, a's "MainMenu" on
    // what it names.
    EXPECT_TRUE(server.LogContains("only the master client loads a scene", ServerLogLevel::Warning));
    EXPECT_TRUE(server.LogContains("the scene is not a match scene", ServerLogLevel::Warning));
}
