/*
 * Runs a physics world through fixed steps and compares where bodies end up, and how fast they
 * move, with figures worked out by hand. The tests share the PhysicsTest fixture, whose helpers
 * build the ground, balls and boxes and advance time; many expectations take its 20 ms step for
 * granted. A test places a body, changes a field or calls a method, steps, then reads position and
 * velocity back. The last two tests build engines of their own to check that world and engine can
 * go away in either order.
 */
#include <cmath>

#include "PhysicsTestUtil.h"

namespace vel::test {
namespace {

using RigidBodyTest = PhysicsTest;

TEST_F(RigidBodyTest, DroppedSphereTouchesGroundAtTheFreeFallTime) {
    SetFixedDt(1.f / 400.f); // 50 Hz steps alone are 1.4 % of this fall
    Ground(0.f);
    Entity* ball = Ball("Ball", Vec3(0.f, 10.5f, 0.f)); // lowest point 10 m up
    auto* rec = ball->AddComponent<ContactRecorder>();
    Seconds(2.f);

    ASSERT_FALSE(rec->enterTimes.empty());
    // sqrt(20 / 9.81) = 1.428 s, so the 1 % tolerance is about 14 ms: more than five of the 2.5 ms
    // steps, but less than one 20 ms step.
    const double expected = std::sqrt(2.0 * 10.0 / 9.81);
    EXPECT_NEAR(rec->enterTimes.front(), expected, 0.01 * expected);
    EXPECT_EQ(rec->enters.size(), 1u) << "a resting ball keeps one contact";
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.02f);
}

TEST_F(RigidBodyTest, SwitchingGravityOffMidFallKeepsTheVelocity) {
    Entity* ball = Ball("Ball", Vec3(0.f, 100.f, 0.f));
    auto* rb = ball->GetComponent<RigidBody>();
    Seconds(0.5f);
    Vec3 v = rb->velocity();
    ASSERT_NEAR(v.y, -9.81f * 0.5f, 0.05f);

    // With gravity off the body goes on at a constant speed: about 4.9 m/s for half a second is
    // 2.45 m further down.
    rb->useGravity = false;
    Vec3 p = ball->transform().position();
    Seconds(0.5f);
    EXPECT_NEAR(rb->velocity().y, v.y, 1e-5f);
    EXPECT_NEAR(ball->transform().position().y, p.y + v.y * 0.5f, 1e-3f);

    rb->useGravity = true;
    Physics::SetGravity(Vec3(0.f, -1.62f, 0.f));
    EXPECT_EQ(Physics::gravity(), Vec3(0.f, -1.62f, 0.f));
    Seconds(0.5f);
    EXPECT_NEAR(rb->velocity().y, v.y - 1.62f * 0.5f, 0.01f);
}

TEST_F(RigidBodyTest, SwitchingGravityWakesASleepingBody) {
    struct Case {
        const char* what;
        bool gravityBefore;
        Vec3 restingAt;   // a body hanging in the air, or one lying on the ground
        float expectedVy; // after half a second with the new setting
    };
    Ground(0.f);
    const Case cases[] = {
        {"hanging in the air, gravity on: it falls", false, Vec3(0.f, 50.f, 0.f), -9.81f * 0.5f},
        {"lying on the ground, gravity off: it stays", true, Vec3(5.f, 0.5f, 0.f), 0.f},
    };
    // Each case lets a ball come to rest under one setting, then flips useGravity with no other
    // call to wake it. The hanging ball should drop 0.5 * 4.905 * 0.5 = 1.23 m; 25 steps that
    // update velocity before position would give 1.275 m, which the 0.05 tolerance only just
    // admits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* ball = Ball("Ball", c.restingAt);
        auto* rb = ball->GetComponent<RigidBody>();
        rb->useGravity = c.gravityBefore;
        Seconds(3.f);
        ASSERT_TRUE(rb->IsSleeping()) << "at rest long enough to sleep";
        rb->useGravity = !c.gravityBefore;
        Seconds(0.5f);
        EXPECT_NEAR(rb->velocity().y, c.expectedVy, 0.05f);
        EXPECT_NEAR(ball->transform().position().y, c.restingAt.y + 0.5f * c.expectedVy * 0.5f, 0.05f);
        Destroy(ball);
        Steps(1);
    }
}

