/*
 * Answers ray, sphere and sweep queries against the Bullet world and forwards the static facade to
 * the current world. A query first takes in pending component changes, then hands Bullet a
 * callback that filters and collects collider slots, and finally turns those slots into hits or
 * collider pointers. A body with several solids is one Bullet object, so ray and sphere queries
 * let the whole body through the first filter and test the layer of the collider that was hit
 * afterwards. Sweeps follow the layer rules of contacts instead of a mask.
 */
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/physics/WorldImpl.h"

namespace vel {

namespace {

// Added on both sides of the world box, so that a clipped ray starts and ends clear of shapes at
// the box's edge.
constexpr float kWorldMargin = 1.f;
// Turns the default maxDistance of infinity into a finite length before the ray is clipped.
constexpr float kLongestRay = 1e12f;

// The user pointer is the proxy set when the object was created; the temporary probe of
// OverlapSphere has none and gives null.
Proxy* QueryProxyOf(const btCollisionObject* o) {
    return o ? static_cast<Proxy*>(o->getUserPointer()) : nullptr;
}

// The mask is shifted as unsigned, so negative masks work: ~(1 << 2) is 0xFFFFFFFB, and shifted
// right by 2 its lowest bit is 0, which rejects layer 2. A destroyed collider may still be in the
// Bullet world until the next sync, hence the check.
bool InMask(const ColliderSlot* s, int layerMask) {
    return s && !s->collider->IsDestroyed() &&
           ((static_cast<uint32_t>(layerMask) >> (s->collider->entity().layer() & 31)) & 1u);
}

// The collider a query hit: a body's own solid when it has several (compound children report
// their index with part -1), else the proxy's collider.
ColliderSlot* SlotHit(const Proxy& p, const btCollisionWorld::LocalShapeInfo* info) {
    if (p.kind != ProxyKind::Body) return p.collider;
    int index = info && info->m_shapePart == -1 ? info->m_triangleIndex : -1;
    const auto& solids = p.body->solids;
    // With a single solid the body uses that collider's shape directly, so an index would not name
    // a child and is ignored.
    if (solids.size() > 1 && index >= 0 && index < static_cast<int>(solids.size()))
        return solids[static_cast<size_t>(index)];
    return solids.empty() ? nullptr : solids.front();
}

// Broadphase-level filter shared by the queries; bodies are filtered collider by collider later.
bool QueryWants(const btBroadphaseProxy* proxy, int layerMask, bool hitTriggers) {
    Proxy* p = QueryProxyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    // A body without solids carries a placeholder sphere and has collides off; queries must not
    // find that sphere.
    if (!p || !p->collides) return false;
    if (p->kind == ProxyKind::Trigger) return hitTriggers && InMask(p->collider, layerMask);
    if (p->kind == ProxyKind::Static) return InMask(p->collider, layerMask);
    return true;
}

// Works in two modes. The nearest-hit mode lowers m_closestHitFraction with each accepted hit, so
// Bullet can skip what lies farther away; the collecting mode leaves it alone and keeps one hit
// for each collider.
struct RayCallback : btCollisionWorld::RayResultCallback {
    int layerMask = 0;
    const Entity* skip = nullptr;
    bool hitTriggers = false;
    bool collectAll = false;
    struct Hit {
        ColliderSlot* slot;
        float fraction;
        btVector3 normal;
    };
    // A null slot means that nothing was hit.
    Hit best{nullptr, 1.f, btVector3(0, 0, 0)};
    std::vector<Hit> hits;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryWants(proxy, layerMask, hitTriggers);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        Proxy* p = QueryProxyOf(r.m_collisionObject);
        // Returning the fraction unchanged tells Bullet to go on as if nothing was met, so a
        // rejected collider does not hide those behind it.
        if (!p) return m_closestHitFraction;
        ColliderSlot* s = SlotHit(*p, r.m_localShapeInfo);
        if (!InMask(s, layerMask)) return m_closestHitFraction;
        if (skip) {
            const Entity& e = s->collider->entity();
            if (&e == skip || e.IsDescendantOf(*skip)) return m_closestHitFraction;
        }
        // Bullet reports some normals in the object's own frame; these are turned into world
        // space.
        btVector3 n = normalInWorldSpace
                          ? r.m_hitNormalLocal
                          : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (collectAll) {
            // One collider can report several hits, such as the triangles of a mesh; the nearest
            // one stays.
            auto it = std::find_if(hits.begin(), hits.end(), [s](const Hit& h) { return h.slot == s; });
            if (it == hits.end())
                hits.push_back({s, r.m_hitFraction, n});
            else if (r.m_hitFraction < it->fraction)
                *it = {s, r.m_hitFraction, n};
            return m_closestHitFraction;
        }
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        best = {s, r.m_hitFraction, n};
        return r.m_hitFraction;
    }
};

// Collects each collider that touches the probe once, however many contact points it has.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* probe = nullptr;
    int layerMask = 0;
    bool hitTriggers = false;
    std::vector<ColliderSlot*> found;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryWants(proxy, layerMask, hitTriggers);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // A positive distance is a gap: Bullet also reports points of shapes that are merely
        // close.
        if (cp.getDistance() > 0.f) return 0;
        // The probe can be on either side of the pair, so the other side is picked by comparing
        // objects.
        const btCollisionObjectWrapper* w = w0->getCollisionObject() == probe ? w1 : w0;
        // Compound children and mesh triangles sit below the wrapper of the collider's own shape.
        ColliderSlot* s = nullptr;
        // Build stores the slot as user pointer of the collider's shape, so the climb ends at the
        // first shape that belongs to a collider.
        for (; w && !s; w = w->m_parent)
            s = static_cast<ColliderSlot*>(w->getCollisionShape()->getUserPointer());
        if (!InMask(s, layerMask)) return 0;
        if (std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
        return 0;
    }
};

