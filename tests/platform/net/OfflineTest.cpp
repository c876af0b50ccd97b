/*
 * Drives one network client in offline mode and checks that entity creation, remote calls, rooms,
 * properties and events work with no server behind them. The fixture switches offline mode on and
 * runs a frame, so its tests start with the connected callback already counted. Creation, remote
 * calls and property changes show their result at once, while events are seen only after another
 * frame, which is why Frame calls stand between some steps. The last test builds its own peer and
 * leaves offline mode off.
 */
#include <gtest/gtest.h>

#include "NetTestUtil.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"

using namespace vel;

// Offline mode: the whole service works locally with no server.
class Offline : public ::testing::Test {
protected:
    NetPeer peer;
    void SetUp() override {
        peer.client.SetOfflineMode(true);
        peer.Frame();
    }
};

TEST_F(Offline, ReportsConnectedAndCreatesEntitiesTheLocalPlayerOwns) {
    EXPECT_EQ(peer.log.connected, 1);
    EXPECT_TRUE(peer.client.IsConnectedAndReady());
    EXPECT_FALSE(peer.client.InRoom());
    // Outside a room the local player's number is -1, even though entities can already be created;
    // joining a room offline makes it 1.
    EXPECT_EQ(peer.client.LocalPlayerNumber(), -1);

    Entity* jet = peer.client.Instantiate("Jet", Vec3(1, 2, 3), Quat(1, 0, 0, 0));
    ASSERT_NE(jet, nullptr);
    auto* view = jet->GetComponent<NetworkView>();
    auto* probe = jet->GetComponent<NetProbe>();
    EXPECT_GE(view->viewID, 1000);
    EXPECT_TRUE(view->IsMine());
    EXPECT_FALSE(view->IsSceneView());
    EXPECT_EQ(probe->viewAtAwake, view->viewID) << "the view number is known before Awake";
    EXPECT_FALSE(probe->remoteAtAwake);
    EXPECT_FALSE(IsRemoteInstance(*probe));
    EXPECT_EQ(peer.client.FindView(view->viewID), view);
    EXPECT_EQ(jet->transform().position(), Vec3(1, 2, 3));

    // Wing has a view on its root and another on its child, so one creation must hand out two
    // numbers, both different from the jet's.
    Entity* second = peer.client.Instantiate("Wing", Vec3(0.f), Quat(1, 0, 0, 0));
    ASSERT_NE(second, nullptr);
    auto views = second->GetComponentsInChildren<NetworkView>();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_NE(views[0]->viewID, views[1]->viewID);
    EXPECT_NE(views[0]->viewID, view->viewID);

    // The number is copied first, so the lookup after Destroy does not have to read it from a view
    // whose entity is gone.
    const int jetId = view->viewID;
    EXPECT_TRUE(peer.client.Destroy(jet));
    EXPECT_TRUE(jet->IsDestroyed());
    EXPECT_EQ(peer.client.FindView(jetId), nullptr);
}

// Both failures return null: a known template that carries no view, and a name that was never
// registered.
TEST_F(Offline, CreationOfATemplateWithoutViewFails) {
    LogCapture logs;
    EXPECT_EQ(peer.client.Instantiate("Plain", Vec3(0.f), Quat(1, 0, 0, 0)), nullptr);
    EXPECT_TRUE(logs.Contains("has no NetworkView", LogLevel::Error));
    EXPECT_EQ(peer.client.Instantiate("NoSuchTemplate", Vec3(0.f), Quat(1, 0, 0, 0)), nullptr);
}

TEST_F(Offline, RemoteCallsRunLocallyByTarget) {
    Entity* jet = peer.client.Instantiate("Jet", Vec3(0.f), Quat(1, 0, 0, 0));
    auto* view = jet->GetComponent<NetworkView>();
    auto* probe = jet->GetComponent<NetProbe>();
    EXPECT_TRUE(view->RPC("Hit", RpcTarget::All, {Value(2.5f)}));
    ASSERT_EQ(probe->hits, std::vector<float>{2.5f}) << "to all runs at once";
    EXPECT_EQ(probe->senders, std::vector<int>{-1});
    // The int 1 is converted to the float parameter, so hits now holds 2.5 and 1.
    EXPECT_TRUE(view->RPC("Hit", RpcTarget::MasterClient, {Value(1)}));
    EXPECT_EQ(probe->hits.size(), 2u) << "offline the local player is the master client; an int fits a float";
    // A call with no receivers still returns true; only the unchanged count shows that nothing
    // ran.
    EXPECT_TRUE(view->RPC("Hit", RpcTarget::Others, {Value(9.f)}));
    EXPECT_EQ(probe->hits.size(), 2u) << "there are no others";
    // The number passed here is -1, and a call addressed to it still reaches the local player.
    EXPECT_TRUE(view->RpcToPlayer("Ping", peer.client.LocalPlayerNumber()));
    EXPECT_EQ(probe->pings.size(), 1u);

    LogCapture logs;
    // The return value tells only whether the arguments can be sent. A rotation cannot, so this is
    // false; an unknown operation or a wrong argument count is found when the call is run, so
    // those two return true and leave an error in the log.
    EXPECT_FALSE(view->RPC("Hit", RpcTarget::All, {Value(Quat(1, 0, 0, 0))}));
    EXPECT_TRUE(logs.Contains("cannot travel", LogLevel::Error));
    EXPECT_TRUE(view->RPC("Missing", RpcTarget::All));
    EXPECT_TRUE(logs.Contains("has an operation of that name", LogLevel::Error));
    EXPECT_TRUE(view->RPC("Hit", RpcTarget::All));
    EXPECT_TRUE(logs.Contains("expects 1 argument(s), got 0", LogLevel::Error));
    // None of the three bad calls reached Hit, so the count is still the 2 from before.
    EXPECT_EQ(probe->hits.size(), 2u);
}

