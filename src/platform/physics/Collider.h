#pragma once
// Colliders: the shapes bodies are made of. The colliders on an entity and its children
// form one body with the nearest RigidBody above them (itself included); a collider with
// no rigid body above it is static. A trigger collider reports overlaps
// (OnTriggerEnter/Stay/Exit) and pushes nothing.
//
// Fields may be changed at any time; the world picks the changes up before the next
// physics step (or the next query). Edits made in place to the arrays of a mesh or
// heightfield need Refresh().
//
// Layers: queries test each collider's own entity layer; whether two bodies collide
// depends on the layers of the entities that own their rigid bodies (and of static and
// trigger colliders themselves).
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace vel {

class RigidBody;
class PhysicsWorld;
struct ColliderSlot;

// An axis-aligned box in world space.
struct Bounds {
    Vec3 center{0.f};
    Vec3 extents{0.f}; // half the size

    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
    Vec3 size() const { return extents * 2.f; }
    bool Contains(Vec3 p) const;
    bool Intersects(const Bounds& other) const;
};

enum class ShapeKind { Box, Sphere, Capsule, Mesh, Heightfield, Plane };

class Collider : public Component {
    VEL_OBJECT(Collider, Component)
public:
    ~Collider() override;

    bool isTrigger = false;
    Vec3 center{0.f}; // offset of the shape in the entity's local space

    // The enabled rigid body this collider moves with; null when static.
    RigidBody* attachedRigidbody() const;
    // World-space box around the shape as the world last placed it; empty when not simulated.
    Bounds bounds() const;
    virtual ShapeKind shapeKind() const = 0;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend struct WorldImpl;
    PhysicsWorld* world_ = nullptr;
    ColliderSlot* slot_ = nullptr;
};

class BoxCollider final : public Collider {
    VEL_OBJECT(BoxCollider, Collider)
public:
    Vec3 size{1.f};
    ShapeKind shapeKind() const override { return ShapeKind::Box; }
};

class SphereCollider final : public Collider {
    VEL_OBJECT(SphereCollider, Collider)
public:
    float radius = 0.5f;
    ShapeKind shapeKind() const override { return ShapeKind::Sphere; }
};

// A cylinder with round ends along one local axis (0 x, 1 y, 2 z); height counts the ends.
class CapsuleCollider final : public Collider {
    VEL_OBJECT(CapsuleCollider, Collider)
public:
    float radius = 0.5f;
    float height = 2.f;
    int direction = 1;
    ShapeKind shapeKind() const override { return ShapeKind::Capsule; }
};

// A triangle mesh in the entity's local space: three indices a triangle, wound clockwise
// seen from its front, as render meshes wind. Rays meet only front faces. On a moving
// (non-kinematic) body it collides as its convex hull.
class MeshCollider final : public Collider {
    VEL_OBJECT(MeshCollider, Collider)
public:
    std::vector<Vec3> vertices;
    std::vector<int> indices;
    bool convex = false;

    void SetMesh(std::vector<Vec3> newVertices, std::vector<int> newIndices);
    // Call after editing vertices or indices in place.
    void Refresh() { ++revision_; }
    unsigned revision() const { return revision_; }
    ShapeKind shapeKind() const override { return ShapeKind::Mesh; }

private:
    unsigned revision_ = 0;
};

// Terrain: width x length height samples, row by row along +z (heights[z * width + x]),
// spaced `spacing` metres apart in x and z, starting at the entity's origin (plus center).
// Static or kinematic only.
class HeightfieldCollider final : public Collider {
    VEL_OBJECT(HeightfieldCollider, Collider)
public:
    int width = 0;
    int length = 0;
    std::vector<float> heights;
    Vec2 spacing{1.f, 1.f};

    // False (and nothing changes) when the sample count does not match width x length.
    bool SetHeights(int newWidth, int newLength, std::vector<float> newHeights);
    float GetHeight(int x, int z) const;
    void Refresh() { ++revision_; }
    unsigned revision() const { return revision_; }
    ShapeKind shapeKind() const override { return ShapeKind::Heightfield; }

private:
    unsigned revision_ = 0;
};

// A flat square facing the entity's local up through its origin (plus center), `size`
// metres on a side: the sea, a floor. Meeting it is exact at any size, where a box that
// large would be off by centimetres; what is below it is pushed up. Static or kinematic only.
class PlaneCollider final : public Collider {
    VEL_OBJECT(PlaneCollider, Collider)
public:
    float size = 10000.f;
    ShapeKind shapeKind() const override { return ShapeKind::Plane; }
};

} // namespace vel