// A body's convex shapes moved to a new pose: what they meet, by the body's own layer rules.
struct SweepQuery : btCollisionWorld::ConvexResultCallback {
    const WorldImpl* world = nullptr;
    const BodySlot* self = nullptr;
    bool hitTriggers = false;
    // The body's motion over the whole sweep: its entity origin moves by `linear` and turns
    // by `angular` (axis times radians) about it.
    btVector3 origin{0, 0, 0}, linear{0, 0, 0}, angular{0, 0, 0};
    struct Hit {
        ColliderSlot* slot;
        float fraction;
        btVector3 point, normal;
    };
    std::vector<Hit> hits; // the nearest for each collider

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        Proxy* p = QueryProxyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // Triggers attached to the swept body carry the same body pointer, so this skips them
        // along with the body itself.
        if (!p || !p->collides || p->body == self) return false;
        if (p->kind == ProxyKind::Trigger && !hitTriggers) return false;
        // A body answers with the layer of its own entity, not of the child collider, just as
        // ShouldPair does for contacts.
        int layer = p->kind == ProxyKind::Body ? p->body->body->entity().layer()
                                               : p->collider->collider->entity().layer();
        return world->LayersCollide(self->body->entity().layer(), layer);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        Proxy* p = QueryProxyOf(r.m_hitCollisionObject);
        if (!p) return m_closestHitFraction;
        btVector3 n = normalInWorldSpace
                          ? r.m_hitNormalLocal
                          : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Surfaces it starts on and slides along, or leaves, do not stop it.
        btVector3 centre = origin + linear * r.m_hitFraction;
        // Velocity of the touched point over the whole sweep: the shared motion plus the part that
        // comes from turning about the entity origin.
        btVector3 pointMotion = linear + angular.cross(r.m_hitPointLocal - centre);
        // Moving by (0, -1, 0), a floor with normal (0, 1, 0) gives -1 and counts, while a wall
        // with normal (1, 0, 0) gives 0 and is passed over.
        if (n.dot(pointMotion) >= 0.f) return m_closestHitFraction;
        ColliderSlot* s = SlotHit(*p, r.m_localShapeInfo);
        if (!s || s->collider->IsDestroyed()) return m_closestHitFraction;
        auto it = std::find_if(hits.begin(), hits.end(), [s](const Hit& h) { return h.slot == s; });
        if (it == hits.end())
            hits.push_back({s, r.m_hitFraction, r.m_hitPointLocal, n});
        else if (r.m_hitFraction < it->fraction)
            *it = {s, r.m_hitFraction, r.m_hitPointLocal, n};
        // The fraction stays as it was, because colliders beyond this hit are wanted too.
        return m_closestHitFraction;
    }
};

// Needs a unit-length dir, and a distance measured from the caller's origin rather than from the
// start of the clipped ray.
RaycastHit MakeHit(const ColliderSlot& s, Vec3 origin, Vec3 dir, float distance, const btVector3& normal) {
    RaycastHit h;
    h.distance = distance;
    h.point = origin + dir * distance;
    h.normal = glm::normalize(FromBt(normal));
    h.collider = s.collider;
    h.rigidbody = s.owner ? s.owner->body : nullptr;
    h.entity = &s.collider->entity();
    return h;
}

} // namespace

