#pragma once
// What is left after a crash: the falling wreck an aircraft's destroy effect leaves. It spins,
// its nose follows its fall, and it ends where it first touches something or when its time is
// up, leaving its smoke to fade and an effect where it ended.
#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class RigidBody;

class FallingAircraft : public Component {
    VEL_OBJECT(FallingAircraft, Component)
public:
    float rollRate = 0;     // degrees per second
    float yawRate = 0;      // degrees per second
    bool randomize = false; // scale both rates by a random factor 0..1 at creation
    float lifetime = 0;     // seconds until the wreck ends; 10 when left at 0
    float maxPitchDown = 0; // degrees nose down at which the nose stops following the fall
    Ref<Entity> smokeTrailObj;  // left behind, still fading, at the end
    TemplateRef endOfLifeEffect; // made where the wreck ends
    Vec3 rotationPerFrame{0.f}; // Euler degrees turned every frame, fixed at creation
    Ref<RigidBody> rb;
    bool maxPitchDownReached = false;

    // Ends the wreck: its smoke stays behind, its end effect appears, it is put away.
    void EndOfLife();

    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
};

} // namespace vel