TEST_F(RigidBodyTest, SwitchingKinematicOnHoldsABodyAndOffReleasesIt) {
    Entity* crate = DynamicBox("Crate", Vec3(0.f, 50.f, 0.f), Vec3(1.f));
    auto* rb = crate->GetComponent<RigidBody>();
    Seconds(0.5f);
    rb->isKinematic = true;
    Steps(1);
    // Read after one step, so the switch to kinematic is in force before the height is recorded.
    // From here on the comparison is exact, because a held body may not drift at all.
    float held = crate->transform().position().y;
    Seconds(0.5f);
    EXPECT_EQ(crate->transform().position().y, held);
    EXPECT_EQ(rb->velocity(), Vec3(0.f));
    rb->AddForce(Vec3(0.f, 1000.f, 0.f), ForceMode::Impulse);
    Steps(1);
    EXPECT_EQ(crate->transform().position().y, held) << "forces do not move kinematic bodies";

    // Only the half second after release may count, which gives 4.9 m/s. Had the earlier fall been
    // kept, the speed would be near 9.8, and a stored impulse would show here as well.
    rb->isKinematic = false;
    Seconds(0.5f);
    EXPECT_NEAR(rb->velocity().y, -9.81f * 0.5f, 0.05f) << "released from rest";
    EXPECT_LT(crate->transform().position().y, held - 1.f);
}

TEST_F(RigidBodyTest, ContinuousDetectionStopsAFastBodyAtAThinWall) {
    // The wall spans x = 19.9 to 20.1. At 8 m a step the shell, 0.1 in radius, is at 16 and then
    // at 24 without overlapping it, so ten discrete steps carry it to about 80.
    StaticBox("Wall", Vec3(20.f, 0.f, 0.f), Vec3(0.2f, 10.f, 10.f));
    auto shoot = [&](CollisionDetectionMode mode) {
        Entity* shell = Ball("Shell", Vec3(0.f), 0.1f);
        auto* rb = shell->GetComponent<RigidBody>();
        rb->useGravity = false;
        rb->collisionDetectionMode = mode;
        rb->SetVelocity(Vec3(400.f, 0.f, 0.f)); // 8 m a step
        Steps(10);
        float x = shell->transform().position().x;
        Destroy(shell);
        Steps(1);
        return x;
    };
    EXPECT_GT(shoot(CollisionDetectionMode::Discrete), 25.f) << "tunnels through between two steps";
    EXPECT_LT(shoot(CollisionDetectionMode::Continuous), 20.f);
}

