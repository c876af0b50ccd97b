// Three bots on a loopback room server: one room, one arena, and each bot's aircraft moving on
// the other bots' clients.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "Bots.h"
#include "support/LoopbackRoom.h"

namespace vel {
namespace {

TEST(Bots, ThreeBotsMeetInOneRoomAndSeeEachOtherFly) {
    LoopbackServer server;
    ASSERT_TRUE(server.Start());
    BotsConfig config;
    config.players = 3;
    config.startAt = 3;
    config.server = "127.0.0.1:" + std::to_string(server.port());
    std::vector<std::string> lines;
    config.report = [&](const std::string& line) { lines.push_back(line); };
    BotSwarm bots(config);
    std::string error;
    ASSERT_TRUE(bots.Start(&error)) << error;

    auto runUntil = [&](const std::function<bool()>& done, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
            if (bots.Step() && done()) return true;
        return false;
    };
    auto allSeeTwo = [&] {
        for (int i = 0; i < 3; ++i) {
            BotView v = bots.View(i);
            if (!v.spawned || v.enemyCopies.size() != 2) return false;
        }
        return true;
    };
    bool arena = runUntil(allSeeTwo, 120);
    std::string log;
    for (auto& l : lines) log += l + "\n";
    ASSERT_TRUE(arena) << log;

    std::string room = bots.View(0).room;
    EXPECT_FALSE(room.empty());
    for (int i = 1; i < 3; ++i) EXPECT_EQ(bots.View(i).room, room) << log;

    // Every aircraft copy on every client moves: the owners' streams reach the room. (The first
    // seconds after the arena's load may pass before a stream comes through.)
    std::map<std::pair<int, int>, Vec3> first;
    for (int i = 0; i < 3; ++i)
        for (auto& [id, pos] : bots.View(i).enemyCopies) first[{i, id}] = pos;
    std::string still;
    auto allMoved = [&] {
        still.clear();
        for (int i = 0; i < 3; ++i)
            for (auto& [id, pos] : bots.View(i).enemyCopies) {
                auto it = first.find({i, id});
                if (it != first.end() && Vector3::Distance(pos, it->second) < 10.f)
                    still += "copy " + std::to_string(id) + " on bot " + std::to_string(i + 1) + "; ";
            }
        return still.empty();
    };
    EXPECT_TRUE(runUntil(allMoved, 30)) << "stood still: " << still << "\n" << log;
    bots.Stop();
    bool left = false;
    for (auto& l : lines) left |= l.find("leaving room " + room) != std::string::npos;
    EXPECT_TRUE(left) << log;
}

} // namespace
} // namespace vel
