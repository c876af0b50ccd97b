#pragma once
// RigidBody: puts an entity under the physics simulation. A dynamic body drives its
// transform; a kinematic one follows it (moving its transform moves the body, which
// pushes dynamic bodies out of the way). Setting the transform of a dynamic body
// teleports it and keeps its velocity; a body that leaves the simulation (its entity
// deactivated, the component disabled) comes back at rest unless code sets a velocity.
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace vel {

class PhysicsWorld;
struct BodySlot;
struct RaycastHit;                  // Physics.h
enum class QueryTriggerInteraction; // Physics.h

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
    bool useGravity = true; // changing it keeps the velocity and wakes a sleeping body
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

    // Moves the body's solid colliders from where its transform is along `direction` (need
    // not be unit length) for up to maxDistance, and reports the nearest collider they would
    // meet: not its own, only those its layer collides with, and none they start out
    // touching or leave. The hit's distance is how far the body can travel.
    bool SweepTest(Vec3 direction, RaycastHit& hit, float maxDistance = Mathf::Infinity) const;
    bool SweepTest(Vec3 direction, RaycastHit& hit, float maxDistance,
                   QueryTriggerInteraction triggers) const;
    // Every collider it would meet, once each, nearest first.
    std::vector<RaycastHit> SweepTestAll(Vec3 direction, float maxDistance = Mathf::Infinity) const;
    std::vector<RaycastHit> SweepTestAll(Vec3 direction, float maxDistance,
                                         QueryTriggerInteraction triggers) const;
    // The same for a move to a whole pose, turning on the way; a hit's distance is the
    // fraction of the way (0..1) at which it is met.
    std::vector<RaycastHit> SweepToPoseAll(Vec3 position, Quat rotation,
                                           QueryTriggerInteraction triggers) const;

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
