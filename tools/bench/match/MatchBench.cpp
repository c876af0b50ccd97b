// Cost of a busy match frame on one core, through the game's own content and facilities (null
// renderer): 8 player aircraft flown by a script (a slow weave), 24 enemy fighters with their
// scanners, fire control and launchers on the players' tails, and 200 live projectiles (gun
// rounds and guided missiles) kept in the air from the pool. Printed against an empty frame of
// the same world (ground, sea and a full pool, nothing flying), measured in the same run.
// The goal for the busy frame is 1 ms or less.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/GameModules.h"
#include "damage/HealthAndDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/physics/Collider.h"
#include "support/BaselineReport.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Seeker.h"

namespace vel {
namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kPlayers = 8;
constexpr int kAi = 24;
constexpr int kLive = 200;

struct Match {
    Engine engine;
    GameModules modules;
    ObjectPooler* pool = nullptr;
    std::vector<Entity*> players, fighters;

    explicit Match(bool busy) {
        GameModulesConfig mc;
        mc.inputScript = std::string(VELTRANE_SOURCE_DIR) + "/content/demo/TailChase.json";
        std::string error;
        if (!modules.Install(engine, mc, &error)) std::fprintf(stderr, "the game's facilities: %s\n", error.c_str());
        EngineScope scope(engine);
        engine.scenes().CreateScene("Match");
        Entity* sea = Entity::Create("Sea");
        sea->AddComponent<PlaneCollider>()->size = 200000;
        Entity* poolEntity = Entity::Create("Object Pool");
        pool = poolEntity->AddComponent<ObjectPooler>();
        pool->itemsToPool = {{170, {"GunRound"}, true}, {90, {"EnemyRound"}, true}, {16, {"AAMissile"}, true},
                             {16, {"EnemyMissile"}, true}, {40, {"ImpactSparks"}, true}, {16, {"Explosion"}, true}};
        engine.Frame(kDt);
        if (!busy) return;
        for (int i = 0; i < kPlayers; ++i) {
            const float a = i * 0.785f;
            const Vec3 at(3000 * std::cos(a), 1200 + 60 * i, 3000 * std::sin(a));
            Entity* p = modules.net()->Instantiate(i % 2 ? "Falcon" : "Hawk", at, Quaternion::Euler(0, -a * 57.3f, 0), 0);
            if (!p) continue;
            // Players in a match: every aircraft carries the player's tag and takes no damage here,
            // so the frame stays as busy all through the run.
            p->SetTag("PlayerAircraft");
            if (auto* h = p->GetComponent<SimpleHealthAndDamage>()) h->ignoreDamage = true;
            players.push_back(p);
        }
        for (int i = 0; i < kAi; ++i) {
            Entity* target = players[i % players.size()];
            const Transform& t = target->transform();
            Entity* f = engine.scenes().Instantiate("EnemyFighter", t.position() - t.forward() * (300.f + 40 * i),
                                                    t.rotation());
            if (!f) continue;
            if (auto* h = f->GetComponent<SimpleHealthAndDamage>()) h->ignoreDamage = true;
            fighters.push_back(f);
        }
        for (int i = 0; i < 120; ++i) {
            KeepProjectilesFlying();
            engine.Frame(kDt); // two seconds: every fighter on a tail, every scanner and launcher going
        }
    }

    int LiveProjectiles() const {
        int n = 0;
        for (const Ref<Entity>& e : pool->pooledObjects)
            if (e && e->activeSelf() && e->GetComponent<Projectile>()) ++n;
        return n;
    }

    // Tops the sky up to 200 live projectiles: rounds and missiles from the aircraft, at their
    // neighbours.
    void KeepProjectilesFlying() {
        int live = LiveProjectiles();
        int k = 0;
        while (live < kLive) {
            const bool missile = (k % 8) == 0;
            Entity* from = (k % 2) ? players[k % players.size()] : fighters[k % fighters.size()];
            Entity* at = (k % 2) ? fighters[k % fighters.size()] : players[k % players.size()];
            const char* tag = missile ? ((k % 2) ? "AAMissile" : "EnemyMissile") : ((k % 2) ? "GunRound" : "EnemyRound");
            Entity* shot = pool->GetPooledObject(tag);
            if (!shot) break;
            const Vec3 pos = from->transform().position() + from->transform().forward() * 15.f;
            shot->transform().SetPositionAndRotation(
                pos, Quaternion::LookRotation(at->transform().position() - pos) *
                         Quaternion::Euler(Random::Range(-3.f, 3.f), Random::Range(-3.f, 3.f), 0));
            if (auto* seeker = shot->GetComponent<Seeker>()) seeker->target = &at->transform();
            shot->SetActive(true);
            ++live;
            ++k;
        }
    }
};

void EmptyFrame(benchmark::State& state) {
    Match m(false);
    EngineScope scope(m.engine);
    for (auto _ : state) m.engine.Frame(kDt);
}

void BusyMatchFrame(benchmark::State& state) {
    Match m(true);
    EngineScope scope(m.engine);
    int live = 0, frames = 0;
    for (auto _ : state) {
        m.KeepProjectilesFlying();
        m.engine.Frame(kDt);
        live += m.LiveProjectiles();
        ++frames;
    }
    state.counters["players"] = static_cast<double>(m.players.size());
    state.counters["fighters"] = static_cast<double>(m.fighters.size());
    state.counters["live_projectiles"] = frames ? static_cast<double>(live) / frames : 0.0;
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BusyMatchFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
} // namespace vel

int main(int argc, char** argv) {
    vel::Log::SetConsoleLevel(vel::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    vel::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAgainst("EmptyFrame", {"BusyMatchFrame"}, "against an empty frame of the same world (goal: 1000 us)");
    benchmark::Shutdown();
    return 0;
}
