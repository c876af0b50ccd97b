/*
 * Keeps a laser aim point current. On each update a beam is cast from the aircraft or the main
 * camera, and the point it meets, or one at full range, is stored and given to the target entity.
 * The other component claims a shared slot through which the scene's aim point is found.
 */
#include "weapons/LaserDesignator.h"

#include "platform/core/Reflect.h"
#include "platform/core/Singleton.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"

namespace vel {

// ---------------------------------------------------------------- AttractLaserGuidedBomb

AttractLaserGuidedBomb* AttractLaserGuidedBomb::instance() { return SingletonSlot<AttractLaserGuidedBomb>::Instance(); }

void AttractLaserGuidedBomb::Awake() { SingletonSlot<AttractLaserGuidedBomb>::Claim(this); }

// ---------------------------------------------------------------- SimpleRadiation

void SimpleRadiation::Update() {
    Transform* from = &transform();
    // Without a main camera the beam falls back to this entity's own transform.
    if (radiateDirection == RadiateDirection::camera)
        if (Camera* cam = Camera::main()) from = &cam->transform();
    origin = from;
    const Vec3 at = from->position();
    const Vec3 forward = from->forward();
    const Vec3 beam = Quaternion::Euler(offsetAngle) * forward;
    const Vec3 start = at + forward * initialOffset;
    // The beam passes through the designating aircraft's own colliders.
    const RigidBody* body = GetComponentInParent<RigidBody>();
    const Entity& unit = body ? body->entity() : entity();
    // On a miss, the range is measured from the origin, not from the offset start: by default 3000
    // m from the origin, not 3100.
    RaycastHit hit;
    if (Physics::RaycastExcept(unit, start, beam, hit, Mathf::Infinity, Physics::DefaultRaycastLayers))
        hitPoint = hit.point;
    else
        hitPoint = at + beam * range;
    if (Entity* t = target.Get()) t->transform().SetPosition(hitPoint);
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(AttractLaserGuidedBomb) {}

VEL_REGISTER(SimpleRadiation) {
    VEL_FIELD(range);
    VEL_FIELD(initialOffset);
    VEL_FIELD(offsetAngle);
    VEL_FIELD(radiateDirection);
    VEL_FIELD(target);
    VEL_FIELD(doDebug);
    VEL_FIELD(hitPoint);
    VEL_FIELD(origin);
}

} // namespace vel
