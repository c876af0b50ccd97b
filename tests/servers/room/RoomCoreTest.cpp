/*
 * Drives the room core directly, without a network: the harness hands it connections and messages
 * from numbered peers, and a recording transport keeps what each peer was sent. A test usually
 * greets its peers, brings them into rooms, sends messages and then checks the inboxes, the
 * counters, the log or the text of Describe(). Comparing that text before and after a message
 * shows that a refused request changed nothing. Inboxes pile up until cleared, so many expected
 * counts and indexes depend on the messages sent earlier in the same test.
 */
#include <gtest/gtest.h>

#include "RoomTestUtil.h"

using namespace vel;
using namespace vel::proto;

namespace {

// Peers 1, 2 and 3 in one room; 1 created it and is master client, with player number 1.
struct ThreeInARoom : ::testing::Test {
    RoomHarness h;
    void SetUp() override {
        // All three greet first, then join in the order 1, 2, 3. That order makes peer n player n,
        // which the tests on this fixture rely on.
        for (RoomCore::PeerId p : {1u, 2u, 3u}) h.Greet(p);
        h.Create(1);
        h.JoinRandom(2);
        h.JoinRandom(3);
        ASSERT_EQ(h.LastJoined(3).players.size(), 3u);
        // Cleared last, so the counts in a test leave out the messages of the setup.
        h.transport.Clear();
    }
};

} // namespace

TEST(RoomCore, RefusesAnotherProtocolVersionAndIgnoresTrafficBeforeTheHandshake) {
    RoomHarness h;
    h.core.OnConnect(1, "127.0.0.1:1");
    // Traffic before the greeting gets no answer, only a count among the dropped packets.
    h.Send(1, JoinRandom{});
    EXPECT_TRUE(h.transport.inbox.empty());
    EXPECT_EQ(h.core.stats().droppedPackets, 1u);
    // Another version does get an answer, and the connection is then closed with the same reason
    // as its code.
    h.Send(1, Hello{kVersion + 1, "app", "3", "u"});
    auto refused = h.transport.Of<Refused>(1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, RefusalReason::VersionMismatch);
    EXPECT_EQ(h.transport.closed.at(1), static_cast<uint32_t>(RefusalReason::VersionMismatch));
    EXPECT_TRUE(h.Logged("protocol version", ServerLogLevel::Info));

    h.Greet(2);
    EXPECT_EQ(h.transport.Of<Welcome>(2).size(), 1u);
    h.Send(2, Hello{kVersion, "app", "3", "again"});
    EXPECT_EQ(h.transport.Of<Welcome>(2).size(), 1u) << "a second handshake is dropped";
}

TEST(RoomCore, MatchesOnLobbyPropertiesApplicationAndGameVersion) {
    RoomHarness h({.maxRooms = 10});
    h.Greet(1);
    // Mode 0 with three places. The creator takes one, the "same mode" case the second and peer 20
    // the last, so peer 21 finds the room full.
    h.Create(1, 0, 3);
    const std::string first = h.LastJoined(1).roomName;
    // With an empty name here, a peer that joined nothing could pass for one that met the creator.
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(h.LastJoined(1).created);

    // Each refused case differs from the first room in a single respect, so a wrong match points
    // at the rule that failed.
    struct Case {
        const char* what;
        std::string version, app;
        int mode;
        bool meets;
    };
    Case cases[] = {{"same mode", "3", "app", 0, true},
                    {"other mode", "3", "app", 1, false},
                    {"other game version", "2", "app", 0, false},
                    {"other application", "3", "other", 0, false}};
    RoomCore::PeerId next = 10;
    for (auto& c : cases) {
        RoomCore::PeerId p = next++;
        h.Greet(p, c.version, c.app);
        h.JoinRandom(p, c.mode);
        bool met = h.LastJoined(p).roomName == first;
        EXPECT_EQ(met, c.meets) << c.what;
        EXPECT_EQ(h.transport.Of<OperationFailed>(p).size(), c.meets ? 0u : 1u) << c.what;
    }

    // A key that is not lobby-visible never matches, and a full room takes nobody.
    h.Greet(20);
    JoinRandom hidden;
    // The mode alone would match, as the plain join by the same peer shows right after, so it is
    // the second key that makes this search fail.
    hidden.expected = {{"mode", WireValue(0)}, {"secret", WireValue(1)}};
    h.Send(20, hidden);
    EXPECT_EQ(h.transport.Of<OperationFailed>(20).size(), 1u);
    h.JoinRandom(20);
    EXPECT_EQ(h.LastJoined(20).roomName, first);
    EXPECT_EQ(h.LastJoined(20).players.size(), 3u);
    h.Greet(21);
    h.JoinRandom(21);
    EXPECT_EQ(h.transport.Of<OperationFailed>(21).at(0).code, FailureCode::NoMatchFound) << "full at 3";
}