TEST_F(RigidBodyTest, KinematicBodyMovedByItsTransformPushesADynamicOne) {
    Ground(0.f);
    Entity* pusher = StaticBox("Pusher", Vec3(-2.f, 0.5f, 0.f), Vec3(1.f));
    auto* kin = pusher->AddComponent<RigidBody>();
    kin->isKinematic = true;
    Entity* crate = DynamicBox("Crate", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    Seconds(0.5f);
    ASSERT_NEAR(crate->transform().position().x, 0.f, 1e-3f);

    // 100 moves of 0.04 m take the pusher from -2 to 2. Its front face starts 1 m from the crate
    // and ends at 2.5, so the crate's centre should be near 3; 2.8 leaves a little room.
    for (int i = 0; i < 100; ++i) {
        pusher->transform().Translate(Vec3(2.f * FixedDt(), 0.f, 0.f), Transform::Space::World);
        Steps(1);
    }
    EXPECT_NEAR(pusher->transform().position().x, 2.f, 1e-4f)
        << "a kinematic body goes where its transform says";
    EXPECT_NEAR(kin->position().x, 2.f, 1e-4f);
    EXPECT_GT(crate->transform().position().x, 2.8f) << "the crate is pushed ahead of the pusher";
    EXPECT_GT(crate->GetComponent<RigidBody>()->velocity().x, 1.f);
}

TEST_F(RigidBodyTest, ForceModesChangeVelocityByTheirOwnRules) {
    struct Case {
        ForceMode mode;
        float expectedDv; // mass 2, push 4, one 20 ms step
    };
    // Force and Acceleration act over the step, the other two at once; Force and Impulse are
    // divided by the mass. In order this gives 0.04, 0.08, 2 and 4 m/s.
    const Case cases[] = {
        {ForceMode::Force, 4.f / 2.f * 0.02f},
        {ForceMode::Acceleration, 4.f * 0.02f},
        {ForceMode::Impulse, 4.f / 2.f},
        {ForceMode::VelocityChange, 4.f},
    };
    for (const Case& c : cases) {
        Entity* e = Ball("Ball", Vec3(0.f, 50.f, 0.f), 0.5f, 2.f);
        auto* rb = e->GetComponent<RigidBody>();
        rb->useGravity = false;
        rb->AddForce(Vec3(4.f, 0.f, 0.f), c.mode);
        Steps(1);
        EXPECT_NEAR(rb->velocity().x, c.expectedDv, 1e-4f) << static_cast<int>(c.mode);
        Steps(1);
        EXPECT_NEAR(rb->velocity().x, c.expectedDv, 1e-4f) << "forces last one step only";
        Destroy(e);
        Steps(1);
    }
    Entity* e = Ball("Ball", Vec3(0.f, 50.f, 0.f), 0.5f, 2.f);
    auto* rb = e->GetComponent<RigidBody>();
    rb->useGravity = false;
    // Read back with no step between: an impulse changes the velocity at once, here by 3 / 2 = 1.5
    // m/s.
    rb->AddImpulse(Vec3(0.f, 0.f, 3.f));
    EXPECT_NEAR(rb->velocity().z, 1.5f, 1e-5f);
    // The mode travels as the plain integer 3. The speed must rise by the full 1 m/s despite the
    // mass of 2, which is the VelocityChange rule; under Impulse it would rise by 0.5.
    std::string error;
    EXPECT_TRUE(
        CallOperation(*rb, "AddForce", std::vector<Value>{Value(Vec3(0.f, 0.f, 1.f)), Value(3)}, &error))
        << error; // by name, as bindings and scripts do: 1 m/s more
    EXPECT_NEAR(rb->velocity().z, 2.5f, 1e-5f);
}

TEST_F(RigidBodyTest, TorqueFollowsTheInertiaOfTheShape) {
    Entity* e = Ball("Ball", Vec3(0.f, 50.f, 0.f), 0.5f, 2.f); // I = 2/5 m r^2 = 0.2
    auto* rb = e->GetComponent<RigidBody>();
    rb->useGravity = false;
    rb->angularDrag = 0.f;
    rb->AddTorque(Vec3(0.f, 0.5f, 0.f), ForceMode::Impulse);
    Steps(1);
    EXPECT_NEAR(rb->angularVelocity().y, 0.5f / 0.2f, 1e-3f);
    // VelocityChange skips the inertia: 2.5 rad/s from the impulse plus 1 makes 3.5. The push of
    // 100 after it must stop at maxAngularVelocity.
    rb->AddTorque(Vec3(0.f, 1.f, 0.f), ForceMode::VelocityChange);
    Steps(1);
    EXPECT_NEAR(rb->angularVelocity().y, 3.5f, 1e-3f);
    rb->AddTorque(Vec3(0.f, 100.f, 0.f), ForceMode::VelocityChange);
    Steps(1);
    EXPECT_NEAR(rb->angularVelocity().y, rb->maxAngularVelocity, 1e-3f);
}

TEST_F(RigidBodyTest, DragSlowsABodyEachStep) {
    Entity* e = Ball("Ball", Vec3(0.f, 50.f, 0.f));
    auto* rb = e->GetComponent<RigidBody>();
    rb->useGravity = false;
    rb->drag = 1.f;
    rb->SetVelocity(Vec3(10.f, 0.f, 0.f));
    Steps(10);
    // Each step multiplies the speed by 1 - drag * dt = 0.98, so ten steps leave 8.171 m/s. The
    // tolerance is tight enough to tell this from a true exponential, 10 * e^-0.2 = 8.187.
    EXPECT_NEAR(rb->velocity().x, 10.f * std::pow(1.f - 0.02f, 10.f), 1e-3f);
}

TEST_F(RigidBodyTest, RestingBodySleepsAndWakesWhenTouched) {
    Ground(0.f);
    Entity* ball = Ball("Ball", Vec3(0.f, 0.5f, 0.f));
    auto* rb = ball->GetComponent<RigidBody>();
    Seconds(4.f);
    EXPECT_TRUE(rb->IsSleeping());
    Vec3 resting = ball->transform().position();
    Seconds(1.f);
    EXPECT_EQ(ball->transform().position(), resting);

    // Sleep, WakeUp and AddForce must change the sleep state at once; no step runs between these
    // calls and the checks.
    rb->WakeUp();
    EXPECT_FALSE(rb->IsSleeping());
    rb->Sleep();
    EXPECT_TRUE(rb->IsSleeping());
    rb->AddForce(Vec3(0.f, 50.f, 0.f), ForceMode::Impulse);
    EXPECT_FALSE(rb->IsSleeping());
    Steps(5);
    EXPECT_GT(ball->transform().position().y, resting.y + 0.5f);
}

// Leaving the simulation drops the velocity a body had, while one set during or after the absence
// counts. If the 30 m/s survived, the position check would fail too: one step would carry the ball
// 0.6 m past 500.
TEST_F(RigidBodyTest, BodyReactivatedElsewhereDoesNotKeepItsOldVelocity) {
    Entity* ball = Ball("Ball", Vec3(0.f, 100.f, 0.f));
    auto* rb = ball->GetComponent<RigidBody>();
    rb->SetVelocity(Vec3(30.f, 0.f, 0.f));
    Seconds(1.f);
    ball->SetActive(false);
    Seconds(1.f);
    ball->transform().SetPosition(Vec3(500.f, 200.f, 0.f));
    ball->SetActive(true);
    Steps(1);
    EXPECT_NEAR(rb->velocity().x, 0.f, 1e-6f);
    EXPECT_NEAR(rb->velocity().y, -9.81f * FixedDt(), 1e-4f);
    EXPECT_NEAR(ball->transform().position().x, 500.f, 1e-4f);

    // Pools reactivate first and then move and launch.
    ball->SetActive(false);
    ball->SetActive(true);
    ball->transform().SetPosition(Vec3(-100.f, 200.f, 0.f));
    rb->SetVelocity(Vec3(0.f, 0.f, 40.f));
    Steps(1);
    EXPECT_NEAR(ball->transform().position().x, -100.f, 1e-4f);
    EXPECT_NEAR(rb->velocity().z, 40.f, 1e-4f);

    // A velocity set while inactive is kept for the way back in.
    ball->SetActive(false);
    rb->SetVelocity(Vec3(7.f, 0.f, 0.f));
    ball->SetActive(true);
    Steps(1);
    EXPECT_NEAR(rb->velocity().x, 7.f, 1e-4f);
}

TEST_F(RigidBodyTest, SettingTheTransformTeleportsAndKeepsTheVelocity) {
    Entity* ball = Ball("Ball", Vec3(0.f, 10.f, 0.f));
    auto* rb = ball->GetComponent<RigidBody>();
    rb->useGravity = false;
    rb->SetVelocity(Vec3(10.f, 0.f, 0.f));
    Steps(5);
    // Five steps have brought x to 1; the teleport sets it back to 0 and one step adds 0.2. The
    // 290 m jump must not be taken for motion, so the velocity stays 10.
    ball->transform().SetPosition(Vec3(0.f, 300.f, 0.f));
    Steps(1);
    EXPECT_NEAR(ball->transform().position().x, 10.f * FixedDt(), 1e-4f);
    EXPECT_NEAR(ball->transform().position().y, 300.f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 10.f, 1e-5f);

    rb->SetPosition(Vec3(5.f, 5.f, 5.f));
    EXPECT_EQ(ball->transform().position(), Vec3(5.f, 5.f, 5.f));
    EXPECT_EQ(rb->position(), Vec3(5.f, 5.f, 5.f));
}

TEST_F(RigidBodyTest, ReparentingKeepsTheWorldPoseOrTeleportsWithTheLocalOne) {
    Entity* pool = Entity::Create("Pool");
    pool->transform().SetPosition(Vec3(50.f, 0.f, 0.f));
    Entity* ball = Ball("Ball", Vec3(0.f, 10.f, 0.f));
    auto* rb = ball->GetComponent<RigidBody>();
    rb->useGravity = false;
    rb->SetVelocity(Vec3(1.f, 0.f, 0.f));
    Steps(1);

    // Keeping the world pose makes the local x 0.04 - 50 = -49.96 after the step. Detaching
    // without keeping it turns that local value into the world position, and one more step gives
    // -49.94.
    ball->SetParent(pool, true);
    Steps(1);
    EXPECT_NEAR(ball->transform().position().x, 2.f * FixedDt(), 1e-4f)
        << "no jump when the world pose stays";
    EXPECT_NEAR(ball->transform().localPosition().x, 2.f * FixedDt() - 50.f, 1e-4f);

    ball->SetParent(nullptr, false); // keeps local values: a jump to around x = -50
    Steps(1);
    EXPECT_NEAR(ball->transform().position().x, 3.f * FixedDt() - 50.f, 1e-3f);
    EXPECT_NEAR(rb->velocity().x, 1.f, 1e-5f);
}

TEST_F(RigidBodyTest, CollidersOnChildrenFormOneBody) {
    Ground(0.f);
    Entity* plane = Entity::Create("Plane");
    plane->transform().SetPosition(Vec3(0.f, 5.f, 0.f));
    auto* rb = plane->AddComponent<RigidBody>();
    Entity* left = Entity::Create("LeftWing", plane);
    left->transform().SetLocalPosition(Vec3(-2.f, 0.f, 0.f));
    auto* leftBox = left->AddComponent<BoxCollider>();
    Entity* right = Entity::Create("RightWing", plane);
    right->transform().SetLocalPosition(Vec3(3.f, 0.f, 0.f));
    auto* rightBox = right->AddComponent<BoxCollider>();
    rightBox->size = Vec3(1.f, 1.f, 3.f); // three times the volume
    Steps(1);

    EXPECT_EQ(leftBox->attachedRigidbody(), rb);
    EXPECT_EQ(rightBox->attachedRigidbody(), rb);
    // Mass is shared out by volume, 1 to 3, so the centre is (-2 + 9) / 4 = 1.75. It lies between
    // the wings, which lets the pair rest level.
    EXPECT_NEAR(rb->centerOfMass().x, (-2.f * 1.f + 3.f * 3.f) / 4.f, 1e-4f);
    Seconds(3.f);
    // Both boxes rest on the ground, level: the entity sits half a box up.
    EXPECT_NEAR(plane->transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(left->transform().position().y, right->transform().position().y, 0.02f);

    // Taking the body away leaves static colliders behind.
    rb->SetEnabled(false);
    Steps(1);
    EXPECT_EQ(leftBox->attachedRigidbody(), nullptr);
    // Straight down at x = 3 the ray meets the top of the right box, at about y = 1, before the
    // ground below it.
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(3.f, 10.f, 0.f), Vec3(0.f, -1.f, 0.f), hit));
    EXPECT_EQ(hit.collider.Get(), rightBox);
    EXPECT_EQ(hit.rigidbody.Get(), nullptr);
}

