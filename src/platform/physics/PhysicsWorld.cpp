/*
 * Runs the Bullet simulation behind the engine's bodies and colliders. Each component has a slot,
 * and Sync compares the component with what its slot last saw, rebuilding just what differs. A
 * step syncs, applies gravity and drag, lets Bullet simulate and writes the results to the
 * transforms; ProcessContacts then compares the touches with the remembered pairs and queues
 * events, which DispatchEvents delivers. Interpolate changes transforms but not Bullet's bodies.
 * Each slot's lastPos and lastRot hold the pose last exchanged with the transform, so a different
 * transform means that someone else moved it.
 */
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/WorldImpl.h"

namespace vel {

namespace {

constexpr float kContactOffset = 0.01f; // a new contact starts once the shapes are this close
// Lower limit for sizes, so that a collider scaled to zero still gets a shape with some volume.
constexpr float kMinExtent = 1e-4f;
constexpr float kPi = 3.14159265358979f;
constexpr float kShapePadding = 0.02f; // as far apart as Bullet keeps contact points

// The pointer leads into a body or collider slot, so it is valid for as long as that slot lives.
Proxy* ProxyOf(const btCollisionObject* o) {
    return o ? static_cast<Proxy*>(o->getUserPointer()) : nullptr;
}

// Bullet drops the contact of a compound child as soon as the child's box stops touching
// the other shape's box; padding the boxes keeps resting contacts alive across tiny gaps.
template <class Base> class Padded final : public Base {
public:
    using Base::Base;
    // The padding is added along the world axes after rotation. AabbSize and BoundsOf take it off
    // again, so a change here must be matched there.
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        Base::getAabb(t, aabbMin, aabbMax);
        btVector3 pad(kShapePadding, kShapePadding, kShapePadding);
        aabbMin -= pad;
        aabbMax += pad;
    }
};

// Bullet's plane is endless; ours covers a square, so that it does not stretch the box
// around the world that long rays are clipped to.
class SquarePlane final : public btStaticPlaneShape {
public:
    // The half size limits the bounding box alone; within it the surface is Bullet's endless plane
    // through the entity's origin, facing local +Y.
    explicit SquarePlane(float halfSize) : btStaticPlaneShape(btVector3(0, 1, 0), 0.f), half_(halfSize) {}
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        const btMatrix3x3& b = t.getBasis();
        // Summing the absolute parts of the turned axes gives the box of the turned square.
        // Unturned with a half size of 50, the extents are (50, 0.02, 50).
        btVector3 e = (b.getColumn(0) * half_).absolute() + (b.getColumn(2) * half_).absolute() +
                      (b.getColumn(1) * kShapePadding).absolute();
        aabbMin = t.getOrigin() - e;
        aabbMax = t.getOrigin() + e;
    }
    // Bullet's triangles face down; ray tests keep only faces they enter, so ours face up.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        struct FaceUp final : btTriangleCallback {
            btTriangleCallback* inner = nullptr;
            void processTriangle(btVector3* t, int part, int index) override {
                // Swapping two corners reverses the winding and so the side the triangle faces.
                btVector3 up[3] = {t[0], t[2], t[1]};
                inner->processTriangle(up, part, index);
            }
        } faceUp;
        faceUp.inner = callback;
        btStaticPlaneShape::processAllTriangles(&faceUp, aabbMin, aabbMax);
    }

private:
    float half_;
};

float MaxComponent(Vec3 v) {
    return std::max(v.x, std::max(v.y, v.z));
}

btVector3 AabbSize(const btCollisionShape& s) {
    btVector3 mn, mx;
    s.getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 d = mx - mn - btVector3(2 * kShapePadding, 2 * kShapePadding, 2 * kShapePadding);
    return btVector3(std::max(d.x(), 0.f), std::max(d.y(), 0.f), std::max(d.z(), 0.f));
}

// Stands in for the volume of meshes and heightfields. Flat ones get a minimum thickness, so they
// still weigh something when mass is shared out.
float AabbVolume(const btCollisionShape& s) {
    btVector3 d = AabbSize(s);
    return std::max(d.x(), kMinExtent) * std::max(d.y(), kMinExtent) * std::max(d.z(), kMinExtent);
}

// The shape's frame relative to the body entity, walked down the hierarchy so it does not
// change (not even in the last bit) while the body moves.
btTransform LocalToBody(const Collider& col, const BodySlot& owner, const btTransform& offset) {
    const Entity* bodyEntity = &owner.body->entity();
    const Entity* e = &col.entity();
    if (e == bodyEntity) return offset;
    Vec3 pos(0.f);
    Quat rot(1.f, 0.f, 0.f, 0.f);
    for (; e && e != bodyEntity; e = e->parent()) {
        const Transform& t = e->transform();
        // Applies one level of the hierarchy: scale, then turn, then move. A position of (1, 0, 0)
        // under local scale 2 and local position (1, 0, 0) becomes (3, 0, 0).
        pos = t.localPosition() + t.localRotation() * (t.localScale() * pos);
        rot = t.localRotation() * rot;
    }
    // The walk stops below the body entity, whose own scale is still owed. Bullet frames hold no
    // scale, so it goes into the position here.
    pos *= bodyEntity->transform().lossyScale();
    return ToBt(pos, glm::normalize(rot)) * offset;
}

// Gathers everything the built shape depends on. SyncCollider rebuilds when the key differs from
// the stored one, so a new shape setting must be added here or its changes go unnoticed.
ShapeKey MakeKey(const Collider& col, const BodySlot* owner, Vec3 scale) {
    ShapeKey k;
    k.kind = col.shapeKind();
    k.trigger = col.isTrigger;
    // Part of the key because Build treats meshes, planes and terrain differently on a dynamic
    // body; switching isKinematic therefore rebuilds them.
    k.onDynamicBody = owner && !owner->body->isKinematic;
    k.center = col.center;
    k.scale = scale;
    switch (k.kind) {
    case ShapeKind::Box:
        k.dims = static_cast<const BoxCollider&>(col).size;
        break;
    case ShapeKind::Sphere:
        k.dims.x = static_cast<const SphereCollider&>(col).radius;
        break;
    case ShapeKind::Capsule: {
        auto& c = static_cast<const CapsuleCollider&>(col);
        k.dims = Vec3(c.radius, c.height, 0.f);
        k.direction = c.direction;
        break;
    }
    case ShapeKind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(col);
        // Compares where the arrays are and how long, not what they hold; an edit in place is
        // noticed through the revision.
        k.data0 = m.vertices.data();
        k.count0 = m.vertices.size();
        k.data1 = m.indices.data();
        k.count1 = m.indices.size();
        k.revision = m.revision();
        k.convex = m.convex;
        break;
    }
    case ShapeKind::Plane:
        k.dims.x = static_cast<const PlaneCollider&>(col).size;
        break;
    case ShapeKind::Heightfield: {
        auto& h = static_cast<const HeightfieldCollider&>(col);
        k.data0 = h.heights.data();
        k.count0 = h.heights.size();
        k.width = h.width;
        k.length = h.length;
        k.spacing = h.spacing;
        k.revision = h.revision();
        break;
    }
    }
    return k;
}

// Finds the collider behind a contact point. With several solids the index is the child's place in
// the compound, which Attach and Detach keep equal to its place in `solids`; with one solid it
// says nothing and is ignored.
ColliderSlot* SlotFor(const Proxy& p, int index) {
    if (p.kind != ProxyKind::Body) return p.collider;
    auto& s = p.body->solids;
    if (s.size() > 1 && index >= 0 && index < static_cast<int>(s.size()))
        return s[static_cast<size_t>(index)];
    return s.empty() ? nullptr : s.front();
}

btVector3 LocalInertia(const btCollisionShape& shape, float mass) {
    btVector3 local(0, 0, 0);
    if (shape.isConvex()) {
        shape.calculateLocalInertia(mass, local);
        return local;
    }
    // Other shapes are treated as a solid box of their size. For 1 x 2 x 3 and mass 12 this gives
    // (4 + 9, 1 + 9, 1 + 4) = (13, 10, 5).
    btVector3 d = AabbSize(shape);
    return btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                     d.x() * d.x() + d.y() * d.y()) *
           (mass / 12.f);
}

