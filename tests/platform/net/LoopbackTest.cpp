// A real room server and several clients, each with an engine of its own, on loopback.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "NetTestUtil.h"
#include "platform/core/Log.h"
#include "platform/net/NetworkTransformSync.h"
#include "platform/net/Protocol.h"
#include "servers/room/RoomServer.h"
#include "support/LoopbackRoom.h"

using namespace vel;

namespace {

// Runs a room server and several clients in one process and checks what each client sees of the
// others: properties, events, remote calls, networked entities, master changes, timeouts and level
// loading. A fixture test starts the server first, brings its clients in one by one with Enter,
// acts on one client and pumps the whole group until the effect shows on another. Checks made
// before that pumping cover what a client does locally at once, and those after it cover what came
// over the network. The last test uses a ready-made room instead and compares frame numbers.
template <class T>
bool Has(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Gives the first event with the code, or null. The pointer leads into the vector, so it must not
// be kept across a pump that may add events.
const NetEvent* FindEvent(const std::vector<NetEvent>& events, uint8_t code) {
    for (auto& e : events)
        if (e.code == code) return &e;
    return nullptr;
}

// Null when the client has no such view or the entity has no probe, so tests wait for the view
// before they read through the result.
NetProbe* ProbeOf(NetClient& client, int viewId) {
    NetworkView* v = client.FindView(viewId);
    return v ? v->entity().GetComponent<NetProbe>() : nullptr;
}

} // namespace

class Loopback : public ::testing::Test {
protected:
    // Empty until StartServer has run. Settings reads the port through it, so StartServer must
    // come before Settings and Enter; a test that calls neither can do without it.
    std::unique_ptr<LoopbackServer> server;

    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // wrap it, and Enter too, in ASSERT_NO_FATAL_FAILURE.
    void StartServer(uint32_t peerTimeoutMs = 10000) {
        RoomServerConfig config;
        config.peerTimeoutMs = peerTimeoutMs;
        server = std::make_unique<LoopbackServer>(config);
        ASSERT_TRUE(server->Start());
    }

    NetSettings Settings(uint32_t timeoutMs = 5000) const {
        NetSettings s;
        s.address = "127.0.0.1";
        s.port = server->port();
        s.appId = "loopback";
        s.gameVersion = "1";
        s.timeoutMs = timeoutMs;
        return s;
    }

