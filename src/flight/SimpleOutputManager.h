#pragma once
// The scene-wide state of whatever the player flies or steers, read by every display.
#include "flight/AircraftRoles.h"

namespace vel {

// The altitude reference: its world height is the zero of displayed heights.
class QnH : public Component {
    VEL_OBJECT(QnH, Component)
public:
    static QnH* instance();
    void Awake() override;
};

class SimpleOutputManager : public Component {
    VEL_OBJECT(SimpleOutputManager, Component)
public:
    static SimpleOutputManager* instance();
    void Awake() override;

    float aircraftSpeed = 0;
    float _aircraftHeight = 0;
    float aircraftHeading = 0;
    AircraftWeaponry::AircraftWeapon aircraftWeapon = AircraftWeaponry::AircraftWeapon::bullet;
    Vec3 aircraftPosition{0.f};
    Vec3 aircraftRotation{0.f};
    Ref<Transform> radarTrackedTarget;
    bool isLandingGearDown = false;
    bool isStalling = false;
    bool isOnDeck = false;
    float health = 0;

    // Height above the altitude reference marker when there is one, else the raw world height.
    float aircraftHeight() const;
    void SetAircraftHeight(float h) { _aircraftHeight = h; }
};

} // namespace vel