btVector3 VelocityAt(const ColliderSlot* c, const btVector3& point, bool beforeStep) {
    // A collider without a body counts as standing still.
    if (!c || !c->owner || !c->owner->rb) return btVector3(0, 0, 0);
    const BodySlot& b = *c->owner;
    const btRigidBody& rb = *b.rb;
    // Step records velocities before the simulation for dynamic bodies only, so kinematic ones use
    // Bullet's current value.
    bool pre = beforeStep && !b.kinematic;
    btVector3 v = pre ? b.preLin : rb.getLinearVelocity();
    btVector3 w = pre ? b.preAng : rb.getAngularVelocity();
    // Adds the speed due to spin: turning at (0, 2, 0), a point 1 along x from the centre of mass
    // moves at (0, 0, -2).
    return v + w.cross(point - rb.getCenterOfMassPosition());
}

// Erasing frees the slot, so pointers to it must be gone or unused afterwards.
template <class T> void EraseSlot(std::vector<std::unique_ptr<T>>& list, const T* slot) {
    auto it = std::find_if(list.begin(), list.end(), [slot](auto& p) { return p.get() == slot; });
    if (it != list.end()) list.erase(it);
}

} // namespace

// Bullet asks this when two boxes start to overlap and then keeps the pair. A later change of
// layers or rules therefore takes effect through RefreshProxy.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    Proxy* a = ProxyOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    Proxy* b = ProxyOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    return a && b && world_.ShouldPair(*a, *b);
}

// ---------------------------------------------------------------- continuous detection

namespace {
// Closest hit of a body's swept sphere, among what the body may touch by the layer rules.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const WorldImpl& w, const btRigidBody& body, const btVector3& from, const btVector3& to,
                  float allowedPenetration)
        : ClosestConvexResultCallback(from, to), world(w), me(&body), allowed(allowedPenetration) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // Triggers have no contact response and must not stop a fast body.
        if (other == me || !other->hasContactResponse()) return false;
        const Proxy* a = ProxyOf(me);
        const Proxy* b = ProxyOf(other);
        return a && b && world.ShouldPair(*a, *b);
    }

    // Besides the layer filter, a hit counts only when the step carries the body into the surface
    // by more than `allowed`.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace
                          ? r.m_hitNormalLocal
                          : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface the body is leaving or sliding along does not stop it.
        if (n.dot(m_convexToWorld - m_convexFromWorld) >= -allowed) return 1.f;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }

    const WorldImpl& world;
    const btCollisionObject* me;
    // Depth a single step may go into a surface without being stopped by the sweep.
    float allowed;
};

// Bullet sweeps only bodies of one convex shape and ignores our layer rules while doing so;
// this world sweeps every fast body (compounds too) through the same filter as its contacts.
class SweptWorld final : public btDiscreteDynamicsWorld {
public:
    SweptWorld(const WorldImpl& w, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
               btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c), impl_(w) {}

protected:
    // Replaces Bullet's move phase: each awake dynamic body is moved to its predicted pose, or to
    // the point where its swept sphere first hits something.
    void integrateTransforms(btScalar dt) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody& body = *m_nonStaticRigidBodies[i];
            body.setHitFraction(1.f);
            if (!body.isActive() || body.isStaticOrKinematicObject()) continue;
            btTransform predicted;
            body.predictIntegratedTransform(dt, predicted);
            btScalar threshold = body.getCcdSquareMotionThreshold();
            btScalar motion = (predicted.getOrigin() - body.getWorldTransform().getOrigin()).length2();
            // The threshold is squared, and zero switches the sweep off. With a motion threshold
            // of 0.5, a step of 1 unit gives 1 > 0.25 and is swept.
            if (threshold > 0.f && motion > threshold) {
                btSphereShape probe(body.getCcdSweptSphereRadius());
                btTransform to = predicted;
                // Keeping the rotation makes the sweep a straight move; turning would not matter
                // to a sphere.
                to.setBasis(body.getWorldTransform().getBasis());
                SweepCallback hit(impl_, body, body.getWorldTransform().getOrigin(), to.getOrigin(),
                                  getDispatchInfo().m_allowedCcdPenetration);
                convexSweepTest(&probe, body.getWorldTransform(), to, hit);
                if (hit.hasHit() && hit.m_closestHitFraction < 1.f) {
                    // Stop where the sphere meets the surface; the next step's contact takes over.
                    body.setHitFraction(hit.m_closestHitFraction);
                    // Integrating again over the shortened time moves and turns the body by the
                    // same share: a fraction of 0.25 of a 0.02 s step gives 0.005 s.
                    body.predictIntegratedTransform(dt * hit.m_closestHitFraction, predicted);
                    body.setHitFraction(0.f);
                }
            }
            body.proceedToTransform(predicted);
        }
    }

private:
    const WorldImpl& impl_;
};
} // namespace

// ---------------------------------------------------------------- world life

WorldImpl::WorldImpl(PhysicsWorld& o, Engine& e) : owner(o), engine(e) {
    // Pools sized for a match rather than Bullet's 4096 of each (3.6 MB); past them Bullet allocates
    // on the heap.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 512;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    // Each of the following objects keeps plain pointers to earlier ones, which is why the
    // destructor releases them in reverse.
    config = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    // Installed before anything is added, so that every pair goes through our rules.
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world =
        std::make_unique<SweptWorld>(*this, dispatcher.get(), broadphase.get(), solver.get(), config.get());
    world->setGravity(ToBt(gravity));
    // Push overlapping shapes apart without adding velocity, so a landing body does not bounce.
    world->getSolverInfo().m_splitImpulse = 1;
    // With the limit at zero even the shallowest overlap is handled this way.
    world->getSolverInfo().m_splitImpulsePenetrationThreshold = 0.f;
    // One contact distance for all shapes, small ones included.
    dispatcher->setDispatcherFlags(dispatcher->getDispatcherFlags() &
                                   ~btCollisionDispatcher::CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD);
    // Static colliders move only when we move them; we update their boxes then.
    world->setForceUpdateAllAabbs(false);
    // One mask per layer with a bit for each other layer; all bits set means that everything
    // collides at first.
    layerCollides.fill(0xFFFFFFFFu);
}

WorldImpl::~WorldImpl() {
    // Components can outlive the world, so their pointers back to it are cleared. Colliders go
    // first, because Detach still works on the body slots.
    for (auto& c : colliders) {
        c->collider->world_ = nullptr;
        c->collider->slot_ = nullptr;
        Detach(*c);
    }
    for (auto& b : bodies) {
        b->body->world_ = nullptr;
        b->body->slot_ = nullptr;
        if (b->inWorld) world->removeRigidBody(b->rb.get());
    }
    // By now no Bullet object is left in the world, so slots can be freed; the world goes before
    // the solver, broadphase and dispatcher it points to.
    colliders.clear();
    bodies.clear();
    world.reset();
    solver.reset();
    broadphase.reset();
    dispatcher.reset();
    config.reset();
}

// ---------------------------------------------------------------- registration

void WorldImpl::AddBody(RigidBody& body) {
    // Slots are allocated one by one so that their address stays fixed: Bullet user pointers,
    // proxies and collider owners point at them while the list grows.
    auto slot = std::make_unique<BodySlot>();
    BodySlot& b = *slot;
    b.body = &body;
    b.compound = std::make_unique<btCompoundShape>(true);
    // A Bullet body needs some shape even without colliders. This sphere fills in, and collides =
    // false keeps it from touching anything.
    b.placeholder = std::make_unique<btSphereShape>(0.05f);
    btRigidBody::btRigidBodyConstructionInfo info(1.f, nullptr, b.placeholder.get(), btVector3(1, 1, 1));
    info.m_friction = 0.6f;
    info.m_restitution = 0.f;
    b.rb = std::make_unique<btRigidBody>(info);
    // Step sets gravity for each body by its useGravity; without this flag the world would
    // overwrite it.
    b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // Drag is applied in Step, so Bullet's own damping stays off.
    b.rb->setDamping(0.f, 0.f);
    b.proxy.kind = ProxyKind::Body;
    b.proxy.body = &b;
    b.proxy.collides = false;
    b.rb->setUserPointer(&b.proxy);

    const Transform& tr = body.transform();
    // lastPos is the pose last exchanged with the transform; prevPos and curPos are the two ends
    // for interpolation. All start equal, so the first frame shows no jump.
    b.lastPos = b.prevPos = b.curPos = tr.position();
    b.lastRot = b.prevRot = b.curRot = tr.rotation();
    btTransform pose = ToBt(b.lastPos, b.lastRot);
    b.rb->setWorldTransform(pose);
    b.rb->setInterpolationWorldTransform(pose);
    b.proxyLayer = body.entity().layer();
    b.kinematic = body.isKinematic;
    b.useGravity = body.useGravity;
    // Needs the pose set above, since it works out the entity's place from the Bullet body. It
    // also adds the body to the world, as inWorld is still false.
    UpdateMass(b);
    if (!b.kinematic) {
        // Velocities given to the component before it had a slot are carried over, then cleared
        // there; from now on Bullet holds them.
        b.rb->setLinearVelocity(ToBt(body.velocity_));
        b.rb->setAngularVelocity(ToBt(body.angularVelocity_));
    }
    body.velocity_ = Vec3(0.f);
    body.angularVelocity_ = Vec3(0.f);
    body.slot_ = &b;
    bodies.push_back(std::move(slot));
    // Makes each collider search for its owner again at the next sync, as this body may now be the
    // nearest one above it.
    ++bodiesVersion;
    dirty = true;
}

