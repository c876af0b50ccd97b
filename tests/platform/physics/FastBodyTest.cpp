// Fast bodies and fast ray-cast shots meet thin ground, hills and the sea floor instead
// of passing through between two physics steps.
#include <algorithm>
#include <cmath>

#include "PhysicsTestUtil.h"
#include "platform/physics/Layers.h"

namespace vel::test {
namespace {

class FastBodyTest : public PhysicsTest {
protected:
    // Rolling hills, 640 m square, 10 m between samples, heights 0..40 m.
    static float HillHeight(float x, float z) {
        return 20.f + 20.f * std::sin(x * 0.021f) * std::cos(z * 0.017f);
    }
    Entity* Hills(const std::string& name = "Hills") {
        Entity* e = Entity::Create(name);
        e->transform().SetPosition(Vec3(-320.f, 0.f, -320.f));
        auto* field = e->AddComponent<HeightfieldCollider>();
        const int n = 65;
        std::vector<float> h;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                h.push_back(HillHeight(x * 10.f - 320.f, z * 10.f - 320.f));
        EXPECT_TRUE(field->SetHeights(n, n, std::move(h)));
        field->spacing = Vec2(10.f);
        return e;
    }
    // A sea floor made of two triangles, 1000 m square, at `y`.
    Entity* SeaFloor(float y) {
        Entity* e = Entity::Create("SeaFloor");
        e->transform().SetPosition(Vec3(0.f, y, 0.f));
        auto* mesh = e->AddComponent<MeshCollider>();
        mesh->SetMesh({{-500, 0, -500}, {500, 0, -500}, {500, 0, 500}, {-500, 0, 500}}, {0, 2, 1, 0, 3, 2});
        return e;
    }
    Entity* Sea() {
        Entity* e = Entity::Create("Sea");
        e->AddComponent<PlaneCollider>()->size = 40000.f;
        return e;
    }
    // The surface height under the point (x, z) along a straight down ray.
    static float SurfaceBelow(Vec3 p) {
        RaycastHit hit;
        return Physics::Raycast(Vec3(p.x, 2000.f, p.z), Vec3(0.f, -1.f, 0.f), hit) ? hit.point.y : -1e9f;
    }
};

TEST_F(FastBodyTest, DroppedBodiesRestOnTheGroundFromAnyHeight) {
    struct Case {
        const char* what;
        int ground; // 0 hills, 1 a 1 m thick box, 2 a triangle sea floor, 3 a sea plane
        float dropHeight;
        bool compound; // a sphere with a second sphere on a child entity
    };
    // From 900 m a body arrives at 133 m/s, 2.7 m a 20 ms step: five times the ball's size.
    const Case cases[] = {
        {"slow onto the hills", 0, 5.f, false},
        {"from 900 m onto the hills", 0, 900.f, false},
        {"from 900 m onto a thin box", 1, 900.f, false},
        {"from 900 m onto the sea floor", 2, 900.f, false},
        {"from 900 m onto the sea", 3, 900.f, false},
        {"a body of two colliders from 900 m onto the hills", 0, 900.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* ground = c.ground == 0   ? Hills()
                         : c.ground == 1 ? Ground(0.f, Vec3(1000.f, 1.f, 1000.f))
                         : c.ground == 2 ? SeaFloor(-30.f)
                                         : Sea();
        const Vec3 at(37.f, 0.f, -52.f);
        Entity* ball = Ball("Ball", Vec3(at.x, SurfaceBelow(at) + 0.5f + c.dropHeight, at.z));
        ball->SetLayer(Layers::IgnoreRaycast); // out of the way of SurfaceBelow's ray
        if (c.compound) {
            Entity* child = Entity::Create("Pod");
            child->transform().SetParent(&ball->transform(), false);
            child->transform().SetLocalPosition(Vec3(0.8f, 0.f, 0.f));
            child->AddComponent<SphereCollider>()->radius = 0.3f;
        }
        auto* rec = ball->AddComponent<ContactRecorder>();
        // 13.5 s to fall 900 m; on the hills the ball may roll on downhill afterwards.
        float lowest = 1e9f;
        for (int i = 0; i < static_cast<int>(16.f / FixedDt()); ++i) {
            Steps(1);
            Vec3 p = ball->transform().position();
            lowest = std::min(lowest, p.y - SurfaceBelow(p));
        }
        EXPECT_GT(lowest, 0.f) << "never under the surface";
        float above = ball->transform().position().y - SurfaceBelow(ball->transform().position());
        EXPECT_LT(above, 1.5f) << "resting on it";
        EXPECT_FALSE(rec->enters.empty()) << "the landing is reported as a collision";
        Destroy(ball);
        Destroy(ground);
        Steps(1);
    }
}

TEST_F(FastBodyTest, FallingBodyPassesGroundOnALayerItIgnores) {
    Ground(0.f, Vec3(1000.f, 1.f, 1000.f))->SetLayer(Layers::Water);
    Physics::IgnoreLayerCollision(Layers::Default, Layers::Water);
    Entity* ball = Ball("Ball", Vec3(0.f, 900.f, 0.f));
    Seconds(16.f);
    EXPECT_LT(ball->transform().position().y, -100.f) << "continuous detection keeps the layer rules";
}

TEST_F(FastBodyTest, FastRayCastShotHitsTheHillsItCrosses) {
    Hills();
    Entity* wall = StaticBox("Wall", Vec3(0.f, 300.f, 250.f), Vec3(40.f, 40.f, 0.05f));
    struct Case {
        const char* what;
        Vec3 from;
        Vec3 direction;
        float speed;          // m/s
        Entity* expectTarget; // null: the hills
    };
    const Case cases[] = {
        {"steep, 900 m/s", {-100, 400, -100}, {0.3f, -1, 0.2f}, 900.f, nullptr},
        {"grazing the hills, 1200 m/s", {-300, 60, -300}, {1, -0.05f, 0.9f}, 1200.f, nullptr},
        {"through a 5 cm wall, 1500 m/s", {0, 300, -200}, {0, 0, 1}, 1500.f, wall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* shot = Entity::Create("Shot");
        shot->transform().SetPosition(c.from);
        Vec3 dir = glm::normalize(c.direction);
        RaycastHit hit;
        bool struck = false;
        // As the game's shots do: each step cast a ray over the stretch ahead, then move.
        for (int i = 0; i < 200 && !struck; ++i) {
            Vec3 at = shot->transform().position();
            float reach = c.speed * FixedDt();
            struck = Physics::Raycast(at, dir, hit, reach);
            shot->transform().SetPosition(struck ? hit.point : at + dir * reach);
            Steps(1);
        }
        ASSERT_TRUE(struck);
        if (c.expectTarget) {
            EXPECT_EQ(hit.entity.Get(), c.expectTarget);
        } else {
            EXPECT_EQ(hit.entity->Name(), "Hills");
            EXPECT_NEAR(hit.point.y, HillHeight(hit.point.x, hit.point.z), 1.5f) << "on the surface";
        }
        Destroy(shot);
    }
}

} // namespace
} // namespace vel::test
