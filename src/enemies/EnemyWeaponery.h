#pragma once
// An enemy aircraft's fire control: from its target's range and angle off the nose it decides
// whether its guns and its missiles have a firing solution, and tells their launchers through
// two trigger events (target, in solution) whenever the state or the target changes.
#include "platform/core/Entity.h"
#include "platform/core/Event.h"

namespace vel {

class EnemyWeaponery : public Component {
    VEL_OBJECT(EnemyWeaponery, Component)
public:
    Ref<Transform> target;
    float bulletRange = 0; // metres
    float bulletAngle = 0; // degrees off the nose, to any side
    Ref<Transform> prevBulletTarget;
    bool _inBulletSolution = false;
    BoundEvent<Transform*, bool> bulletTrigger;
    float missileRange = 0; // metres
    float missileAngle = 0; // degrees off the nose
    Ref<Transform> prevMissileTarget;
    bool _inMissileSolution = false;
    BoundEvent<Transform*, bool> missileTriggerAndTarget;
    bool doDebug = false;
    float dist2target = 0;
    float angle2target = 0;

    void ReciveTarget(Transform* t);
    bool InBulletSolution() const { return _inBulletSolution; }
    bool InMissileSolution() const { return _inMissileSolution; }
    // Raise their event when the state or the target differs from the last raise.
    void SetInBulletSolution(bool value);
    void SetInMissileSolution(bool value);

    void Update() override;
};

} // namespace vel