TEST_F(RigidBodyTest, InterpolationSmoothsTheTransformBetweenSteps) {
    auto run = [&](RigidbodyInterpolation mode) {
        Entity* ball = Ball("Ball", Vec3(0.f, 10.f, 0.f));
        auto* rb = ball->GetComponent<RigidBody>();
        rb->useGravity = false;
        rb->interpolation = mode;
        rb->SetVelocity(Vec3(1.f, 0.f, 0.f));
        // Two whole steps get the ball moving and leave no part of a step pending, so the first
        // half-step frame below completes none.
        Steps(2);
        std::vector<float> moves;
        float last = ball->transform().position().x;
        for (int i = 0; i < 8; ++i) {
            // Two frames make one step. Without interpolation the moves alternate between 0 and
            // 0.02 m, as only every second frame runs a step; interpolated, each frame shows 0.01
            // m.
            engine.Frame(FixedDt() * 0.5f);
            float x = ball->transform().position().x;
            moves.push_back(x - last);
            last = x;
        }
        Destroy(ball);
        Steps(1);
        return moves;
    };
    for (float m : run(RigidbodyInterpolation::Interpolate))
        EXPECT_NEAR(m, 0.5f * FixedDt(), 1e-5f);
    std::vector<float> stepped = run(RigidbodyInterpolation::None);
    for (size_t i = 0; i < stepped.size(); ++i)
        EXPECT_NEAR(stepped[i], i % 2 == 0 ? 0.f : FixedDt(), 1e-5f) << i;
}

