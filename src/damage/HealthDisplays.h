#pragma once
// What shows damage: a health bar beside a situational-awareness marker, and an effect
// switched on once an entity has lost enough of its hit points.
#include "platform/core/Entity.h"

namespace vel {

class Image;
class SimpleHealthAndDamage;
class Slider;

// Hit points as a fraction of the maximum, 0..1; 0 when there is no maximum.
float HealthFraction(const SimpleHealthAndDamage& h);

class HealthBarTick : public Component {
    VEL_OBJECT(HealthBarTick, Component)
public:
    Ref<SimpleHealthAndDamage> targetSHD;
    Ref<Slider> healthSlider;
    Ref<Image> saTick;
    float healthFraction = 1; // the last fraction shown; stays when the target is gone

    void Update() override;
};

class VFXOnDamage : public Component {
    VEL_OBJECT(VFXOnDamage, Component)
public:
    Ref<SimpleHealthAndDamage> damageToMonitor;
    float damageThreshold = 0;   // fraction of hit points lost, 0..1
    float timeBetweenChecks = 1; // seconds; a negative value becomes 1
    Ref<Entity> vfxToShow;
    double prevCheckTime = 0;
    bool effectSpawned = false;

    void Awake() override;
    void Update() override;
};

} // namespace vel