    // Connects and enters the room of `group`: joins it at random, or creates it when none is open.
    void Enter(NetPeer& p, std::vector<NetPeer*> running, int group = 1) {
        // The peer is captured by reference and the group by value, since the handler runs later,
        // while the peers are being pumped.
        p.log.onConnected = [&p, group] { p.client.JoinRandomRoom({{"group", Value(group)}}); };
        p.log.onJoinRandomFailed = [&p, group] {
            NetRoomOptions o;
            o.customRoomProperties = {{"group", Value(group)}};
            // The group has to be listed for the lobby as well as set: the next peer's random join
            // filters on it, and would otherwise find no match and open a second room.
            o.customRoomPropertiesForLobby = {"group"};
            p.client.CreateRoom("", o);
        };
        ASSERT_TRUE(p.client.ConnectUsingSettings(Settings()));
        // The list is this function's own copy, so the caller's stays as it was. The newcomer is
        // pumped together with those already inside, who must keep answering while it joins.
        running.push_back(&p);
        ASSERT_TRUE(PumpUntil(running, [&] { return p.client.InRoom(); }));
        // Cleared so that a later return to the connected state, as after LeaveRoom, does not send
        // the peer straight into a room again.
        p.log.onConnected = nullptr;
        p.log.onJoinRandomFailed = nullptr;
        // Everybody already inside has seen the newcomer.
        ASSERT_TRUE(PumpUntil(running, [&] {
            for (NetPeer* q : running)
                if (q->client.CurrentRoom()->playerCount != p.client.CurrentRoom()->playerCount) return false;
            return true;
        }));
    }
};

TEST_F(Loopback, PropertiesWrittenByOnePlayerAreReadByAnother) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    a.client.SetNickName("Ace");
    a.client.SetAuthUserId("user-a");
    b.client.SetNickName("Bee");
    b.client.SetAuthUserId("user-b");
    // Set while there is no connection yet, so the value has to be kept by the client and go out
    // with the join.
    b.client.SetLocalPlayerProperties({{"aircraft", Value("Hawk")}});
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));

    EXPECT_EQ(a.client.CurrentRoom()->name, b.client.CurrentRoom()->name);
    EXPECT_EQ(a.log.created, 1);
    EXPECT_EQ(b.log.created, 0);
    const int an = a.client.LocalPlayerNumber(), bn = b.client.LocalPlayerNumber();
    EXPECT_GT(an, 0);
    EXPECT_GT(bn, 0);
    EXPECT_NE(an, bn);
    EXPECT_TRUE(a.client.IsMasterClient());
    EXPECT_EQ(b.client.MasterClient()->number, an);
    EXPECT_EQ(a.log.entered, std::vector<int>{bn});
    // Used only until the next pump; the later checks look the player up again, because the record
    // may change when messages arrive.
    const NetPlayer* bOnA = a.client.FindPlayer(bn);
    ASSERT_NE(bOnA, nullptr);
    EXPECT_EQ(bOnA->nickName, "Bee");
    EXPECT_EQ(bOnA->userId, "user-b");
    EXPECT_EQ(bOnA->properties.at("aircraft").AsString(), "Hawk") << "set before joining, carried in";
    EXPECT_EQ(b.client.FindPlayer(an)->nickName, "Ace");

    ASSERT_TRUE(a.client.SetRoomProperties({{"round", Value(3)}, {"label", Value("final")}}));
    EXPECT_EQ(a.client.CurrentRoom()->properties.at("round").AsInt(), 3) << "the writer sees its change at once";
    ASSERT_TRUE(b.client.SetLocalPlayerProperties({{"flying", Value("yes")}, {"spot", Value(Vec3(1, 2, 3))}}));
    EXPECT_EQ(b.client.LocalPlayer().properties.at("flying").AsString(), "yes");
    ASSERT_TRUE(a.client.SetPlayerProperties(bn, {{"teamId", Value(2)}})) << "the master may set another's team";

    // Three writes by two clients have no common order of arrival, so one key of each is awaited:
    // label from the room write, spot from b's own and teamId from the master's.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
        const NetProperties& bp = a.client.FindPlayer(bn)->properties;
        return b.client.CurrentRoom()->properties.count("label") && bp.count("spot") &&
               b.client.LocalPlayer().properties.count("teamId");
    }));
    EXPECT_EQ(b.client.CurrentRoom()->properties.at("round").AsInt(), 3);
    EXPECT_EQ(b.client.CurrentRoom()->properties.at("label").AsString(), "final");
    EXPECT_EQ(a.client.FindPlayer(bn)->properties.at("spot").AsVec3(), Vec3(1, 2, 3));
    EXPECT_EQ(a.client.FindPlayer(bn)->properties.at("flying").AsString(), "yes");
    EXPECT_EQ(b.client.LocalPlayer().properties.at("teamId").AsInt(), 2);
    EXPECT_EQ(a.client.FindPlayer(bn)->properties.at("teamId").AsInt(), 2);
    EXPECT_FALSE(b.log.roomChanges.empty());
    EXPECT_FALSE(a.log.playerChanges.empty());

    // Writing an empty Value removes the key. Only the named key goes: round, written together
    // with label, must still be 3 afterwards.
    ASSERT_TRUE(a.client.SetRoomProperties({{"label", Value()}}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !b.client.CurrentRoom()->properties.count("label"); }));
    EXPECT_EQ(b.client.CurrentRoom()->properties.at("round").AsInt(), 3);
}

