/*
 * Steps one scene through a fixed number of equal frames and reports its state as JSON.
 * RunHeadless builds an engine with its modules, loads the scene, runs the frames while taking
 * samples, makes the final dump and tears the engine down before saving the preferences. Failures
 * come back as text in the result's error with ok false, so callers test ok first. Samples and the
 * final dump share Collect and DescribeMachines, which keeps their entity and machine entries
 * alike. DumpEntities gives the same entity listing for an engine the caller already runs.
 */
#include "app/HeadlessRunner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/FailureScreen.h"
#include "app/GameModules.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/fsm/StateMachine.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

namespace {

// The transform is left out of the components because its pose is already written as position and
// rotation. Components are keyed by type name, so an entity with two of one type shows the later
// one.
Json DescribeEntity(const Entity& e) {
    Json j;
    j["path"] = e.Path();
    j["active"] = e.activeInHierarchy();
    j["tag"] = e.tag();
    Vec3 p = e.transform().position();
    Vec3 r = e.transform().eulerAngles();
    j["position"] = {p.x, p.y, p.z};
    j["rotation"] = {r.x, r.y, r.z};
    Json comps = Json::object();
    for (auto& c : e.components()) {
        if (c.get() == &e.transform() || c->IsDestroyed()) continue;
        Json fields = Json::object();
        for (const FieldInfo* f : c->GetType().AllFields()) {
            Json v;
            f->write(*c, v, nullptr);
            fields[f->name] = v;
        }
        comps[c->GetType().Name()] = fields;
    }
    j["components"] = comps;
    return j;
}

// Replaces whatever out held. With paths to watch, the array has one entry per path in the order
// asked, so a reader can match the two by index.
void Collect(Engine& engine, const std::vector<std::string>& watch, Json& out) {
    EngineScope scope(engine);
    out = Json::array();
    auto scenes = engine.scenes().LoadedScenes();
    if (watch.empty()) {
        // Returning false keeps the walk going to the next entity.
        ForEachLoadedEntity([&](Entity& e) {
            out.push_back(DescribeEntity(e));
            return false;
        });
        return;
    }
    for (const std::string& path : watch) {
        Entity* found = nullptr;
        // The first loaded scene that has the path wins; the same path in a later scene is not
        // reported.
        for (Scene* s : scenes)
            if ((found = s->FindPath(path))) break;
        if (found) out.push_back(DescribeEntity(*found));
        else out.push_back(Json{{"path", path}, {"missing", true}});
    }
}

// Every state machine with its state and the states it went through.
Json DescribeMachines(Engine& engine) {
    EngineScope scope(engine);
    Json out = Json::array();
    for (StateMachine* m : StateMachine::All())
        out.push_back({{"machine", m->Label()},
                       {"path", m->entity().Path()},
                       {"state", m->currentState()},
                       {"running", m->running()},
                       {"history", m->stateHistory()}});
    return out;
}

} // namespace

std::string DumpEntities(Engine& engine, const std::vector<std::string>& watch) {
    Json j;
    Collect(engine, watch, j);
    return j.dump(2);
}

