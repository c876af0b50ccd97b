#pragma once
// Physical contacts of an aircraft turned into damage: the approach speed of each contact costs
// a share of the aircraft's full hit points, shaped by the part that took it; an AI-flown
// aircraft met destroys both. Shots, rockets and bombs are left to their own damage.
#include <string>
#include <vector>

#include "flight/AircraftRoles.h"
#include "platform/core/Routine.h"
#include "platform/math/Curve.h"

namespace vel {

class AircraftSoundController;
class SimpleHealthAndDamage;
struct Collision;

class AircraftCollisionHandler : public AircraftObstacleListener {
    VEL_OBJECT(AircraftCollisionHandler, AircraftObstacleListener)
public:
    float maxCollisionRelVel = 0;         // approach speed (m/s) that costs all hit points; 30 when left at 0
    bool ignoreMultipleCollisions = false; // take at most one contact per frame
    Ref<SimpleHealthAndDamage> simpleHealthAndDamage;
    Ref<AircraftFlight> aircraftFlight;
    bool collidedThisFrame = false;
    Ref<AircraftSoundController> aircraftSound;

    static constexpr float kDefaultMaxCollisionRelVel = 30; // m/s
    // An obstacle the flight model stopped the aircraft at counts once, until the aircraft has
    // been clear of it this long; physics' own report of that contact is then the same impact.
    static constexpr double kStoppedMemorySeconds = 1.0;

    void Awake() override;
    void LateUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnFlightStopped(Collider& obstacle, Vec3 normal, Vec3 velocity) override;

private:
    // `ownCollider` null: the fuselage. `arrivalVelocity` null: the flight model's present one.
    void TakeContact(Entity& other, Collider* otherCollider, Collider* ownCollider, Vec3 normal,
                     const Vec3* arrivalVelocity);
    bool RecentlyStoppedBy(const Collider* obstacle, bool refresh);
    struct StoppedBy {
        Ref<Collider> obstacle;
        double time = 0;
    };
    std::vector<StoppedBy> stoppedBy_;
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

// The cockpit interior, kept apart from the aircraft at the world origin on a layer of its own
// and drawn by a camera of its own, so the world's lights, fog and far planes never touch it.
// It sits on the cockpit entity, a child of the aircraft, and follows the aircraft's turns.
class CockpitDetacher : public Component {
    VEL_OBJECT(CockpitDetacher, Component)
public:
    float initDelay = 0.1f;    // seconds of real time before detaching (also while paused)
    int detachLayer = 9;       // render layer of the cockpit and all its descendants
    Ref<Transform> targetCam;  // the aircraft's cockpit view mount
    Ref<Transform> followCam;  // the camera that draws the detached cockpit
    bool doDebug = false;      // log the name of every entity put on the layer
    Ref<Transform> origParent; // what the cockpit was detached from
    bool hasInitialized = false;

    void Start() override;
    void Update() override;
    // Puts the cockpit back under the aircraft (before the aircraft is destroyed, so it goes too).
    void Reattach(Transform& parent);

private:
    Routine DetachAfterDelay();
    void Detach();
    void Follow();
};

} // namespace vel
