/*
 * Checks the physics queries (rays, lines, body sweeps, sphere overlaps) against small scenes
 * whose answers can be worked out by hand from positions and sizes. The fixture gives each test
 * its own engine and world; the test builds entities, then queries at once, or first runs steps
 * where bodies must settle or moved transforms must be taken up. Many rays start high and look
 * down, so the expected height is a top face and the distance is the start height less that face.
 * The later tests cover the collider shapes and what a ray does when it starts inside one.
 */
#include <algorithm>
#include <set>

#include "PhysicsTestUtil.h"
#include "platform/core/Log.h"

namespace vel::test {
namespace {

using QueryTest = PhysicsTest;
const Vec3 kDown(0.f, -1.f, 0.f);

TEST_F(QueryTest, RayDownOntoABoxHitsItsTop) {
    Entity* box = StaticBox("Crate", Vec3(0.f, 0.5f, 0.f), Vec3(1.f)); // top face at 1 m
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), kDown, hit))
        << "queries see colliders made this frame";
    EXPECT_NEAR(hit.point.y, 1.f, 1e-3f);
    // From y 10 down to the top face at y 1.
    EXPECT_NEAR(hit.distance, 9.f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.f, 1e-4f);
    EXPECT_EQ(hit.entity.Get(), box);
    EXPECT_EQ(hit.collider.Get(), box->GetComponent<Collider>());
    // The crate has a collider but no RigidBody, so the hit names no body.
    EXPECT_EQ(hit.rigidbody.Get(), nullptr);
    EXPECT_EQ(hit.transform(), &box->transform());

    // The top is 9 m away, so 8.9 falls just short and 9.1 below just reaches it.
    EXPECT_FALSE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), kDown, 8.9f)) << "out of reach";
    // The direction is five long, yet the reach still counts in metres.
    EXPECT_TRUE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), kDown * 5.f, 9.1f))
        << "direction length does not matter";
    EXPECT_FALSE(Physics::Raycast(Vec3(3.f, 10.f, 0.f), kDown, hit));
    // A zero direction points nowhere, and the query answers with a miss.
    EXPECT_FALSE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), Vec3(0.f), hit));
}

TEST_F(QueryTest, RayFromFarAwayKeepsItsPrecision) {
    StaticBox("Crate", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    RaycastHit hit;
    // Near 5000 a float moves in steps of about 0.0005, so the tolerances here are wider than
    // those for the 10 m ray.
    ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 5000.f, 0.f), kDown, hit));
    EXPECT_NEAR(hit.point.y, 1.f, 1e-2f);
    EXPECT_NEAR(hit.distance, 4999.f, 1e-2f);
}

// From y 10 downward the ray passes the trigger Zone at 6, then Ghost at 3 on the Ignore Raycast
// layer, then Floor. Each case expects the first of the three that its mask and trigger setting
// let through.
TEST_F(QueryTest, RaySkipsIgnoreRaycastAndTriggersUnlessAsked) {
    Entity* floor = StaticBox("Floor", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    Entity* ghost = StaticBox("Ghost", Vec3(0.f, 3.f, 0.f), Vec3(1.f), Layers::IgnoreRaycast);
    Entity* zone = StaticBox("Zone", Vec3(0.f, 6.f, 0.f), Vec3(1.f), Layers::Default, true);
    const Vec3 from(0.f, 10.f, 0.f);
    struct Case {
        const char* what;
        int mask;
        QueryTriggerInteraction triggers;
        Entity* expected;
    };
    // In "all layers" the nearer Zone is left out because triggers are ignored, so Ghost answers.
    // In "only Ignore Raycast" triggers count, but Zone is on the Default layer and the mask drops
    // it.
    const Case cases[] = {
        {"defaults", Physics::DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal, floor},
        {"triggers asked for", Physics::DefaultRaycastLayers, QueryTriggerInteraction::Collide, zone},
        {"all layers", Physics::AllLayers, QueryTriggerInteraction::Ignore, ghost},
        {"only Ignore Raycast", Physics::IgnoreRaycastLayer, QueryTriggerInteraction::Collide, ghost},
        {"no layers", 0, QueryTriggerInteraction::Collide, nullptr},
    };
    for (const Case& c : cases) {
        RaycastHit hit;
        bool any = Physics::Raycast(from, kDown, hit, Mathf::Infinity, c.mask, c.triggers);
        EXPECT_EQ(any, c.expected != nullptr) << c.what;
        // The hit is new for each case, so after a miss its entity must still be null.
        EXPECT_EQ(hit.entity.Get(), c.expected) << c.what;
    }
    // UseGlobal reads this flag. The same default ray that met Floor in the first case now stops
    // at Zone; the flag is put back at the end.
    Physics::SetQueriesHitTriggers(true);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(from, kDown, hit));
    EXPECT_EQ(hit.entity.Get(), zone);
    Physics::SetQueriesHitTriggers(false);
}

