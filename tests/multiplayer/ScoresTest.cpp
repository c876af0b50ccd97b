// Scores, the board and the clock of a match, on three engines in one room on loopback.
#include <gtest/gtest.h>

#include "accounts/Leaderboards.h"
#include "multiplayer/MatchScores.h"
#include "platform/core/Log.h"
#include "platform/net/NetworkView.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphics.h"
#include "support/LoopbackRoom.h"

using namespace vel;

namespace {
// One engine's scoreboard. The rows are kept here in the same order as the board's own entries, so
// rows[0] is the top place.
struct Board {
    Ref<DeathmatchScoreboard> board;
    std::vector<Ref<ScoreboardEntry>> rows;
};
// Builds the board on whichever engine is current, so callers hold an EngineScope. The root stays
// inactive while the texts, images and entries are wired up, and the test activates it once there
// are scores to show.
Board MakeBoard(const std::shared_ptr<Sprite>& plain, const std::shared_ptr<Sprite>& mark) {
    Board b;
    Entity* root = Entity::Create("Scoreboard");
    root->SetActive(false);
    // Eight rows against three players leave spare ones, which the test uses to check that unused
    // rows are not filled.
    for (int i = 0; i < 8; ++i) {
        Entity* row = Entity::Create("Row" + std::to_string(i), root);
        auto* e = row->AddComponent<ScoreboardEntry>();
        e->playerName = Entity::Create("Name", row)->AddComponent<Text>();
        e->kills = Entity::Create("Kills", row)->AddComponent<Text>();
        e->score = Entity::Create("Score", row)->AddComponent<Text>();
        e->backgroundImg = row->AddComponent<Image>();
        // All rows start with the same plain sprite, so a highlighted row can be recognised by
        // comparing sprite pointers.
        e->backgroundImg->sprite = plain;
        b.rows.emplace_back(e);
    }
    b.board = root->AddComponent<DeathmatchScoreboard>();
    b.board->localPlayerHighlight = mark;
    for (auto& r : b.rows) b.board->playerEntries.push_back(r);
    return b;
}
} // namespace

