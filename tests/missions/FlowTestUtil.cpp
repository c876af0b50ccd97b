#include "FlowTestUtil.h"

#include <cstdlib>

namespace vel {

TempPrefs::TempPrefs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vel-missions-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    store = std::make_unique<PrefsStore>((dir / "prefs.json").string());
    (void)store->Load();
    PlayerPrefs::SetStore(store.get());
}

TempPrefs::~TempPrefs() {
    PlayerPrefs::SetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

FlowWorld::FlowWorld() {
    Log::SetConsoleLevel(LogLevel::Error);
    engine.scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/missions/fixtures");
}

FlowWorld::~FlowWorld() { engine.scenes().Shutdown(); }

bool FlowWorld::Loaded(const std::string& scene) const {
    return const_cast<Engine&>(engine).scenes().GetSceneByName(scene) != nullptr;
}

int CountRoots(const std::string& name) {
    int n = 0;
    for (Scene* s : Engine::Current()->scenes().LoadedScenes())
        for (Entity* e : s->GetRootEntities())
            if (e->Name() == name) ++n;
    return n;
}

} // namespace vel