// The boxes are made in the order low, high, mid, so the expected order can only come from sorting
// by distance. Aside stands 5 m off the ray and must not appear.
TEST_F(QueryTest, RaycastAllReturnsEachColliderOnceNearestFirst) {
    Entity* low = StaticBox("Low", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    Entity* high = StaticBox("High", Vec3(0.f, 6.f, 0.f), Vec3(1.f));
    Entity* mid = StaticBox("Mid", Vec3(0.f, 3.f, 0.f), Vec3(1.f));
    StaticBox("Aside", Vec3(5.f, 3.f, 0.f), Vec3(1.f));
    auto hits = Physics::RaycastAll(Vec3(0.f, 10.f, 0.f), kDown);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].entity.Get(), high);
    EXPECT_EQ(hits[1].entity.Get(), mid);
    EXPECT_EQ(hits[2].entity.Get(), low);
    EXPECT_NEAR(hits[1].distance, 10.f - 3.5f, 1e-3f);
    // High's top at 6.5 is 3.5 m away, within reach; Mid's at 3.5 is 6.5 m away and drops out.
    EXPECT_EQ(Physics::RaycastAll(Vec3(0.f, 10.f, 0.f), kDown, 5.f).size(), 1u);
}

// Both wings are child colliders of one body. The hit's entity is the child that was struck, while
// its rigidbody is the one on the parent.
TEST_F(QueryTest, RayNamesTheChildColliderItHitsAndItsBody) {
    Entity* plane = Entity::Create("Plane");
    plane->transform().SetPosition(Vec3(0.f, 20.f, 0.f));
    auto* rb = plane->AddComponent<RigidBody>();
    rb->isKinematic = true;
    Entity* wingL = Entity::Create("WingL", plane);
    wingL->transform().SetLocalPosition(Vec3(-3.f, 0.f, 0.f));
    wingL->AddComponent<BoxCollider>();
    Entity* wingR = Entity::Create("WingR", plane);
    wingR->transform().SetLocalPosition(Vec3(3.f, 0.f, 0.f));
    wingR->AddComponent<BoxCollider>();
    // Only this wing changes layer; the body's own entity stays as it was, so the miss below
    // depends on the wing's layer alone.
    wingR->SetLayer(Layers::IgnoreRaycast);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(-3.f, 40.f, 0.f), kDown, hit));
    EXPECT_EQ(hit.entity.Get(), wingL);
    EXPECT_EQ(hit.rigidbody.Get(), rb);
    // The wing's centre is at y 20 and the default box is 1 m high, so its top is at 20.5.
    EXPECT_NEAR(hit.point.y, 20.5f, 1e-3f);
    EXPECT_FALSE(Physics::Raycast(Vec3(3.f, 40.f, 0.f), kDown, hit)) << "layers count per collider";
    ASSERT_TRUE(Physics::Raycast(Vec3(3.f, 40.f, 0.f), kDown, hit, Mathf::Infinity, Physics::AllLayers));
    EXPECT_EQ(hit.entity.Get(), wingR);
}

TEST_F(QueryTest, LinecastStopsAtTheEndPoint) {
    Entity* wall = StaticBox("Wall", Vec3(10.f, 0.f, 0.f), Vec3(1.f, 10.f, 10.f));
    RaycastHit hit;
    // The wall's near face is at x 9.5: a line ending at 9 stops before it, one ending at 20
    // crosses it.
    EXPECT_FALSE(Physics::Linecast(Vec3(0.f), Vec3(9.f, 0.f, 0.f), hit));
    ASSERT_TRUE(Physics::Linecast(Vec3(0.f), Vec3(20.f, 0.f, 0.f), hit));
    EXPECT_EQ(hit.entity.Get(), wall);
    EXPECT_NEAR(hit.point.x, 9.5f, 1e-3f);
    // The normal points back toward the start of the line.
    EXPECT_NEAR(hit.normal.x, -1.f, 1e-4f);
}

