/*
 * Runs a group of headless players in one process, each with its own preference store, engine and
 * game modules, and plays them through the game's own menu buttons and key events. Start builds
 * the bots and brings each to the main menu, Step gives each of them one decision and one engine
 * frame, Run repeats Step, and Stop leaves the rooms and tears everything down. The preference
 * store and the current engine are shared by the whole process, so a bot's own must be switched in
 * before its objects are touched. Waits and time limits are measured on the swarm's clock, which
 * Step advances by a fixed frame.
 */
#include "Bots.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "app/GameModules.h"
#include "flight/AircraftRoles.h"
#include "menus/MainMenu.h"
#include "missions/FlowStates.h"
#include "multiplayer/AircraftSelection.h"
#include "multiplayer/Lobby.h"
#include "multiplayer/MatchScores.h"
#include "multiplayer/PhotonManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "settings/PrefKeys.h"

namespace vel {

// The ranges quoted here repeat the checks in Start and ParseBotsArgs and have to change together
// with them.
const char* kBotsUsage =
    "usage: veltrane-bots [--players N] [--server HOST:PORT] [--backend URL] [--mode deathmatch]\n"
    "                     [--seconds S] [--start-at N] [--data DIR] [--game-log]\n"
    "  --players N       headless players to run in this process (1-64, default 1)\n"
    "  --server H:P      the room server (default: the game's own choice, 127.0.0.1:5055)\n"
    "  --backend URL     the game backend to sign in on with a device id (default: signed out)\n"
    "  --mode deathmatch the match kind to join (only deathmatch for now)\n"
    "  --seconds S       leave after S seconds (default: until Ctrl-C)\n"
    "  --start-at N      players in a room that start the countdown (default: the lobby's own)\n"
    "  --data DIR        keep each bot's preferences here (default: a temporary folder)\n"
    "  --game-log        also print the game's own log\n";

namespace {

// Both the engines and the swarm's clock move by this fixed step, however long the step really
// took.
constexpr float kFrame = 1.f / 60.f;

// The usual path is Menu, Queued, InRoom, InArena and back to Menu once the room is gone.
// Connecting comes between Menu and Queued only when a server was given. Leaving is set by Stop
// and makes StepBot do nothing.
enum class Phase { Menu, Connecting, Queued, InRoom, InArena, Leaving };

// Splits at the last colon, so "::1:5055" gives host "::1" and port 5055. An empty host is
// refused. The host is written before the port is checked, so the outputs count only when this
// returns true.
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    char* end = nullptr;
    // With nothing after the colon strtol yields 0, which the range check refuses; trailing
    // characters, as in "5055x", leave end short of the terminator.
    long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p <= 0 || p > 65535) return false;
    port = static_cast<uint16_t>(p);
    return true;
}

// Forty hex digits of four random bits each, 160 bits in all.
std::string RandomSecret() {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 40; ++i) out += hex[rd() % 16];
    return out;
}

// A steady clock, so a change of the system time cannot make a step's measured length negative.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One player and all it owns. Bots are held by pointer, so the address that the sign-in callbacks
// capture stays good when bots_ grows. The declaration order matters too: members are destroyed in
// reverse, modules before the engine and the engine before the preferences.
struct BotSwarm::Bot {
    int index = 0;
    std::string name;
    std::unique_ptr<PrefsStore> prefs;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<GameModules> modules;
    Phase phase = Phase::Menu;
    double phaseSince = 0; // seconds of the swarm's clock when the phase began
    // Progress inside a phase: 0 before the multiplayer button, 1 before the deathmatch button, 2
    // before the start button. In Queued it instead marks that the long wait has been reported.
    int menuStep = 0;
    bool queuedBefore = false;
    // The first keeps the request from being sent again on the next frame; the second is also set
    // when signing in fails, so the bot can go on signed out.
    bool signInAsked = false, signInDone = false;
    std::string room;
    int roomPlayers = 0;
    // The aircraft last seen from the spawner; a different one there means a spawn or respawn.
    Ref<Entity> aircraft;
    // Set once a death is counted, so the same death is not counted again on the following frames;
    // a new aircraft clears it.
    bool down = false;
    int kills = 0, deaths = 0;
    // Keys the input module was last told are down; Fly sends only the differences from this set.
    std::set<Key> held;
    double nextFireAt = 0;
};

