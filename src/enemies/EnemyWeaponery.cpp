/*
 * Checks the target's range and angle against the gun and missile limits each frame and raises an
 * event for each weapon when its answer or the target changes. Both setters read the current
 * target themselves, so it must be updated before they are called.
 */
#include "enemies/EnemyWeaponery.h"

#include "platform/core/Reflect.h"

namespace vel {

void EnemyWeaponery::ReciveTarget(Transform* t) { target = IsNone(t) ? nullptr : t; }

// The target is compared too: switching from one target to another while in solution raises true
// again with the new one. The state is stored before the event, so a handler that reads it back
// sees the new value.
void EnemyWeaponery::SetInBulletSolution(bool value) {
    Transform* now = target.Get();
    if (value == _inBulletSolution && now == prevBulletTarget.Get()) return;
    _inBulletSolution = value;
    prevBulletTarget = now;
    bulletTrigger.Invoke(now, value);
}

void EnemyWeaponery::SetInMissileSolution(bool value) {
    Transform* now = target.Get();
    if (value == _inMissileSolution && now == prevMissileTarget.Get()) return;
    _inMissileSolution = value;
    prevMissileTarget = now;
    missileTriggerAndTarget.Invoke(now, value);
}

void EnemyWeaponery::Update() {
    Transform* t = target.Get();
    // A destroyed or switched-off target is no target.
    if (!t || !t->entity().activeInHierarchy()) {
        // Cleared before the setters so that their events carry no target.
        if (t) target = nullptr;
        SetInBulletSolution(false);
        SetInMissileSolution(false);
        return;
    }
    const Vec3 to = t->position() - transform().position();
    dist2target = Vector3::Magnitude(to);
    // At zero distance there is no direction, so the target counts as dead ahead.
    angle2target = dist2target > 0 ? Vector3::Angle(to, transform().forward()) : 0.f;
    SetInBulletSolution(dist2target < bulletRange && angle2target < bulletAngle);
    SetInMissileSolution(dist2target < missileRange && angle2target < missileAngle);
}

VEL_REGISTER(EnemyWeaponery) {
    VEL_FIELD(target);
    VEL_FIELD(bulletRange);
    VEL_FIELD(bulletAngle);
    VEL_FIELD(prevBulletTarget);
    VEL_FIELD(_inBulletSolution);
    VEL_FIELD(bulletTrigger);
    VEL_FIELD(missileRange);
    VEL_FIELD(missileAngle);
    VEL_FIELD(prevMissileTarget);
    VEL_FIELD(_inMissileSolution);
    VEL_FIELD(missileTriggerAndTarget);
    VEL_FIELD(doDebug);
    VEL_FIELD(dist2target);
    VEL_FIELD(angle2target);
    t.Operation("ReciveTarget", &EnemyWeaponery::ReciveTarget);
}

} // namespace vel
