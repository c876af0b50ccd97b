// veltrane: the game. `--headless` runs a scene without a window at a fixed frame
// time; `--demo` flies the headless demo and writes its output to a folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <memory>

#include "app/AccountsDemo.h"
#include "app/Demo.h"
#include "app/GameModules.h"
#include "app/HeadlessRunner.h"
#include "menus/GameQuit.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"

namespace {

void Usage() {
    std::puts(
        "usage: veltrane [options]\n"
        "  --headless             run without a window (needs --scene)\n"
        "  --scene NAME           scene to run\n"
        "  --frames N             frames to run headless (default 60)\n"
        "  --dt S                 fixed frame time in seconds (default 1/60)\n"
        "  --prefs FILE           preferences file (default: the player's own)\n"
        "  --dump FILE            write the watched entities as JSON after the run\n"
        "  --watch PATH[,PATH]    entities to dump (default: all); may repeat\n"
        "  --every N              also record the watched entities every N frames\n"
        "  --input FILE           scripted input for headless runs\n"
        "  --content DIR          content folder (default: found next to the executable)\n"
        "  --demo --out DIR       fly the headless demo and write its output to DIR\n"
        "  --demo-accounts --out DIR  the sign-in gate and the leaderboard with the game's own backend\n"
        "  --backend URL          the game backend to use (else $VELTRANE_BACKEND_URL)\n"
        "  --local-services       headless: run the room server and the backend on loopback\n"
        "  --no-local-services    windowed: do not start them when no backend is given\n"
        "  --shot FILE            headless: also save a PNG of the last frame\n"
        "  --aircraft NAME        free flight: fly this aircraft (Hawk, Falcon, Bison)\n"
        "with no --headless the game opens a window (the first scene of the build list unless --scene);\n"
        "with no backend given it runs its own room server and backend on loopback\n");
}

// The game in a window: runs until the window closes.
int RunWindowed(const vel::HeadlessOptions& opt, bool localServices) {
    using namespace vel;
    std::unique_ptr<PrefsStore> store;
    if (!opt.prefsFile.empty()) {
        store = std::make_unique<PrefsStore>(opt.prefsFile);
        (void)store->Load(); // a corrupt file is set aside and reported; defaults apply
        PlayerPrefs::SetStore(store.get());
    }
    int rc = 0;
    {
        EngineConfig cfg;
        cfg.headless = false;
        cfg.contentRoot = opt.contentRoot;
        cfg.launchOptions = opt.launchOptions;
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.window = true;
        mc.inputScript = opt.inputFile;
        mc.backendUrl = opt.backendUrl;
        mc.localServices = localServices;
        std::string err;
        if (!modules.Install(engine, mc, &err)) {
            std::fprintf(stderr, "veltrane: %s\n", err.c_str());
            return 1;
        }
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        engine.realClock = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        std::string scene = opt.scene;
        if (scene.empty() && !engine.scenes().buildList().empty()) scene = engine.scenes().buildList().front();
        if (!engine.scenes().LoadSceneNow(scene)) {
            std::fprintf(stderr, "veltrane: the scene '%s' could not be loaded\n", scene.c_str());
            rc = 1;
        } else {
            auto last = Clock::now();
            while (!modules.quitRequested() && !GameQuit::Requested()) {
                auto now = Clock::now();
                float dt = std::chrono::duration<float>(now - last).count();
                last = now;
                engine.Frame(dt);
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    if (!PlayerPrefs::Save()) Log::Warning("The preferences could not be saved");
    PlayerPrefs::SetStore(nullptr);
    return rc;
}

bool NeedValue(int i, int argc, const char* flag) {
    if (i + 1 < argc) return true;
    std::fprintf(stderr, "veltrane: %s needs a value\n", flag);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vel;
    HeadlessOptions opt;
    bool headless = false, demo = false, accountsDemo = false, noLocalServices = false;
    std::string outDir = "out/demo";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return argv[++i]; };
        try {
            if (a == "--help" || a == "-h") {
                Usage();
                return 0;
            } else if (a == "--headless") {
                headless = true;
            } else if (a == "--demo") {
                demo = true;
            } else if (a == "--demo-accounts") {
                accountsDemo = true;
            } else if (a == "--backend" && NeedValue(i, argc, "--backend")) {
                opt.backendUrl = value();
            } else if (a == "--local-services") {
                opt.localServices = true;
            } else if (a == "--no-local-services") {
                noLocalServices = true;
            } else if (a == "--scene" && NeedValue(i, argc, "--scene")) {
                opt.scene = value();
            } else if (a == "--frames" && NeedValue(i, argc, "--frames")) {
                opt.frames = std::stoi(value());
            } else if (a == "--dt" && NeedValue(i, argc, "--dt")) {
                opt.dt = std::stof(value());
            } else if (a == "--prefs" && NeedValue(i, argc, "--prefs")) {
                opt.prefsFile = value();
            } else if (a == "--dump" && NeedValue(i, argc, "--dump")) {
                opt.dumpFile = value();
            } else if (a == "--watch" && NeedValue(i, argc, "--watch")) {
                std::string list = value();
                for (size_t start = 0; start <= list.size();) {
                    size_t comma = list.find(',', start);
                    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    if (!item.empty()) opt.watch.push_back(item);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else if (a == "--every" && NeedValue(i, argc, "--every")) {
                opt.sampleEvery = std::stoi(value());
            } else if (a == "--input" && NeedValue(i, argc, "--input")) {
                opt.inputFile = value();
            } else if (a == "--content" && NeedValue(i, argc, "--content")) {
                opt.contentRoot = value();
            } else if (a == "--aircraft" && NeedValue(i, argc, "--aircraft")) {
                opt.launchOptions["aircraft"] = value();
            } else if (a == "--shot" && NeedValue(i, argc, "--shot")) {
                opt.screenshot = value();
            } else if (a == "--out" && NeedValue(i, argc, "--out")) {
                outDir = value();
            } else {
                std::fprintf(stderr, "veltrane: unknown option '%s' (see --help)\n", a.c_str());
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "veltrane: bad value for %s\n", a.c_str());
            return 2;
        }
    }

    if (accountsDemo) {
        DemoResult r = RunAccountsDemo(outDir == "out/demo" ? "out/accounts" : outDir);
        std::printf("veltrane: %s; it wrote:\n", r.ok ? "ran the accounts demo" : "the accounts demo stopped short");
        for (auto& f : r.files) std::printf("  %s\n", std::filesystem::absolute(f).c_str());
        if (!r.ok) std::fprintf(stderr, "veltrane: accounts demo: %s\n", r.error.c_str());
        return r.ok ? 0 : 1;
    }
    if (demo) {
        std::string aircraft = opt.launchOptions.count("aircraft") ? opt.launchOptions.at("aircraft") : "";
        DemoResult r = RunDemo(outDir, opt.scene.empty() ? "FreeFlight" : opt.scene, aircraft);
        if (!r.ok) {
            std::fprintf(stderr, "veltrane: demo failed: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("veltrane: flew the demo headless; it wrote:\n");
        for (auto& f : r.files) std::printf("  %s\n", std::filesystem::absolute(f).c_str());
        return 0;
    }

    if (!headless) return RunWindowed(opt, !noLocalServices);
    HeadlessResult r = RunHeadless(opt);
    if (!r.ok) {
        std::fprintf(stderr, "veltrane: %s\n", r.error.c_str());
        return 1;
    }
    if (opt.dumpFile.empty()) std::puts(r.dumpJson.c_str());
    else std::printf("veltrane: ran %d frames; dump written to %s\n", r.framesRun, opt.dumpFile.c_str());
    return 0;
}