BotSwarm::BotSwarm(BotsConfig config) : config_(std::move(config)) {}

// Stop returns at once on a second call, so stopping explicitly beforehand does no harm.
BotSwarm::~BotSwarm() { Stop(); }

int BotSwarm::size() const { return static_cast<int>(bots_.size()); }

// Bots are numbered from 1 in messages and from 0 in the code.
void BotSwarm::Say(const Bot& bot, const std::string& text) const {
    std::string line = "bot " + std::to_string(bot.index + 1) + " (" + bot.name + "): " + text;
    if (config_.report) config_.report(line);
}

// Checks the settings first, so a bad one fails before any folder or engine is made. On a later
// failure the bots built so far, including the failing one, stay in bots_ for Stop to take down.
bool BotSwarm::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (config_.players < 1 || config_.players > 64) return fail("--players must be between 1 and 64");
    if (config_.mode != "deathmatch") return fail("unknown mode '" + config_.mode + "' (only deathmatch)");
    std::string host;
    uint16_t port = 0;
    // The parsed address is thrown away; this only reports a bad one early, and StepBot parses it
    // again when it connects.
    if (!config_.server.empty() && !ParseHostPort(config_.server, host, port))
        return fail("bad server address '" + config_.server + "' (host:port)");
    std::string dir = config_.dataDir;
    std::error_code ec;
    if (dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "veltrane-bots-XXXXXX").string();
        // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
        if (!mkdtemp(tmpl.data())) return fail("could not make a temporary folder");
        // tempDir_ is set only for a folder made here, which is how Stop knows to delete it and to
        // leave a --data folder alone.
        dir = tempDir_ = tmpl;
    } else if (!std::filesystem::create_directories(dir, ec) && ec) {
        // create_directories also returns false when the folder already exists, so only a set
        // error code counts as a failure.
        return fail("could not make " + dir + ": " + ec.message());
    }
    Log::SetConsoleEnabled(config_.gameLog);
    for (int i = 0; i < config_.players; ++i) {
        auto bot = std::make_unique<Bot>();
        bot->index = i;
        bot->name = "Bot " + std::to_string(i + 1);
        // The file is named by bot number, so with a kept folder the same bot finds its
        // preferences again on the next run.
        bot->prefs = std::make_unique<PrefsStore>(dir + "/bot" + std::to_string(i + 1) + "-prefs.json");
        (void)bot->prefs->Load();
        // PlayerPrefs writes to the store set last, so this has to come before the values below,
        // and those before the modules and the Startup scene that may read them.
        PlayerPrefs::SetStore(bot->prefs.get());
        PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
        PlayerPrefs::SetString(PrefKeys::Username, bot->name);
        bot->engine = std::make_unique<Engine>();
        bot->modules = std::make_unique<GameModules>();
        GameModulesConfig mc;
        mc.backendUrl = config_.backendUrl;
        std::string why;
        if (!bot->modules->Install(*bot->engine, mc, &why)) {
            bots_.push_back(std::move(bot));
            return fail("bot " + std::to_string(i + 1) + " could not start: " + why);
        }
        bool menuUp = false;
        {
            EngineScope s(*bot->engine);
            // 1800 frames of 1/60 s allow 30 s of game time to reach the menu; a negative result
            // means it was not reached.
            menuUp = bot->engine->scenes().LoadSceneNow("Startup") &&
                     RunUntilFlowState(*bot->engine, FlowState::MainMenu, kFrame, 1800) >= 0;
        }
        // Moved in before the check so that a bot without a menu is still taken down by Stop; from
        // here on it is reached through bots_.back().
        bots_.push_back(std::move(bot));
        if (!menuUp) return fail("bot " + std::to_string(i + 1) + ": the main menu did not come up");
        Say(*bots_.back(), "started");
    }
    return true;
}

