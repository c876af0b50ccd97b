// Random, truncated, mutated and oversized packets fed to the server: nothing crashes,
// and a packet the decoder rejects changes nothing and gets no answer.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "RoomTestUtil.h"

using namespace vel;
using namespace vel::proto;

namespace {

// Encodes fifteen samples covering fourteen kinds of client message, with SetProperties present
// twice: once for the room (target 0) and once for a player (target 1). The fuzz loop cuts,
// changes and extends these, so each must encode to at least one byte, because the loop takes
// remainders by their size.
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
    // 30,000 packets in no time at all: the peers are not cut off for flooding here.
    RoomConfig config;
    config.flood.floodSecondsToDisconnect = 0;
    RoomHarness h(config);
    // Two players in a room with properties and an entity; a third peer that never greeted.
    h.Greet(1);
    h.Greet(2);
    h.Create(1);
    h.JoinRandom(2);
    // The start of peer 1's own block of view numbers, so the creation below uses a number that
    // peer may use.
    int32_t first = h.LastJoined(1).viewIdStart;
    h.Send(1, Instantiate{"Hawk", {first}, {0, 10, 0}, {0, 0, 0, 1}, 0});
    h.Send(1, SetProperties{0, {{"joinCounter", WireValue(2)}}});
    h.core.OnConnect(3, "127.0.0.1:3");
    ASSERT_EQ(h.LastJoined(2).players.size(), 2u);

    const auto valid = ValidPackets();
    // The seed is fixed, so a packet number in a failure message stands for the same bytes on the
    // next run. Adding or removing a draw shifts every packet after it.
    std::mt19937 rng(20240611);
    auto randomByte = [&] { return static_cast<uint8_t>(rng() & 0xff); };
    const RoomCore::PeerId peers[] = {1, 2, 3, 77}; // 77 never connected

    int rejected = 0, accepted = 0;
    // The remainder by 5 gives each kind of damage exactly 6,000 of the 30,000 packets.
    for (int i = 0; i < 30000; ++i) {
        std::vector<uint8_t> bytes;
        switch (i % 5) {
        case 0: { // noise, with a type byte that is often a real one
            // The length runs from 0 to 47, so an empty packet is among the inputs and the type
            // byte below needs its emptiness check.
            bytes.resize(rng() % 48);
            for (auto& b : bytes) b = randomByte();
            if (!bytes.empty() && rng() % 2) bytes[0] = static_cast<uint8_t>(1 + rng() % 14);
            break;
        }
        case 1: { // a valid message cut short
            const auto& v = valid[rng() % valid.size()];
            // The remainder is always below the full size, so at least the last byte is lost, and
            // a remainder of 0 gives an empty packet.
            bytes.assign(v.begin(), v.begin() + static_cast<long>(rng() % v.size()));
            break;
        }
        case 2: { // a valid message with a few bytes changed
            bytes = valid[rng() % valid.size()];
            // One to three writes, which may hit the same position or put back the same value. The
            // result can therefore still be a valid message, which is why it is decoded again
            // below instead of being counted as rejected.
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) bytes[rng() % bytes.size()] = randomByte();
            break;
        }
        case 3: { // a valid message with bytes added
            bytes = valid[rng() % valid.size()];
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) bytes.push_back(randomByte());
            break;
        }
        case 4: { // far too large
            // From 1 to 100 bytes above the limit.
            bytes.assign(kMaxClientPacketBytes + 1 + rng() % 100, 0);
            bytes[0] = static_cast<uint8_t>(1 + rng() % 14);
            break;
        }
        }
        RoomCore::PeerId peer = peers[rng() % 4];
        ClientMessage decoded;
        // The test decides for itself what counts as malformed, with the same decoder. The size is
        // compared first, so an oversized packet is never decoded here.
        const bool wellFormed = bytes.size() <= kMaxClientPacketBytes && Decode(bytes, decoded);
        // Both snapshots are taken right before the packet goes in, so any difference afterwards
        // belongs to this packet alone.
        const std::string before = h.core.Describe();
        const size_t sendsBefore = h.transport.sends;
        h.core.OnPacket(peer, static_cast<uint8_t>(rng() % 3), bytes);
        // A well-formed packet may rightly change the state or be answered, so it is only counted.
        if (wellFormed) {
            ++accepted;
            continue;
        }
        ++rejected;
        ASSERT_EQ(h.core.Describe(), before) << "packet " << i << " changed the state";
        // The only answer to something malformed is the refusal of a handshake of another version.
        auto v = PeekHelloVersion(bytes);
        // Only peer 3 can qualify: 1 and 2 have already greeted and 77 never connected. The
        // version is peeked from bytes that fail to decode as a whole, for instance a Hello with a
        // changed version and a broken tail. The state must still be unchanged in that case; only
        // the check on sends is waived.
        bool foreignHello = peer == 3 && v && *v != kVersion && bytes.size() <= kMaxClientPacketBytes;
        if (!foreignHello) ASSERT_EQ(h.transport.sends, sendsBefore) << "packet " << i << " was answered";
    }
    // The oversized packets give 6,000 rejections, so more than 14,000 of the other 24,000 must
    // fail to decode as well.
    EXPECT_GT(rejected, 20000);
    EXPECT_GT(accepted, 0) << "some mutations stay well-formed and are handled as messages";
    EXPECT_EQ(h.transport.undecodable, 0u) << "whatever the server sent decodes";
    EXPECT_GE(h.core.stats().droppedPackets, static_cast<uint64_t>(rejected - 1000));

    // Still serving: a newcomer greets, joins, and hears about a property change.
    h.transport.Clear();
    h.Greet(9);
    EXPECT_EQ(h.transport.Of<Welcome>(9).size(), 1u);
    // The newcomer makes its own room because the fuzzed messages may have emptied or closed the
    // first one. The distinct name proves that the join answers this request.
    h.Send(9, CreateRoom{"after-fuzz", 8, true, true, {}, {}, "late", {}});
    ASSERT_EQ(h.LastJoined(9).roomName, "after-fuzz");
    h.Send(9, SetProperties{0, {{"done", WireValue(true)}}});
    EXPECT_EQ(h.transport.Of<PropertiesChanged>(9).size(), 1u);
}

