// The avatar screen end to end through the headless runner, as a player uses it: scripted
// pointer presses from the main menu to the avatar, a share, the face change with a still picture
// as the camera, a second share, and back to the main menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"
#include "platform/vision/ImageOps.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(VELTRANE_SOURCE_DIR) / "tests/avatar/fixtures";

fs::path TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vel-avatar-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}

TEST(AvatarTour, FromTheMenuTheFaceIsChangedSharedAndTheBackButtonReturnsToTheMenu) {
    Log::SetConsoleLevel(LogLevel::Error);
    fs::path dir = TempDir();
    ASSERT_FALSE(dir.empty());
    fs::copy_file(kFixtures / "ReturningPlayerPrefs.json", dir / "prefs.json");
    HeadlessOptions o;
    o.scene = "Startup";
    o.frames = 16 * 60;
    o.gl = true;
    o.prefsFile = (dir / "prefs.json").string();
    o.inputFile = (kFixtures / "AvatarTour.json").string();
    o.launchOptions["camera"] = std::string(VELTRANE_SOURCE_DIR) + "/content/camera/StandInFace.png";
    o.watch = {"Avatar/Head/Face", "Avatar/Torso/NameTag/Name", "AvatarCanvas/RightPanel/SharePage/Message",
               "MenuCanvas"};
    o.sampleEvery = 30;
    HeadlessResult r = RunHeadless(o);
    ASSERT_TRUE(r.ok) << r.error;
    nlohmann::json dump = nlohmann::json::parse(r.dumpJson);
    EXPECT_TRUE(dump["issues"].empty()) << dump["issues"].dump();

    // Along the way: the avatar with the stored name, its face texture changed, the message.
    bool sawAvatar = false, sawChanged = false, sawShared = false;
    for (auto& s : dump["samples"]) {
        auto& e = s["entities"];
        if (!e[0].value("missing", false)) {
            sawAvatar = true;
            EXPECT_EQ(e[1]["components"]["TextMesh"]["text"], "KESTREL");
            sawChanged = sawChanged || e[0]["components"]["MeshRenderer"]["material"]["texture"] == "AvatarFaceChanged";
            sawShared = sawShared || e[2]["components"]["Text"]["text"] == "Share process started...";
        }
    }
    EXPECT_TRUE(sawAvatar);
    EXPECT_TRUE(sawChanged);
    EXPECT_TRUE(sawShared);
    // The end: back on the main menu, the avatar screen gone.
    EXPECT_EQ(dump["scenes"][0], "MainMenu");
    EXPECT_TRUE(dump["entities"][0].value("missing", false));
    EXPECT_FALSE(dump["entities"][3].value("missing", false));

    // Two pictures shared, next to the preferences: before and after the change.
    std::vector<fs::path> pictures;
    for (auto& f : fs::directory_iterator(dir / "shared"))
        if (f.path().extension() == ".png") pictures.push_back(f.path());
    ASSERT_EQ(pictures.size(), 2u);
    std::sort(pictures.begin(), pictures.end(),
              [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
    Mat before, after;
    std::string err;
    ASSERT_TRUE(ImageOps::LoadImageFile(pictures[0].string(), before, &err)) << err;
    ASSERT_TRUE(ImageOps::LoadImageFile(pictures[1].string(), after, &err)) << err;
    ASSERT_EQ(before.cols(), 1000); // the screen left of the right panel and below the top panel
    ASSERT_EQ(before.rows(), 600);
    ASSERT_TRUE(before.SameShape(after));
    // The pasted face changes the middle of the helmet opening and nothing else.
    int changedInFace = 0, changedElsewhere = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(before.At(x, y, c) - after.At(x, y, c)));
            bool inFace = x > 380 && x < 620 && y > 100 && y < 400;
            if (d > 12) (inFace ? changedInFace : changedElsewhere)++;
        }
    EXPECT_GT(changedInFace, 2000);
    EXPECT_EQ(changedElsewhere, 0);
    std::ifstream text(fs::path(pictures[1]).replace_extension(".txt"));
    std::string first;
    std::getline(text, first);
    EXPECT_EQ(first, "Korvan - Veltrane");
    fs::remove_all(dir);
}

} // namespace
} // namespace vel