TEST_F(Loopback, AnEventToAllReachesTheSenderToo) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    const int an = a.client.LocalPlayerNumber(), bn = b.client.LocalPlayerNumber();

    // Client a opened the room and is its master. All reaches both, Others reaches b and
    // MasterClient reaches a, so a ends with codes 1 and 3 and b with codes 1 and 2.
    ASSERT_TRUE(a.client.RaiseEvent(1, Value(Value::Array{Value("MP03")}), {NetReceivers::All, true}));
    ASSERT_TRUE(a.client.RaiseEvent(2, Value(5), {NetReceivers::Others, true}));
    ASSERT_TRUE(b.client.RaiseEvent(3, Value(true), {NetReceivers::MasterClient, true}));
    LogCapture logs;
    // A rotation is not a type an event can carry. The call fails on the spot with an error in the
    // log, so code 4 must not turn up in the exact counts below.
    EXPECT_FALSE(a.client.RaiseEvent(4, Value(Quat(1, 0, 0, 0)), {NetReceivers::All, true}));
    EXPECT_TRUE(logs.Contains("cannot travel", LogLevel::Error));

    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.events.size() >= 2 && b.events.size() >= 2; }));
    for (int i = 0; i < 10; ++i) PumpUntil({&a, &b}, [] { return true; });
    ASSERT_EQ(a.events.size(), 2u);
    ASSERT_EQ(b.events.size(), 2u);
    for (NetPeer* p : {&a, &b}) {
        const NetEvent* e = FindEvent(p->events, 1);
        ASSERT_NE(e, nullptr);
        // The sender's own copy also carries its player number, so a handler can treat both copies
        // alike.
        EXPECT_EQ(e->sender, an);
        ASSERT_NE(e->content.AsArray(), nullptr);
        EXPECT_EQ(e->content.AsArray()->at(0).AsString(), "MP03");
    }
    ASSERT_NE(FindEvent(b.events, 2), nullptr) << "to others";
    EXPECT_EQ(FindEvent(b.events, 2)->content.AsInt(), 5);
    ASSERT_NE(FindEvent(a.events, 3), nullptr) << "to the master client";
    EXPECT_EQ(FindEvent(a.events, 3)->sender, bn);
    EXPECT_TRUE(FindEvent(a.events, 3)->content.AsBool());
}

TEST_F(Loopback, ARemoteCallToAllRunsOnTheSenderAtOnceAndOnTheOthersOnArrival) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    const int an = a.client.LocalPlayerNumber(), bn = b.client.LocalPlayerNumber();
    Entity* jet = a.client.Instantiate("Jet", Vec3(0, 100, 0), Quat(1, 0, 0, 0));
    ASSERT_NE(jet, nullptr);
    NetworkView* view = jet->GetComponent<NetworkView>();
    NetProbe* mine = jet->GetComponent<NetProbe>();
    // The view number is what links the two entities: a's original and b's copy are found under
    // the same one.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.FindView(view->viewID) != nullptr; }));
    NetProbe* copy = ProbeOf(b.client, view->viewID);
    NetworkView* copyView = b.client.FindView(view->viewID);

    ASSERT_TRUE(view->RPC("Hit", RpcTarget::All, {Value(2.5f)}));
    // No pump has run since the call, so this hit can only come from the local run. The copy's
    // list must still be empty for the same reason.
    EXPECT_EQ(mine->hits, std::vector<float>{2.5f}) << "the sender runs its handler at once";
    EXPECT_EQ(mine->senders, std::vector<int>{an});
    EXPECT_TRUE(copy->hits.empty());
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return copy->hits.size() == 1; }));
    EXPECT_EQ(copy->hits, std::vector<float>{2.5f});
    EXPECT_EQ(copy->senders, std::vector<int>{an});

    // Three ways to address a call: b to the master, which is a, then a to one player by number,
    // then a to everyone but itself. The arguments are left out for Ping, which only records the
    // caller.
    ASSERT_TRUE(copyView->RPC("Ping", RpcTarget::MasterClient));
    ASSERT_TRUE(view->RpcToPlayer("Ping", bn));
    ASSERT_TRUE(view->RPC("Hit", RpcTarget::Others, {Value(7.f)}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return mine->pings.size() == 1 && copy->pings.size() == 1 && copy->hits.size() == 2; }));
    EXPECT_EQ(mine->pings, std::vector<int>{bn}) << "the handler reads who called";
    EXPECT_EQ(copy->pings, std::vector<int>{an});
    // Still the single hit from the first call. The wait above has already seen the second one
    // arrive at the copy, so a local run would show by now.
    EXPECT_EQ(mine->hits.size(), 1u) << "calls to others skip the sender";
    EXPECT_EQ(copy->hits.back(), 7.f);
}

