// The start-up routine: splash bar steps, "Core" first, then the training on the very first
// launch or the main menu on every later one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "FlowTestUtil.h"
#include "missions/StartupManager.h"
#include "platform/core/Time.h"
#include "platform/ui/Controls.h"
#include "settings/PrefKeys.h"

namespace vel {
namespace {

// One entry for each change of the loading bar, in order. The tests read both the timing of the
// steps and the load each value belongs to from these.
struct BarSample {
    float value;
    double time;
    size_t scenesLoaded; // how many of the start-up's loads had finished when the bar moved
};

// Records one start-up from the moment the "Startup" scene is in. The subscribed callbacks hold a
// pointer to this object, so it must not be copied or moved once Begin has run.
struct StartupRun {
    FlowWorld w;
    std::vector<std::pair<std::string, LoadSceneMode>> loads;
    // Runs parallel to loads: entry i tells whether the network was offline when load i finished.
    std::vector<bool> offlineWhenLoaded;
    double coreLoadedAt = -1;
    std::vector<BarSample> bar;
    Ref<Entity> splash;
    Ref<Entity> startupEntity;

    // Prefs that decide the path, such as the first-launch flag, are to be set before this call.
    // The subscription follows the load of "Startup", so that scene is not in loads and entry 0 is
    // the routine's own first load.
    void Begin() {
        ASSERT_NE(w.engine.scenes().LoadSceneNow("Startup"), nullptr);
        w.engine.scenes().sceneLoaded.Subscribe([this](Scene& s, LoadSceneMode m) {
            loads.emplace_back(s.name(), m);
            offlineWhenLoaded.push_back(w.net.OfflineMode());
            if (s.name() == "Core") coreLoadedAt = Time::time();
        });
        auto* startup = FindObjectOfType<StartupManager>();
        ASSERT_NE(startup, nullptr);
        ASSERT_TRUE(startup->loadingBar);
        splash = startup->splashScreenCanvas;
        startupEntity = &startup->entity();
        // The number of finished loads is also the index of the load in progress, which is how the
        // bar tests find the range a value must lie in.
        startup->loadingBar->onValueChanged.AddListener(
            [this](float v) { bar.push_back({v, Time::time(), loads.size()}); });
    }
    // The start-up destroys its own entity when it is done, and the reference then reads as false.
    // This is the only sign of the end that the tests wait for.
    bool Finished() const { return !startupEntity; }
};

TEST(Startup, FirstLaunchLoadsCoreThenTrainingOfflineAndClearsTheFlagLast) {
    StartupRun run;
    run.Begin();
    // No stored flag at all is what makes this a first launch.
    ASSERT_FALSE(PlayerPrefs::HasKey(PrefKeys::firstLaunch));
    bool flagEarly = false;
    ASSERT_TRUE(run.w.RunUntil([&] {
        // The condition doubles as a watch: on every poll it notes whether the flag was written
        // while the second training scene was still missing, which a look at the end state could
        // not tell.
        if (!run.w.Loaded("Training_stagehand") && PlayerPrefs::HasKey(PrefKeys::firstLaunch)) flagEarly = true;
        return run.Finished();
    }));
    EXPECT_FALSE(flagEarly) << "the first-launch flag must stay until both training scenes are in";

    ASSERT_EQ(run.loads.size(), 3u);
    EXPECT_EQ(run.loads[0].first, "Core");
    EXPECT_EQ(run.loads[0].second, LoadSceneMode::Single);
    EXPECT_EQ(run.loads[1].first, "Training");
    EXPECT_EQ(run.loads[1].second, LoadSceneMode::Single);
    EXPECT_EQ(run.loads[2].first, "Training_stagehand");
    EXPECT_EQ(run.loads[2].second, LoadSceneMode::Additive);
    // Offline before the training exists, so its mission manager can spawn the player.
    EXPECT_FALSE(run.offlineWhenLoaded[0]);
    EXPECT_TRUE(run.offlineWhenLoaded[1]);
    EXPECT_TRUE(run.w.net.OfflineMode());
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::firstLaunch), "no");
    EXPECT_FALSE(run.w.Loaded("MainMenu"));
    EXPECT_FALSE(run.w.Loaded("Startup"));
    // The training's single load replaced Core, and its script scene was only added, so the
    // training stays the active scene.
    EXPECT_EQ(run.w.engine.scenes().GetActiveScene()->name(), "Training");