void WorldImpl::RemoveBody(RigidBody& body) {
    // The colliders' cached foundOwner may point at the slot freed below; the new version makes
    // SyncCollider look it up again before use.
    ++bodiesVersion;
    BodySlot* b = body.slot_;
    body.slot_ = nullptr;
    body.velocity_ = Vec3(0.f);
    body.angularVelocity_ = Vec3(0.f);
    if (!b) return;
    // Its colliders are rebuilt at the next sync, on another body or as static ones.
    for (ColliderSlot* c : std::vector<ColliderSlot*>(b->solids))
        Detach(*c);
    // Walks a copy, because Detach removes the collider from the body's own list.
    for (ColliderSlot* c : std::vector<ColliderSlot*>(b->triggers))
        Detach(*c);
    if (b->inWorld) world->removeRigidBody(b->rb.get());
    EraseSlot(bodies, b);
    dirty = true;
}

// Only registers the collider; its owner, shape and Bullet object come at the next sync.
void WorldImpl::AddCollider(Collider& collider) {
    auto slot = std::make_unique<ColliderSlot>();
    slot->collider = &collider;
    collider.slot_ = slot.get();
    colliders.push_back(std::move(slot));
    dirty = true;
}

void WorldImpl::RemoveCollider(Collider& collider) {
    ColliderSlot* c = collider.slot_;
    collider.slot_ = nullptr;
    if (!c) return;
    // Must come before the slot is erased, since the world and the body still point into it.
    Detach(*c);
    // A collider that leaves the simulation ends its contacts without exit calls.
    DropPairsOf(collider);
    EraseSlot(colliders, c);
    dirty = true;
}

// Takes a collider out of the simulation and marks it as not built, so the next sync makes it
// anew. The shape itself stays alive until Build or the slot's end, which is why all Bullet
// pointers to it are removed here.
void WorldImpl::Detach(ColliderSlot& c) {
    // Static colliders and triggers have an object of their own; solids of a body do not.
    if (c.object) {
        world->removeCollisionObject(c.object.get());
        c.object.reset();
    }
    if (BodySlot* b = c.owner) {
        if (b->rb->getCollisionShape() == c.shape.get()) {
            // The body used this shape directly; it must not keep a pointer to it.
            b->rb->setCollisionShape(b->placeholder.get());
            b->proxy.collides = false;
            // Also drops contact points that Bullet cached for the old shape.
            RefreshProxy(*b->rb);
        }
        if (c.childIndex >= 0) {
            // The compound moves its last child into the gap; mirror that.
            size_t i = static_cast<size_t>(c.childIndex);
            // With solids [A, B, C], removing A leaves [C, B], and C takes index 0. The compound
            // and the list must stay in the same order, since hits are mapped by index.
            b->compound->removeChildShapeByIndex(c.childIndex);
            b->solids[i] = b->solids.back();
            b->solids[i]->childIndex = c.childIndex;
            b->solids.pop_back();
            b->massDirty = true;
            // The body may keep the same compound as its shape, so this flag tells UpdateMass that
            // the content changed.
            b->membershipChanged = true;
        } else {
            // A collider that got no shape is in neither list; erasing then finds nothing.
            std::erase(b->triggers, &c);
        }
    }
    c.owner = nullptr;
    c.childIndex = -1;
    c.built = false;
    c.placed = false;
}

// Forgets the pairs of this collider, so no exit is raised for them and a new touch counts as an
// enter.
void WorldImpl::DropPairsOf(const Collider& c) {
    uint64_t id = c.InstanceId();
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == id || it->first.b == id)
            it = pairs.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------- sync

BodySlot* WorldImpl::FindOwner(const Collider& c) const {
    // Climbs from the collider's entity to the root and takes the first registered body, so a
    // nearer body wins over one farther up.
    const TypeInfo& rbType = RigidBody::StaticType();
    for (const Entity* e = &c.entity(); e; e = e->parent())
        for (auto& comp : e->components())
            if (&comp->GetType() == &rbType) {
                auto* rb = static_cast<RigidBody*>(comp.get());
                // A body without a slot is not simulated and is passed over; the search goes on
                // above it.
                if (rb->slot_ && rb->world_ == &owner && !rb->IsDestroyed()) return rb->slot_;
            }
    return nullptr;
}

// The order matters: colliders change the solids and mark the mass as dirty, UpdateMass turns that
// into a new frame, SyncBodyPose uses the frame, and attached triggers follow the resulting pose.
void WorldImpl::Sync() {
    dirty = false;
    for (auto& b : bodies)
        SyncBodySettings(*b);
    for (auto& c : colliders)
        SyncCollider(*c);
    for (auto& b : bodies) {
        if (b->massDirty) UpdateMass(*b);
        SyncBodyPose(*b);
        PlaceAttachedTriggers(*b);
    }
}

// Cheaper than Sync when nothing is marked dirty: it brings just this body's settings and mass up
// to date.
void WorldImpl::Refresh(BodySlot& b) {
    if (dirty) {
        Sync();
        return;
    }
    SyncBodySettings(b);
    if (b.massDirty) UpdateMass(b);
}

void WorldImpl::SyncBodySettings(BodySlot& b) {
    // The copies in the slot were stored by UpdateMass, so any difference means that it has to run
    // again.
    const RigidBody& body = *b.body;
    if (body.isKinematic != b.kinematic || body.mass != b.mass || body.freezeRotation != b.freezeRotation ||
        body.collisionDetectionMode != b.ccd || body.sleepThreshold != b.sleepThreshold)
        b.massDirty = true;
    int layer = body.entity().layer();
    if (layer != b.proxyLayer) {
        b.proxyLayer = layer;
        // The pair filter depends on the layer, so existing pairs must be judged again.
        RefreshProxy(*b.rb);
    }
}

// Finds the collider's owner, rebuilds its shape if the key or owner changed and moves it if its
// transforms did. For a collider that has not changed, the saved versions spare the placing work.
void WorldImpl::SyncCollider(ColliderSlot& c) {
    Collider& col = *c.collider;
    if (col.IsDestroyed()) {
        // Gone for the game already; its component leaves at the end of the frame.
        if (c.built) Detach(c);
        return;
    }
    const uint64_t structure = engine.structureVersion();
    // The search up the hierarchy is repeated only when the entity structure or the set of bodies
    // has changed since the last one.
    if (c.foundAtStructure != structure || c.foundAtBodies != bodiesVersion) {
        c.foundOwner = FindOwner(col);
        c.foundAtStructure = structure;
        c.foundAtBodies = bodiesVersion;
    }
    BodySlot* ownerBody = c.foundOwner;
    // Its frame on its body follows the transforms between the two and the body's scale; the
    // place of one without a body, its transform and all above it.
    const Entity* bodyEntity = ownerBody ? &ownerBody->body->entity() : nullptr;
    // One sum stands for all transforms on the way up: a change in one of the versions changes it.
    uint64_t poses = 0;
    for (const Entity* e = &col.entity(); e && e != bodyEntity; e = e->parent()) poses += e->transform().localVersion();
    // The sum leaves out the body's own transform, but its scale shifts the colliders below it and
    // so is compared separately.
    const Vec3 bodyScale = bodyEntity ? bodyEntity->transform().lossyScale() : Vec3(1.f);
    const bool unmoved = c.built && (c.owner || c.placed) && poses == c.syncedPoses && bodyScale == c.syncedBodyScale &&
                         structure == c.syncedStructure && bodiesVersion == c.syncedBodies;
    ShapeKey key = MakeKey(col, ownerBody, col.transform().lossyScale());
    bool rebuilt = false;
    // Detach comes first because Build frees the old shape, and Bullet must no longer point at it
    // by then.
    if (!c.built || ownerBody != c.owner || !(key == c.key)) {
        Detach(c);
        Build(c, key);
        Attach(c, ownerBody);
        rebuilt = true;
    }
    c.syncedPoses = poses;
    c.syncedBodyScale = bodyScale;
    c.syncedStructure = structure;
    c.syncedBodies = bodiesVersion;
    // Build leaves no shape for unusable data, so there is nothing to place.
    if (!c.shape) return;
    if (!unmoved || rebuilt) {
        if (c.owner) {
            btTransform local = LocalToBody(col, *c.owner, c.offset);
            // A solid that moved on its body shifts the centre of mass. A trigger has no child
            // index and no mass; Sync places it later from the new localToBody.
            if (!(local == c.localToBody)) {
                c.localToBody = local;
                if (c.childIndex >= 0) c.owner->massDirty = true;
            }
        } else {
            const Transform& tr = col.transform();
            Vec3 p = tr.position();
            Quat q = tr.rotation();
            // Compared with the last placed pose, because updating the box has a cost. It is done
            // by hand here, as the world does not refresh boxes of resting objects.
            if (!c.placed || p != c.placedPos || q != c.placedRot) {
                c.placed = true;
                c.placedPos = p;
                c.placedRot = q;
                c.object->setWorldTransform(ToBt(p, q) * c.offset);
                world->updateSingleAabb(c.object.get());
            }
        }
    }
    int layer = col.entity().layer();
    if (layer != c.proxyLayer) {
        c.proxyLayer = layer;
        // Solids on a body have no object of their own; in contacts their body's layer counts.
        if (c.object) RefreshProxy(*c.object);
    }
}

