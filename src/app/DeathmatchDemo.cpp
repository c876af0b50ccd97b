/*
 * Plays a whole four-player match in one process, by pressing the game's own buttons and keys. The
 * first pilot's modules start the local services, and their address is handed to the other three.
 * The pilots then join one by one, and from there all the engines advance frame by frame together.
 * Code that looks up objects enters the engine of the pilot concerned first. A shared ok flag
 * gates the main stages, and the captured log serves both as evidence that scores were posted and
 * as an output file.
 */
#include "app/DeathmatchDemo.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/Demo.h"
#include "app/GameModules.h"
#include "app/LocalServices.h"
#include "flight/SimpleFlight.h"
#include "menus/MainMenu.h"
#include "missions/FlowStates.h"
#include "multiplayer/AircraftSelection.h"
#include "multiplayer/Lobby.h"
#include "multiplayer/MatchScores.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/Controls.h"
#include "servers/backend/BackendService.h"
#include "settings/PrefKeys.h"
#include "weapons/Weaponry.h"

namespace vel {

namespace {

// Simulated time per frame, whatever the real time spent: 60 frames make one second of play.
constexpr float kDt = 1.f / 60.f;
constexpr int kPilots = 4;
// Indexed by pilot. The same name makes the account's e-mail address, its display name and the
// Username preference, so the accounts and the sign-ins have to agree on it.
const char* kNames[kPilots] = {"Kite", "Heron", "Swift", "Gannet"};

// Modules are declared after the engine they are installed in, so they are also destroyed before
// it.
struct Pilot {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<GameModules> modules;
};

} // namespace

DemoResult RunDeathmatchDemo(const std::string& outDir) {
    DemoResult result;
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    // Clears what an earlier run left in this folder, so old preferences are not loaded below.
    std::filesystem::remove_all(std::filesystem::path(outDir) / "backend", ec);
    std::filesystem::remove(std::filesystem::path(outDir) / "deathmatch-prefs.json", ec);
    // One store serves all four copies, so a value that differs between pilots, such as Username,
    // has to be written again just before that pilot uses it.
    PrefsStore prefs(outDir + "/deathmatch-prefs.json");
    (void)prefs.Load();
    prefs.SetString(PrefKeys::firstLaunch, "no");
    prefs.SetFloat("MatchSeconds", 25.f);
    PlayerPrefs::SetStore(&prefs);
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it has to be removed before lines goes out of scope.
    int sink = Log::AddSink([&](const LogEntry& e) { lines.push_back(std::string(ToString(e.level)) + ": " + e.text); });
    bool ok = true;
    {
        // The enclosing block destroys the pilots while the sink and the preferences are still in
        // place, so messages logged during shutdown reach the log file too.
        std::vector<Pilot> pilots(kPilots);
        std::string backendUrl;
        // Pilot 0 has to come first: the others are configured with the backend address that its
        // services report. A failure ends the loop and leaves the remaining engine pointers null,
        // which later loops test for.
        for (int i = 0; i < kPilots && ok; ++i) {
            pilots[i].engine = std::make_unique<Engine>();
            pilots[i].modules = std::make_unique<GameModules>();
            GameModulesConfig mc;
            mc.offscreen = i == 0; // the first pilot's screen is the one shown
            mc.localServices = i == 0;
            mc.backendUrl = backendUrl;
            if (!pilots[i].modules->Install(*pilots[i].engine, mc, &result.error)) ok = false;
            if (i == 0 && ok) {
                if (!pilots[0].modules->localServices()) {
                    result.error = "the local services did not start";
                    ok = false;
                } else {
                    backendUrl = pilots[0].modules->localServices()->backendUrl();
                    backend::BackendService& service = *pilots[0].modules->localServices()->service();
                    backend::RequestInfo info{"127.0.0.9", {}};
                    // Creates every account by calling the service directly, before anyone signs
                    // in. The names are pasted into the JSON unescaped, so they must not contain
                    // quotes or backslashes.
                    for (const char* name : kNames)
                        service.HandleApi("/v1/accounts",
                                          std::string(R"({"titleId":"veltrane","email":")") + name +
                                              R"(@veltrane.test","password":"demo-pass","displayName":")" + name + "\"}",
                                          info);
                }
            }
        }
        // Advances all the copies one frame per round, so none runs ahead of the others. The short
        // sleep lets some real time pass between rounds.
        auto frames = [&](int n) {
            for (int f = 0; f < n; ++f) {
                for (auto& p : pilots)
                    if (p.engine) p.engine->Frame(kDt);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        };
        // The limit is in real seconds, not simulated ones. FrameUntil runs a round before it
        // tests the condition, so at least one frame passes even if the condition already holds.
        // Callers ignore the return value and rely on ok.
        auto until = [&](const std::function<bool()>& done, double seconds, const char* what) {
            if (FrameUntil([&] { frames(1); }, done, seconds, std::string("the deathmatch demo's ") + what)) return true;
            ok = false;
            return false;
        };
        auto shot = [&](const char* name) {
            std::string path = outDir + "/" + name;
            EngineScope s(*pilots[0].engine);
            if (RenderSceneToPng(*pilots[0].engine, path, 1280, 720)) result.files.push_back(path);
            else ok = false;
        };
        // Makes pilot i's engine the current one while work runs. Lookups such as FindObjectOfType
        // and NetClient::Current need this, or they could answer for another copy of the game.
        auto in = [&](int i, const std::function<void()>& work) {
            EngineScope s(*pilots[i].engine);
            work();
        };
        // Every pilot starts the game, signs in and opens the deathmatch lobby, one after another.
        for (int i = 0; i < kPilots && ok; ++i) {
            bool menuUp = false;
            in(i, [&] {
                // Runs frames of this pilot's engine alone, up to 1200, or 20 simulated seconds. A
                // negative result means the menu was not reached.
                menuUp = pilots[i].engine->scenes().LoadSceneNow("Startup") &&
                         RunUntilFlowState(*pilots[i].engine, FlowState::MainMenu, kDt, 1200) >= 0;
            });
            if (!menuUp) {
                result.error = "the main menu did not come up";
                ok = false;
                break;
            }
            bool signedIn = false;
            in(i, [&] {
                // The answer arrives through the callback, so the wait below keeps the frames
                // running until the flag is set. A refused sign-in leaves the flag false and uses
                // up the full 15 seconds.
                OnlineServices::Current()->backend().LoginWithEmailAddress(
                    std::string(kNames[i]) + "@veltrane.test", "demo-pass",
                    [&](const BackendResult<LoginResult>& r) { signedIn = r.ok; });
            });
            until([&] { return signedIn; }, 15, "a sign-in");
            UI_MultiplayerPanel* panel = nullptr;
            in(i, [&] {
                PlayerPrefs::SetString(PrefKeys::Username, kNames[i]);
                if (auto* menu = FindObjectOfType<UI_MainMenu>()) menu->btn_Multiplayer->Press();
            });
            // Gives the button press a few frames to open the panel before it is looked up.
            frames(3);
            in(i, [&] { panel = FindObjectOfType<UI_MultiplayerPanel>(); });
            if (!panel) {
                result.error = "the multiplayer panel did not open";
                ok = false;
                break;
            }
            if (i == 0) shot("deathmatch-multiplayer-panel.png");
            in(i, [&] { panel->btn_dm->Press(); });
            frames(3);
            if (i == 0) shot("deathmatch-aircraft-selection.png");
            in(i, [&] {
                // Written again right before the start button, so the shared store holds this
                // pilot's name when the copy joins.
                PlayerPrefs::SetString(PrefKeys::Username, kNames[i]);
                if (auto* sel = FindObjectOfType<UI_AircraftSelection>()) sel->deathmatchStartBtn->Press();
            });
            until([&] {
                bool inRoom = false;
                // The wait tests its condition outside any engine scope, so the test enters the
                // pilot's own.
                in(i, [&] { inRoom = NetClient::Current()->InRoom(); });
                return inRoom;
            }, 20, "a room");
            frames(20);
            if (i == 0) shot("deathmatch-lobby-1.png");
            if (i == 2) shot("deathmatch-lobby-3.png");
        }
        // The room is full: the countdown, then the arena.
        if (ok) {
            DeathmatchLobby* lobby = nullptr;
            in(0, [&] { lobby = FindObjectOfType<DeathmatchLobby>(); });
            // The lobby is looked up once, before the wait. If none was found, the condition stays
            // false and the wait times out.
            until([&] { return lobby && lobby->countdownStarted; }, 20, "the countdown");
            frames(40);
            shot("deathmatch-countdown.png");
        }
        DeathmatchSpawner* spawner[kPilots] = {};
        if (ok)
            until([&] {
                // Looks the spawners up afresh on each test, as the arena may not have loaded yet.
                // Success means every entry is set and has an aircraft, which the code below
                // relies on when it dereferences them.
                for (int i = 0; i < kPilots; ++i) {
                    in(i, [&] { spawner[i] = FindObjectOfType<DeathmatchSpawner>(); });
                    if (!spawner[i] || !spawner[i]->lastSpawned()) return false;
                }
                return true;
            }, 60, "every pilot in the arena");
        if (ok) {
            frames(90);
            shot("deathmatch-arena.png");
            // Kite closes on Heron from behind with seeking rockets.
            Ref<Entity> kite = spawner[0]->lastSpawned(), heron = spawner[1]->lastSpawned();
            // Heron's own aircraft lives in engine 1. The view ID is what the copies share, and it
            // finds Heron's counterpart in Kite's engine.
            int heronView = heron->GetComponent<NetworkView>()->viewID;
            InputModule* input = pilots[0].modules->input();
            auto* weapons = kite->GetComponent<SimpleWeaponSwitcher>();
            if (weapons && weapons->selectedWeapon != AircraftWeapon::rocket) {
                // Holds Tab until the switch is seen, since a fixed number of frames might not be
                // enough. The key is released even if the wait times out, so it does not stay down
                // for the rest of the match.
                input->KeyEvent(Key::Tab, true);
                until([&] { return weapons->selectedWeapon == AircraftWeapon::rocket; }, 5, "the rockets");
                input->KeyEvent(Key::Tab, false);
            }
            bool shotTaken = false;
            // Each attempt runs at most 74 frames (10 + 2 + 12 + 50), so twelve take about 15
            // simulated seconds.
            for (int attempt = 0; attempt < 12 && ok && !spawner[1]->playerDown; ++attempt) {
                in(0, [&] {
                    if (NetworkView* copy = NetworkView::Find(heronView)) {
                        const Transform& t = copy->entity().transform();
                        // Places Kite 90 behind, 4 above and 14 to the right along the target's
                        // own axes, facing the same way. If Heron has no counterpart in this
                        // engine at the moment, Kite stays where it is and fires anyway.
                        kite->transform().SetPositionAndRotation(t.position() - t.forward() * 90.f + t.up() * 4.f + t.right() * 14.f,
                                                                 t.rotation());
                    }
                });
                frames(10);
                input->KeyEvent(Key::Space, true);
                frames(2);
                input->KeyEvent(Key::Space, false);
                frames(12);
                // Taken on the first attempt alone, 12 frames after the trigger is released.
                if (!shotTaken) {
                    shot("deathmatch-dogfight.png");
                    shotTaken = true;
                }
                // Steps one frame at a time, so the wait ends as soon as Heron is down and the
                // next picture is not late.
                for (int f = 0; f < 50 && !spawner[1]->playerDown; ++f) frames(1);
            }
            // A miss marks the demo as failed but does not stop it: the scoreboard steps still run
            // and their pictures are still attempted.
            if (!spawner[1]->playerDown) {
                Log::Warning("The deathmatch demo's rockets missed");
                ok = false;
            }
            frames(30);
            shot("deathmatch-shot-down.png");
            // The clock runs out: the board.
            DeathmatchScoreboard* board = nullptr;
            until([&] {
                in(0, [&] { board = FindObjectOfType<DeathmatchScoreboard>(); });
                return board != nullptr;
            }, 300, "the scoreboard");
            frames(10);
            shot("deathmatch-scoreboard.png");
            auto posted = [&] {
                int n = 0;
                // Searches for the message inside the line, because the sink puts the log level in
                // front. All the copies log to the same list, so the count covers every pilot. The
                // text has to match the game's own message exactly, or this wait times out.
                for (auto& l : lines) n += l.find("Score uploaded to leaderboard.") != std::string::npos;
                return n >= kPilots;
            };
            until(posted, 60, "every score posted");
        }
        // Shuts every copy down before any is destroyed, scenes ahead of modules, each within its
        // own engine scope.
        for (auto& p : pilots) {
            if (!p.engine) continue;
            EngineScope s(*p.engine);
            p.engine->scenes().Shutdown();
            p.modules->Shutdown();
        }
        // Goes backwards so that pilot 0, whose modules hold the local services, is destroyed
        // last.
        for (int i = kPilots - 1; i >= 0; --i) {
            pilots[i].modules.reset();
            pilots[i].engine.reset();
        }
    }
    Log::RemoveSink(sink);
    PlayerPrefs::SetStore(nullptr);
    std::string logPath = outDir + "/deathmatch-demo.log";
    // Written after a failure as well, since the general error message below refers the reader to
    // this log.
    std::ofstream out(logPath, std::ios::trunc);
    for (auto& l : lines) out << l << '\n';
    if (out) result.files.push_back(logPath);
    result.ok = ok;
    // Keeps a more specific error set earlier and fills in the general one only when there is
    // none.
    if (!ok && result.error.empty()) result.error = "some steps of the deathmatch demo did not finish (see its log)";
    return result;
}

} // namespace vel