// Sets ok only once the dump text exists, and takes it back if the screenshot or the dump file
// then fails. Zero frames is valid: the scene is loaded and dumped without being stepped.
HeadlessResult RunHeadless(const HeadlessOptions& o) {
    HeadlessResult result;
    if (o.scene.empty()) {
        result.error = "no scene given (--scene NAME)";
        return result;
    }
    // Written as !(dt > 0) rather than dt <= 0 so that NaN is refused too, since every ordered
    // comparison with NaN is false.
    if (o.frames < 0 || !(o.dt > 0) || !std::isfinite(o.dt) || o.sampleEvery < 0) {
        result.error = "frames must be 0 or more, dt finite and above 0, and every 0 or more";
        return result;
    }
    // Declared outside the engine's block so that the store outlives the engine. PlayerPrefs gets
    // a bare pointer to it, which has to be cleared before the store is destroyed.
    std::unique_ptr<PrefsStore> store;
    if (!o.prefsFile.empty()) {
        store = std::make_unique<PrefsStore>(o.prefsFile);
        auto loaded = store->Load();
        if (!loaded.Usable()) Log::Warning("Preferences in " + o.prefsFile + " were not usable: " + loaded.reason);
        PlayerPrefs::SetStore(store.get());
    }

    EngineConfig cfg;
    cfg.headless = true;
    cfg.contentRoot = o.contentRoot;
    cfg.launchOptions = o.launchOptions;
    {
        // The modules are declared after the engine, so on leaving the block they are destroyed
        // before it.
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.inputScript = o.inputFile;
        mc.offscreen = o.gl;
        mc.width = o.shotWidth;
        mc.height = o.shotHeight;
        mc.backendUrl = o.backendUrl;
        mc.localServices = o.localServices;
        // The scenes of a run come and go (the start-up replaces the first scene at once), so
        // their problems are copied as each one loads and no scene is held across a frame.
        Json issues = Json::array();
        // Subscribed before the load so that the first scene's problems are caught. The handler
        // refers to the local issues array and must be unsubscribed before that array goes.
        int loadedSub = engine.scenes().sceneLoaded.Subscribe([&issues](Scene& s, LoadSceneMode) {
            for (auto& i : s.issues())
                issues.push_back(i.ToText());
        });
        bool started = false;
        // The first step that fails fills in the error and skips the later ones; started stays
        // false, but the teardown at the end of the block still runs.
        if (!engine.content().found) {
            result.error = engine.content().Problem();
        } else if (!modules.Install(engine, mc, &result.error)) {
            // result.error says why
        } else if (!engine.scenes().LoadSceneNow(o.scene)) {
            result.error = "the scene '" + o.scene + "' could not be loaded";
            for (auto& i : engine.scenes().lastIssues()) result.error += "\n  " + i.ToText();
        } else {
            started = true;
        }
        Json samples = Json::array();
        if (started) {
            using Clock = std::chrono::steady_clock;
            // Reports follow the wall clock, not game time. Each due time is one second after the
            // previous due time, so slow frames don't make the schedule drift.
            auto nextReport = Clock::now() + std::chrono::seconds(1);
            bool reported = false;
            for (int f = 0; f < o.frames && engine.fatalError().empty(); ++f) {
                engine.Frame(o.dt);
                ++result.framesRun;
                if (o.progress && Clock::now() >= nextReport) {
                    nextReport += std::chrono::seconds(1);
                    // The carriage return makes each report overwrite the one before; the newline
                    // after the loop ends that line.
                    std::fprintf(stderr, "\rveltrane: frame %d of %d (%d%%), %.1f s of game time ", f + 1,
                                 o.frames, static_cast<int>(100.0 * (f + 1) / o.frames), Time::time());
                    std::fflush(stderr);
                    reported = true;
                }
                // With sampleEvery 10, samples are taken after the 10th and 20th frames and carry
                // the numbers 9 and 19, because f counts from 0.
                if (o.sampleEvery > 0 && (f + 1) % o.sampleEvery == 0) {
                    Json s;
                    s["frame"] = f;
                    s["time"] = Time::time();
                    Collect(engine, o.watch, s["entities"]);
                    s["stateMachines"] = DescribeMachines(engine);
                    samples.push_back(s);
                }
            }
            if (reported) std::fputc('\n', stderr);
            if (!engine.fatalError().empty()) {
                result.error = engine.fatalError();
                // What the window would show, when a picture was asked for.
                if (!o.screenshot.empty() && ShowFailureScreen(engine, result.error)) {
                    // This extra frame runs with the failure screen up and is not counted in
                    // framesRun.
                    engine.Frame(o.dt);
                    if (!RenderSceneToPng(engine, o.screenshot, o.shotWidth, o.shotHeight))
                        result.error += "\n(could not render the screenshot " + o.screenshot + ")";
                }
                // Skips the dump below, so a run with a fatal error returns its error and no
                // samples.
                started = false;
            }
        }
        if (started) {
            Json dump;
            dump["scene"] = o.scene;
            dump["frames"] = result.framesRun;
            dump["dt"] = o.dt;
            dump["time"] = Time::time();
            dump["scenes"] = Json::array();
            // Persistent scenes are left out of this list, though a watched path is still looked
            // up in them.
            for (Scene* s : engine.scenes().LoadedScenes())
                if (!s->persistent()) dump["scenes"].push_back(s->name());
            dump["issues"] = issues;
            dump["stateMachines"] = DescribeMachines(engine);
            Collect(engine, o.watch, dump["entities"]);
            if (o.sampleEvery > 0) dump["samples"] = samples;
            result.dumpJson = dump.dump(2);
            result.ok = true;
            // The dump text is already in the result, so it survives a failed picture, but the
            // dump file is then not written.
            if (!o.screenshot.empty() && !RenderSceneToPng(engine, o.screenshot, o.shotWidth, o.shotHeight)) {
                result.ok = false;
                result.error = "could not render the screenshot " + o.screenshot;
            }
        }
        engine.scenes().sceneLoaded.Unsubscribe(loadedSub);
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    // Saved after the engine has gone, so changes made during its teardown are included.
    if (store) {
        if (!store->Save()) Log::Warning("Could not save the preferences to " + o.prefsFile);
        PlayerPrefs::SetStore(nullptr);
    }
    if (result.ok && !o.dumpFile.empty()) {
        std::error_code ec;
        auto parent = std::filesystem::path(o.dumpFile).parent_path();
        // A bare file name such as dump.json has no parent to create. A directory that cannot be
        // made shows up below as a stream that failed to open.
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        std::ofstream out(o.dumpFile, std::ios::binary | std::ios::trunc);
        out << result.dumpJson << '\n';
        if (!out) {
            result.ok = false;
            result.error = "could not write the dump to " + o.dumpFile;
        }
    }
    return result;
}

} // namespace vel
