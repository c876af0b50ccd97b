// libFuzzer target: the room server's packet handling. The input is a script of events
// from a handful of peers (connect, disconnect, time passing, packets); two peers start
// greeted in a room with an entity, so the fuzzer reaches the room's rules at once.
// Every message the server sends must decode, and no limit of the decoder may be passed.
#include <cstdint>
#include <cstdlib>

#include "FuzzSeeds.h"
#include "servers/room/RoomCore.h"

using namespace vel;
using namespace vel::proto;

namespace {

struct CheckingTransport : RoomCore::Transport {
    void Send(std::span<const RoomCore::PeerId>, uint8_t, bool, std::span<const uint8_t> bytes) override {
        ServerMessage m;
        if (bytes.size() > kMaxServerPacketBytes || !Decode(bytes, m)) std::abort();
    }
    void Disconnect(RoomCore::PeerId, uint32_t) override {}
};

void Feed(RoomCore& core, RoomCore::PeerId peer, const ClientMessage& m) {
    auto bytes = Encode(m);
    core.OnPacket(peer, kChannelReliable, bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Seeds in the script form: each message once, as a packet from the second player.
    const char* dir = std::getenv("VELTRANE_FUZZ_SEEDS");
    if (!dir) return 0;
    int i = 0;
    for (auto& m : vel::fuzz::ClientSeeds()) {
        auto bytes = Encode(m);
        std::vector<uint8_t> script = {0, 1, uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)};
        script.insert(script.end(), bytes.begin(), bytes.end());
        script.insert(script.end(), {3, 0, 0, 0});
        std::string path = std::string(dir) + "/room-" + std::to_string(i++);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingTransport transport;
    RoomConfig config;
    config.maxRooms = 4;
    config.maxEntitiesPerPlayer = 8;
    config.flood.logLinesPerSecond = 0;
    RoomCore core(config, transport, [](ServerLogLevel, const std::string&) {});
    uint64_t now = 1000000;
    core.Advance(now);
    for (RoomCore::PeerId p : {1u, 2u}) {
        core.OnConnect(p, "127.0.0.1:" + std::to_string(p));
        Feed(core, p, Hello{kVersion, "app", "3", "u"});
    }
    Feed(core, 1, CreateRoom{"", 8, true, true, {{"mpMode", WireValue(0)}}, {"mpMode"}, "a", {}});
    Feed(core, 2, JoinRandom{{{"mpMode", WireValue(0)}}, 0, "b", {}});
    Feed(core, 2, Instantiate{"Hawk", {kFirstAllocatedViewId + 500}, {}, {}, 0});

    // Script: [op][peer][len lo][len hi][bytes...]; op 0 packet, 1 connect, 2 disconnect, 3 time.
    size_t at = 0;
    while (at + 4 <= size) {
        uint8_t op = data[at] & 3;
        RoomCore::PeerId peer = 1 + data[at + 1] % 4;
        size_t len = std::min<size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        std::span<const uint8_t> bytes(data + at + 4, len);
        at += 4 + len;
        switch (op) {
        case 0: core.OnPacket(peer, bytes.empty() ? 0 : bytes[0] % kChannelCount, bytes); break;
        case 1: core.OnConnect(peer, "127.0.0." + std::to_string(peer) + ":9"); break;
        case 2: core.OnDisconnect(peer, len % 2 == 0); break;
        case 3: now += 1000ull * (len + 1) * 37; core.Advance(now); break;
        }
        core.Flush(op == 3);
    }
    core.Flush(true);
    return 0;
}