    // Destroyed with the start-up entity at the end of the routine's frame.
    run.w.Frames(1);
    EXPECT_FALSE(run.splash);
    EXPECT_EQ(FindObjectOfType<StartupManager>(true), nullptr);
}

TEST(Startup, LaterLaunchAddsTheMainMenuToCore) {
    StartupRun run;
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    run.Begin();
    ASSERT_TRUE(run.w.RunUntil([&] { return run.Finished(); }));
    ASSERT_EQ(run.loads.size(), 2u);
    EXPECT_EQ(run.loads[0].first, "Core");
    EXPECT_EQ(run.loads[0].second, LoadSceneMode::Single);
    EXPECT_EQ(run.loads[1].first, "MainMenu");
    EXPECT_EQ(run.loads[1].second, LoadSceneMode::Additive);
    EXPECT_TRUE(run.w.Loaded("Core"));
    // The menu is added beside Core and does not take over as the active scene.
    EXPECT_EQ(run.w.engine.scenes().GetActiveScene()->name(), "Core");
    EXPECT_FALSE(run.w.net.OfflineMode());
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::firstLaunch), "no");
}

TEST(Startup, OnlyTheExactTextYesCountsAsAFirstLaunch) {
    StartupRun run;
    // Differs from the accepted text only in case, so it takes the path of a later launch. A
    // missing key still counts as a first launch.
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "YES");
    run.Begin();
    ASSERT_TRUE(run.w.RunUntil([&] { return run.Finished(); }));
    EXPECT_TRUE(run.w.Loaded("MainMenu"));
    EXPECT_FALSE(run.w.Loaded("Training"));
}

// Checks what both paths share: four fixed values before any load has finished, then a bar that
// may rest but not fall. A failed assertion here leaves only this helper, and the callers' loops
// from sample 4 then simply have nothing to run over.
void ExpectBarSteps(const std::vector<BarSample>& bar) {
    ASSERT_GE(bar.size(), 4u);
    const float timed[] = {0.15f, 0.3f, 0.4f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(bar[i].value, timed[i]);
        EXPECT_EQ(bar[i].scenesLoaded, 0u);
    }
    for (size_t i = 1; i < bar.size(); ++i) EXPECT_GE(bar[i].value, bar[i - 1].value) << "sample " << i;
}

TEST(Startup, FirstLaunchBarRisesThroughEachLoadsRange) {
    StartupRun run;
    run.Begin();
    ASSERT_TRUE(run.w.RunUntil([&] { return run.Finished(); }));
    ExpectBarSteps(run.bar);
    // Core's load shows [0.5, 0.6], the training's [0.6, 0.8], its script scene's [0.8, 1].
    const float lo[] = {0.5f, 0.6f, 0.8f}, hi[] = {0.6f, 0.8f, 1.f};
    bool seen[3] = {};
    for (size_t i = 4; i < run.bar.size(); ++i) {
        const BarSample& s = run.bar[i];
        // Also guards the indexing below. With three loads the count runs from 0 to 2 while the
        // bar moves, so a sample with 3 would mean that it moved after the last load had finished.
        ASSERT_LT(s.scenesLoaded, 3u);
        seen[s.scenesLoaded] = true;
        EXPECT_GE(s.value, lo[s.scenesLoaded]) << "sample " << i;
        EXPECT_LE(s.value, hi[s.scenesLoaded]) << "sample " << i;
    }
    // Each range needs at least one sample, or a load that showed no progress would pass
    // unnoticed.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(Startup, LaterLaunchBarRisesFromCoreIntoTheMenuRange) {
    StartupRun run;
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    run.Begin();
    ASSERT_TRUE(run.w.RunUntil([&] { return run.Finished(); }));
    ExpectBarSteps(run.bar);
    bool sawMenuRange = false;
    for (size_t i = 4; i < run.bar.size(); ++i) {
        const BarSample& s = run.bar[i];
        ASSERT_LT(s.scenesLoaded, 2u);
        EXPECT_GE(s.value, s.scenesLoaded == 0 ? 0.5f : 0.6f);
        EXPECT_LE(s.value, s.scenesLoaded == 0 ? 0.6f : 1.f);
        // Strictly above 0.6, because 0.6 is also where Core's range ends and would not prove that
        // the menu's load moved the bar.
        sawMenuRange |= s.scenesLoaded == 1 && s.value > 0.6f;
    }
    EXPECT_TRUE(sawMenuRange);
}

