// What the game asks of the device: a per-install identifier kept beside the preferences, the
// browser (a stand-in xdg-open records what it was asked to open) and the share sheet.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/online/Device.h"
#include "platform/online/OnlineServices.h"
#include "platform/online/ShareSheet.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(Device, TheIdentifierIsMadeOnceKeptPrivateAndBesideThePreferences) {
    TempPrefs prefs;
    // The first call finds no file in the fresh preferences directory, so this one has to create
    // the identifier.
    std::string id = Device::UniqueIdentifier();
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    fs::path file = prefs.dir / "device-id";
    ASSERT_TRUE(fs::exists(file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The unnamed stream truncates the file and closes at the end of the statement, so the damaged
    // text is on disk before the next call reads it.
    std::ofstream(file) << "garbage";
    std::string fresh = Device::UniqueIdentifier();
    EXPECT_EQ(fresh.size(), 64u) << "an unreadable identifier is replaced";
    EXPECT_NE(fresh, id);
}

TEST(Device, OpenURLHandsTheAddressToTheSystemBrowser) {
    TempPrefs prefs;
    fs::path record = prefs.dir / "opened.txt";
    fs::path fake = prefs.dir / "xdg-open";
    // The script must be closed before it is run, which the unnamed stream does at the end of this
    // statement. It appends its first argument to the record file.
    std::ofstream(fake) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    // Copied into a string because the setenv call below may invalidate the pointer getenv
    // returned.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (prefs.dir.string() + ":" + oldPath).c_str(), 1);
    std::string error;
    bool ok = Device::OpenURL("https://veltrane.example/report-bug", &error);
    // Restored before the assertion, because a failed ASSERT returns at once and would leave the
    // changed PATH to later tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(ok) << error;
    std::string line;
    // The script may finish after OpenURL returns, so the file is reopened up to 200 times with 10
    // ms pauses, about 2 s in all.
    for (int i = 0; i < 200 && line.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, line);
        if (line.empty()) SDL_Delay(10);
    }
    EXPECT_EQ(line, "https://veltrane.example/report-bug");
    EXPECT_FALSE(Device::OpenURL("", &error));
}

TEST(ShareSheet, SavesThePictureCopiesTheTextAndAnswersNextFrame) {
    TempPrefs prefs;
    Engine engine;
    OnlineServices online(engine, {});
    ShareContent content{"Korvan - Veltrane", "https://veltrane.example/get", {}, "leaderboard"};
    content.picture.width = content.picture.height = 4;
    content.picture.rgba.assign(4 * 4 * 4, 200);
    std::vector<ShareResult> results;
    auto record = [&](const ShareResult& r) { results.push_back(r); };

    // Without a display there is no clipboard: the share fails and says why.
    ASSERT_TRUE(ShareSheet::Share(content, record));
    EXPECT_TRUE(results.empty()) << "the answer waits for the next frame";
    engine.Frame(1.f / 60.f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].started);
    EXPECT_NE(results[0].message.find("clipboard"), std::string::npos) << results[0].message;
    ASSERT_FALSE(results[0].picturePath.empty());
    EXPECT_TRUE(fs::exists(results[0].picturePath));
    EXPECT_EQ(fs::path(results[0].picturePath).parent_path(), prefs.dir / "shared");

    // The final 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(ShareSheet::Share(content, record));
    engine.Frame(1.f / 60.f);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].started) << results[1].message;
    // SDL allocates the returned text, so it goes back through SDL_free. The expected string is
    // the title and the link joined by one space.
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "Korvan - Veltrane https://veltrane.example/get");
    SDL_free(clip);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace vel
