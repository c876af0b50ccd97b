// The client against a server that sends what a room server never should: creations
// with view 0 or with view numbers taken twice, and rotations that are not unit.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include "NetTestUtil.h"
#include "platform/core/Entity.h"
#include "platform/net/Protocol.h"

using namespace vel;
using namespace vel::proto;

namespace {

// A bare ENet host that answers the handshake and a join, then sends what it is told.
struct FakeServer {
    ENetHost* host = nullptr;
    // Set by Pump when a client connects and owned by the host. Send uses it unchecked, so nothing
    // may be sent before that.
    ENetPeer* client = nullptr;

    FakeServer() {
        enet_initialize();
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        // Port 0 lets the system pick a free one; port() then reads the number actually bound.
        a.port = 0;
        host = enet_host_create(&a, 4, kChannelCount, 0, 0);
    }
    ~FakeServer() {
        if (host) enet_host_destroy(host);
    }
    uint16_t port() const { return host->address.port; }

    // ENet copies the bytes into the packet, so the local buffer may go at return. The flush puts
    // the message on the wire now instead of at the next Pump. Delivery is reliable whichever
    // channel is given.
    void Send(const ServerMessage& m, uint8_t channel = kChannelReliable) {
        auto bytes = Encode(m);
        enet_peer_send(client, channel, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    void Pump() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) client = ev.peer;
            // Only a receive event carries a packet, so the others must skip both the decoding and
            // the destroy below. A packet that fails to decode is still destroyed.
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            ClientMessage m;
            if (Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m)) {
                if (std::holds_alternative<Hello>(m)) Send(Welcome{kVersion});
                if (std::holds_alternative<JoinRandom>(m)) {
                    PlayerInfo master{1, "master", "u1", {}, false}, me{2, "me", "u2", {}, false};
                    Send(Joined{"hostile", 8, true, true, false, {}, {}, 2, 1, {master, me}, 1500, 500, ""});
                }
            }
            enet_packet_destroy(ev.packet);
        }
    }
};

} // namespace

TEST(HostileServer, CreationsWithViewZeroOrTakenViewsAreIgnoredAndRotationsMadeUnit) {
    FakeServer server;
    ASSERT_NE(server.host, nullptr);
    NetPeer p;
    NetSettings s;
    s.port = server.port();
    s.appId = "hostile";
    s.gameVersion = "1";
    p.log.onConnected = [&] { p.client.JoinRandomRoom(); };
    ASSERT_TRUE(p.client.ConnectUsingSettings(s));
    auto pump = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            server.Pump();
            p.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more because the last of the 400 turns may be the one that made it true.
        return done();
    };
    ASSERT_TRUE(pump([&] { return p.client.InRoom(); }));

    // In order: view 0, one number twice within a single message, a rotation of length 3, a number
    // already in use, and a rotation of length 0. Only the third and the fifth may leave an entity
    // behind.
    server.Send(Instantiated{1, "Jet", {0}, {1, 2, 3}, {0, 0, 0, 1}, 0});
    server.Send(Instantiated{1, "Jet", {3000, 3000}, {1, 2, 3}, {0, 0, 0, 1}, 0});
    server.Send(Instantiated{1, "Jet", {3001}, {4, 5, 6}, {0, 0, 0, 3}, 0});
    server.Send(Instantiated{1, "Jet", {3001}, {7, 8, 9}, {0, 0, 0, 1}, 0}); // the same number again
    server.Send(Instantiated{1, "Jet", {3002}, {0, 0, 0}, {0, 0, 0, 0}, 0}); // no rotation at all
    // View 3002 comes from the last message. All five travel reliably on one channel and so in
    // order, which means the earlier four have been handled once it exists.
    ASSERT_TRUE(pump([&] { return p.client.FindView(3002) != nullptr; }));
    for (int i = 0; i < 5; ++i) p.Frame();

    EXPECT_EQ(p.client.FindView(0), nullptr);
    EXPECT_EQ(p.client.FindView(3000), nullptr);
    NetworkView* made = p.client.FindView(3001);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->entity().transform().position(), Vec3(4, 5, 6)) << "the first creation stands";
    EXPECT_NEAR(glm::length(made->entity().transform().rotation()), 1.f, 1e-6f);
    NetworkView* unturned = p.client.FindView(3002);
    ASSERT_NE(unturned, nullptr);
    // A zero rotation has no length to divide by; dividing anyway would give NaN, which also fails
    // this comparison.
    EXPECT_NEAR(glm::length(unturned->entity().transform().rotation()), 1.f, 1e-6f);
    // Counting the scene's roots catches an entity that was created but never registered under its
    // view number, which FindView could not show.
    size_t jets = 0;
    for (Entity* root : p.engine.scenes().GetActiveScene()->GetRootEntities())
        jets += root->GetComponent<NetworkView>() != nullptr;
    EXPECT_EQ(jets, 2u) << "nothing was made for the refused creations";
    p.client.Disconnect();
    p.Frame();
}
