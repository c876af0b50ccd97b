// Cold start of the game in a window (1280x720, Mesa llvmpipe under a private Xvfb): from the
// process starting to the first frame that shows the main menu, as a returning player sees it.
// Each run is a fresh process (this program started again), so nothing is warm but the disk
// cache. The baseline, measured in the same run, is the same process showing an empty window:
// what starting the libraries, the window and the GL context costs before any scene.
//
//   bench_startup [--runs N] [--display :N]
//
// The start-up scene waits 0.55 s of its own on purpose (its splash); the figure includes them.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/GameModules.h"
#include "platform/core/Engine.h"
#include "platform/core/Entity.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/prefs/Prefs.h"
#include "support/Process.h"

namespace fs = std::filesystem;

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// ---------------------------------------------------------------- the measured process

// Prints "name seconds" lines of CLOCK_MONOTONIC stamps for the parent to read.
int Child(const std::string& mode, const std::string& prefsFile) {
    const double atMain = Now();
    using namespace vel;
    Log::SetConsoleLevel(LogLevel::Error);
    PrefsStore store(prefsFile);
    (void)store.Load();
    PlayerPrefs::SetStore(&store);
    std::map<std::string, double> stamps{{"main", atMain}};
    double gameTime = 0;
    {
        EngineConfig cfg;
        cfg.headless = false;
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.window = true;
        std::string err;
        if (!modules.Install(engine, mc, &err)) {
            std::fprintf(stderr, "bench_startup: %s\n", err.c_str());
            return 1;
        }
        stamps["facilities"] = Now();
        const double start = Now();
        engine.realClock = [start] { return Now() - start; };
        if (mode == "menu") {
            if (!engine.content().found || engine.scenes().buildList().empty() ||
                !engine.scenes().LoadSceneNow(engine.scenes().buildList().front())) {
                std::fprintf(stderr, "bench_startup: the first scene did not load\n");
                return 1;
            }
            stamps["first scene"] = Now();
        }
        double last = Now();
        for (int frame = 0; Now() - atMain < 30; ++frame) {
            // The menu shows once it is loaded and the splash (the start-up entity with it) is gone.
            bool menuUp = mode == "menu" && engine.scenes().GetSceneByName("MainMenu") &&
                          !FindEntity("StartupManager");
            double now = Now();
            engine.Frame(static_cast<float>(now - last));
            last = now;
            if (frame == 0) stamps["first frame"] = Now();
            if (mode != "menu" || menuUp) {
                stamps["shown"] = Now();
                gameTime = engine.time().time;
                break;
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    PlayerPrefs::SetStore(nullptr);
    for (auto& [k, v] : stamps) std::printf("%s=%.6f\n", k.c_str(), v);
    std::printf("gametime=%.6f\n", gameTime);
    return 0;
}

// ---------------------------------------------------------------- the parent

struct Run {
    bool ok = false;
    std::map<std::string, double> ms; // milliseconds from the moment before the process started
    double gameTime = 0;
};

Run Start(const std::string& self, const std::string& mode, const std::string& display, const fs::path& dir) {
    Run r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    std::map<std::string, std::string> env{{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                           {"SDL_AUDIODRIVER", "dummy"}, {"ALSOFT_DRIVERS", "null"},
                                           {"XDG_DATA_HOME", (dir / "data").string()}};
    std::string log = (dir / ("log-" + mode + ".txt")).string();
    const double t0 = Now();
    bench::Child c = bench::Spawn({self, "--child", mode, (dir / "prefs.json").string()},
                                  {.env = env, .log = log, .stdoutFd = fds[1]});
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_startup: the %s run failed (see %s)\n", mode.c_str(), log.c_str());
        return r;
    }
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        std::string line = out.substr(pos, eol - pos);
        pos = eol == std::string::npos ? out.size() : eol + 1;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        double v = std::atof(line.c_str() + eq + 1);
        if (line.substr(0, eq) == "gametime") r.gameTime = v;
        else r.ms[line.substr(0, eq)] = (v - t0) * 1000.0;
    }
    r.ok = r.ms.count("shown") > 0;
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3]);
    int runs = 5;
    std::string display;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--display" && i + 1 < argc) display = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_startup [--runs N] [--display :N]\n");
            return 2;
        }
    }
    bench::XServer x;
    if (display.empty()) {
        if (!x.Start(1280, 720)) {
            std::fprintf(stderr, "bench_startup: Xvfb did not start (apt-get install xvfb)\n");
            return 1;
        }
        display = x.display;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    fs::path dir = fs::temp_directory_path() / ("veltrane-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::map<std::string, std::vector<double>> menu, window;
    std::vector<double> gameTimes;
    for (int r = 0; r < runs; ++r) {
        // A returning player: the start-up goes to the main menu.
        std::ofstream(dir / "prefs.json") << R"({"version": 1, "values": {"firstLaunch": {"string": "no"}}})";
        Run w = Start(self, "window", display, dir);
        Run m = Start(self, "menu", display, dir);
        if (!w.ok || !m.ok) return 1;
        for (auto& [k, v] : w.ms) window[k].push_back(v);
        for (auto& [k, v] : m.ms) menu[k].push_back(v);
        gameTimes.push_back(m.gameTime);
    }
    fs::remove_all(dir);

    double shown = Median(menu["shown"]);
    std::printf("cold start in a window, 1280x720, Mesa llvmpipe under Xvfb %s, %d runs (medians, ms from the "
                "process starting)\n",
                display.c_str(), runs);
    std::printf("  first main-menu frame      %7.0f ms  (runs", shown);
    for (double v : menu["shown"]) std::printf(" %.0f", v);
    std::printf(")\n");
    std::printf("    main() entered           %7.0f ms  (loading the libraries, registering the types)\n",
                Median(menu["main"]));
    std::printf("    facilities ready         %7.0f ms  (window, GL context, sound, physics, UI)\n",
                Median(menu["facilities"]));
    std::printf("    start-up scene loaded    %7.0f ms\n", Median(menu["first scene"]));
    std::printf("    first frame shown        %7.0f ms\n", Median(menu["first frame"]));
    std::printf("    game time at the menu    %7.0f ms  (the start-up scene waits 550 ms of it on purpose)\n",
                Median(gameTimes) * 1000.0);
    std::printf("  baseline: an empty window  %7.0f ms  (main() at %.0f ms, facilities at %.0f ms)\n",
                Median(window["shown"]), Median(window["main"]), Median(window["facilities"]));
    std::printf("  goal: the menu under 1000 ms (%s)\n", shown < 1000 ? "met" : "missed");
    return 0;
}
