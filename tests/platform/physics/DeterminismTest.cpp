/*
 * Runs one crowded scene through the engine and checks that its outcome can be repeated. Simulate
 * builds the world from scratch, advances it for 240 frames and returns the final poses with a
 * count of collision enters. One test compares two runs in the same process bit for bit; the other
 * turns a run into rows and compares them with a pinned value. Any change to the scene, the
 * creation order or the pose layout can therefore move the pinned value.
 */
#include <cstring>

#include "PhysicsTestUtil.h"
#include "support/Golden.h"

namespace vel::test {
namespace {

struct RunResult {
    // Seven floats a body, in creation order: position x, y, z, then rotation w, x, y, z. The 24
    // bodies give 168 floats.
    std::vector<float> poses;
    int contacts = 0;
};

// A busy little world: terrain, a ramp, a kinematic sweeper and a pile of mixed bodies.
RunResult Simulate() {
    // A new engine and world for each call keep state from the first run out of the second. The
    // world is built on the engine, so it is declared after it and destroyed before it.
    Engine engine;
    PhysicsWorld world(engine);
    RunResult result;

    Entity* terrain = Entity::Create("Terrain");
    terrain->transform().SetPosition(Vec3(-40.f, 0.f, -40.f));
    auto* field = terrain->AddComponent<HeightfieldCollider>();
    std::vector<float> h;
    // Samples go in row by row with x changing fastest. 17 samples at 5 m spacing span 80 m, which
    // the -40 offset centres on the origin.
    for (int z = 0; z < 17; ++z)
        for (int x = 0; x < 17; ++x)
            h.push_back(std::sin(x * 0.7f) * std::cos(z * 0.5f) * 1.5f);
    field->SetHeights(17, 17, h);
    field->spacing = Vec2(5.f, 5.f);

    Entity* ramp = Entity::Create("Ramp");
    ramp->transform().SetPosition(Vec3(0.f, 3.f, 0.f));
    ramp->transform().SetEulerAngles(Vec3(0.f, 0.f, 20.f));
    ramp->AddComponent<BoxCollider>()->size = Vec3(12.f, 0.5f, 6.f);

    Entity* sweeper = Entity::Create("Sweeper");
    sweeper->transform().SetPosition(Vec3(-15.f, 2.f, 5.f));
    sweeper->AddComponent<BoxCollider>()->size = Vec3(1.f, 2.f, 8.f);
    sweeper->AddComponent<RigidBody>()->isKinematic = true;

    std::vector<Entity*> bodies;
    for (int i = 0; i < 24; ++i) {
        Entity* e = Entity::Create("Body" + std::to_string(i));
        // Six columns and four layers, with z cycling separately. Body7 gets x = -6 + 2.1 = -3.9,
        // y = 8 + 2.2 = 10.2 and z = -3 + 5.1 = 2.1.
        e->transform().SetPosition(Vec3(-6.f + (i % 6) * 2.1f, 8.f + (i / 6) * 2.2f, -3.f + (i % 4) * 1.7f));
        e->transform().SetEulerAngles(Vec3(i * 17.f, i * 31.f, i * 7.f));
        switch (i % 4) {
        case 0:
            e->AddComponent<BoxCollider>()->size = Vec3(1.f, 0.6f, 1.4f);
            break;
        case 1:
            e->AddComponent<SphereCollider>()->radius = 0.45f;
            break;
        case 2:
            // Here i is 2, 6, 10 and so on, so i % 3 gives 2, 0, 1 and the capsules take all three
            // directions in turn.
            e->AddComponent<CapsuleCollider>()->direction = i % 3;
            break;
        default: {
            e->AddComponent<BoxCollider>();
            Entity* arm = Entity::Create("Arm", e);
            arm->transform().SetLocalPosition(Vec3(0.9f, 0.f, 0.f));
            arm->AddComponent<SphereCollider>()->radius = 0.4f;
        }
        }
        auto* rb = e->AddComponent<RigidBody>();
        rb->mass = 0.5f + i * 0.1f;
        rb->SetAngularVelocity(Vec3(0.3f * i, -0.2f * i, 0.1f));
        auto* rec = e->AddComponent<ContactRecorder>();
        // Each body has its own recorder, so a touch between two of them counts twice.
        rec->onEnter = [&result](ContactRecorder&, const Collision&) { ++result.contacts; };
        bodies.push_back(e);
    }

    // 1/60 s frames over 50 Hz steps: some frames step twice, some not at all.
    for (int frame = 0; frame < 240; ++frame) {
        // Moved before the frame runs, 0.1 m at a time: 24 m over the run, from x = -15 to x = 9.
        sweeper->transform().Translate(Vec3(0.1f, 0.f, 0.f), Transform::Space::World);
        if (frame == 90)
            bodies[5]->GetComponent<RigidBody>()->AddForce(Vec3(0.f, 300.f, 50.f), ForceMode::Impulse);
        engine.Frame(1.f / 60.f);
    }
    for (Entity* e : bodies) {
        Vec3 p = e->transform().position();
        Quat q = e->transform().rotation();
        result.poses.insert(result.poses.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return result;
}

TEST(PhysicsDeterminism, SameRunGivesTheSamePosesBitForBit) {
    RunResult first = Simulate();
    RunResult second = Simulate();
    // An ASSERT, because memcmp below reads the first run's length from both buffers.
    ASSERT_EQ(first.poses.size(), second.poses.size());
    EXPECT_GT(first.contacts, 20) << "the run is busy enough to mean something";
    EXPECT_EQ(first.contacts, second.contacts);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(first.poses.data(), second.poses.data(), first.poses.size() * sizeof(float)), 0);
}

// The busy run's numbers as of the last accepted change to physics. When a change is meant
// to move them, run this test and copy the value its failure prints here.
constexpr uint64_t kGoldenPhysics = 0x53b1f026054f82f9;

TEST(PhysicsDeterminism, TheBusyRunGivesItsPinnedGoldenNumbers) {
    RunResult run = Simulate();
    GoldenTrace trace(1e-4); // metres and quaternion components
    trace.Row("contacts", {static_cast<double>(run.contacts)});
    // Steps by whole poses, matching the order Simulate stores them in. Body3, for example, starts
    // at float 21.
    for (size_t i = 0; i + 7 <= run.poses.size(); i += 7) {
        const float* p = &run.poses[i];
        trace.Row("Body" + std::to_string(i / 7), {p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
    }
    EXPECT_TRUE(MatchesGolden(trace, kGoldenPhysics, "kGoldenPhysics", __FILE__));
}

} // namespace
} // namespace vel::test