// Creates the Bullet shape for a key, with its offset from the entity and a volume for sharing out
// mass. Sizes already include the scale. Detach must have run before, since the old shape is freed
// at once.
void WorldImpl::Build(ColliderSlot& c, const ShapeKey& key) {
    // The shape goes before the mesh and height arrays, because it points into them.
    c.shape.reset();
    c.meshData.reset();
    c.meshVertices.clear();
    c.meshIndices.clear();
    c.heightData.clear();
    c.key = key;
    // Set even if no shape comes out, so that bad data is reported once and not again at each
    // sync.
    c.built = true;
    c.placed = false;
    c.volume = 0.f;
    Collider& col = *c.collider;
    // Sizes ignore the sign of the scale but the centre keeps it: at scale -2, a centre of 1 goes
    // to -2 while a box of size 1 gets a half extent of 1.
    Vec3 s = glm::abs(key.scale);
    btVector3 off = ToBt(key.center * key.scale);

    switch (key.kind) {
    case ShapeKind::Box: {
        Vec3 half = glm::max(glm::abs(key.dims * key.scale) * 0.5f, Vec3(kMinExtent));
        c.shape = std::make_unique<Padded<btBoxShape>>(ToBt(half));
        c.volume = 8.f * half.x * half.y * half.z;
        break;
    }
    case ShapeKind::Sphere: {
        // A sphere cannot be stretched, so the largest axis decides: radius 0.5 at scale (1, 2, 1)
        // becomes 1.
        float r = std::max(std::fabs(key.dims.x) * MaxComponent(s), kMinExtent);
        c.shape = std::make_unique<Padded<btSphereShape>>(r);
        c.volume = 4.f / 3.f * kPi * r * r * r;
        break;
    }
    case ShapeKind::Capsule: {
        int d = std::clamp(key.direction, 0, 2);
        // The two axes across the capsule: for d = 1 these are 2 and 0. The larger scale sets the
        // radius.
        float radiusScale = std::max(s[(d + 1) % 3], s[(d + 2) % 3]);
        float r = std::max(std::fabs(key.dims.x) * radiusScale, kMinExtent);
        // The height includes both caps, so it cannot be less than the diameter; a capsule that
        // short becomes a sphere.
        float h = std::max(std::fabs(key.dims.y) * s[d], 2.f * r);
        // Bullet wants the distance between the cap centres: height 2 and radius 0.5 give 1.
        float cylinder = h - 2.f * r;
        if (d == 0)
            c.shape = std::make_unique<Padded<btCapsuleShapeX>>(r, cylinder);
        else if (d == 1)
            c.shape = std::make_unique<Padded<btCapsuleShape>>(r, cylinder);
        else
            c.shape = std::make_unique<Padded<btCapsuleShapeZ>>(r, cylinder);
        c.volume = kPi * r * r * cylinder + 4.f / 3.f * kPi * r * r * r;
        break;
    }
    case ShapeKind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(col);
        // Indices must come in threes and point at existing vertices, since Bullet would read
        // through them unchecked.
        bool usable = !m.vertices.empty() && m.indices.size() >= 3 && m.indices.size() % 3 == 0;
        for (int i : m.indices)
            if (i < 0 || static_cast<size_t>(i) >= m.vertices.size()) usable = false;
        if (!usable) {
            Log::Warning("MeshCollider: the mesh has no usable triangles; it is left out", &col.entity());
            break;
        }
        // Bullet's triangle mesh is meant for shapes that dynamics do not move, so a dynamic body
        // gets the convex hull.
        if (m.convex || key.onDynamicBody) {
            if (!m.convex)
                Log::Warning("MeshCollider: a concave mesh on a moving body collides as its convex hull",
                             &col.entity());
            auto hull = std::make_unique<Padded<btConvexHullShape>>();
            for (Vec3 v : m.vertices)
                hull->addPoint(ToBt(v * key.scale), false);
            // The points were added without updating the box, so it is computed once for all of
            // them.
            hull->recalcLocalAabb();
            hull->optimizeConvexHull();
            // The margin grows the hull outwards; a small one keeps it close to the mesh.
            hull->setMargin(0.005f);
            c.shape = std::move(hull);
        } else {
            // Bullet keeps pointers to the vertex and index arrays. The slot holds scaled copies,
            // which must stay untouched while the shape lives, whatever the component does with
            // its own.
            c.meshVertices.reserve(m.vertices.size() * 3);
            for (Vec3 v : m.vertices) {
                Vec3 w = v * key.scale;
                c.meshVertices.insert(c.meshVertices.end(), {w.x, w.y, w.z});
            }
            c.meshIndices = m.indices;
            c.meshData = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(c.meshIndices.size() / 3), c.meshIndices.data(),
                static_cast<int>(3 * sizeof(int)), static_cast<int>(m.vertices.size()), c.meshVertices.data(),
                static_cast<int>(3 * sizeof(float)));
            c.shape = std::make_unique<Padded<btBvhTriangleMeshShape>>(c.meshData.get(), true, true);
        }
        c.volume = AabbVolume(*c.shape);
        break;
    }
    case ShapeKind::Plane: {
        if (key.onDynamicBody) {
            Log::Warning("PlaneCollider: a plane cannot move with a dynamic body; it is left out",
                         &col.entity());
            break;
        }
        // Size 10 at scale (1, 1, 3) gives a half size of 15: the square takes the larger of the
        // two scales.
        float half = std::fabs(key.dims.x) * 0.5f * std::max(s.x, s.z);
        // Written as a negation so that NaN is refused too.
        if (!(half > kMinExtent) || !std::isfinite(half)) {
            Log::Warning("PlaneCollider: the size must be a positive number of metres; it is left out",
                         &col.entity());
            break;
        }
        c.shape = std::make_unique<SquarePlane>(half);
        break;
    }
    case ShapeKind::Heightfield: {
        auto& h = static_cast<const HeightfieldCollider&>(col);
        // Bullet reads width * length samples from the array, so the count must match exactly.
        if (h.width < 2 || h.length < 2 || h.heights.size() != static_cast<size_t>(h.width) * h.length) {
            Log::Warning("HeightfieldCollider: the heights do not fill a width x length grid; it is left out",
                         &col.entity());
            break;
        }
        if (key.onDynamicBody) {
            Log::Warning("HeightfieldCollider: terrain cannot move with a dynamic body; it is left out",
                         &col.entity());
            break;
        }
        // Copied because Bullet keeps a pointer to the samples instead of storing them.
        c.heightData = h.heights;
        auto [lo, hi] = std::minmax_element(c.heightData.begin(), c.heightData.end());
        float minH = *lo, maxH = *hi;
        // The 1 makes y the up axis.
        auto field = std::make_unique<Padded<btHeightfieldTerrainShape>>(
            h.width, h.length, c.heightData.data(), minH, maxH, 1, false);
        // spacing.y runs along z. For 5 samples across, a spacing of 2 and scale 1, the shift
        // below is (5 - 1) * 0.5 * 2 = 4 along x.
        btVector3 scaling(h.spacing.x * s.x, s.y, h.spacing.y * s.z);
        field->setLocalScaling(scaling);
        field->buildAccelerator();
        // Bullet centres the grid on its own box; the entity holds its first sample.
        off += btVector3((h.width - 1) * 0.5f * scaling.x(), (minH + maxH) * 0.5f * scaling.y(),
                         (h.length - 1) * 0.5f * scaling.z());
        c.shape = std::move(field);
        c.volume = AabbVolume(*c.shape);
        break;
    }
    }
    c.offset = btTransform(btQuaternion::getIdentity(), off);
    // OverlapCallback finds the collider of a touched shape through this pointer.
    if (c.shape) c.shape->setUserPointer(&c);
}

