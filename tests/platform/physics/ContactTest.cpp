/*
 * Runs small scenes through fixed physics steps and checks which trigger and collision events
 * reach the entities involved. Each test places colliders, attaches ContactRecorder components,
 * advances the world with Steps or Seconds, and then reads the recorded enter, stay and exit
 * lists. The recorders' onEnter hooks also let a test change the scene while events are being
 * delivered. Recorders have to be attached before the steps they are meant to observe.
 */
#include "PhysicsTestUtil.h"

namespace vel::test {
namespace {

using ContactTest = PhysicsTest;

// A ball with no gravity gliding along x at 5 m/s.
Entity* Glider(const std::string& name, Vec3 from) {
    Entity* e = Entity::Create(name);
    e->transform().SetPosition(from);
    e->AddComponent<SphereCollider>()->radius = 0.25f;
    auto* rb = e->AddComponent<RigidBody>();
    rb->useGravity = false;
    rb->SetVelocity(Vec3(5.f, 0.f, 0.f));
    return e;
}

TEST_F(ContactTest, TriggerReportsEnterOnceStayEveryStepExitOnce) {
    Entity* zone = StaticBox("Zone", Vec3(0.f), Vec3(2.f), 0, true);
    auto* zoneRec = zone->AddComponent<ContactRecorder>();
    Entity* ball = Glider("Ball", Vec3(-3.f, 0.f, 0.f));
    auto* ballRec = ball->AddComponent<ContactRecorder>();
    // At 5 m/s the ball covers 8 m in 1.6 s, from x = -3 to x = 5, so it is well clear of the zone
    // when the lists are read.
    Seconds(1.6f); // through the zone and out the far side

    for (ContactRecorder* rec : {zoneRec, ballRec}) {
        EXPECT_EQ(rec->triggerEnters.size(), 1u);
        EXPECT_EQ(rec->triggerExits.size(), 1u);
        EXPECT_TRUE(rec->enters.empty()) << "triggers push nothing and report no collisions";
    }
    EXPECT_EQ(zoneRec->triggerEnters[0].Get(), ball->GetComponent<Collider>());
    EXPECT_EQ(ballRec->triggerEnters[0].Get(), zone->GetComponent<Collider>());
    // Overlapping while the centre is within 1.25 m of the zone's centre: from x = -1.2 to 1.2
    // in 0.1 m steps, 25 steps, the first of them the enter step.
    ASSERT_EQ(zoneRec->stayStepIndices.size(), 24u);
    // Starts at 1 because each entry is compared with the one before it; a skipped or doubled step
    // would break the run of consecutive indices.
    for (size_t i = 1; i < zoneRec->stayStepIndices.size(); ++i)
        EXPECT_EQ(zoneRec->stayStepIndices[i], zoneRec->stayStepIndices[i - 1] + 1) << "stay each step";
    EXPECT_EQ(ballRec->triggerStays.size(), zoneRec->triggerStays.size());
    // The speed is unchanged, so the overlap applied no impulse to the ball.
    EXPECT_NEAR(ball->GetComponent<RigidBody>()->velocity().x, 5.f, 1e-5f);
}

TEST_F(ContactTest, TriggersNeedARigidBodyOnOneSide) {
    Entity* zone = StaticBox("Zone", Vec3(0.f), Vec3(2.f), 0, true);
    auto* rec = zone->AddComponent<ContactRecorder>();
    StaticBox("Rock", Vec3(0.f), Vec3(1.f));
    // The crane spans x = 0 to 1, already inside the zone's -1 to 1, so the later enter comes from
    // gaining a body and not from moving.
    Entity* kinematic = StaticBox("Crane", Vec3(0.5f, 0.f, 0.f), Vec3(1.f));
    Steps(3);
    EXPECT_TRUE(rec->triggerEnters.empty()) << "two static colliders";
    kinematic->AddComponent<RigidBody>()->isKinematic = true;
    Steps(3);
    EXPECT_EQ(rec->triggerEnters.size(), 1u) << "a kinematic body counts";
}

TEST_F(ContactTest, TriggerOnAChildReportsToItAndToTheBody) {
    Entity* tanker = Glider("Tanker", Vec3(-10.f, 0.f, 0.f));
    auto* tankerRec = tanker->AddComponent<ContactRecorder>();
    Entity* boom = Entity::Create("Boom", tanker);
    // Hung 3 m down, the 2 m trigger box spans y = -4 to -2 and meets the receiver, while the
    // tanker's own 0.25 m sphere passes far above it.
    boom->transform().SetLocalPosition(Vec3(0.f, -3.f, 0.f));
    auto* boomZone = boom->AddComponent<BoxCollider>();
    boomZone->isTrigger = true;
    boomZone->size = Vec3(2.f);
    auto* boomRec = boom->AddComponent<ContactRecorder>();
    Entity* receiver = StaticBox("Receiver", Vec3(0.f, -3.f, 0.f), Vec3(1.f));
    auto* receiverRec = receiver->AddComponent<ContactRecorder>();
    // Ten metres of travel bring the boom over the receiver. They begin to overlap 1.5 m short of
    // it, at about 1.7 s, which leaves some 15 steps for stay events and none for an exit.
    Seconds(2.f);

    // The boom has no body of its own, so its collider belongs to the nearest one above it, the
    // tanker's. That is why both entities hear the event.
    EXPECT_EQ(boomZone->attachedRigidbody(), tanker->GetComponent<RigidBody>());
    EXPECT_EQ(boomRec->triggerEnters.size(), 1u);
    EXPECT_EQ(tankerRec->triggerEnters.size(), 1u);
    ASSERT_EQ(receiverRec->triggerEnters.size(), 1u);
    EXPECT_EQ(receiverRec->triggerEnters[0].Get(), boomZone);
    EXPECT_EQ(boomRec->triggerExits.size(), 0u) << "still inside after 2 s";
    EXPECT_GT(boomRec->triggerStays.size(), 5u);
}

TEST_F(ContactTest, CollisionReportsTheFirstPointNormalAndImpactSpeed) {
    Entity* ground = Ground(0.f);
    auto* groundRec = ground->AddComponent<ContactRecorder>();
    Entity* ball = Ball("Ball", Vec3(2.f, 5.5f, 3.f)); // 5 m drop
    auto* ballRec = ball->AddComponent<ContactRecorder>();
    auto* rb = ball->GetComponent<RigidBody>();
    Seconds(3.f);

    ASSERT_EQ(ballRec->enters.size(), 1u);
    const Collision& c = ballRec->enters[0];
    EXPECT_EQ(c.collider.Get(), ground->GetComponent<Collider>());
    EXPECT_EQ(c.entity.Get(), ground);
    // The ground is a static collider without a body, so code handling a collision must expect
    // null here even though the entity and collider are set.
    EXPECT_EQ(c.rigidbody.Get(), nullptr);
    ASSERT_GE(c.contactCount(), 1);
    EXPECT_NEAR(c.point().x, 2.f, 0.01f);
    // At about 9.9 m/s the ball moves 0.198 m in a 0.02 s step, so a point halfway into the
    // overlap is within about 0.1 m of the surface.
    EXPECT_NEAR(c.point().y, 0.f, 0.11f) << "half the depth a 50 Hz step can sink in";
    EXPECT_NEAR(c.point().z, 3.f, 0.01f);
    EXPECT_NEAR(c.normal().y, 1.f, 1e-4f);
    EXPECT_EQ(c.GetContact(0).thisCollider, ball->GetComponent<Collider>());
    // The expected speed is sqrt(2 * 9.81 * 5), about 9.9 m/s. It is positive because the velocity
    // is the other side's relative to the receiver: seen from the falling ball, the ground comes
    // up.
    EXPECT_NEAR(c.relativeVelocity.y, std::sqrt(2.f * 9.81f * 5.f), 0.5f);
    EXPECT_GT(c.impulse.y, 0.f);

    ASSERT_EQ(groundRec->enters.size(), 1u);
    const Collision& g = groundRec->enters[0];
    EXPECT_EQ(g.rigidbody.Get(), rb);
    EXPECT_EQ(g.entity.Get(), ball);
    // Each side gets the pair from its own point of view: the normal points towards the receiver,
    // so normal and relative velocity change sign between the two reports.
    EXPECT_NEAR(g.normal().y, -1.f, 1e-4f);
    EXPECT_NEAR(g.relativeVelocity.y, -c.relativeVelocity.y, 1e-4f);
    EXPECT_TRUE(ballRec->exits.empty());

    // The jump to 50 m separates the pair without destroying either side, so both still receive an
    // exit. That report names the other entity but carries no contact points.
    rb->SetPosition(Vec3(2.f, 50.f, 3.f));
    Steps(2);
    EXPECT_EQ(ballRec->exits.size(), 1u);
    ASSERT_EQ(groundRec->exits.size(), 1u);
    EXPECT_EQ(groundRec->exits[0].entity.Get(), ball);
    EXPECT_EQ(groundRec->exits[0].contactCount(), 0);
}

TEST_F(ContactTest, ContactNamesTheChildColliderThatTouched) {
    Ground(0.f);
    Entity* plane = Entity::Create("Plane");
    plane->transform().SetPosition(Vec3(0.f, 3.f, 0.f));
    plane->AddComponent<RigidBody>();
    auto* rec = plane->AddComponent<ContactRecorder>();
    Entity* gear = Entity::Create("Gear", plane);
    // The gear's underside is 1.25 m below the plane's origin, so it lands first and its 4 m width
    // holds the fuselage up. The recorder sits on the root, which has the body.
    gear->transform().SetLocalPosition(Vec3(0.f, -1.f, 0.f));
    auto* gearBox = gear->AddComponent<BoxCollider>();
    gearBox->size = Vec3(4.f, 0.5f, 4.f);
    Entity* body = Entity::Create("Fuselage", plane);
    auto* bodyBox = body->AddComponent<BoxCollider>();
    Seconds(2.f);
    ASSERT_EQ(rec->enters.size(), 1u) << "only the gear touches the ground";
    EXPECT_EQ(rec->enters[0].GetContact(0).thisCollider, gearBox);
    EXPECT_NE(rec->enters[0].GetContact(0).thisCollider, bodyBox);
}

TEST_F(ContactTest, HandlerThatDestroysTheOtherSideDoesNotCrash) {
    Entity* ground = Ground(0.f);
    auto* groundRec = ground->AddComponent<ContactRecorder>();
    // Destroys the ball while the step's events are still being delivered, so the remaining events
    // refer to entities that are already going away.
    groundRec->onEnter = [](ContactRecorder&, const Collision& c) { Destroy(c.entity.Get()); };
    int bombEnters = 0;
    // Refs turn false once their entity is destroyed, so the checks after the run need not touch a
    // dead pointer.
    std::vector<Ref<Entity>> balls;
    for (int i = 0; i < 6; ++i) {
        // The equal height makes the landings simultaneous, and 2 m spacing keeps the 0.5 m radius
        // balls from touching each other.
        Entity* b = Ball("Bomb" + std::to_string(i), Vec3(i * 2.f, 2.f, 0.f)); // all land in one step
        b->AddComponent<ContactRecorder>()->onEnter = [&bombEnters](ContactRecorder&, const Collision&) {
            ++bombEnters;
        };
        balls.emplace_back(b);
    }
    // A second ground, which the mine's handler switches off and destroys.
    Ref<Entity> deck = StaticBox("Deck", Vec3(300.f, -0.5f, 0.f), Vec3(10.f, 1.f, 10.f));
    Entity* mine = Ball("Mine", Vec3(300.f, 2.f, 0.f));
    auto* mineRec = mine->AddComponent<ContactRecorder>();
    mineRec->onEnter = [](ContactRecorder&, const Collision& c) {
        c.entity->SetActive(false);
        Destroy(c.entity.Get());
    };
    Seconds(1.f);

    EXPECT_EQ(groundRec->enters.size(), 6u);
    EXPECT_EQ(bombEnters, 0) << "the ground, made first, is told first; destroyed bombs hear nothing";
    for (auto& b : balls)
        EXPECT_FALSE(b) << "destroyed";
    EXPECT_FALSE(deck);
    EXPECT_EQ(mineRec->enters.size(), 1u);
    Seconds(1.f);
    EXPECT_LT(mine->transform().position().y, -1.f) << "the mine falls on once the deck is gone";
}

TEST_F(ContactTest, IgnoredLayerPairsPassThroughEachOther) {
    Ground(0.f);
    Entity* ghost = Ball("Ghost", Vec3(0.f, 2.f, 0.f));
    ghost->SetLayer(8);
    auto* rec = ghost->AddComponent<ContactRecorder>();
    Physics::IgnoreLayerCollision(8, Layers::Default);
    // Asked with the layers in the opposite order to the call above, which shows that the setting
    // belongs to the pair and not to a direction.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(Layers::Default, 8));
    Seconds(1.f);
    // One second of free fall is about 4.9 m, so from 2 m the ball ends near -2.9, well past the
    // surface.
    EXPECT_LT(ghost->transform().position().y, -1.f);
    EXPECT_TRUE(rec->enters.empty());

    // Back on: the ball, now inside the ground, is pushed out again.
    Physics::IgnoreLayerCollision(8, Layers::Default, false);
    ghost->GetComponent<RigidBody>()->SetPosition(Vec3(0.f, 2.f, 0.f));
    Seconds(1.f);
    EXPECT_NEAR(ghost->transform().position().y, 0.5f, 0.02f);
    EXPECT_EQ(rec->enters.size(), 1u);

    Physics::IgnoreLayerCollision(9, Layers::Default);
    // Changes the layer of a ball already resting on the ground, so the new pair rule has to reach
    // a collider that is in the simulation.
    ghost->SetLayer(9);
    ghost->GetComponent<RigidBody>()->SetPosition(Vec3(0.f, 2.f, 0.f));
    Seconds(1.f);
    EXPECT_LT(ghost->transform().position().y, -1.f) << "a layer change takes effect";
}

TEST_F(ContactTest, ColliderLeavingTheSimulationEndsItsContactsQuietly) {
    Entity* zone = StaticBox("Zone", Vec3(0.f), Vec3(4.f), 0, true);
    auto* rec = zone->AddComponent<ContactRecorder>();
    Entity* ball = Ball("Ball", Vec3(0.f));
    // Without gravity the ball stays at the zone's centre, so only the switching off and on can
    // change the overlap.
    ball->GetComponent<RigidBody>()->useGravity = false;
    Steps(2);
    ASSERT_EQ(rec->triggerEnters.size(), 1u);
    ball->SetActive(false);
    Steps(3);
    // Deactivation gives no exit event. A handler that pairs enters with exits must therefore
    // allow for an enter that is never closed.
    EXPECT_TRUE(rec->triggerExits.empty());
    // Stays from before the ball's return are counted here, so the last check sees only new ones.
    size_t stays = rec->triggerStays.size();
    ball->SetActive(true);
    Steps(2);
    EXPECT_EQ(rec->triggerEnters.size(), 2u) << "back inside: a fresh enter";
    EXPECT_GT(rec->triggerStays.size(), stays);
}

} // namespace
} // namespace vel::test