TEST(Startup, TimedStepsTakeTheirWaitsBeforeCoreLoads) {
    StartupRun run;
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    run.Begin();
    ASSERT_TRUE(run.w.RunUntil([&] { return run.Finished(); }));
    ASSERT_GE(run.bar.size(), 4u);
    // Entry i is the wait between bar values i and i + 1, so 0.1 s lies between 0.15 and 0.3.
    const double waits[] = {0.1, 0.15, 0.15};
    for (int i = 0; i < 3; ++i) {
        double gap = run.bar[i + 1].time - run.bar[i].time;
        EXPECT_GE(gap, waits[i] - 1e-4) << "step " << i;
        // A wait ends on the first frame at or past its time, so it may run over by up to one
        // frame. The small margin covers rounding.
        EXPECT_LE(gap, waits[i] + run.w.frameTime() + 1e-4) << "step " << i;
    }
    // A last wait of 0.15 s follows the bar's 0.5. Only the lower bound is checked, since the load
    // adds time of its own.
    EXPECT_GE(run.coreLoadedAt, run.bar[3].time + 0.15 - 1e-4);
}

TEST(Startup, StartupEntityAndSplashOutliveTheSingleLoadOfCore) {
    StartupRun run;
    PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
    run.Begin();
    // Stops in the middle of the routine, as soon as Core is in. The single load has removed the
    // "Startup" scene by then, but the entity running the routine and the splash must still be
    // there to go on.
    ASSERT_TRUE(run.w.RunUntil([&] { return run.w.Loaded("Core"); }));
    EXPECT_FALSE(run.w.Loaded("Startup"));
    EXPECT_TRUE(run.startupEntity);
    ASSERT_TRUE(run.splash);
    EXPECT_TRUE(run.splash->activeInHierarchy());
    EXPECT_EQ(run.w.engine.scenes().GetActiveScene()->name(), "Core");
}

// The start-up over a copy of the fixture content with one scene taken out.
struct ContentWithout {
    std::filesystem::path root;
    // Held by pointer so that its lifetime can be set by hand: it is made after the content folder
    // is ready and ended before the folder is deleted.
    std::unique_ptr<TestWorld> world;
    Engine* engine = nullptr;
    // A member, so it is already capturing when the constructor's body creates the world.
    LogCapture log;