// One decision for one bot. The caller must already have made the bot's preferences and engine
// current, as Step does. It presses at most one menu button per call and returns, so the engine
// runs a frame before the next button is looked for.
void BotSwarm::StepBot(Bot& bot, float dt) {
    NetClient* net = NetClient::Current();
    // Resets menuStep, so a caller that needs another value must set it after this call.
    auto enter = [&](Phase p) {
        bot.phase = p;
        bot.phaseSince = elapsed_;
        bot.menuStep = 0;
    };
    double inPhase = elapsed_ - bot.phaseSince;
    BackendClient* backend = OnlineServices::Current() ? &OnlineServices::Current()->backend() : nullptr;

    // Signing in first, once: the device id's account, made on the first run.
    if (backend && backend->configured() && !bot.signInDone) {
        if (!bot.signInAsked) {
            bot.signInAsked = true;
            // A secret of the bot's own, kept in its preferences, so a kept data folder keeps its account.
            std::string device = PlayerPrefs::GetString("botDeviceId", "");
            if (device.empty()) {
                device = RandomSecret();
                PlayerPrefs::SetString("botDeviceId", device);
            }
            // The replies may come after this call has returned, so the callbacks capture the
            // bot's lasting address and copies, not references to locals.
            Bot* self = &bot;
            const BotSwarm* swarm = this;
            backend->LoginWithDeviceId(device, [self, swarm, backend, device](const BackendResult<LoginResult>& r) {
                if (r.ok) {
                    self->signInDone = true;
                    swarm->Say(*self, "signed in as player " + r.value.playerId);
                    return;
                }
                std::string email = "bot" + std::to_string(self->index + 1) + "@bots.veltrane.invalid";
                // Any failed device login leads here: a new account is made with a random password
                // that is not stored, and the device id is linked to it so a later run can log in
                // with the id alone.
                backend->RegisterUser(
                    email, RandomSecret(), self->name, true,
                    [self, swarm, backend, device](const BackendResult<LoginResult>& reg) {
                        if (!reg.ok) {
                            self->signInDone = true;
                            swarm->Say(*self, "could not sign in (" + reg.error.message + "); playing signed out");
                            return;
                        }
                        // The reply to the link is ignored, and the bot starts playing without
                        // waiting for it.
                        backend->LinkDeviceId(device, false, [](const BackendResult<NoReply>&) {});
                        self->signInDone = true;
                        swarm->Say(*self, "made an account and signed in as player " + reg.value.playerId);
                    });
            });
        }
        // The menus wait until signing in has ended either way, while Step keeps running the
        // engine's frames.
        return;
    }

    switch (bot.phase) {
    // The first wait is 1 s plus 2 s times the index: the first bot starts at 1 s, the third at 1
    // + 2 * 2 = 5 s. After a first search it is 1 s for all of them.
    case Phase::Menu: {
        // One after another, as players arrive: bots that searched at the same moment would each
        // find no room and make their own.
        if (inPhase < 1.0 + (bot.queuedBefore ? 0.0 : 2.0 * bot.index)) return;
        PlayerPrefs::SetString(PrefKeys::Username, bot.name);
        if (bot.menuStep == 0) {
            auto* menu = FindObjectOfType<UI_MainMenu>();
            if (!menu || !menu->btn_Multiplayer) return;
            menu->btn_Multiplayer->Press();
            bot.menuStep = 1;
            // Without a server option nothing connects here; the bot stays in Menu at step 1 and
            // passes into the code of the next case on its next call.
            if (!config_.server.empty()) {
                std::string host;
                uint16_t port = 0;
                (void)ParseHostPort(config_.server, host, port);
                NetSettings s;
                // Starts from the game's own settings where there are any, so only address and
                // port differ.
                if (auto* photon = FindObjectOfType<PhotonManager>()) s = photon->ServiceSettings();
                s.address = host;
                s.port = port;
                // A connection that is already up is kept, as when the bot comes back from a
                // match.
                if (net && !net->IsConnectedAndReady() && !net->ConnectUsingSettings(s)) {
                    Say(bot, "could not connect to " + config_.server);
                    enter(Phase::Menu);
                    return;
                }
                enter(Phase::Connecting);
                // enter has just set the step to 0, but the multiplayer button is already pressed,
                // so the deathmatch button is next.
                bot.menuStep = 1;
            }
            return;
        }
        [[fallthrough]];
    }
    case Phase::Connecting: {
        // The phase is tested because Menu falls through to here, and then there is no connection
        // of ours to wait for.
        if (bot.phase == Phase::Connecting && !(net && net->IsConnectedAndReady())) {
            // After 15 s the bot goes back to Menu at step 0, so the next try presses the
            // multiplayer button again.
            if (inPhase > 15) {
                Say(bot, "the room server at " + config_.server + " did not answer; trying again");
                if (net) net->Disconnect();
                enter(Phase::Menu);
            }
            return;
        }
        if (bot.menuStep == 1) {
            auto* panel = FindObjectOfType<UI_MultiplayerPanel>();
            // A panel or button that is not there yet is no error; the lookup is simply repeated
            // next frame.
            if (!panel || !panel->btn_dm) return;
            panel->btn_dm->Press();
            bot.menuStep = 2;
            return;
        }
        auto* selection = FindObjectOfType<UI_AircraftSelection>();
        if (!selection || !selection->deathmatchStartBtn) return;
        selection->deathmatchStartBtn->Press();
        // Zero or less keeps the lobby's own number.
        if (config_.startAt > 0)
            if (auto* lobby = FindObjectOfType<UI_MultiplayerLobby>()) lobby->maxPlayers = config_.startAt;
        Say(bot, "looking for a " + config_.mode + " room");
        bot.queuedBefore = true;
        enter(Phase::Queued);
        return;
    }
    case Phase::Queued:
        if (net && net->InRoom()) {
            bot.room = net->CurrentRoom()->name;
            bot.roomPlayers = net->CurrentRoom()->playerCount;
            Say(bot, "joined room " + bot.room + " (" + std::to_string(bot.roomPlayers) + " of " +
                         std::to_string(net->CurrentRoom()->maxPlayers) + " players)");
            enter(Phase::InRoom);
        } else if (inPhase > 30 && bot.menuStep == 0) {
            Say(bot, "still no room after 30 s");
            // Keeps the message from repeating each frame; the bot goes on waiting for a room.
            bot.menuStep = 1;
        }
        return;
    case Phase::InRoom:
    case Phase::InArena: {
        // Losing the room is handled alike before and during the match, and the bot searches again
        // from the menu.
        if (!net || !net->InRoom()) {
            Say(bot, bot.phase == Phase::InArena ? "the match is over: left the room" : "left the room");
            bot.room.clear();
            bot.aircraft = nullptr;
            if (InputModule* input = bot.modules->input()) input->ReleaseAll();
            // Must go together with ReleaseAll. If held kept LeftShift, Fly would take it as still
            // down in the next match and not press it again.
            bot.held.clear();
            enter(Phase::Menu);
            return;
        }
        int count = net->CurrentRoom()->playerCount;
        if (count != bot.roomPlayers && bot.phase == Phase::InRoom)
            Say(bot, "room " + bot.room + " now holds " + std::to_string(count) + " players");
        // Updated in the arena as well, where changes are not announced.
        bot.roomPlayers = count;
        auto* spawner = FindObjectOfType<DeathmatchSpawner>();
        // No spawner in the scene yet, so the bot waits on in the room.
        if (!spawner) return;
        Entity* mine = spawner->lastSpawned();
        if (mine && mine != bot.aircraft.Get()) {
            bool first = !bot.aircraft;
            bot.aircraft = mine;
            bot.down = false;
            Vec3 p = mine->transform().position();
            char at[64];
            std::snprintf(at, sizeof at, "(%.0f, %.0f, %.0f)", p.x, p.y, p.z);
            Say(bot, std::string(first ? "spawned " : "respawned ") + mine->Name() + " in " +
                         (Engine::Current()->scenes().GetActiveScene() ? Engine::Current()->scenes().GetActiveScene()->name() : std::string("?")) + " at " + at);
            // The first aircraft is what moves the bot from the room into the arena.
            if (bot.phase != Phase::InArena) enter(Phase::InArena);
        }
        if (bot.phase != Phase::InArena) return;
        if (spawner->playerDown && bot.aircraft && !bot.down) {
            bot.down = true;
            ++bot.deaths;
            Say(bot, "shot down (" + std::to_string(bot.deaths) + " so far)");
        }
        // Several kills since the last frame give one message with the new total.
        if (auto* scores = FindObjectOfType<Scorekeeper>(); scores && scores->currentKills > bot.kills) {
            bot.kills = scores->currentKills;
            Say(bot, "shot an enemy down (" + std::to_string(bot.kills) + " kills)");
        }
        Fly(bot);
        return;
    }
    case Phase::Leaving: return;
    }
    (void)dt;
}