// A sweep moves all the body's colliders together and reports the first contact any of them makes.
// The ball has radius 0.5 and the pod hangs off its +x side, so which of the two touches first
// depends on the direction.
TEST_F(QueryTest, BodySweepFindsWhatItsShapeWouldMeet) {
    Entity* ground = Ground(0.f);
    Entity* wall = StaticBox("Wall", Vec3(10.f, 2.f, 0.f), Vec3(1.f, 8.f, 4.f)); // face at x 9.5
    StaticBox("Ghost", Vec3(0.f, 2.f, -6.f), Vec3(4.f, 8.f, 1.f), Layers::Water);
    Entity* zone = StaticBox("Zone", Vec3(-6.f, 2.f, 0.f), Vec3(1.f, 8.f, 4.f), Layers::Default, true);
    // Ghost stands in the way along -z, but on a layer the ball no longer collides with, so the
    // sweep must pass it.
    Physics::IgnoreLayerCollision(Layers::Default, Layers::Water);
    Entity* ball = Ball("Ball", Vec3(0.f, 3.f, 0.f));
    Entity* pod = Entity::Create("Pod", ball);
    pod->transform().SetLocalPosition(Vec3(1.f, 0.5f, 0.f));
    pod->AddComponent<SphereCollider>()->radius = 0.25f; // reaches x 1.25
    auto* rb = ball->GetComponent<RigidBody>();
    struct Case {
        const char* what;
        Vec3 direction;
        QueryTriggerInteraction triggers;
        Entity* expected; // null: nothing
        float distance;
    };
    // Toward +x the pod leads: 9.5 - 1.25 = 8.25 m, where the ball alone would have 9. Downward
    // the ball leads, its lowest point at 3 - 0.5 = 2.5. Toward -x Zone's face is at -5.5 and the
    // ball's side at -0.5, which leaves 5.
    const Case cases[] = {
        {"the pod meets the wall first", {1, 0, 0}, QueryTriggerInteraction::UseGlobal, wall, 9.5f - 1.25f},
        {"down onto the ground", {0, -1, 0}, QueryTriggerInteraction::UseGlobal, ground, 2.5f},
        {"not its own colliders, not a layer it ignores",
         {0, 0, -1},
         QueryTriggerInteraction::UseGlobal,
         nullptr,
         0.f},
        {"a trigger only when asked", {-1, 0, 0}, QueryTriggerInteraction::UseGlobal, nullptr, 0.f},
        {"asked", {-1, 0, 0}, QueryTriggerInteraction::Collide, zone, 5.5f - 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        // The direction is three long here and one long in SweepTestAll below; the expected
        // distance is in metres either way.
        bool any = rb->SweepTest(c.direction * 3.f, hit, 20.f, c.triggers);
        ASSERT_EQ(any, c.expected != nullptr) << (any ? hit.entity->Name() : "");
        // After a miss there is no entity, normal or first list entry to check.
        if (!any) continue;
        EXPECT_EQ(hit.entity.Get(), c.expected);
        EXPECT_NEAR(hit.distance, c.distance, 0.02f);
        // The normal must face against the motion, so its dot product with the reversed direction
        // is 1.
        EXPECT_NEAR(glm::dot(hit.normal, -c.direction), 1.f, 1e-3f);
        EXPECT_EQ(rb->SweepTestAll(c.direction, 20.f, c.triggers).front().entity.Get(), c.expected);
    }
    RaycastHit hit;
    // The pod would need 8.25 m to reach the wall.
    EXPECT_FALSE(rb->SweepTest(Vec3(1, 0, 0), hit, 8.f)) << "out of reach";

    // Lying on the ground it can move along it, not into it.
    ball->transform().SetPosition(Vec3(0.f, 0.5f, 0.f));
    // The ball already touches the ground here, and sliding along it must not count as a hit.
    // Moving down must, at a distance of nearly zero.
    EXPECT_FALSE(rb->SweepTest(Vec3(0, 0, 1), hit, 5.f));
    ASSERT_TRUE(rb->SweepTest(Vec3(0, -1, 0), hit, 5.f));
    EXPECT_EQ(hit.entity.Get(), ground);
    EXPECT_LT(hit.distance, 0.02f);
}

// The sphere has radius 2 about the origin, and the two boxes on either side of that limit differ
// by only 0.2 m. The default overlap mask also takes in Ignore Raycast, unlike the default ray
// mask, so Hidden is expected while the trigger Zone is not.
TEST_F(QueryTest, OverlapSphereFindsExactlyTheCollidersItTouches) {
    auto* inside = StaticBox("Inside", Vec3(0.f), Vec3(1.f))->GetComponent<Collider>();
    auto* grazing =
        StaticBox("Grazing", Vec3(2.4f, 0.f, 0.f), Vec3(1.f))->GetComponent<Collider>(); // face at 1.9
    StaticBox("Near", Vec3(2.6f, 0.f, 0.f), Vec3(1.f));                                  // face at 2.1
    StaticBox("Far", Vec3(50.f, 0.f, 0.f), Vec3(1.f));
    auto* hidden =
        StaticBox("Hidden", Vec3(0.f, 1.f, 0.f), Vec3(0.5f), Layers::IgnoreRaycast)->GetComponent<Collider>();
    auto* zone = StaticBox("Zone", Vec3(0.f, -1.f, 0.f), Vec3(0.5f), 0, true)->GetComponent<Collider>();
    Entity* ball = Ball("Ball", Vec3(0.f, 0.f, 1.5f), 0.4f);
    auto* ballCollider = ball->GetComponent<Collider>();
    Entity* terrain = Entity::Create("Terrain");
    // Three samples 10 m apart cover -10 to 10 on x and z, so the flat field passes under the
    // origin at y -1.5, within the radius.
    terrain->transform().SetPosition(Vec3(-10.f, -1.5f, -10.f));
    auto* field = terrain->AddComponent<HeightfieldCollider>();
    ASSERT_TRUE(field->SetHeights(3, 3, std::vector<float>(9, 0.f)));
    field->spacing = Vec2(10.f, 10.f);

    auto found = Physics::OverlapSphere(Vec3(0.f), 2.f);
    std::set<Collider*> got(found.begin(), found.end());
    EXPECT_EQ(got,
              (std::set<Collider*>{inside, grazing, hidden, ballCollider, field->GetComponent<Collider>()}));
    // The set would hide duplicates, so its size is compared with that of the raw list.
    EXPECT_EQ(got.size(), found.size()) << "each collider once";

    auto withTriggers =
        Physics::OverlapSphere(Vec3(0.f), 2.f, Physics::AllLayers, QueryTriggerInteraction::Collide);
    EXPECT_EQ(withTriggers.size(), found.size() + 1);
    EXPECT_NE(std::find(withTriggers.begin(), withTriggers.end(), zone), withTriggers.end());

    auto masked = Physics::OverlapSphere(Vec3(0.f), 2.f, Physics::IgnoreRaycastLayer);
    // The mask keeps one layer, and only Hidden is on it.
    EXPECT_EQ(masked, std::vector<Collider*>{hidden});

    Collider* buffer[4] = {nullptr, nullptr, nullptr, nullptr};
    // Five colliders match but the limit is 2, so the result is the number written, not the number
    // found. Which two are written is left open.
    int n = Physics::OverlapSphereNonAlloc(Vec3(0.f), 2.f, buffer, 2);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(got.count(buffer[0]) && got.count(buffer[1]));
    EXPECT_NE(buffer[0], buffer[1]);
    EXPECT_EQ(buffer[2], nullptr) << "nothing written past the maximum";
    EXPECT_EQ(Physics::OverlapSphereNonAlloc(Vec3(0.f), 2.f, buffer, 4), 4);
    EXPECT_TRUE(Physics::CheckSphere(Vec3(50.f, 0.f, 0.f), 1.f));
    // The Far box ends at y 0.5, while this sphere reaches down only to y 4.
    EXPECT_FALSE(Physics::CheckSphere(Vec3(50.f, 5.f, 0.f), 1.f));
}

TEST_F(QueryTest, HeightfieldSamplesStartAtTheEntityAndSlope) {
    Entity* terrain = Entity::Create("Terrain");
    terrain->transform().SetPosition(Vec3(100.f, 5.f, 200.f));
    auto* field = terrain->AddComponent<HeightfieldCollider>();
    // Height rises 2 m per sample along x; samples 4 m apart.
    std::vector<float> h;
    // Samples go row by row with x running fastest, so sample (3, 1) is element 1 * 5 + 3 = 8,
    // with height 6.
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 5; ++x)
            h.push_back(2.f * x);
    ASSERT_TRUE(field->SetHeights(5, 4, h));
    field->spacing = Vec2(4.f, 4.f);
    // 5 by 5 needs 25 heights and h holds 20. The refused call must leave the earlier samples in
    // place, which the next line reads.
    EXPECT_FALSE(field->SetHeights(5, 5, h)) << "sample count must match";
    EXPECT_EQ(field->GetHeight(3, 1), 6.f);

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(100.f + 6.f, 100.f, 200.f + 5.f), kDown, hit));
    // 6 m along x at 2 m of rise per 4 m is 3 m, on top of the entity's own y of 5.
    EXPECT_NEAR(hit.point.y, 5.f + 3.f, 1e-3f);
    // The ground rises 0.5 m per metre of x, so its upward normal leans toward -x.
    Vec3 slope = glm::normalize(Vec3(-0.5f, 1.f, 0.f));
    EXPECT_NEAR(glm::dot(hit.normal, slope), 1.f, 1e-4f);
    EXPECT_EQ(hit.entity.Get(), terrain);
    // Five samples 4 m apart span x 100 to 116, so 99 and 117 lie just outside.
    EXPECT_FALSE(Physics::Raycast(Vec3(99.f, 100.f, 205.f), kDown, hit)) << "nothing before the first sample";
    EXPECT_FALSE(Physics::Raycast(Vec3(117.f, 100.f, 205.f), kDown, hit)) << "nor past the last";

    Entity* ball = Ball("Ball", Vec3(108.f, 20.f, 206.f), 0.5f);
    // The ball cannot roll but may still slide down the slope, so the surface height is worked out
    // at the x where it ends up.
    ball->GetComponent<RigidBody>()->freezeRotation = true;
    Seconds(2.5f);
    Vec3 p = ball->transform().position();
    float surface = 5.f + 0.5f * (p.x - 100.f);
    // On this slope the centre of a resting ball is 0.5 * sqrt(1.25), about 0.56 m, straight above
    // the surface, more than its radius. The bounds leave about a tenth either side.
    EXPECT_GT(p.y - surface, 0.45f) << "rests on the terrain, not in it";
    EXPECT_LT(p.y - surface, 0.65f);
}

