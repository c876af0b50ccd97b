#pragma once
// Entity: a named node of the scene tree with a Transform, a tag, a layer, an
// active flag, a parent and ordered children; it owns its components.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"

namespace vel {

class Scene;
class Engine;

class Transform final : public Component {
    VEL_OBJECT(Transform, Component)
public:
    // Local pose, relative to the parent.
    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    Vec3 localEulerAngles() const;
    void SetLocalPosition(Vec3 p) {
        localPosition_ = p;
        MarkDirty();
    }
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s) {
        localScale_ = s;
        MarkDirty();
    }
    void SetLocalEulerAngles(Vec3 e);

    // World pose.
    Vec3 position() const;
    Quat rotation() const;
    Vec3 eulerAngles() const;
    Vec3 lossyScale() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetEulerAngles(Vec3 e);
    void SetPositionAndRotation(Vec3 p, Quat q);

    Vec3 forward() const;
    Vec3 right() const;
    Vec3 up() const;

    // Points carry position, rotation and scale; directions only rotation; vectors rotation and scale.
    Vec3 TransformPoint(Vec3 p) const;
    Vec3 InverseTransformPoint(Vec3 p) const;
    Vec3 TransformDirection(Vec3 d) const;
    Vec3 InverseTransformDirection(Vec3 d) const;
    Vec3 TransformVector(Vec3 v) const;
    Vec3 InverseTransformVector(Vec3 v) const;
    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;

    enum class Space { Self, World };
    void Translate(Vec3 delta, Space space = Space::Self);
    void Rotate(Vec3 eulers, Space space = Space::Self);
    void Rotate(Vec3 axis, float angle, Space space = Space::Self);
    void LookAt(Vec3 worldPoint, Vec3 worldUp = Vec3(0, 1, 0));
    void LookAt(const Transform& target, Vec3 worldUp = Vec3(0, 1, 0)) { LookAt(target.position(), worldUp); }

    // Hierarchy, forwarded to the entity.
    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* root() const;
    int childCount() const;
    Transform* GetChild(int index) const;
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling();
    void SetAsLastSibling();
    bool IsChildOf(const Transform& other) const;

    // Counts changes to the local pose (position, rotation, scale, parent): the world pose of a
    // transform is unchanged while the sum of these over it and its ancestors is.
    uint64_t localVersion() const { return localVersion_; }

private:
    friend class Entity;
    // The world pose is worked out from the parent's when asked and kept until this transform
    // or one above it changes. A changed transform marks its descendants too (a marked one's
    // descendants are all marked already). The world rotation has a mark of its own, so asking
    // for directions does not build the matrix. The local matrix is kept until the local pose
    // changes, so a moving parent costs its children one product each.
    void MarkDirty() {
        ++localVersion_;
        localDirty_ = true;
        MarkMoved();
    }
    void MarkMoved() {
        if (!dirty_ || !rotationDirty_) MarkTreeDirty();
    }
    void MarkTreeDirty();
    void Refresh() const;
    void RefreshRotation() const;

    Vec3 localPosition_{0.f};
    Quat localRotation_{1.f, 0.f, 0.f, 0.f};
    Vec3 localScale_{1.f};
    uint64_t localVersion_ = 0;
    mutable Mat4 local_{1.f};
    mutable Mat4 world_{1.f};
    mutable Mat4 inverse_{1.f}; // of world_, worked out when first asked after a change
    mutable Quat worldRotation_{1.f, 0.f, 0.f, 0.f};
    mutable Vec3 eulerAngles_{0.f}; // of worldRotation_, worked out when first asked after a change
    mutable bool dirty_ = true;
    mutable bool rotationDirty_ = true;
    mutable bool eulerDirty_ = true; // set with rotationDirty_
    mutable bool localDirty_ = true;
    mutable bool inverseDirty_ = true;
};

class Entity final : public Object {
    VEL_OBJECT(Entity, Object)
public:
    ~Entity() override;

    // Creates an entity in the active scene of the current engine (or under a parent).
    static Entity* Create(std::string name, Entity* parent = nullptr);

    Transform& transform() { return *transform_; }
    const Transform& transform() const { return *transform_; }

    const std::string& tag() const { return tag_; }
    void SetTag(std::string t);
    bool CompareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void SetLayer(int l) { layer_ = l; }