// Casts one ray for both uses: with `all` set it fills that list, nearest first, and otherwise it
// reports the nearest hit. The return value says whether anything was hit.
bool WorldImpl::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask, bool hitTriggers,
                        RaycastHit* best, std::vector<RaycastHit>* all, const Entity* skip) {
    SyncIfDirty();
    float len = glm::length(direction);
    // The negated comparisons also reject NaN, which a plain `len <= 0` would let through.
    if (!(len > 0.f) || !std::isfinite(len) || !(maxDistance > 0.f)) return false;
    Vec3 dir = direction / len;
    float tMin = 0.f, tMax = std::min(maxDistance, kLongestRay);
    // Clip the ray to the box around everything, so that unbounded rays keep their precision.
    btVector3 lo, hi;
    broadphase->getBroadphaseAabb(lo, hi);
    for (int i = 0; i < 3; ++i) {
        float a = lo[i] - kWorldMargin, b = hi[i] + kWorldMargin;
        // Nearly parallel to this pair of box sides, so dividing is pointless: the ray is between
        // them all along or not at all.
        if (std::fabs(dir[i]) < 1e-12f) {
            if (origin[i] < a || origin[i] > b) return false;
            continue;
        }
        // For a box from 0 to 10 the sides lie at -1 and 11; from origin -9 with direction 1 the
        // ray enters at 8 and leaves at 20. Taking the smaller and larger value makes it work for
        // negative directions too.
        float t1 = (a - origin[i]) / dir[i], t2 = (b - origin[i]) / dir[i];
        tMin = std::max(tMin, std::min(t1, t2));
        tMax = std::min(tMax, std::max(t1, t2));
    }
    // The ray misses the box, or maxDistance ends before reaching it.
    if (tMin > tMax) return false;

    RayCallback cb;
    cb.layerMask = layerMask;
    cb.hitTriggers = hitTriggers;
    cb.collectAll = all != nullptr;
    cb.skip = skip;
    // Triangle faces (meshes, heightfields, planes) count only from the side they face, as
    // convex shapes never report the side a ray leaves them by.
    cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    world->rayTest(ToBt(origin + dir * tMin), ToBt(origin + dir * tMax), cb);
    // Hit fractions refer to the clipped part: with tMin 8 and tMax 20, a fraction of 0.5 is 8 +
    // 0.5 * 12 = 14 from the origin.
    float span = tMax - tMin;
    if (all) {
        all->clear();
        std::sort(cb.hits.begin(), cb.hits.end(), [](auto& x, auto& y) { return x.fraction < y.fraction; });
        for (auto& h : cb.hits)
            all->push_back(MakeHit(*h.slot, origin, dir, tMin + h.fraction * span, h.normal));
        return !all->empty();
    }
    if (!cb.best.slot) return false;
    // `best` may be null when the caller asks only whether there is a hit.
    if (best) *best = MakeHit(*cb.best.slot, origin, dir, tMin + cb.best.fraction * span, cb.best.normal);
    return true;
}

// Puts colliders into `all`, or into the buffer `out` of size `max`, and returns how many it
// wrote. The list is appended to and not cleared.
int WorldImpl::OverlapSphere(Vec3 center, float radius, int layerMask, bool hitTriggers,
                             std::vector<Collider*>* all, Collider** out, int max) {
    SyncIfDirty();
    // A negative or NaN radius, or no place to put results, gives 0.
    if (!(radius >= 0.f) || (!all && (!out || max <= 0))) return 0;
    // A radius of zero still works as a point query, with a tiny sphere in its place.
    btSphereShape sphere(std::max(radius, 1e-4f));
    // The probe lives on the stack and is never added to the world; contactTest just needs its
    // shape and pose.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    OverlapCallback cb;
    cb.probe = &probe;
    cb.layerMask = layerMask;
    cb.hitTriggers = hitTriggers;
    world->contactTest(&probe, cb);
    // Creation order, so the same scene answers the same way every run.
    std::sort(cb.found.begin(), cb.found.end(), [](const ColliderSlot* a, const ColliderSlot* b) {
        return a->collider->InstanceId() < b->collider->InstanceId();
    });
    int count = 0;
    for (ColliderSlot* s : cb.found) {
        if (all) {
            all->push_back(s->collider);
        } else {
            if (count >= max) break;
            out[count] = s->collider;
        }
        ++count;
    }
    return count;
}

