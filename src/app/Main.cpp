// veltrane: the game. `--headless` runs a scene without a window at a fixed frame
// time; `--demo` flies the headless demo and writes its output to a folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <memory>

#include <malloc.h>
#include <unistd.h>

#include "app/AccountsDemo.h"
#include "app/DeathmatchDemo.h"
#include "app/CommandLine.h"
#include "app/Demo.h"
#include "app/FailureScreen.h"
#include "app/GameModules.h"
#include "app/HeadlessRunner.h"
#include "menus/GameQuit.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/debug/DebugGui.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"

namespace {

// The game in a window: runs until the window closes.
int RunWindowed(const vel::HeadlessOptions& opt, bool localServices) {
    using namespace vel;
    // The allocator's defaults suit short-lived servers more than a game's long frames: one
    // region per thread (the renderer's, the services', the sound's), and freed memory kept in
    // step with the largest block seen. Two regions, and freed memory above 256 KiB handed
    // back, keep the game about 6 MiB smaller at no cost in frame rate.
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
#endif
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
        // A few frames after a scene has loaded (its meshes, textures and shaders have gone to
        // the renderer by then), the memory its loading used and freed goes back to the system.
        int framesUntilTrim = -1;
        auto loaded = engine.scenes().sceneLoaded.Subscribe([&](Scene&, LoadSceneMode mode) {
            framesUntilTrim = 5;
            // A new screen: the debug GUI's font and program go until something draws with it
            // again, before the screen's first frame compiles its shaders.
            if (mode == LoadSceneMode::Single)
                if (DebugGui* gui = DebugGui::Current()) gui->ReleaseUntilUsed();
        });
        // The pictures only a scene that has gone used go with it, before the next scene comes to
        // life: the old and the new scene's pictures are never held together at the peak of a load.
        auto unloaded = engine.scenes().sceneUnloaded.Subscribe([](Scene&) { Textures::ReleaseUnused(); });
        // A failure stays on screen, over what was there, until the player closes the window.
        std::string failure;
        bool shown = false;
        if (!engine.content().found) {
            failure = engine.content().Problem();
        } else if (!engine.scenes().LoadSceneNow(scene)) {
            failure = "The scene '" + scene + "' could not be loaded";
            for (auto& i : engine.scenes().lastIssues())
                failure += "\n" + i.ToText();
        }
        auto last = Clock::now();
        while (!modules.quitRequested() && !GameQuit::Requested()) {
            auto now = Clock::now();
            float dt = std::chrono::duration<float>(now - last).count();
            last = now;
            engine.Frame(dt);
            if (framesUntilTrim >= 0 && framesUntilTrim-- == 0) {
                Textures::ReleaseUnused(); // the last scene's pictures, where nothing uses them now
#if defined(__GLIBC__)
                malloc_trim(0);
#endif
            }
            if (failure.empty()) failure = engine.fatalError();
            if (!failure.empty() && !shown) {
                std::fprintf(stderr, "veltrane: %s\n", failure.c_str());
                if (!ShowFailureScreen(engine, failure)) break;
                shown = true;
            }
        }
        if (!failure.empty()) rc = 1;
        engine.scenes().sceneLoaded.Unsubscribe(loaded);
        engine.scenes().sceneUnloaded.Unsubscribe(unloaded);
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    if (!PlayerPrefs::Save()) Log::Warning("The preferences could not be saved");
    PlayerPrefs::SetStore(nullptr);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vel;
    CommandLine cl;
    std::string error;
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, &error)) {
        std::fprintf(stderr, "veltrane: %s\n", error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    HeadlessOptions& opt = cl.options;
    const bool demo = cl.demo, headless = cl.headless;
    const std::string& outDir = cl.outDir;
    opt.progress = isatty(STDERR_FILENO) == 1;

    if (cl.deathmatchDemo) {
        DemoResult r = RunDeathmatchDemo(outDir == "out/demo" ? "out/deathmatch" : outDir);
        std::printf("veltrane: %s; it wrote:\n", r.ok ? "ran the deathmatch demo" : "the deathmatch demo stopped short");
        for (auto& f : r.files) std::printf("  %s\n", std::filesystem::absolute(f).c_str());
        if (!r.ok) std::fprintf(stderr, "veltrane: deathmatch demo: %s\n", r.error.c_str());
        return r.ok ? 0 : 1;
    }
    if (cl.accountsDemo) {
        DemoResult r = RunAccountsDemo(outDir == "out/demo" ? "out/accounts" : outDir);
        std::printf("veltrane: %s; it wrote:\n", r.ok ? "ran the accounts demo" : "the accounts demo stopped short");
        for (auto& f : r.files) std::printf("  %s\n", std::filesystem::absolute(f).c_str());
        if (!r.ok) std::fprintf(stderr, "veltrane: accounts demo: %s\n", r.error.c_str());
        return r.ok ? 0 : 1;
    }
    if (demo) {
        std::string aircraft = opt.launchOptions.count("aircraft") ? opt.launchOptions.at("aircraft") : "";
        std::string camera = opt.launchOptions.count("camera") ? opt.launchOptions.at("camera") : "";
        DemoResult r =
            RunDemo(outDir, opt.scene.empty() ? "FreeFlight" : opt.scene, aircraft, opt.contentRoot, camera);
        if (!r.ok) {
            std::fprintf(stderr, "veltrane: demo failed: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("veltrane: flew the demo headless; it wrote:\n");
        for (auto& f : r.files) std::printf("  %s\n", std::filesystem::absolute(f).c_str());
        return 0;
    }

    if (!headless) return RunWindowed(opt, !cl.noLocalServices);
    HeadlessResult r = RunHeadless(opt);
    if (!r.ok) {
        std::fprintf(stderr, "veltrane: %s\n", r.error.c_str());
        return 1;
    }
    if (opt.dumpFile.empty()) std::puts(r.dumpJson.c_str());
    else std::printf("veltrane: ran %d frames; dump written to %s\n", r.framesRun, opt.dumpFile.c_str());
    return 0;
}
