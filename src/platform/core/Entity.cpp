/*
 * Keeps the entity tree and derives world placement and activity from it on demand. Changing a
 * local value or the parent marks cached results stale down the subtree, and getters rebuild them
 * from the ancestors when next asked. Each entity in the tree is owned by its parent's child list
 * or its scene's root list, so moving one hands its unique_ptr from one list to another. Tree and
 * tag changes are reported to the current engine, whose structure version tells the tag search
 * whether its stored answer still holds. The searches at the end walk the loaded scenes depth
 * first in sibling order.
 */
#include "platform/core/Entity.h"

#include <algorithm>
#include <unordered_map>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/math/Math.h"

namespace vel {

// ---------------------------------------------------------------- Transform

void Transform::SetLocalRotation(Quat q) {
    // Normalized because the matrix and the inverse used elsewhere expect a unit quaternion, and
    // repeated Rotate calls would otherwise let rounding errors build up.
    localRotation_ = glm::normalize(q);
    MarkDirty();
}
Vec3 Transform::localEulerAngles() const { return Quaternion::EulerAngles(localRotation_); }
void Transform::SetLocalEulerAngles(Vec3 e) {
    localRotation_ = Quaternion::Euler(e);
    MarkDirty();
}

// The matrix, the rotation and the Euler angles have separate flags, so reading one does not force
// the others to be rebuilt. The local matrix's flag is left alone here: an ancestor's move does
// not change it. Children must hear of it because their world values are products of this one's.
void Transform::MarkTreeDirty() {
    dirty_ = true;
    rotationDirty_ = true;
    eulerDirty_ = true;
    for (auto& c : entity().children_) c->transform_->MarkMoved();
}

void Transform::Refresh() const {
    if (!dirty_) return;
    if (localDirty_) {
        // Scale applies first, then rotation, then translation. With local position (1,0,0), scale
        // 2 and no rotation, the point (1,0,0) becomes (2,0,0) and then (3,0,0); under an
        // unrotated, unscaled parent at (10,0,0) it ends at (13,0,0).
        local_ = glm::translate(glm::mat4(1.f), localPosition_) * glm::mat4_cast(localRotation_) *
                 glm::scale(glm::mat4(1.f), localScale_);
        localDirty_ = false;
    }
    if (Transform* p = parent()) {
        // The parent may be stale too, so it is brought up to date before its matrix is used. The
        // recursion ends at the first clean ancestor or at the root.
        p->Refresh();
        world_ = p->world_ * local_;
    } else {
        world_ = local_;
    }
    RefreshRotation();
    // Inverting is left to worldToLocalMatrix, so transforms that are only read forwards never pay
    // for it.
    inverseDirty_ = true;
    dirty_ = false;
}

// Multiplies rotations up the chain instead of extracting one from the world matrix, where scale
// is mixed in. It leaves dirty_ set, so a later matrix read still rebuilds the matrices.
void Transform::RefreshRotation() const {
    if (!rotationDirty_) return;
    if (Transform* p = parent()) {
        p->RefreshRotation();
        worldRotation_ = glm::normalize(p->worldRotation_ * localRotation_);
    } else {
        worldRotation_ = localRotation_;
    }
    rotationDirty_ = false;
}

Transform* Transform::parent() const {
    Entity* p = entity().parent();
    return p ? &p->transform() : nullptr;
}

glm::mat4 Transform::localToWorldMatrix() const {
    Refresh();
    return world_;
}
glm::mat4 Transform::worldToLocalMatrix() const {
    Refresh();
    if (inverseDirty_) {
        inverse_ = glm::inverse(world_);
        inverseDirty_ = false;
    }
    return inverse_;
}

// Maps the local position through the parent's matrix, so this transform's own matrices can stay
// stale. SetPosition is the reverse step.
Vec3 Transform::position() const {
    Transform* p = parent();
    return p ? p->TransformPoint(localPosition_) : localPosition_;
}
Quat Transform::rotation() const {
    RefreshRotation();
    return worldRotation_;
}
Vec3 Transform::eulerAngles() const {
    RefreshRotation();
    if (eulerDirty_) {
        eulerAngles_ = Quaternion::EulerAngles(worldRotation_);
        eulerDirty_ = false;
    }
    return eulerAngles_;
}
// Multiplies scales axis by axis up the chain and ignores rotation, so it is only approximate when
// a rotated child sits under an unevenly scaled parent. Parent (2,1,1) and child (3,1,1) give
// (6,1,1).
Vec3 Transform::lossyScale() const {
    Transform* p = parent();
    return p ? p->lossyScale() * localScale_ : localScale_;
}
void Transform::SetPosition(Vec3 p) {
    Transform* par = parent();
    // Stored relative to the parent: under an unrotated parent at (10,0,0) with scale 2, world
    // (14,0,0) is kept as local (2,0,0).
    localPosition_ = par ? par->InverseTransformPoint(p) : p;
    MarkDirty();
}
void Transform::SetRotation(Quat q) {
    Transform* par = parent();
    // Solves parent * local = q for local. With the parent turned 90 degrees about y and 120
    // wanted about y, the local turn is 30.
    localRotation_ = glm::normalize(par ? glm::inverse(par->rotation()) * q : q);
    MarkDirty();
}
void Transform::SetEulerAngles(Vec3 e) { SetRotation(Quaternion::Euler(e)); }
void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
    SetPosition(p);
    SetRotation(q);
}