TEST_F(RigidBodyTest, WorldInstalledLaterTakesInEnabledBodies) {
    // Entity::Create names no engine, so the test relies on new entities landing in this one and
    // not in the fixture's. They exist before the world does, and Install has to pick them up.
    Engine other;
    Entity* ball = Entity::Create("Ball");
    ball->transform().SetPosition(Vec3(0.f, 10.f, 0.f));
    ball->AddComponent<SphereCollider>();
    auto* rb = ball->AddComponent<RigidBody>();
    auto physics = PhysicsWorld::Install(other);
    EXPECT_EQ(physics->bodyCount(), 1);
    EXPECT_EQ(physics->colliderCount(), 1);
    other.RunFrames(50, 0.02f);
    EXPECT_LT(ball->transform().position().y, 6.f);
    physics.reset();
    EXPECT_EQ(rb->velocity(), Vec3(0.f)) << "left the simulation with the world";
    // The engine must keep running with a body whose world is gone.
    other.RunFrames(5, 0.02f);
}

// A plain TEST with both objects on the heap, so the test decides which dies first. The world
// outlives the engine here and must have let go of its bodies.
TEST(PhysicsWorldLifetime, EngineMayGoFirst) {
    auto engine = std::make_unique<Engine>();
    auto physics = PhysicsWorld::Install(*engine);
    Entity* ball = Entity::Create("Ball");
    ball->AddComponent<SphereCollider>();
    ball->AddComponent<RigidBody>();
    engine->RunFrames(3, 0.02f);
    engine.reset();
    EXPECT_EQ(physics->bodyCount(), 0);
    physics.reset();
}

} // namespace
} // namespace vel::test
