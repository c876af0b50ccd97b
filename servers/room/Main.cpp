// veltrane-room: the multiplayer room server.
//   veltrane-room [--port N] [--bind ADDRESS] [--max-rooms N] [--timeout-ms N] [--max-peers N]
//                 [--max-per-address N] [--handshake-ms N] [--stream-wait-us N] [--quiet]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "servers/room/RoomServer.h"

namespace {

// Written by the signal handler and read by the loop in main. A volatile sig_atomic_t is a type
// the language lets a handler write, so keep heavier work such as logging or stopping the server
// out of OnSignal.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Takes a decimal number only from min to max, both included; out keeps its value on failure.
// Trailing characters refuse the text, so "5055x" fails where strtol alone would give 5055. A
// number too large for long comes back as LONG_MAX and fails the range check.
bool ReadNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// Returns 2, so a bad command line can end main with "return Usage(...)"; the help option discards
// that result through the comma operator and exits with 0.
int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--port N] [--bind ADDRESS] [--max-rooms N] [--timeout-ms N] [--max-peers N]\n"
                 "          [--max-per-address N] [--handshake-ms N] [--stream-wait-us N] [--quiet]\n"
                 "  --port        UDP port to listen on (default 5055; 0 picks a free one)\n"
                 "  --bind        address to listen on (default 0.0.0.0)\n"
                 "  --max-rooms   rooms the server holds at once (default 1000)\n"
                 "  --timeout-ms  silence after which a peer is dropped (default 10000)\n"
                 "  --max-peers   connections at once (default and most 3600)\n"
                 "  --max-per-address  connections one address may hold (default 64; 0: no cap)\n"
                 "  --handshake-ms     time a new connection has to greet (default 5000)\n"
                 "  --stream-wait-us   longest a relayed transform waits for its round, microseconds\n"
                 "                     (default 300; 0: at once)\n"
                 "  --quiet       log errors only\n"
                 "  --print-stats print the traffic counters when stopping\n",
                 self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    vel::RoomServerConfig config;
    bool printStats = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(argv[0]), 0;
        if (arg == "--print-stats") {
            printStats = true;
            continue;
        }
        if (arg == "--quiet") {
            // The lambda owns its copy of the stderr sink and passes on errors alone, so it can
            // outlive this loop iteration inside the config.
            config.log = [sink = vel::StderrServerLog()](vel::ServerLogLevel level, const std::string& text) {
                if (level == vel::ServerLogLevel::Error) sink(level, text);
            };
            continue;
        }
        // From here on an option needs a value, so one that stands alone has to be handled above
        // this line, as --quiet is.
        if (i + 1 >= argc) return Usage(argv[0]);
        const char* value = argv[++i];
        long n = 0;
        // Name and value are tested together, so a known option with a bad value falls through the
        // whole chain: "--port 70000" fails ReadNumber, matches no later name and reaches the
        // error branch. The casts lose nothing because ReadNumber has already bounded n.
        if (arg == "--port" && ReadNumber(value, 0, 65535, n)) config.port = static_cast<uint16_t>(n);
        else if (arg == "--bind") config.bindAddress = value;
        else if (arg == "--max-rooms" && ReadNumber(value, 1, 1000000, n)) config.room.maxRooms = static_cast<int>(n);
        else if (arg == "--timeout-ms" && ReadNumber(value, 100, 600000, n)) config.peerTimeoutMs = static_cast<uint32_t>(n);
        else if (arg == "--max-peers" && ReadNumber(value, 1, vel::kMaxServerPeers, n)) config.maxPeers = static_cast<size_t>(n);
        else if (arg == "--max-per-address" && ReadNumber(value, 0, 4095, n))
            config.room.maxPeersPerAddress = static_cast<size_t>(n);
        else if (arg == "--stream-wait-us" && ReadNumber(value, 0, 50000, n))
            config.room.streamWaitMicros = static_cast<uint32_t>(n);
        else if (arg == "--handshake-ms" && ReadNumber(value, 100, 600000, n))
            config.room.handshakeTimeoutMs = static_cast<uint32_t>(n);
        else {
            std::fprintf(stderr, "bad option or value: %s %s\n", arg.c_str(), value);
            return Usage(argv[0]);
        }
    }
    // Installed before Start, so a signal during start-up sets the flag and the loop below ends
    // before its first Poll.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    vel::RoomServer server(config);
    if (!server.Start()) return 1;
    while (!stopRequested) server.Poll(10);
    if (printStats) {
        // The casts below match %llu whatever integer type the counters have, since printf
        // converts nothing to fit its format.
        auto s = server.stats();
        auto t = server.traffic();
        std::printf("packets in %llu, dropped %llu (rate-limited %llu), refused writes %llu, relayed samples %llu, "
                    "stream messages %llu, rounds complete %llu, rounds timed out %llu, datagrams out %llu, in %llu\n",
                    (unsigned long long)s.packetsIn, (unsigned long long)s.droppedPackets,
                    (unsigned long long)s.rateLimited, (unsigned long long)s.refusedWrites,
                    (unsigned long long)s.relayedStreamEntries, (unsigned long long)s.streamDatagrams,
                    (unsigned long long)s.roundsComplete, (unsigned long long)s.roundsTimedOut,
                    (unsigned long long)t.packetsSent, (unsigned long long)t.packetsReceived);
        // These labels repeat the bounds RoomCore.cpp uses when it fills roundSpread and
        // timedOutMissing; change both places together.
        std::printf("complete rounds by spread <50us %llu, <100us %llu, <200us %llu, more %llu; timed-out rounds "
                    "missing 0: %llu, 1: %llu, 2: %llu, 3+: %llu\n",
                    (unsigned long long)s.roundSpread[0], (unsigned long long)s.roundSpread[1],
                    (unsigned long long)s.roundSpread[2], (unsigned long long)s.roundSpread[3],
                    (unsigned long long)s.timedOutMissing[0], (unsigned long long)s.timedOutMissing[1],
                    (unsigned long long)s.timedOutMissing[2], (unsigned long long)s.timedOutMissing[3]);
    }
    server.Stop();
    return 0;
}
