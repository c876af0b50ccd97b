/*
 * Passes an entity's velocity, pose and force calls on to the Bullet body in its world slot.
 * Enabling registers with the current world and disabling takes the body out again. While there is
 * no slot, velocities live in the component's own fields and the pose is the transform's. Pushes
 * refresh the body's mass and shape first, turn the force mode into a Bullet call and then wake
 * the body; a kinematic body ignores them.
 */
#include "platform/physics/RigidBody.h"

#include "platform/core/Reflect.h"
#include "platform/physics/WorldImpl.h"

// The numbers are the enumerators' values in header order, so reordering or inserting one there
// needs the same change here.
VEL_ENUM(vel::ForceMode, {{"Force", 0}, {"Acceleration", 1}, {"Impulse", 2}, {"VelocityChange", 3}})
VEL_ENUM(vel::RigidbodyInterpolation, {{"None", 0}, {"Interpolate", 1}})
VEL_ENUM(vel::CollisionDetectionMode, {{"Discrete", 0}, {"Continuous", 1}})

namespace vel {

namespace {
// The Bullet body when forces can act on it: simulated and not kinematic.
btRigidBody* Dynamic(BodySlot* s, const RigidBody& b) {
    return s && !b.isKinematic ? s->rb.get() : nullptr;
}

// Same, with mass and shape brought up to date first (fields may have changed since the last step).
btRigidBody* Pushable(PhysicsWorld* world, BodySlot* s, const RigidBody& b) {
    if (!s || b.isKinematic) return nullptr;
    // Callers divide by the inverse mass and measure from the centre of mass, so both must be
    // current before they read them.
    world->impl().Refresh(*s);
    return s->rb.get();
}

// Bullet keeps inertia as a diagonal in the body's own axes; R * I * R^T turns it to world axes.
// With inertia (1, 2, 3) and a quarter turn about z, the world diagonal is (2, 1, 3).
btMatrix3x3 WorldInertia(const btRigidBody& rb) {
    btVector3 i = rb.getLocalInertia();
    const btMatrix3x3& r = rb.getWorldTransform().getBasis();
    return r * btMatrix3x3(i.x(), 0, 0, 0, i.y(), 0, 0, 0, i.z()) * r.transpose();
}

// An exact test, so even a tiny push counts and wakes the body, while a zero one leaves a sleeper
// asleep.
bool IsZero(Vec3 v) {
    return v.x == 0.f && v.y == 0.f && v.z == 0.f;
}
} // namespace

RigidBody::~RigidBody() {
    if (world_ && slot_) world_->impl().RemoveBody(*this);
}

void RigidBody::OnEnable() {
    // Already registered, so a repeated call must not add the body twice.
    if (world_) return;
    world_ = PhysicsWorld::Current();
    if (world_) world_->impl().AddBody(*this);
}

// Removal needs world_, so it comes before the reset. A velocity set after this point stays in the
// fields until the next enable.
void RigidBody::OnDisable() {
    if (world_) world_->impl().RemoveBody(*this);
    world_ = nullptr;
    velocity_ = Vec3(0.f);
    angularVelocity_ = Vec3(0.f);
}

Vec3 RigidBody::velocity() const {
    return slot_ ? FromBt(slot_->rb->getLinearVelocity()) : velocity_;
}

void RigidBody::SetVelocity(Vec3 v) {
    if (!slot_) {
        velocity_ = v;
        return;
    }
    // In the simulation, a kinematic body drops the value: it is not stored for later either.
    if (btRigidBody* rb = Dynamic(slot_, *this)) {
        rb->setLinearVelocity(ToBt(v));
        if (!IsZero(v)) rb->activate(true);
    }
}

Vec3 RigidBody::angularVelocity() const {
    return slot_ ? FromBt(slot_->rb->getAngularVelocity()) : angularVelocity_;
}

void RigidBody::SetAngularVelocity(Vec3 w) {
    if (!slot_) {
        angularVelocity_ = w;
        return;
    }
    if (btRigidBody* rb = Dynamic(slot_, *this)) {
        rb->setAngularVelocity(ToBt(w));
        if (!IsZero(w)) rb->activate(true);
    }
}

Vec3 RigidBody::position() const {
    // Bullet's origin is the centre of mass, so the pose has to be taken back to the entity's
    // frame.
    return slot_ ? FromBt(world_->impl().EntityPoseOf(*slot_).getOrigin()) : transform().position();
}

Quat RigidBody::rotation() const {
    return slot_ ? FromBt(world_->impl().EntityPoseOf(*slot_).getRotation()) : transform().rotation();
}

void RigidBody::SetPosition(Vec3 p) {
    // A teleport takes a whole pose, so the current rotation is passed along to keep it.
    if (slot_)
        world_->impl().TeleportBody(*slot_, p, rotation(), true);
    else
        transform().SetPosition(p);
}

void RigidBody::SetRotation(Quat q) {
    if (slot_)
        world_->impl().TeleportBody(*slot_, position(), q, true);
    else
        transform().SetRotation(q);
}

void RigidBody::MovePosition(Vec3 p) {
    // A kinematic body follows its transform over the next step.
    if (isKinematic)
        transform().SetPosition(p);
    else
        SetPosition(p);
}

void RigidBody::MoveRotation(Quat q) {
    if (isKinematic)
        transform().SetRotation(q);
    else
        SetRotation(q);
}

Vec3 RigidBody::centerOfMass() const {
    if (!slot_) return Vec3(0.f);
    world_->impl().Refresh(*slot_);
    return FromBt(slot_->frame.getOrigin());
}

Vec3 RigidBody::worldCenterOfMass() const {
    if (!slot_) return transform().position();
    world_->impl().Refresh(*slot_);
    return FromBt(slot_->rb->getCenterOfMassPosition());
}

void RigidBody::AddForce(Vec3 force, ForceMode mode) {
    btRigidBody* rb = Pushable(world_, slot_, *this);
    if (!rb || IsZero(force)) return;
    btVector3 f = ToBt(force);
    switch (mode) {
    case ForceMode::Force:
        rb->applyCentralForce(f);
        break;
    case ForceMode::Acceleration:
        // Bullet multiplies by the inverse mass when it integrates, so the mass goes in here: 3
        // m/s² on 2 kg becomes 6 N.
        rb->applyCentralForce(f / rb->getInvMass());
        break;
    case ForceMode::Impulse:
        rb->applyCentralImpulse(f);
        break;
    case ForceMode::VelocityChange:
        // Setting a velocity bypasses the linear factor that Bullet's force and impulse calls
        // apply, so it is applied by hand.
        rb->setLinearVelocity(rb->getLinearVelocity() + f * rb->getLinearFactor());
        break;
    }
    rb->activate(true);
}

void RigidBody::AddRelativeForce(Vec3 localForce, ForceMode mode) {
    AddForce(rotation() * localForce, mode);
}

void RigidBody::AddTorque(Vec3 torque, ForceMode mode) {
    btRigidBody* rb = Pushable(world_, slot_, *this);
    if (!rb || IsZero(torque)) return;
    btVector3 t = ToBt(torque);
    switch (mode) {
    case ForceMode::Force:
        rb->applyTorque(t);
        break;
    case ForceMode::Acceleration:
        // Torque is inertia times angular acceleration, both in world axes, which cancels the
        // inverse inertia Bullet applies later.
        rb->applyTorque(WorldInertia(*rb) * t);
        break;
    case ForceMode::Impulse:
        rb->applyTorqueImpulse(t);
        break;
    case ForceMode::VelocityChange:
        rb->setAngularVelocity(rb->getAngularVelocity() + t * rb->getAngularFactor());
        break;
    }
    rb->activate(true);
}

void RigidBody::AddRelativeTorque(Vec3 localTorque, ForceMode mode) {
    AddTorque(rotation() * localTorque, mode);
}

void RigidBody::AddForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode) {
    btRigidBody* rb = Pushable(world_, slot_, *this);
    if (!rb || IsZero(force)) return;
    btVector3 f = ToBt(force);
    // Bullet wants the offset from the centre of mass in world axes; a point off the line of force
    // also adds spin.
    btVector3 rel = ToBt(worldPoint) - rb->getCenterOfMassPosition();
    float m = 1.f / rb->getInvMass();
    switch (mode) {
    case ForceMode::Force:
        rb->applyForce(f, rel);
        break;
    case ForceMode::Acceleration:
        rb->applyForce(f * m, rel);
        break;
    case ForceMode::Impulse:
        rb->applyImpulse(f, rel);
        break;
    case ForceMode::VelocityChange:
        // With 4 kg and a 2 m/s change the impulse is 8, which moves the centre of mass by exactly
        // 2 m/s.
        rb->applyImpulse(f * m, rel);
        break;
    }
    rb->activate(true);
}