// Moves the body's convex solids from its current pose to `to` and lists what they meet, nearest
// first. The distance in each hit is a fraction of the motion from 0 to 1; a caller that wants a
// length must scale it.
bool WorldImpl::Sweep(BodySlot& b, const btTransform& to, bool hitTriggers, std::vector<RaycastHit>& hits) {
    // Comes before anything is read from b, since it may rebuild the solids.
    Refresh(b);
    hits.clear();
    SweepQuery q;
    q.world = this;
    q.self = &b;
    q.hitTriggers = hitTriggers;
    // From where the transform holds the body now, which may be ahead of the last step.
    const Transform& tr = b.body->transform();
    btTransform from = ToBt(tr.position(), tr.rotation());
    q.origin = from.getOrigin();
    // With a time of 1 the velocities equal the whole movement and the whole turn.
    btTransformUtil::calculateVelocity(from, to, 1.f, q.linear, q.angular);
    for (ColliderSlot* c : b.solids) {
        // Bullet sweeps convex shapes only, so concave meshes, planes and heightfields on the body
        // take no part.
        if (!c->shape || !c->shape->isConvex()) continue;
        // Each shape covers the full motion, and all share q, so the nearest hit is kept per
        // collider across the whole body.
        q.m_closestHitFraction = 1.f;
        world->convexSweepTest(static_cast<btConvexShape*>(c->shape.get()), from * c->localToBody,
                               to * c->localToBody, q, 0.f);
    }
    std::sort(q.hits.begin(), q.hits.end(), [](auto& x, auto& y) { return x.fraction < y.fraction; });
    for (auto& h : q.hits) {
        RaycastHit r;
        r.distance = h.fraction;
        r.point = FromBt(h.point);
        r.normal = glm::normalize(FromBt(h.normal));
        r.collider = h.slot->collider;
        r.rigidbody = h.slot->owner ? h.slot->owner->body : nullptr;
        r.entity = &h.slot->collider->entity();
        hits.push_back(r);
    }
    return !hits.empty();
}

// ---------------------------------------------------------------- PhysicsWorld queries

namespace {
// An explicit choice wins; the world's setting matters for UseGlobal alone.
bool HitsTriggers(QueryTriggerInteraction q, bool global) {
    return q == QueryTriggerInteraction::Collide || (q == QueryTriggerInteraction::UseGlobal && global);
}
} // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers, const Entity* skip) {
    return impl_->Raycast(origin, direction, maxDistance, layerMask,
                          HitsTriggers(triggers, queriesHitTriggers_), hit, nullptr, skip);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 int layerMask, QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> hits;
    impl_->Raycast(origin, direction, maxDistance, layerMask, HitsTriggers(triggers, queriesHitTriggers_),
                   nullptr, &hits);
    return hits;
}

int PhysicsWorld::OverlapSphere(Vec3 center, float radius, int layerMask, QueryTriggerInteraction triggers,
                                std::vector<Collider*>* all, Collider** out, int max) {
    return impl_->OverlapSphere(center, radius, layerMask, HitsTriggers(triggers, queriesHitTriggers_), all,
                                out, max);
}

// ---------------------------------------------------------------- RigidBody sweeps

std::vector<RaycastHit> RigidBody::SweepTestAll(Vec3 direction, float maxDistance,
                                                QueryTriggerInteraction triggers) const {
    std::vector<RaycastHit> hits;
    float len = glm::length(direction);
    // A body that is not in a world, or a direction without a usable length, meets nothing.
    if (!world_ || !slot_ || !(len > 0.f) || !std::isfinite(len) || !(maxDistance > 0.f)) return hits;
    WorldImpl& w = world_->impl();
    // Must run before the broadphase box is read, so that pending shape changes are in it.
    w.Refresh(*slot_);
    // Nothing lies beyond the box around everything.
    btVector3 lo, hi;
    w.broadphase->getBroadphaseAabb(lo, hi);
    // For a box diagonal of 100 and an infinite maxDistance the reach is 102; a hit at fraction
    // 0.5 then becomes a distance of 51.
    float reach = std::min(maxDistance, (hi - lo).length() + 2.f * kWorldMargin);
    Vec3 to = transform().position() + direction / len * reach;
    w.Sweep(*slot_, ToBt(to, transform().rotation()), HitsTriggers(triggers, world_->queriesHitTriggers()),
            hits);
    for (auto& h : hits)
        h.distance *= reach;
    return hits;
}

std::vector<RaycastHit> RigidBody::SweepTestAll(Vec3 direction, float maxDistance) const {
    return SweepTestAll(direction, maxDistance, QueryTriggerInteraction::UseGlobal);
}