TEST_F(Loopback, NetworkedCreationReachesLateJoinersAndDestructionPropagates) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    const int an = a.client.LocalPlayerNumber();
    Entity* jet = a.client.Instantiate("Jet", Vec3(0, 100, 0), Quat(1, 0, 0, 0));
    Entity* crate = a.client.Instantiate("Crate", Vec3(5, 0, 0), Quat(1, 0, 0, 0));
    Entity* wing = a.client.Instantiate("Wing", Vec3(-5, 0, 0), Quat(1, 0, 0, 0));
    ASSERT_TRUE(jet && crate && wing);
    const int jetId = jet->GetComponent<NetworkView>()->viewID;
    const int crateId = crate->GetComponent<NetworkView>()->viewID;
    // The Wing carries two views, its own first and then that of its child Pod. One creation must
    // therefore hand out two numbers and keep their order.
    auto wingViews = wing->GetComponentsInChildren<NetworkView>();
    ASSERT_EQ(wingViews.size(), 2u);
    const int wingId = wingViews[0]->viewID, podId = wingViews[1]->viewID;
    EXPECT_GE(jetId, proto::kFirstAllocatedViewId);
    EXPECT_FALSE(jet->GetComponent<NetProbe>()->remoteAtAwake);
    EXPECT_FALSE(IsRemoteInstance(*jet->GetComponent<NetProbe>()));
    // Destroyed while a is alone in the room, so b can learn of the crate only if the server still
    // replays its creation to late joiners.
    ASSERT_TRUE(a.client.Destroy(crate));

    // The jet flies on before anybody else arrives; the server keeps its last pose.
    jet->transform().SetPosition(Vec3(50, 120, 0));
    // With no second client to look through, the server's own description is the only sign that
    // the new pose has arrived. Letting b in earlier could show it the pose from creation.
    ASSERT_TRUE(PumpUntil({&a}, [&] { return server->server().Describe().find("pos=50,120,0") != std::string::npos; }));

    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.FindView(jetId) && b.client.FindView(podId); }));
    NetworkView* copyView = b.client.FindView(jetId);
    NetProbe* copy = copyView->entity().GetComponent<NetProbe>();
    EXPECT_TRUE(copy->remoteAtAwake) << "the copy knew it was remote before Awake";
    EXPECT_EQ(copy->viewAtAwake, jetId);
    EXPECT_TRUE(IsRemoteInstance(*copy));
    EXPECT_FALSE(copyView->IsMine());
    EXPECT_FALSE(copyView->IsSceneView());
    EXPECT_EQ(copyView->OwnerNumber(), an);
    EXPECT_EQ(copyView->TemplateName(), "Jet");
    // The copy starts at the last pose the server was sent, not at (0, 100, 0), where the jet was
    // created.
    EXPECT_LT(glm::distance(copyView->transform().position(), Vec3(50, 120, 0)), 0.01f);
    EXPECT_EQ(b.client.FindView(crateId), nullptr) << "destroyed before the late joiner came";
    ASSERT_NE(b.client.FindView(wingId), nullptr);
    // The second number must land on the child called Pod under the root that has the first, not
    // on an entity of its own.
    EXPECT_EQ(&b.client.FindView(podId)->entity(), b.client.FindView(wingId)->entity().FindChild("Pod"));
    EXPECT_TRUE(ProbeOf(b.client, podId)->remoteAtAwake);

    LogCapture logs;
    // Refused on b's side without a pump: the call returns false and logs the owner. The wing is
    // checked again at the end on both clients.
    EXPECT_FALSE(b.client.Destroy(&b.client.FindView(wingId)->entity())) << "neither owner nor master";
    EXPECT_TRUE(logs.Contains("belongs to player", LogLevel::Error));

    ASSERT_TRUE(a.client.Destroy(jet));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.FindView(jetId) == nullptr; }));
    // Only the jet was destroyed, so the wing must outlive it on both sides.
    EXPECT_NE(b.client.FindView(wingId), nullptr);
    EXPECT_NE(a.client.FindView(wingId), nullptr);
}

