#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "flight/SimpleFlight.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/core/Engine.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "servers/room/RoomServer.h"

using namespace vel;

namespace {
const char* kJet = R"({"name": "Jet", "tag": "PlayerAircraft", "components": [
    {"type": "NetworkView"}, {"type": "SimpleInput"}, {"type": "SimpleFlight"}, {"type": "SimpleRelay"}]})";

struct Peer {
    Engine engine;
    NetClient client{engine};
    Ref<SimpleOutputManager> som;
    Peer(uint16_t port, bool withOutput) {
        EngineScope scope(engine);
        engine.scenes().RegisterTemplateText("Jet", kJet);
        if (withOutput) som = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
        client.ConnectUsingSettings({"127.0.0.1", port, "veltrane-test", "3"});
    }
    void Frame() { engine.Frame(1.f / 60.f); }
};

bool Pump(std::initializer_list<Peer*> peers, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (Peer* p : peers) p->Frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace

TEST(RemoteCopy, NeverPublishesAndIsRetaggedByTeam) {
    RoomServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    cfg.log = [](ServerLogLevel, const std::string&) {};
    RoomServer server(cfg);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.RunInBackground());
    Peer owner(server.port(), true), other(server.port(), true);
    ASSERT_TRUE(Pump({&owner, &other}, [&] { return owner.client.IsConnectedAndReady() && other.client.IsConnectedAndReady(); }));
    {
        EngineScope s(owner.engine);
        ASSERT_TRUE(owner.client.CreateRoom("", {}));
    }
    ASSERT_TRUE(Pump({&owner, &other}, [&] { return owner.client.InRoom(); }));
    {
        EngineScope s(other.engine);
        ASSERT_TRUE(other.client.JoinRandomRoom());
    }
    ASSERT_TRUE(Pump({&owner, &other}, [&] { return other.client.InRoom(); }));
    {
        EngineScope s(owner.engine);
        ASSERT_TRUE(owner.client.SetLocalPlayerProperties({{"teamId", Value(1)}}));
        Entity* jet = owner.client.Instantiate("Jet", {0, 500, 0}, Quaternion::Identity());
        ASSERT_NE(jet, nullptr);
    }
    Entity* copy = nullptr;
    ASSERT_TRUE(Pump({&owner, &other}, [&] {
        EngineScope s(other.engine);
        copy = FindEntity("Jet");
        return copy != nullptr;
    }));
    for (int i = 0; i < 30; ++i) {
        owner.Frame();
        other.Frame();
    }
    ASSERT_TRUE(owner.som);
    EXPECT_EQ(owner.som->aircraftPosition, Vec3(0, 500, 0)) << "the owner's relay writes into the owner's singleton";
    EngineScope s(other.engine);
    ASSERT_TRUE(other.som);
    EXPECT_TRUE(IsRemoteInstance(*copy->GetComponent<SimpleRelay>()));
    EXPECT_EQ(other.som->aircraftPosition, Vec3(0.f)) << "a remote copy's relay never writes";
    EXPECT_EQ(other.som->aircraftSpeed, 0.f);
    EXPECT_EQ(copy->tag(), "Enemy") << "the owner's team differs from ours";
    ASSERT_TRUE(other.som);
    EXPECT_FALSE(IsRemoteInstance(*other.som)) << "a component without a view is never remote";
}
