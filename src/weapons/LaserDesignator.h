#pragma once
// The laser designator and its aim point: the beam runs from the aircraft (or from where the
// player looks) and the aim point sits where it meets the world; laser-guided weapons fly to it.
#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"

namespace vel {

// The scene's laser aim point: the first one created registers itself, later ones remove
// themselves (the component). Its entity's position is where laser-guided weapons fly.
class AttractLaserGuidedBomb : public Component {
    VEL_OBJECT(AttractLaserGuidedBomb, Component)
public:
    // None when there is none or it was destroyed.
    static AttractLaserGuidedBomb* instance();
    void Awake() override;
};

class SimpleRadiation : public Component {
    VEL_OBJECT(SimpleRadiation, Component)
public:
    enum class RadiateDirection { boresight = 0, camera = 1 };

    float range = 3000;        // metres to the aim point when the beam meets nothing
    float initialOffset = 100; // metres ahead of the origin where the beam starts, clear of the aircraft
    Vec3 offsetAngle{0.f, 5.f, 0.f}; // Euler degrees by which the beam is turned from the origin's nose
    RadiateDirection radiateDirection = RadiateDirection::boresight;
    Ref<Entity> target;   // moved to the aim point every frame (normally the aim point's entity)
    bool doDebug = false; // editor drawing of the beam
    Vec3 hitPoint{0.f};   // the aim point this frame
    Ref<Transform> origin; // the beam's origin this frame

    void Update() override;
};

} // namespace vel

VEL_ENUM(vel::SimpleRadiation::RadiateDirection, {{"boresight", 0}, {"camera", 1}})