TEST_F(QueryTest, PlaneIsExactFarFromItsCentreAndEndsAtItsEdge) {
    Entity* sea = Entity::Create("Sea");
    sea->transform().SetPosition(Vec3(0.f, 2.f, 0.f));
    // The size is the full width, so the edges are at 20000 and the ray at x 20500 misses.
    sea->AddComponent<PlaneCollider>()->size = 40000.f;
    // Over 9 km from the plane's centre, where lost precision would show.
    const Vec3 far(-6000.f, 0.f, 7000.f);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(far + Vec3(0.f, 3000.f, 0.f), kDown, hit));
    EXPECT_NEAR(hit.point.y, 2.f, 1e-3f);
    EXPECT_EQ(hit.entity.Get(), sea);
    EXPECT_FALSE(Physics::Raycast(Vec3(20500.f, 100.f, 0.f), kDown, hit)) << "nothing past the edge";

    // A long body gliding down onto it at 3°, as an aircraft skims the sea.
    Entity* glider = Entity::Create("Glider");
    glider->transform().SetPosition(far + Vec3(0.f, 8.f, 0.f));
    glider->transform().SetEulerAngles(Vec3(3.f, 0.f, 0.f));
    auto* capsule = glider->AddComponent<CapsuleCollider>();
    capsule->radius = 0.7f;
    capsule->height = 8.f;
    capsule->direction = 2;
    auto* rb = glider->AddComponent<RigidBody>();
    // A 3 degree turn about x tips the nose down, so the sweep along it closes slowly on the
    // surface.
    Vec3 nose = glider->transform().forward();
    ASSERT_TRUE(rb->SweepTest(nose, hit, 500.f));
    // The lowest point starts 6 − 3.3·sin 3° − 0.7 above the surface.
    float drop = 6.f - 3.3f * std::sin(3.f * Mathf::Deg2Rad) - 0.7f;
    // The cap centres lie 8 / 2 - 0.7 = 3.3 m from the middle. The drop is about 5.13 m, and at 3
    // degrees that takes a glide of about 98 m, so a small error in height grows some nineteen
    // times in the distance.
    EXPECT_NEAR(hit.distance, drop / std::sin(3.f * Mathf::Deg2Rad), 0.02f);
    EXPECT_EQ(hit.entity.Get(), sea);

    // Level and just touching: the plane's y of 2 plus the radius 0.7. Three seconds of steps must
    // neither sink it nor push it up by more than 2 mm.
    glider->transform().SetPositionAndRotation(far + Vec3(0.f, 2.7f, 0.f), Quat(1.f, 0.f, 0.f, 0.f));
    Seconds(3.f);
    EXPECT_NEAR(glider->transform().position().y, 2.7f, 2e-3f) << "rests on it";
}

