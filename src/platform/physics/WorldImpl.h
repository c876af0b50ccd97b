#pragma once
// Bullet side of the physics world. Included only by the physics .cpp files; nothing
// public includes it.

// Bullet's inline box planes trip a false uninitialised-value warning once our shape
// wrappers emit them here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <btBulletDynamicsCommon.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/physics/Physics.h"

namespace vel {

struct BodySlot;
struct ColliderSlot;

enum class ProxyKind : uint8_t { Body, Static, Trigger };

// The user pointer of every collision object the world owns.
struct Proxy {
    ProxyKind kind = ProxyKind::Static;
    BodySlot* body = nullptr;         // the body itself, or the one a trigger moves with
    ColliderSlot* collider = nullptr; // Static and Trigger
    bool collides = true;             // false for a body without solid colliders
};

// Everything a collider's shape is built from; a different key rebuilds the shape.
struct ShapeKey {
    ShapeKind kind = ShapeKind::Box;
    bool trigger = false;
    bool onDynamicBody = false;
    Vec3 center{0.f};
    Vec3 dims{0.f};
    Vec3 scale{1.f};
    int direction = 1;
    const void* data0 = nullptr;
    const void* data1 = nullptr;
    size_t count0 = 0;
    size_t count1 = 0;
    unsigned revision = 0;
    bool convex = false;
    int width = 0;
    int length = 0;
    Vec2 spacing{1.f};
    bool operator==(const ShapeKey&) const = default;
};

struct ColliderSlot {
    Collider* collider = nullptr;
    ShapeKey key;
    bool built = false;
    std::unique_ptr<btCollisionShape> shape; // null when the data cannot make a shape
    std::vector<float> meshVertices;
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshData;
    std::vector<float> heightData;
    float volume = 0.f;
    btTransform offset = btTransform::getIdentity(); // shape frame in the entity frame

    BodySlot* owner = nullptr;
    // The body found for it last, kept while the engine's tree and the world's bodies stay as they were.
    BodySlot* foundOwner = nullptr;
    uint64_t foundAtStructure = 0, foundAtBodies = 0;
    // When last synced: the local versions of its transform and those above it up to its body
    // (all, without one) summed, and the body's scale. While they, the tree and the bodies stay,
    // so does its frame on the body, or its place in the world.
    uint64_t syncedPoses = 0, syncedStructure = 0, syncedBodies = 0;
    Vec3 syncedBodyScale{1.f};
    int childIndex = -1;                                  // in the owner's compound (solid colliders)
    btTransform localToBody = btTransform::getIdentity(); // shape frame in the body entity's frame

    std::unique_ptr<btCollisionObject> object; // static and trigger colliders
    Proxy proxy;
    int proxyLayer = -1;
    Vec3 placedPos{0.f};
    Quat placedRot{1.f, 0.f, 0.f, 0.f};
    bool placed = false;
};

struct BodySlot {
    RigidBody* body = nullptr;
    std::unique_ptr<btRigidBody> rb;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> placeholder;
    Proxy proxy;
    int proxyLayer = -1;
    std::vector<ColliderSlot*> solids; // in compound child order
    std::vector<ColliderSlot*> triggers;
    bool massDirty = true;
    bool membershipChanged = false;
    // The Bullet body's frame in the entity frame: its origin is the centre of mass. A body
    // with one solid collider uses that collider's shape and frame directly (Bullet sweeps
    // only convex shapes for continuous detection), otherwise the compound.
    btTransform frame = btTransform::getIdentity();

    // Settings last handed to Bullet.
    bool kinematic = false;
    bool inWorld = false;
    float mass = -1.f;
    bool freezeRotation = false;
    CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
    float sleepThreshold = -1.f;
    bool useGravity = true;

