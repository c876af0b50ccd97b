#pragma once
// Ends a one-shot effect (an impact, an explosion, a muzzle flash) so that nothing piles up:
// after a time, or once the particle systems on it and its children are done, it deactivates
// the entity for reuse or destroys it.
#include "platform/core/Component.h"

namespace vel {

class EffectLifetime : public Component {
    VEL_OBJECT(EffectLifetime, Component)
public:
    float lifetime = 0;             // seconds from each activation; 0 or less: no time limit
    bool untilParticlesDone = true; // end once no particle system on the entity or below has live particles
    // Deactivate instead of destroying, so the entity can be activated again. The object pool
    // sets it on the copies it holds; an effect that stays in place (a muzzle flash) sets it in data.
    bool reuse = false;
    // Each activation after the first starts the particle systems that play on awake again,
    // so a reused effect shows anew.
    bool replayOnEnable = true;

    float age() const { return age_; }

    void OnEnable() override;
    void Update() override;

private:
    void End();
    float age_ = 0;
    bool enabledBefore_ = false;
};

} // namespace vel