TEST_F(Loopback, RemoteCopiesFollowTheirOwnerSmoothly) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    Entity* jet = a.client.Instantiate("Jet", Vec3(0, 100, 0), Quat(1, 0, 0, 0));
    const int jetId = jet->GetComponent<NetworkView>()->viewID;
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.FindView(jetId) != nullptr; }));
    Transform& copy = b.client.FindView(jetId)->transform();

    // 60 m/s along x at 60 frames a second, in real time so delivery keeps pace with the frames.
    std::vector<float> xs;
    auto tick = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 120; ++frame) {
        // One metre a frame, so in the results below metres and frames can be read as the same
        // number.
        jet->transform().SetPosition(Vec3(static_cast<float>(frame), 100, 0));
        a.Frame();
        b.Frame();
        // The first second is left out, so that the copy has settled into following before its
        // steps are judged.
        if (frame >= 60) xs.push_back(copy.position().x);
        // The wake-up time advances by a fixed step instead of counting from now, so a slow frame
        // is followed by a shorter sleep and the delays do not add up.
        tick += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(tick);
    }
    int stalls = 0;
    for (size_t i = 1; i < xs.size(); ++i) {
        EXPECT_GE(xs[i], xs[i - 1] - 1e-3f) << "frame " << i << ": the copy never moves back";
        // An even step is about 1 m, so less than 0.2 m counts as standing still. Of the 59 steps,
        // up to 5 may do so to allow for uneven timing.
        stalls += xs[i] - xs[i - 1] < 0.2f;
    }
    EXPECT_LE(stalls, 5) << "the copy moves every frame, not once per sample";
    float lag = jet->transform().position().x - copy.position().x;
    // The copy is shown a little in the past. At 60 m/s, 2 m is about 33 ms and 20 m about 333 ms;
    // a lag near zero would mean that it ran on guesses or jumped to the newest sample.
    EXPECT_GT(lag, 2.f);
    EXPECT_LT(lag, 20.f);
    EXPECT_NEAR(copy.position().y, 100.f, 1e-3f);
}

TEST_F(Loopback, TheMasterMovesWhenTheMasterLeaves) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b, c;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    ASSERT_NO_FATAL_FAILURE(Enter(c, {&a, &b}));
    const int an = a.client.LocalPlayerNumber(), bn = b.client.LocalPlayerNumber();
    ASSERT_TRUE(a.client.IsMasterClient());
    Entity* jet = a.client.Instantiate("Jet", Vec3(0.f), Quat(1, 0, 0, 0));
    const int jetId = jet->GetComponent<NetworkView>()->viewID;
    ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return b.client.FindView(jetId) && c.client.FindView(jetId); }));

    ASSERT_TRUE(a.client.LeaveRoom());
    // Checked before any pump: the leaver clears its own entities at once and does not wait for
    // the server's answer.
    EXPECT_TRUE(jet->IsDestroyed()) << "leaving takes the room's entities along";
    // The leaver is pumped as well, since its way back to the connected state needs the server's
    // reply.
    ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] {
        return !b.log.masterSwitches.empty() && !c.log.masterSwitches.empty() &&
               a.client.State() == NetState::ConnectedToMaster;
    }));
    EXPECT_EQ(a.log.left, 1);
    // Both remaining clients must name the same successor, and each must hear of the change
    // exactly once.
    EXPECT_EQ(b.log.masterSwitches, std::vector<int>{bn});
    EXPECT_EQ(c.log.masterSwitches, std::vector<int>{bn});
    EXPECT_TRUE(b.client.IsMasterClient());
    EXPECT_FALSE(c.client.IsMasterClient());
    EXPECT_EQ(c.log.leftPlayers, std::vector<int>{an});
    EXPECT_EQ(b.client.FindPlayer(an), nullptr);
    EXPECT_EQ(b.client.CurrentRoom()->playerCount, 2);
    EXPECT_EQ(b.client.FindView(jetId), nullptr) << "a leaving player's entities go with it";
    EXPECT_EQ(c.client.FindView(jetId), nullptr);
    EXPECT_TRUE(server->LogContains("is now master client", ServerLogLevel::Info));

    // A non-master is refused this key, as the test of forbidden writes shows, so its arrival at c
    // proves that the server, too, takes b for the master.
    ASSERT_TRUE(b.client.SetRoomProperties({{"joinCounter", Value(2)}}));
    ASSERT_TRUE(PumpUntil({&b, &c}, [&] { return c.client.CurrentRoom()->properties.count("joinCounter"); }));
    EXPECT_EQ(c.client.CurrentRoom()->properties.at("joinCounter").AsInt(), 2) << "the new master writes master keys";
}