TEST(RoomCore, SkipsClosedAndHiddenRoomsAndJoinsTheOldestOpenOne) {
    RoomHarness h;
    for (RoomCore::PeerId p = 1; p <= 5; ++p) h.Greet(p);
    // The order of creation sets the ages that the later expectations are built on.
    h.Create(1);
    h.Create(2);
    h.Create(3);
    const std::string oldest = h.LastJoined(1).roomName, middle = h.LastJoined(2).roomName,
                      newest = h.LastJoined(3).roomName;
    // Each change names one flag only: this one closes the oldest room, the later one hides the
    // middle room while it stays open. Either is enough for the search to pass the room over.
    h.Send(1, SetRoomFlags{false, std::nullopt});
    h.JoinRandom(4);
    EXPECT_EQ(h.LastJoined(4).roomName, middle);
    h.Send(2, SetRoomFlags{std::nullopt, false});
    h.JoinRandom(5);
    EXPECT_EQ(h.LastJoined(5).roomName, newest);
    // Peer 4 joined the middle room before it was hidden, so it is the one to hear of the change.
    EXPECT_FALSE(h.transport.Of<RoomFlags>(4).back().isVisible) << "flag changes reach the room";
}

TEST(RoomCore, LimitsRoomsAndRoomSizes) {
    RoomHarness h({.maxRooms = 2});
    for (RoomCore::PeerId p = 1; p <= 4; ++p) h.Greet(p);
    h.Create(1, 0, 0);
    EXPECT_EQ(h.LastJoined(1).maxPlayers, 8) << "0 asks for the largest room";
    h.Create(2, 0, 50);
    EXPECT_EQ(h.LastJoined(2).maxPlayers, 8) << "never more than 8";
    // Two rooms exist already, so the third creation fails on the limit.
    h.Create(3);
    ASSERT_EQ(h.transport.Of<OperationFailed>(3).size(), 1u);
    EXPECT_EQ(h.transport.Of<OperationFailed>(3)[0].code, FailureCode::ServerFull);
    CreateRoom named;
    named.name = h.LastJoined(1).roomName;
    // Peer 2 was alone, so its room closes and a place becomes free. Without this, the next
    // creation could fail because the server is full and would say nothing about the name.
    h.core.OnDisconnect(2, false);
    h.Send(4, named);
    EXPECT_EQ(h.transport.Of<OperationFailed>(4).at(0).code, FailureCode::NameTaken);
}

TEST(RoomCore, LimitsHowManyPropertiesATableHolds) {
    RoomHarness h({.maxPropertiesPerTable = 3});
    h.Greet(1);
    h.Create(1); // the room holds "mode"
    // With "mode" this makes exactly three keys, which is still allowed.
    h.Send(1, SetProperties{0, {{"a", WireValue(1)}, {"b", WireValue(2)}}});
    // "c" would be the fourth key.
    h.Send(1, SetProperties{0, {{"c", WireValue(3)}}});
    ASSERT_EQ(h.transport.Of<PropertiesRefused>(1).size(), 1u);
    EXPECT_NE(h.transport.Of<PropertiesRefused>(1)[0].reason.find("more than 3"), std::string::npos);
    // An empty value removes its key. The limit applies to the result: three keys, less "a", plus
    // "c", is three again, so the refusal count stays at one.
    h.Send(1, SetProperties{0, {{"a", WireValue()}, {"c", WireValue(3)}}});
    EXPECT_EQ(h.transport.Of<PropertiesRefused>(1).size(), 1u) << "replacing and removing keys stays within the limit";
    // The table now holds "mode", "b" and "c", so one more key is refused.
    h.Send(1, SetProperties{0, {{"d", WireValue(3)}}});
    EXPECT_EQ(h.transport.Of<PropertiesRefused>(1).size(), 2u);
}