TEST_F(QueryTest, MeshColliderIsHitAndCarriesBodies) {
    Entity* floor = Entity::Create("Floor");
    floor->transform().SetPosition(Vec3(0.f, 3.f, 0.f));
    auto* mesh = floor->AddComponent<MeshCollider>();
    // Two triangles make a flat 10 m square. In both, the cross product of the first two edges
    // from vertex 0 points up, the side the ray and the bodies come from.
    mesh->SetMesh({{-5.f, 0.f, -5.f}, {5.f, 0.f, -5.f}, {5.f, 0.f, 5.f}, {-5.f, 0.f, 5.f}},
                  {0, 2, 1, 0, 3, 2});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(1.f, 10.f, 1.f), kDown, hit));
    EXPECT_NEAR(hit.point.y, 3.f, 1e-4f);
    EXPECT_EQ(hit.entity.Get(), floor);

    Entity* crate = DynamicBox("Crate", Vec3(0.f, 6.f, 0.f), Vec3(1.f));
    // A pyramid (apex down would roll; base down rests) as a moving convex mesh.
    Entity* rock = Entity::Create("Rock");
    rock->transform().SetPosition(Vec3(3.f, 6.f, 3.f));
    auto* rockMesh = rock->AddComponent<MeshCollider>();
    rockMesh->convex = true;
    // The vertices put the entity's origin in the middle of the base, so at rest its y equals the
    // floor's height of 3. The crate's origin is at its centre, so it rests at 3.5.
    rockMesh->SetMesh(
        {{-0.5f, 0.f, -0.5f}, {0.5f, 0.f, -0.5f}, {0.5f, 0.f, 0.5f}, {-0.5f, 0.f, 0.5f}, {0.f, 1.f, 0.f}},
        {0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4});
    rock->AddComponent<RigidBody>();
    Seconds(2.f);
    EXPECT_NEAR(crate->transform().position().y, 3.5f, 0.03f);
    EXPECT_NEAR(rock->transform().position().y, 3.f, 0.03f) << "the pyramid's base rests on the floor";
    {
        LogCapture log;
        rockMesh->convex = false;
        // The changed flag is taken up during a step, and the warning is logged then.
        Steps(1);
        EXPECT_TRUE(
            log.Contains("a concave mesh on a moving body collides as its convex hull", LogLevel::Warning));
    }

    floor->transform().SetLocalScale(Vec3(1.f, 1.f, 0.1f)); // only half a metre deep now
    // Takes the new scale up without running a step, in which the rock, no longer above the floor,
    // would start to fall.
    Physics::SyncTransforms();
    // The floor now covers z -0.5 to 0.5, so the ray at z 1 misses and the one at 0.4 hits. At x 1
    // both pass clear of the crate and the rock.
    EXPECT_FALSE(Physics::Raycast(Vec3(1.f, 10.f, 1.f), kDown, hit, 20.f, Physics::DefaultRaycastLayers));
    EXPECT_TRUE(Physics::Raycast(Vec3(1.f, 10.f, 0.4f), kDown, hit));

    LogCapture log;
    // One vertex with a repeated index and an index past the end leaves no triangle to build. The
    // collider must then warn and stop answering rays.
    mesh->SetMesh({{0.f, 0.f, 0.f}}, {0, 0, 7});
    Physics::SyncTransforms();
    EXPECT_TRUE(log.Contains("MeshCollider: the mesh has no usable triangles", LogLevel::Warning));
    // The reach of 8 m goes down to y 2, past the floor's old height of 3, so a leftover mesh
    // would be hit.
    EXPECT_FALSE(Physics::Raycast(Vec3(3.f, 10.f, 0.f), kDown, hit, 8.f));
}

