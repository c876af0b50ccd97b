#pragma once
// The launcher of computer-controlled weapons (enemy aircraft, turrets, sites): fires its
// projectile from the pool while its trigger is held, at its rate of fire, handing its target
// to the shot's seeker. Its trigger and target come from a fire controller's event.
#include <vector>

#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace vel {

class NetworkView;
class ParticleSystem;

class SimpleLauncher : public Component {
    VEL_OBJECT(SimpleLauncher, Component)
public:
    TemplateRef projectile; // nothing fires without it
    float rateOfFire = 1;   // shots per second
    bool trigger = false;
    Ref<Transform> target;
    float initFireDelay = 0; // seconds before the first shot of a burst
    Ref<ParticleSystem> firingVfx;
    bool AddNoise = false;
    float timeTillZero = 1.5f; // seconds of fire after which the scatter is gone
    float maxNoiseAngleInDeg = 0.5f;
    float timeElapsedSinceButtonPress = 0;
    float timeFractionElapsed = 0;
    float currentNoiseFraction = 1;
    bool canFire = true;
    bool applyInitFireDelay = true;
    Ref<NetworkView> photonView;
    bool isMultiplayerNPC = false; // on a computer-controlled unit of a match

    void SetTriggerAndTarget(Transform* _target, bool _trigger);
    void FireRPC(int projPvId, int targetPvId);
    int GetPhotonViewId(Transform* target) const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    Routine Fire(int projPvId, int targetPvId);
    std::vector<Ref<Entity>> announced_; // copies held for shots announced and not yet fired
};

} // namespace vel
