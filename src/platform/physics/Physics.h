#pragma once
// The physics world (an engine module on Bullet) and the static Physics facade that game
// code queries it through.
//
// The app plugs a world into its engine once:
//     auto physics = vel::PhysicsWorld::Install(engine);   // keep it while the engine runs
// Each fixed step of the frame loop then runs FixedUpdate hooks, picks up what changed in
// bodies, colliders and transforms, steps the simulation, writes dynamic bodies back to
// their transforms and calls the contact and trigger hooks. Interpolated bodies are placed
// between their last two poses after the steps of each frame.
//
// Contacts: OnCollisionEnter/Exit go to both sides when solid colliders start and stop
// touching (one side must be a dynamic body); OnTriggerEnter/Stay/Exit when a trigger
// overlaps another collider (one side must have a rigid body, kinematic ones count); Stay
// comes once per physics step. The components of the collider's entity are called, and
// those of its rigid body's entity when that is another one. A collider that leaves the
// simulation (disabled, deactivated, destroyed) ends its contacts without exit calls; back
// inside, it gets a fresh enter.
#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Layers.h"
#include "platform/physics/RigidBody.h"

namespace vel {

enum class QueryTriggerInteraction {
    UseGlobal, // as Physics::queriesHitTriggers() says (off unless the game turns it on)
    Ignore,
    Collide,
};

struct RaycastHit {
    Vec3 point{0.f};
    Vec3 normal{0.f};
    float distance = 0.f;
    Ref<Collider> collider;
    Ref<RigidBody> rigidbody; // null for static colliders
    Ref<Entity> entity;       // the collider's entity
    Transform* transform() const { return entity ? &entity->transform() : nullptr; }
};

struct WorldImpl;

class PhysicsWorld final : public EngineModule {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Creates a world and plugs it into the engine; bodies and colliders already enabled join it.
    static std::unique_ptr<PhysicsWorld> Install(Engine& engine);
    // The world of the current engine, or null.
    static PhysicsWorld* Current();

    Vec3 gravity() const;
    void SetGravity(Vec3 g);
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    bool queriesHitTriggers() const { return queriesHitTriggers_; }
    void SetQueriesHitTriggers(bool on) { queriesHitTriggers_ = on; }

    // `skip`: colliders of this entity and its descendants are passed through.
    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance, int layerMask,
                 QueryTriggerInteraction triggers, const Entity* skip = nullptr);
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                       QueryTriggerInteraction triggers);
    // Colliders that overlap the sphere, in a stable order; stops at `max` when `out` is a buffer.
    int OverlapSphere(Vec3 center, float radius, int layerMask, QueryTriggerInteraction triggers,
                      std::vector<Collider*>* all, Collider** out, int max);
    // Takes in transform and field changes now instead of at the next step.
    void SyncTransforms();

    int bodyCount() const;
    int colliderCount() const;
    long long stepCount() const;

    void OnPhysicsSimulate(float fixedDt) override;
    void OnPhysicsContacts() override;
    void OnAfterPhysics() override;
    void OnShutdown() override;

    WorldImpl& impl() { return *impl_; }

private:
    std::unique_ptr<WorldImpl> impl_;
    bool queriesHitTriggers_ = false;
};

// Rays meet a collider only where they enter it: one that starts inside a collider (a box,
// a sphere, a capsule, a convex or closed mesh, below a plane or a heightfield's ground)
// passes out of it unseen, and a mesh face seen from behind is not hit.
class Physics {
public:
    static constexpr int IgnoreRaycastLayer = 1 << Layers::IgnoreRaycast;
    static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int AllLayers = ~0;

    // Nearest hit along the ray within maxDistance (direction need not be unit length).
    static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = Mathf::Infinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = Mathf::Infinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Nearest hit that is not one of `own`'s colliders (its entity's and its descendants'):
    // the rays a unit casts from inside itself.
    static bool RaycastExcept(const Entity& own, Vec3 origin, Vec3 direction, RaycastHit& hit,
                              float maxDistance = Mathf::Infinity, int layerMask = DefaultRaycastLayers,
                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Hit between two points (line of sight).
    static bool Linecast(Vec3 start, Vec3 end, RaycastHit& hit, int layerMask = DefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider along the ray, once each, nearest first.
    static std::vector<RaycastHit>
    RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = Mathf::Infinity,
               int layerMask = DefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    static std::vector<Collider*>
    OverlapSphere(Vec3 center, float radius, int layerMask = AllLayers,
                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Fills results with at most maxResults colliders and returns how many it wrote.
    static int OverlapSphereNonAlloc(Vec3 center, float radius, Collider** results, int maxResults,
                                     int layerMask = AllLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool CheckSphere(Vec3 center, float radius, int layerMask = AllLayers,
                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    static Vec3 gravity();
    static void SetGravity(Vec3 g);
    static void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    static bool GetIgnoreLayerCollision(int layerA, int layerB);
    static bool queriesHitTriggers();
    static void SetQueriesHitTriggers(bool on);
    static void SyncTransforms();
};

} // namespace vel
