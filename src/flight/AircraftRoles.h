#pragma once
// The roles an aircraft's components play. Partners look each other up by these
// base types, so a different concrete model can be fitted without touching its users.
#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"

namespace vel {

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

class AircraftHealth : public Component {
    VEL_OBJECT(AircraftHealth, Component)
public:
    float health = 0;
};

class AircraftWeaponry : public Component {
    VEL_OBJECT(AircraftWeaponry, Component)
public:
    enum class AircraftWeapon { bullet = 0, rocket = 1, missile = 2, bomb = 3, specialWeapon = 4 };
    AircraftWeapon aircraftWeapon = AircraftWeapon::bullet;
};

class AircraftLandingGear : public Component {
    VEL_OBJECT(AircraftLandingGear, Component)
};

class AircraftCamera : public Component {
    VEL_OBJECT(AircraftCamera, Component)
};

} // namespace vel

VEL_ENUM(vel::AircraftWeaponry::AircraftWeapon,
         {{"bullet", 0}, {"rocket", 1}, {"missile", 2}, {"bomb", 3}, {"specialWeapon", 4}})