// Throttle up, hold the wings level, turn and climb toward the nearest enemy aircraft, fire
// short bursts when it is roughly ahead, pass it rather than ram it, and pull up before the ground.
void BotSwarm::Fly(Bot& bot) {
    InputModule* input = bot.modules->input();
    if (!input) return;
    // Built afresh each frame. With no aircraft, or after being shot down, it stays empty, so the
    // loops at the end release all that was held.
    std::set<Key> want;
    Entity* me = bot.aircraft.Get();
    if (me && !bot.down) {
        const Transform& t = me->transform();
        Vec3 pos = t.position(), fwd = t.forward(), right = t.right(), up = t.up();
        want.insert(Key::LeftShift);
        const Entity* target = nullptr;
        float best = 1e30f;
        for (NetworkView* view : FindObjectsOfType<NetworkView>()) {
            // Targets are networked objects of other players that have aircraft health and are not
            // dead; the nearest wins.
            if (view->IsMine()) continue;
            auto* health = view->entity().GetComponent<AircraftHealth>();
            if (!health || health->IsDead()) continue;
            float d = Vector3::Distance(view->entity().transform().position(), pos);
            if (d < best) {
                best = d;
                target = &view->entity();
            }
        }
        // Leaving out the vertical part of the heading puts the aim point at the bot's own height.
        Vec3 aim = pos + Vec3(fwd.x, 0.f, fwd.z) * 100.f; // no one to chase: level flight
        if (target) aim = target->transform().position();
        // Closer than 600 m it passes the target on its own right, odd bots above and even ones
        // below, so two bots meeting head-on break apart instead of flying into each other.
        if (target && best < 600.f) aim += right * 250.f + Vec3(0.f, bot.index % 2 ? 150.f : -150.f, 0.f);
        // Odd and even refer to the index from 0, so the bot reported as 1 has index 0 and passes
        // 150 m below its target.
        Vec3 d = aim - pos;
        // At least 1, so that reaching the aim point does not divide by zero.
        float dist = std::max(1.f, Vector3::Distance(aim, pos));
        // The direction to the aim point in the aircraft's own axes, each from about -1 to 1. An x
        // of 0.05 is roughly 3 degrees to the right, and a negative z means the point is behind.
        float x = Vector3::Dot(d, right) / dist, y = Vector3::Dot(d, up) / dist, z = Vector3::Dot(d, fwd) / dist;
        // A point straight behind has x near 0 and would call for no turn, so anything behind is
        // turned toward with E.
        if (x > 0.05f || z < 0) want.insert(Key::E);
        else if (x < -0.05f) want.insert(Key::Q);
        // A dive steeper than about 20 degrees, or a height under 80, overrides the target and
        // pulls the nose up.
        bool pullUp = fwd.y < -0.35f || pos.y < 80.f;
        if (pullUp || y > 0.05f) want.insert(Key::S);
        else if (y < -0.05f && pos.y > 150.f) want.insert(Key::W);
        // A negative right.y means the right wing is low. Within about 7 degrees of level neither
        // key is pressed, so the bot does not rock from side to side.
        if (right.y < -0.12f) want.insert(Key::A);
        else if (right.y > 0.12f) want.insert(Key::D);
        // A z above 0.97 is within about 14 degrees of straight ahead.
        bool ahead = target && z > 0.97f && best < 1500.f;
        if (ahead && elapsed_ >= bot.nextFireAt) {
            want.insert(Key::Space);
            // Set on the frame Space goes down, so the next frame no longer wants it and releases
            // it: a tap of one frame about each 0.6 s.
            if (!bot.held.count(Key::Space)) bot.nextFireAt = elapsed_ + 0.6;
        }
    }
    // Releases go out before presses, and a key that stays wanted sends nothing.
    for (Key k : bot.held)
        if (!want.count(k)) input->KeyEvent(k, false);
    for (Key k : want)
        if (!bot.held.count(k)) input->KeyEvent(k, true);
    bot.held = std::move(want);
}

