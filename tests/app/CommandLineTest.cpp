// The command line: every option and value the game takes, and one clear message for each
// it cannot take.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace vel;

namespace {
// Cuts a line at spaces and drops empty pieces, as a simple shell would, but without quoting, so
// no value in these tests can contain a space. "--frames  " gives just "--frames", which is how
// the missing value is tested.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    // With no space left, the end of the line serves as the cut and start becomes size + 1, which
    // ends the loop. For "a b" start goes 0, 2, 4.
    while (start <= line.size()) {
        size_t space = line.find(' ', start);
        if (space == std::string::npos) space = line.size();
        if (space > start) out.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return out;
}
} // namespace

TEST(CommandLine, ReadsEveryOption) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(
        ParseCommandLine(Split("--headless --scene Startup --frames 600 --dt 0.02 --every 10 --prefs p.json "
                               "--dump d.json --watch A,B --watch C --input s.json --content c --shot s.png "
                               "--shot-size 480x270 --aircraft Falcon --out o"),
                         cl, &error))
        << error;
    EXPECT_TRUE(cl.headless);
    EXPECT_EQ(cl.options.scene, "Startup");
    EXPECT_EQ(cl.options.frames, 600);
    EXPECT_FLOAT_EQ(cl.options.dt, 0.02f);
    EXPECT_EQ(cl.options.sampleEvery, 10);
    EXPECT_EQ(cl.options.prefsFile, "p.json");
    EXPECT_EQ(cl.options.dumpFile, "d.json");
    // A watch list is split at commas, and a repeated option adds to it instead of replacing it.
    EXPECT_EQ(cl.options.watch, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(cl.options.inputFile, "s.json");
    EXPECT_EQ(cl.options.contentRoot, "c");
    EXPECT_EQ(cl.options.screenshot, "s.png");
    EXPECT_EQ(cl.options.shotWidth, 480);
    EXPECT_EQ(cl.options.shotHeight, 270);
    EXPECT_EQ(cl.options.launchOptions.at("aircraft"), "Falcon");
    EXPECT_EQ(cl.outDir, "o");
    EXPECT_FALSE(cl.options.progress) << "the caller decides, by whether standard error is a terminal";

    CommandLine edge;
    // The limits themselves are allowed: 0 frames, a step of 1 and a sample every frame. A
    // repeated --frames replaces the earlier value, here with the largest 32-bit int.
    ASSERT_TRUE(ParseCommandLine(Split("--frames 0 --dt 1 --every 1 --frames 2147483647"), edge, &error))
        << error;
    EXPECT_EQ(edge.options.frames, 2147483647);
    EXPECT_FLOAT_EQ(edge.options.dt, 1.f);
}

// Parsing stops at the first bad option: with both "--dt x" and "--every y" wrong, only --dt is
// reported. A whole number too long for any integer type is still called out of range, not
// malformed.
TEST(CommandLine, AWrongValueIsNamedWithItsOption) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"--frames 12abc", "--frames: '12abc' is not a whole number"},
        {"--frames 1e3", "--frames: '1e3' is not a whole number"},
        {"--frames 1.5", "--frames: '1.5' is not a whole number"},
        {"--frames -3", "--frames: -3 is out of range (0 to 2147483647)"},
        {"--frames 99999999999999999999", "--frames: 99999999999999999999 is out of range (0 to 2147483647)"},
        {"--frames  ", "--frames needs a value"},
        {"--dt inf", "--dt: inf is not a finite number"},
        {"--dt nan", "--dt: nan is not a finite number"},
        {"--dt 1e400", "--dt: 1e400 is not a finite number"},
        {"--dt 0", "--dt: 0 is out of range (above 0, at most 1)"},
        {"--dt -0.1", "--dt: -0.1 is out of range (above 0, at most 1)"},
        {"--dt 2", "--dt: 2 is out of range (above 0, at most 1)"},
        {"--dt 0.1s", "--dt: '0.1s' is not a number"},
        {"--every -3", "--every: -3 is out of range (1 to 2147483647)"},
        {"--every 0", "--every: 0 is out of range (1 to 2147483647)"},
        {"--headless --scene", "--scene needs a value"},
        {"--bogus", "unknown option '--bogus' (see --help)"},
        {"--frames 10 --dt x --every y", "--dt: 'x' is not a number"},
        {"--shot-size 640", "--shot-size takes WIDTHxHEIGHT, as 640x360"},
        {"--shot-size 8x8", "--shot-size: 8 is out of range (16 to 8192)"},
        {"--shot-size 640xbig", "--shot-size: 'big' is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh for each case, so neither options nor a message can carry over from the one
        // before.
        CommandLine cl;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(Split(c.line), cl, &error));
        // The whole message is compared, so a change to its wording or to a limit it quotes has to
        // be made in the table too.
        EXPECT_EQ(error, c.message);
    }
}
