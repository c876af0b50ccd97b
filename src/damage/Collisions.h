#pragma once
// Physical contacts of an aircraft turned into damage: the approach speed of each contact costs
// a share of the aircraft's full hit points, shaped by the part that took it; an AI-flown
// aircraft met destroys both. Shots, rockets and bombs are left to their own damage.
#include <string>

#include "flight/AircraftRoles.h"
#include "platform/math/Curve.h"

namespace vel {

class AircraftSoundController;
class SimpleHealthAndDamage;
struct Collision;

class AircraftCollisionHandler : public Component {
    VEL_OBJECT(AircraftCollisionHandler, Component)
public:
    float maxCollisionRelVel = 0;         // approach speed (m/s) that costs all hit points; 30 when left at 0
    bool ignoreMultipleCollisions = false; // take at most one contact per frame
    Ref<SimpleHealthAndDamage> simpleHealthAndDamage;
    Ref<AircraftFlight> aircraftFlight;
    bool collidedThisFrame = false;
    Ref<AircraftSoundController> aircraftSound;

    static constexpr float kDefaultMaxCollisionRelVel = 30; // m/s

    void Awake() override;
    void LateUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
};

// What a contact on one part of an aircraft (a wing, the fuselage, the gear) costs, and the
// sound it makes. It sits on the entity of the part's collider.
class CollisionDamageData : public Component {
    VEL_OBJECT(CollisionDamageData, Component)
public:
    AnimationCurve damageByRelativeVelocity; // normalised approach speed 0..1 to the damage fraction
    std::string collisionSoundToPlay;        // played at the aircraft on contact; empty for none
    Ref<AircraftCollisionHandler> acCollisionHandler;

    float GetDamageModifier(float normalisedApproachSpeed) const;

    void Start() override;
};

} // namespace vel
