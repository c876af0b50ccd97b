#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
fs::path TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vel-app-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}
} // namespace

TEST(HeadlessRunner, RunsTheSampleAndDumpsWatchedFields) {
    fs::path dir = TempDir();
    ASSERT_FALSE(dir.empty());
    HeadlessOptions o;
    o.scene = "Sample";
    o.frames = 60;
    o.dt = 1.f / 60.f;
    o.watch = {"Marker", "Marker/Tip", "Nowhere"};
    o.dumpFile = (dir / "out.json").string();
    o.prefsFile = (dir / "prefs.json").string();
    HeadlessResult r = RunHeadless(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.framesRun, 60);

    std::ifstream in(o.dumpFile);
    nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["frames"], 60);
    ASSERT_EQ(j["entities"].size(), 3u);
    auto& marker = j["entities"][0];
    EXPECT_EQ(marker["path"], "Marker");
    EXPECT_EQ(marker["components"]["Rotator"]["degreesPerSecond"], nlohmann::json({0.0, 90.0, 0.0}));
    EXPECT_NEAR(marker["rotation"][1].get<double>(), 90.0, 0.1) << "90 degrees a second for one second";
    auto& tip = j["entities"][1];
    EXPECT_NEAR(tip["position"][0].get<double>(), 5.0, 0.01) << "the tip swung from +z to +x";
    EXPECT_EQ(j["entities"][2]["missing"], true);
    fs::remove_all(dir);
}

TEST(HeadlessRunner, ReportsAMissingSceneAndBadOptions) {
    Log::SetConsoleEnabled(false);
    HeadlessOptions o;
    o.scene = "NoSuchScene";
    HeadlessResult r = RunHeadless(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("NoSuchScene"), std::string::npos) << r.error;
    o.scene = "Sample";
    o.dt = 0;
    EXPECT_FALSE(RunHeadless(o).ok);
    o.dt = 1.f / 60.f;
    o.inputFile = "/nonexistent/script.json";
    r = RunHeadless(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("input script"), std::string::npos) << r.error;
    Log::SetConsoleEnabled(true);
}

TEST(HeadlessRunner, CommandLineWritesTheDump) {
    fs::path dir = TempDir();
    std::string dump = (dir / "cli.json").string();
    std::string cmd = std::string(VELTRANE_EXE) + " --headless --scene Sample --frames 60 --dt 0.0166667 --prefs " +
                      (dir / "p.json").string() + " --dump " + dump + " --watch Marker > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dump);
    nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["entities"][0]["path"], "Marker");
    EXPECT_NE(std::system((std::string(VELTRANE_EXE) + " --bogus 2>/dev/null").c_str()), 0);
    fs::remove_all(dir);
}
