#include "flight/AircraftRoles.h"

#include "flight/PlaneParameters.h"

namespace vel {

VEL_REGISTER(AircraftInput) {
    t.Field("throttleInput", &AircraftInput::throttleInput);
    t.Field("rollInput", &AircraftInput::rollInput);
    t.Field("pitchInput", &AircraftInput::pitchInput);
    t.Field("yawInput", &AircraftInput::yawInput);
    t.Field("camXInput", &AircraftInput::camXInput);
    t.Field("camYInput", &AircraftInput::camYInput);
    t.Field("fireInput", &AircraftInput::fireInput);
    t.Field("cmdInput", &AircraftInput::cmdInput);
    t.Field("weaponToggleInput", &AircraftInput::weaponToggleInput);
    t.Field("brakeInput", &AircraftInput::brakeInput);
    t.Field("gearInput", &AircraftInput::gearInput);
    t.Field("camSwitchInput", &AircraftInput::camSwitchInput);
    t.Field("sensitivity", &AircraftInput::sensitivity);
    t.Field("triAxis", &AircraftInput::triAxis);
    t.Field("invertY", &AircraftInput::invertY);
    t.Field("swapX", &AircraftInput::swapX);
    t.Field("isLandingGearDown", &AircraftInput::isLandingGearDown);
}

VEL_REGISTER(AircraftFlight) {
    t.Field("engine", &AircraftFlight::engine);
    t.Field("acSpeed", &AircraftFlight::acSpeed);
    t.Field("height", &AircraftFlight::height);
    t.Field("heading", &AircraftFlight::heading);
    t.Field("velocity", &AircraftFlight::velocity);
    t.Field("spFraction", &AircraftFlight::spFraction);
    t.Field("afInEffect", &AircraftFlight::afInEffect);
    t.Field("afOnDeck", &AircraftFlight::afOnDeck);
    t.Field("planeParameters", &AircraftFlight::planeParameters);
}

VEL_REGISTER(AircraftRelay) {}

VEL_REGISTER(AircraftHealth) {
    t.Field("health", &AircraftHealth::health);
    t.Field("maxHealth", &AircraftHealth::maxHealth);
    t.ReadOnly("IsDead", &AircraftHealth::IsDead);
}

VEL_REGISTER(AircraftWeaponry) { t.Field("aircraftWeapon", &AircraftWeaponry::aircraftWeapon); }
VEL_REGISTER(AircraftWeaponSelection) { t.Field("selectedWeapon", &AircraftWeaponSelection::selectedWeapon); }

VEL_REGISTER(AircraftEngineListener) {
    t.Operation("OnEngineResponseChanged", &AircraftEngineListener::OnEngineResponseChanged);
}
VEL_REGISTER(AircraftEngineSound) {}
VEL_REGISTER(AircraftEngineEffects) {}

VEL_REGISTER(AircraftLandingGear) {
    t.Operation("GearInstantUp", &AircraftLandingGear::GearInstantUp);
    t.Operation("GearInstantDown", &AircraftLandingGear::GearInstantDown);
}

VEL_REGISTER(AircraftCamera) {}

VEL_REGISTER(SOplaneParameters) {
    t.Field("topSpeed", &SOplaneParameters::topSpeed);
    t.Field("ToStallSpeed", &SOplaneParameters::ToStallSpeed);
    t.Field("engineResponsivenes", &SOplaneParameters::engineResponsivenes);
    t.Field("hasAfterburner", &SOplaneParameters::hasAfterburner);
    t.Field("afterburnerThreshold", &SOplaneParameters::afterburnerThreshold);
    t.Field("inertia", &SOplaneParameters::inertia);
    t.Field("brakingEffect", &SOplaneParameters::brakingEffect);
    t.Field("rateOfRoll", &SOplaneParameters::rateOfRoll);
    t.Field("rateOfPitch", &SOplaneParameters::rateOfPitch);
    t.Field("rateOfPitchTriAxis", &SOplaneParameters::rateOfPitchTriAxis);
    t.Field("rateOfYaw", &SOplaneParameters::rateOfYaw);
    t.Field("maxBank", &SOplaneParameters::maxBank);
    t.Field("limitRollPitch", &SOplaneParameters::limitRollPitch);
    t.Field("maxPitch", &SOplaneParameters::maxPitch);
    t.Field("maxRoll", &SOplaneParameters::maxRoll);
    t.Field("spawnHeight", &SOplaneParameters::spawnHeight);
    t.Field("blueprint", &SOplaneParameters::blueprint);
    t.Field("sideProfile", &SOplaneParameters::sideProfile);
    t.Field("displayMesh", &SOplaneParameters::displayMesh);
    t.Field("arMesh", &SOplaneParameters::arMesh);
}

VEL_REGISTER(SOweaponParameters) {
    t.Field("bullet", &SOweaponParameters::bullet);
    t.Field("rateOfBulletFire", &SOweaponParameters::rateOfBulletFire);
    t.Field("rocket", &SOweaponParameters::rocket);
    t.Field("rateOfRoceketFire", &SOweaponParameters::rateOfRoceketFire);
    t.Field("missile", &SOweaponParameters::missile);
    t.Field("rateOfMissileFire", &SOweaponParameters::rateOfMissileFire);
    t.Field("bomb", &SOweaponParameters::bomb);
    t.Field("rateOfBombFire", &SOweaponParameters::rateOfBombFire);
    t.Field("specialWeapon", &SOweaponParameters::specialWeapon);
    t.Field("rateOfSpecialWeaponFire", &SOweaponParameters::rateOfSpecialWeaponFire);
    t.Field("missileLockRange", &SOweaponParameters::missileLockRange);
}

} // namespace vel