// Three engines in one process play one match. Names and teams are spread first, then a
// scorekeeper and a board are made on each engine, points are credited on the scorer's own engine,
// and finally each board is shown and compared.
TEST(MatchScores, ScoresTravelAsRoomKeysAndEveryBoardRanksThemAlike) {
    LoopbackRoom room(3);
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    for (int i = 0; i < 3; ++i) {
        // Calls such as Entity::Create name no engine, so each block selects one for as long as
        // the scope lives.
        EngineScope s(room[i].engine);
        room[i].net()->SetNickName("P" + std::to_string(i + 1));
        // Engine 0 alone hands out the teams, 1 to 3 in player list order. Later checks rely on
        // that order matching the engine order, since engine 1 is expected to be in team 2.
        if (i == 0)
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(room[0].net()->SetPlayerProperties(room[0].net()->PlayerList()[k]->number,
                                                               {{"teamId", Value(k + 1)}}));
    }
    // Names and properties need frames to reach the other engines. Without this wait a scorekeeper
    // could be created before its player's teamId had arrived.
    ASSERT_TRUE(room.RunUntil([&] {
        for (TestWorld* w : room.worlds())
            for (const NetPlayer* p : w->net()->PlayerList())
                if (!p->properties.count("teamId") || p->nickName.empty()) return false;
        return true;
    }));

    auto plain = std::make_shared<Sprite>(), mark = std::make_shared<Sprite>();
    Ref<Scorekeeper> keeper[3];
    Board boards[3];
    int id[3];
    for (int i = 0; i < 3; ++i) {
        EngineScope s(room[i].engine);
        keeper[i] = Entity::Create("Match")->AddComponent<Scorekeeper>();
        boards[i] = MakeBoard(plain, mark);
        id[i] = room[i].net()->LocalPlayerNumber();
        EXPECT_EQ(keeper[i]->myScoreKey, "Score" + std::to_string(id[i]));
        EXPECT_EQ(keeper[i]->myKillsKey, "Kills" + std::to_string(id[i]));
        EXPECT_EQ(keeper[i]->GetStartingPlayers().size(), 3u);
        EXPECT_EQ(FindObjectOfType<KillScoring>(), keeper[i].Get()) << "the damage model credits it";
    }
    {
        EngineScope s(room[1].engine);
        // No frames are run between creating the scorekeepers and this block, so a client has to
        // see its own room keys at once. The types matter too: score is stored as a float and
        // kills as an int.
        const NetProperties& p = room[1].net()->CurrentRoom()->properties;
        EXPECT_EQ(p.at(keeper[1]->myTeamKey).AsInt(), 2) << "the team key carries teamId";
        EXPECT_TRUE(p.at(keeper[1]->myScoreKey).GetIf<float>());
        EXPECT_TRUE(p.at(keeper[1]->myKillsKey).GetIf<int>());
    }
    // A ground unit worth 50: 50 points, no kill. An aircraft worth 100: 100 and a kill.
    struct Hit {
        int who;
        float points;
        bool aircraft;
    } hits[] = {{0, 50, false}, {0, 100, true}, {1, 150, true}, {2, 150, false}, {2, 12.5f, false}};
    // Totals come to 50 + 100 = 150 with one kill for P1, 150 with one kill for P2, and 150 + 12.5
    // = 162.5 without a kill for P3.
    for (const Hit& h : hits) {
        EngineScope s(room[h.who].engine);
        keeper[h.who]->UpdatePlayerScore(h.points, h.aircraft);
    }
    // Read straight after the calls, with no frames run, so these are the scorekeepers' local
    // totals and not values returned by the room.
    EXPECT_EQ(keeper[0]->currentScore, 150.f);
    EXPECT_EQ(keeper[0]->currentKills, 1);
    EXPECT_EQ(keeper[2]->currentKills, 0);
    const std::string last = "Score" + std::to_string(id[2]);
    // The last hit in the loop is P3's second one, so every engine is watched for 162.5 and not
    // for the intermediate 150. All the amounts are exact in binary, which makes the plain float
    // comparison sound.
    ASSERT_TRUE(room.RunUntil([&] {
        for (TestWorld* w : room.worlds()) {
            auto& p = w->net()->CurrentRoom()->properties;
            if (!p.count(last) || p.at(last).AsFloat() != 162.5f) return false;
        }
        return true;
    }));
    // P3 162.5, then P1 150 and P2 150 in starting order; each board marks its own row.
    for (int i = 0; i < 3; ++i) {
        EngineScope s(room[i].engine);
        boards[i].board->entity().SetActive(true);
        boards[i].board->entity().SetActive(false);
        boards[i].board->entity().SetActive(true); // shown twice: one mark only
        auto& rows = boards[i].rows;
        // P3 leads with no kills at all, so the ranking goes by score and not by kills.
        EXPECT_EQ(rows[0]->playerName->text, "P3");
        EXPECT_EQ(rows[0]->score->text, "162.5");
        EXPECT_EQ(rows[1]->playerName->text, "P1");
        EXPECT_EQ(rows[1]->score->text, "150");
        EXPECT_EQ(rows[1]->kills->text, "1");
        EXPECT_EQ(rows[2]->playerName->text, "P2");
        int marked = 0;
        // Counts over all eight rows, so a mark left behind by the first showing would make this
        // 2.
        for (auto& r : rows) marked += r->backgroundImg->sprite == mark;
        EXPECT_EQ(marked, 1);
        // P3 is in row 0, P1 in row 1 and P2 in row 2. Engines 0 and 1 therefore find themselves
        // one row below their index.
        int mine = i == 2 ? 0 : i + 1;
        EXPECT_EQ(rows[mine]->backgroundImg->sprite, mark) << "client " << i;
        EXPECT_EQ(rows[3]->playerName->text, "") << "rows with no player stay as they were";
    }
    // L logs every starting player's line; posting without a leaderboard logs the error only.
    EngineScope s(room[0].engine);
    LogCapture log;
    keeper[0]->LogScores();
    EXPECT_TRUE(log.Contains("P1: 150 (1 kills)"));
    EXPECT_TRUE(log.Contains("P3: 162.5 (0 kills)"));
    keeper[0]->PostScoreToLeaderboard();
    EXPECT_TRUE(log.Contains("Could not post score to leaderboard (PlayFabLeaderboard not found)", LogLevel::Error));
    EXPECT_EQ(keeper[0]->currentScore, 150.f);
}