TEST_F(QueryTest, MovedStaticColliderIsFoundAtItsNewPlace) {
    Entity* box = StaticBox("Crate", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    // Lets the world take the box up at its first place, so that the move below is a change to a
    // known collider.
    Steps(1);
    box->transform().SetPosition(Vec3(20.f, 0.5f, 0.f));
    Steps(1);
    RaycastHit hit;
    EXPECT_FALSE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), kDown, hit));
    ASSERT_TRUE(Physics::Raycast(Vec3(20.f, 10.f, 0.f), kDown, hit));
    EXPECT_EQ(hit.entity.Get(), box);

    box->SetActive(false);
    // Unlike the move above, switching the entity off or on needs no step before the query sees
    // it.
    EXPECT_FALSE(Physics::Raycast(Vec3(20.f, 10.f, 0.f), kDown, hit)) << "inactive entities leave at once";
    box->SetActive(true);
    EXPECT_TRUE(Physics::Raycast(Vec3(20.f, 10.f, 0.f), kDown, hit));
}

// Colliders follow the transforms they hang from: a static one under a parent that moves, a
// wing moved on its body, and the wing again when the body grows.
TEST_F(QueryTest, CollidersFollowTheTransformsTheyHangFrom) {
    Entity* stand = Entity::Create("Stand");
    Entity* crate = StaticBox("Crate", Vec3(0.f, 0.5f, 0.f), Vec3(1.f));
    // The stand is at the origin, so the crate stays where it was; only the stand's later move
    // shifts it, by 20 m.
    crate->SetParent(stand);
    Entity* plane = Entity::Create("Plane");
    plane->transform().SetPosition(Vec3(0.f, 20.f, 0.f));
    plane->AddComponent<RigidBody>()->isKinematic = true;
    Entity* wing = Entity::Create("Wing", plane);
    wing->transform().SetLocalPosition(Vec3(-3.f, 0.f, 0.f));
    wing->AddComponent<BoxCollider>();
    Steps(2);
    stand->transform().SetPosition(Vec3(20.f, 0.f, 0.f));
    wing->transform().SetLocalPosition(Vec3(-8.f, 0.f, 0.f));
    Steps(1);
    RaycastHit hit;
    EXPECT_FALSE(Physics::Raycast(Vec3(0.f, 10.f, 0.f), kDown, hit));
    ASSERT_TRUE(Physics::Raycast(Vec3(20.f, 10.f, 0.f), kDown, hit));
    EXPECT_EQ(hit.entity.Get(), crate);
    // The old places are checked too, since a collider that was copied and not moved would still
    // answer there.
    EXPECT_FALSE(Physics::Raycast(Vec3(-3.f, 40.f, 0.f), kDown, hit));
    ASSERT_TRUE(Physics::Raycast(Vec3(-8.f, 40.f, 0.f), kDown, hit));
    EXPECT_EQ(hit.entity.Get(), wing);
    // Doubling the body moves the wing from 8 to 16 m out and makes its box 2 m high, so the top
    // is at 20 + 1 = 21.
    plane->transform().SetLocalScale(Vec3(2.f));
    Steps(1);
    ASSERT_TRUE(Physics::Raycast(Vec3(-16.f, 40.f, 0.f), kDown, hit));
    EXPECT_EQ(hit.entity.Get(), wing);
    EXPECT_NEAR(hit.point.y, 21.f, 1e-3f);
}

