#pragma once
// What follows the weapon selection on screen and on the aircraft: the HUD icon of the
// selected kind, and a model (a pod, a bomb, a reticle) shown only while its kind is selected.
#include <memory>

#include "flight/AircraftRoles.h"

namespace vel {

class Image;
class SimpleOutputManager;
class SimpleWeaponSwitcher;
struct Sprite;

class WeaponHUDtoggle : public Component {
    VEL_OBJECT(WeaponHUDtoggle, Component)
public:
    Ref<Image> weapon;
    Ref<SimpleOutputManager> som;
    AircraftWeaponry::AircraftWeapon currentWeapon = AircraftWeaponry::AircraftWeapon::bullet;
    AircraftWeaponry::AircraftWeapon oldWeapon = AircraftWeaponry::AircraftWeapon::bullet;
    std::shared_ptr<Sprite> bullet, rocket, missile, bomb, specialWeapon;

    void Start() override;
    void Update() override;

private:
    void Show(AircraftWeaponry::AircraftWeapon kind);
};

class AircraftWeapon2ObjectLink : public Component {
    VEL_OBJECT(AircraftWeapon2ObjectLink, Component)
public:
    AircraftWeaponry::AircraftWeapon weapon2link = AircraftWeaponry::AircraftWeapon::bullet;
    Ref<Entity> object2link;
    bool doDebug = false;
    Ref<SimpleWeaponSwitcher> sws;

    void Start() override;
    void Update() override;
};

} // namespace vel
