/*
 * Brings weapon selection and radar tracking onto visible objects by polling every frame. The icon
 * and the marker read the shared SimpleOutputManager, fetched once in Start, while the object link
 * reads the switcher found through its parents. Each compares the wanted state with the present
 * one, so sprites and active flags are written on a change, not on every frame.
 */
#include "weapons/WeaponDisplays.h"

#include "flight/SimpleOutputManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/math/Format.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "weapons/Weaponry.h"

namespace vel {

void WeaponHUDtoggle::Start() {
    som = SimpleOutputManager::instance();
    if (!som) return;
    oldWeapon = currentWeapon = som->aircraftWeapon;
    // Drawn here because Update reacts only to a difference, and both fields have just been made
    // equal.
    Show(oldWeapon);
}

void WeaponHUDtoggle::Update() {
    if (!som) return;
    currentWeapon = som->aircraftWeapon;
    if (currentWeapon != oldWeapon) Show(currentWeapon);
    oldWeapon = currentWeapon;
}

void WeaponHUDtoggle::Show(AircraftWeaponry::AircraftWeapon kind) {
    Image* image = weapon.Get();
    if (!image) return;
    switch (kind) {
    case AircraftWeapon::bullet: image->sprite = bullet; break;
    case AircraftWeapon::rocket: image->sprite = rocket; break;
    case AircraftWeapon::missile: image->sprite = missile; break;
    case AircraftWeapon::bomb: image->sprite = bomb; break;
    case AircraftWeapon::specialWeapon: image->sprite = specialWeapon; break;
    }
}

void AircraftWeapon2ObjectLink::Start() { sws = GetComponentInParent<SimpleWeaponSwitcher>(); }

void AircraftWeapon2ObjectLink::Update() {
    Entity* object = object2link.Get();
    if (!sws || !object) return;
    const bool show = sws->selectedWeapon == weapon2link;
    // Leaving on an unchanged state also limits the debug log to one line per change.
    if (object->activeSelf() == show) return;
    if (doDebug) Log::Info(object->Name() + (show ? " shown" : " hidden") + " for the selected weapon", &entity());
    object->SetActive(show);
}

void RadarTargetMarker::Start() { som = SimpleOutputManager::instance(); }

// Runs after the Update calls, so the box follows where target and camera ended up this frame.
void RadarTargetMarker::LateUpdate() {
    Entity* box = marker.Get();
    if (!box) return;
    SimpleOutputManager* out = som.Get();
    Transform* target = out ? out->radarTrackedTarget.Get() : nullptr;
    Camera* cam = Camera::main();
    bool show = false;
    if (target && cam && target->entity().activeInHierarchy()) {
        Vec3 screen = cam->WorldToScreenPoint(target->position());
        // The z of a screen point is its depth; a point behind the camera still yields x and y,
        // which would put the box over empty sky.
        if (screen.z > 0) {
            show = true;
            if (auto* rt = box->GetComponent<RectTransform>()) rt->SetPosition(Vec2(screen));
            if (rangeValue)
                rangeValue->SetText(FormatNumber(Vector3::Distance(out->aircraftPosition, target->position()), "0") + " m");
        }
    }
    // Reached with show still false when the manager, target or camera is missing, so a lost
    // target hides the box.
    if (box->activeSelf() != show) box->SetActive(show);
}

VEL_REGISTER(WeaponHUDtoggle) {
    VEL_FIELD(weapon);
    VEL_FIELD(som);
    VEL_FIELD(currentWeapon);
    VEL_FIELD(oldWeapon);
    VEL_FIELD(bullet);
    VEL_FIELD(rocket);
    VEL_FIELD(missile);
    VEL_FIELD(bomb);
    VEL_FIELD(specialWeapon);
}

VEL_REGISTER(AircraftWeapon2ObjectLink) {
    VEL_FIELD(weapon2link);
    VEL_FIELD(object2link);
    VEL_FIELD(doDebug);
    VEL_FIELD(sws);
}

VEL_REGISTER(RadarTargetMarker) {
    VEL_FIELD(marker);
    VEL_FIELD(rangeValue);
    VEL_FIELD(som);
}

} // namespace vel
