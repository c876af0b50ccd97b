/*
 * Plays the account screens from start to finish without a user, against a local game server, and
 * saves screenshots and a log. Seed fills the board, then the script fails a sign-in, registers,
 * signs in, posts a score, opens the leaderboard and shares it. Answers take real time, so the
 * script draws frames until a condition holds or a time limit passes. Preferences and log capture
 * are set up before the engine and detached after it has gone. Failed steps clear a shared flag
 * that becomes the result.
 */
#include "app/AccountsDemo.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "accounts/AccountScreens.h"
#include "accounts/Leaderboards.h"
#include "accounts/PlayFabAuth.h"
#include "app/Demo.h"
#include "app/GameModules.h"
#include "app/LocalServices.h"
#include "settings/PrefKeys.h"
#include "menus/MainMenu.h"
#include "missions/FlowStates.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/Controls.h"
#include "servers/backend/BackendService.h"

namespace vel {

namespace {

// Game time advances by this fixed step per frame, however long the frame really takes.
constexpr float kDt = 1.f / 60.f;

// Other pilots already on the board, with their best scores.
const std::pair<const char*, int> kPilots[] = {
    {"Kestrel", 4820}, {"Halcyon", 4410}, {"Vanta", 3975}, {"Rook", 3560}, {"Sable", 3310}, {"Nimbus", 2990},
    {"Corsair", 2705}, {"Talon", 2480}, {"Quill", 2210}, {"Ember", 1990}, {"Lark <3", 1870}, {"Drift", 1700},
    {"Onyx", 1150}, {"Pike", 1100}, {"Wren", 980}, {"Juno", 870}, {"Basalt", 720}, {"Cinder", 650},
    {"Mistral", 540}, {"Orca", 430}, {"Petrel", 310}, {"Rivet", 220}, {"Skua", 120}, {"Tern", 60}};

// A plain text search, not a JSON parser: it needs the key and value written without spaces and
// does not undo escapes. Looking up "a" in {"a":"xy"} gives xy; a missing key gives an empty
// string.
std::string FieldOf(const std::string& body, const std::string& key) {
    std::string pat = "\"" + key + "\":\"";
    size_t at = body.find(pat);
    if (at == std::string::npos) return {};
    at += pat.size();
    return body.substr(at, body.find('"', at) - at);
}

// Fills the local board through the server's own request handling.
void Seed(backend::BackendService& service) {
    backend::RequestInfo info{"127.0.0.9", {}};
    int i = 0;
    for (auto& [name, score] : kPilots) {
        std::string email = "pilot" + std::to_string(i++) + "@veltrane.test";
        // The closing brace is left off on purpose: registration appends the display name before
        // closing the object, and the sign-in closes it straight away.
        std::string creds = R"({"titleId":"veltrane","email":")" + email + R"(","password":"demo-pass")";
        // The name goes into the JSON unescaped, so entries in kPilots must not contain quotes or
        // backslashes. A '<' is fine here and puts the display's markup escaping to use.
        service.HandleApi("/v1/accounts", creds + R"(,"displayName":")" + name + "\"}", info);
        // The account must exist before this sign-in, and its ticket is what ties the score below
        // to the pilot.
        std::string ticket = FieldOf(service.HandleApi("/v1/auth/email", creds + "}", info).body, "sessionTicket");
        backend::RequestInfo signedIn{"127.0.0.9", "Bearer " + ticket};
        service.HandleApi("/v1/statistics", R"({"statistics":[{"name":"Points","value":)" + std::to_string(score) + "}]}",
                          signedIn);
    }
}

} // namespace