// Returns false once the swarm is stopped or its time is up, but does not stop it; the rooms are
// left only when Stop runs.
bool BotSwarm::Step() {
    if (stopped_) return false;
    if (config_.seconds > 0 && elapsed_ >= config_.seconds) return false;
    double start = Now();
    for (auto& bot : bots_) {
        // Stays set through the engine's frame below, since game code there may use the
        // preferences too.
        PlayerPrefs::SetStore(bot->prefs.get());
        {
            EngineScope s(*bot->engine);
            StepBot(*bot, kFrame);
        }
        // Runs after StepBot, so the keys and button presses just made are in place for this
        // frame.
        bot->engine->Frame(kFrame);
    }
    elapsed_ += kFrame;
    double spent = Now() - start;
    // Keeps real time: 5 ms of work leaves about 11.7 ms to sleep. Work longer than a frame is not
    // caught up, so the swarm's clock then falls behind and --seconds lasts longer in real time.
    if (spent < kFrame) std::this_thread::sleep_for(std::chrono::duration<double>(kFrame - spent));
    return true;
}

// Asks stop before each step; an empty function means running until Step returns false.
void BotSwarm::Run(const std::function<bool()>& stop) {
    while (!(stop && stop()) && Step()) {
    }
}

// Works in passes over all the bots: leave the rooms, run some frames, disconnect and shut down,
// then destroy. The flag is set first, so a second call does nothing and Step refuses to go on.
void BotSwarm::Stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto& bot : bots_) {
        if (!bot->engine) continue;
        PlayerPrefs::SetStore(bot->prefs.get());
        EngineScope s(*bot->engine);
        if (NetClient* net = NetClient::Current(); net && net->InRoom()) {
            Say(*bot, "leaving room " + bot->room);
            (void)net->LeaveRoom(false);
        }
        bot->phase = Phase::Leaving;
    }
    // A few frames so the leave messages go out, then every client disconnects.
    for (int f = 0; f < 20; ++f) {
        for (auto& bot : bots_)
            if (bot->engine && bot->modules) {
                PlayerPrefs::SetStore(bot->prefs.get());
                bot->engine->Frame(kFrame);
            }
        // Twenty rounds with 5 ms pauses give the network at least 100 ms to send.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& bot : bots_) {
        if (!bot->engine) continue;
        PlayerPrefs::SetStore(bot->prefs.get());
        EngineScope s(*bot->engine);
        if (NetClient* net = NetClient::Current(); net && net->IsConnected()) net->Disconnect();
        bot->engine->scenes().Shutdown();
        // Saving comes after the scenes and modules are shut down, so preferences written on the
        // way down reach the file.
        bot->modules->Shutdown();
        (void)bot->prefs->Save();
        Say(*bot, "left (" + std::to_string(bot->kills) + " kills, " + std::to_string(bot->deaths) + " times shot down)");
    }
    // Last started goes first, and a bot's modules go before the engine they were installed in.
    // The Bot records stay, so View can still give names and counts.
    for (auto it = bots_.rbegin(); it != bots_.rend(); ++it) {
        (*it)->modules.reset();
        (*it)->engine.reset();
    }
    // The store set last belongs to a bot, and the pointer would dangle once bots_ is destroyed.
    PlayerPrefs::SetStore(nullptr);
    if (!tempDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempDir_, ec);
    }
}

