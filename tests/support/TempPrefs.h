#pragma once
// A preferences file of a test's own in a fresh temporary folder, installed as the current
// store while it lives, so tests running in parallel never share stored values.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/prefs/Prefs.h"

namespace vel {

struct TempPrefs {
    std::filesystem::path dir;
    std::unique_ptr<PrefsStore> store;

    TempPrefs() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-test-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
        store = std::make_unique<PrefsStore>((dir / "prefs.json").string());
        (void)store->Load();
        PlayerPrefs::SetStore(store.get());
    }
    ~TempPrefs() {
        PlayerPrefs::SetStore(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempPrefs(const TempPrefs&) = delete;
    TempPrefs& operator=(const TempPrefs&) = delete;
};

} // namespace vel
