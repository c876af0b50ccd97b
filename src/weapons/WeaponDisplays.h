#pragma once
// What follows the weapon selection on screen and on the aircraft: the HUD icon of the
// selected kind, a model (a pod, a bomb, a reticle) shown only while its kind is selected, and
// the box the HUD draws about the radar's tracked target.
#include <memory>

#include "flight/AircraftRoles.h"

namespace vel {

class Image;
class SimpleOutputManager;
class Text;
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

// Keeps a box (a HUD element) over the radar's tracked target with its distance, shown
// only while there is a target in front of the camera.
class RadarTargetMarker : public Component {
    VEL_OBJECT(RadarTargetMarker, Component)
public:
    Ref<Entity> marker;    // the box, with a RectTransform; moved and shown or hidden
    Ref<Text> rangeValue;  // the distance in metres
    Ref<SimpleOutputManager> som;

    void Start() override;
    void LateUpdate() override;
};

} // namespace vel
