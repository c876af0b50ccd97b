/*
 * Shows damage in two independent ways, both by polling: HealthBarTick writes the health fraction
 * to a slider every frame, and VFXOnDamage compares the lost share with a threshold at intervals
 * and switches its effect on once.
 */
#include "damage/HealthDisplays.h"

#include "damage/HealthAndDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace vel {

float HealthFraction(const SimpleHealthAndDamage& h) {
    return h.maxHealth != 0 ? Mathf::Clamp01(h.health / h.maxHealth) : 0.f;
}

void HealthBarTick::Update() {
    Slider* slider = healthSlider.Get();
    if (!slider) return;
    SimpleHealthAndDamage* target = targetSHD.Get();
    if (target) healthFraction = HealthFraction(*target);
    slider->SetValueWithoutNotify(healthFraction);
    if (Image* tick = saTick.Get()) {
        // The bar appears only with its marker: a fully transparent tick or a lost target hides
        // it.
        bool show = tick->color.a > 0 && target;
        if (slider->entity().activeSelf() != show) slider->entity().SetActive(show);
    }
}

void VFXOnDamage::Awake() {
    if (timeBetweenChecks < 0) timeBetweenChecks = 1;
}

void VFXOnDamage::Update() {
    double now = Time::time();
    if (now <= prevCheckTime + timeBetweenChecks) return;
    prevCheckTime = now;
    SimpleHealthAndDamage* h = damageToMonitor.Get();
    if (effectSpawned || !h || h->maxHealth == 0) return;
    // With a maximum of 100 and 50 left, 0.5 is lost, so a threshold of 0.5 is already met.
    // effectSpawned then stops further checks, so regained health does not switch the effect off.
    if ((h->maxHealth - h->health) / h->maxHealth >= damageThreshold) {
        if (Entity* fx = vfxToShow.Get()) fx->SetActive(true);
        effectSpawned = true;
    }
}

VEL_REGISTER(HealthBarTick) {
    VEL_FIELD(targetSHD);
    VEL_FIELD(healthSlider);
    VEL_FIELD(saTick);
    VEL_FIELD(healthFraction);
}

VEL_REGISTER(VFXOnDamage) {
    VEL_FIELD(damageToMonitor);
    VEL_FIELD(damageThreshold);
    VEL_FIELD(timeBetweenChecks);
    VEL_FIELD(vfxToShow);
    VEL_FIELD(prevCheckTime);
    VEL_FIELD(effectSpawned);
}

} // namespace vel