// A snapshot by value. An index out of range gives an empty view, and after Stop only the name and
// the counts are filled in.
BotView BotSwarm::View(int index) const {
    BotView v;
    if (index < 0 || index >= size()) return v;
    const Bot& bot = *bots_[index];
    v.name = bot.name;
    v.kills = bot.kills;
    v.deaths = bot.deaths;
    if (!bot.engine) return v;
    EngineScope s(*bot.engine);
    if (NetClient* net = NetClient::Current(); net && net->InRoom()) v.room = net->CurrentRoom()->name;
    v.spawned = bot.aircraft.Get() != nullptr;
    if (v.spawned) v.position = bot.aircraft->transform().position();
    // Other players' aircraft as this bot's engine holds them, with their view ids, so positions
    // can be compared between bots. Dead ones are included, unlike in Fly.
    for (NetworkView* view : FindObjectsOfType<NetworkView>())
        if (!view->IsMine() && view->entity().GetComponent<AircraftHealth>())
            v.enemyCopies.emplace_back(view->viewID, view->entity().transform().position());
    return v;
}

// Writes into config as it reads, so a failure leaves the earlier options applied, and a repeated
// option takes its last value.
bool ParseBotsArgs(const std::vector<std::string>& args, BotsConfig& config, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as it stands and moves i past it, so the loop does not read it
        // as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto number = [&](double& out) {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            out = std::strtod(text.c_str(), &end);
            // The whole text must be a number: "12x" stops early, and an empty text would
            // otherwise pass as 0.
            return !text.empty() && *end == '\0';
        };
        double n = 0;
        if (a == "--players") {
            // 2.5 casts to 2 and no longer matches, so it is refused. The range of 1 to 64 is left
            // to Start.
            if (!number(n) || n != static_cast<int>(n)) return fail("--players needs a whole number");
            config.players = static_cast<int>(n);
        } else if (a == "--start-at") {
            if (!number(n) || n != static_cast<int>(n) || n < 1 || n > 8) return fail("--start-at needs a number from 1 to 8");
            config.startAt = static_cast<int>(n);
        } else if (a == "--seconds") {
            // 0 is accepted and means no limit, since Step checks the time only when it is above
            // 0.
            if (!number(n) || n < 0) return fail("--seconds needs a number of seconds");
            config.seconds = n;
        } else if (a == "--server") {
            if (!value(config.server)) return fail("--server needs host:port");
        } else if (a == "--backend") {
            if (!value(config.backendUrl)) return fail("--backend needs a URL");
        } else if (a == "--mode") {
            if (!value(config.mode)) return fail("--mode needs a match kind");
        } else if (a == "--data") {
            if (!value(config.dataDir)) return fail("--data needs a folder");
        } else if (a == "--game-log") {
            config.gameLog = true;
        } else {
            return fail("unknown argument '" + a + "'");
        }
    }
    return true;
}

} // namespace vel
