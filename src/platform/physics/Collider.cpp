/*
 * Connects colliders to the physics world and describes their fields to the reflection system.
 * Enabling a collider adds it to the current world, and disabling or destroying it takes it out.
 * The world keeps its data for the collider in a slot, which the body and bounds lookups read.
 * Mesh and heightfield data carry a revision number that rises whenever the arrays are replaced or
 * Refresh is called.
 */
#include "platform/physics/Collider.h"

#include "platform/core/Reflect.h"
#include "platform/physics/WorldImpl.h"

namespace vel {

bool Bounds::Contains(Vec3 p) const {
    // Faces count as inside: with center 0 and extents 1, x = 1 is contained.
    Vec3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::Intersects(const Bounds& o) const {
    Vec3 a0 = min(), a1 = max(), b0 = o.min(), b1 = o.max();
    // The boxes meet only if their ranges overlap on all three axes; touching faces count.
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}

Collider::~Collider() {
    if (world_ && slot_) world_->impl().RemoveCollider(*this);
}

void Collider::OnEnable() {
    if (world_) return;
    world_ = PhysicsWorld::Current();
    if (world_) world_->impl().AddCollider(*this);
}

void Collider::OnDisable() {
    // Uses the world remembered from OnEnable, which need not be the current one any more.
    if (world_) world_->impl().RemoveCollider(*this);
    world_ = nullptr;
}

RigidBody* Collider::attachedRigidbody() const {
    // Once the slot is built its owner is the answer, and no owner means static. Before that, the
    // nearest active rigid body is looked for from this entity upwards.
    if (slot_ && slot_->built) return slot_->owner ? slot_->owner->body : nullptr;
    for (const Entity* e = &entity(); e; e = e->parent())
        for (auto& c : e->components())
            if (&c->GetType() == &RigidBody::StaticType() && c->IsActiveAndEnabled())
                return static_cast<RigidBody*>(c.get());
    return nullptr;
}

Bounds Collider::bounds() const {
    if (!world_ || !slot_) return {};
    // Pending changes are applied first, so the box reflects fields edited since the last step.
    world_->impl().SyncIfDirty();
    return world_->impl().BoundsOf(*slot_);
}

void MeshCollider::SetMesh(std::vector<Vec3> newVertices, std::vector<int> newIndices) {
    vertices = std::move(newVertices);
    indices = std::move(newIndices);
    ++revision_;
}

bool HeightfieldCollider::SetHeights(int newWidth, int newLength, std::vector<float> newHeights) {
    // Negative sizes are refused before the cast to size_t would turn them into huge ones. A 3 by
    // 2 field needs exactly 6 heights.
    if (newWidth < 0 || newLength < 0 || newHeights.size() != static_cast<size_t>(newWidth) * newLength)
        return false;
    width = newWidth;
    length = newLength;
    heights = std::move(newHeights);
    ++revision_;
    return true;
}

float HeightfieldCollider::GetHeight(int x, int z) const {
    if (x < 0 || z < 0 || x >= width || z >= length) return 0.f;
    // Row by row: with width 4, x = 1 and z = 2 give index 9. The array is public and may be
    // shorter than width times length, hence the check below.
    size_t i = static_cast<size_t>(z) * static_cast<size_t>(width) + static_cast<size_t>(x);
    return i < heights.size() ? heights[i] : 0.f;
}

VEL_REGISTER(Collider) {
    VEL_FIELD(isTrigger);
    VEL_FIELD(center);
}

VEL_REGISTER(BoxCollider) {
    VEL_FIELD(size);
}

VEL_REGISTER(SphereCollider) {
    VEL_FIELD(radius);
}

VEL_REGISTER(CapsuleCollider) {
    VEL_FIELD(radius);
    VEL_FIELD(height);
    VEL_FIELD(direction);
}

VEL_REGISTER(MeshCollider) {
    VEL_FIELD(vertices);
    VEL_FIELD(indices);
    VEL_FIELD(convex);
    // Writing the arrays directly leaves the revision as it was, so Refresh is offered here as
    // well.
    t.Operation("Refresh", &MeshCollider::Refresh);
}

VEL_REGISTER(PlaneCollider) {
    VEL_FIELD(size);
}

VEL_REGISTER(HeightfieldCollider) {
    VEL_FIELD(width);
    VEL_FIELD(length);
    VEL_FIELD(heights);
    VEL_FIELD(spacing);
    t.Operation("Refresh", &HeightfieldCollider::Refresh);
}

} // namespace vel
