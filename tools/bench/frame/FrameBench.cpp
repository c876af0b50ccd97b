// The windowed free flight on a software renderer (Mesa llvmpipe under Xvfb, 1280x720): frames
// per second, CPU time per frame over all threads of the game, and peak memory, beside GL-117
// (a flight game in Debian, package gl-117) run in the same window size, on the same cores and
// in the same run. Each game runs as its own process with SwapCounter preloaded, which counts
// the frames it presents; xdotool clicks each one from its menu into a free flight.
//
//   bench_frame [--game PATH] [--peer PATH] [--no-peer] [--rounds N] [--seconds S]
//               [--warmup S] [--cores LIST] [--shots DIR]
//
// The figures are medians over the rounds; the two games take turns, so load from elsewhere on
// the machine falls on both alike. Below each game's figures, where its resident memory lies at
// the end of a round: the software renderer's code is the same for both games.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Sleep;
constexpr int kWidth = 1280, kHeight = 720;

struct Options {
    std::string game = VELTRANE_GAME_EXE;
    std::string peer = "/usr/games/gl-117";
    std::string swapCounter = VELTRANE_SWAP_COUNTER;
    bool withPeer = true;
    int rounds = 3;
    double seconds = 10;
    double warmup = 4;
    std::string cores = "0-3";
    std::string shots = "/tmp/veltrane-bench-frame";
};

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

bool HaveTool(const std::string& name) { return !Run("command -v " + name + " 2>/dev/null").empty(); }

// utime + stime of a process and all its threads, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream ss(s.substr(close + 2));
    std::vector<std::string> fields;
    std::string x;
    while (ss >> x) fields.push_back(x);
    if (fields.size() < 13) return 0;
    // After the name: state is field 3, utime field 14, stime field 15.
    double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double PeakMiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Where a process's resident memory lies, from /proc/PID/smaps, in MiB: the software
// renderer's code (LLVM and Mesa's driver), the heap and other anonymous memory (ours and the
// renderer's: buffers, textures, compiled shaders, thread stacks), other libraries' pages, and
// shared memory (the X server's images of the window).
struct MemoryParts {
    double renderer = 0, heap = 0, anonymous = 0, libraries = 0, shared = 0;
};

MemoryParts ReadMemoryParts(pid_t pid) {
    MemoryParts m;
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name, perms;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "Rss:") {
            double mib = std::atof(line.c_str() + 4) / 1024.0;
            if (name == "[heap]") m.heap += mib;
            else if (name.empty() || name[0] == '[') m.anonymous += mib;
            else if (name.find("libLLVM") != std::string::npos || name.find("/dri/") != std::string::npos)
                m.renderer += mib;
            else if (perms.size() > 3 && perms[3] == 's') m.shared += mib;
            else m.libraries += mib;
        } else if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
            // A mapping's first line: "start-end perms offset device inode [path]".
            std::string offset, device, inode;
            in >> perms >> offset >> device >> inode;
            name.clear();
            std::getline(in >> std::ws, name);
        }
    }
    return m;
}

// Saves what the screen shows as a PNG.
bool SaveScreen(const std::string& display, const std::string& path) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window root = DefaultRootWindow(d);
    XImage* img = XGetImage(d, root, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    bool ok = false;
    if (img) {
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                uint8_t* o = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                o[0] = static_cast<uint8_t>((p & img->red_mask) >> 16);
                o[1] = static_cast<uint8_t>((p & img->green_mask) >> 8);
                o[2] = static_cast<uint8_t>(p & img->blue_mask);
            }
        ok = stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3) != 0;
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return ok;
}

// ---------------------------------------------------------------- one game

struct Figures {
    double fps = 0, cpuMs = 0, serverMs = 0, peakMiB = 0;
    MemoryParts memory; // at the end of the run
    long long frames = 0;
    bool ok = false;
    std::string problem;
};

struct SwapCounts {
    std::atomic<uint64_t> glx, sdl;
};