TEST_F(ThreeInARoom, PropertyWritesFollowTheOwnershipRules) {
    struct Case {
        RoomCore::PeerId writer; // peer n is player n
        int32_t target;          // 0: the room
        std::vector<std::string> keys;
        bool allowed;
    };
    // Room keys ending in a player's number belong to that player: player 2 may write "Score2" but
    // not "Score1", while "Score" and "Scoreboard" carry no number and are open to it.
    // "joinCounter" is accepted from the master and refused from player 2. On players, "teamId" is
    // the master's to write, even on others, while "flying" is written by the player itself.
    // Target 9 does not exist. In the last case one forbidden key sinks the whole write, including
    // the key that was allowed.
    const Case cases[] = {
        {1, 0, {"joinCounter"}, true},   {2, 0, {"joinCounter"}, false}, {2, 0, {"Score2"}, true},
        {2, 0, {"Score1"}, false},       {2, 0, {"Kills3"}, false},      {3, 0, {"Kills3", "Team3"}, true},
        {2, 0, {"Team1"}, false},        {2, 0, {"Score"}, true},        {2, 0, {"Scoreboard"}, true},
        {2, 0, {"mode"}, false},         {2, 2, {"teamId"}, false},      {2, 1, {"teamId"}, false},
        {1, 1, {"teamId"}, true},        {2, 2, {"flying"}, true},
        {1, 2, {"teamId"}, true},        {1, 2, {"flying"}, false},      {2, 9, {"teamId"}, false},
        {2, 0, {"Score2", "joinCounter"}, false},
    };
    int32_t value = 100;
    for (const Case& c : cases) {
        SetProperties m;
        m.target = c.target;
        // A new value for each case, so an accepted write always shows as a difference in
        // Describe().
        ++value;
        for (auto& k : c.keys) m.properties[k] = WireValue(value);
        const std::string before = h.core.Describe();
        h.transport.Clear();
        h.Send(c.writer, m);
        std::string what = "player " + std::to_string(c.writer) + " writes " + c.keys[0] + " of " +
                           (c.target ? "player " + std::to_string(c.target) : std::string("the room"));
        if (c.allowed) {
            EXPECT_NE(h.core.Describe(), before) << what;
            // The writer hears of its own change too.
            for (RoomCore::PeerId p : {1u, 2u, 3u}) EXPECT_EQ(h.transport.Of<PropertiesChanged>(p).size(), 1u) << what;
        } else {
            EXPECT_EQ(h.core.Describe(), before) << what << ": never applied";
            auto refused = h.transport.Of<PropertiesRefused>(c.writer);
            ASSERT_EQ(refused.size(), 1u) << what << ": answered";
            // The refusal lists a value for each key of the request, so the mixed case returns
            // two, the permitted key included.
            EXPECT_EQ(refused[0].current.size(), c.keys.size()) << what;
            for (RoomCore::PeerId p : {1u, 2u, 3u}) EXPECT_TRUE(h.transport.Of<PropertiesChanged>(p).empty()) << what;
        }
    }
    EXPECT_TRUE(h.Logged("refused a property write by player 2", ServerLogLevel::Warning));

    // A refusal carries the values in force, so the writer can put them back.
    h.transport.Clear();
    h.Send(2, SetProperties{0, {{"joinCounter", WireValue(7)}}});
    // 101 was written by the first case, the only accepted write of this key, so moving that case
    // changes the number expected here.
    EXPECT_EQ(h.transport.Of<PropertiesRefused>(2).at(0).current.at("joinCounter"), WireValue(101));
    h.Send(2, SetProperties{0, {{"Kills1", WireValue(7)}}});
    EXPECT_EQ(h.transport.Of<PropertiesRefused>(2).at(1).current.at("Kills1"), WireValue()) << "absent: None";
}