TEST_F(Offline, RoomsPropertiesAndEventsStayLocal) {
    peer.client.SetLocalPlayerProperties({{"teamId", Value(2)}});
    EXPECT_EQ(peer.client.LocalPlayer().properties.at("teamId").AsInt(), 2) << "kept before any room";
    EXPECT_FALSE(peer.client.SetRoomProperties({{"mpMode", Value(0)}})) << "no room yet";

    ASSERT_TRUE(peer.client.JoinRandomRoom({{"mpMode", Value(1)}}));
    peer.Frame();
    EXPECT_EQ(peer.log.joined, 1);
    ASSERT_TRUE(peer.client.InRoom());
    EXPECT_EQ(peer.client.LocalPlayerNumber(), 1);
    EXPECT_TRUE(peer.client.IsMasterClient());
    EXPECT_EQ(peer.client.CurrentRoom()->properties.at("mpMode").AsInt(), 1);
    EXPECT_EQ(peer.client.PlayerList().size(), 1u);

    // One call both sets a key and removes another, and it yields a single update callback,
    // counted further down.
    EXPECT_TRUE(peer.client.SetRoomProperties({{"joinCounter", Value(1)}, {"mpMode", Value()}}));
    EXPECT_EQ(peer.client.CurrentRoom()->properties.at("joinCounter").AsInt(), 1);
    EXPECT_FALSE(peer.client.CurrentRoom()->properties.count("mpMode")) << "None removes the key";

    // Of the three events two come back: code 1 goes to all and code 3 to the master client, which
    // is the local player. Code 2 is for others, and there are none.
    peer.client.RaiseEvent(1, Value(Value::Array{Value("MP03")}), {NetReceivers::All, true});
    peer.client.RaiseEvent(2, Value(), {NetReceivers::Others, true});
    peer.client.RaiseEvent(3, Value(7), {NetReceivers::MasterClient, true});
    EXPECT_TRUE(peer.events.empty()) << "events arrive with the next frame";
    peer.Frame();
    ASSERT_EQ(peer.events.size(), 2u);
    EXPECT_EQ(peer.events[0].code, 1);
    EXPECT_EQ(peer.events[0].content.AsArray()->at(0).AsString(), "MP03");
    EXPECT_EQ(peer.events[0].sender, 1);
    EXPECT_EQ(peer.events[1].code, 3);
    ASSERT_EQ(peer.log.roomChanges.size(), 1u);

    Entity* jet = peer.client.Instantiate("Jet", Vec3(0.f), Quat(1, 0, 0, 0));
    ASSERT_NE(jet, nullptr);
    EXPECT_EQ(jet->GetComponent<NetworkView>()->OwnerNumber(), 1);
    EXPECT_FALSE(IsRemoteInstance(*jet->GetComponent<NetProbe>()));
    // The room's entities are destroyed inside LeaveRoom, while the left callback is checked only
    // after the next frame.
    EXPECT_TRUE(peer.client.LeaveRoom());
    EXPECT_TRUE(jet->IsDestroyed()) << "a room's entities go with it";
    peer.Frame();
    EXPECT_EQ(peer.log.left, 1);
    EXPECT_EQ(peer.client.LocalPlayerNumber(), -1);
}

TEST_F(Offline, OnlineRequestsAreRefusedAndNothingTravels) {
    EXPECT_FALSE(peer.client.ConnectUsingSettings({}));
    EXPECT_EQ(peer.client.traffic().bytesSent, 0u);
    peer.client.SetOfflineMode(false);
    EXPECT_EQ(peer.client.State(), NetState::Disconnected);
    LogCapture logs;
    // Without offline mode a creation needs a room, unlike in the first test, where it worked
    // outside one.
    EXPECT_EQ(peer.client.Instantiate("Jet", Vec3(0.f), Quat(1, 0, 0, 0)), nullptr);
    EXPECT_TRUE(logs.Contains("not in a room", LogLevel::Error));
}

TEST(IsRemoteInstance, IsFalseWithoutAViewOrWithoutAPlayerNumber) {
    NetPeer peer;
    peer.engine.scenes().CreateScene("Rule");
    Entity* bare = Entity::Create("Bare");
    EXPECT_FALSE(IsRemoteInstance(*bare->AddComponent<NetProbe>())) << "no view";
    // A view placed in a scene while not in a room: the local player has no number.
    Entity* placed = Entity::Create("Placed");
    // The view gets its number before the probe is added, so the check meets a numbered view while
    // the local number is -1.
    placed->AddComponent<NetworkView>()->viewID = 7;
    EXPECT_EQ(peer.client.LocalPlayerNumber(), -1);
    EXPECT_FALSE(IsRemoteInstance(*placed->AddComponent<NetProbe>()));
}