// Puts a built shape into the world. Solids of a body join its compound; static colliders and
// triggers become collision objects of their own.
void WorldImpl::Attach(ColliderSlot& c, BodySlot* ownerBody) {
    // Stored even without a shape, or the next sync would see a changed owner and build again.
    c.owner = ownerBody;
    if (!c.shape) return;
    if (ownerBody && !c.key.trigger) {
        c.localToBody = LocalToBody(*c.collider, *ownerBody, c.offset);
        // Read before the child is added, so it is the index the child is about to get, and the
        // same as its place in `solids`.
        c.childIndex = ownerBody->compound->getNumChildShapes();
        // Children are placed relative to the body's centre-of-mass frame, not to the entity.
        // UpdateMass places them again once the frame moves.
        ownerBody->compound->addChildShape(ownerBody->frame.inverse() * c.localToBody, c.shape.get());
        ownerBody->solids.push_back(&c);
        ownerBody->massDirty = true;
        ownerBody->membershipChanged = true;
        return;
    }
    c.object = std::make_unique<btCollisionObject>();
    c.object->setCollisionShape(c.shape.get());
    c.object->setFriction(0.6f);
    c.proxy = Proxy{};
    c.proxy.kind = c.key.trigger ? ProxyKind::Trigger : ProxyKind::Static;
    c.proxy.collider = &c;
    // Lets ShouldPair see that a trigger has a rigid body, and that it belongs to the same body as
    // the solids beside it.
    c.proxy.body = ownerBody;
    c.object->setUserPointer(&c.proxy);
    if (c.key.trigger) {
        // Without contact response, bodies pass through while Bullet still finds the contact
        // points. A trigger on a body is kinematic because we move it with that body.
        int moving = ownerBody ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        c.object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | moving);
        // Awake for good, so bodies resting inside keep reporting.
        c.object->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // A static collider can sleep: Bullet still tests a pair while its other side is awake.
        c.object->forceActivationState(ISLAND_SLEEPING);
    }
    if (ownerBody) {
        c.localToBody = LocalToBody(*c.collider, *ownerBody, c.offset);
        // The object has to start at the body's simulated pose; PlaceAttachedTriggers keeps it
        // there.
        c.object->setWorldTransform(EntityPoseOf(*ownerBody) * c.localToBody);
        ownerBody->triggers.push_back(&c);
    } else {
        const Transform& tr = c.collider->transform();
        c.placed = true;
        c.placedPos = tr.position();
        c.placedRot = tr.rotation();
        c.object->setWorldTransform(ToBt(c.placedPos, c.placedRot) * c.offset);
    }
    c.proxyLayer = c.collider->entity().layer();
    // Last, because Bullet may ask the pair filter as soon as the boxes overlap, and that needs
    // the finished proxy. The -1 masks let everything through, so our filter alone decides.
    world->addCollisionObject(c.object.get(), -1, -1);
}

