#pragma once
// What contact callbacks receive. "This" is the side whose components are called,
// "other" the side it touched. Normals point from the other collider towards this one.
#include <vector>

#include "platform/core/Entity.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"

namespace vel {

struct ContactPoint {
    Vec3 point{0.f};
    Vec3 normal{0.f};
    float separation = 0.f; // negative while the shapes overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

struct Collision {
    Ref<Collider> collider;   // the other collider
    Ref<Entity> entity;       // its entity
    Ref<RigidBody> rigidbody; // its rigid body, null when static
    // Velocity of the other side relative to this one at the first contact point, as it
    // was just before the contact was resolved.
    Vec3 relativeVelocity{0.f};
    // Total impulse the contact applied to this side (N·s).
    Vec3 impulse{0.f};
    std::vector<ContactPoint> contacts; // empty on exit

    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int i) const { return contacts.at(static_cast<size_t>(i)); }
    // First contact point and its normal; zero when there are none.
    Vec3 point() const { return contacts.empty() ? Vec3(0.f) : contacts.front().point; }
    Vec3 normal() const { return contacts.empty() ? Vec3(0.f) : contacts.front().normal; }
    Transform* transform() const { return entity ? &entity->transform() : nullptr; }
};

} // namespace vel
