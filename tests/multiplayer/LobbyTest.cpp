// Several engines meet through the deathmatch lobby on a real room server on loopback: they
// connect through PhotonManager, get team numbers, count down and load one arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "accounts/RemoteSettingsAndBugs.h"
#include "multiplayer/Lobby.h"
#include "multiplayer/PhotonManager.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphics.h"
#include "LobbyRig.h"
#include "support/LoopbackRoom.h"

using namespace vel;


class LobbyOnLoopback : public ::testing::Test {
protected:
    std::shared_ptr<Sprite> local = std::make_shared<Sprite>(), other = std::make_shared<Sprite>();
};

TEST_F(LobbyOnLoopback, FourPlayersMeetCountDownAndLoadOneDeathmatchArena) {
    LoopbackRoom room(4);
    ASSERT_TRUE(room.Start());
    {
        EngineScope s(room[0].engine);
        PlayerPrefs::SetInt("mpMode", kModeDeathmatch);
    }
    std::vector<LobbyRig> rigs(4);
    const char* names[] = {"Ace", "Bee", "Cid", "<b>Dee</b>"};
    for (int i = 0; i < 4; ++i) {
        OpenLobby(room[i], room.server().port(), 4, names[i], rigs[i], local, other);
        // One at a time, so the first is the room's master and the order is known.
        ASSERT_TRUE(room.RunUntil([&] { return room[i].net()->InRoom(); })) << i;
    }
    ASSERT_TRUE(room.RunUntil([&] {
        Record(rigs);
        return std::all_of(rigs.begin(), rigs.end(), [](auto& r) { return !r.lobby->sceneRequested().empty(); });
    }));

    NetClient& master = *room[0].net();
    ASSERT_TRUE(master.IsMasterClient());
    const NetRoom& r = *master.CurrentRoom();
    EXPECT_EQ(r.maxPlayers, 8);
    EXPECT_EQ(r.lobbyProperties, std::vector<std::string>{"mpMode"});
    EXPECT_EQ(r.properties.at("mpMode").AsInt(), 0);
    EXPECT_FALSE(r.isOpen);
    EXPECT_FALSE(r.isVisible);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(room[i].net()->CurrentRoom()->name, r.name);

    // Every engine loads the one arena the master chose, a deathmatch one.
    const std::string arena = rigs[0].lobby->sceneRequested();
    EXPECT_NE(arena, "MP01");
    EXPECT_TRUE(IsMatchScene(arena)) << arena;
    for (auto& rig : rigs) EXPECT_EQ(rig.lobby->sceneRequested(), arena);
    EXPECT_FALSE(room.server().LogContains("scene-load", ServerLogLevel::Warning));

    // Team numbers in order of joining, each one once, seen alike everywhere.
    for (int i = 0; i < 4; ++i) {
        std::vector<int> teams;
        for (const NetPlayer* p : room[i].net()->PlayerList()) teams.push_back(p->properties.at("teamId").AsInt());
        EXPECT_EQ(teams, (std::vector<int>{1, 2, 3, 4})) << "client " << i;
    }
    // The countdown everybody saw: 3, 2, 1 (a last frame may show 0).
    for (auto& rig : rigs) {
        ASSERT_GE(rig.shown.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(rig.shown.begin(), rig.shown.begin() + 3),
                  (std::vector<std::string>{"3", "2", "1"}));
        EXPECT_LE(rig.shown.size(), 4u);
    }
    // The list, newest first, names escaped; empty rows wait; only one's own row is marked local.
    auto& rows = rigs[1].rows;
    EXPECT_EQ(rows[0]->playerName->text, EscapeRichText("<b>Dee</b>"));
    EXPECT_EQ(rows[3]->playerName->text, "Ace");
    EXPECT_EQ(rows[2]->playerHighlight->sprite, local) << "Bee's own row";
    for (int i : {0, 1, 3}) EXPECT_EQ(rows[i]->playerHighlight->sprite, other) << i;
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(rows[i]->playerName->text, DeathmatchLobby::kWaitingText);
        EXPECT_FALSE(rows[i]->playerStatus->entity().activeSelf());
    }
    // The user id is a random decimal below a million when nobody is signed in.
    const std::string& id = master.LocalPlayer().userId;
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), ::isdigit)) << id;
    EXPECT_LT(std::stol(id), 1000000);
}

TEST_F(LobbyOnLoopback, ANewMasterStartsTheMatchWhenTheOldOneLeftAfterTheCountdown) {
    LoopbackRoom room(3);
    ASSERT_TRUE(room.Start());
    std::vector<LobbyRig> rigs(3);
    for (int i = 0; i < 3; ++i) {
        OpenLobby(room[i], room.server().port(), 3, "P" + std::to_string(i), rigs[i], local, other);
        ASSERT_TRUE(room.RunUntil([&] { return room[i].net()->InRoom(); })) << i;
    }
    ASSERT_TRUE(room.RunUntil([&] { return rigs[0].lobby->countdownStarted && rigs[2].lobby->countdownStarted; }));
    // The others count down to the end while the master stalls, then the master goes.
    std::vector<TestWorld*> others{&room[1], &room[2]};
    ASSERT_TRUE(RunUntil(others, [&] { return rigs[1].lobby->countdownEnded() && rigs[2].lobby->countdownEnded(); }));
    EXPECT_TRUE(rigs[1].lobby->sceneRequested().empty()) << "no master has raised the event yet";
    {
        EngineScope s(room[0].engine);
        ASSERT_TRUE(room[0].net()->LeaveRoom(false));
        room[0].net()->Service();
    }
    ASSERT_TRUE(RunUntil(others, [&] {
        return !rigs[1].lobby->sceneRequested().empty() && !rigs[2].lobby->sceneRequested().empty();
    }));
    EXPECT_EQ(rigs[1].lobby->sceneRequested(), rigs[2].lobby->sceneRequested());
    EXPECT_TRUE(IsMatchScene(rigs[1].lobby->sceneRequested()));
}

TEST_F(LobbyOnLoopback, CancelLeavesQuietlyAndALostServerShowsTheErrorForTeamBattleToo) {
    auto server = std::make_unique<LoopbackServer>();
    ASSERT_TRUE(server->Start());
    TestWorld a({.net = true}), b({.net = true});
    LobbyRig ra, rb;
    {
        EngineScope s(a.engine);
        PlayerPrefs::SetInt("mpMode", kModeTeamBattle);
    }
    {
        EngineScope s(b.engine);
        PlayerPrefs::SetInt("mpMode", kModeTeamBattle);
    }
    OpenLobby(a, server->port(), 8, "A", ra, local, other);
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return a.net()->InRoom(); }));
    OpenLobby(b, server->port(), 8, "B", rb, local, other);
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.net()->InRoom(); }));
    EXPECT_EQ(a.net()->CurrentRoom()->properties.at("mpMode").AsInt(), 1);
    EXPECT_EQ(a.net()->CurrentRoom()->name, b.net()->CurrentRoom()->name);
    {
        EngineScope s(a.engine);
        ra.lobby->OnCancelButtonClicked();
    }
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return a.net()->State() == NetState::Disconnected; }));
    EXPECT_FALSE(ra.connectionError->activeSelf());
    EXPECT_FALSE(ra.lobby->entity().activeSelf());

    server.reset(); // the server goes away under b
    ASSERT_TRUE(RunUntil({&b}, [&] { return b.net()->State() == NetState::Disconnected; }, 20.0));
    EXPECT_TRUE(rb.connectionError->activeSelf());
    EXPECT_FALSE(rb.lobby->entity().activeSelf());
}
