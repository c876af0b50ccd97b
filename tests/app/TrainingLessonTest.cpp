// The first flight lesson end to end, through the headless runner as the command line runs
// it: a first launch from "Startup" with scripted input that does what the instructor asks.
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

// Plays the lesson in the headless runner and checks what it left behind in the JSON dump. Each
// test builds one LessonRun, whose constructor makes a temporary directory, runs the given number
// of frames and parses the dump; the destructor deletes the directory. The three readers then walk
// the same periodic samples to rebuild the state order, the history and the spoken lines. They
// index into the dump, so a test has to assert result.ok before calling them.
struct LessonRun {
    fs::path dir;
    Json dump;
    HeadlessResult result;
    explicit LessonRun(const std::string& prefs, const std::string& input, int frames) {
        // mkdtemp writes the unique suffix over the X's in place, so it needs this writable string
        // and not a temporary.
        std::string tmpl = (fs::temp_directory_path() / "vel-lesson-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
        // Empty prefs leave no file at all, which is what makes the run a first launch. The
        // unnamed stream closes at the end of the statement, so the text is on disk before the
        // runner starts.
        if (!prefs.empty()) std::ofstream(dir / "prefs.json") << prefs;
        HeadlessOptions o;
        o.scene = "Startup";
        o.frames = frames;
        o.prefsFile = (dir / "prefs.json").string();
        o.inputFile = input;
        o.watch = {"Lesson", "HUD/MainNotice/Line"};
        o.sampleEvery = 30;
        Log::SetConsoleLevel(LogLevel::Error);
        result = RunHeadless(o);
        if (result.ok) dump = Json::parse(result.dumpJson);
    }
    ~LessonRun() {
        // With an error_code a failed delete is ignored; the overload without one could throw out
        // of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The lesson's states as the samples saw them, each once, in order.
    std::vector<std::string> SampledStates() const {
        // Only neighbouring repeats are folded: samples of Start, Start, Welcome give Start,
        // Welcome, while a state entered again later would be listed again.
        std::vector<std::string> out;
        for (auto& s : dump["samples"])
            for (auto& m : s["stateMachines"])
                if (m["machine"] == "Lesson" && (out.empty() || out.back() != m["state"])) out.push_back(m["state"]);
        return out;
    }
    // Every state the lesson entered, from the last sample that still had it.
    std::vector<std::string> History() const {
        // Each sample overwrites the last, as the machine is gone from the dump once its scene is
        // left.
        std::vector<std::string> out;
        for (auto& s : dump["samples"])
            for (auto& m : s["stateMachines"])
                if (m["machine"] == "Lesson") out = m["history"].get<std::vector<std::string>>();
        return out;
    }
    // The instructor's lines in the order they were shown.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (auto& s : dump["samples"])
            for (auto& e : s["entities"])
                if (e["path"] == "HUD/MainNotice/Line" && e.contains("components")) {
                    std::string t = e["components"]["TypeWriterEffect"]["fullText"];
                    if (!t.empty() && (out.empty() || out.back() != t)) out.push_back(t);
                }
        return out;
    }
};

TEST(TrainingLesson, AFirstLaunchFollowingTheInstructorGoesThroughEveryStepAndEndsInTheMainMenu) {
    LessonRun run("", VELTRANE_SOURCE_DIR "/content/demo/TrainingLesson.json", 9000);
    ASSERT_TRUE(run.result.ok) << run.result.error;
    const std::vector<std::string> lesson = {
        "Start",      "Welcome",   "Throttle",  "ThrottleDone", "Pitch",      "PitchBack", "PitchDone",
        "Roll",       "RollBack",  "RollDone",  "Camera",       "CameraBack", "CameraDone", "Climb",
        "ClimbLevel", "ClimbDone", "Turn",      "TurnLevel",    "TurnDone",   "Level",     "LevelDone",
        "Gear",       "Complete",  "Leave"};
    EXPECT_EQ(run.History(), lesson) << "every step, once, in order";
    // Half a second apart, the samples see each step that lasts longer than that, in order.
    std::vector<std::string> sampled = run.SampledStates();
    EXPECT_GE(sampled.size(), 18u);
    // Walks both lists forward together. Short states may be skipped, but a state that comes too
    // late finds no match in the rest and drives the index to 24, the end.
    size_t at = 0;
    for (const std::string& s : sampled) {
        while (at < lesson.size() && lesson[at] != s) ++at;
        EXPECT_LT(at, lesson.size()) << s << " out of order";
    }
    std::vector<std::string> lines = run.Lines();
    auto shown = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.rfind(start, 0) == 0; });
    };
    for (int step = 1; step <= 8; ++step)
        EXPECT_TRUE(shown("Step " + std::to_string(step) + " of 8")) << "step " << step << " was said";
    EXPECT_TRUE(shown("That is the whole lesson."));
    EXPECT_EQ(run.dump["scenes"], Json::array({"MainMenu"})) << "the lesson leads back to the menu";
    EXPECT_TRUE(run.dump["stateMachines"].empty()) << "the lesson went with its scene";
    EXPECT_TRUE(run.dump["issues"].empty()) << run.dump["issues"].dump();
}

TEST(TrainingLesson, InitialPointThreeStartsAtTheFourthStep) {
    // The stored point counts from zero, so 3 is step 4. Without a script nothing completes that
    // step, and the history stops at Camera.
    LessonRun run(R"({"version": 1, "values": {"initialPoint": {"int": 3}}})", "", 300);
    ASSERT_TRUE(run.result.ok) << run.result.error;
    EXPECT_EQ(run.History(), (std::vector<std::string>{"Start", "Camera"}));
    std::vector<std::string> lines = run.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Step 4 of 8", 0), 0u) << lines.front();
}

} // namespace
} // namespace vel