// Rebuilds what Bullet knows of a body from its solids and settings: shape, centre of mass,
// inertia, flags, sleeping and continuous detection. No solid means the placeholder, one means its
// shape used directly, several mean the compound. It also adds the body to the world if it is not
// there yet.
void WorldImpl::UpdateMass(BodySlot& b) {
    RigidBody& body = *b.body;
    btRigidBody& rb = *b.rb;
    // Bullet takes a mass of zero as immovable, so a dynamic body gets at least a tiny one.
    float mass = std::max(body.mass, 1e-6f);
    btTransform frame = btTransform::getIdentity();
    // Inertia of a cube of side 1, used while there are no solids: m / 12 * (1 + 1) = m / 6.
    btVector3 inertia(mass / 6.f, mass / 6.f, mass / 6.f);
    btCollisionShape* shape = b.placeholder.get();
    if (b.solids.size() == 1) {
        ColliderSlot& c = *b.solids.front();
        // The body's origin moves to the collider's centre, so the shape needs no child offset.
        frame = c.localToBody;
        inertia = LocalInertia(*c.shape, mass);
        shape = c.shape.get();
    } else if (b.solids.size() > 1) {
        float total = 0.f;
        for (auto* c : b.solids)
            total += std::max(c->volume, 0.f);
        // Mass is shared by volume, as for one material: volumes of 1 and 3 split a mass of 8 into
        // 2 and 6. If no solid has a volume, all get equal shares.
        auto weight = [&](const ColliderSlot* c) {
            return total > 0.f ? std::max(c->volume, 0.f) / total : 1.f / static_cast<float>(b.solids.size());
        };
        // Average of the solids' origins by weight: origins at x = 0 and 4 with weights 0.25 and
        // 0.75 give x = 3.
        btVector3 com(0, 0, 0);
        for (auto* c : b.solids)
            com += c->localToBody.getOrigin() * weight(c);
        btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (auto* c : b.solids) {
            float m = mass * weight(c);
            btVector3 local = LocalInertia(*c->shape, m);
            const btMatrix3x3& rot = c->localToBody.getBasis();
            // Turns the solid's inertia from its own axes to those of the body.
            btMatrix3x3 part =
                rot * btMatrix3x3(local.x(), 0, 0, 0, local.y(), 0, 0, 0, local.z()) * rot.transpose();
            // Parallel axis theorem: a solid away from the centre of mass resists turning more.
            // Mass 6 at (1, 0, 0) adds nothing about x and 6 about y and z.
            btVector3 r = c->localToBody.getOrigin() - com;
            float rr = r.dot(r);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    part[i][j] += m * ((i == j ? rr : 0.f) - r[i] * r[j]);
            for (int i = 0; i < 3; ++i)
                tensor[i] += part[i];
        }
        // Bullet takes three values along the body's axes, so the off-diagonal terms are left out.
        // The lower limit matters because Bullet reads a zero as an axis that cannot turn.
        inertia = btVector3(std::max(tensor[0][0], 1e-6f), std::max(tensor[1][1], 1e-6f),
                            std::max(tensor[2][2], 1e-6f));
        frame = btTransform(btQuaternion::getIdentity(), com);
        shape = b.compound.get();
    }
    // The children stay fixed to the entity, so their place relative to the new frame has to be
    // worked out again.
    for (auto* c : b.solids)
        b.compound->updateChildTransform(c->childIndex, frame.inverse() * c->localToBody, false);
    // The updates above left the box alone; this does it once for all children.
    b.compound->recalculateLocalAabb();

    // Keep the entity where it is while the body's frame moves under it.
    btTransform pose = EntityPoseOf(b) * frame;
    // Stored after the pose was worked out, since EntityPoseOf still needs the old frame. With the
    // entity at x = 10 and a new frame at x = 1, the Bullet body goes to 11 and the entity stays
    // at 10.
    b.frame = frame;

    bool kinematic = body.isKinematic;
    bool typeChanged = kinematic != b.kinematic;
    bool shapeChanged = shape != rb.getCollisionShape();
    // ShouldPair depends on whether a body is kinematic. Removing and adding it again builds its
    // pairs under the new rule.
    if (b.inWorld && typeChanged) {
        world->removeRigidBody(&rb);
        b.inWorld = false;
    }
    rb.setCollisionShape(shape);
    // A body with nothing but the placeholder takes no part in contacts or queries.
    b.proxy.collides = !b.solids.empty();
    b.kinematic = kinematic;
    // Keeps the raw value, not the clamped one: SyncBodySettings compares it with the component,
    // and a clamped copy of a zero mass would look changed at each sync.
    b.mass = body.mass;
    b.freezeRotation = body.freezeRotation;
    b.ccd = body.collisionDetectionMode;
    b.sleepThreshold = body.sleepThreshold;

    rb.setWorldTransform(pose);
    rb.setInterpolationWorldTransform(pose);
    if (kinematic) {
        rb.setMassProps(0.f, btVector3(0, 0, 0));
        // Setting a mass of zero marks the body as static in Bullet, so the flags must be
        // corrected after that call.
        rb.setCollisionFlags((rb.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                             btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        rb.setMassProps(mass, inertia);
        rb.setCollisionFlags(rb.getCollisionFlags() &
                             ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT));
    }
    // The inertia in world space depends on both the pose and the values just set.
    rb.updateInertiaTensor();
    rb.setAngularFactor(body.freezeRotation ? 0.f : 1.f);
    // The threshold is energy per unit of mass, v * v / 2, so the speed is its root: 0.005 gives
    // sqrt(0.01) = 0.1. The same number limits the spin.
    float sleepSpeed = std::sqrt(2.f * std::max(body.sleepThreshold, 0.f));
    rb.setSleepingThresholds(sleepSpeed, sleepSpeed);
    if (body.collisionDetectionMode == CollisionDetectionMode::Continuous && !b.solids.empty()) {
        btVector3 half = AabbSize(*shape) * 0.5f;
        // A body of 2 x 0.4 x 1 has a smallest half size of 0.2: it is swept once it moves more
        // than that in a step, with a sphere of radius 0.16. Being smaller than the body, the
        // sphere starts clear of surfaces the body rests on.
        float r = std::max(std::min(half.x(), std::min(half.y(), half.z())), kMinExtent);
        rb.setCcdMotionThreshold(r);
        rb.setCcdSweptSphereRadius(r * 0.8f);
    } else {
        // Zero turns off the sweep in integrateTransforms.
        rb.setCcdMotionThreshold(0.f);
        rb.setCcdSweptSphereRadius(0.f);
    }

    if (!b.inWorld) {
        world->addRigidBody(&rb, -1, -1);
        b.inWorld = true;
    } else if (shapeChanged || b.membershipChanged) {
        RefreshProxy(rb); // drops contact state built for the old shape
    }
    b.membershipChanged = false;
    if (kinematic) {
        // Its motion comes from the transform, so Bullet must not put it to sleep.
        rb.forceActivationState(DISABLE_DEACTIVATION);
    } else if (typeChanged || rb.getActivationState() == DISABLE_DEACTIVATION) {
        // The plain setter leaves DISABLE_DEACTIVATION in place, so a body that was kinematic
        // would stay awake for good.
        rb.forceActivationState(ACTIVE_TAG);
        rb.setDeactivationTime(0.f);
    } else if (shapeChanged) {
        // With another shape a sleeping body may no longer rest on anything.
        rb.activate(true);
    }
    world->updateSingleAabb(&rb);
    if (typeChanged)
        for (auto* t : b.triggers)
            RefreshProxy(*t->object);
    b.massDirty = false;
}

// Bullet's transform is the entity's pose times the frame, so the inverse frame leads back from
// the centre of mass to the entity.
btTransform WorldImpl::EntityPoseOf(const BodySlot& b) const {
    return b.rb->getWorldTransform() * b.frame.inverse();
}

void WorldImpl::SyncBodyPose(BodySlot& b) {
    const Transform& tr = b.body->transform();
    Vec3 p = tr.position();
    Quat q = tr.rotation();
    // Exact comparison works because lastPos is read back from the transform after each write of
    // our own; any difference comes from elsewhere.
    if (p == b.lastPos && q == b.lastRot) return;
    b.lastPos = p;
    b.lastRot = q;
    btTransform pose = ToBt(p, q) * b.frame;
    b.rb->setWorldTransform(pose);
    // A kinematic body keeps its old interpolation pose: Bullet derives its velocity from the way
    // between the two, and so it pushes what it meets.
    if (!b.kinematic) {
        // Someone set the transform of a dynamic body: a teleport that keeps the velocity.
        b.rb->setInterpolationWorldTransform(pose);
        b.rb->activate(true);
        // Both ends are set, so interpolation does not slide the body across the gap.
        b.prevPos = b.curPos = p;
        b.prevRot = b.curRot = q;
    }
    world->updateSingleAabb(b.rb.get());
}

// Jumps to a pose without gaining velocity, kinematic bodies included, as the interpolation pose
// moves along. With writeTransform off, a transform that holds another pose wins at the next sync.
void WorldImpl::TeleportBody(BodySlot& b, Vec3 pos, Quat rot, bool writeTransform) {
    Transform& tr = b.body->transform();
    if (writeTransform) {
        tr.SetPositionAndRotation(pos, rot);
        // Read back, because setting a world pose below a parent can round it, and SyncBodyPose
        // compares exactly.
        pos = tr.position();
        rot = tr.rotation();
    }
    b.lastPos = b.prevPos = b.curPos = pos;
    b.lastRot = b.prevRot = b.curRot = rot;
    btTransform pose = ToBt(pos, rot) * b.frame;
    b.rb->setWorldTransform(pose);
    b.rb->setInterpolationWorldTransform(pose);
    if (!b.kinematic) b.rb->activate(true);
    world->updateSingleAabb(b.rb.get());
    PlaceAttachedTriggers(b);
}

// Triggers on a body are separate Bullet objects, so they must be moved by hand whenever the body
// has moved.
void WorldImpl::PlaceAttachedTriggers(BodySlot& b) {
    if (b.triggers.empty()) return;
    btTransform pose = EntityPoseOf(b);
    for (auto* t : b.triggers) {
        t->object->setWorldTransform(pose * t->localToBody);
        world->updateSingleAabb(t->object.get());
    }
}

// Takes the object out of the broadphase and puts it back, which drops its pairs and cached
// contacts and asks the filter again. An object not yet in the world has no handle and needs
// nothing.
void WorldImpl::RefreshProxy(btCollisionObject& o) {
    if (o.getBroadphaseHandle()) world->refreshBroadphaseProxy(&o);
}

void WorldImpl::RefreshAllProxies() {
    auto& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
        RefreshProxy(*objects[i]);
}

// The one rule for which objects may touch, shared by the pair filter and the continuous sweep. It
// has to give the same answer for (a, b) and (b, a).
bool WorldImpl::ShouldPair(const Proxy& a, const Proxy& b) const {
    if (!a.collides || !b.collides) return false;
    // Keeps a body from reacting to its own triggers.
    if (a.body && a.body == b.body) return false;
    auto layerOf = [](const Proxy& p) {
        // A body counts with its own entity's layer even if a child collider sits on another one;
        // ray and sphere queries look at the collider's layer instead.
        return p.kind == ProxyKind::Body ? p.body->body->entity().layer()
                                         : p.collider->collider->entity().layer();
    };
    if (!LayersCollide(layerOf(a), layerOf(b))) return false;
    // Triggers need a rigid body on one side, solid contacts a dynamic one.
    if (a.kind == ProxyKind::Trigger || b.kind == ProxyKind::Trigger) return a.body || b.body;
    // Two kinematic bodies, or a kinematic one and static ground, give false: neither side could
    // be pushed.
    return (a.body && !a.body->kinematic) || (b.body && !b.body->kinematic);
}

// ---------------------------------------------------------------- step

void WorldImpl::Step(float dt) {
    // Takes in what game code changed since the last step, so Bullet starts from the current
    // poses.
    Sync();
    btVector3 g = ToBt(gravity);
    std::vector<char>& wasActive = stepWasActive;
    wasActive.assign(bodies.size(), 0);
    for (size_t i = 0; i < bodies.size(); ++i) {
        BodySlot& b = *bodies[i];
        if (!b.inWorld || b.kinematic) continue;
        btRigidBody& rb = *b.rb;
        const RigidBody& body = *b.body;
        // Set at each step, so changes of gravity or useGravity take effect without further
        // bookkeeping.
        rb.setGravity(body.useGravity ? g : btVector3(0, 0, 0));
        if (body.useGravity != b.useGravity) {
            // A body resting in the air must start to fall (or stop) whatever it did before.
            b.useGravity = body.useGravity;
            rb.activate(true);
        }
        // Noted before the step: a body that falls asleep during it has still moved and needs
        // writing back.
        wasActive[i] = rb.isActive();
        if (rb.isActive()) {
            // Drag 0.5 at a step of 0.02 s leaves a factor of 0.99. The limit at zero keeps a
            // large drag from reversing the motion.
            rb.setLinearVelocity(rb.getLinearVelocity() * std::max(0.f, 1.f - body.drag * dt));
            btVector3 w = rb.getAngularVelocity() * std::max(0.f, 1.f - body.angularDrag * dt);
            float maxW = std::max(body.maxAngularVelocity, 0.f);
            // Shortens the spin to the maximum and keeps its axis: 14 with a limit of 7 is halved.
            if (w.length2() > maxW * maxW) w *= maxW / w.length();
            rb.setAngularVelocity(w);
        }
        // Kept for the relative velocity of collisions, which should show the speed before the
        // impact. Drag is included, this step's gravity is not.
        b.preLin = rb.getLinearVelocity();
        b.preAng = rb.getAngularVelocity();
    }
    // Zero substeps makes Bullet take one step of exactly dt; the engine already slices time into
    // fixed steps.
    world->stepSimulation(dt, 0, dt);
    for (size_t i = 0; i < bodies.size(); ++i) {
        BodySlot& b = *bodies[i];
        if (!b.inWorld || b.kinematic) continue;
        if (wasActive[i] || b.rb->isActive()) {
            WriteBack(b);
        } else {
            // A resting body has no motion to show, so both ends of its interpolation become
            // equal.
            b.prevPos = b.curPos;
            b.prevRot = b.curRot;
        }
        PlaceAttachedTriggers(b);
    }
    ++steps;
}

void WorldImpl::WriteBack(BodySlot& b) {
    btTransform pose = EntityPoseOf(b);
    Transform& tr = b.body->transform();
    tr.SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
    // The transform may store a slightly different value than it was given. Reading it back keeps
    // SyncBodyPose from seeing a teleport.
    b.lastPos = tr.position();
    b.lastRot = tr.rotation();
    // Must come before curPos is overwritten, as the former end becomes the new start.
    b.prevPos = b.curPos;
    b.prevRot = b.curRot;
    b.curPos = b.lastPos;
    b.curRot = b.lastRot;
}

void WorldImpl::Interpolate() {
    float fdt = engine.time().fixedDeltaTime;
    // Share of the next step already passed: 0.005 s left over at steps of 0.02 s gives 0.25, so
    // the body is shown a quarter of the way from the previous pose to the current one. Without a
    // step length it is shown at the current pose.
    float alpha =
        fdt > 0.f ? std::clamp(static_cast<float>(engine.time().fixedAccumulator / fdt), 0.f, 1.f) : 1.f;
    for (auto& bp : bodies) {
        BodySlot& b = *bp;
        if (!b.inWorld || b.kinematic || b.body->interpolation != RigidbodyInterpolation::Interpolate)
            continue;
        Transform& tr = b.body->transform();
        tr.SetPositionAndRotation(glm::mix(b.prevPos, b.curPos, alpha),
                                  glm::slerp(b.prevRot, b.curRot, alpha));
        // Recorded as our own write, or the next sync would take the in-between pose for a
        // teleport. Bullet's body stays at the simulated pose.
        b.lastPos = tr.position();
        b.lastRot = tr.rotation();
    }
}

// ---------------------------------------------------------------- contacts

namespace {
// All that one step found between two colliders, merged from their contact points and seen from
// the side with the lower id.
struct Touch {
    ColliderSlot* a = nullptr; // lower instance id
    ColliderSlot* b = nullptr;
    bool trigger = false;
    float minDistance = 1e30f;
    std::vector<ContactPoint> points; // as seen from a
    Vec3 impulseOnA{0.f};
};

// Describes a touch from the view of `self`, whose components will receive it.
Collision MakeCollision(const ColliderSlot& self, const ColliderSlot& other, bool beforeStep,
                        const std::vector<ContactPoint>& points, Vec3 impulse) {
    Collision c;
    c.collider = other.collider;
    c.entity = &other.collider->entity();
    c.rigidbody = other.owner ? other.owner->body : nullptr;
    c.contacts = points;
    c.impulse = impulse;
    // Exit events have no points, so the velocities are taken at the collider's own position.
    btVector3 at = ToBt(points.empty() ? self.collider->transform().position() : points.front().point);
    // Other minus self: falling at (0, -3, 0) onto static ground gives (0, 3, 0).
    c.relativeVelocity = FromBt(VelocityAt(&other, at, beforeStep) - VelocityAt(&self, at, beforeStep));
    return c;
}

// The same points from the other side: position and separation stay, while the normal and the two
// colliders swap round.
std::vector<ContactPoint> Mirrored(const std::vector<ContactPoint>& pts) {
    std::vector<ContactPoint> out = pts;
    for (auto& p : out) {
        p.normal = -p.normal;
        std::swap(p.thisCollider, p.otherCollider);
    }
    return out;
}
} // namespace

// Turns Bullet's contact points into enter, stay and exit events in three passes: merge the points
// by collider pair, compare them with the remembered pairs, then end the pairs that were not seen.
// Events are only queued here, so no game code runs while the manifolds are read.
void WorldImpl::ProcessContacts() {
    // Pairs touched in this step get the new stamp; an older stamp in the last pass means that the
    // touch has ended.
    ++contactStamp;
    std::vector<Touch> touches;
    // Holds indices rather than pointers, since `touches` moves its elements as it grows.
    std::map<PairKey, size_t> touchIndex;

    int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        int n = m->getNumContacts();
        // The boxes overlap, but the shapes have no contact points.
        if (n == 0) continue;
        Proxy* p0 = ProxyOf(m->getBody0());
        Proxy* p1 = ProxyOf(m->getBody1());
        if (!p0 || !p1) continue;
        bool trigger = !m->getBody0()->hasContactResponse() || !m->getBody1()->hasContactResponse();
        for (int j = 0; j < n; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            float d = pt.getDistance();
            // A trigger needs real overlap. For solids near points are kept, because a known pair
            // lives on through small gaps.
            if (trigger && d > 0.f) continue;
            ColliderSlot* s0 = SlotFor(*p0, pt.m_index0);
            ColliderSlot* s1 = SlotFor(*p1, pt.m_index1);
            if (!s0 || !s1 || s0 == s1 || s0->collider->IsDestroyed() || s1->collider->IsDestroyed())
                continue;
            // Bullet may list the two sides in either order; sorting by id gives each pair a
            // single key.
            bool firstIs0 = s0->collider->InstanceId() < s1->collider->InstanceId();
            PairKey key{firstIs0 ? s0->collider->InstanceId() : s1->collider->InstanceId(),
                        firstIs0 ? s1->collider->InstanceId() : s0->collider->InstanceId(), trigger};
            // A new key gets the index its Touch is about to have in the list.
            auto [it, fresh] = touchIndex.emplace(key, touches.size());
            if (fresh) {
                Touch t;
                t.a = firstIs0 ? s0 : s1;
                t.b = firstIs0 ? s1 : s0;
                t.trigger = trigger;
                touches.push_back(std::move(t));
            }
            Touch& t = touches[it->second];
            t.minDistance = std::min(t.minDistance, d);
            if (!trigger) {
                // Bullet's normal points from body 1 towards body 0.
                btVector3 n0 = pt.m_normalWorldOnB;
                btVector3 na = firstIs0 ? n0 : -n0;
                ContactPoint cp;
                // Midway between the two surfaces, so both sides get the same point.
                cp.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
                cp.normal = FromBt(na);
                cp.separation = d;
                cp.thisCollider = t.a->collider;
                cp.otherCollider = t.b->collider;
                t.points.push_back(cp);
                // The normal points towards a, so this is the push on a. Friction is not part of
                // it.
                t.impulseOnA += FromBt(na * pt.getAppliedImpulse());
            }
        }
        // Nothing pushes a trigger's shapes apart, so Bullet would keep deep points long after
        // they part; only the points found in the next step should count.
        if (trigger) m->clearManifold();
    }

    for (Touch& t : touches) {
        PairKey key{t.a->collider->InstanceId(), t.b->collider->InstanceId(), t.trigger};
        auto it = pairs.find(key);
        if (t.trigger) {
            // The first step with overlap gives an enter, and each later one a stay.
            if (it == pairs.end()) {
                pairs.emplace(key, PairState{t.a->collider, t.b->collider, contactStamp});
                events.push_back({ContactEventKind::TriggerEnter, t.a->collider, t.b->collider, {}, {}});
            } else {
                it->second.stamp = contactStamp;
                events.push_back({ContactEventKind::TriggerStay, t.a->collider, t.b->collider, {}, {}});
            }
            continue;
        }
        // A solid pair already known just has its stamp renewed; there is no stay event for
        // solids.
        if (it != pairs.end()) {
            it->second.stamp = contactStamp;
            continue;
        }
        // A new pair must come within 0.01, but a known one above lasts as long as Bullet holds
        // points. A gap of 0.015 therefore neither starts a contact nor ends one.
        if (t.minDistance > kContactOffset) continue;
        // Deepest first, because Collision::point(), normal() and the relative velocity use the
        // first point.
        std::sort(t.points.begin(), t.points.end(),
                  [](const ContactPoint& x, const ContactPoint& y) { return x.separation < y.separation; });
        pairs.emplace(key, PairState{t.a->collider, t.b->collider, contactStamp});
        ContactEvent ev{ContactEventKind::Enter, t.a->collider, t.b->collider, {}, {}};
        ev.forA = MakeCollision(*t.a, *t.b, true, t.points, t.impulseOnA);
        // The other side gets the opposite push.
        ev.forB = MakeCollision(*t.b, *t.a, true, Mirrored(t.points), -t.impulseOnA);
        events.push_back(std::move(ev));
    }

    for (auto it = pairs.begin(); it != pairs.end();) {
        PairState& st = it->second;
        // A collider that is gone altogether ends its pairs without an exit.
        if (!st.a || !st.b) {
            it = pairs.erase(it);
            continue;
        }
        if (st.stamp == contactStamp) {
            ++it;
            continue;
        }
        ContactEvent ev{
            it->first.trigger ? ContactEventKind::TriggerExit : ContactEventKind::Exit, st.a, st.b, {}, {}};
        // Details can be worked out only while both colliders are still registered; trigger
        // callbacks get the collider alone and need none.
        if (!it->first.trigger && st.a->slot_ && st.b->slot_) {
            ev.forA = MakeCollision(*st.a->slot_, *st.b->slot_, false, {}, Vec3(0.f));
            ev.forB = MakeCollision(*st.b->slot_, *st.a->slot_, false, {}, Vec3(0.f));
        }
        events.push_back(std::move(ev));
        it = pairs.erase(it);
    }
}