    // Entity pose last written to or taken from the transform; a different pose is a teleport.
    Vec3 lastPos{0.f};
    Quat lastRot{1.f, 0.f, 0.f, 0.f};
    // Entity poses after the last two steps, for interpolation.
    Vec3 prevPos{0.f}, curPos{0.f};
    Quat prevRot{1.f, 0.f, 0.f, 0.f}, curRot{1.f, 0.f, 0.f, 0.f};
    btVector3 preLin{0, 0, 0}, preAng{0, 0, 0}; // velocities before the last step
};

struct PairKey {
    uint64_t a = 0, b = 0; // instance ids, a < b
    bool trigger = false;
    bool operator<(const PairKey& o) const { return std::tie(a, b, trigger) < std::tie(o.a, o.b, o.trigger); }
    bool operator==(const PairKey& o) const = default;
};

struct PairState {
    Ref<Collider> a, b;
    long long stamp = 0;
};

enum class ContactEventKind { Enter, Exit, TriggerEnter, TriggerStay, TriggerExit };

struct ContactEvent {
    ContactEventKind kind;
    Ref<Collider> a, b;
    Collision forA, forB; // collision events only
};

class PairFilter : public btOverlapFilterCallback {
public:
    explicit PairFilter(WorldImpl& w) : world_(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

private:
    WorldImpl& world_;
};

struct WorldImpl {
    WorldImpl(PhysicsWorld& owner, Engine& engine);
    ~WorldImpl();

    // Registration (from component hooks).
    void AddBody(RigidBody& body);
    void RemoveBody(RigidBody& body);
    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void Detach(ColliderSlot& slot); // takes a collider out of Bullet; it is rebuilt at the next sync

    // Picks up field, hierarchy and transform changes.
    void Sync();
    void SyncIfDirty() {
        if (dirty) Sync();
    }
    // Brings one body up to date with its fields before code pushes it.
    void Refresh(BodySlot& b);
    void Step(float dt);
    void ProcessContacts();
    void DispatchEvents();
    void Interpolate();

    // Queries.
    bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask, bool hitTriggers,
                 RaycastHit* best, std::vector<RaycastHit>* all, const Entity* skip = nullptr);
    int OverlapSphere(Vec3 center, float radius, int layerMask, bool hitTriggers, std::vector<Collider*>* all,
                      Collider** out, int max);
    // The body's solid convex shapes moved from its transform's pose to `to` (the entity's
    // pose); each hit's distance is the fraction of the way.
    bool Sweep(BodySlot& b, const btTransform& to, bool hitTriggers, std::vector<RaycastHit>& hits);
    Bounds BoundsOf(const ColliderSlot& slot) const;
    bool LayersCollide(int a, int b) const { return (layerCollides[a & 31] >> (b & 31)) & 1u; }
    void RefreshAllProxies();

    // Body helpers.
    btTransform EntityPoseOf(const BodySlot& b) const; // the rb pose taken back to the entity frame
    void TeleportBody(BodySlot& b, Vec3 pos, Quat rot, bool writeTransform);
    void WriteBack(BodySlot& b);
    bool ShouldPair(const Proxy& a, const Proxy& b) const;

    PhysicsWorld& owner;
    Engine& engine;
    bool engineAlive = true;

    PairFilter filter{*this};
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    Vec3 gravity{0.f, -9.81f, 0.f};
    std::array<uint32_t, 32> layerCollides{};
    std::vector<std::unique_ptr<BodySlot>> bodies;
    std::vector<std::unique_ptr<ColliderSlot>> colliders;
    bool dirty = true;
    uint64_t bodiesVersion = 1; // counts bodies added and removed
    long long steps = 0;
    long long contactStamp = 0;
    std::map<PairKey, PairState> pairs;
    std::vector<ContactEvent> events;
    std::vector<char> stepWasActive; // per body during a step, kept to spare an allocation each step

private:
    void SyncBodySettings(BodySlot& b);
    void SyncCollider(ColliderSlot& c);
    void UpdateMass(BodySlot& b);
    void SyncBodyPose(BodySlot& b);
    void PlaceAttachedTriggers(BodySlot& b);
    void Build(ColliderSlot& c, const ShapeKey& key);
    void Attach(ColliderSlot& c, BodySlot* owner);
    void RefreshProxy(btCollisionObject& o);
    BodySlot* FindOwner(const Collider& c) const;
    void DropPairsOf(const Collider& c);
};

// Conversions.
inline btVector3 ToBt(Vec3 v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 FromBt(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion ToBt(Quat q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat FromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(Vec3 p, Quat q) {
    return btTransform(ToBt(q), ToBt(p));
}

} // namespace vel
