// Cost of the weapons in a busy match: handing a copy out of the object pool, and a frame with
// 200 live gun rounds flying at a backstop, each ray-testing its travel, striking, showing its
// sparks and going back to the pool. Prints each case against an empty frame of the same world
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "damage/HealthAndDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/physics/Physics.h"
#include "support/BaselineReport.h"
#include "weapons/ObjectPooler.h"

namespace vel {

// Keeps a number of rounds in the air: every frame it launches from the pool as many as have
// ended, from a spread of points 500 m short of the backstop.
class BenchGunner : public Component {
    VEL_OBJECT(BenchGunner, Component)
public:
    int wanted = 0;
    uint32_t seed = 7;
    long long launched = 0;

    void Update() override {
        ObjectPooler* pool = ObjectPooler::SharedInstance();
        if (!pool) return;
        int live = 0;
        for (const Ref<Entity>& e : pool->pooledObjects) live += e && e->activeSelf() && e->CompareTag("Round");
        for (; live < wanted; ++live) {
            Entity* round = pool->GetPooledObject("Round");
            if (!round) return;
            round->transform().SetPosition(Vec3(Next() * 200.f - 100.f, 20.f + Next() * 60.f, -500.f));
            round->transform().SetRotation(Quaternion::Euler(Next() * 4.f - 2.f, Next() * 10.f - 5.f, 0.f));
            round->SetActive(true);
            ++launched;
        }
    }

private:
    float Next() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }
};
VEL_REGISTER(BenchGunner) {}

namespace {

constexpr float kDt = 1.f / 60.f;

void RegisterTemplates(SceneManager& s) {
    s.RegisterTemplateText("Round", R"({"name": "Round", "tag": "Round", "layer": 2, "components": [
        {"type": "SimpleProjectile", "speed": 600, "life": 2},
        {"type": "DoDamage", "doDamage": 5, "destroyEffect": "Sparks"}]})");
    s.RegisterTemplateText("Sparks", R"({"name": "Sparks", "tag": "Sparks", "components": [
        {"type": "ParticleSystem", "looping": false, "duration": 0.05, "emissionRate": 0, "burstCount": 14,
         "startLifetime": 0.35, "startSpeed": 22},
        {"type": "EffectLifetime", "lifetime": 2}]})");
    s.RegisterTemplateText("Other", R"({"name": "Other", "tag": "Other"})");
}

// A world as a match scene has it: physics, an offline network service, a pool and a backstop
// with hit points that every round strikes.
struct Range {
    Engine engine;
    std::unique_ptr<PhysicsWorld> physics = PhysicsWorld::Install(engine);
    NetClient net{engine};
    ObjectPooler* pool = nullptr;
    BenchGunner* gunner = nullptr;

    explicit Range(int liveRounds, std::vector<ObjectPooler::ObjectPoolItem> items = {
                                       {260, {"Round"}, true}, {120, {"Sparks"}, true}}) {
        net.SetOfflineMode(true);
        RegisterTemplates(engine.scenes());
        engine.scenes().CreateScene("Range");
        Entity* wall = Entity::Create("Backstop");
        wall->SetActive(false);
        wall->transform().SetPosition(Vec3(0, 50, 10));
        wall->AddComponent<BoxCollider>()->size = Vec3(600, 200, 2);
        auto* h = wall->AddComponent<SimpleHealthAndDamage>();
        h->maxHealth = h->health = 1e30f;
        wall->SetActive(true);
        pool = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pool->itemsToPool = std::move(items);
        gunner = Entity::Create("Gunner")->AddComponent<BenchGunner>();
        gunner->wanted = liveRounds;
        engine.RunFrames(120, kDt); // two seconds: the stream of rounds and sparks is steady
    }
};

void EmptyFrame(benchmark::State& state) {
    Range r(0);
    for (auto _ : state) r.engine.Frame(kDt);
}

void Projectiles200(benchmark::State& state) {
    Range r(200);
    long long before = r.gunner->launched;
    for (auto _ : state) r.engine.Frame(kDt);
    state.counters["launchedPerFrame"] =
        static_cast<double>(r.gunner->launched - before) / static_cast<double>(state.iterations());
}

// One hand-out and its return, from a pool of 100 rounds and 100 copies of other tags.
// `busy` rounds are in use, so the walk passes them first.
void HandOut(benchmark::State& state, int busy, bool otherTagsFirst) {
    std::vector<ObjectPooler::ObjectPoolItem> items = {{100, {"Round"}, true}, {100, {"Other"}, true}};
    if (otherTagsFirst) std::swap(items[0], items[1]);
    Range r(0, items);
    // No frame runs while this measures, so the rounds in use stay in use.
    for (int i = 0; i < busy; ++i) r.pool->GetPooledObject("Round")->SetActive(true);
    for (auto _ : state) {
        Entity* e = r.pool->GetPooledObject("Round");
        benchmark::DoNotOptimize(e);
    }
}
void PoolHandOutFirstFree(benchmark::State& s) { HandOut(s, 0, false); }
void PoolHandOutHalfInUse(benchmark::State& s) { HandOut(s, 50, false); }
void PoolHandOutAfterOtherTags(benchmark::State& s) { HandOut(s, 0, true); }

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Projectiles200)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(PoolHandOutFirstFree)->Unit(benchmark::kNanosecond)->MinTime(0.2);
BENCHMARK(PoolHandOutHalfInUse)->Unit(benchmark::kNanosecond)->MinTime(0.2);
BENCHMARK(PoolHandOutAfterOtherTags)->Unit(benchmark::kNanosecond)->MinTime(0.2);

} // namespace
} // namespace vel

int main(int argc, char** argv) {
    vel::Log::SetConsoleLevel(vel::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    vel::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAgainst("EmptyFrame", {"Projectiles200"}, "against an empty frame of the same world");
    double base = reporter.Nanoseconds("EmptyFrame");
    for (const char* name : {"PoolHandOutFirstFree", "PoolHandOutHalfInUse", "PoolHandOutAfterOtherTags"})
        if (reporter.Has(name))
            std::printf("  %-26s %9.1f ns  (%.4f of the empty frame)\n", name, reporter.Nanoseconds(name),
                        base > 0 ? reporter.Nanoseconds(name) / base : 0.0);
    benchmark::Shutdown();
    return 0;
}
