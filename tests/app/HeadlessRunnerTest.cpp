#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs a command line in `dir` under `env` (its options first, e.g. "-u NAME"), standard output
// and error going to files there. Freed memory is poisoned (and the per-thread cache that skips
// poisoning is off), so a read of anything a scene change freed fails here at once instead of
// now and then.
struct GameRun {
    int status = -1;
    std::string out, err;
};
GameRun RunCommand(const fs::path& dir, const std::string& command, const std::string& envOptions = "") {
    std::string cmd = "cd '" + dir.string() + "' && env " + envOptions +
                      " GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165 " + command +
                      " > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    GameRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = ReadFile(dir / "out.txt");
    r.err = ReadFile(dir / "err.txt");
    return r;
}
// The game's executable with these arguments.
GameRun RunGame(const fs::path& dir, const std::string& args) {
    return RunCommand(dir, std::string(VELTRANE_EXE) + " " + args);
}

std::vector<std::string> Strings(const nlohmann::json& j) {
    std::vector<std::string> out;
    for (auto& s : j)
        out.push_back(s.get<std::string>());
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
        GameRun r =
            RunGame(dir, "--headless --scene Startup --frames 120 --prefs p.json --dump d.json --watch None");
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
    const std::string click = VELTRANE_SOURCE_DIR "/content/demo/StartupToFreeFlight.json";
    GameRun r = RunGame(dir, "--headless --scene Startup --frames 600 --prefs p.json --dump d.json --watch Hawk "
                             "--input " + click);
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
        {"Core broken",
         {{"Core", "{\"entities\": [\n  {\"name\": }]}"}},
         nullptr,
         "'Core'",
         "line 2, column 12"},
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
        std::string last =
            r.err.substr(r.err.rfind("veltrane: ") == std::string::npos ? 0 : r.err.rfind("veltrane: "));
        EXPECT_NE(last.find(c.scene), std::string::npos) << r.err;
        EXPECT_NE(last.find(c.detail), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << "no dump of a run that failed";
        EXPECT_GT(fs::file_size(dir / "shot.png"), 0u) << "the picture shows the message";
        fs::remove_all(dir);
    }
}

// The content folder is found from the executable, never from the folder the game is run
// in: next to it (the build), in its install prefix, or where --content or the variable say.
TEST(HeadlessRunner, FindsItsContentFromAnyFolderAndSaysWhereItLooked) {
    const std::string realContent = fs::path(VELTRANE_SOURCE_DIR) / "content";
    fs::path dir = TempDir();
    // An installed copy: PREFIX/bin/veltrane with PREFIX/share/veltrane/content.
    fs::create_directories(dir / "prefix" / "bin");
    fs::create_directories(dir / "prefix" / "share" / "veltrane");
    fs::copy_file(VELTRANE_EXE, dir / "prefix" / "bin" / "veltrane");
    fs::create_symlink(realContent, dir / "prefix" / "share" / "veltrane" / "content");
    // A copy with no content anywhere near it.
    fs::create_directories(dir / "bare" / "bin");
    fs::copy_file(VELTRANE_EXE, dir / "bare" / "bin" / "veltrane");
    fs::create_directories(dir / "elsewhere");
    const std::string installed = (dir / "prefix" / "bin" / "veltrane").string();
    const std::string bare = (dir / "bare" / "bin" / "veltrane").string();
    const std::string run = " --headless --scene Sample --frames 2 --prefs p.json --dump d.json";

    struct Case {
        const char* name;
        std::string command; // run in dir/elsewhere, VELTRANE_CONTENT unset unless set here
        bool works;
        std::vector<std::string> mentions; // in the error
    } cases[] = {
        {"the build's own", std::string(VELTRANE_EXE) + run, true, {}},
        {"installed", installed + run, true, {}},
        {"named by --content", bare + run + " --content " + realContent, true, {}},
        {"named by the variable", "VELTRANE_CONTENT=" + realContent + " " + bare + run, true, {}},
        {"none near",
         bare + run,
         false,
         {(dir / "bare" / "bin" / "content").string(), (dir / "bare" / "content").string(),
          (dir / "bare" / "share" / "veltrane" / "content").string(), "--content", "VELTRANE_CONTENT"}},
        {"--content wrong",
         installed + run + " --content /nonexistent/content",
         false,
         {"/nonexistent/content"}},
        {"variable wrong",
         "VELTRANE_CONTENT=/nonexistent/env " + installed + run,
         false,
         {"/nonexistent/env"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun r = RunCommand(dir / "elsewhere", c.command, "-u VELTRANE_CONTENT");
        if (c.works) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string& m : c.mentions)
            EXPECT_NE(r.err.find(m), std::string::npos) << m << " in " << r.err;
    }
    fs::remove_all(dir);
}

// Today's mistakes with numbers on the command line: each one stops the game with exactly
// one line naming the option and the value.
TEST(HeadlessRunner, CommandLineNumbersAreReadStrictly) {
    fs::path dir = TempDir();
    struct Case {
        const char* args;
        const char* line;
    } cases[] = {
        {"--frames 12abc", "veltrane: --frames: '12abc' is not a whole number\n"},
        {"--frames 1e3", "veltrane: --frames: '1e3' is not a whole number\n"},
        {"--dt inf", "veltrane: --dt: inf is not a finite number\n"},
        {"--every -3", "veltrane: --every: -3 is out of range (1 to 2147483647)\n"},
        {"--frames", "veltrane: --frames needs a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        GameRun r = RunGame(dir, std::string("--headless --scene Sample --prefs p.json ") + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line);
        EXPECT_TRUE(r.out.empty()) << "nothing ran";
    }
    fs::remove_all(dir);
}

// On a terminal a long run says how far it is about once a second; into a file it stays quiet.
// Both runs are far longer than the test waits: each is stopped once it has had its chance.
TEST(HeadlessRunner, LongRunsShowProgressOnATerminalOnly) {
    fs::path dir = TempDir();
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard error stays on the terminal; standard output goes to a file.
        if (chdir(dir.c_str()) != 0) _exit(120);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(121);
        execl(VELTRANE_EXE, "veltrane", "--headless", "--scene", "Sample", "--frames", "2000000000",
              "--prefs", "p.json", static_cast<char*>(nullptr));
        _exit(122);
    }
    std::string terminal;
    char buf[4096];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (terminal.find(" of 2000000000 (") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // the game ended early
        terminal.append(buf, static_cast<size_t>(n));
    }
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    EXPECT_NE(terminal.find("veltrane: frame "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" of 2000000000 ("), std::string::npos) << terminal;

    // `timeout` ends the run after two seconds (status 124).
    GameRun quiet = RunCommand(dir, std::string("timeout 2 ") + VELTRANE_EXE +
                                        " --headless --scene Sample --frames 2000000000 --prefs p.json");
    EXPECT_EQ(quiet.status, 124) << quiet.err;
    EXPECT_EQ(quiet.err.find("veltrane: frame "), std::string::npos) << quiet.err;
    fs::remove_all(dir);
}