namespace {
void Deliver(ContactEventKind kind, const Ref<Collider>& selfRef, const Ref<Collider>& otherRef,
             const Collision& collision) {
    // Looked up at delivery, not when queued: an earlier handler may have destroyed or disabled
    // either side, and then the event is dropped.
    Collider* self = selfRef.Get();
    Collider* other = otherRef.Get();
    if (!self || !other || !self->IsActiveAndEnabled() || !other->IsActiveAndEnabled()) return;
    // Handlers may add or remove components, so the targets are gathered first, as references that
    // turn null when a component goes.
    std::vector<Ref<Component>> targets;
    auto collect = [&targets](Entity& e) {
        for (auto& c : e.components())
            if (c.get() != &e.transform()) targets.emplace_back(c.get());
    };
    // The collider's own entity comes first, then that of its body if it is another one.
    collect(self->entity());
    if (RigidBody* rb = self->attachedRigidbody(); rb && &rb->entity() != &self->entity())
        collect(rb->entity());
    for (auto& r : targets) {
        Component* c = r.Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        // Checked again before each call, since the previous handler may have destroyed the other
        // collider.
        Collider* o = otherRef.Get();
        if (!o) return;
        switch (kind) {
        case ContactEventKind::Enter:
            c->OnCollisionEnter(collision);
            break;
        case ContactEventKind::Exit:
            c->OnCollisionExit(collision);
            break;
        case ContactEventKind::TriggerEnter:
            c->OnTriggerEnter(*o);
            break;
        case ContactEventKind::TriggerStay:
            c->OnTriggerStay(*o);
            break;
        case ContactEventKind::TriggerExit:
            c->OnTriggerExit(*o);
            break;
        }
    }
}
} // namespace