// Distance and falloff use the real point, while direction uses the lowered one. For a body 3 m to
// the side, radius 10, force 100 and modifier 4, the falloff is 0.7 and the direction (0.6, 0.8,
// 0), giving (42, 56, 0). A radius of zero or less means no limit and no fading.
void RigidBody::AddExplosionForce(float force, Vec3 point, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!Pushable(world_, slot_, *this)) return;
    Vec3 c = worldCenterOfMass();
    float dist = glm::length(c - point);
    if (radius > 0.f && dist > radius) return;
    Vec3 dir = c - (point - Vec3(0.f, upwardsModifier, 0.f));
    float len = glm::length(dir);
    // With the centre on the lowered point there is no direction to normalise, so the push goes
    // straight up.
    dir = len > 1e-6f ? dir / len : Vec3(0.f, 1.f, 0.f);
    float falloff = radius > 0.f ? 1.f - dist / radius : 1.f;
    AddForce(dir * (force * falloff), mode);
}

Vec3 RigidBody::GetPointVelocity(Vec3 worldPoint) const {
    if (!slot_) return velocity_;
    const btRigidBody& rb = *slot_->rb;
    // Linear velocity plus spin crossed with the offset: 2 rad/s about y, 3 m along x, adds (0, 0,
    // -6).
    return FromBt(rb.getVelocityInLocalPoint(ToBt(worldPoint) - rb.getCenterOfMassPosition()));
}