// No step is run, so the bounds must come from the current transform and fields. The centre is (1,
// 2, 3) plus (0, 1, 0); the half sizes are 2 * 2 / 2 = 2, 4 / 2 = 2 and 6 / 2 = 3.
TEST_F(QueryTest, BoundsFollowSizeCenterAndScale) {
    Entity* e = StaticBox("Crate", Vec3(1.f, 2.f, 3.f), Vec3(2.f, 4.f, 6.f));
    auto* box = e->GetComponent<BoxCollider>();
    box->center = Vec3(0.f, 1.f, 0.f);
    e->transform().SetLocalScale(Vec3(2.f, 1.f, 1.f));
    Bounds b = box->bounds();
    EXPECT_NEAR(glm::length(b.center - Vec3(1.f, 3.f, 3.f)), 0.f, 1e-4f);
    EXPECT_NEAR(glm::length(b.extents - Vec3(2.f, 2.f, 3.f)), 0.f, 1e-3f);
    EXPECT_TRUE(b.Contains(Vec3(2.9f, 4.9f, 5.9f)));
    EXPECT_FALSE(b.Contains(Vec3(3.1f, 3.f, 3.f)));
    box->SetEnabled(false);
    // A disabled collider reports an empty box.
    EXPECT_EQ(box->bounds().extents, Vec3(0.f));
}