void WorldImpl::DispatchEvents() {
    // Handlers may create, move, deactivate or destroy anything; they only ever see
    // events collected before the first call.
    std::vector<ContactEvent> pending = std::move(events);
    // A moved-from vector has unspecified content, so it is emptied for the next step.
    events.clear();
    for (auto& ev : pending) {
        // Both sides of an event are served before the next one, the side with the lower id first.
        Deliver(ev.kind, ev.a, ev.b, ev.forA);
        Deliver(ev.kind, ev.b, ev.a, ev.forB);
    }
}

// World-space box of a collider as it stands in the simulation; empty if it has no shape or is not
// attached.
Bounds WorldImpl::BoundsOf(const ColliderSlot& c) const {
    if (!c.built || !c.shape) return {};
    btTransform pose;
    if (c.object) {
        pose = c.object->getWorldTransform();
    } else if (c.owner && c.childIndex >= 0) {
        // Solids have no object of their own, and their place in the compound is relative to the
        // centre of mass, as is the body's transform.
        pose = c.owner->rb->getWorldTransform() * c.owner->compound->getChildTransform(c.childIndex);
    } else {
        return {};
    }
    btVector3 mn, mx;
    c.shape->getAabb(pose, mn, mx);
    Bounds b;
    b.center = FromBt((mn + mx) * 0.5f);
    // Takes the padding off again: a cube of side 1 has 0.52 from Bullet and gets 0.5.
    b.extents = glm::max(FromBt((mx - mn) * 0.5f) - Vec3(kShapePadding), Vec3(0.f));
    return b;
}

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<WorldImpl>(*this, engine)) {
    engine.AddModule(this);
    if (Engine::Current() != &engine) return;
    // Bodies and colliders that were enabled before the world existed join it now.
    for (RigidBody* rb : FindObjectsOfType<RigidBody>())
        if (rb->enableNotified() && !rb->world_) {
            // Set before adding, so that the component counts as taken and does not join twice.
            rb->world_ = this;
            impl_->AddBody(*rb);
        }
    for (Collider* c : FindObjectsOfType<Collider>())
        if (c->enableNotified() && !c->world_) {
            c->world_ = this;
            impl_->AddCollider(*c);
        }
}

PhysicsWorld::~PhysicsWorld() {
    // The engine can end before the world does; OnShutdown has then cleared the flag, and the
    // reference to the engine must not be used.
    if (impl_->engineAlive) impl_->engine.RemoveModule(this);
    impl_.reset();
}

std::unique_ptr<PhysicsWorld> PhysicsWorld::Install(Engine& engine) {
    return std::make_unique<PhysicsWorld>(engine);
}

// Null both without an engine and when the current engine has no physics world.
PhysicsWorld* PhysicsWorld::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<PhysicsWorld>() : nullptr;
}

Vec3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}
void PhysicsWorld::SetGravity(Vec3 g) {
    // Step hands this value to the bodies, which ignore the gravity of the Bullet world.
    impl_->gravity = g;
    impl_->world->setGravity(ToBt(g));
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= Layers::Count || b < 0 || b >= Layers::Count) {
        Log::Warning("Physics.IgnoreLayerCollision: layers are 0..31");
        return;
    }
    // Both directions are written so that the table stays symmetric: ignoring 2 and 5 clears bit 5
    // in row 2 and bit 2 in row 5.
    auto& m = impl_->layerCollides;
    uint32_t bitA = 1u << a, bitB = 1u << b;
    if (ignore) {
        m[a] &= ~bitB;
        m[b] &= ~bitA;
    } else {
        m[a] |= bitB;
        m[b] |= bitA;
    }
    // Shapes that overlap already have a pair; this makes Bullet judge it by the new table.
    impl_->RefreshAllProxies();
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    // A layer out of range is reported as not ignored.
    if (a < 0 || a >= Layers::Count || b < 0 || b >= Layers::Count) return false;
    return !impl_->LayersCollide(a, b);
}

void PhysicsWorld::SyncTransforms() {
    // Runs the full sync whether or not anything is marked dirty.
    impl_->Sync();
}
int PhysicsWorld::bodyCount() const {
    return static_cast<int>(impl_->bodies.size());
}
int PhysicsWorld::colliderCount() const {
    return static_cast<int>(impl_->colliders.size());
}
long long PhysicsWorld::stepCount() const {
    return impl_->steps;
}

void PhysicsWorld::OnPhysicsSimulate(float fixedDt) {
    impl_->Step(fixedDt);
}
void PhysicsWorld::OnPhysicsContacts() {
    // Collecting comes first and calling second, so handlers are free to change the world without
    // disturbing the loop over contacts.
    impl_->ProcessContacts();
    impl_->DispatchEvents();
}
void PhysicsWorld::OnAfterPhysics() {
    impl_->Interpolate();
}
void PhysicsWorld::OnShutdown() {
    // Called from the engine's destructor: every component has gone already.
    impl_->engineAlive = false;
    // Pairs and queued events refer to colliders that no longer exist, so they are dropped.
    impl_->pairs.clear();
    impl_->events.clear();
}

} // namespace vel
