#pragma once
// The roles an aircraft's components play. Partners look each other up by these
// base types, so a different concrete model can be fitted without touching its users.
// A role that flight must read from a higher subsystem (damage, weapons, effects) is
// declared here and the higher subsystem's component derives from it.
#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"

namespace vel {

class Collider;
class SOplaneParameters;

// What the pilot commands, written once per frame by the concrete input component.
class AircraftInput : public Component {
    VEL_OBJECT(AircraftInput, Component)
public:
    float throttleInput = 0;
    float rollInput = 0;
    float pitchInput = 0;
    float yawInput = 0;
    float camXInput = 0;
    float camYInput = 0;
    bool fireInput = false;
    bool cmdInput = false;
    bool weaponToggleInput = false;
    bool brakeInput = false;
    bool gearInput = false;
    bool camSwitchInput = false;
    float sensitivity = 1;
    bool triAxis = false;
    bool invertY = false;
    bool swapX = false;
    bool isLandingGearDown = false;
};

// The flight model's published state.
class AircraftFlight : public Component {
    VEL_OBJECT(AircraftFlight, Component)
public:
    float engine = 0;
    float acSpeed = 0;
    float height = 0;
    float heading = 0;
    Vec3 velocity{0.f};
    float spFraction = 0;
    bool afInEffect = false;
    bool afOnDeck = false;
    Ref<SOplaneParameters> planeParameters;
};

class AircraftRelay : public Component {
    VEL_OBJECT(AircraftRelay, Component)
};

// Hit points. The damage subsystem's components derive from it, so the relay, the displays
// and the missions read them without knowing the damage model.
class AircraftHealth : public Component {
    VEL_OBJECT(AircraftHealth, Component)
public:
    float health = 0;
    float maxHealth = 0;
    // A model with a destroy threshold overrides this; the plain role is dead at zero or less.
    virtual bool IsDead() const { return health <= 0; }
    bool IsAlive() const { return !IsDead(); }
};

// An aircraft the computer flies; the enemies subsystem's pilot derives from it. Its presence
// marks an aircraft as AI-flown (for scanners, countermeasures and flak), and the destroy
// effect and the refuelling drogue read its speed.
class AircraftAiPilot : public Component {
    VEL_OBJECT(AircraftAiPilot, Component)
public:
    float speed = 0; // m/s along the nose
};

// A turret of the ground and ship defences as a scene reset sees it: the enemies subsystem's
// turret derives from it, so a mothership puts its turrets back without knowing the turret model.
class DefenceTurret : public Component {
    VEL_OBJECT(DefenceTurret, Component)
};

// Anything fired; the weapons subsystem's projectile base derives from it. A hand-steered
// missile carries a flight model, which must tell it from an aircraft: it never re-tags a
// projectile, and a projectile's flight model neither flies on while suspended nor takes over
// the player's throttle.
class FiredProjectile : public Component {
    VEL_OBJECT(FiredProjectile, Component)
};

// A computer-controlled unit of a match; the damage model's unit derives from it. Its
// launchers narrow their shots to what the unit aims at and name the unit in kills.
class NpcUnit : public Component {
    VEL_OBJECT(NpcUnit, Component)
};

class AircraftWeaponry : public Component {
    VEL_OBJECT(AircraftWeaponry, Component)
public:
    enum class AircraftWeapon { bullet = 0, rocket = 1, missile = 2, bomb = 3, specialWeapon = 4 };
    AircraftWeapon aircraftWeapon = AircraftWeapon::bullet;
};

// The weapon kind the fire button fires; the weapons subsystem's selector derives from it.
class AircraftWeaponSelection : public Component {
    VEL_OBJECT(AircraftWeaponSelection, Component)
public:
    AircraftWeaponry::AircraftWeapon selectedWeapon = AircraftWeaponry::AircraftWeapon::bullet;
};

// Hears the flight model's engine response (0..1) and its change since the last frame.
class AircraftEngineListener : public Component {
    VEL_OBJECT(AircraftEngineListener, Component)
public:
    virtual void OnEngineResponseChanged(float engineResponse, float engineResponseDelta) = 0;
};

// The engine's sound and its visual effects: the flight model subscribes one of each, found
// on the aircraft or its children.
class AircraftEngineSound : public AircraftEngineListener {
    VEL_OBJECT(AircraftEngineSound, AircraftEngineListener)
};

class AircraftEngineEffects : public AircraftEngineListener {
    VEL_OBJECT(AircraftEngineEffects, AircraftEngineListener)
};

// Hears the flight model stop the aircraft short of something physics does not move (the
// ground, the sea, another player's copy): the impact physics would report comes late or
// never, since the aircraft never moves into it. `normal` points from the obstacle towards the
// aircraft; `velocity` is the aircraft's as it arrived.
class AircraftObstacleListener : public Component {
    VEL_OBJECT(AircraftObstacleListener, Component)
public:
    virtual void OnFlightStopped(Collider& obstacle, Vec3 normal, Vec3 velocity) = 0;
};

// The gear state itself lives in AircraftInput.isLandingGearDown.
class AircraftLandingGear : public Component {
    VEL_OBJECT(AircraftLandingGear, Component)
public:
    // Sets the gear at once, with no animation or steps. A gear that cannot ignores these.
    virtual void GearInstantUp() {}
    virtual void GearInstantDown() {}
};

class AircraftCamera : public Component {
    VEL_OBJECT(AircraftCamera, Component)
};

} // namespace vel

VEL_ENUM(vel::AircraftWeaponry::AircraftWeapon,
         {{"bullet", 0}, {"rocket", 1}, {"missile", 2}, {"bomb", 3}, {"specialWeapon", 4}})