Vec3 Transform::forward() const { return rotation() * Vec3(0, 0, 1); }
Vec3 Transform::right() const { return rotation() * Vec3(1, 0, 0); }
Vec3 Transform::up() const { return rotation() * Vec3(0, 1, 0); }

// The matrices are used where they are kept, not copied out first.
Vec3 Transform::TransformPoint(Vec3 p) const {
    Refresh();
    // A fourth component of 1 lets the matrix's translation apply to a point; the vector versions
    // pass 0 to leave it out.
    return Vec3(world_ * glm::vec4(p, 1.f));
}
Vec3 Transform::InverseTransformPoint(Vec3 p) const {
    (void)worldToLocalMatrix(); // brings inverse_ up to date
    return Vec3(inverse_ * glm::vec4(p, 1.f));
}
// Directions are only rotated and keep their length, while TransformVector also applies scale.
Vec3 Transform::TransformDirection(Vec3 d) const { return rotation() * d; }
Vec3 Transform::InverseTransformDirection(Vec3 d) const { return glm::inverse(rotation()) * d; }
Vec3 Transform::TransformVector(Vec3 v) const {
    Refresh();
    return Vec3(world_ * glm::vec4(v, 0.f));
}
Vec3 Transform::InverseTransformVector(Vec3 v) const {
    (void)worldToLocalMatrix();
    return Vec3(inverse_ * glm::vec4(v, 0.f));
}

void Transform::Translate(Vec3 delta, Space space) {
    // The delta is turned by this transform's rotation but not scaled, so its length is in world
    // units even under a scaled parent.
    if (space == Space::Self) SetPosition(position() + TransformDirection(delta));
    else SetPosition(position() + delta);
}
void Transform::Rotate(Vec3 eulers, Space space) {
    Quat q = Quaternion::Euler(eulers);
    // Multiplying on the right turns about the transform's own axes; multiplying on the left, as
    // in the other branch, turns about the world's.
    if (space == Space::Self) SetLocalRotation(localRotation_ * q);
    else SetRotation(q * rotation());
}
void Transform::Rotate(Vec3 axis, float angle, Space space) {
    Quat q = Quaternion::AngleAxis(angle, axis);
    if (space == Space::Self) SetLocalRotation(localRotation_ * q);
    else SetRotation(q * rotation());
}
void Transform::LookAt(Vec3 worldPoint, Vec3 worldUp) {
    Vec3 d = worldPoint - position();
    // Points closer than about 1e-6 units give no usable direction, so the rotation stays as it
    // was.
    if (glm::dot(d, d) < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(d, worldUp));
}