// The starting players are those in the room when the scorekeeper is created. Two are present
// then, and the third joins afterwards and must not be added.
TEST(MatchScores, ALateJoinerIsNotAStartingPlayer) {
    LoopbackRoom room(3);
    ASSERT_TRUE(room.Start());
    // Connects all three without entering a room, so that the test can decide who joins before and
    // after the scorekeeper exists.
    ASSERT_TRUE(room.ConnectAll());
    {
        EngineScope s(room[0].engine);
        ASSERT_TRUE(room[0].net()->CreateRoom("late", {.maxPlayers = 8}));
    }
    // Creating a room takes frames to complete, and the random join below needs a room to find.
    ASSERT_TRUE(room.RunUntil([&] { return room[0].net()->InRoom(); }));
    {
        EngineScope s(room[1].engine);
        ASSERT_TRUE(room[1].net()->JoinRandomRoom());
    }
    // Waits on engine 0's own view of the room, because the scorekeeper is created there and would
    // otherwise count one player.
    ASSERT_TRUE(room.RunUntil([&] { return room[0].net()->CurrentRoom() && room[0].net()->CurrentRoom()->playerCount == 2; }));
    Ref<Scorekeeper> keeper;
    {
        EngineScope s(room[0].engine);
        keeper = Entity::Create("Match")->AddComponent<Scorekeeper>();
    }
    {
        EngineScope s(room[2].engine);
        ASSERT_TRUE(room[2].net()->JoinRandomRoom());
    }
    ASSERT_TRUE(room.RunUntil([&] { return room[0].net()->CurrentRoom()->playerCount == 3; }));
    EXPECT_EQ(keeper->GetStartingPlayers().size(), 2u);
    EXPECT_FALSE(keeper->GetStartingPlayers().count(room[2].net()->LocalPlayerNumber()));
}

// Engine 1 asks for the elapsed time and engine 0 answers as master. The countdown on the asking
// side runs independently of the reply.
TEST(MatchClock, TheMasterAnswersATimeRequestOnceAndTheClockCountsDown) {
    LoopbackRoom room(2);
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    Ref<MpTimeSync> clock[2];
    for (int i = 0; i < 2; ++i) {
        EngineScope s(room[i].engine);
        Entity* e = Entity::Create("Clock");
        // Kept inactive until the view ID and the text are set, so that the clock is complete when
        // it is activated.
        e->SetActive(false);
        e->AddComponent<NetworkView>()->viewID = 900; // a scene view, the same on both
        clock[i] = e->AddComponent<MpTimeSync>();
        clock[i]->clockText = Entity::Create("Text", e)->AddComponent<Text>();
        e->SetActive(true);
    }
    // Only engine 0 is advanced, which sets the two clocks about 2 s apart and lets the reply show
    // whose time it carries.
    room[0].RunSeconds(2.f); // the master's match has run a while
    {
        EngineScope s(room[1].engine);
        clock[1]->RequestElapsedTime();
        clock[1]->StartTimeCountdown(125.f);
    }
    room[1].Frame();
    // 125 s is 02:05. One frame takes it just below 125, and the display drops the fraction: 124
    // whole seconds are 02:04.
    EXPECT_EQ(clock[1]->clockText->text, "02:04");
    ASSERT_TRUE(room.RunUntil([&] { return clock[1]->timeElapsedSyncReceived; }));
    EXPECT_GE(clock[1]->syncedElapsedTime, 1.9f) << "the master's time, 2 s in, not the asker's";
    const float first = clock[1]->syncedElapsedTime;
    {
        EngineScope s(room[1].engine);
        // Calls the receiver directly with a value far from the first reply, so an overwrite would
        // be obvious.
        clock[1]->ReceiveElapsedTime(99.f);
    }
    EXPECT_EQ(clock[1]->syncedElapsedTime, first) << "a second reply is ignored";
    // The answer goes to the asker alone, so the master's own clock never counts as synced.
    EXPECT_FALSE(clock[0]->timeElapsedSyncReceived);
}
