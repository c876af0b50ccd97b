#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
fs::path TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vel-app-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs the game's executable with these arguments in `dir`, standard output and error going to
// files there. Freed memory is poisoned (and the per-thread cache that skips poisoning is off),
// so a read of anything a scene change freed fails here at once instead of now and then.
struct GameRun {
    int status = -1;
    std::string out, err;
};
GameRun RunGame(const fs::path& dir, const std::string& args, const std::string& env = "") {
    std::string cmd = "cd '" + dir.string() + "' && env GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165 " +
                      env + " " + VELTRANE_EXE + " " + args + " > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    GameRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = ReadFile(dir / "out.txt");
    r.err = ReadFile(dir / "err.txt");
    return r;
}

std::vector<std::string> Strings(const nlohmann::json& j) {
    std::vector<std::string> out;
    for (auto& s : j) out.push_back(s.get<std::string>());
    return out;
}

// A content folder that links to the game's own, with some scene files replaced or left out.
fs::path ContentWith(const fs::path& dir, const std::map<std::string, std::string>& sceneTexts) {
    fs::path content = dir / "content";
    fs::path real = fs::path(VELTRANE_SOURCE_DIR) / "content";
    fs::create_directories(content / "scenes");
    for (auto& e : fs::directory_iterator(real))
        if (e.path().filename() != "scenes") fs::create_symlink(e.path(), content / e.path().filename());
    for (auto& e : fs::directory_iterator(real / "scenes")) {
        std::string name = e.path().stem().string();
        if (auto it = sceneTexts.find(name); it != sceneTexts.end()) {
            if (!it->second.empty()) WriteFile(content / "scenes" / e.path().filename(), it->second);
        } else {
            fs::create_symlink(e.path(), content / "scenes" / e.path().filename());
        }
    }
    return content;
}

const char* const kLaterLaunch = R"({"version": 1, "values": {"firstLaunch": {"string": "no"}}})";
} // namespace

TEST(HeadlessRunner, RunsTheSampleAndDumpsWatchedFields) {
    fs::path dir = TempDir();
    ASSERT_FALSE(dir.empty());
    HeadlessOptions o;
    o.scene = "Sample";
    o.frames = 60;
    o.dt = 1.f / 60.f;
    o.watch = {"Marker", "Marker/Tip", "Nowhere"};
    o.dumpFile = (dir / "out.json").string();
    o.prefsFile = (dir / "prefs.json").string();
    HeadlessResult r = RunHeadless(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.framesRun, 60);

    std::ifstream in(o.dumpFile);
    nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["frames"], 60);
    ASSERT_EQ(j["entities"].size(), 3u);
    auto& marker = j["entities"][0];
    EXPECT_EQ(marker["path"], "Marker");
    EXPECT_EQ(marker["components"]["Rotator"]["degreesPerSecond"], nlohmann::json({0.0, 90.0, 0.0}));
    EXPECT_NEAR(marker["rotation"][1].get<double>(), 90.0, 0.1) << "90 degrees a second for one second";
    auto& tip = j["entities"][1];
    EXPECT_NEAR(tip["position"][0].get<double>(), 5.0, 0.01) << "the tip swung from +z to +x";
    EXPECT_EQ(j["entities"][2]["missing"], true);
    fs::remove_all(dir);
}

TEST(HeadlessRunner, ReportsAMissingSceneAndBadOptions) {
    Log::SetConsoleEnabled(false);
    HeadlessOptions o;
    o.scene = "NoSuchScene";
    HeadlessResult r = RunHeadless(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("NoSuchScene"), std::string::npos) << r.error;
    o.scene = "Sample";
    o.dt = 0;
    EXPECT_FALSE(RunHeadless(o).ok);
    o.dt = 1.f / 60.f;
    o.inputFile = "/nonexistent/script.json";
    r = RunHeadless(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("input script"), std::string::npos) << r.error;
    Log::SetConsoleEnabled(true);
}

TEST(HeadlessRunner, CommandLineWritesTheDump) {
    fs::path dir = TempDir();
    std::string dump = (dir / "cli.json").string();
    std::string cmd = std::string(VELTRANE_EXE) + " --headless --scene Sample --frames 60 --dt 0.0166667 --prefs " +
                      (dir / "p.json").string() + " --dump " + dump + " --watch Marker > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dump);
    nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["entities"][0]["path"], "Marker");
    EXPECT_NE(std::system((std::string(VELTRANE_EXE) + " --bogus 2>/dev/null").c_str()), 0);
    fs::remove_all(dir);
}