void Transform::SetParent(Transform* p, bool stays) { entity().SetParent(p ? &p->entity() : nullptr, stays); }
Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent()) t = t->parent();
    return const_cast<Transform*>(t);
}
int Transform::childCount() const { return static_cast<int>(entity().children().size()); }
Transform* Transform::GetChild(int i) const {
    auto& c = entity().children();
    return i >= 0 && i < static_cast<int>(c.size()) ? &c[i]->transform() : nullptr;
}
Transform* Transform::Find(std::string_view path) const {
    Entity* e = entity().FindChild(path);
    return e ? &e->transform() : nullptr;
}
int Transform::GetSiblingIndex() const { return entity().GetSiblingIndex(); }
void Transform::SetSiblingIndex(int i) { entity().SetSiblingIndex(i); }
void Transform::SetAsFirstSibling() { entity().SetSiblingIndex(0); }
// The huge index is clamped by SetSiblingIndex to the last slot.
void Transform::SetAsLastSibling() { entity().SetSiblingIndex(1 << 30); }
// A transform counts as a child of itself here, unlike in Entity::IsDescendantOf.
bool Transform::IsChildOf(const Transform& other) const {
    return &entity() == &other.entity() || entity().IsDescendantOf(other.entity());
}

VEL_REGISTER(Transform) {
    t.Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition);
    t.Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation);
    t.Property("localScale", &Transform::localScale, &Transform::SetLocalScale);
    // These two are world values, so what gets stored locally depends on the parent at the moment
    // of setting.
    t.Property("position", &Transform::position, &Transform::SetPosition);
    t.Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles);
    t.Operation("SetAsFirstSibling", &Transform::SetAsFirstSibling);
    t.Operation("SetAsLastSibling", &Transform::SetAsLastSibling);
}

// ---------------------------------------------------------------- Entity

Entity::Entity(std::string name) {
    SetName(std::move(name));
    // The Transform is made here and sits first in components_, which owns it; transform_ is a
    // plain pointer to the same object.
    auto tr = std::make_unique<Transform>();
    tr->entity_ = this;
    tr->SetName(Name());
    transform_ = tr.get();
    components_.push_back(std::move(tr));
}

Entity::~Entity() {
    // Children first, then components in reverse order of addition.
    children_.clear();
    // A component's destructor may still look for another: it must not be handed a gone one.
    while (!components_.empty()) {
        // Going from the back, the Transform is freed last, so the other components' destructors
        // can still reach it.
        components_.pop_back();
        ForgetFoundComponents();
    }
}

// The result has no parent and no scene, and the caller owns it until it is put into a tree.
std::unique_ptr<Entity> Entity::MakeDetached(std::string name) { return std::unique_ptr<Entity>(new Entity(std::move(name))); }

Entity* Entity::Create(std::string name, Entity* parent) {
    Engine* engine = Engine::Current();
    if (!engine) {
        Log::Error("Entity::Create needs a running engine");
        return nullptr;
    }
    auto e = MakeDetached(std::move(name));
    Entity* raw = e.get();
    // SetActive and SetParent run the engine's activity hooks only for awoken entities, so one
    // created at run time must count as awoken from the start.
    raw->awoken_ = true;
    if (parent) {
        raw->scene_ = parent->scene_;
        raw->parent_ = parent;
        raw->HierarchyChanged();
        parent->children_.push_back(std::move(e));
    } else {
        // A root entity needs a scene to own it, so one is created when none is active.
        Scene* s = engine->scenes().GetActiveScene();
        if (!s) s = engine->scenes().CreateScene("Untitled");
        raw->scene_ = s;
        s->roots_.push_back(std::move(e));
    }
    engine->NoteStructureChange(*raw);
    return raw;
}

bool Entity::WorkOutActivity() const {
    // An entity switched off itself is settled without asking its parent, so it can be known below
    // an unknown one. Its answer and those beneath it are false whatever happens above, so
    // ForgetActivity may still stop early.
    activeInHierarchy_ = activeSelf_ && (!parent_ || parent_->activeInHierarchy());
    activityKnown_ = true;
    return activeInHierarchy_;
}

