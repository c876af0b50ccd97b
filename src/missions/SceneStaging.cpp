/*
 * Returns staged entities to their starting state, and switches or creates entities around them.
 * StateResetter captures on waking and restores on demand, through the path follower if there is
 * one and through the transform otherwise; the mothership variant extends both steps with its
 * turrets. Reset depends on an earlier Capture for the place and for the component references it
 * uses. The other components work independently of these and of each other, driven by enabling,
 * disabling, the frame update or a direct call.
 */
#include "missions/SceneStaging.h"

#include "damage/HealthAndDamage.h"
#include "flight/AircraftRoles.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Effects.h"

namespace vel {

namespace {
// Without this a body would carry its old speed on from the restored place. Entities without a
// body are left alone.
void StopBody(Entity& e) {
    if (auto* body = e.GetComponent<RigidBody>()) {
        body->SetVelocity(Vec3(0.f));
        body->SetAngularVelocity(Vec3(0.f));
    }
}
} // namespace

void StateResetter::Capture() {
    // Recorded even when a follower exists, because a parent's ResetRecursive places the child by
    // this position either way.
    initialPos = transform().position();
    simpleHealthAndDamage = GetComponent<SimpleHealthAndDamage>();
    splineController = GetComponent<SplineController>();
    if (SplineController* follower = splineController.Get()) {
        initialSplineRelativePos = follower->relativePosition;
        initialClamping = follower->clampMode;
        initialMoveDir = follower->moveDirection;
    }
}

void StateResetter::Reset() {
    if (SplineController* follower = splineController.Get()) {
        follower->SetClampMode(initialClamping);
        follower->SetRelativePosition(initialSplineRelativePos);
        follower->SetMoveDirection(initialMoveDir);
    } else {
        transform().SetPosition(initialPos);
    }
    if (SimpleHealthAndDamage* hp = simpleHealthAndDamage.Get()) hp->Reset();
    if (auto* body = GetComponent<RigidBody>()) {
        body->SetPosition(transform().position()); // the simulation follows the transform
        body->SetVelocity(Vec3(0.f));
        body->SetAngularVelocity(Vec3(0.f));
    }
    // Has to come after the move: a trail cleared earlier could still draw the jump to the
    // restored place.
    for (TrailRenderer* trail : GetComponentsInChildren<TrailRenderer>()) trail->Clear();
}

// Does not call the children's own Reset: their speed, path state and trails stay as they are.
// Grandchildren are not visited.
void StateResetter::ResetRecursive() {
    for (auto& child : entity().children()) {
        if (child->IsDestroyed()) continue;
        auto* own = child->GetComponent<StateResetter>();
        if (!own) continue;
        child->transform().SetPosition(own->initialPos);
        if (auto* hp = child->GetComponent<SimpleHealthAndDamage>()) hp->Reset();
    }
}

void MothershipStateResetter::Capture() {
    StateResetter::Capture();
    // The three lists are parallel, one index per turret. Clearing them lets Capture run again
    // without doubling the entries.
    myTurrets.clear();
    turretLocalPositions.clear();
    turretLocalEulers.clear();
    for (DefenceTurret* turret : GetComponentsInChildren<DefenceTurret>(true)) {
        myTurrets.emplace_back(turret);
        turretLocalPositions.push_back(turret->transform().localPosition());
        turretLocalEulers.push_back(turret->transform().localEulerAngles());
    }
}

void MothershipStateResetter::Reset() {
    StateResetter::Reset();
    if (SimpleHealthAndDamage* hp = simpleHealthAndDamage.Get()) hp->ignoreDamage = true;
    for (size_t i = 0; i < myTurrets.size(); ++i) {
        DefenceTurret* turret = myTurrets[i].Get();
        // A turret destroyed since the capture is skipped but keeps its entry, so the later
        // indices still match their poses.
        if (!turret) continue;
        Entity& e = turret->entity();
        // Local poses put the turret back relative to its parent, wherever the base reset has just
        // placed the carrier.
        e.transform().SetLocalPosition(turretLocalPositions[i]);
        e.transform().SetLocalEulerAngles(turretLocalEulers[i]);
        StopBody(e);
        if (auto* hp = e.GetComponent<SimpleHealthAndDamage>()) hp->Reset();
        // Switched on last, so anything that runs on enabling finds the turret in place, at rest
        // and with its hit points restored.
        e.SetActive(true);
    }
}

Entity* SupplyDrop::DropSupplies() {
    Transform& at = dropPoint ? *dropPoint.Get() : transform();
    Entity* crate = Instantiate(dropObjectPrefab, at.position(), at.rotation());
    if (!crate) {
        Log::Warning("Supply drop template not found: " + dropObjectPrefab.name, &entity());
        return nullptr;
    }
    auto* body = crate->GetComponent<RigidBody>();
    if (!body) {
        Log::Warning("No rigidbody component found in supply drop object", &entity());
        return crate;
    }
    // The push follows the carrier's own forward axis even when dropPoint sets the place and
    // rotation. As an impulse it is divided by mass: 500 N s gives a 100 kg crate 5 m/s.
    body->AddForce(transform().forward() * dropImpulse, ForceMode::Impulse);
    body->AddTorque(dropTorque, ForceMode::Force);
    body->useGravity = true;
    return crate;
}

void Gameobject2ObjectLink::SetCamActive(bool value) {
    // Update calls this every frame, so without the test an event would be raised every frame. The
    // new value is stored before the event, so a handler that reads CamActive sees it.
    if (value == camActive) return;
    camActive = value;
    if (value) activeEvent.Invoke();
    else inActiveEvent.Invoke();
}

void Gameobject2ObjectLink::Start() {
    // The search runs once and its result replaces any go2link already set.
    if (findGameobjctByName) go2link = FindEntity(goName);
}

void Gameobject2ObjectLink::Update() {
    // While the reference is empty nothing is reported, and camActive keeps its last value.
    if (Entity* watched = go2link.Get()) SetCamActive(watched->activeInHierarchy());
}

void StaggeredActivateChildren::OnEnable() {
    for (auto& child : entity().children()) child->SetActive(false);
    routine_ = StartRoutine(ActivateOneByOne());
}

void StaggeredActivateChildren::OnDisable() {
    // A routine left running would go on switching children beside the one started by the next
    // OnEnable.
    if (routine_) StopRoutine(routine_);
    routine_ = {};
}

Routine StaggeredActivateChildren::ActivateOneByOne() {
    // The children are read again on each pass because the list can change during a wait. The
    // pause follows each child, so with both delays at 1 s three children come on at about 0, 1
    // and 2 s.
    for (size_t i = 0; i < entity().children().size(); ++i) {
        entity().children()[i]->SetActive(true);
        co_await Seconds(Random::Range(minActivationDelay, maxActivationDelay));
    }
}

void SpawnOnDisable::OnDisable() {
    Scene* scene = entity().scene();
    if (!objToSpawn || (scene && scene->unloading())) return;
    Instantiate(objToSpawn, transform().position(), transform().rotation());
}

VEL_REGISTER(StateResetter) {
    VEL_FIELD(initialPos);
    VEL_FIELD(initialSplineRelativePos);
    VEL_FIELD(initialClamping);
    VEL_FIELD(initialMoveDir);
    VEL_FIELD(simpleHealthAndDamage);
    VEL_FIELD(splineController);
    // A pointer to a virtual method still dispatches on the object, so this operation runs the
    // mothership's own Reset when called on one.
    t.Operation("Reset", &StateResetter::Reset);
    t.Operation("ResetRecursive", &StateResetter::ResetRecursive);
}

// The inherited Awake calls the virtual Capture, which refills these lists, so values set before
// waking do not last.
VEL_REGISTER(MothershipStateResetter) {
    VEL_FIELD(myTurrets);
    VEL_FIELD(turretLocalPositions);
    VEL_FIELD(turretLocalEulers);
}

VEL_REGISTER(SupplyDrop) {
    VEL_FIELD(dropObjectPrefab);
    VEL_FIELD(dropPoint);
    VEL_FIELD(dropImpulse);
    VEL_FIELD(dropTorque);
    t.Operation("DropSupplies", &SupplyDrop::DropSupplies);
}

VEL_REGISTER(Gameobject2ObjectLink) {
    VEL_FIELD(go2link);
    VEL_FIELD(findGameobjctByName);
    VEL_FIELD(goName);
    VEL_FIELD(camActive);
    VEL_FIELD(activeEvent);
    VEL_FIELD(inActiveEvent);
    t.Operation("SetCamActive", &Gameobject2ObjectLink::SetCamActive);
}

VEL_REGISTER(StaggeredActivateChildren) {
    VEL_FIELD(minActivationDelay);
    VEL_FIELD(maxActivationDelay);
}

VEL_REGISTER(SpawnOnDisable) { VEL_FIELD(objToSpawn); }

} // namespace vel
