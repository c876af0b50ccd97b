// Floods over UDP: one member sending far beyond its allowance is cut down to it and then
// disconnected, while another room keeps its traffic; connections that never greet are
// closed, one address holds only so many, and a newcomer always finds a slot.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "RawClient.h"

using namespace vel;
using namespace vel::proto;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::unique_ptr<RawClient> Seated(uint16_t port, int32_t group, bool create) {
    auto c = std::make_unique<RawClient>(port);
    EXPECT_TRUE(c->Greet());
    if (create)
        c->Send(CreateRoom{"", 8, true, true, {{"group", WireValue(group)}}, {"group"}, "c", {}});
    else
        c->Send(JoinRandom{{{"group", WireValue(group)}}, 0, "j", {}});
    EXPECT_TRUE(c->Wait<Joined>());
    return c;
}

// Many connections from one host that only connect, and what became of each.
struct Crowd {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;
    std::map<ENetPeer*, uint32_t> closed; // with the reason
    size_t connected = 0;

    Crowd(const char* fromIp, uint16_t port, size_t count) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, fromIp);
        host = enet_host_create(&local, count, kChannelCount, 0, 0);
        ENetAddress server{};
        enet_address_set_host_ip(&server, "127.0.0.1");
        server.port = port;
        for (size_t i = 0; host && i < count; ++i) peers.push_back(enet_host_connect(host, &server, kChannelCount, 0));
    }
    ~Crowd() {
        if (host) enet_host_destroy(host);
    }
    void Pump() {
        ENetEvent ev;
        while (host && enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) ++connected;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) closed[ev.peer] = ev.data;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    }
    size_t ClosedWith(RefusalReason r) const {
        size_t n = 0;
        for (auto& [p, why] : closed) n += why == static_cast<uint32_t>(r);
        return n;
    }
};

} // namespace