// A closed cube mesh, each face wound clockwise seen from outside, as render meshes wind.
std::pair<std::vector<Vec3>, std::vector<int>> CubeMesh(float half) {
    std::vector<Vec3> v;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 5 is thus (+,
    // -, +), and the quads below rely on this numbering.
    for (int i = 0; i < 8; ++i) v.push_back(Vec3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<int> idx;
    // Splits each quad along its 0-2 diagonal with the winding kept, which gives 12 triangles and
    // 36 indices.
    for (auto& q : quads) idx.insert(idx.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return {v, idx};
}

TEST_F(QueryTest, ARayMeetsAColliderOnlyWhereItEntersIt) {
    // Each case puts a ray's origin inside a collider, aimed at a target box 20 m on. Every
    // query answers with the target: the collider it starts in is passed on the way out. From
    // outside, aimed back at the origin, the same collider is what the ray meets.
    enum class Shape { Box, Sphere, Capsule, CompoundChild, ConvexMesh, ClosedMesh, Plane, Heightfield };
    struct Case {
        const char* what;
        Shape shape;
        Vec3 direction;
    };
    const Case cases[] = {
        {"a static box", Shape::Box, {0, 0, 1}},
        {"a sphere on a kinematic body", Shape::Sphere, {1, 0, 0}},
        {"a capsule on a dynamic body", Shape::Capsule, {0, 0, 1}},
        {"one collider of a body with two", Shape::CompoundChild, {0, 0, 1}},
        {"a convex mesh on a dynamic body", Shape::ConvexMesh, {0, 0, 1}},
        {"a closed static mesh", Shape::ClosedMesh, {0, 0, 1}},
        {"below a plane, looking up", Shape::Plane, {0, 1, 0}},
        {"under a heightfield's ground, looking up", Shape::Heightfield, {0, 1, 0}},
    };
    // Off centre on each axis, so the rays through the cube mesh and the heightfield run clear of
    // the edges that triangles share.
    const Vec3 origin(0.3f, 0.2f, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* unit = Entity::Create("Unit");
        // The entity whose collider surrounds the origin; it differs from unit only in the
        // compound case, where it is a child.
        Entity* shell = unit;
        switch (c.shape) {
        case Shape::Box: unit->AddComponent<BoxCollider>()->size = Vec3(4.f); break;
        case Shape::Sphere:
            unit->AddComponent<SphereCollider>()->radius = 2.f;
            unit->AddComponent<RigidBody>()->isKinematic = true;
            break;
        case Shape::Capsule: {
            auto* cap = unit->AddComponent<CapsuleCollider>();
            cap->radius = 1.f;
            cap->height = 6.f;
            cap->direction = 2;
            unit->AddComponent<RigidBody>()->useGravity = false;
            break;
        }
        case Shape::CompoundChild: {
            unit->AddComponent<RigidBody>()->isKinematic = true;
            shell = Entity::Create("Fuselage", unit);
            shell->AddComponent<BoxCollider>()->size = Vec3(4.f);
            Entity* wing = Entity::Create("Wing", unit);
            // Covers x 6 to 10, beside the ray along z: the body has a second collider, but the
            // ray must not report it.
            wing->transform().SetLocalPosition(Vec3(8.f, 0.f, 0.f));
            wing->AddComponent<BoxCollider>()->size = Vec3(4.f);
            break;
        }
        case Shape::ConvexMesh:
        case Shape::ClosedMesh: {
            auto [v, idx] = CubeMesh(2.f);
            auto* mesh = unit->AddComponent<MeshCollider>();
            mesh->convex = c.shape == Shape::ConvexMesh;
            mesh->SetMesh(v, idx);
            if (mesh->convex) unit->AddComponent<RigidBody>()->useGravity = false;
            break;
        }
        case Shape::Plane:
            unit->transform().SetPosition(Vec3(0.f, 2.f, 0.f));
            unit->AddComponent<PlaneCollider>()->size = 100.f;
            break;
        case Shape::Heightfield: {
            // Shifted by half its 20 m extent, so that the origin lies under the middle of the
            // field, 1.8 m below its surface.
            unit->transform().SetPosition(Vec3(-10.f, 2.f, -10.f));
            auto* field = unit->AddComponent<HeightfieldCollider>();
            ASSERT_TRUE(field->SetHeights(3, 3, std::vector<float>(9, 0.f)));
            field->spacing = Vec2(10.f, 10.f);
            break;
        }
        }
        Entity* target = StaticBox("Target", origin + c.direction * 20.f, Vec3(6.f));
        // The target's centre is 20 m away and it is 6 m wide, so its near face is at 20 - 3 = 17.
        const float targetDistance = 17.f;

        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(origin, c.direction, hit));
        EXPECT_EQ(hit.entity.Get(), target) << "Raycast met " << hit.entity->Name();
        EXPECT_NEAR(hit.distance, targetDistance, 1e-2f);
        auto all = Physics::RaycastAll(origin, c.direction);
        // The shell must be missing from the full list as well, not just passed over as the
        // nearest hit.
        ASSERT_EQ(all.size(), 1u) << "RaycastAll met " << all.front().entity->Name();
        EXPECT_EQ(all.front().entity.Get(), target);
        ASSERT_TRUE(Physics::Linecast(origin, origin + c.direction * 30.f, hit));
        EXPECT_EQ(hit.entity.Get(), target) << "Linecast met " << hit.entity->Name();

        // From 10 m along, outside the collider, back toward the origin: its surface is met.
        Vec3 outside = origin + c.direction * 10.f;
        ASSERT_TRUE(Physics::Raycast(outside, -c.direction, hit));
        EXPECT_EQ(hit.entity.Get(), shell) << "met " << hit.entity->Name();
        // The ray goes on through the shell and out of its far side, yet the collider is listed
        // once. The target is behind the start.
        EXPECT_EQ(Physics::RaycastAll(outside, -c.direction).size(), 1u);

        Destroy(unit);
        Destroy(target);
        // Runs a step after the destroys, so the next case does not meet this one's colliders.
        Steps(1);
    }
}

// The excluded entity stands for its whole tree, so leaving out the plane leaves out its wing too.
// The ray from the origin starts inside the fuselage, and the wing covers x 1 to 5.
TEST_F(QueryTest, RaycastExceptPassesThroughTheUnitsOwnColliders) {
    // An aircraft: a fuselage on the body's entity and a wing on a child; a target beyond the wing.
    Entity* plane = Entity::Create("Plane");
    plane->AddComponent<RigidBody>()->isKinematic = true;
    auto* fuselage = plane->AddComponent<CapsuleCollider>();
    fuselage->radius = 0.7f;
    fuselage->height = 8.f;
    fuselage->direction = 2;
    Entity* wing = Entity::Create("Wing", plane);
    wing->transform().SetLocalPosition(Vec3(3.f, 0.f, 0.f));
    wing->AddComponent<BoxCollider>()->size = Vec3(4.f, 0.2f, 1.5f);
    Entity* target = StaticBox("Target", Vec3(50.f, 0.f, 0.f), Vec3(2.f));
    Entity* other = StaticBox("Other", Vec3(-50.f, 0.f, 0.f), Vec3(2.f));

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(0.f), Vec3(1, 0, 0), hit));
    EXPECT_EQ(hit.entity.Get(), wing) << "a plain ray meets the wing";
    ASSERT_TRUE(Physics::RaycastExcept(*plane, Vec3(0.f), Vec3(1, 0, 0), hit));
    EXPECT_EQ(hit.entity.Get(), target);
    // The target's near face is at 50 - 1 = 49, which is also why a reach of 40 misses below.
    EXPECT_NEAR(hit.distance, 49.f, 1e-3f);
    ASSERT_TRUE(Physics::RaycastExcept(*plane, Vec3(0.f), Vec3(-1, 0, 0), hit));
    EXPECT_EQ(hit.entity.Get(), other);
    EXPECT_FALSE(Physics::RaycastExcept(*plane, Vec3(0.f), Vec3(1, 0, 0), hit, 40.f)) << "out of reach";
    // The fuselage is not excluded here; the ray passes it because it starts inside it.
    ASSERT_TRUE(Physics::RaycastExcept(*wing, Vec3(0.f), Vec3(1, 0, 0), hit)) << "only the tree given is skipped";
    EXPECT_EQ(hit.entity.Get(), target);
    // Starting at x -10, the ray enters the fuselage from outside at x -0.7, before the wing, so
    // the hit names the plane's own entity.
    ASSERT_TRUE(Physics::RaycastExcept(*target, Vec3(-10.f, 0.f, 0.f), Vec3(1, 0, 0), hit));
    EXPECT_EQ(hit.entity.Get(), plane) << "from outside, the aircraft is met by another's ray";
}

} // namespace
} // namespace vel::test
