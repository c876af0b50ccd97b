// A whole deathmatch on loopback: four full game engines sign in to a real backend, meet in
// the lobby on a real room server, count down, load the same arena, spawn at different
// points, shoot each other down with seeking rockets, respawn, and at the end each shows the
// board and posts its score to "Points", which the leaderboard then ranks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include "LobbyRig.h"
#include "damage/HealthAndDamage.h"
#include "flight/SimpleFlight.h"
#include "multiplayer/MatchScores.h"
#include "platform/input/Input.h"
#include "platform/net/NetworkView.h"
#include "platform/online/OnlineServices.h"
#include "support/GameWorld.h"
#include "support/LocalBackend.h"
#include "support/LoopbackRoom.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Scanner.h"
#include "weapons/Weaponry.h"

using namespace vel;

namespace {
constexpr int kPlayers = 4;
const char* kNames[kPlayers] = {"Ace", "Bee", "Cid", "Dee"};
} // namespace

TEST(DeathmatchMatch, FourEnginesMeetFightRespawnAndPostTheirScores) {
    LocalBackend backend;
    for (int i = 0; i < kPlayers; ++i) backend.Seed(std::string(kNames[i]) + "@example.com", kNames[i], -1);
    LoopbackRoom room(kPlayers, [&](int) {
        return std::make_unique<GameWorld>(TestWorldConfig{.prefs = false}, backend.url());
    });
    for (int i = 0; i < kPlayers; ++i) ASSERT_TRUE(room.world<GameWorld>(i).ok()) << room.world<GameWorld>(i).error();
    ASSERT_TRUE(room.Start());
    {
        EngineScope s(room[0].engine);
        PlayerPrefs::SetInt("mpMode", kModeDeathmatch);
        PlayerPrefs::SetInt("dmSpawnAircraftIndex", 0);
        PlayerPrefs::SetFloat("MatchSeconds", 40.f);
    }
    for (int i = 0; i < kPlayers; ++i) {
        ASSERT_TRUE(room.world<GameWorld>(i).LoadScene("Core"));
        EngineScope s(room[i].engine);
        // The answer lands in state the handler shares: should the wait give up first, the
        // handler still runs, at the latest when the engine shuts down.
        auto login = std::make_shared<std::optional<bool>>();
        OnlineServices::Current()->backend().LoginWithEmailAddress(
            std::string(kNames[i]) + "@example.com", "secret",
            [login](const BackendResult<LoginResult>& r) { *login = r.ok; });
        ASSERT_TRUE(room.RunUntil([&] { return login->has_value(); })) << kNames[i];
        ASSERT_TRUE(**login) << kNames[i];
    }

    // The lobby: one at a time, so Ace is the master.
    auto local = std::make_shared<Sprite>(), other = std::make_shared<Sprite>();
    std::vector<LobbyRig> rigs(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        OpenLobby(room[i], room.server().port(), kPlayers, kNames[i], rigs[i], local, other);
        ASSERT_TRUE(room.RunUntil([&] { return room[i].net()->InRoom(); })) << i;
    }
    // Count down and load: each engine has its arena's spawner and its own aircraft.
    DeathmatchSpawner* spawner[kPlayers] = {};
    ASSERT_TRUE(room.RunUntil(
        [&] {
            for (int i = 0; i < kPlayers; ++i) {
                EngineScope s(room[i].engine);
                spawner[i] = FindObjectOfType<DeathmatchSpawner>();
                if (!spawner[i] || !spawner[i]->lastSpawned()) return false;
            }
            return true;
        },
        60.0));
    std::set<std::string> scenes;
    for (int i = 0; i < kPlayers; ++i) {
        EngineScope s(room[i].engine);
        scenes.insert(room[i].engine.scenes().GetActiveScene()->name());
    }
    ASSERT_EQ(scenes.size(), 1u) << "one arena for all";
    EXPECT_TRUE(IsMatchScene(*scenes.begin()) && *scenes.begin() != "MP01") << *scenes.begin();
    // Four different spawn points, and everybody sees all four aircraft.
    for (int i = 0; i < kPlayers; ++i)
        for (int j = i + 1; j < kPlayers; ++j)
            EXPECT_GT(glm::length(spawner[i]->lastSpawned()->transform().position() -
                                  spawner[j]->lastSpawned()->transform().position()),
                      500.f)
                << i << " and " << j;
    ASSERT_TRUE(room.RunUntil([&] {
        for (TestWorld* w : room.worlds()) {
            EngineScope s(w->engine);
            if (FindObjectsOfType<SimpleFlight>().size() != kPlayers) return false;
        }
        return true;
    }));

    // Shooter s rides 250 m behind victim v's copy on its own screen and taps off seeking
    // rockets until v is down on v's own engine.
    auto shootDown = [&](int s, int v) {
        Ref<Entity> victim = spawner[v]->lastSpawned();
        Ref<Entity> shooter = spawner[s]->lastSpawned();
        ASSERT_TRUE(victim && shooter);
        const int victimView = victim->GetComponent<NetworkView>()->viewID;
        GameWorld& w = room.world<GameWorld>(s);
        auto* weapons = shooter->GetComponent<SimpleWeaponSwitcher>();
        if (weapons->selectedWeapon != AircraftWeapon::rocket) {
            // Held, the switch steps on after each toggle time: let go as the rockets come up.
            w.input()->KeyEvent(Key::Tab, true);
            ASSERT_TRUE(room.RunUntil([&] { return weapons->selectedWeapon == AircraftWeapon::rocket; }));
            w.input()->KeyEvent(Key::Tab, false);
        }
        for (int shot = 0; shot < 12 && !spawner[v]->playerDown; ++shot) {
            {
                EngineScope es(w.engine);
                NetworkView* copy = NetworkView::Find(victimView);
                ASSERT_NE(copy, nullptr);
                const Transform& t = copy->entity().transform();
                shooter->transform().SetPositionAndRotation(t.position() - t.forward() * 250.f, t.rotation());
            }
            for (int f = 0; f < 10; ++f) room.Frame();
            w.input()->KeyEvent(Key::Space, true);
            room.Frame();
            room.Frame();
            w.input()->KeyEvent(Key::Space, false);
            for (int f = 0; f < 50 && !spawner[v]->playerDown; ++f) room.Frame();
        }
        ASSERT_TRUE(spawner[v]->playerDown) << kNames[s] << " could not down " << kNames[v];
    };
    Ref<Scorekeeper> keeper[kPlayers];
    for (int i = 0; i < kPlayers; ++i) {
        EngineScope s(room[i].engine);
        keeper[i] = FindObjectOfType<Scorekeeper>();
        ASSERT_TRUE(keeper[i]);
    }
    ASSERT_NO_FATAL_FAILURE(shootDown(0, 1));
    Ref<Entity> first = spawner[1]->lastSpawned();
    // Bee is back in the air after the script's 4 s, at a spawn point.
    ASSERT_TRUE(room.RunUntil([&] { return spawner[1]->lastSpawned() != first && !spawner[1]->playerDown; }, 30.0));
    ASSERT_NO_FATAL_FAILURE(shootDown(0, 2));
    ASSERT_NO_FATAL_FAILURE(shootDown(1, 3));
    EXPECT_EQ(keeper[0]->currentKills, 2);
    EXPECT_FLOAT_EQ(keeper[0]->currentScore, 200.f) << "a Hawk is worth 100";
    EXPECT_EQ(keeper[1]->currentKills, 1);
    EXPECT_EQ(keeper[2]->currentKills, 0);

    // The clock runs out: the board shows, every engine posts its score.
    std::vector<LeaderboardEntry> top;
    ASSERT_TRUE(room.RunUntil(
        [&] {
            for (int i = 0; i < kPlayers; ++i) {
                EngineScope s(room[i].engine);
                auto* board = FindObjectOfType<DeathmatchScoreboard>();
                if (!board) return false;
            }
            return true;
        },
        90.0));
    for (int i = 0; i < kPlayers; ++i) {
        EngineScope s(room[i].engine);
        auto* board = FindObjectOfType<DeathmatchScoreboard>();
        ASSERT_EQ(board->playerEntries.size(), 8u);
        EXPECT_EQ(board->playerEntries[0]->playerName->text, "Ace") << i;
        EXPECT_EQ(board->playerEntries[0]->score->text, "200");
        EXPECT_EQ(board->playerEntries[1]->playerName->text, "Bee") << i;
        EXPECT_EQ(board->playerEntries[1]->kills->text, "1");
    }
    ASSERT_TRUE(room.RunUntil(
        [&] {
            EngineScope s(room[0].engine);
            auto answer = std::make_shared<std::optional<std::vector<LeaderboardEntry>>>();
            OnlineServices::Current()->backend().GetLeaderboard(
                "Points", 0, 8,
                [answer](const BackendResult<std::vector<LeaderboardEntry>>& r) { *answer = r.value; });
            if (!RunUntilAnswered(room[0].engine, [&] { return answer->has_value(); }, 5.0)) return false;
            top = **answer;
            return top.size() == kPlayers;
        },
        30.0));
    EXPECT_EQ(top[0].displayName, "Ace");
    EXPECT_EQ(top[0].statValue, 200);
    EXPECT_EQ(top[1].displayName, "Bee");
    EXPECT_EQ(top[1].statValue, 100);
    std::set<std::string> rest{top[2].displayName, top[3].displayName};
    EXPECT_EQ(rest, (std::set<std::string>{"Cid", "Dee"}));
    EXPECT_EQ(top[2].statValue, 0);
}
