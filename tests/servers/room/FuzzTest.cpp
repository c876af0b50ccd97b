// Random, truncated, mutated and oversized packets fed to the server: nothing crashes,
// and a packet the decoder rejects changes nothing and gets no answer.
#include <gtest/gtest.h>

#include <random>

#include "RoomTestUtil.h"

using namespace vel;
using namespace vel::proto;

namespace {

std::vector<std::vector<uint8_t>> ValidPackets() {
    std::vector<ClientMessage> msgs = {
        Hello{kVersion, "app", "3", "fuzz"},
        JoinRandom{{{"mode", WireValue(0)}}, 0, "n", {{"teamId", WireValue(1)}}},
        CreateRoom{"", 8, true, true, {{"mode", WireValue(1)}}, {"mode"}, "n", {}},
        LeaveRoom{true},
        SetProperties{0, {{"Score2", WireValue(1.5f)}, {"list", WireValue(WireValue::Array{WireValue(1), WireValue("x")})}}},
        SetProperties{1, {{"teamId", WireValue(2)}}},
        SetNickName{"nick"},
        SetRoomFlags{false, true},
        RaiseEvent{1, Receivers::All, true, WireValue(WireValue::Array{WireValue("MP03"), WireValue(Vec3f{1, 2, 3})})},
        CallRpc{1000, "ApplyDamage", CallTarget::Others, 0, {WireValue(10.f)}},
        Instantiate{"Hawk", {1000, 1001}, {1, 2, 3}, {0, 0, 0, 1}, 0},
        DestroyView{1000},
        Stream{{{1000, 5, {1, 2, 3}, {0, 0, 0, 1}, {1, 0, 0}}, {7, 6, {0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0}}}},
        LoadLevel{"MP01"},
        RequestViewIds{},
    };
    std::vector<std::vector<uint8_t>> out;
    for (auto& m : msgs) out.push_back(Encode(m));
    return out;
}

} // namespace

TEST(RoomFuzz, RejectedPacketsLeaveNoTraceAndTheServerKeepsServing) {
    RoomHarness h;
    // Two players in a room with properties and an entity; a third peer that never greeted.
    h.Greet(1);
    h.Greet(2);
    h.Create(1);
    h.JoinRandom(2);
    int32_t first = h.LastJoined(1).viewIdStart;
    h.Send(1, Instantiate{"Hawk", {first}, {0, 10, 0}, {0, 0, 0, 1}, 0});
    h.Send(1, SetProperties{0, {{"joinCounter", WireValue(2)}}});
    h.core.OnConnect(3, "127.0.0.1:3");
    ASSERT_EQ(h.LastJoined(2).players.size(), 2u);

    const auto valid = ValidPackets();
    std::mt19937 rng(20240611);
    auto randomByte = [&] { return static_cast<uint8_t>(rng() & 0xff); };
    const RoomCore::PeerId peers[] = {1, 2, 3, 77}; // 77 never connected

    int rejected = 0, accepted = 0;
    for (int i = 0; i < 30000; ++i) {
        std::vector<uint8_t> bytes;
        switch (i % 5) {
        case 0: { // noise, with a type byte that is often a real one
            bytes.resize(rng() % 48);
            for (auto& b : bytes) b = randomByte();
            if (!bytes.empty() && rng() % 2) bytes[0] = static_cast<uint8_t>(1 + rng() % 14);
            break;
        }
        case 1: { // a valid message cut short
            const auto& v = valid[rng() % valid.size()];
            bytes.assign(v.begin(), v.begin() + static_cast<long>(rng() % v.size()));
            break;
        }
        case 2: { // a valid message with a few bytes changed
            bytes = valid[rng() % valid.size()];
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) bytes[rng() % bytes.size()] = randomByte();
            break;
        }
        case 3: { // a valid message with bytes added
            bytes = valid[rng() % valid.size()];
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) bytes.push_back(randomByte());
            break;
        }
        case 4: { // far too large
            bytes.assign(kMaxClientPacketBytes + 1 + rng() % 100, 0);
            bytes[0] = static_cast<uint8_t>(1 + rng() % 14);
            break;
        }
        }
        RoomCore::PeerId peer = peers[rng() % 4];
        ClientMessage decoded;
        const bool wellFormed = bytes.size() <= kMaxClientPacketBytes && Decode(bytes, decoded);
        const std::string before = h.core.Describe();
        const size_t sendsBefore = h.transport.sends;
        h.core.OnPacket(peer, static_cast<uint8_t>(rng() % 3), bytes);
        if (wellFormed) {
            ++accepted;
            continue;
        }
        ++rejected;
        ASSERT_EQ(h.core.Describe(), before) << "packet " << i << " changed the state";
        // The only answer to something malformed is the refusal of a handshake of another version.
        auto v = PeekHelloVersion(bytes);
        bool foreignHello = peer == 3 && v && *v != kVersion && bytes.size() <= kMaxClientPacketBytes;
        if (!foreignHello) ASSERT_EQ(h.transport.sends, sendsBefore) << "packet " << i << " was answered";
    }
    EXPECT_GT(rejected, 20000);
    EXPECT_GT(accepted, 0) << "some mutations stay well-formed and are handled as messages";
    EXPECT_EQ(h.transport.undecodable, 0u) << "whatever the server sent decodes";
    EXPECT_GE(h.core.stats().droppedPackets, static_cast<uint64_t>(rejected - 1000));

    // Still serving: a newcomer greets, joins, and hears about a property change.
    h.transport.Clear();
    h.Greet(9);
    EXPECT_EQ(h.transport.Of<Welcome>(9).size(), 1u);
    h.Send(9, CreateRoom{"after-fuzz", 8, true, true, {}, {}, "late", {}});
    ASSERT_EQ(h.LastJoined(9).roomName, "after-fuzz");
    h.Send(9, SetProperties{0, {{"done", WireValue(true)}}});
    EXPECT_EQ(h.transport.Of<PropertiesChanged>(9).size(), 1u);
}