void RigidBody::Sleep() {
    btRigidBody* rb = Dynamic(slot_, *this);
    if (!rb) return;
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
    // Forces gathered since the last step would otherwise still be pending when the body wakes.
    rb->clearForces();
    rb->setActivationState(ISLAND_SLEEPING);
}

void RigidBody::WakeUp() {
    if (btRigidBody* rb = Dynamic(slot_, *this)) rb->activate(true);
}

bool RigidBody::IsSleeping() const {
    return slot_ && slot_->rb->getActivationState() == ISLAND_SLEEPING;
}

VEL_REGISTER(RigidBody) {
    VEL_FIELD(mass);
    VEL_FIELD(drag);
    VEL_FIELD(angularDrag);
    VEL_FIELD(useGravity);
    VEL_FIELD(isKinematic);
    VEL_FIELD(freezeRotation);
    VEL_FIELD(maxAngularVelocity);
    VEL_FIELD(sleepThreshold);
    VEL_FIELD(interpolation);
    VEL_FIELD(collisionDetectionMode);
    // Registered through the accessors, so a write reaches the Bullet body when there is one,
    // unlike the plain fields above, which are picked up at a later refresh or sync.
    t.Property("velocity", &RigidBody::velocity, &RigidBody::SetVelocity);
    t.Property("angularVelocity", &RigidBody::angularVelocity, &RigidBody::SetAngularVelocity);
    t.Operation("AddForce", &RigidBody::AddForce);
    t.Operation("AddImpulse", &RigidBody::AddImpulse);
    t.Operation("AddRelativeForce", &RigidBody::AddRelativeForce);
    t.Operation("AddTorque", &RigidBody::AddTorque);
    t.Operation("AddRelativeTorque", &RigidBody::AddRelativeTorque);
    t.Operation("Sleep", &RigidBody::Sleep);
    t.Operation("WakeUp", &RigidBody::WakeUp);
}

} // namespace vel
