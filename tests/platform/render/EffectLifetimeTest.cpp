// The helper that ends one-shot effects: after a time or once its particles are done, it puts
// a reused effect away or destroys one made for a single use, and a reused one plays anew.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/EffectLifetime.h"
#include "platform/render/Effects.h"

namespace vel {
namespace {

constexpr float kEffectDt = 0.02f;

struct Burst {
    Entity* entity;
    ParticleSystem* ps;
    EffectLifetime* end;
};

// A burst of particles living 0.3 s, with a spark child living 0.5 s.
Burst MakeBurst(bool reuse, float lifetime) {
    Entity* e = Entity::Create("Burst");
    e->SetActive(false);
    auto* ps = e->AddComponent<ParticleSystem>();
    ps->looping = false;
    ps->duration = 0.05f;
    ps->emissionRate = 0;
    ps->burstCount = 5;
    ps->startLifetime = 0.3f;
    Entity* child = Entity::Create("Sparks", e);
    auto* sparks = child->AddComponent<ParticleSystem>();
    sparks->looping = false;
    sparks->duration = 0.05f;
    sparks->emissionRate = 0;
    sparks->burstCount = 3;
    sparks->startLifetime = 0.5f;
    auto* end = e->AddComponent<EffectLifetime>();
    end->reuse = reuse;
    end->lifetime = lifetime;
    e->SetActive(true);
    return {e, ps, end};
}

// Frames until the entity is gone or put away.
int FramesToEnd(Engine& engine, Ref<Entity> e) {
    for (int i = 1; i <= 500; ++i) {
        engine.Frame(kEffectDt);
        if (!e || !e->activeSelf()) return i;
    }
    return -1;
}

TEST(EffectLifetime, EndsWhenTheLastParticleOfTheTreeIsGoneOrItsTimeIsUp) {
    struct Case {
        const char* name;
        bool reuse;
        float lifetime;
        float endsAfter; // seconds
    };
    const Case cases[] = {
        {"particles done, destroyed", false, 0, 0.55f},
        {"particles done, put away", true, 0, 0.55f},
        {"time up first", false, 0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        engine.scenes().CreateScene("T");
        Burst b = MakeBurst(c.reuse, c.lifetime);
        Ref<Entity> e = b.entity;
        const int frames = FramesToEnd(engine, e);
        EXPECT_NEAR(frames * kEffectDt, c.endsAfter, 3 * kEffectDt);
        engine.Frame(kEffectDt); // destruction takes effect at the end of a frame
        EXPECT_EQ(static_cast<bool>(e), c.reuse) << "a reused effect stays, a single-use one goes";
    }
}

TEST(EffectLifetime, AReusedEffectPlaysAgainEachTimeItWakes) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Burst b = MakeBurst(true, 0);
    ASSERT_GT(FramesToEnd(engine, b.entity), 0);
    EXPECT_EQ(b.ps->particleCount(), 0);
    b.entity->SetActive(true);
    EXPECT_EQ(b.end->age(), 0.f);
    engine.Frame(kEffectDt);
    EXPECT_GT(b.ps->particleCount(), 0) << "the burst again";
    EXPECT_TRUE(b.entity->activeSelf());
    EXPECT_GT(FramesToEnd(engine, b.entity), 20);
}

} // namespace
} // namespace vel