struct Game {
    std::string name;
    std::string windowName;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    // Clicks its way from the window's first frame into a flight.
    std::function<void(const std::string& display, const std::string& window)> intoFlight;
    // Prepares the game's home folder (settings, preferences).
    std::function<void(const fs::path& home)> prepare;
};

std::string Xdo(const std::string& display, const std::string& args) {
    return Run("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
}

void Click(const std::string& display, const std::string& window, int x, int y) {
    Xdo(display, "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

Figures Measure(const Game& g, const Options& o, const std::string& display, pid_t server, int round) {
    Figures f;
    fs::path home = fs::temp_directory_path() / ("veltrane-bench-frame-" + std::to_string(getpid()) + "-" + g.name);
    fs::remove_all(home);
    fs::create_directories(home);
    if (g.prepare) g.prepare(home);
    fs::path counter = home / "swaps";
    {
        std::ofstream(counter, std::ios::binary) << std::string(sizeof(SwapCounts), '\0');
    }
    int fd = open(counter.c_str(), O_RDWR);
    auto* counts = static_cast<SwapCounts*>(mmap(nullptr, sizeof(SwapCounts), PROT_READ, MAP_SHARED, fd, 0));
    close(fd);
    auto frames = [counts] { return static_cast<long long>(std::max(counts->glx.load(), counts->sdl.load())); };

    std::map<std::string, std::string> env = g.env;
    env["DISPLAY"] = display;
    env["HOME"] = home.string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env["LIBGL_ALWAYS_SOFTWARE"] = "1";
    env["GALLIUM_DRIVER"] = "llvmpipe";
    env["vblank_mode"] = "0"; // no waiting for a vertical blank: draw as fast as it can
    env["SDL_AUDIODRIVER"] = "dummy";
    env["ALSOFT_DRIVERS"] = "null";
    env["LD_PRELOAD"] = o.swapCounter;
    env["VELTRANE_SWAP_FILE"] = counter.string();
    bench::Child c = bench::Spawn(
        g.argv, {.env = env, .cores = bench::ParseCores(o.cores), .dir = home.string(), .log = (home / "log.txt").string()});

    std::string window;
    auto t0 = Clock::now();
    while (window.empty() && c.Alive() && Clock::now() - t0 < std::chrono::seconds(30)) {
        std::string w = Xdo(display, "search --onlyvisible --name '" + g.windowName + "'");
        if (!w.empty()) window = w.substr(0, w.find('\n'));
        else Sleep(0.1);
    }
    if (window.empty()) {
        f.problem = "no window appeared (see " + (home / "log.txt").string() + ")";
        bench::Stop(c);
        munmap(counts, sizeof(SwapCounts));
        return f;
    }
    while (frames() == 0 && c.Alive() && Clock::now() - t0 < std::chrono::seconds(30)) Sleep(0.05);
    g.intoFlight(display, window);
    Sleep(o.warmup);

    double cpu0 = CpuSeconds(c.pid), srv0 = CpuSeconds(server);
    long long n0 = frames();
    auto w0 = Clock::now();
    Sleep(o.seconds);
    double cpu1 = CpuSeconds(c.pid), srv1 = CpuSeconds(server);
    long long n1 = frames();
    double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    f.peakMiB = PeakMiB(c.pid);
    f.memory = ReadMemoryParts(c.pid);
    fs::create_directories(o.shots);
    std::string shot = o.shots + "/" + g.name + "-" + std::to_string(round + 1) + ".png";
    (void)SaveScreen(display, shot);
    bool alive = c.Alive();
    bench::Stop(c);
    munmap(counts, sizeof(SwapCounts));
    f.frames = n1 - n0;
    if (!alive || f.frames <= 0) {
        f.problem = alive ? "presented no frames" : "ended early (see " + (home / "log.txt").string() + ")";
        return f;
    }
    f.fps = f.frames / wall;
    f.cpuMs = 1000.0 * (cpu1 - cpu0) / f.frames;
    f.serverMs = 1000.0 * (srv1 - srv0) / f.frames;
    f.ok = true;
    fs::remove_all(home);
    return f;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Summary {
    std::vector<Figures> runs;
    Figures Median() const {
        Figures m;
        std::vector<double> fps, cpu, srv, peak;
        for (auto& r : runs)
            if (r.ok) {
                fps.push_back(r.fps);
                cpu.push_back(r.cpuMs);
                srv.push_back(r.serverMs);
                peak.push_back(r.peakMiB);
            }
        m.ok = !fps.empty();
        m.fps = ::Median(fps);
        m.cpuMs = ::Median(cpu);
        m.serverMs = ::Median(srv);
        m.peakMiB = ::Median(peak);
        // The breakdown of the round whose peak is nearest the median.
        double nearest = 1e18;
        for (auto& r : runs)
            if (r.ok && std::abs(r.peakMiB - m.peakMiB) < nearest) {
                nearest = std::abs(r.peakMiB - m.peakMiB);
                m.memory = r.memory;
            }
        return m;
    }
    std::string Spread() const {
        double lo = 1e9, hi = 0;
        for (auto& r : runs)
            if (r.ok) lo = std::min(lo, r.fps), hi = std::max(hi, r.fps);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f-%.0f", lo, hi);
        return buf;
    }
};

Game Ours(const Options& o) {
    Game g;
    g.name = "veltrane";
    g.windowName = "^Veltrane$";
    g.argv = {o.game, "--prefs", "prefs.json"};
    g.prepare = [](const fs::path& home) {
        // A returning player: the start-up goes to the main menu.
        std::ofstream(home / "prefs.json") << R"({"version": 1, "values": {"firstLaunch": {"string": "no"}}})";
    };
    g.intoFlight = [](const std::string& display, const std::string& window) {
        Sleep(3.0); // the splash, then the main menu
        // The points are content/demo/StartupToFreeFlight.json's, from the top-left corner.
        Click(display, window, 233, kHeight - 308); // FREE FLIGHT
        Sleep(1.0);                                  // the aircraft selection
        Click(display, window, 893, kHeight - 170); // TAKE OFF in the first aircraft
        Xdo(display, "mousemove --window " + window + " 640 200");
    };
    return g;
}

Game Peer(const Options& o) {
    Game g;
    g.name = "gl-117";
    g.windowName = "^GL-117$";
    g.argv = {o.peer};
    g.prepare = [](const fs::path& home) {
        fs::create_directories(home / ".gl-117");
        // The settings GL-117's own first-run test picks on llvmpipe, in a 1280x720 window.
        // It steers by mouse; the pointer rests in the middle of the window, stick centred.
        std::ofstream(home / ".gl-117" / "conf")
            << " width = 1280\n height = 720\n bpp = 0\n fullscreen = 0\n quality = 0\n view = 20\n"
               " dithering = 1\n antialiasing = 1\n specialeffects = 1\n dynamiclighting = 1\n"
               " sound = 0\n music = 0\n controls = 1\n difficulty = 1\n brightness = 0\n physics = 0\n";
    };
    g.intoFlight = [](const std::string& display, const std::string& window) {
        Sleep(1.5);
        Xdo(display, "mousemove --window " + window + " 640 360 key space"); // past the intro
        Sleep(1.5);
        Click(display, window, 200, 133); // TRAINING
        Sleep(1.0);
        Click(display, window, 700, 239); // FREE FLIGHT
        Sleep(1.5);
        Click(display, window, 870, 525); // START MISSION
        Xdo(display, "mousemove --window " + window + " 640 360");
    };
    return g;
}

void PrintRow(const char* name, const Figures& f, const std::string& spread) {
    std::printf("  %-10s %8.1f fps (%s)  %7.2f ms CPU/frame  %6.2f ms X server/frame  %6.0f MiB peak\n", name,
                f.fps, spread.c_str(), f.cpuMs, f.serverMs, f.peakMiB);
    const MemoryParts& m = f.memory;
    std::printf("  %-10s resident at the end: %.0f MiB software renderer's code (LLVM, Mesa), %.0f heap, %.0f other "
                "anonymous, %.0f other libraries, %.0f shared with X\n",
                "", m.renderer, m.heap, m.anonymous, m.libraries, m.shared);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_frame: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--game") o.game = value();
        else if (a == "--peer") o.peer = value();
        else if (a == "--no-peer") o.withPeer = false;
        else if (a == "--rounds") o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--seconds") o.seconds = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--warmup") o.warmup = std::max(0.0, std::atof(value().c_str()));
        else if (a == "--cores") o.cores = value();
        else if (a == "--shots") o.shots = value();
        else {
            std::fprintf(stderr,
                         "usage: bench_frame [--game PATH] [--peer PATH] [--no-peer] [--rounds N] [--seconds S]\n"
                         "                   [--warmup S] [--cores LIST] [--shots DIR]\n");
            return 2;
        }
    }
    for (const char* tool : {"xdotool"})
        if (!HaveTool(tool)) {
            std::fprintf(stderr, "bench_frame: needs %s (apt-get install %s)\n", tool, tool);
            return 1;
        }
    if (!fs::exists("/usr/bin/Xvfb")) {
        std::fprintf(stderr, "bench_frame: needs Xvfb (apt-get install xvfb)\n");
        return 1;
    }
    bool peer = o.withPeer && access(o.peer.c_str(), X_OK) == 0;
    if (o.withPeer && !peer)
        std::printf("GL-117 is not installed (%s); install it with `apt-get install gl-117` to compare. "
                    "Ours alone:\n",
                    o.peer.c_str());

    bench::XServer x;
    if (!x.Start(kWidth, kHeight)) {
        std::fprintf(stderr, "bench_frame: Xvfb did not start\n");
        return 1;
    }
    std::printf("windowed free flight, %dx%d, Mesa llvmpipe under Xvfb %s, cores %s, %d round(s) of %.0f s\n",
                kWidth, kHeight, x.display.c_str(), o.cores.c_str(), o.rounds, o.seconds);
    std::fflush(stdout);
    Game ours = Ours(o), other = Peer(o);
    Summary sOurs, sPeer;
    for (int r = 0; r < o.rounds; ++r) {
        Figures f = Measure(ours, o, x.display, x.process.pid, r);
        if (!f.ok) std::printf("  round %d: veltrane %s\n", r + 1, f.problem.c_str());
        sOurs.runs.push_back(f);
        if (peer) {
            Figures p = Measure(other, o, x.display, x.process.pid, r);
            if (!p.ok) std::printf("  round %d: gl-117 %s\n", r + 1, p.problem.c_str());
            sPeer.runs.push_back(p);
        }
        std::fflush(stdout);
    }
    Figures mo = sOurs.Median();
    if (!mo.ok) {
        std::printf("veltrane: no round measured\n");
        return 1;
    }
    std::printf("medians (spread of the frame rate in brackets):\n");
    PrintRow("veltrane", mo, sOurs.Spread());
    Figures mp = sPeer.Median();
    if (peer && mp.ok) {
        PrintRow("gl-117", mp, sPeer.Spread());
        std::printf("  veltrane / gl-117: %.2fx the frame rate, %.2fx the CPU per frame, %.2fx the peak memory\n",
                    mo.fps / mp.fps, mo.cpuMs / mp.cpuMs, mo.peakMiB / mp.peakMiB);
        std::printf("  goals: frame rate at least gl-117's (%s), CPU per frame at most gl-117's (%s)\n",
                    mo.fps >= mp.fps ? "met" : "missed", mo.cpuMs <= mp.cpuMs ? "met" : "missed");
    }
    std::printf("  goal: peak memory under 150 MiB (%s)\n", mo.peakMiB < 150 ? "met" : "missed");
    std::printf("screens at the end of each run: %s\n", o.shots.c_str());
    return 0;
}
