// Cost of enemy aircraft in a busy match: target scanning by 24 AI aircraft and 8 players, each
// scanner looking every 0.2 s (in range, in view and in sight over hilly ground), and the frame of
// 24 AI pilots flying (loiter and tail modes, each casting its avoidance ray). Prints each case
// against an empty frame of the same world measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "enemies/AiFlying.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/math/Curve.h"
#include "platform/net/NetClient.h"
#include "platform/physics/Physics.h"
#include "support/BaselineReport.h"
#include "weapons/Scanner.h"

namespace vel {
namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kAi = 24;
constexpr int kPlayers = 8;

// What a match scene holds besides the aircraft: hilly ground under a sea plane, and a pool's
// worth of inactive copies with children, which every scan's walk over the tagged entities passes.
void BuildScenery() {
    Entity* sea = Entity::Create("Sea");
    sea->AddComponent<PlaneCollider>()->size = 40000;
    Entity* land = Entity::Create("Land");
    land->transform().SetPosition(Vec3(-2600, 0, -2600));
    auto* field = land->AddComponent<HeightfieldCollider>();
    std::vector<float> h;
    const int n = 129;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            h.push_back(std::max(0.f, 380.f * std::sin(x * 0.11f) * std::cos(z * 0.09f)));
    (void)field->SetHeights(n, n, h);
    field->spacing = Vec2(5200.f / (n - 1));
    Entity* pool = Entity::Create("Pool");
    for (int i = 0; i < 150; ++i) {
        Entity* copy = Entity::Create("Copy", pool);
        copy->SetTag(i % 2 ? "Round" : "Rocket");
        Entity::Create("Body", copy);
        Entity::Create("Smoke", copy);
        copy->SetActive(false);
    }
}

// An aircraft circling a point: a body and a box like the game's, and a pilot when asked.
Entity* Aircraft(const std::string& name, const std::string& tag, int i, bool pilot, bool player) {
    float a = i * 2.399f; // spread round the island
    float r = 600.f + 90.f * i;
    Entity* e = Entity::Create(name);
    e->SetActive(false);
    e->SetTag(tag);
    e->transform().SetPositionAndRotation(Vec3(r * std::cos(a), 500.f + 40.f * (i % 7), r * std::sin(a)),
                                          Quaternion::Euler(0, a * 57.3f + 90.f, 0));
    e->AddComponent<RigidBody>()->isKinematic = true;
    e->AddComponent<BoxCollider>()->size = Vec3(9, 3, 13);
    if (player) e->AddComponent<AircraftFlight>()->acSpeed = 120;
    if (pilot) {
        auto* ai = e->AddComponent<AiFlying>();
        ai->cruiseSpeed = 110;
        ai->maxSpeed = 170;
        ai->minSpeed = 70;
        ai->tailTag = "PlayerAircraft";
        ai->tailOffset = Vec3(0, 15, -120);
        ai->thresholdDistance = 1500;
        ai->speedAdjustmentCurve = AnimationCurve::Linear(0, 0, 0.25f, 1);
        ai->turnAdjustmentCurve = AnimationCurve::Linear(0, 0, 0.1f, 1);
        ai->turnAgility = 2.5f;
        ai->doLimit = true;
        Entity* nose = Entity::Create("AvoidanceRay", e);
        nose->transform().SetLocalPosition(Vec3(0, 0, 8));
        ai->avoidanceRaycastOrigin = &nose->transform();
    } else if (!player) {
        e->AddComponent<AircraftAiPilot>(); // an AI aircraft standing still, for the scan alone
    }
    return e;
}

void AddScanner(Entity& e, const std::string& lookFor, float radius, float fov) {
    auto* s = e.AddComponent<SimpleScanner>();
    s->tag4targets = lookFor;
    s->radius = radius;
    s->HorizontalFOV = fov;
    s->ElevationFOVup = 60;
    s->ElevationFOVdown = -60;
    s->checkLOS = true;
}

struct Match {
    Engine engine;
    std::unique_ptr<PhysicsWorld> physics = PhysicsWorld::Install(engine);
    NetClient net{engine};

    // scanning: every aircraft carries a scanner; pilots: the AI aircraft fly.
    Match(bool scanning, bool pilots) {
        net.SetOfflineMode(true);
        engine.scenes().CreateScene("Match");
        BuildScenery();
        std::vector<Entity*> all;
        for (int i = 0; i < kAi + kPlayers; ++i) {
            bool player = i >= kAi;
            Entity* e = Aircraft(player ? "Player" : "Ai", player ? "PlayerAircraft" : "Enemy", i, pilots && !player, player);
            if (scanning) {
                if (player) AddScanner(*e, "Enemy", 5000, 60);        // a player's radar
                else AddScanner(*e, "PlayerAircraft", 2500, 300);     // an AI's search
            }
            all.push_back(e);
        }
        for (Entity* e : all) e->SetActive(true);
        engine.RunFrames(60, kDt); // a second: every scanner has its period going, every pilot its mode
    }
};

void EmptyFrame(benchmark::State& state) {
    Match m(false, false);
    for (auto _ : state) m.engine.Frame(kDt);
}

void Scanning24Ai8Players(benchmark::State& state) {
    Match m(true, false);
    for (auto _ : state) m.engine.Frame(kDt);
}

void Pilots24(benchmark::State& state) {
    Match m(false, true);
    for (auto _ : state) m.engine.Frame(kDt);
}

void Pilots24Scanning(benchmark::State& state) {
    Match m(true, true);
    for (auto _ : state) m.engine.Frame(kDt);
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(Scanning24Ai8Players)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(Pilots24)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(Pilots24Scanning)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace
} // namespace vel

int main(int argc, char** argv) {
    vel::Log::SetConsoleLevel(vel::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    vel::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAgainst("EmptyFrame", {"Scanning24Ai8Players", "Pilots24", "Pilots24Scanning"},
                          "against an empty frame of the same world");
    benchmark::Shutdown();
    return 0;
}
