#pragma once
// State actions: what a state of a state machine does. Built-in actions and the ones game
// code adds are reflected types derived from FsmAction, so a script sets their parameters by
// field name like any component's (StateMachine.h has the script format). Game code adds one
// by deriving, registering its fields and naming it for scripts:
//
//   class Description2Notice : public FsmAction {
//       VEL_OBJECT(Description2Notice, FsmAction)
//   public:
//       bool doLogging = false;
//       void OnEnter() override { ...; Finish(); }
//   };
//   VEL_REGISTER(Description2Notice) { VEL_FIELD(doLogging); }
//   VEL_FSM_ACTION(Description2Notice);
//
// Lifecycle: OnEnter when the action starts (when its state is entered, after the actions
// before it), OnUpdate once a frame from the next frame on until it calls Finish, and
// OnExit for every action that was entered, when its state is left.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/TypeInfo.h"
#include "platform/core/Value.h"

namespace vel {

class Component;
class Entity;
class StateMachine;
struct FsmStateDef;

// Something in the loaded scenes an action or a condition works on. In data: a path string,
// or {"path": p} / {"tag": t} / {"self": true}, each optionally with "type": a component type
// (taken on that entity, or in its children with "children": true); {"type": T} alone is the
// first T of the loaded scenes. Searches by tag or type see active entities only unless
// "inactive": true.
struct FsmTarget {
    std::string path;
    std::string tag;
    const TypeInfo* type = nullptr;
    bool self = false;
    bool children = false;
    bool inactive = false;

    bool empty() const { return path.empty() && tag.empty() && !type && !self; }
    // "path 'HUD/Stall' (Text)" and the like, for messages.
    std::string Describe() const;

    // The object last found; searched again whenever it reads as none.
    mutable Ref<Object> cached;
};

// A parameter value: a literal, a variable ({"var": "name"}) read when the action runs, or
// an object ({"target": ...}, see FsmTarget).
struct FsmValue {
    Value literal;
    std::string var;
    bool isTarget = false;
    FsmTarget target;
    bool given = false; // it appeared in the data
};

// A reflected field of a component: "Type.field", or "Type.field.x" for one element of a
// vector field (x, y, z, w).
struct FsmFieldPath {
    const TypeInfo* type = nullptr;
    std::string field;
    int element = -1;
    std::string text; // as written
    bool empty() const { return type == nullptr; }
};

// Where an event goes: "self" (the default), "all" (every machine of the engine), an entity
// path (every machine on it and below it), or {"path": p, "machine": name} for the machines
// of that name there.
struct FsmEventTarget {
    enum class Kind { Self, All, Path } kind = Kind::Self;
    std::string path;
    std::string machine;
};

class FsmAction : public Object {
    VEL_OBJECT(FsmAction, Object)
public:
    virtual void OnEnter() {}
    virtual void OnUpdate() {}
    virtual void OnExit() {}
    // When the machine starts: an action that works on something in the scenes looks for it
    // here, so what the mission scene holds is found before the first state runs.
    virtual void OnMachineStart() {}

    void Finish() { finished_ = true; }
    bool finished() const { return finished_; }

    StateMachine& machine() const { return *machine_; }
    const std::string& stateName() const;
    // The description written with the state in the script.
    const std::string& stateDescription() const;

    // The value now: the literal, the variable's current value, or the object found (none
    // when the variable or the object is missing; a warning says which).
    Value Read(const FsmValue& v) const;
    // The entity or component the target names (searched again when it reads as none);
    // null with a warning when there is none.
    Object* Find(const FsmTarget& target) const;
    // The component holding a field: the target's (or the first of the field's type in the
    // loaded scenes when the target is empty). Null with a warning.
    Component* FindFieldHolder(const FsmTarget& target, const FsmFieldPath& field) const;
    // Logs with the machine, the state and the action named.
    void Warn(const std::string& text) const;
    void Info(const std::string& text) const;

private:
    friend class StateMachine;
    StateMachine* machine_ = nullptr;
    const FsmStateDef* state_ = nullptr;
    std::string label_; // the action's name in the script
    bool finished_ = false;
    long long enteredFrame_ = -1;
};

// The action names scripts use, each to its reflected type (derived from FsmAction).
bool RegisterFsmAction(const std::string& name, const TypeInfo& type);
const TypeInfo* FindFsmAction(std::string_view name);
std::vector<std::string> FsmActionNames();

} // namespace vel

// After a VEL_REGISTER block: scripts name the action by its type name.
#define VEL_FSM_ACTION(T)                                                                                      \
    [[maybe_unused]] static const bool velFsmAction_##T = ::vel::RegisterFsmAction(#T, T::StaticType())
// The same under another name (built-in actions with short names).
#define VEL_FSM_ACTION_NAMED(T, name)                                                                          \
    [[maybe_unused]] static const bool velFsmAction_##T = ::vel::RegisterFsmAction(name, T::StaticType())
