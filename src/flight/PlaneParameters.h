#pragma once
// Aircraft type and weapon loadout records: named data assets shared read-only.
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"

namespace vel {

class SOplaneParameters : public Asset {
    VEL_OBJECT(SOplaneParameters, Asset)
public:
    float topSpeed = 0;
    float ToStallSpeed = 0;
    float engineResponsivenes = 0.5f;
    bool hasAfterburner = false;
    float afterburnerThreshold = 0;
    float inertia = 0.8f;
    float brakingEffect = 0.5f;
    float rateOfRoll = 60;
    float rateOfPitch = 30;
    float rateOfPitchTriAxis = 30;
    float rateOfYaw = 30;
    float maxBank = 60;
    bool limitRollPitch = false;
    float maxPitch = 60;
    float maxRoll = 60;
    float spawnHeight = 0;
    std::string blueprint;   // sprite name
    std::string sideProfile; // sprite name
    TemplateRef displayMesh;
    TemplateRef arMesh;
};

class SOweaponParameters : public Asset {
    VEL_OBJECT(SOweaponParameters, Asset)
public:
    TemplateRef bullet;
    float rateOfBulletFire = 1;
    TemplateRef rocket;
    float rateOfRoceketFire = 1;
    TemplateRef missile;
    float rateOfMissileFire = 1;
    TemplateRef bomb;
    float rateOfBombFire = 1;
    TemplateRef specialWeapon;
    float rateOfSpecialWeaponFire = 1;
    float missileLockRange = 5000;

    // A loadout with no template at all counts as one without weapons.
    bool HasAnyWeapon() const { return bullet || rocket || missile || bomb || specialWeapon; }
};

} // namespace vel
