// veltrane-backend: the game-backend server (accounts, statistics and leaderboards, remote
// settings, analytics). See `veltrane-backend --help`.
//
//   veltrane-backend --port 5080 --data-dir /var/lib/veltrane
//   veltrane-backend --db postgresql://veltrane@db/veltrane settings set ServerAddress '"10.0.0.5"'
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "servers/backend/BackendServer.h"
#include "servers/backend/BackendService.h"

namespace {

// Of this exact type because a signal handler may portably write little else; volatile makes the
// loop in main read it afresh on each round.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Runs a settings command straight on the store and returns the exit code: 0 for done, 1 for a
// store that won't open or a refused change, 2 for wrong usage. words[0] is "settings" itself, so
// "settings set KEY JSON" arrives as four words.
int Settings(const vel::backend::BackendConfig& config, const std::vector<std::string>& words) {
    std::string error;
    auto backend = vel::backend::OpenOffline(config, &error);
    if (!backend) {
        std::fprintf(stderr, "veltrane-backend: %s\n", error.c_str());
        return 1;
    }
    auto& service = backend->service();
    if (words.size() == 2 && words[1] == "list") {
        for (auto& [key, value] : service.ListSettings()) std::printf("%s = %s\n", key.c_str(), value.c_str());
        return 0;
    }
    if (words.size() == 4 && words[1] == "set") {
        if (!service.SetSetting(words[2], words[3], &error)) {
            std::fprintf(stderr, "veltrane-backend: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // A failed delete prints nothing; a script sees it only in exit code 1.
    if (words.size() == 3 && words[1] == "delete") return service.DeleteSetting(words[2]) ? 0 : 1;
    std::fprintf(stderr, "veltrane-backend: settings list | settings set KEY JSON | settings delete KEY\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    vel::backend::BackendConfig config;
    std::string error;
    bool help = false;
    std::vector<std::string> words;
    if (!vel::backend::ReadBackendConfig(argc, argv, config, &error, &help, &words)) {
        std::fprintf(stderr, "veltrane-backend: %s\n%s", error.c_str(), vel::backend::BackendUsage(argv[0]).c_str());
        return 2;
    }
    if (help) {
        std::fputs(vel::backend::BackendUsage(argv[0]).c_str(), stdout);
        return 0;
    }
    // Commands are dealt with before any server object exists, so they need no free port.
    if (!words.empty()) {
        if (words[0] == "settings") return Settings(config, words);
        std::fprintf(stderr, "veltrane-backend: unknown command '%s'\n", words[0].c_str());
        return 2;
    }
    // Installed before Start, so a signal that arrives during startup is remembered and the wait
    // loop below ends at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Writing to a connection the peer has closed would otherwise kill the process; ignored, it
    // comes back as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    vel::backend::BackendServer server(config);
    if (!server.Start(&error)) return 1;
    // Tests and scripts read the port from this line when they asked for a free one.
    std::printf("veltrane-backend listening on port %d\n", server.port());
    // Stdout is block-buffered when it goes to a pipe, so without the flush a waiting script would
    // not see the port.
    std::fflush(stdout);
    while (!stopRequested && server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached within about 100 ms of a signal, or when the server has stopped running by itself.
    server.Stop();
    return 0;
}