TEST(Floods, OneMembersFloodIsCutToItsAllowanceAndOtherRoomsKeepTheirTraffic) {
    struct Kind {
        const char* what;
        double allowance; // messages a second that reach the room-mate
        double rate;      // messages a second sent; 0: as fast as the client can
        std::function<void(RawClient&, int32_t view)> sendOne;
        std::function<size_t(RawClient&)> relayed; // what the room-mate got of it
    };
    const Kind kinds[] = {
        {"transforms", 120, 0,
         [](RawClient& c, int32_t view) {
             c.Send(Stream{{{view, 1, {1, 2, 3}, {0, 0, 0, 1}, {}}}}, kChannelStream, false);
         },
         [](RawClient& c) {
             size_t n = 0;
             for (auto& s : c.Of<Stream>()) n += s.entries.size();
             return n;
         }},
        {"refused writes", 60, 0,
         [](RawClient& c, int32_t) { c.Send(SetProperties{0, {{"joinCounter", WireValue(9)}}}); },
         [](RawClient& c) { return c.Of<PropertiesChanged>().size(); }},
        {"tiny events", 240, 0,
         [](RawClient& c, int32_t) { c.Send(RaiseEvent{7, Receivers::Others, false, WireValue()}, kChannelUnreliable, false); },
         [](RawClient& c) { return c.Of<EventReceived>().size(); }},
        // Five times the allowance: not cut at once, but after two seconds of it.
        {"transforms at five times the allowance", 120, 600,
         [](RawClient& c, int32_t view) {
             c.Send(Stream{{{view, 1, {1, 2, 3}, {0, 0, 0, 1}, {}}}}, kChannelStream, false);
         },
         [](RawClient& c) {
             size_t n = 0;
             for (auto& s : c.Of<Stream>()) n += s.entries.size();
             return n;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        LogLines log;
        RoomServerConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        config.log = log.Sink();
        config.room.flood.breachSecondsToDisconnect = 2;
        config.room.flood.logLinesPerSecond = 20;
        RoomServer server(config);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.RunInBackground());
        auto mate = Seated(server.port(), 1, true);
        auto flooder = Seated(server.port(), 1, false);
        auto otherSender = Seated(server.port(), 2, true);
        auto otherReceiver = Seated(server.port(), 2, false);
        int32_t floodView = flooder->Of<Joined>().at(0).viewIdStart;
        int32_t otherView = otherSender->Of<Joined>().at(0).viewIdStart;
        flooder->Send(Instantiate{"Hawk", {floodView}, {}, {}, 0});
        otherSender->Send(Instantiate{"Hawk", {otherView}, {}, {}, 0});
        ASSERT_TRUE(otherReceiver->Wait<Instantiated>());
        ASSERT_TRUE(mate->Wait<Instantiated>());

        // The flood: as fast as the client can queue, for at most 4 s or until cut off; the
        // other room streams at 20 Hz meanwhile.
        const size_t linesBefore = log.Count();
        auto start = Clock::now();
        int sentOther = 0;
        uint64_t flooded = 0;
        while (Since(start) < 4 && !flooder->closed) {
            int batch = kind.rate > 0 ? static_cast<int>(Since(start) * kind.rate - static_cast<double>(flooded)) : 200;
            for (int i = 0; i < batch; ++i, ++flooded) kind.sendOne(*flooder, floodView);
            flooder->Pump(0);
            if (kind.rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (Since(start) * 20 > sentOther) {
                otherSender->Send(Stream{{{otherView, uint32_t(sentOther), {0, 0, 0}, {0, 0, 0, 1}, {}}}},
                                  kChannelStream, false);
                ++sentOther;
            }
            mate->Pump(0);
            otherSender->Pump(0);
            otherReceiver->Pump(0);
        }
        double seconds = Since(start);
        mate->Pump(50);
        otherReceiver->Pump(50);
        EXPECT_TRUE(flooder->closed) << "disconnected after a sustained breach (" << flooded << " sent in " << seconds
                                     << " s)";
        EXPECT_EQ(flooder->closeReason, static_cast<uint32_t>(RefusalReason::RateLimited));
        EXPECT_GT(flooded, 4 * kind.allowance * seconds) << "the flood was a flood";
        if (kind.rate > 0) EXPECT_GT(seconds, 1.5) << "a moderate flood is borne for a while";
        // The room-mate got no more than the allowance (its burst included).
        EXPECT_LE(kind.relayed(*mate), kind.allowance * (seconds + 2) * 1.1);
        // The other room kept its traffic (a generous bound: this one thread also drives the
        // flood; the latency figures are the benchmark's).
        size_t got = 0;
        for (auto& s : otherReceiver->Of<Stream>()) got += s.entries.size();
        EXPECT_GE(got, static_cast<size_t>(sentOther * 0.5)) << got << " of " << sentOther;
        EXPECT_GT(server.stats().rateLimited, 0u);
        EXPECT_EQ(server.stats().floodDisconnects, 1u);
        // Said once per peer, unless the refusals before had used up what the log may take.
        EXPECT_TRUE(log.Contains("sends faster than allowed") || server.stats().suppressedLogLines > 0);
        // 20 lines a second and a burst of 40, and a line saying how many were left out.
        EXPECT_LE(log.Count() - linesBefore, 20 * (seconds + 0.2) + 40 + 5) << "the log is itself limited";
        server.Stop();
    }
}

TEST(Floods, IdleConnectionsAreClosedAndANewcomerAlwaysGetsIn) {
    LogLines log;
    RoomServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.log = log.Sink();
    config.maxPeers = 64;
    config.room.maxPeersPerAddress = 20;
    config.room.handshakeTimeoutMs = 1500;
    RoomServer server(config);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.RunInBackground());

    std::vector<std::unique_ptr<Crowd>> crowds;
    auto pumpUntil = [&](const std::function<bool()>& done, double seconds) {
        auto start = Clock::now();
        while (!done() && Since(start) < seconds) {
            for (auto& c : crowds) c->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    auto closed = [&](std::optional<RefusalReason> why = std::nullopt) {
        size_t n = 0;
        for (auto& c : crowds) n += why ? c->ClosedWith(*why) : c->closed.size();
        return n;
    };
    // One address: beyond its 20 connections the rest are refused.
    crowds.push_back(std::make_unique<Crowd>("127.0.0.2", server.port(), 30));
    ASSERT_TRUE(pumpUntil([&] { return closed(RefusalReason::TooManyConnections) == 10; }, 2));
    // Two more addresses fill the server up to the 4 slots it keeps for newcomers (64 in all).
    crowds.push_back(std::make_unique<Crowd>("127.0.0.3", server.port(), 20));
    crowds.push_back(std::make_unique<Crowd>("127.0.0.4", server.port(), 20));
    ASSERT_TRUE(pumpUntil([&] { return server.stats().peers == 60; }, 2)) << server.stats().peers;
    // Each further connection closes the oldest that never greeted.
    crowds.push_back(std::make_unique<Crowd>("127.0.0.5", server.port(), 10));
    ASSERT_TRUE(pumpUntil([&] { return server.stats().evictedPending == 10; }, 2)) << server.stats().evictedPending;
    EXPECT_TRUE(pumpUntil([&] { return closed(RefusalReason::HandshakeTimeout) == 10; }, 2))
        << closed(RefusalReason::HandshakeTimeout);
    EXPECT_EQ(server.stats().peers, 60u);

    // While they sit there, a player connects, greets and plays.
    RawClient player(server.port());
    ASSERT_TRUE(player.Greet());
    player.Send(CreateRoom{"", 8, true, true, {}, {}, "newcomer", {}});
    EXPECT_TRUE(player.Wait<Joined>());

    // None of the idle ones outlives the handshake deadline; the player stays.
    EXPECT_TRUE(pumpUntil([&] {
        player.Pump(0);
        return closed() == 80;
    }, 4)) << closed();
    EXPECT_EQ(server.stats().evictedPending, 11u) << "the player's own connection made one more make way";
    EXPECT_EQ(server.stats().handshakeTimeouts, 59u);
    EXPECT_FALSE(player.closed);
    EXPECT_EQ(server.stats().peers, 1u);
    server.Stop();
}

TEST(Floods, APeerThatCannotKeepUpIsDroppedBeforeItsQueueHoldsTheServer) {
    LogLines log;
    RoomServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.log = log.Sink();
    config.maxQueuedBytes = 48 * 1024;
    RoomServer server(config);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.RunInBackground());
    auto sender = Seated(server.port(), 1, true);
    auto stuck = Seated(server.port(), 1, false);
    // The stuck player stops reading (and so acknowledging); its room-mate keeps sending
    // reliable events to it, within the allowance.
    auto start = Clock::now();
    int sent = 0;
    while (Since(start) < 8 && !log.Contains("cannot keep up")) {
        if (Since(start) * 50 > sent) {
            sender->Send(RaiseEvent{3, Receivers::Others, true, WireValue(std::string(1000, 'e'))});
            ++sent;
        }
        sender->Pump(1);
    }
    EXPECT_TRUE(log.Contains("cannot keep up")) << sent << " events sent";
    EXPECT_TRUE(stuck->Until([&] { return stuck->closed; }, 3));
    EXPECT_EQ(stuck->closeReason, static_cast<uint32_t>(RefusalReason::TooSlow));
    EXPECT_TRUE(sender->Until([&] { return !sender->Of<PlayerLeft>().empty(); }, 2)) << "the room is told";
    server.Stop();
}