    // The engine's structure version when this entity, a component on it or anything below it
    // last changed (created, destroyed, moved, switched on or off, retagged).
    uint64_t treeVersion() const { return treeVersion_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const {
        return activityKnown_ ? activeInHierarchy_ : WorkOutActivity();
    }
    void SetActive(bool active);

    Scene* scene() const { return scene_; }
    Entity* parent() const { return parent_; }
    Entity* root();
    const std::vector<std::unique_ptr<Entity>>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    // Re-parents; keeps the world pose when asked, else keeps the local values.
    void SetParent(Entity* newParent, bool worldPositionStays = true);
    bool IsDescendantOf(const Entity& other) const;
    // Path from the scene root, names joined with '/'.
    std::string Path() const;
    // Finds a descendant by a relative path "Child/Grandchild".
    Entity* FindChild(std::string_view path) const;

    // Components.
    Component* AddComponent(const TypeInfo& type);
    template <class T> T* AddComponent();
    Component* GetComponent(const TypeInfo& type) const;
    template <class T> T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInParent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    Component* GetComponentInParent(const TypeInfo& type) const;
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    void GetComponentsInChildren(const TypeInfo& type, bool includeInactive, std::vector<Component*>& out) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Named messages: to every component of this entity, to this entity and all of its
    // descendants, or upwards to the first entity that handles it. Returns whether any handler ran.
    bool SendMessage(std::string_view op, std::span<const Value> args = {});
    bool BroadcastMessage(std::string_view op, std::span<const Value> args = {});
    bool SendMessageUpwards(std::string_view op, std::span<const Value> args = {});

    // Engine bookkeeping.
    bool awoken() const { return awoken_; }

private:
    friend class Engine;
    friend class Scene;
    friend class SceneLoader;
    friend class SceneManager;
    friend class Transform;
    explicit Entity(std::string name);
    static std::unique_ptr<Entity> MakeDetached(std::string name);
    bool WorkOutActivity() const;
    // The parent or an own flag changed: what is worked out from them is worked out again.
    void HierarchyChanged();
    void ForgetActivity();

    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    mutable bool activityKnown_ = false; // activeInHierarchy_ holds; cleared down the tree on changes
    mutable bool activeInHierarchy_ = true;
    bool awoken_ = false; // the tree has been brought to life (Awake ran or will when active)
    uint64_t treeVersion_ = 0;
    Scene* scene_ = nullptr;
    Entity* parent_ = nullptr;
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Entity>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    // The last answers of GetComponent. Components are only ever added at the end, so an answer
    // holds while its component lives (a none, until one is added); adding or removing a
    // component forgets them all.
    struct FoundComponent {
        const TypeInfo* type = nullptr;
        Component* component = nullptr;
    };
    mutable FoundComponent found_[2];
    mutable uint8_t foundNext_ = 0;
    void ForgetFoundComponents() { found_[0] = found_[1] = FoundComponent{}; }
};

// Destroys an object (entity, component or asset instance) at the end of the frame, or after a
// delay in seconds. It reads as none from the moment the destruction takes effect.
void Destroy(Object* object, float delay = 0.f);
// Keeps an entity (a root) alive across single scene loads.
void DontDestroyOnLoad(Entity* entity);

// Visits every live entity of the loaded scenes, depth first in child order, until `visit` returns true.
void ForEachLoadedEntity(const std::function<bool(Entity&)>& visit);

// Scene-wide searches over all loaded scenes.
Entity* FindEntity(std::string_view nameOrPath);              // active entities only
Entity* FindWithTag(std::string_view tag);                    // active entities only
std::vector<Entity*> FindEntitiesWithTag(std::string_view tag);
Component* FindObjectOfType(const TypeInfo& type, bool includeInactive = false);
void FindObjectsOfType(const TypeInfo& type, bool includeInactive, std::vector<Component*>& out);
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    return static_cast<T*>(FindObjectOfType(T::StaticType(), includeInactive));
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<Component*> tmp;
    FindObjectsOfType(T::StaticType(), includeInactive, tmp);
    std::vector<T*> out;
    out.reserve(tmp.size());
    for (auto* c : tmp) out.push_back(static_cast<T*>(c));
    return out;
}

// ---- template definitions

template <class T>
T* Entity::AddComponent() {
    return static_cast<T*>(AddComponent(T::StaticType()));
}
template <class T>
std::vector<T*> Entity::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->IsDestroyed() && c->GetType().IsA(T::StaticType())) out.push_back(static_cast<T*>(c.get()));
    return out;
}
template <class T>
T* Entity::GetComponentInParent() const {
    return static_cast<T*>(GetComponentInParent(T::StaticType()));
}
template <class T>
T* Entity::GetComponentInChildren(bool includeInactive) const {
    return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
}
template <class T>
std::vector<T*> Entity::GetComponentsInChildren(bool includeInactive) const {
    std::vector<Component*> tmp;
    GetComponentsInChildren(T::StaticType(), includeInactive, tmp);
    std::vector<T*> out;
    out.reserve(tmp.size());
    for (auto* c : tmp) out.push_back(static_cast<T*>(c));
    return out;
}

template <class T> T* Component::GetComponent() const { return entity_->GetComponent<T>(); }
template <class T> std::vector<T*> Component::GetComponents() const { return entity_->GetComponents<T>(); }
template <class T> T* Component::GetComponentInParent() const { return entity_->GetComponentInParent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool inc) const {
    return entity_->GetComponentInChildren<T>(inc);
}
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool inc) const {
    return entity_->GetComponentsInChildren<T>(inc);
}
inline Transform& Component::transform() const { return entity_->transform(); }
inline const std::string& Component::tag() const { return entity_->tag(); }
inline bool Component::CompareTag(std::string_view t) const { return entity_->CompareTag(t); }

} // namespace vel
