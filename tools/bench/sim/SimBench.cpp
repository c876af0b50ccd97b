// Simulation cost of a headless frame: the free flight with the null renderer (the facilities
// a headless run and a dedicated server have), flying the demo's manoeuvres, on one core.
// Prints microseconds of CPU per frame beside an empty scene measured in the same run.
//
//   bench_sim [--frames N] [--rounds N] [--core C] [--scene NAME]
//
// The figure is thread CPU time, so time the core spends on other processes is not counted;
// it is still noisy on a busy machine. For a repeatable figure, count instructions:
//   tools/bench/sim/instructions   (runs this under callgrind, prints instructions per frame)
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "app/GameModules.h"
#include "platform/audio/AudioManager.h"
#include "platform/audio/SoundSynth.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace {

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Options {
    int frames = 6000; // 100 s of flight at 60 frames a second
    int warmup = 120;
    int rounds = 5;
    int core = -1;
    std::string scene = "FreeFlight";
    std::string input = std::string(VELTRANE_CONTENT_DIR) + "/demo/FreeFlightDemo.json";
};

// Seconds of CPU per frame over `frames` frames of the scene (none: an empty engine).
double Measure(const Options& o, const std::string& scene, int frames) {
    using namespace vel;
    EngineConfig cfg;
    cfg.headless = true;
    cfg.contentRoot = VELTRANE_CONTENT_DIR;
    Engine engine(cfg);
    GameModules modules;
    GameModulesConfig mc;
    mc.inputScript = scene.empty() ? "" : o.input;
    std::string err;
    if (!modules.Install(engine, mc, &err)) {
        std::fprintf(stderr, "bench_sim: %s\n", err.c_str());
        std::exit(1);
    }
    // The windowed game has its built-in sounds synthesised by a start-up worker before they
    // are first played; a headless run makes each on first use. Made here, before measuring, so
    // the frames measured are the game's and not a one-off synthesis.
    if (AudioManager* audio = modules.audio())
        for (const std::string& clip : SoundSynth::BuiltinNames()) (void)audio->HasClip(clip);
    if (!scene.empty() && !engine.scenes().LoadSceneNow(scene)) {
        std::fprintf(stderr, "bench_sim: the scene '%s' did not load\n", scene.c_str());
        std::exit(1);
    }
    const float dt = 1.f / 60.f;
    engine.RunFrames(o.warmup, dt);
    // Under callgrind (tools/bench/sim/instructions) the measured frames get a dump of their own.
    CALLGRIND_ZERO_STATS;
    double t0 = ThreadSeconds();
    engine.RunFrames(frames, dt);
    double t1 = ThreadSeconds();
    CALLGRIND_DUMP_STATS_AT(scene.empty() ? "empty" : "scene");
    engine.scenes().Shutdown();
    modules.Shutdown();
    return (t1 - t0) / frames;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--frames") o.frames = std::max(1, std::atoi(value().c_str()));
        else if (a == "--rounds") o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--core") o.core = std::atoi(value().c_str());
        else if (a == "--scene") o.scene = value();
        else if (a == "--warmup") o.warmup = std::max(0, std::atoi(value().c_str()));
        else {
            std::fprintf(stderr, "usage: bench_sim [--frames N] [--rounds N] [--warmup N] [--core C] [--scene NAME]\n");
            return 2;
        }
    }
    // One core: the one asked for, else the first this process may run on.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    int core = o.core;
    for (int c = 0; core < 0 && c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) core = c;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);

    vel::Log::SetConsoleLevel(vel::LogLevel::Error);
    fs::path dir = fs::temp_directory_path() / ("veltrane-bench-sim-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "prefs.json") << R"({"version": 1, "values": {"firstLaunch": {"string": "no"}}})";
    vel::PrefsStore store((dir / "prefs.json").string());
    (void)store.Load();
    vel::PlayerPrefs::SetStore(&store);

    std::vector<double> flight, empty;
    for (int r = 0; r < o.rounds; ++r) {
        empty.push_back(Measure(o, "", o.frames));
        flight.push_back(Measure(o, o.scene, o.frames));
    }
    vel::PlayerPrefs::SetStore(nullptr);
    fs::remove_all(dir);

    double f = Median(flight) * 1e6, e = Median(empty) * 1e6;
    std::printf("headless %s, null renderer, core %d, %d rounds of %d frames (medians, thread CPU time)\n",
                o.scene.c_str(), core, o.rounds, o.frames);
    std::printf("  %-12s %8.2f us/frame  (rounds %.2f-%.2f)\n", o.scene.c_str(), f,
                *std::min_element(flight.begin(), flight.end()) * 1e6,
                *std::max_element(flight.begin(), flight.end()) * 1e6);
    std::printf("  %-12s %8.2f us/frame  (the engine and its facilities with no scene)\n", "empty", e);
    std::printf("  %s / empty: %.2fx; goal: at most 10 us/frame (%s)\n", o.scene.c_str(), f / e,
                f <= 10 ? "met" : "missed");
    return 0;
}
