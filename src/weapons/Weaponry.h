#pragma once
// Weapon selection and the weapon stations: the switcher owns an aircraft's loadout and the
// selected kind; each station fires one kind from its own position through the pool and
// announces the shot to every copy; the facade is a one-component weaponry with no pool or
// network.
#include <vector>

#include "flight/AircraftRoles.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace vel {

class NetworkView;
class ParticleSystem;
class SOweaponParameters;

using AircraftWeapon = AircraftWeaponry::AircraftWeapon;
inline constexpr int kWeaponKinds = 5;

// The loadout's template and rate of fire (shots per second) for a kind.
const TemplateRef& TemplateOf(const SOweaponParameters& loadout, AircraftWeapon kind);
float RateOf(const SOweaponParameters& loadout, AircraftWeapon kind);
// The kind after `current`, skipping kinds the loadout lacks; past the last kind it wraps to
// the gun whatever the loadout holds. A missing loadout or one without any weapon keeps `current`.
AircraftWeapon NextWeapon(const SOweaponParameters* loadout, AircraftWeapon current);

class SimpleWeaponSwitcher : public AircraftWeaponSelection {
    VEL_OBJECT(SimpleWeaponSwitcher, AircraftWeaponSelection)
public:
    Ref<SOweaponParameters> weaponParameters; // single-player loadout
    Ref<SOweaponParameters> mpLoadout;        // replaces it at creation in online play
    Ref<AircraftInput> ai;
    float weaponToggleTime = 0.2f; // seconds from a toggle press to the change
    bool isWeaponToggling = false;
    bool debugFire = true;
    bool bulletFired = false, rocketFired = false, missileFired = false, bombFired = false,
         specialWeaponFired = false;
    Ref<NetworkView> photonView;

    void StartWeaponToggleCoroutine();
    void IndexWeapon();

    void Awake() override;
    void Start() override;
    void OnDisable() override;
    void Update() override;

private:
    Routine WeaponToggle();
};

// One weapon station: fires its kind from its entity's pose.
class SimpleWeaponry : public AircraftWeaponry {
    VEL_OBJECT(SimpleWeaponry, AircraftWeaponry)
public:
    Ref<AircraftInput> ai;
    Ref<SimpleWeaponSwitcher> sws;
    Ref<AircraftFlight> af;
    Ref<ParticleSystem> firingVFX;
    TemplateRef projectile;
    float rateOfFire = 1; // shots per second
    bool AddNoise = false;
    float timeTillZero = 1.5f;      // seconds of fire after which the scatter is gone
    float maxNoiseAngleInDeg = 0.5f;
    float timeElapsedSinceButtonPress = 0;
    float timeFractionElapsed = 0;
    float currentNoiseFraction = 1;
    float initFireDelay = 0; // seconds before the first shot of a burst
    bool canFire = true;
    bool applyInitFireDelay = true;
    Ref<NetworkView> photonView;

    void Fire();
    void FireWeaponRPC(int projPvId, int targetPvId);
    int GetPhotonViewId(Transform* target) const;

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    Routine FireWeapon(int projPvId, int targetPvId);
    void PlayFiringEffect();
    std::vector<Ref<Entity>> announced_; // copies held in the pool for shots announced and not yet fired
};

// A whole weaponry in one component for aircraft without pool or network: selects, rates and
// fires all five kinds, creating a fresh projectile per shot.
class FacadeWeaponry : public AircraftWeaponry {
    VEL_OBJECT(FacadeWeaponry, AircraftWeaponry)
public:
    Ref<AircraftInput> ai;
    Ref<AircraftFlight> af;
    Ref<SOweaponParameters> weaponParameters;
    Ref<Transform> bulletOrigin, rocketOrigin, missileOrigin, bombOrigin, specialWeaponOrigin;
    float weaponToggleTime = 0.2f;
    bool isWeaponToggling = false;
    bool fireWeapon = false;
    bool bulletCanFire = true, rocketCanFire = true, missileCanFire = true, bombCanFire = true,
         specialWeaponCanFire = true;
    bool bulletFired = false, rocketFired = false, missileFired = false, bombFired = false,
         specialWeaponFired = false;

    void Start() override;
    void Update() override;
    void FireWeapon();

private:
    Routine WeaponToggle();
    Routine FireKind(AircraftWeapon kind, Transform* origin);
    bool& CanFire(AircraftWeapon kind);
    bool& Fired(AircraftWeapon kind);
};

} // namespace vel