// Start-up unloads the scene the run began with (Startup goes with the single load of Core),
// and free flight replaces the menu the same way: the run must carry on through both.
TEST(HeadlessRunner, SurvivesEverySceneChangeOfTheStartUp) {
    struct Case {
        const char* name;
        const char* prefs; // null: a first launch
        std::vector<std::string> scenes;
    } cases[] = {
        {"first launch", nullptr, {"Training", "Training_stagehand"}},
        {"later launch", kLaterLaunch, {"Core", "MainMenu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = TempDir();
        if (c.prefs) WriteFile(dir / "p.json", c.prefs);
        GameRun r = RunGame(dir, "--headless --scene Startup --frames 120 --prefs p.json --dump d.json --watch None");
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json j = nlohmann::json::parse(ReadFile(dir / "d.json"));
        EXPECT_EQ(Strings(j["scenes"]), c.scenes);
        EXPECT_EQ(j["frames"], 120);
        fs::remove_all(dir);
    }
}

// From the splash through the main menu into free flight, by a scripted click on FREE FLIGHT.
TEST(HeadlessRunner, StartupReachesFreeFlightByAScriptedClick) {
    fs::path dir = TempDir();
    WriteFile(dir / "p.json", kLaterLaunch);
    // The button's centre at 1280x720, in pixels from the bottom-left corner; held a few frames.
    WriteFile(dir / "click.json", R"({"events": [
      {"t": 2.0, "pointer": 0, "phase": "down", "x": 233, "y": 363},
      {"t": 2.1, "pointer": 0, "phase": "up", "x": 233, "y": 363}]})");
    GameRun r = RunGame(dir, "--headless --scene Startup --frames 600 --prefs p.json --input click.json "
                             "--dump d.json --watch Hawk");
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(ReadFile(dir / "d.json"));
    std::vector<std::string> scenes = Strings(j["scenes"]);
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), "FreeFlight"), scenes.end()) << j["scenes"].dump();
    EXPECT_EQ(std::find(scenes.begin(), scenes.end(), "MainMenu"), scenes.end()) << "the menu gave way";
    ASSERT_EQ(j["entities"].size(), 1u);
    const auto& hawk = j["entities"][0];
    ASSERT_FALSE(hawk.contains("missing")) << "the player's aircraft flies";
    EXPECT_EQ(hawk["tag"], "PlayerAircraft");
    EXPECT_GT(hawk["position"][1].get<double>(), 100.0);
    fs::remove_all(dir);
}

// A scene the start-up needs that is missing or cannot be read ends the run with an error
// naming it; the same message is what the window shows.
TEST(HeadlessRunner, StartupWithoutASceneItNeedsExitsNonZeroNamingIt) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> scenes; // empty text: the file is left out
        const char* prefs;
        const char* scene;
        const char* detail;
    } cases[] = {
        {"Core missing", {{"Core", ""}}, nullptr, "'Core'", "no scene named 'Core'"},
        {"Core broken", {{"Core", "{\"entities\": [\n  {\"name\": }]}"}}, nullptr, "'Core'", "line 2, column 12"},
        {"menu missing", {{"MainMenu", ""}}, kLaterLaunch, "'MainMenu'", "no scene named 'MainMenu'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = TempDir();
        fs::path content = ContentWith(dir, c.scenes);
        if (c.prefs) WriteFile(dir / "p.json", c.prefs);
        GameRun r = RunGame(dir, "--headless --scene Startup --frames 600 --prefs p.json --content " +
                                     content.string() + " --shot shot.png");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 128 + SIGSEGV);
        std::string last = r.err.substr(r.err.rfind("veltrane: ") == std::string::npos ? 0 : r.err.rfind("veltrane: "));
        EXPECT_NE(last.find(c.scene), std::string::npos) << r.err;
        EXPECT_NE(last.find(c.detail), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << "no dump of a run that failed";
        EXPECT_GT(fs::file_size(dir / "shot.png"), 0u) << "the picture shows the message";
        fs::remove_all(dir);
    }
}