void Entity::ForgetActivity() {
    if (!activityKnown_) return; // nothing below is known either
    activityKnown_ = false;
    for (auto& c : children_) c->ForgetActivity();
}

void Entity::HierarchyChanged() {
    ForgetActivity();
    transform_->MarkDirty();
}

void Entity::SetTag(std::string t) {
    if (t == tag_) return;
    tag_ = std::move(t);
    // The new version makes FindEntitiesWithTag search again; setting the same tag returned
    // earlier and keeps its answers.
    if (Engine* engine = Engine::Current()) engine->NoteStructureChange(*this);
}

void Entity::SetActive(bool active) {
    if (activeSelf_ == active || IsDestroyed()) return;
    // Read before the flag flips, to compare the effective state. Switching an entity on under an
    // inactive parent gives false before and false after, so no hooks run.
    bool before = activeInHierarchy();
    activeSelf_ = active;
    ForgetActivity();
    if (Engine* engine = Engine::Current()) engine->NoteStructureChange(*this);
    bool after = activeInHierarchy();
    if (before != after && awoken_)
        if (Engine* engine = Engine::Current()) engine->OnActiveChanged(*this, after);
}

Entity* Entity::root() {
    Entity* e = this;
    while (e->parent_) e = e->parent_;
    return e;
}

// The list that owns this entity: the parent's children, or the scene's roots for an entity
// without a parent. Null for a detached one, which its callers must check.
static std::vector<std::unique_ptr<Entity>>* SiblingList(Entity& e) {
    if (e.parent()) return const_cast<std::vector<std::unique_ptr<Entity>>*>(&e.parent()->children());
    if (e.scene()) return const_cast<std::vector<std::unique_ptr<Entity>>*>(&e.scene()->roots());
    return nullptr;
}

int Entity::GetSiblingIndex() const {
    auto* list = SiblingList(const_cast<Entity&>(*this));
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == this) return static_cast<int>(i);
    return 0;
}

void Entity::SetSiblingIndex(int index) {
    auto* list = SiblingList(*this);
    if (!list) return;
    int from = GetSiblingIndex();
    // The index is the position wanted in the finished list. Moving A to 2 in A, B, C, D first
    // leaves B, C, D and then gives B, C, A, D. Clamping to the old size minus one keeps the
    // insert within the shortened list.
    int to = std::clamp(index, 0, static_cast<int>(list->size()) - 1);
    if (from == to) return;
    auto self = std::move((*list)[from]);
    list->erase(list->begin() + from);
    list->insert(list->begin() + to, std::move(self));
    if (Engine* engine = Engine::Current()) engine->NoteStructureChange(*this);
}

bool Entity::IsDescendantOf(const Entity& other) const {
    for (const Entity* e = parent_; e; e = e->parent_)
        if (e == &other) return true;
    return false;
}

void Entity::SetParent(Entity* newParent, bool worldPositionStays) {
    if (newParent == parent_ || newParent == this) return;
    // Such a move would close a loop in which the entities own each other, cut off from every
    // scene.
    if (newParent && newParent->IsDescendantOf(*this)) {
        Log::Warning("SetParent: an entity cannot become a child of its own descendant", this);
        return;
    }
    // World values must be read now: once parent_ changes, the same calls would answer relative to
    // the new parent.
    Vec3 pos = transform_->position();
    Quat rot = transform_->rotation();
    Vec3 scale = transform_->lossyScale();
    bool wasActive = activeInHierarchy();
    if (Engine* engine = Engine::Current()) engine->NoteStructureChange(*this); // the tree it leaves

    auto* from = SiblingList(*this);
    std::unique_ptr<Entity> self;
    if (from) {
        auto it = std::find_if(from->begin(), from->end(), [this](auto& p) { return p.get() == this; });
        self = std::move(*it);
        from->erase(it);
    }
    // Clearing the parent keeps the entity in its current scene, as a root there.
    Scene* targetScene = newParent ? newParent->scene_ : scene_;
    if (!targetScene) {
        if (Engine* eng = Engine::Current()) targetScene = eng->scenes().GetActiveScene();
    }
    parent_ = newParent;
    HierarchyChanged();
    // Reported a second time because the ancestors are now the new ones, and their tree versions
    // must change as well.
    if (Engine* engine = Engine::Current()) engine->NoteStructureChange(*this);
    // Every entity stores its own scene pointer, so the whole subtree has to be updated.
    std::vector<Entity*> stack{this};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->scene_ = targetScene;
        for (auto& c : e->children_) stack.push_back(c.get());
    }
    if (newParent) newParent->children_.push_back(std::move(self));
    else if (targetScene) targetScene->roots_.push_back(std::move(self));

    if (worldPositionStays) {
        transform_->SetPosition(pos);
        transform_->SetRotation(rot);
        // The local scale is the old world scale divided by the new parent's: 6 under a parent of
        // 2 becomes 3. On an axis where the parent's scale is 0, the world scale is used as it is,
        // to avoid dividing by zero.
        Vec3 ps = newParent ? newParent->transform().lossyScale() : Vec3(1.f);
        transform_->SetLocalScale(Vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                                       ps.z != 0 ? scale.z / ps.z : scale.z));
    }
    // Hooks run last, when ownership, scene and placement are settled, since they may look at or
    // change the tree.
    bool nowActive = activeInHierarchy();
    if (wasActive != nowActive && awoken_)
        if (Engine* eng = Engine::Current()) eng->OnActiveChanged(*this, nowActive);
}