DemoResult RunAccountsDemo(const std::string& outDir) {
    DemoResult result;
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    std::filesystem::remove_all(std::filesystem::path(outDir) / "backend", ec); // a fresh board each run
    // Removing the old preferences also removes a "yes" for the linked device, which would make
    // PlayFabAuth sign in silently before the script reaches the gate.
    std::filesystem::remove(std::filesystem::path(outDir) / "accounts-prefs.json", ec);
    std::filesystem::remove(std::filesystem::path(outDir) / "device-id", ec);
    PrefsStore prefs(outDir + "/accounts-prefs.json");
    (void)prefs.Load();
    prefs.SetString(PrefKeys::firstLaunch, "no");
    // Registration reads this name from the preferences and sends it as the account's display
    // name.
    prefs.SetString(PrefKeys::Username, "Kite");
    // The store is a local object, so it is detached again before this function returns.
    PlayerPrefs::SetStore(&prefs);
    std::vector<std::string> lines;
    // The captured lines serve two ends: the script searches them for outcomes that appear nowhere
    // else, and they are written out as the demo's log.
    int sink = Log::AddSink([&](const LogEntry& e) { lines.push_back(std::string(ToString(e.level)) + ": " + e.text); });
    bool ok = true;
    {
        // This scope destroys the engine and modules while the log sink and preferences are still
        // attached, so messages from shutdown are captured too.
        Engine engine;
        GameModules modules;
        GameModulesConfig mc;
        mc.offscreen = true; // drawn with OpenGL, so sharing can capture the panel
        mc.localServices = true;
        if (!modules.Install(engine, mc, &result.error) || !modules.localServices()) {
            if (result.error.empty()) result.error = "the local services did not start";
            ok = false;
        } else {
            Seed(*modules.localServices()->service());
        }
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                engine.Frame(kDt);
                // Gives the server's answers a little real time to arrive between frames.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // Frames while real time passes, until the answer is there (at most `seconds`).
        auto until = [&](const std::function<bool()>& done, double seconds, const char* what) {
            if (FrameUntil([&] { frames(1); }, done, seconds, std::string("the accounts demo's ") + what)) return true;
            // A timeout marks the run as failed but does not stop it, so later steps and
            // screenshots still happen.
            ok = false;
            return false;
        };
        auto shot = [&](const char* name) {
            std::string path = outDir + "/" + name;
            if (RenderSceneToPng(engine, path, 1280, 720)) result.files.push_back(path);
            else ok = false;
        };
        UI_MainMenu* menu = nullptr;
        UI_Authentication* gate = nullptr;
        // The conditions run left to right: the scene loads only if the services started, and the
        // menu is awaited only if the scene loaded.
        if (ok && engine.scenes().LoadSceneNow("Startup") && RunUntilFlowState(engine, FlowState::MainMenu, kDt, 1200) >= 0) {
            menu = FindObjectOfType<UI_MainMenu>();
            gate = FindObjectOfType<UI_Authentication>(true);
        }
        if (!menu || !gate) {
            if (result.error.empty()) result.error = "the main menu with its sign-in gate did not come up";
            ok = false;
        } else {
            // The pilot's name first: it names the account.
            menu->btn_Profile->Press();
            frames(2);
            shot("accounts-profile.png");
            menu->btn_ProfileBack->Press();
            frames(2);

            // Not signed in: the leaderboard button asks for a sign-in first.
            menu->btn_Leaderboard->Press();
            frames(2);
            // No account has this address yet, since the board was wiped and Seed uses other
            // addresses, so this sign-in is meant to fail.
            gate->signInUsername->SetText("kite@veltrane.test");
            gate->signInPassword->SetText("not-my-password");
            gate->signInButton->Press();
            frames(1);
            shot("accounts-signing-in.png");
            // rfind with position 0 tests for a prefix. It matches red and lime text alike, so the
            // wait ends on either outcome.
            until([&] { return gate->signInFeedback->text.rfind("<color=", 0) == 0; }, 15, "the sign-in outcome");
            shot("accounts-signin-error.png");

            gate->newAccountButton->Press();
            // 70 frames are about 1.17 seconds of game time, passed before the new panel's fields
            // are filled.
            frames(70);
            gate->registerUsername->SetText("kite@veltrane.test");
            // This short password is there for the hint screenshot and is replaced before the
            // register button is pressed.
            gate->registerPassword->SetText("12345");
            frames(2);
            shot("accounts-password-hint.png");
            gate->registerPassword->SetText("kite-flies-high");
            gate->registerButton->Press();
            until([&] { return gate->registrationFeedback->text.rfind("<color=", 0) == 0; }, 15, "the registration");
            shot("accounts-registered.png");

            gate->backToSignInButton->Press();
            frames(70);
            // Only the password is typed again; the address is still in its field from the first
            // attempt.
            gate->signInPassword->SetText("kite-flies-high");
            gate->signInButton->Press();
            until([&] { return gate->signInFeedback->text.rfind("<color=", 0) == 0; }, 15, "the second sign-in");
            shot("accounts-signed-in.png");

            // A match ends: the scorekeeper posts the final score.
            auto* board = FindObjectOfType<PlayFabLeaderboard>(true);
            // Posted as 1888, which falls between Ember's 1990 and Lark's 1870 and so puts the
            // player 11th. Posting needs the sign-in above to have succeeded.
            PostMatchScoreToLeaderboard(board, 1888.6f);
            auto uploaded = [&] {
                for (auto& l : lines)
                    if (l.find("Score uploaded to leaderboard.") != std::string::npos) return true;
                return false;
            };
            // The board must not be opened before the upload is confirmed, or it could be read
            // without the new score.
            until(uploaded, 10, "the score upload");

            menu->signInCancelButton->Press(); // close the gate
            frames(2);
            menu->btn_Leaderboard->Press();
            auto* display = FindObjectOfType<UI_LeaderboardDisplay>(true);
            // DisplayLeaderboard switches the content on after filling the rows, so active content
            // is the sign that both reads have answered.
            until([&] { return display && display->content && display->content->activeInHierarchy(); }, 15,
                  "the leaderboard rows");
            frames(2);
            shot("accounts-leaderboard.png");
            if (display && display->shareBtn) {
                display->shareBtn->Press();
                // A failed share ends the wait as well, so passing this step shows that sharing
                // gave an answer, not that it worked.
                auto shared = [&] {
                    for (auto& l : lines)
                        if (l.find("Sharing started") != std::string::npos || l.find("Failed to share") != std::string::npos)
                            return true;
                    return false;
                };
                until(shared, 10, "the share sheet's answer");
            }
        }
        // Scenes are shut down first, while the modules their components use are still there.
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    // The sink refers to the local list of lines, so it is removed before that list is written out
    // and destroyed.
    Log::RemoveSink(sink);
    PlayerPrefs::SetStore(nullptr);
    std::string logPath = outDir + "/accounts-demo.log";
    std::ofstream out(logPath, std::ios::trunc);
    for (auto& l : lines) out << l << '\n';
    if (out) result.files.push_back(logPath);
    // With the error code given, a missing folder yields an empty range instead of an exception,
    // so no shared picture simply adds no files.
    for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(outDir) / "shared", ec))
        result.files.push_back(entry.path().string());
    result.ok = ok;
    // The general message is used only when no earlier step left a more exact one.
    if (!ok && result.error.empty()) result.error = "some steps of the accounts demo did not finish (see its log)";
    return result;
}

} // namespace vel
