/*
 * Registers the aircraft role components and the two parameter assets under their member names.
 * The roles hold little behaviour of their own: SimpleInput fills the command fields, SimpleFlight
 * publishes the flight fields, and listeners answer through virtual calls. An empty registration
 * body means the role adds no field or operation here.
 */
#include "flight/AircraftRoles.h"

#include "flight/PlaneParameters.h"

namespace vel {

VEL_REGISTER(AircraftInput) {
    VEL_FIELD(throttleInput);
    VEL_FIELD(rollInput);
    VEL_FIELD(pitchInput);
    VEL_FIELD(yawInput);
    VEL_FIELD(camXInput);
    VEL_FIELD(camYInput);
    VEL_FIELD(fireInput);
    VEL_FIELD(cmdInput);
    VEL_FIELD(weaponToggleInput);
    VEL_FIELD(brakeInput);
    VEL_FIELD(gearInput);
    VEL_FIELD(camSwitchInput);
    VEL_FIELD(sensitivity);
    VEL_FIELD(triAxis);
    VEL_FIELD(invertY);
    VEL_FIELD(swapX);
    VEL_FIELD(isLandingGearDown);
}

// SimpleFlight::Update copies its working values into these at the end of a steered local frame;
// for a remote instance it refreshes only velocity and acSpeed.
VEL_REGISTER(AircraftFlight) {
    VEL_FIELD(engine);
    VEL_FIELD(acSpeed);
    VEL_FIELD(height);
    VEL_FIELD(heading);
    VEL_FIELD(velocity);
    VEL_FIELD(spFraction);
    VEL_FIELD(afInEffect);
    VEL_FIELD(afOnDeck);
    VEL_FIELD(planeParameters);
}

VEL_REGISTER(AircraftRelay) {}

VEL_REGISTER(AircraftHealth) {
    VEL_FIELD(health);
    VEL_FIELD(maxHealth);
    // Computed on demand. The member is virtual, so a derived model's own threshold decides.
    t.ReadOnly("IsDead", &AircraftHealth::IsDead);
}

VEL_REGISTER(AircraftAiPilot) { VEL_FIELD(speed); }
VEL_REGISTER(DefenceTurret) {}
VEL_REGISTER(FiredProjectile) {}
VEL_REGISTER(NpcUnit) {}

VEL_REGISTER(AircraftWeaponry) { VEL_FIELD(aircraftWeapon); }
VEL_REGISTER(AircraftWeaponSelection) { VEL_FIELD(selectedWeapon); }

VEL_REGISTER(AircraftEngineListener) {
    t.Operation("OnEngineResponseChanged", &AircraftEngineListener::OnEngineResponseChanged);
}
VEL_REGISTER(AircraftEngineSound) {}
VEL_REGISTER(AircraftEngineEffects) {}
VEL_REGISTER(AircraftObstacleListener) {}

VEL_REGISTER(AircraftLandingGear) {
    t.Operation("GearInstantUp", &AircraftLandingGear::GearInstantUp);
    t.Operation("GearInstantDown", &AircraftLandingGear::GearInstantDown);
}

VEL_REGISTER(AircraftCamera) {}

VEL_REGISTER(SOplaneParameters) {
    VEL_FIELD(topSpeed);
    VEL_FIELD(ToStallSpeed);
    VEL_FIELD(engineResponsivenes);
    VEL_FIELD(hasAfterburner);
    VEL_FIELD(afterburnerThreshold);
    // Flight blends speed by (1 - inertia) * dt: 0.8 closes about a fifth of the gap per second,
    // and 1 would freeze the speed.
    VEL_FIELD(inertia);
    VEL_FIELD(brakingEffect);
    VEL_FIELD(rateOfRoll);
    VEL_FIELD(rateOfPitch);
    VEL_FIELD(rateOfPitchTriAxis);
    VEL_FIELD(rateOfYaw);
    // Bounds the bank in two-axis steering; maxPitch and maxRoll count only while limitRollPitch
    // is set.
    VEL_FIELD(maxBank);
    VEL_FIELD(limitRollPitch);
    VEL_FIELD(maxPitch);
    VEL_FIELD(maxRoll);
    VEL_FIELD(spawnHeight);
    VEL_FIELD(blueprint);
    VEL_FIELD(sideProfile);
    VEL_FIELD(displayMesh);
    VEL_FIELD(arMesh);
}

VEL_REGISTER(SOweaponParameters) {
    VEL_FIELD(bullet);
    VEL_FIELD(rateOfBulletFire);
    VEL_FIELD(rocket);
    VEL_FIELD(rateOfRoceketFire);
    VEL_FIELD(missile);
    VEL_FIELD(rateOfMissileFire);
    VEL_FIELD(bomb);
    VEL_FIELD(rateOfBombFire);
    VEL_FIELD(specialWeapon);
    VEL_FIELD(rateOfSpecialWeaponFire);
    VEL_FIELD(missileLockRange);
}

} // namespace vel
