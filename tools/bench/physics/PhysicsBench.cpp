// Cost of one physics step with the loads of a busy match: 200 fast projectiles that each
// cast a ray as long as their travel per step, and 50 bodies rolling over heightfield
// terrain. Prints each case against an empty frame measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/physics/Physics.h"
#include "support/BaselineReport.h"

namespace vel {

// A bullet that is only a ray: it checks the stretch it covers this step, then moves on.
class BenchProjectile : public Component {
    VEL_OBJECT(BenchProjectile, Component)
public:
    Vec3 direction{0.f, 0.f, 1.f};
    float speed = 900.f;
    float travelled = 0.f;
    uint32_t seed = 1;
    long long hits = 0;

    void FixedUpdate() override {
        float step = speed * Time::fixedDeltaTime();
        Vec3 p = transform().position();
        RaycastHit hit;
        if (Physics::Raycast(p, direction, hit, step)) {
            ++hits;
            Respawn();
            return;
        }
        transform().SetPosition(p + direction * step);
        travelled += step;
        if (travelled > 1500.f) Respawn();
    }

    void Respawn() {
        auto next = [this] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        // Low over the hills, where air combat over terrain is: every ray is tested against it.
        transform().SetPosition(Vec3(100.f + next() * 800.f, 20.f + next() * 10.f, 100.f + next() * 800.f));
        float yaw = next() * 6.2831853f;
        float dip = 0.01f + next() * 0.05f;
        direction = glm::normalize(Vec3(std::cos(yaw), -dip, std::sin(yaw)));
        travelled = 0.f;
    }
};

VEL_REGISTER(BenchProjectile) {}

// Keeps a body rolling about on the terrain: one that runs off the edge comes back in the middle.
class BenchRoamer : public Component {
    VEL_OBJECT(BenchRoamer, Component)
public:
    int returns = 0;
    void FixedUpdate() override {
        Vec3 p = transform().position();
        if (p.x > 50.f && p.x < 970.f && p.z > 50.f && p.z < 970.f && p.y > -50.f) return;
        ++returns;
        auto* rb = GetComponent<RigidBody>();
        rb->SetPosition(Vec3(300.f + (returns * 37 % 400), 60.f, 300.f + (returns * 53 % 400)));
        rb->SetVelocity(Vec3(std::sin(returns * 1.7f) * 15.f, 0.f, std::cos(returns * 1.7f) * 15.f));
    }
};

VEL_REGISTER(BenchRoamer) {}

namespace {

constexpr int kGrid = 129;
constexpr float kSpacing = 8.f; // a kilometre of terrain

struct Match {
    Engine engine;
    std::unique_ptr<PhysicsWorld> world = PhysicsWorld::Install(engine);

    Match(bool terrainAndBodies, bool projectiles, int staticBoxes = 0) {
        for (int i = 0; i < staticBoxes; ++i) {
            Entity* e = Entity::Create("Building" + std::to_string(i));
            e->transform().SetPosition(Vec3(20.f + (i % 25) * 40.f, 5.f, 20.f + (i / 25) * 40.f));
            e->AddComponent<BoxCollider>()->size = Vec3(10.f, 10.f, 10.f);
        }
        if (terrainAndBodies) {
            Entity* terrain = Entity::Create("Terrain");
            auto* field = terrain->AddComponent<HeightfieldCollider>();
            std::vector<float> h;
            for (int z = 0; z < kGrid; ++z)
                for (int x = 0; x < kGrid; ++x)
                    h.push_back(12.f * std::sin(x * 0.11f) * std::cos(z * 0.07f) +
                                4.f * std::sin((x + z) * 0.31f));
            field->SetHeights(kGrid, kGrid, h);
            field->spacing = Vec2(kSpacing, kSpacing);
            for (int i = 0; i < 50; ++i) {
                Entity* e = Entity::Create("Body" + std::to_string(i));
                e->transform().SetPosition(Vec3(200.f + (i % 10) * 60.f, 40.f + i, 200.f + (i / 10) * 120.f));
                if (i % 2)
                    e->AddComponent<SphereCollider>()->radius = 1.5f;
                else
                    e->AddComponent<BoxCollider>()->size = Vec3(3.f, 1.5f, 5.f);
                auto* rb = e->AddComponent<RigidBody>();
                rb->mass = 500.f;
                rb->sleepThreshold = 0.f; // keep them all simulated, as flying aircraft are
                rb->SetVelocity(Vec3(std::sin(i * 1.3f) * 15.f, 0.f, std::cos(i * 1.3f) * 15.f));
                e->AddComponent<BenchRoamer>();
            }
        }
        if (projectiles)
            for (int i = 0; i < 200; ++i) {
                auto* p = Entity::Create("Round" + std::to_string(i))->AddComponent<BenchProjectile>();
                p->seed = 7u + static_cast<uint32_t>(i) * 7919u;
                p->Respawn();
            }
        engine.RunFrames(100, 0.02f); // bodies land and start rolling
    }
};

void RunSteps(benchmark::State& state, bool bodies, bool rays, int staticBoxes = 0) {
    Match m(bodies, rays, staticBoxes);
    for (auto _ : state)
        m.engine.Frame(0.02f); // one physics step a frame
    long long hits = 0;
    for (auto* p : FindObjectsOfType<BenchProjectile>())
        hits += p->hits;
    state.counters["rayHits"] = static_cast<double>(hits);
}

void EmptyFrame(benchmark::State& s) {
    RunSteps(s, false, false);
}
void Rays200(benchmark::State& s) {
    RunSteps(s, false, true);
}
void Bodies50OnTerrain(benchmark::State& s) {
    RunSteps(s, true, false);
}
void Rays200Bodies50OnTerrain(benchmark::State& s) {
    RunSteps(s, true, true);
}
// The same with 500 static buildings, which the world checks for moves every step.
void Rays200Bodies50Buildings500(benchmark::State& s) {
    RunSteps(s, true, true, 500);
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Rays200)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Bodies50OnTerrain)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Rays200Bodies50OnTerrain)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Rays200Bodies50Buildings500)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

} // namespace
} // namespace vel

int main(int argc, char** argv) {
    vel::Log::SetConsoleLevel(vel::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    vel::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAgainst("EmptyFrame",
                          {"Rays200", "Bodies50OnTerrain", "Rays200Bodies50OnTerrain", "Rays200Bodies50Buildings500"},
                          "physics step (1 step per frame), against an empty world's frame");
    benchmark::Shutdown();
    return 0;
}