TEST_F(ThreeInARoom, OnlyOwnersStreamCreateWithTheirOwnNumbersAndDestroy) {
    int32_t mine = 0, theirs = 0;
    // Player 1 creates with a number of its block, player 2 with one of player 1's.
    h.transport.Clear();
    h.Send(1, RequestViewIds{});
    auto ids1 = h.transport.Of<ViewIds>(1);
    ASSERT_EQ(ids1.size(), 1u);
    mine = ids1[0].start;
    h.Send(2, RequestViewIds{});
    theirs = h.transport.Of<ViewIds>(2).at(0).start;
    ASSERT_NE(mine, theirs);

    // The first number is the root view of the entity; the second belongs to the same entity.
    h.Send(1, Instantiate{"Hawk", {mine, mine + 1}, {0, 100, 0}, {0, 0, 0, 1}, 0});
    EXPECT_EQ(h.transport.Of<Instantiated>(2).size(), 1u);
    EXPECT_TRUE(h.transport.Of<Instantiated>(1).empty()) << "not echoed to the creator";
    const std::string created = h.core.Describe();
    // Three refusals in turn: a number from player 1's block, the same number twice in one
    // request, and a number already in use. The first two go to player 2, the last to player 1,
    // which gives the counts below.
    h.Send(2, Instantiate{"Hawk", {mine + 2}, {}, {}, 0});
    h.Send(2, Instantiate{"Hawk", {theirs, theirs}, {}, {}, 0});
    h.Send(1, Instantiate{"Hawk", {mine}, {}, {}, 0});
    EXPECT_EQ(h.core.Describe(), created) << "foreign, repeated or used numbers are refused";
    EXPECT_EQ(h.transport.Of<OperationFailed>(2).size(), 2u);
    EXPECT_EQ(h.transport.Of<OperationFailed>(1).size(), 1u);

    // Streams: the owner's are relayed (and kept for late joiners), anyone else's are dropped.
    h.transport.Clear();
    // The position differs from the one given at creation, so finding it in Describe() and in the
    // late joiner's message proves that the stream was stored.
    StreamEntry e{mine, 1, {5, 6, 7}, {0, 0, 0, 1}, {0, 0, 0}};
    h.Send(1, Stream{{e}}, kChannelStream);
    EXPECT_EQ(h.transport.Of<Stream>(2).size(), 1u);
    EXPECT_TRUE(h.transport.Of<Stream>(1).empty());
    EXPECT_NE(h.core.Describe().find("pos=5,6,7"), std::string::npos);
    const std::string streamed = h.core.Describe();
    StreamEntry forged{mine, 2, {9, 9, 9}, {0, 0, 0, 1}, {0, 0, 0}};
    StreamEntry unknown{theirs + 50, 2, {9, 9, 9}, {0, 0, 0, 1}, {0, 0, 0}};
    StreamEntry scene{7, 2, {9, 9, 9}, {0, 0, 0, 1}, {0, 0, 0}};
    // None of the three entries may pass: the first view is player 1's, the second has no entity,
    // and the third is a scene view sent by someone other than the master.
    h.Send(2, Stream{{forged, unknown, scene}}, kChannelStream);
    EXPECT_EQ(h.core.Describe(), streamed);
    EXPECT_EQ(h.transport.Of<Stream>(3).size(), 1u) << "only the owner's stream reached player 3";
    EXPECT_TRUE(h.Logged("not its owner", ServerLogLevel::Warning));
    h.Send(1, Stream{{scene}}, kChannelStream);
    // Two in total, because the inbox still holds the owner's earlier stream.
    EXPECT_EQ(h.transport.Of<Stream>(3).size(), 2u) << "scene views stream from the master client";

    // A late joiner gets the entity where it was last seen.
    h.Greet(4);
    h.JoinRandom(4);
    auto late = h.transport.Of<Instantiated>(4);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].owner, 1);
    EXPECT_EQ(late[0].viewIds, (std::vector<int32_t>{mine, mine + 1}));
    EXPECT_EQ(late[0].position, (Vec3f{5, 6, 7}));

    // Destruction: not by another player, yes by the owner; relayed with the root view.
    h.transport.Clear();
    h.Send(2, DestroyView{mine + 1});
    EXPECT_EQ(h.transport.Of<OperationFailed>(2).size(), 1u);
    // Naming the second view destroys the whole entity, and the others are told the number of its
    // root.
    h.Send(1, DestroyView{mine + 1});
    auto destroyed = h.transport.Of<Destroyed>(3);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].viewId, mine);
    EXPECT_EQ(h.core.Describe().find("entity "), std::string::npos);
}

TEST_F(ThreeInARoom, TheMasterMovesToTheLowestNumberAndLevelsAreTheMastersToLoad) {
    h.Send(2, LoadLevel{"MP01"});
    EXPECT_EQ(h.transport.Of<OperationFailed>(2).at(0).op, Operation::LoadLevel);
    EXPECT_TRUE(h.transport.Of<LevelLoaded>(3).empty());
    h.Send(1, LoadLevel{"MP02"});
    EXPECT_EQ(h.transport.Of<LevelLoaded>(3).at(0).sceneName, "MP02");

    // Player 1 was master, so the role passes to 2, the lowest number left, and the rest also hear
    // that 1 has gone.
    h.Send(1, LeaveRoom{false});
    EXPECT_EQ(h.transport.Of<LeftRoom>(1).size(), 1u);
    EXPECT_EQ(h.transport.Of<MasterChanged>(3).at(0).number, 2);
    EXPECT_EQ(h.transport.Of<PlayerLeft>(3).at(0).number, 1);
    // The second argument marks a lost connection as timed out. It passes the role on just as
    // leaving does, this time to player 3.
    h.core.OnDisconnect(2, true);
    EXPECT_TRUE(h.Logged("timed out", ServerLogLevel::Info));
    EXPECT_EQ(h.transport.Of<MasterChanged>(3).at(1).number, 3);
    h.Greet(5);
    h.JoinRandom(5);
    EXPECT_EQ(h.LastJoined(5).level, "MP02") << "the room remembers its level";
    // Numbers 1 to 3 are spent although two of those players have left, so the newcomer is player
    // 4.
    EXPECT_EQ(h.LastJoined(5).localPlayer, 4) << "numbers are never reused";
    // The last two players leave one after the other; only then may the room count fall to zero.
    h.core.OnDisconnect(3, false);
    h.core.OnDisconnect(5, false);
    EXPECT_EQ(h.core.stats().rooms, 0u) << "an empty room closes";
}
