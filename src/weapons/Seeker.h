#pragma once
// What a projectile pursues. Launchers and weapon stations fill it; the proximity fuse and
// guidance read it. A steering seeker turns its projectile toward the target; a seeker link
// fills the seeker at launch from the player's radar or from the laser aim point.
#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"

namespace vel {

class AttractLaserGuidedBomb;
class NetworkView;
class SimpleOutputManager;

class Seeker : public Component {
    VEL_OBJECT(Seeker, Component)
public:
    Ref<Transform> target; // none: no lock
};

// Turns its entity toward the target at a limited rate, unless the target is being destroyed
// (its hit points say dead); it keeps that target all the same.
class SimpleSeeker : public Seeker {
    VEL_OBJECT(SimpleSeeker, Seeker)
public:
    float rateOfTurn = 20; // degrees per second

    void Update() override;
};

// On a player's projectile template: takes the seeker's target, on the local copy, from the
// radar's tracked target or from the laser aim point, at each launch (and every frame when asked).
class AircraftSeekerLink : public Component {
    VEL_OBJECT(AircraftSeekerLink, Component)
public:
    enum class SeekType { RadarSOM = 0, LaserGuided = 1 };

    SeekType seekType = SeekType::RadarSOM;
    bool everyFrame = false; // refresh the target every frame, not only at launch
    bool doDebug = false;
    Ref<Seeker> sk;
    Ref<SimpleOutputManager> som;
    Ref<AttractLaserGuidedBomb> algb;
    Ref<NetworkView> photonView;

    void SetSeekerTarget();

    void Awake() override;
    void OnEnable() override;
    void Update() override;
};

} // namespace vel

VEL_ENUM(vel::AircraftSeekerLink::SeekType, {{"RadarSOM", 0}, {"LaserGuided", 1}})