TEST_F(Loopback, AForbiddenPropertyWriteIsRefusedAndNeverApplied) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a, b;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    const int an = a.client.LocalPlayerNumber(), bn = b.client.LocalPlayerNumber();
    // A score key ends in the number of the player it belongs to. Client b may therefore write its
    // own but not a's.
    const std::string aScore = "Score" + std::to_string(an), bScore = "Score" + std::to_string(bn);
    ASSERT_TRUE(a.client.SetRoomProperties({{"joinCounter", Value(1)}}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.CurrentRoom()->properties.count("joinCounter"); }));

    // The call succeeds although the write is not allowed: the client applies and sends it, and
    // the refusal comes back later from the server.
    ASSERT_TRUE(b.client.SetRoomProperties({{"joinCounter", Value(5)}}));
    EXPECT_EQ(b.client.CurrentRoom()->properties.at("joinCounter").AsInt(), 5) << "shown at once, until refused";
    ASSERT_TRUE(b.client.SetRoomProperties({{aScore, Value(100.f)}}));
    ASSERT_TRUE(b.client.SetPlayerProperties(an, {{"teamId", Value(3)}}));
    // One refusal for each of the three writes: a master key, another player's score and another
    // player's team.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.log.refusals.size() == 3; }));
    EXPECT_EQ(b.client.CurrentRoom()->properties.at("joinCounter").AsInt(), 1) << "restored from the server";
    // These two keys did not exist before, so undoing the write has to remove them and not leave
    // an empty value behind.
    EXPECT_FALSE(b.client.CurrentRoom()->properties.count(aScore));
    EXPECT_FALSE(b.client.FindPlayer(an)->properties.count("teamId"));

    // A write that is allowed, sent after the refused ones, arrives; the refused ones never do.
    ASSERT_TRUE(b.client.SetRoomProperties({{bScore, Value(2.5f)}}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.client.CurrentRoom()->properties.count(bScore); }));
    EXPECT_EQ(a.client.CurrentRoom()->properties.at("joinCounter").AsInt(), 1);
    EXPECT_FALSE(a.client.CurrentRoom()->properties.count(aScore));
    EXPECT_FALSE(a.client.LocalPlayer().properties.count("teamId"));
    // Only the writer is told of a refusal; the player whose values were aimed at hears nothing.
    EXPECT_TRUE(a.log.refusals.empty());
    EXPECT_TRUE(server->LogContains("refused a property write", ServerLogLevel::Warning));
    EXPECT_EQ(server->server().stats().refusedWrites, 3u);
}

TEST_F(Loopback, ASilentPeerIsDroppedWithinTheTimeout) {
    // One second in place of the default ten, so the drop falls well inside the 8 s wait below.
    ASSERT_NO_FATAL_FAILURE(StartServer(1000));
    NetPeer a, b, silent;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    ASSERT_NO_FATAL_FAILURE(Enter(silent, {&a, &b}));
    // Read now, because the number is needed to recognise the leaver after its client has stopped
    // taking part.
    const int sn = silent.client.LocalPlayerNumber();

    // From now on the silent peer's client is never serviced again.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Has(a.log.leftPlayers, sn) && Has(b.log.leftPlayers, sn); }, 8.0));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bounds are wide around the 1 s timeout, half a second to four, since ENet checks its
    // timeouts on resends and a loaded machine adds to that.
    EXPECT_GT(waited, 0.5) << "dropped by the timeout, not before";
    EXPECT_LT(waited, 4.0);
    EXPECT_TRUE(server->LogContains("timed out", ServerLogLevel::Info));
    EXPECT_EQ(a.client.CurrentRoom()->playerCount, 2);
}

TEST_F(Loopback, AClientOfAnotherProtocolVersionIsRefusedClearly) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // A bare ENet host stands in for the client, so that the test can choose the version in the
    // Hello itself. The null address makes it a host that only connects out.
    ENetHost* host = enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0);
    ASSERT_NE(host, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = server->port();
    ENetPeer* peer = enet_host_connect(host, &address, proto::kChannelCount, 0);
    ASSERT_NE(peer, nullptr);

    std::optional<proto::Refused> refused;
    bool closed = false;
    uint32_t closeReason = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ENetEvent ev;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        // Zero means that nothing came within 10 ms and a negative value is an error; both just
        // try again until the deadline, so the loop cannot hang.
        if (enet_host_service(host, &ev, 10) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
            // The version is one above the server's own, so the test holds whatever the current
            // number is.
            auto bytes = proto::Encode(proto::ClientMessage(proto::Hello{proto::kVersion + 1, "loopback", "1", "old"}));
            enet_peer_send(peer, proto::kChannelReliable,
                           enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            proto::ServerMessage m;
            if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m) &&
                std::holds_alternative<proto::Refused>(m))
                refused = std::get<proto::Refused>(m);
            enet_packet_destroy(ev.packet);
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            closed = true;
            // ENet hands over the number that the server gave when it disconnected. The reason
            // therefore arrives twice, in the message and here, and both must agree.
            closeReason = ev.data;
        }
    }
    enet_host_destroy(host);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->reason, proto::RefusalReason::VersionMismatch);
    EXPECT_EQ(refused->serverVersion, proto::kVersion);
    EXPECT_NE(refused->text.find("version " + std::to_string(proto::kVersion)), std::string::npos) << refused->text;
    EXPECT_TRUE(closed);
    EXPECT_EQ(closeReason, static_cast<uint32_t>(proto::RefusalReason::VersionMismatch));
    EXPECT_TRUE(server->LogContains("protocol version", ServerLogLevel::Info));
}

