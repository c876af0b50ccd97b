#pragma once
// The main flight model: moves the transform along the nose at a speed that follows
// throttle, gravity, brake and inertia, and turns it from the pilot's commands scaled
// by how far the aircraft is above its stall speed. The rigid body only takes over
// vertically while stalled, by switching its gravity on, and once the aircraft has met the
// ground or the sea: it stops there and is left to physics while it touches them.
#include <vector>

#include "flight/AircraftRoles.h"
#include "platform/core/Event.h"

namespace vel {

class Collider;
class RigidBody;
class NetworkView;

class SimpleFlight : public AircraftFlight {
    VEL_OBJECT(SimpleFlight, AircraftFlight)
public:
    // (engineResponse, engineReponseDelta)
    Event<float, float> EngineResponseChange;

    bool suspend = false;
    bool debug = false;
    Ref<AircraftInput> ai;
    Ref<RigidBody> rg;
    Ref<AircraftEngineSound> acSoundCtrl;
    Ref<AircraftEngineEffects> acVfxCtrl;
    float maxGravitySpeed = 30;
    bool doTailStability = true;
    float misAlignmentAngle = 0;
    float misThresh = 5;
    float gravitySpeed = 0;
    float throttleSpeed = 0;
    float netSpeed = 0;
    float engineReponse = 0;
    float aircraftSpeed = 0;
    float aircraftHeading = 0;
    float speedFraction = 0;
    float csEffectiveness = 0;
    bool inEffect = false;
    bool misAligned = false;
    bool isOnDeck = false;
    Vec3 oldPos{0.f};
    bool inEffectOld = false;
    float oldEngineResponse = 0;
    Ref<NetworkView> photonView;

    void SetNetSpeed(float speed) { netSpeed = speed; }
    void CheckDeck(bool dc) { isOnDeck = dc; }

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnCollisionEnter(const Collision& c) override;
    void OnCollisionExit(const Collision& c) override;

private:
    void Fly(float dt, bool grounded, bool steer);
    void Translate(float dt, bool grounded);
    // Takes the frame's motion back to where the body met the ground, sea or another fixed
    // collider on its way from the given pose; true when it did.
    bool StopAtGround(Vec3 fromPos, Quat fromRot);
    // Touching terrain, sea or another collider that physics does not move.
    bool OnGround();
    void ThreeAxisRotation(float dt);
    void ArcadeRotation(float dt);
    void TailStability(float dt);
    void LimitRollPitch(float dt);
    void Subscribe(AircraftEngineListener* listener);

    std::vector<Ref<Collider>> ground_; // the fixed colliders the body touches
};

// True while the multiplayer service runs online (not offline and not absent).
bool InOnlinePlay();

} // namespace vel
