// The first combat mission end to end, through the headless runner as the command line runs
// it: a returning player taps through the main menu to the first mission's briefing, starts
// it, shoots the first drone down (its first objective), quits through the pause menu and
// opens the combat missions again: the star is stored, shown on the mission's button, and the
// second mission is open while the third stays locked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kList = "MenuCanvas/Panels/MissionSelection/List/";

TEST(CombatMission, TheFirstObjectiveEarnsAStarShownBackInTheMenuAndOpensTheNextMission) {
    std::string tmpl = (fs::temp_directory_path() / "vel-combat-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const fs::path dir = tmpl;
    std::ofstream(dir / "prefs.json") << R"({"version": 1, "values": {"firstLaunch": {"string": "no"}}})";
    HeadlessOptions o;
    o.scene = "Startup";
    o.frames = 1770; // 29.5 s
    o.prefsFile = (dir / "prefs.json").string();
    o.inputFile = VELTRANE_SOURCE_DIR "/content/demo/FirstCombatMission.json";
    const std::string star = std::string(kList) + "SP00/StarsOn/Star";
    o.watch = {"Mission Script", star + "1", star + "2", star + "3", std::string(kList) + "SP01/Lock",
               std::string(kList) + "SP02/Lock"};
    o.sampleEvery = 30;
    Log::SetConsoleLevel(LogLevel::Error);
    HeadlessResult result = RunHeadless(o);
    ASSERT_TRUE(result.ok) << result.error;
    Json dump = Json::parse(result.dumpJson);

    // The mission's script: the briefing notice, the hunt, the first drone down.
    std::vector<std::string> states;
    for (auto& s : dump["samples"])
        for (auto& m : s["stateMachines"])
            if (m["machine"] == "Mission" && (states.empty() || states.back() != m["state"])) states.push_back(m["state"]);
    const std::vector<std::string> expected = {"Briefing", "Engage", "FirstDown", "Hunt"};
    EXPECT_EQ(states, expected);

    // Stored: objective 1 at the medium difficulty (a first start stores medium), the others not.
    Json prefs = Json::parse(std::ifstream(dir / "prefs.json"));
    EXPECT_EQ(prefs["values"]["SP00"]["string"], "200");
    EXPECT_EQ(prefs["values"]["SP01"]["string"], "000");

    // Back in the menu's combat list.
    std::vector<std::string> scenes = dump["scenes"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), "MainMenu"), scenes.end());
    EXPECT_EQ(std::find(scenes.begin(), scenes.end(), "SP00"), scenes.end());
    std::map<std::string, Json> at;
    for (auto& e : dump["entities"]) at[e["path"]] = e;
    auto image = [&](const std::string& path) -> Json {
        EXPECT_TRUE(at.count(path) && !at[path].contains("missing")) << path;
        return at[path]["components"]["Image"];
    };
    EXPECT_EQ(image(star + "1")["sprite"], "StarMedium");
    EXPECT_EQ(image(star + "2")["sprite"], "StarNone");
    EXPECT_EQ(image(star + "3")["sprite"], "StarNone");
    EXPECT_EQ(at[star + "1"]["active"], true) << "the list is on screen";
    EXPECT_EQ(image(std::string(kList) + "SP01/Lock")["enabled"], false) << "SP01 opened by SP00's star";
    EXPECT_EQ(image(std::string(kList) + "SP02/Lock")["enabled"], true) << "SP02 waits for SP01";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace vel