TEST_F(Loopback, AClientWithNoServerToReachSaysWhy) {
    uint16_t port;
    {
        // Borrows a free port from the system and gives it back at the end of the block, so that
        // nothing is listening there when the client tries.
        RoomServer probe({.bindAddress = "127.0.0.1", .port = 0, .log = [](ServerLogLevel, const std::string&) {}});
        ASSERT_TRUE(probe.Start());
        port = probe.port();
    }
    NetPeer a;
    NetSettings s;
    s.port = port;
    s.timeoutMs = 500;
    ASSERT_TRUE(a.client.ConnectUsingSettings(s));
    ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.log.disconnects.empty(); }));
    // Exactly one report, and no connected callback before it: a failed attempt must not look like
    // a connection that was made and then lost.
    EXPECT_EQ(a.log.disconnects, std::vector<NetDisconnectCause>{NetDisconnectCause::CouldNotConnect});
    EXPECT_EQ(a.client.State(), NetState::Disconnected);
    EXPECT_EQ(a.log.connected, 0);
}

TEST_F(Loopback, AClientHearsWhyTheServerWentAway) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    NetPeer a;
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    // An orderly stop, which tells the clients. The cause must then be ServerDisconnect, unlike
    // the Timeout expected from the silent server further down.
    server->server().Stop();
    ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.log.disconnects.empty(); }));
    EXPECT_EQ(a.log.disconnects, std::vector<NetDisconnectCause>{NetDisconnectCause::ServerDisconnect});
    EXPECT_FALSE(a.client.InRoom());
    EXPECT_EQ(a.client.LocalPlayerNumber(), -1);

    // A server that stops answering without a word: the client gives up after its timeout.
    RoomServer mute({.bindAddress = "127.0.0.1", .port = 0, .log = [](ServerLogLevel, const std::string&) {}});
    ASSERT_TRUE(mute.Start());
    NetPeer b;
    NetSettings s;
    s.port = mute.port();
    s.timeoutMs = 1000;
    ASSERT_TRUE(b.client.ConnectUsingSettings(s));
    ASSERT_TRUE(PumpUntil({&b}, [&] {
        // This server runs only when polled. It gets its turns here until the client is connected
        // and none afterwards, which makes it fall silent without closing.
        mute.Poll(0);
        return b.client.State() == NetState::ConnectedToMaster;
    }));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil({&b}, [&] { return !b.log.disconnects.empty(); }, 8.0));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(b.log.disconnects, std::vector<NetDisconnectCause>{NetDisconnectCause::Timeout});
    // Wide bounds again, around the client's own timeout of 1 s.
    EXPECT_GT(waited, 0.5);
    EXPECT_LT(waited, 4.0);
}