    explicit ContentWithout(const std::string& scene) {
        // mkdtemp writes the final name into this buffer, so it has to be a string that can be
        // changed.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-content-XXXXXX").string();
        if (mkdtemp(tmpl.data())) root = tmpl;
        std::filesystem::copy(VELTRANE_SOURCE_DIR "/tests/missions/fixtures", root,
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(root / "scenes" / (scene + ".json"));
        // These runs produce errors on purpose; they are read from the capture instead of filling
        // the console. The destructor turns the console on again.
        Log::SetConsoleEnabled(false);
        EngineConfig cfg;
        cfg.contentRoot = root.string();
        world = std::make_unique<TestWorld>(TestWorldConfig{.net = true, .engine = cfg, .consoleLevel = LogLevel::Error});
        engine = &world->engine;
    }
    ~ContentWithout() {
        // The world goes first, so that nothing still uses the content folder when it is removed.
        // The removal takes an error code because a destructor must not throw.
        world.reset();
        Log::SetConsoleEnabled(true);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Runs the start-up until its entity is gone or it has stopped for good.
    void Run() {
        ASSERT_NE(engine->scenes().LoadSceneNow("Startup"), nullptr);
        // Ends when the manager is gone or the engine reports a fatal error. The limit of 600
        // frames keeps a start-up that does neither from hanging the test.
        for (int i = 0; i < 600 && FindObjectOfType<StartupManager>(true) && engine->fatalError().empty();
             ++i)
            world->Frame();
        world->RunFrames(2);
    }
    bool Loaded(const char* name) { return engine->scenes().GetSceneByName(name) != nullptr; }
    // Used as the message of failed checks, so that a failure shows what the start-up logged.
    std::string LogText() const {
        std::string s;
        for (auto& e : log.Entries())
            s += std::string(ToString(e.level)) + ": " + e.text + "\n";
        return s;
    }
};

// Without its training the first launch goes to the main menu and says why; it stays a first
// launch, so the training is tried again next time.
TEST(Startup, FirstLaunchWithoutTheTrainingGoesToTheMainMenuAndStaysAFirstLaunch) {
    // Both halves must give the same end. With only the script scene missing, the training itself
    // can be loaded, yet it must not be left behind.
    for (const char* missing : {"Training", "Training_stagehand"}) {
        SCOPED_TRACE(missing);
        ContentWithout c(missing);
        c.Run();
        EXPECT_TRUE(c.engine->fatalError().empty()) << c.engine->fatalError();
        EXPECT_TRUE(c.Loaded("MainMenu"));
        EXPECT_FALSE(c.Loaded("Training")) << "a training without its scripts is left";
        EXPECT_FALSE(c.Loaded("Training_stagehand"));
        // The fallback lets a missing key pass as well: all that matters is that "no" was not
        // written.
        EXPECT_NE(PlayerPrefs::GetString(PrefKeys::firstLaunch, "yes"), "no");
        // The quotes belong to the search: 'Training' with its closing quote does not match inside
        // 'Training_stagehand', so the message must name the right scene.
        EXPECT_TRUE(c.log.Contains(std::string("'") + missing + "'", LogLevel::Error)) << c.LogText();
        EXPECT_TRUE(c.log.Contains("main menu", LogLevel::Error)) << c.LogText();
        EXPECT_EQ(FindObjectOfType<StartupManager>(true), nullptr) << "the start-up finished";
    }
}

// A scene the start-up cannot do without stops it: the engine carries the failure, which the
// runners turn into a non-zero exit or a message in the window.
TEST(Startup, AMissingSceneItNeedsIsAFailureNamingTheScene) {
    struct Case {
        // Core is needed on both paths, while the menu is tried here only on a later launch, where
        // it is the scene the start-up is heading for.
        const char* missing;
        bool firstLaunch;
    } cases[] = {{"Core", true}, {"Core", false}, {"MainMenu", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.missing << (k.firstLaunch ? ", first launch" : ", later launch"));
        ContentWithout c(k.missing);
        if (!k.firstLaunch) PlayerPrefs::SetString(PrefKeys::firstLaunch, "no");
        c.Run();
        const std::string& failure = c.engine->fatalError();
        // The failure must name the scene both in the engine's error and in the log, as the two
        // are read in different places.
        EXPECT_NE(failure.find(std::string("'") + k.missing + "'"), std::string::npos) << failure;
        EXPECT_TRUE(c.log.Contains(std::string("'") + k.missing + "'", LogLevel::Error)) << c.LogText();
        EXPECT_FALSE(c.Loaded("Training"));
    }
}

} // namespace
} // namespace vel
