// What the game asks of the device: a per-install identifier kept beside the preferences and
// the browser (a stand-in xdg-open records what it was asked to open).
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/online/Device.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(Device, TheIdentifierIsMadeOnceKeptPrivateAndBesideThePreferences) {
    TempPrefs prefs;
    std::string id = Device::UniqueIdentifier();
    ASSERT_EQ(id.size(), 64u);
    // No position outside the set means the whole identifier is lowercase hexadecimal.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    fs::path file = prefs.dir / "device-id";
    ASSERT_TRUE(fs::exists(file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ofstream(file) << "garbage";
    std::string fresh = Device::UniqueIdentifier();
    EXPECT_EQ(fresh.size(), 64u) << "an unreadable identifier is replaced";
    // A new value, not the old one, shows that the identifier lives in the file and is not held in
    // memory across calls.
    EXPECT_NE(fresh, id);
}

TEST(Device, OpenURLHandsTheAddressToTheSystemBrowser) {
    TempPrefs prefs;
    fs::path record = prefs.dir / "opened.txt";
    fs::path fake = prefs.dir / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (prefs.dir.string() + ":" + oldPath).c_str(), 1);
    std::string error;
    bool ok = Device::OpenURL("https://veltrane.example/report-bug", &error);
    // PATH is process-wide, so it is put back before any check can end the test early.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(ok) << error;
    std::string line;
    // An empty line means the script has not written yet. The loop ends on the first text read, or
    // gives up after about 2 s and lets the comparison fail.
    for (int i = 0; i < 200 && line.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, line);
        if (line.empty()) SDL_Delay(10);
    }
    EXPECT_EQ(line, "https://veltrane.example/report-bug");
    EXPECT_FALSE(Device::OpenURL("", &error));
}

} // namespace
} // namespace vel