bool RigidBody::SweepTest(Vec3 direction, RaycastHit& hit, float maxDistance,
                          QueryTriggerInteraction triggers) const {
    // The list is sorted, so its front is the nearest; on a miss `hit` keeps its old content.
    auto hits = SweepTestAll(direction, maxDistance, triggers);
    if (hits.empty()) return false;
    hit = hits.front();
    return true;
}

bool RigidBody::SweepTest(Vec3 direction, RaycastHit& hit, float maxDistance) const {
    return SweepTest(direction, hit, maxDistance, QueryTriggerInteraction::UseGlobal);
}

// Distances stay fractions of the motion here, because a move that also turns has no single
// length.
std::vector<RaycastHit> RigidBody::SweepToPoseAll(Vec3 position, Quat rotation,
                                                  QueryTriggerInteraction triggers) const {
    std::vector<RaycastHit> hits;
    if (world_ && slot_)
        world_->impl().Sweep(*slot_, ToBt(position, glm::normalize(rotation)),
                             HitsTriggers(triggers, world_->queriesHitTriggers()), hits);
    return hits;
}

// ---------------------------------------------------------------- Physics facade

namespace {
// Returns null without a world, and each facade call then falls back to an empty answer or does
// nothing, gravity() excepted. The warning appears once per run, not once per call.
PhysicsWorld* World() {
    PhysicsWorld* w = PhysicsWorld::Current();
    static bool warned = false;
    if (!w && !warned) {
        warned = true;
        Log::Warning("Physics: no physics world is installed");
    }
    return w;
}
} // namespace

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    PhysicsWorld* w = World();
    return w && w->Raycast(origin, direction, &hit, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    PhysicsWorld* w = World();
    return w && w->Raycast(origin, direction, nullptr, maxDistance, layerMask, triggers);
}

bool Physics::RaycastExcept(const Entity& own, Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                            int layerMask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = World();
    return w && w->Raycast(origin, direction, &hit, maxDistance, layerMask, triggers, &own);
}

bool Physics::Linecast(Vec3 start, Vec3 end, RaycastHit& hit, int layerMask,
                       QueryTriggerInteraction triggers) {
    Vec3 d = end - start;
    float len = glm::length(d);
    // The unnormalised difference is enough as direction, since Raycast normalises it; two equal
    // points give no hit.
    return len > 0.f && Raycast(start, d, hit, len, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
    PhysicsWorld* w = World();
    return w ? w->RaycastAll(origin, direction, maxDistance, layerMask, triggers) : std::vector<RaycastHit>{};
}

std::vector<Collider*> Physics::OverlapSphere(Vec3 center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    std::vector<Collider*> found;
    if (PhysicsWorld* w = World()) w->OverlapSphere(center, radius, layerMask, triggers, &found, nullptr, 0);
    return found;
}

int Physics::OverlapSphereNonAlloc(Vec3 center, float radius, Collider** results, int maxResults,
                                   int layerMask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = World();
    return w ? w->OverlapSphere(center, radius, layerMask, triggers, nullptr, results, maxResults) : 0;
}

bool Physics::CheckSphere(Vec3 center, float radius, int layerMask, QueryTriggerInteraction triggers) {
    // A buffer of one stops the count at the first collider, which is all a yes or no needs.
    Collider* one = nullptr;
    return OverlapSphereNonAlloc(center, radius, &one, 1, layerMask, triggers) > 0;
}

Vec3 Physics::gravity() {
    PhysicsWorld* w = World();
    // Without a world callers still get a usable downward gravity instead of zero.
    return w ? w->gravity() : Vec3(0.f, -9.81f, 0.f);
}
void Physics::SetGravity(Vec3 g) {
    if (PhysicsWorld* w = World()) w->SetGravity(g);
}
void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (PhysicsWorld* w = World()) w->IgnoreLayerCollision(a, b, ignore);
}
bool Physics::GetIgnoreLayerCollision(int a, int b) {
    PhysicsWorld* w = World();
    return w && w->GetIgnoreLayerCollision(a, b);
}
bool Physics::queriesHitTriggers() {
    PhysicsWorld* w = World();
    return w && w->queriesHitTriggers();
}
void Physics::SetQueriesHitTriggers(bool on) {
    if (PhysicsWorld* w = World()) w->SetQueriesHitTriggers(on);
}
void Physics::SyncTransforms() {
    if (PhysicsWorld* w = World()) w->SyncTransforms();
}

} // namespace vel