// Random but well-formed traffic from many peers, sized up to the decoder's limits: the
// server's state grows as large as it lets it, and every message it sends decodes.
TEST(RoomFuzz, WhateverTheStateEverythingTheServerSendsDecodes) {
    // Fourteen peers compete for six rooms, so creation also runs into the room limit.
    RoomHarness h({.maxRooms = 6});
    std::mt19937 rng(77);
    // Returns 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto text = [&](size_t most) {
        // A quarter of the strings have exactly the longest length, the rest 0 to 23 characters.
        // With most = 40, a draw of 30 gives 30 % 24 = 6.
        size_t n = pick(4) == 0 ? most : static_cast<size_t>(pick(static_cast<int>(most) + 1) % 24);
        std::string s(n, 'a');
        for (auto& c : s) c = static_cast<char>('a' + pick(26));
        return s;
    };
    // A std::function, so that the lambda can call itself. From depth 3 on, the pick stops at 5
    // and no array can come up, so value(0) nests arrays at most three deep.
    std::function<WireValue(int)> value = [&](int depth) -> WireValue {
        switch (pick(depth < 3 ? 7 : 6)) {
        case 0: return WireValue();
        case 1: return WireValue(static_cast<int32_t>(rng()));
        case 2: return WireValue(static_cast<float>(pick(1000)) / 7.f);
        case 3: return WireValue(pick(2) == 0);
        case 4: return WireValue(text(kMaxTextBytes));
        case 5: return WireValue(Vec3f{1, 2, 3});
        default: {
            WireValue::Array a(static_cast<size_t>(pick(pick(8) == 0 ? 200 : 5)));
            for (auto& x : a) x = value(depth + 1);
            return WireValue(std::move(a));
        }
        }
    };
    // Repeated keys overwrite each other, so the table can end up smaller than n. The small pool
    // of "k" names and "teamId" makes later writes replace or remove existing keys as well as add
    // new ones.
    auto props = [&](int most) {
        WireProps p;
        int n = pick(4) == 0 ? most : pick(6);
        for (int i = 0; i < n; ++i) {
            std::string key = pick(5) == 0 ? text(kMaxTextBytes) : (pick(3) == 0 ? "teamId" : "k" + std::to_string(pick(300)));
            p[key] = value(0);
        }
        return p;
    };
    constexpr RoomCore::PeerId kPeers = 14;
    // Indexed by peer number, so slot 0 stays unused. A value of 0 means that the peer has not
    // been seen joining yet.
    std::vector<int32_t> blockStart(kPeers + 1, 0);
    size_t handled = 0;
    for (int step = 0; step < 12000; ++step) {
        RoomCore::PeerId peer = 1 + static_cast<RoomCore::PeerId>(pick(kPeers));
        ClientMessage m;
        switch (pick(16)) {
        // Connects and disconnects skip the rest of the step. Whatever they made the server send
        // is covered by the next check, since the undecodable count is a running one.
        case 0: h.core.OnConnect(peer, "127.0.0." + std::to_string(peer) + ":1"); continue;
        case 1: h.core.OnDisconnect(peer, pick(2) == 0); continue;
        case 2: m = Hello{kVersion, text(kMaxTextBytes), pick(3) ? "3" : text(40), text(kMaxTextBytes)}; break;
        case 3: m = CreateRoom{pick(3) ? "" : text(kMaxTextBytes), static_cast<uint8_t>(pick(12)), pick(4) != 0, pick(4) != 0,
                               props(128), {"k1", text(kMaxTextBytes)}, text(kMaxTextBytes), props(128)};
            break;
        case 4: m = JoinRandom{pick(2) ? WireProps{} : props(3), 0, text(kMaxTextBytes), props(128)}; break;
        case 5: m = SetProperties{pick(3) == 0 ? 0 : pick(12), props(128)}; break;
        case 6: m = SetNickName{text(kMaxTextBytes)}; break;
        case 7: m = SetRoomFlags{pick(2) == 0, pick(2) == 0}; break;
        case 8: m = RaiseEvent{static_cast<uint8_t>(pick(256)), static_cast<Receivers>(pick(3)), pick(2) == 0, value(0)}; break;
        case 9: {
            WireValue::Array args(static_cast<size_t>(pick(5)));
            for (auto& a : args) a = value(1);
            m = CallRpc{1000 + pick(3000), text(kMaxTextBytes), static_cast<CallTarget>(pick(3)), pick(10), args};
            break;
        }
        case 10: {
            std::vector<int32_t> ids;
            int32_t base = blockStart[peer] ? blockStart[peer] : 1000;
            // One to five numbers drawn independently, so a request can also repeat a number.
            for (int i = pick(5) + 1; i > 0; --i) ids.push_back(base + pick(600));
            m = Instantiate{pick(6) ? "Hawk" : text(kMaxTextBytes), ids, {float(pick(100)), 0, 0},
                            {0, 0, float(pick(3)), float(pick(3))}, 0};
            break;
        }
        case 11: m = DestroyView{1000 + pick(3000)}; break;
        case 12: {
            Stream s;
            for (int i = pick(40); i > 0; --i)
                s.entries.push_back({(blockStart[peer] ? blockStart[peer] : 1000) + pick(600), uint32_t(step),
                                     {1, 2, 3}, {0, 0, 0, 1}, {}, static_cast<uint8_t>(1 + pick(7))});
            m = s;
            break;
        }
        case 13: m = LoadLevel{text(kMaxTextBytes)}; break;
        case 14: m = RequestViewIds{}; break;
        default: m = LeaveRoom{pick(2) == 0}; break;
        }
        auto bytes = Encode(m);
        // Two full property tables can exceed the receive limit. Such packets are left out, as
        // this test is about well-formed traffic.
        if (bytes.size() > kMaxClientPacketBytes) continue;
        // Time follows the step number, so skipped steps still move the clock and the whole run
        // spans 36 seconds of server time.
        h.core.Advance(static_cast<uint64_t>(step) * 3000); // 3 ms a step
        h.core.OnPacket(peer, kChannelReliable, bytes);
        h.core.Flush(true);
        ++handled;
        // Remember a block of the peer's own numbers, so some creations and streams are its.
        for (auto& j : h.transport.Of<Joined>(peer)) blockStart[peer] = j.viewIdStart;
        // Erased only after the Joined messages above were read. Other peers' inboxes wait for a
        // step of their own.
        h.transport.inbox.erase(peer);
        ASSERT_EQ(h.transport.undecodable, 0u) << "step " << step;
    }
    // Two of the sixteen picks carry no packet, which leaves about 10,500 steps; more than 8,000
    // must also pass the size check.
    EXPECT_GT(handled, 8000u);
    // Growth has to end in refused writes, not in messages too large to send.
    EXPECT_EQ(h.core.stats().unsendable, 0u);
    EXPECT_GT(h.core.stats().refusedWrites, 0u) << "the traffic reached the limits";
}
