#pragma once
// Headless players for trying a match alone and for loading a room server: each bot is a full
// game engine (the game's own modules, the null renderer) that goes through the real menu,
// signs in, joins a match by "mpMode" through the room server, and in the arena flies toward
// the nearest enemy and fires when it is roughly ahead. The bots share one process and are
// stepped in turn at real time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace vel {

struct BotsConfig {
    int players = 1;
    std::string server;     // "host:port" of the room server; empty: the game's own choice
    std::string backendUrl; // the game backend to sign in on; empty: play signed out
    std::string mode = "deathmatch";
    double seconds = 0;     // run this long, then leave; 0: until Stop()
    int startAt = 0;        // players in the room that start the countdown; 0: the lobby's own
    std::string dataDir;    // each bot's preferences go here; empty: a fresh temporary folder
    bool gameLog = false;   // also print the game's own log
    // Receives the bots' own report lines ("bot 2 (Bot 2): joined room ...").
    std::function<void(const std::string&)> report;
};

// What one bot sees, for tests and for the summary at the end.
struct BotView {
    std::string name;
    std::string room;     // the room it is in; empty when none
    bool spawned = false; // its aircraft is in the arena
    Vec3 position{};      // of its own aircraft, when spawned
    int kills = 0, deaths = 0;
    std::vector<std::pair<int, Vec3>> enemyCopies; // the other players' aircraft on this client: view id, position
};

class BotSwarm {
public:
    explicit BotSwarm(BotsConfig config);
    ~BotSwarm();
    BotSwarm(const BotSwarm&) = delete;
    BotSwarm& operator=(const BotSwarm&) = delete;

    // Starts every bot's game up to the main menu; false (with a reason) when one cannot start.
    [[nodiscard]] bool Start(std::string* error);
    // One frame of every bot, then a sleep to keep real time. False once the run is over.
    bool Step();
    // Runs until the configured seconds pass, Stop() is called or `stop` says so.
    void Run(const std::function<bool()>& stop = {});
    // Every bot leaves its room and disconnects; the engines shut down.
    void Stop();

    int size() const;
    BotView View(int index) const;

private:
    struct Bot;
    void StepBot(Bot& bot, float dt);
    void Fly(Bot& bot);
    void Say(const Bot& bot, const std::string& text) const;
    BotsConfig config_;
    std::vector<std::unique_ptr<Bot>> bots_;
    std::string tempDir_;
    double elapsed_ = 0;
    bool stopped_ = false;
    int logSink_ = -1;
};

// Reads "--players N --server host:port --backend URL --mode deathmatch --seconds S --start-at N
// --data DIR --game-log"; false with a message on a bad or unknown argument.
bool ParseBotsArgs(const std::vector<std::string>& args, BotsConfig& config, std::string* error);
extern const char* kBotsUsage;

} // namespace vel