std::string Entity::Path() const {
    std::string p = Name();
    for (const Entity* e = parent_; e; e = e->parent_) p = e->Name() + "/" + p;
    return p;
}

// Walks the path one part at a time, looking at direct children only and including inactive ones.
// The first child with a matching name is taken with no going back, so a later namesake is not
// tried. "Arm//Hand/.." goes to Arm, skips the empty part, enters Hand and returns to Arm. An
// empty path gives this entity, and ".." above the root gives null.
Entity* Entity::FindChild(std::string_view path) const {
    const Entity* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            cur = cur->parent_;
            continue;
        }
        const Entity* next = nullptr;
        for (auto& c : cur->children_)
            if (!c->IsDestroyed() && c->Name() == part) {
                next = c.get();
                break;
            }
        cur = next;
    }
    return const_cast<Entity*>(cur);
}

Component* Entity::AddComponent(const TypeInfo& type) {
    if (!type.IsA(Component::StaticType()) || !type.CanCreate()) {
        Log::Error("AddComponent: " + type.Name() + " is not a component that can be created", this);
        return nullptr;
    }
    // An entity has exactly one Transform, so asking for another returns the existing one.
    if (&type == &Transform::StaticType()) return transform_;
    auto obj = type.Create();
    auto* c = static_cast<Component*>(obj.release());
    c->entity_ = this;
    c->SetName(Name());
    components_.emplace_back(c);
    // A remembered "not found" for this type would now be wrong, and it must go before the engine
    // is told, because hooks may ask for the new component.
    ForgetFoundComponents();
    if (Engine* engine = Engine::Current()) engine->OnComponentAdded(*c);
    return c;
}

Component* Entity::GetComponent(const TypeInfo& type) const {
    // The last two answers are kept by type, misses included. A remembered component that has
    // since been destroyed is passed over, and the full search below runs instead.
    for (const FoundComponent& f : found_)
        if (f.type == &type && (!f.component || !f.component->IsDestroyed())) return f.component;
    Component* found = nullptr;
    for (auto& c : components_)
        if (!c->IsDestroyed() && c->GetType().IsA(type)) {
            found = c.get();
            break;
        }
    found_[foundNext_] = {&type, found};
    // Switches between 0 and 1, so the older of the two answers is overwritten next time.
    foundNext_ ^= 1;
    return found;
}

// Starts with this entity itself and pays no attention to whether the entities are active.
Component* Entity::GetComponentInParent(const TypeInfo& type) const {
    for (const Entity* e = this; e; e = e->parent_)
        if (Component* c = e->GetComponent(type)) return c;
    return nullptr;
}

