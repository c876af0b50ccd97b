/*
 * Counts the time since each activation and polls the particle systems at or below the entity,
 * then ends the effect by switching the entity off or destroying it.
 */
#include "platform/render/EffectLifetime.h"

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/render/Effects.h"

namespace vel {

void EffectLifetime::OnEnable() {
    age_ = 0;
    // The first activation is left to the systems' own Start, which plays them.
    if (enabledBefore_ && replayOnEnable)
        for (ParticleSystem* ps : GetComponentsInChildren<ParticleSystem>())
            if (ps->playOnAwake) {
                ps->Clear(false);
                ps->Play(false);
            }
    enabledBefore_ = true;
}

void EffectLifetime::Update() {
    age_ += Time::deltaTime();
    bool due = lifetime > 0 && age_ >= lifetime;
    if (!due && untilParticlesDone) {
        std::vector<ParticleSystem*> systems = GetComponentsInChildren<ParticleSystem>();
        bool alive = false;
        for (ParticleSystem* ps : systems) alive = alive || ps->IsAlive(false);
        // With no particle systems at all, only the lifetime can end the effect.
        due = !systems.empty() && !alive;
    }
    if (due) End();
}

void EffectLifetime::End() {
    if (reuse) entity().SetActive(false);
    else Destroy(&entity());
}

VEL_REGISTER(EffectLifetime) {
    VEL_FIELD(lifetime);
    VEL_FIELD(untilParticlesDone);
    VEL_FIELD(reuse);
    VEL_FIELD(replayOnEnable);
    t.ReadOnly("age", &EffectLifetime::age);
}

} // namespace vel
