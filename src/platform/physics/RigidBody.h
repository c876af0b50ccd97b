#pragma once
// RigidBody: puts an entity under the physics simulation. A dynamic body drives its
// transform; a kinematic one follows it (moving its transform moves the body, which
// pushes dynamic bodies out of the way). Setting the transform of a dynamic body
// teleports it and keeps its velocity; a body that leaves the simulation (its entity
// deactivated, the component disabled) comes back at rest unless code sets a velocity.
#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace vel {

class PhysicsWorld;
struct BodySlot;

enum class ForceMode {
    Force,          // newtons, applied over the next step
    Acceleration,   // m/s², over the next step, whatever the mass
    Impulse,        // newton-seconds, at once
    VelocityChange, // m/s, at once, whatever the mass
};

enum class RigidbodyInterpolation {
    None,
    Interpolate, // the transform shows the pose between the last two steps, smooth at any frame rate
};

enum class CollisionDetectionMode {
    // Tested only where each step ends: cheaper, but a body that moves farther in one step
    // than its own thickness can pass through thin colliders.
    Discrete,
    // A body that moves farther in one step than its own thickness is swept along its path
    // and stops at what it meets.
    Continuous,
};

class RigidBody final : public Component {
    VEL_OBJECT(RigidBody, Component)
public:
    ~RigidBody() override;

    float mass = 1.f;
    float drag = 0.f;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;
    float maxAngularVelocity = 7.f; // rad/s
    float sleepThreshold = 0.005f;  // kinetic energy per kilogram below which the body may sleep
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Continuous;

    // World-space velocity of the centre of mass (m/s) and angular velocity (rad/s).
    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 w);

    // Pose of the entity as the simulation holds it (the transform may show it interpolated).
    Vec3 position() const;
    Quat rotation() const;
    // Teleports (transform included).
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    // Kinematic bodies travel there over the next step, pushing what they meet; dynamic ones teleport.
    void MovePosition(Vec3 p);
    void MoveRotation(Quat q);

    // Centre of mass in the entity's local space and in the world.
    Vec3 centerOfMass() const;
    Vec3 worldCenterOfMass() const;

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddImpulse(Vec3 impulse) { AddForce(impulse, ForceMode::Impulse); }
    void AddRelativeForce(Vec3 localForce, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vec3 localTorque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode = ForceMode::Force);
    // A push away from `point` that fades to nothing at `radius`; upwardsModifier lifts the
    // point it pushes from below the body by that many metres.
    void AddExplosionForce(float force, Vec3 point, float radius, float upwardsModifier = 0.f,
                           ForceMode mode = ForceMode::Force);

    // Velocity of a world point carried by the body.
    Vec3 GetPointVelocity(Vec3 worldPoint) const;

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend struct WorldImpl;
    PhysicsWorld* world_ = nullptr;
    BodySlot* slot_ = nullptr;
    // Held while outside the simulation, handed to it on the way in.
    Vec3 velocity_{0.f};
    Vec3 angularVelocity_{0.f};
};

} // namespace vel
