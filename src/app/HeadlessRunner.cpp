#include "app/HeadlessRunner.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "app/GameModules.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

namespace {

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

void Collect(Engine& engine, const std::vector<std::string>& watch, Json& out) {
    EngineScope scope(engine);
    out = Json::array();
    auto scenes = engine.scenes().LoadedScenes();
    if (watch.empty()) {
        ForEachLoadedEntity([&](Entity& e) {
            out.push_back(DescribeEntity(e));
            return false;
        });
        return;
    }
    for (const std::string& path : watch) {
        Entity* found = nullptr;
        for (Scene* s : scenes)
            if ((found = s->FindPath(path))) break;
        if (found) out.push_back(DescribeEntity(*found));
        else out.push_back(Json{{"path", path}, {"missing", true}});
    }
}

} // namespace

std::string DumpEntities(Engine& engine, const std::vector<std::string>& watch) {
    Json j;
    Collect(engine, watch, j);
    return j.dump(2);
}

HeadlessResult RunHeadless(const HeadlessOptions& o) {
    HeadlessResult result;
    if (o.scene.empty()) {
        result.error = "no scene given (--scene NAME)";
        return result;
    }
    if (o.frames < 0 || !(o.dt > 0)) {
        result.error = "frames must be 0 or more and dt above 0";
        return result;
    }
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
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.inputScript = o.inputFile;
        mc.backendUrl = o.backendUrl;
        mc.localServices = o.localServices;
        Scene* scene = nullptr;
        if (!modules.Install(engine, mc, &result.error)) {
            // result.error says why
        } else if (!(scene = engine.scenes().LoadSceneNow(o.scene))) {
            result.error = "the scene '" + o.scene + "' could not be loaded";
            for (auto& i : engine.scenes().lastIssues()) result.error += "\n  " + i.ToText();
        }
        if (scene) {
            Json samples = Json::array();
            for (int f = 0; f < o.frames; ++f) {
                engine.Frame(o.dt);
                ++result.framesRun;
                if (o.sampleEvery > 0 && (f + 1) % o.sampleEvery == 0) {
                    Json s;
                    s["frame"] = f;
                    s["time"] = Time::time();
                    Collect(engine, o.watch, s["entities"]);
                    samples.push_back(s);
                }
            }
            Json dump;
            dump["scene"] = o.scene;
            dump["frames"] = result.framesRun;
            dump["dt"] = o.dt;
            dump["time"] = Time::time();
            dump["issues"] = Json::array();
            for (auto& i : scene->issues()) dump["issues"].push_back(i.ToText());
            Collect(engine, o.watch, dump["entities"]);
            if (o.sampleEvery > 0) dump["samples"] = samples;
            result.dumpJson = dump.dump(2);
            result.ok = true;
            if (!o.screenshot.empty() && !RenderSceneToPng(engine, o.screenshot, o.shotWidth, o.shotHeight)) {
                result.ok = false;
                result.error = "could not render the screenshot " + o.screenshot;
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    if (store) {
        if (!store->Save()) Log::Warning("Could not save the preferences to " + o.prefsFile);
        PlayerPrefs::SetStore(nullptr);
    }
    if (result.ok && !o.dumpFile.empty()) {
        std::error_code ec;
        auto parent = std::filesystem::path(o.dumpFile).parent_path();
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
