#pragma once
// Private to the state-machine files of fsm: a script as read from data, and its reader.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Reflect.h"
#include "platform/fsm/FsmAction.h"
#include "platform/fsm/FsmVariables.h"

namespace vel {

struct FsmCondition {
    enum class Kind { Field, Var, Pref, Active, Gone, All, Any, Not };
    enum class Op { Truthy, Lt, Le, Gt, Ge, Eq, Ne };
    Kind kind = Kind::Var;
    Op op = Op::Truthy;
    FsmValue value;
    FsmTarget target;          // Field (the holder), Active, Gone
    FsmFieldPath field;        // Field
    std::string name;          // Var, Pref
    FsmType prefType = FsmType::Int;
    Value prefDefault;         // Pref
    bool angle = false, abs = false;
    std::vector<FsmCondition> children;
    std::string place;         // where it was written, for messages
    mutable bool warned = false;
};

struct FsmTransition {
    enum class Kind { Event, When, After };
    Kind kind = Kind::Event;
    std::string event;
    FsmCondition when;
    float holdFor = 0;   // When: seconds the condition must hold
    float after = 0;     // After
    bool realTime = false;
    std::string to;
    int toIndex = -1;
    double holdSince = -1; // When with holdFor: since when the condition holds
    size_t origin = 0;     // its index in the data, for messages
};

struct FsmActionSlot {
    std::unique_ptr<FsmAction> action;
    std::string name;
    bool background = false;
    // Parameters bound to variables: the field and the variable's name.
    std::vector<std::pair<const FieldInfo*, std::string>> bound;
    bool entered = false;
};

struct FsmStateDef {
    std::string name;
    std::string description;
    std::vector<FsmActionSlot> actions;
    std::vector<FsmTransition> transitions;
    size_t origin = 0; // its index in the data
};

struct FsmVarDecl {
    std::string name;
    FsmType type = FsmType::Int;
    Value value;
};

struct FsmListen {
    FsmTarget target;
    std::string event;  // the bound-event field's name
    std::string send;   // the event the machine hears
    Ref<Object> subscribedTo;
    int subscription = 0;
};

struct FsmScriptDef {
    std::vector<FsmStateDef> states;
    int start = -1;
    std::vector<FsmTransition> global;
    std::vector<FsmVarDecl> variables;
    std::vector<FsmVarDecl> globals;
    std::vector<FsmListen> listen;
    int FindState(std::string_view name) const;
};

// Reads a script; every problem goes to ctx (its place extended into the script). Null when
// the text is no script at all.
std::shared_ptr<FsmScriptDef> ReadFsmScript(const Json& j, const LoadContext& ctx);

// Reading the parts that built-in actions share with conditions.
bool ReadFsmTarget(const Json& j, FsmTarget& out, std::string& err);
bool ReadFsmValue(const Json& j, FsmValue& out, std::string& err);
bool ReadFsmFieldPath(const Json& j, FsmFieldPath& out, std::string& err);
Json WriteFsmTarget(const FsmTarget& t);
Json WriteFsmValue(const FsmValue& v);

// JSON of a plain value and back: numbers, true/false, text (a list of numbers for vectors).
bool JsonToPlainValue(const Json& j, Value& out);
Json PlainValueToJson(const Value& v);

} // namespace vel

namespace vel {

// A component's field (one element of a vector field when the path names one) as a plain value.
bool ReadComponentField(Component& holder, const FsmFieldPath& field, Value& out, std::string& err);
bool WriteComponentField(Component& holder, const FsmFieldPath& field, const Value& value, std::string& err);

// The entity or component a target names in the loaded scenes, for the machine `self`
// belongs to; the cache first. Null when there is none.
Object* ResolveFsmTarget(const FsmTarget& t, StateMachine& machine);
// The component holding `field`: on the target's entity, or the first of its type in the
// loaded scenes when the target is empty.
Component* ResolveFieldHolder(const FsmTarget& t, const FsmFieldPath& field, StateMachine& machine);
// An entity by path in any loaded scene (active or not).
Entity* FindEntityByPath(std::string_view path);

} // namespace vel
