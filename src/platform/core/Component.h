#pragma once
// Component: behaviour attached to an entity. The engine calls its hooks at fixed
// moments of the frame (see Engine.h for the order).
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/TypeInfo.h"

namespace vel {

class Entity;
class Transform;
class Collider;   // platform/physics
struct Collision; // platform/physics
class Routine;
struct RoutineId {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class Component : public Object {
    VEL_OBJECT(Component, Object)
public:
    Component() = default;
    ~Component() override;

    Entity& entity() const { return *entity_; }
    Transform& transform() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    // Enabled flag of the component; hooks run only while enabled and the entity is active.
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool IsActiveAndEnabled() const;

    // Partner lookups, forwarded to the entity.
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInParent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

    // Routines (coroutines) owned by this component; they stop when its entity is
    // deactivated or destroyed, or the component is destroyed.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // Delayed calls of a public operation by name (no arguments), on scaled time or real time.
    void Invoke(const std::string& op, float delay);
    void InvokeRepeating(const std::string& op, float firstDelay, float period);
    void InvokeRealtime(const std::string& op, float delay);
    void CancelInvoke(const std::string& op);
    void CancelInvoke();
    bool IsInvoking(const std::string& op) const;

    // Named messages: call `op` on every component of the entity that has it.
    void SendMessage(std::string_view op, std::span<const Value> args = {});

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnGUI() {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnCollisionExit(const Collision&) {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}

    // Engine bookkeeping.
    bool awoken() const { return awoken_; }
    bool started() const { return started_; }
    bool enableNotified() const { return enableNotified_; }

private:
    friend class Entity;
    friend class Engine;
    friend class SceneLoader;
    Entity* entity_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableNotified_ = false; // OnEnable ran and OnDisable has not yet
    bool registered_ = false;      // in the engine's lists below
    int hookSlots_[4] = {-1, -1, -1, -1}; // places in the engine's list of each hook it has
    int startSlot_ = -1;                  // place in the engine's list of components to start
};

} // namespace vel
