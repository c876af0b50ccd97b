// Cost of the aircraft's sound and effects in a full match: eight aircraft whose throttle moves
// every frame, each with its engine sound gliding, its glow pulsing, its heat shimmer and
// afterburner swapping, its propeller and exhaust, and its collision handler; against the same
// eight aircraft with their flight model alone and against an empty frame, measured in the same
// run. One contact judged by the collision handler is timed against the empty frame too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "damage/AircraftEffects.h"
#include "damage/Collisions.h"
#include "damage/HealthAndDamage.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "support/BaselineReport.h"

namespace vel {
namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kAircraft = 8; // a full room

struct Hangar {
    Engine engine;
    std::unique_ptr<PhysicsWorld> physics = PhysicsWorld::Install(engine);
    std::unique_ptr<AudioManager> audio;
    SOplaneParameters params;
    std::vector<AircraftInput*> inputs;
    std::vector<AircraftCollisionHandler*> handlers;
    Entity* wall = nullptr;
    long long frame = 0;

    Hangar(int aircraft, bool effects) {
        AudioConfig ac;
        ac.output = AudioConfig::Output::None; // the bookkeeping alone: no sound card to wait on
        ac.preloadBuiltins = false;
        audio = std::make_unique<AudioManager>(engine, ac);
        SoundGroupDef engineGroup;
        engineGroup.variations = {SoundVariation{"EngineHum"}};
        engineGroup.loop = true;
        audio->RegisterGroup("Engine", engineGroup);
        params.topSpeed = 200;
        params.ToStallSpeed = 0;
        params.hasAfterburner = true;
        params.afterburnerThreshold = 0.85f;
        engine.scenes().CreateScene("Hangar");
        wall = Entity::Create("Wall");
        wall->AddComponent<BoxCollider>();
        for (int i = 0; i < aircraft; ++i) Make(i, effects);
        engine.RunFrames(30, kDt);
    }

    void Make(int i, bool effects) {
        Entity* e = Entity::Create("Aircraft");
        e->SetActive(false);
        e->transform().SetPosition(Vec3(60.f * i, 2000, 0));
        inputs.push_back(e->AddComponent<AircraftInput>());
        if (effects) {
            auto* sound = e->AddComponent<AircraftSoundController>();
            sound->engineSound2play = "Engine";
            Entity* shimmer = Entity::Create("Shimmer", e);
            shimmer->AddComponent<ParticleSystem>()->emissionRate = 40;
            Entity* flame = Entity::Create("Flame", e);
            flame->AddComponent<ParticleSystem>()->emissionRate = 160;
            Entity* glow = Entity::Create("Glow", e);
            auto* glowRenderer = glow->AddComponent<MeshRenderer>();
            glowRenderer->GetMaterial().emission = Color(1, 0.5f, 0.2f, 1);
            auto* vfx = e->AddComponent<AircraftVFXController>();
            vfx->engineGlowRenderer = glowRenderer;
            vfx->maxEmissive = 1;
            vfx->heatDistortionObjs = {Ref<Entity>(shimmer)};
            vfx->afterburnerObjs = {Ref<Entity>(flame)};
            vfx->maxHeatDistSpeed = 12;
            Entity* hub = Entity::Create("Propeller", e);
            auto* prop = hub->AddComponent<SimplePropeller>();
            prop->prop = &Entity::Create("Blades", hub)->transform();
            prop->disc = &Entity::Create("Disc", hub)->transform();
            prop->maxRPM = 40;
            Entity* pipe = Entity::Create("Exhaust", e);
            pipe->AddComponent<ParticleSystem>()->emissionRate = 30;
            pipe->AddComponent<SimpleExhaust>()->minRate = 0.2f;
            auto* health = e->AddComponent<SimpleHealthAndDamage>();
            health->maxHealth = health->health = 1e30f;
            auto* handler = e->AddComponent<AircraftCollisionHandler>();
            handler->maxCollisionRelVel = 30;
            handlers.push_back(handler);
        }
        auto* flight = e->AddComponent<SimpleFlight>();
        flight->planeParameters = &params;
        e->SetActive(true);
    }

    // The throttles sweep between 0.1 and 1, out of step, so every aircraft's engine response
    // changes every frame and crosses the afterburner threshold now and then.
    void Frame() {
        ++frame;
        for (size_t i = 0; i < inputs.size(); ++i)
            inputs[i]->throttleInput = 0.55f + 0.45f * std::sin(0.05f * static_cast<float>(frame) + static_cast<float>(i));
        engine.Frame(kDt);
    }
};

void EmptyFrame(benchmark::State& state) {
    Hangar h(0, false);
    for (auto _ : state) h.Frame();
}

void EightAircraftFlightOnly(benchmark::State& state) {
    Hangar h(kAircraft, false);
    for (auto _ : state) h.Frame();
}

void EightAircraftWithEffects(benchmark::State& state) {
    Hangar h(kAircraft, true);
    for (auto _ : state) h.Frame();
}

void OneContactJudged(benchmark::State& state) {
    Hangar h(1, true);
    Collision c;
    c.entity = h.wall;
    c.collider = h.wall->GetComponent<Collider>();
    ContactPoint p;
    p.normal = Vec3(0, 0, -1);
    c.contacts.push_back(p);
    AircraftCollisionHandler* handler = h.handlers.front();
    for (auto _ : state) {
        handler->collidedThisFrame = false;
        handler->OnCollisionEnter(c);
    }
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(EightAircraftFlightOnly)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(EightAircraftWithEffects)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(OneContactJudged)->Unit(benchmark::kNanosecond)->MinTime(0.2);

} // namespace
} // namespace vel

int main(int argc, char** argv) {
    // The bare aircraft report their missing sound and effects once each; that is the point of them.
    vel::Log::SetConsoleEnabled(false);
    benchmark::Initialize(&argc, argv);
    vel::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAgainst("EmptyFrame", {"EightAircraftFlightOnly", "EightAircraftWithEffects", "OneContactJudged"},
                          "against an empty frame of the same world");
    reporter.PrintAgainst("EightAircraftFlightOnly", {"EightAircraftWithEffects"},
                          "against the same eight aircraft with their flight model alone");
    benchmark::Shutdown();
    return 0;
}
