/*
 * Turns the program's arguments into a CommandLine, or into one error message. ParseCommandLine
 * walks the arguments once from left to right, sets plain switches at once and hands each numeric
 * value to a strict reader that checks the whole text and its range. The readers report through
 * Fail, so the first wrong option ends the walk. Settings for the run go into the nested
 * HeadlessOptions, and the choice of mode and the output folder stay in CommandLine itself.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vel {

// One string literal built from adjacent pieces, so the pointer stays valid for the whole run. The
// ranges in the text are typed by hand: a changed limit in ParseCommandLine has to be changed here
// too.
const char* CommandLineUsage() {
    return "usage: veltrane [options]\n"
           "  --headless             run without a window (needs --scene)\n"
           "  --scene NAME           scene to run\n"
           "  --frames N             frames to run headless, 0 or more (default 60)\n"
           "  --dt S                 fixed frame time in seconds, above 0 and at most 1 (default 1/60)\n"
           "  --prefs FILE           preferences file (default: the player's own)\n"
           "  --dump FILE            write the watched entities as JSON after the run\n"
           "  --watch PATH[,PATH]    entities to dump (default: all); may repeat\n"
           "  --every N              also record the watched entities every N frames, 1 or more\n"
           "  --input FILE           scripted input for headless runs\n"
           "  --content DIR          content folder (default: $VELTRANE_CONTENT, else content/ next to\n"
           "                         the executable or above it, else PREFIX/share/veltrane/content)\n"
           "  --demo --out DIR       fly the headless demo and write its output to DIR\n"
           "  --demo-accounts --out DIR  the sign-in gate and the leaderboard with the game's own backend\n"
           "  --demo-deathmatch --out DIR  four copies of the game meet, fight a deathmatch and post their scores\n"
           "                         (default DIR: out/accounts)\n"
           "  --backend URL          the game backend to use (else $VELTRANE_BACKEND_URL)\n"
           "  --local-services       headless: run the room server and the backend on loopback\n"
           "  --no-local-services    windowed: do not start them when no backend is given\n"
           "  --shot FILE            headless: also save a PNG of the last frame\n"
           "  --shot-size WxH        its size in pixels (default 1280x720)\n"
           "  --gl                   headless: draw with OpenGL offscreen (screen capture and sharing work)\n"
           "  --aircraft NAME        free flight: fly this aircraft (Hawk, Falcon, Bison)\n"
           "  --camera SOURCE        the avatar screen's camera: a device number, a picture or a video file\n"
           "with no --headless the game opens a window (the first scene of the build list unless --scene);\n"
           "with no backend given it runs its own room server and backend on loopback\n"
           "a headless run on a terminal shows its progress on standard error\n";
}

namespace {

// Returns false so a caller can store the message and leave in one statement. With a null error
// the message is dropped and the failure still counts.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The whole text as a whole number in [lo, hi].
bool WholeNumber(const std::string& flag, const std::string& text, long long lo, long long hi, int& out,
                 std::string* error) {
    // Read wider than int, so a number just above the int range still arrives intact and gets the
    // range message.
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer catches leftovers: "12x" stops at the x and is refused. A number too big for
    // long long still has all its digits consumed, so it passes this test and falls to the next.
    if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument)
        return Fail(error, flag + ": '" + text + "' is not a whole number");
    // The error code has to be tested beside the bounds. On overflow from_chars leaves v at 0,
    // which would otherwise pass as a valid --frames value.
    if (ec == std::errc::result_out_of_range || v < lo || v > hi)
        return Fail(error, flag + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
                               std::to_string(hi) + ")");
    // The cast loses nothing as long as the caller's lo and hi fit in an int. On a failure out
    // keeps its old value.
    out = static_cast<int>(v);
    return true;
}

// The whole text as a finite number above lo and at most hi.
bool SecondsFlag(const std::string& flag, const std::string& text, double lo, double hi, float& out,
             std::string* error) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A fraction such as "1/60" stops at the slash and is refused, so a frame time has to be given
    // as a decimal.
    if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument)
        return Fail(error, flag + ": '" + text + "' is not a number");
    // from_chars accepts "inf" and "nan" as numbers, so they need a test of their own.
    if (ec == std::errc::result_out_of_range || !std::isfinite(v))
        return Fail(error, flag + ": " + text + " is not a finite number");
    // The lower bound is excluded and the upper one included: for --dt, 0 is refused and 1 is
    // taken. The message prints both bounds as integers, so they should be whole numbers.
    if (!(v > lo) || v > hi)
        return Fail(error, flag + ": " + text + " is out of range (above " +
                               std::to_string(static_cast<int>(lo)) + ", at most " +
                               std::to_string(static_cast<int>(hi)) + ")");
    out = static_cast<float>(v);
    return true;
}

} // namespace

// Writes into cl as it goes and does not reset it first. After a failure cl holds whatever came
// before the wrong option. A repeated option replaces its earlier value, except --watch, which
// adds to the list.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& cl, std::string* error) {
    HeadlessOptions& opt = cl.options;
    constexpr long long kIntMax = std::numeric_limits<int>::max();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options without a value.
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a wrong option later in the line still fails.
            cl.help = true;
            continue;
        }
        if (a == "--headless") {
            cl.headless = true;
            continue;
        }
        if (a == "--demo") {
            cl.demo = true;
            continue;
        }
        if (a == "--gl") {
            opt.gl = true;
            continue;
        }
        if (a == "--demo-accounts") {
            cl.accountsDemo = true;
            continue;
        }
        if (a == "--demo-deathmatch") {
            cl.deathmatchDemo = true;
            continue;
        }
        if (a == "--local-services") {
            opt.localServices = true;
            continue;
        }
        if (a == "--no-local-services") {
            cl.noLocalServices = true;
            continue;
        }
        // An option with a value needs its name both here and in the chain below. Missing here, it
        // is reported as unknown; missing there, its value is consumed without effect.
        static const char* const withValue[] = {"--scene",   "--frames",   "--dt",    "--prefs",
                                                "--dump",    "--watch",    "--every", "--input",
                                                "--content", "--aircraft", "--shot",  "--out",
                                                "--camera",  "--backend", "--shot-size"};
        bool known = false;
        for (const char* f : withValue)
            known = known || a == f;
        if (!known) return Fail(error, "unknown option '" + a + "' (see --help)");
        if (i + 1 >= args.size()) return Fail(error, a + " needs a value");
        // Takes the next argument whatever it looks like: "--scene --gl" sets the scene to "--gl"
        // and does not switch on OpenGL.
        const std::string& v = args[++i];
        if (a == "--scene") {
            opt.scene = v;
        } else if (a == "--frames") {
            if (!WholeNumber(a, v, 0, kIntMax, opt.frames, error)) return false;
        } else if (a == "--dt") {
            if (!SecondsFlag(a, v, 0, 1, opt.dt, error)) return false;
        } else if (a == "--every") {
            if (!WholeNumber(a, v, 1, kIntMax, opt.sampleEvery, error)) return false;
        } else if (a == "--prefs") {
            opt.prefsFile = v;
        } else if (a == "--dump") {
            opt.dumpFile = v;
        } else if (a == "--watch") {
            // Splits at commas and skips empty items: "A,,B" gives A and B. After a trailing comma
            // start equals the size, which substr allows; it yields an empty item and the loop
            // ends.
            for (size_t start = 0; start <= v.size();) {
                size_t comma = v.find(',', start);
                std::string item =
                    v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!item.empty()) opt.watch.push_back(item);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--input") {
            opt.inputFile = v;
        } else if (a == "--content") {
            opt.contentRoot = v;
        } else if (a == "--aircraft") {
            // The name is passed on as text in launchOptions; nothing here checks that such an
            // aircraft exists.
            opt.launchOptions["aircraft"] = v;
        } else if (a == "--camera") {
            opt.launchOptions["camera"] = v;
        } else if (a == "--shot") {
            opt.screenshot = v;
        } else if (a == "--shot-size") {
            // Splits at the first x, so "1280x720" gives 1280 and 720. In "640x360x2" the height
            // part is "360x2", which WholeNumber refuses, as it does an empty side.
            size_t x = v.find('x');
            if (x == std::string::npos) return Fail(error, "--shot-size takes WIDTHxHEIGHT, as 640x360");
            if (!WholeNumber(a, v.substr(0, x), 16, 8192, opt.shotWidth, error) ||
                !WholeNumber(a, v.substr(x + 1), 16, 8192, opt.shotHeight, error))
                return false;
        } else if (a == "--out") {
            cl.outDir = v;
        } else if (a == "--backend") {
            opt.backendUrl = v;
        }
    }
    return true;
}

} // namespace vel
