#pragma once
// Putting a mission scene's entities back and staging them for the mission scripts: a target
// returned to where it started (or to its place on a path) with full hit points, a carrier
// with its turrets, a supply crate thrown out of a carrier, events when another entity comes
// and goes, children switched on one after another, and an entity left behind by one that
// is switched off. The starting state is captured once, when the component wakes.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/motion/Spline.h"

namespace vel {

class SimpleHealthAndDamage;
class DefenceTurret;

class StateResetter : public Component {
    VEL_OBJECT(StateResetter, Component)
public:
    Vec3 initialPos{0.f};
    float initialSplineRelativePos = 0.f;
    SplineClampMode initialClamping = SplineClampMode::Stop;
    SplineMoveDirection initialMoveDir = SplineMoveDirection::Forward;
    Ref<SimpleHealthAndDamage> simpleHealthAndDamage; // found at capture; may be absent
    Ref<SplineController> splineController;           // found at capture; may be absent

    void Awake() override { Capture(); }
    // Records the world position, finds the hit points and the path follower, and records
    // the follower's place, end behaviour and direction.
    virtual void Capture();
    // Back to the captured place (on the path when there is a follower; the rotation stays),
    // hit points restored, the body at rest and no trail drawn from the old place. An entity
    // switched off stays off.
    virtual void Reset();
    // Each direct child with its own resetter goes back to that resetter's captured world
    // position, and its hit points are restored.
    void ResetRecursive();
};

// A large target carrying turrets: after a reset it ignores damage until something clears
// the flag, and its turrets are back in place, whole and switched on.
class MothershipStateResetter final : public StateResetter {
    VEL_OBJECT(MothershipStateResetter, StateResetter)
public:
    std::vector<Ref<DefenceTurret>> myTurrets; // every turret among the children, switched off ones too
    std::vector<Vec3> turretLocalPositions;
    std::vector<Vec3> turretLocalEulers;

    void Capture() override;
    void Reset() override;
};

// Throws a crate out of its carrier when a mission script asks.
class SupplyDrop final : public Component {
    VEL_OBJECT(SupplyDrop, Component)
public:
    TemplateRef dropObjectPrefab; // must carry a rigid body
    Ref<Transform> dropPoint;
    float dropImpulse = 0.f; // N s along the carrier's nose
    Vec3 dropTorque{0.f};    // N m, applied once

    // The crate, or null when the template is missing; a crate without a rigid body stays
    // where it was made, with the warning "No rigidbody component found in supply drop object".
    Entity* DropSupplies();
};

// Raises activeEvent when the watched entity becomes active in the scene and inActiveEvent
// when it stops being so. Checked once a frame: a flip and back within one frame raises nothing.
class Gameobject2ObjectLink final : public Component {
    VEL_OBJECT(Gameobject2ObjectLink, Component)
public:
    Ref<Entity> go2link;
    bool findGameobjctByName = false;
    std::string goName; // the active entity to watch instead of go2link
    bool camActive = false;
    BoundEvent<> activeEvent, inActiveEvent;

    bool CamActive() const { return camActive; }
    // Only a change is stored and raises its event.
    void SetCamActive(bool value);

    void Start() override;
    void Update() override;
};

// Every time it is enabled: all children off, then one after another switched on with a
// random pause between minActivationDelay and maxActivationDelay seconds.
class StaggeredActivateChildren final : public Component {
    VEL_OBJECT(StaggeredActivateChildren, Component)
public:
    float minActivationDelay = 0.f; // s
    float maxActivationDelay = 0.f; // s

    void OnEnable() override;
    void OnDisable() override;

private:
    Routine ActivateOneByOne();
    RoutineId routine_{};
};

// Leaves objToSpawn where its entity was, whenever the entity is switched off or destroyed.
// Nothing is made while the entity's scene unloads (a scene change, the end of the game), so
// no copy outlives its scene.
class SpawnOnDisable final : public Component {
    VEL_OBJECT(SpawnOnDisable, Component)
public:
    TemplateRef objToSpawn;

    void OnDisable() override;
};

} // namespace vel
