// Two engines in one process, each with its own scene singletons, in a room on a loopback server.
#include <gtest/gtest.h>

#include "flight/SimpleFlight.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "support/LoopbackRoom.h"

using namespace vel;

namespace vel {
// A gear that counts the instant raises a spawned aircraft asks for online.
class CountingGear : public AircraftLandingGear {
    VEL_OBJECT(CountingGear, AircraftLandingGear)
public:
    int instantUps = 0;
    // Counts calls instead of moving a gear, so a second raise would show up as 2.
    void GearInstantUp() override { ++instantUps; }
};
VEL_REGISTER(CountingGear) {}
} // namespace vel

namespace {
// Both engines build the aircraft from this one text. The gear sits in a child, so the aircraft
// has to search its children to find it.
const char* kJet = R"({"name": "Jet", "tag": "PlayerAircraft", "components": [
    {"type": "NetworkView"}, {"type": "SimpleInput"}, {"type": "SimpleFlight"}, {"type": "SimpleRelay"}],
    "children": [{"name": "Gear", "components": [{"type": "CountingGear"}]}]})";
} // namespace

// One engine spawns the jet and the other receives the copy. Each has an output manager at its
// defaults, so a write from the wrong side shows as a position other than zero.
TEST(RemoteCopy, NeverPublishesAndIsRetaggedByTeam) {
    LoopbackRoom room(2);
    ASSERT_TRUE(room.Start());
    TestWorld& owner = room[0];
    TestWorld& other = room[1];
    Ref<SimpleOutputManager> ownerOutput, otherOutput;
    for (auto [world, output] : {std::pair{&owner, &ownerOutput}, std::pair{&other, &otherOutput}}) {
        // Static calls such as Entity::Create act on the engine in scope. Without this, the two
        // managers would not end up in separate engines.
        EngineScope scope(world->engine);
        world->engine.scenes().RegisterTemplateText("Jet", kJet);
        *output = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
    }
    ASSERT_TRUE(ownerOutput && otherOutput) << "each engine keeps its own first instance";
    ASSERT_TRUE(room.JoinOneRoom());
    Ref<Entity> jet;
    {
        EngineScope s(owner.engine);
        // The team is set before the spawn, so that it is known by the time the copy appears. The
        // other player sets none, which counts as a different team.
        ASSERT_TRUE(owner.net()->SetLocalPlayerProperties({{"teamId", Value(1)}}));
        jet = owner.net()->Instantiate("Jet", {0, 500, 0}, Quaternion::Identity());
        ASSERT_TRUE(jet);
    }
    Entity* copy = nullptr;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(other.engine);
        copy = FindEntity("Jet");
        return copy != nullptr;
    }));
    // The copy exists by now, but its relay must get many chances to publish before an untouched
    // output proves anything.
    for (int i = 0; i < 30; ++i) room.Frame();

    EXPECT_EQ(ownerOutput->aircraftPosition, Vec3(0, 500, 0)) << "the owner's relay writes into the owner's singleton";
    EXPECT_EQ(jet->GetComponentInChildren<CountingGear>()->instantUps, 1) << "online, a spawned aircraft starts gear-up";
    EngineScope s(other.engine);
    EXPECT_TRUE(IsRemoteInstance(*copy->GetComponent<SimpleRelay>()));
    EXPECT_EQ(otherOutput->aircraftPosition, Vec3(0.f)) << "a remote copy's relay never writes";
    EXPECT_EQ(otherOutput->aircraftSpeed, 0.f);
    EXPECT_EQ(copy->tag(), "Enemy") << "the owner's team differs from ours";
    EXPECT_FALSE(IsRemoteInstance(*otherOutput)) << "a component without a view is never remote";
}

// The counterpart of the online case: the same template and the same Instantiate call, with
// offline mode as the difference, must leave the gear alone.
TEST(RemoteCopy, OfflineASpawnedAircraftKeepsItsGear) {
    TestWorld w({.offline = true});
    w.engine.scenes().RegisterTemplateText("Jet", kJet);
    w.Frame(); // offline mode reports itself connected at the next frame
    Ref<Entity> jet = w.net()->Instantiate("Jet", {0, 500, 0}, Quaternion::Identity());
    ASSERT_TRUE(jet);
    w.RunFrames(3);
    EXPECT_EQ(jet->GetComponentInChildren<CountingGear>()->instantUps, 0);
}
