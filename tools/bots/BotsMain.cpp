// veltrane-bots: headless players that join matches through the room server (see Bots.h).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Bots.h"

namespace {
// Shared between the signal handler and the main loop. The handler only stores the flag, and the
// shutdown work stays in main's normal flow.
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }
} // namespace

// Exits with 0 after help or a finished run, 1 when a bot cannot start, and 2 on bad arguments.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(vel::kBotsUsage, stdout);
            return 0;
        }
    vel::BotsConfig config;
    std::string error;
    if (!vel::ParseBotsArgs(args, config, &error)) {
        std::fprintf(stderr, "veltrane-bots: %s\n%s", error.c_str(), vel::kBotsUsage);
        return 2;
    }
    config.report = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        // When stdout is a pipe or a file it is normally block-buffered, so without the flush the
        // reports would show up late.
        std::fflush(stdout);
    };
    // Installed before Start, so a signal during start-up is remembered in the flag until Run asks
    // for it.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    vel::BotSwarm swarm(config);
    if (!swarm.Start(&error)) {
        std::fprintf(stderr, "veltrane-bots: %s\n", error.c_str());
        swarm.Stop();
        return 1;
    }
    swarm.Run([] { return gStop.load(); });
    swarm.Stop();
    return 0;
}