TEST_F(Loopback, LevelLoadingFollowsTheMasterAndKeepsWhatArrivesDuringTheLoad) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs at the same time from sharing or deleting
    // each other's files.
    fs::path dir = fs::temp_directory_path() / ("vel-net-level-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a client loads it.
    std::ofstream(dir / "scenes" / "NetArena.json") << R"({"entities": [{"name": "Ground", "components": [
        {"type": "NetworkView", "viewID": 7}, {"type": "NetProbe"}]}]})";
    NetPeer a, b, c;
    for (NetPeer* p : {&a, &b, &c}) {
        // Each engine has its own scene list, so the folder must be added to all three, the late
        // joiner c included.
        p->engine.scenes().AddContentRoot(dir.string());
        p->client.automaticallySyncScene = true;
    }
    ASSERT_NO_FATAL_FAILURE(Enter(a, {}));
    ASSERT_NO_FATAL_FAILURE(Enter(b, {&a}));
    auto sceneOf = [](NetPeer& p) {
        Scene* s = p.engine.scenes().GetActiveScene();
        return s ? s->name() : std::string();
    };

    ASSERT_TRUE(a.client.LoadLevel("NetArena"));
    // Waits for the message queue as well as the scene name, so that the master is done with the
    // load before it creates the jet.
    ASSERT_TRUE(PumpUntil({&a}, [&] { return sceneOf(a) == "NetArena" && a.client.IsMessageQueueRunning(); }));
    // Created the moment the master's level is in place: the follower may still be loading.
    Entity* jet = a.client.Instantiate("Jet", Vec3(0.f), Quat(1, 0, 0, 0));
    const int jetId = jet->GetComponent<NetworkView>()->viewID;
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return sceneOf(b) == "NetArena" && b.client.FindView(jetId); }));
    // The copy has to be in the new scene. If its creation were carried out before the load ended,
    // it would go down with the scene being replaced.
    EXPECT_EQ(b.client.FindView(jetId)->entity().scene(), b.engine.scenes().GetActiveScene());

    // The scene's view: the master owns it; for the other client it is a remote copy.
    NetworkView* groundA = a.client.FindView(7);
    NetworkView* groundB = b.client.FindView(7);
    ASSERT_TRUE(groundA && groundB);
    EXPECT_TRUE(groundA->IsSceneView());
    EXPECT_TRUE(groundA->IsMine());
    EXPECT_FALSE(groundB->IsMine());
    EXPECT_TRUE(IsRemoteInstance(*groundB->entity().GetComponent<NetProbe>()));
    EXPECT_EQ(groundB->OwnerNumber(), a.client.LocalPlayerNumber());
    // Called from the side that does not own the view: b runs it at once and a on arrival. Exactly
    // one hit on each shows that b does not get its own call back.
    ASSERT_TRUE(groundB->RPC("Hit", RpcTarget::All, {Value(4.f)}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return ProbeOf(a.client, 7)->hits.size() == 1; }));
    EXPECT_EQ(ProbeOf(b.client, 7)->hits.size(), 1u);

    // A late joiner loads the room's level and gets its entities in it.
    ASSERT_NO_FATAL_FAILURE(Enter(c, {&a, &b}));
    ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return sceneOf(c) == "NetArena" && c.client.FindView(jetId); }));
    EXPECT_EQ(c.client.FindView(jetId)->entity().scene(), c.engine.scenes().GetActiveScene());
    fs::remove_all(dir);
}

namespace {
// A loaded machine: the first client's frame ends (its traffic gone out) long before the
// next client's frame begins.
struct SlowFrameEnd : EngineModule {
    // The pause falls after the first client's traffic has left, which gives the server time to
    // pass it on before the second client's turn in the same frame.
    void OnEndOfFrame() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};
} // namespace

TEST(LoopbackRoomFrames, WhatOneClientSendsTheNextClientReadsInALaterFrameHoweverSlowTheFirst) {
    LoopbackRoom room(2);
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    SlowFrameEnd slow;
    // The engine is given a pointer to a local object that dies before the room does, so the
    // module is taken out again below before the test ends.
    room[0].engine.AddModule(&slow);
    int frame = 0;
    std::vector<std::pair<int, int>> heard; // (frame raised, frame read)
    room[1].net()->AddEventHandler([&](const NetEvent& e) {
        // The content is the frame in which the event was raised and the second number the frame
        // in which it is read. Other codes are passed over.
        if (e.code == 7) heard.emplace_back(e.content.AsInt(-1), frame);
    });
    for (; frame < 8; ++frame) {
        {
            // Makes the first client's engine the current one for the call only; the scope closes
            // before room.Frame runs the engines in turn.
            EngineScope scope(room[0].engine);
            ASSERT_TRUE(room[0].net()->RaiseEvent(7, Value(frame)));
        }
        room.Frame();
    }
    room[0].engine.RemoveModule(&slow);
    // The count goes on while the last events are awaited, so one raised in frame 7 and read here
    // still gets a higher frame number.
    ASSERT_TRUE(room.RunUntil([&] { ++frame; return heard.size() == 8; }));
    // An event raised in frame 3 and read in the next gives (3, 4) and passes; read in the same
    // frame, it would give (3, 3) and fail.
    for (auto [raised, read] : heard) EXPECT_GT(read, raised) << "raised before frame " << raised;
}