Component* Entity::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (Component* c = GetComponent(type)) return c;
    for (auto& ch : children_) {
        // The ancestors are already known to be active here, so the child's own switch decides.
        if (ch->IsDestroyed() || (!includeInactive && !ch->activeSelf_)) continue;
        if (Component* c = ch->GetComponentInChildren(type, includeInactive)) return c;
    }
    return nullptr;
}

// Appends to out without clearing it, parents before their children.
void Entity::GetComponentsInChildren(const TypeInfo& type, bool includeInactive, std::vector<Component*>& out) const {
    if (IsDestroyed() || (!includeInactive && !activeInHierarchy())) return;
    for (auto& c : components_)
        if (!c->IsDestroyed() && c->GetType().IsA(type)) out.push_back(c.get());
    for (auto& ch : children_) {
        if (!includeInactive && !ch->activeSelf_) continue;
        ch->GetComponentsInChildren(type, includeInactive, out);
    }
}

bool Entity::SendMessage(std::string_view op, std::span<const Value> args) {
    bool any = false;
    // Handlers may add or destroy components; walk a snapshot.
    std::vector<Ref<Component>> snapshot;
    for (auto& c : components_) snapshot.emplace_back(c.get());
    for (auto& r : snapshot) {
        Component* c = r.Get();
        // An earlier handler may have removed this component, which leaves its Ref empty.
        // Components without an operation of this name and argument count are skipped silently;
        // only a call that fails is logged.
        if (!c || !c->GetType().FindOperation(op, static_cast<int>(args.size()))) continue;
        std::string err;
        if (CallOperation(*c, op, args, &err)) any = true;
        else Log::Warning("SendMessage " + std::string(op) + ": " + err, this);
    }
    return any;
}

bool Entity::BroadcastMessage(std::string_view op, std::span<const Value> args) {
    // The receivers are gathered before any handler runs, so handlers may change the tree. An
    // entity switched off by an earlier handler still gets the message, but one that is gone does
    // not.
    std::vector<Ref<Entity>> all;
    std::vector<Entity*> stack{this};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e->IsDestroyed() || !e->activeInHierarchy()) continue;
        all.emplace_back(e);
        // Pushed in reverse so that the first child is popped first. A root with children A and B,
        // where A has child A1, is visited as root, A, A1, B.
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) stack.push_back(it->get());
    }
    bool any = false;
    for (auto& r : all)
        if (Entity* e = r.Get()) any |= e->SendMessage(op, args);
    return any;
}

// Stops at the first entity where a handler ran successfully; inactive ones are passed over on the
// way up.
bool Entity::SendMessageUpwards(std::string_view op, std::span<const Value> args) {
    for (Entity* e = this; e; e = e->parent_)
        if (!e->IsDestroyed() && e->activeInHierarchy() && e->SendMessage(op, args)) return true;
    return false;
}

VEL_REGISTER(Entity) { t.Operation("SetActive", &Entity::SetActive); }

// ---------------------------------------------------------------- free functions

void Destroy(Object* object, float delay) {
    // A repeated request for an object already destroyed does nothing.
    if (!object || object->IsDestroyed()) return;
    if (Engine* e = Engine::Current()) e->RequestDestroy(*object, delay);
}

void DontDestroyOnLoad(Entity* entity) {
    if (!entity || entity->IsDestroyed()) return;
    if (Engine* engine = Engine::Current()) engine->scenes().MakePersistent(*entity);
}

void ForEachLoadedEntity(const std::function<bool(Entity&)>& visit) {
    Engine* engine = Engine::Current();
    if (!engine) return;
    for (Scene* s : engine->scenes().LoadedScenes()) {
        std::vector<Entity*> stack;
        for (auto it = s->roots().rbegin(); it != s->roots().rend(); ++it) stack.push_back(it->get());
        while (!stack.empty()) {
            Entity* e = stack.back();
            stack.pop_back();
            if (e->IsDestroyed()) continue;
            // Returning true from visit ends the whole walk, including the scenes still to come.
            if (visit(*e)) return;
            for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) stack.push_back(it->get());
        }
    }
}

namespace {
// As ForEachLoadedEntity, over the active entities only: an inactive entity's subtree is never
// walked, so every entity visited is active in its hierarchy.
template <class Visit> void ForEachActiveEntity(Visit&& visit) {
    Engine* engine = Engine::Current();
    if (!engine) return;
    std::vector<Entity*> stack;
    for (Scene* s : engine->scenes().LoadedScenes()) {
        stack.clear();
        for (auto it = s->roots().rbegin(); it != s->roots().rend(); ++it) stack.push_back(it->get());
        while (!stack.empty()) {
            Entity* e = stack.back();
            stack.pop_back();
            if (e->IsDestroyed() || !e->activeSelf()) continue;
            if (visit(*e)) return;
            for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) stack.push_back(it->get());
        }
    }
}
} // namespace

Entity* FindEntity(std::string_view nameOrPath) {
    Entity* found = nullptr;
    if (nameOrPath.find('/') != std::string_view::npos) {
        Engine* engine = Engine::Current();
        if (!engine) return nullptr;
        // A path search in one scene may land on an inactive entity; it is then rejected and the
        // next scene is tried.
        for (Scene* s : engine->scenes().LoadedScenes())
            if (Entity* e = s->FindPath(nameOrPath); e && e->activeInHierarchy()) return e;
        return nullptr;
    }
    ForEachActiveEntity([&](Entity& e) {
        if (e.Name() == nameOrPath) {
            found = &e;
            return true;
        }
        return false;
    });
    return found;
}

Entity* FindWithTag(std::string_view tag) {
    Entity* found = nullptr;
    ForEachActiveEntity([&](Entity& e) {
        if (e.CompareTag(tag)) {
            found = &e;
            return true;
        }
        return false;
    });
    return found;
}

namespace {
// The last answer for each tag, kept while the tree stays as it was (scanners ask every few
// frames, and the search walks every entity).
struct TagSearches {
    struct Answer {
        // The engine's version starts at 1 and counts up, so 0 marks an answer not yet worked out.
        uint64_t structure = 0;
        std::vector<Entity*> found;
    };
    // Together with std::equal_to<>, this lets the map be searched with a string_view without
    // building a std::string for each lookup.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Answer, Hash, std::equal_to<>> byTag;
};
} // namespace

std::vector<Entity*> FindEntitiesWithTag(std::string_view tag) {
    Engine* engine = Engine::Current();
    if (!engine) return {};
    auto& byTag = engine->Service<TagSearches>().byTag;
    auto it = byTag.find(tag);
    if (it == byTag.end()) {
        if (byTag.size() >= 64) byTag.clear(); // tags made up at run time should not pile up
        it = byTag.emplace(std::string(tag), TagSearches::Answer{}).first;
    } else if (it->second.structure == engine->structureVersion()) {
        // The stored plain pointers are handed out only while the version matches, since any
        // entity created, destroyed, moved, switched or retagged changes it.
        return it->second.found;
    }
    std::vector<Entity*> out;
    ForEachActiveEntity([&](Entity& e) {
        if (e.CompareTag(tag)) out.push_back(&e);
        return false;
    });
    it->second.structure = engine->structureVersion();
    it->second.found = out;
    return out;
}

Component* FindObjectOfType(const TypeInfo& type, bool includeInactive) {
    Component* found = nullptr;
    ForEachLoadedEntity([&](Entity& e) {
        // False means "carry on", so an inactive entity is passed over without ending the search.
        if (!includeInactive && !e.activeInHierarchy()) return false;
        for (auto& c : e.components())
            if (!c->IsDestroyed() && c->GetType().IsA(type)) {
                found = c.get();
                return true;
            }
        return false;
    });
    return found;
}

// Appends matches to out in scene and tree order, without clearing what it already holds.
void FindObjectsOfType(const TypeInfo& type, bool includeInactive, std::vector<Component*>& out) {
    ForEachLoadedEntity([&](Entity& e) {
        if (!includeInactive && !e.activeInHierarchy()) return false;
        for (auto& c : e.components())
            if (!c->IsDestroyed() && c->GetType().IsA(type))
                out.push_back(c.get());
        return false;
    });
}

} // namespace vel
