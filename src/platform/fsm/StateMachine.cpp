// The state-machine runtime: states, their actions, events, transitions and variables.
#include "platform/fsm/StateMachine.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/fsm/FsmReflect.h"
#include "platform/math/Format.h"
#include "platform/math/Math.h"
#include "platform/prefs/Prefs.h"

namespace vel {

namespace {

// What the machines of one engine share: the global variables and the list of machines.
struct FsmRuntime {
    FsmVariables globals;
    // Awake appends here, so the order is creation order. OnDestroy does not take a machine off
    // the list; All() sweeps out the references that have gone null.
    std::vector<Ref<StateMachine>> machines;
};

// Null when no engine is current, so each caller tests the result before it touches the shared
// data.
FsmRuntime* Runtime() {
    Engine* e = Engine::Current();
    return e ? &e->Service<FsmRuntime>() : nullptr;
}

// The table lives inside the function so that it is built on the first call. A registration that
// runs during static initialisation therefore finds it ready, whatever the order of the source
// files. The transparent comparator lets a string_view be looked up without making a string.
std::map<std::string, const TypeInfo*, std::less<>>& ActionTable() {
    static std::map<std::string, const TypeInfo*, std::less<>> table;
    return table;
}

constexpr size_t kHistory = 64;

} // namespace

// ---------------------------------------------------------------- action names

bool RegisterFsmAction(const std::string& name, const TypeInfo& type) {
    // Registering a name again replaces the earlier type. Only the address is kept, so the
    // TypeInfo has to outlive the table.
    ActionTable()[name] = &type;
    return true;
}

const TypeInfo* FindFsmAction(std::string_view name) {
    auto it = ActionTable().find(name);
    return it == ActionTable().end() ? nullptr : it->second;
}

// The names come out sorted, because the table is an ordered map.
std::vector<std::string> FsmActionNames() {
    std::vector<std::string> out;
    for (auto& [name, type] : ActionTable()) out.push_back(name);
    return out;
}

// ---------------------------------------------------------------- targets and fields

Entity* FindEntityByPath(std::string_view path) {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    // Scenes are tried in the order the engine lists them, so when two hold the same path the
    // earlier one wins.
    for (Scene* s : engine->scenes().LoadedScenes())
        if (Entity* e = s->FindPath(path)) return e;
    return nullptr;
}

namespace {

Entity* FindTagged(const std::string& tag, bool inactive) {
    if (!inactive) return FindWithTag(tag);
    Entity* found = nullptr;
    ForEachLoadedEntity([&](Entity& e) {
        if (e.CompareTag(tag)) found = &e;
        return found != nullptr;
    });
    return found;
}

} // namespace

Object* ResolveFsmTarget(const FsmTarget& t, StateMachine& machine) {
    // A target stays with the object it first found for as long as that object lives, even if the
    // path or tag would lead elsewhere by now. Once the reference goes null the search below runs
    // again.
    if (Object* o = t.cached.Get()) return o;
    Entity* e = nullptr;
    if (t.self) e = &machine.entity();
    else if (!t.path.empty()) e = FindEntityByPath(t.path);
    else if (!t.tag.empty()) e = FindTagged(t.tag, t.inactive);
    Object* found = e;
    // With a type given, the result is the component or nothing; the entity is not returned in its
    // place. The search through all loaded objects is for targets that name a type alone, so a
    // path that leads nowhere does not fall back to some other object of that type.
    if (t.type) {
        Component* c = nullptr;
        if (e) c = t.children ? e->GetComponentInChildren(*t.type, true) : e->GetComponent(*t.type);
        else if (!t.self && t.path.empty() && t.tag.empty()) c = FindObjectOfType(*t.type, t.inactive);
        found = c;
    }
    // A miss stores null, which leaves the cache empty, so the next call searches again. That is
    // how objects that appear later are found.
    t.cached = found;
    return found;
}

// Finds the component that owns the field. An empty target means "the first object of the field's
// type": a temporary target carries that type, and its cache is copied in from `t` and back out,
// so a condition polled each frame does not search the scenes each time.
Component* ResolveFieldHolder(const FsmTarget& t, const FsmFieldPath& field, StateMachine& machine) {
    if (field.empty()) return nullptr;
    if (t.empty()) {
        FsmTarget byType;
        byType.type = field.type;
        byType.cached = t.cached;
        Object* o = ResolveFsmTarget(byType, machine);
        t.cached = byType.cached;
        return dynamic_cast<Component*>(o);
    }
    Object* o = ResolveFsmTarget(t, machine);
    if (auto* c = dynamic_cast<Component*>(o)) {
        // A component that already is of the field's type, or derived from it, is taken as it
        // stands. Any other component only marks the entity to look on, so a target naming one
        // component can reach a field of its neighbour.
        if (c->GetType().IsA(*field.type)) return c;
        o = &c->entity();
    }
    auto* e = dynamic_cast<Entity*>(o);
    if (!e) return nullptr;
    Component* c = t.children ? e->GetComponentInChildren(*field.type, true) : e->GetComponent(*field.type);
    return c;
}

bool ReadComponentField(Component& holder, const FsmFieldPath& field, Value& out, std::string& err) {
    const FieldInfo* f = holder.GetType().FindField(field.field);
    // The names are seen from the field's side: `write` puts the field out as Json and `read`
    // takes Json in. Reading a component's field therefore needs `write`.
    if (!f || !f->write) {
        err = holder.GetType().Name() + " has no field '" + field.field + "'";
        return false;
    }
    Json j;
    f->write(holder, j, nullptr);
    // A negative element means the whole field. Otherwise the field must come out as an array long
    // enough: element 1 needs at least two entries.
    if (field.element >= 0) {
        if (!j.is_array() || static_cast<int>(j.size()) <= field.element) {
            err = field.text + " is not a vector";
            return false;
        }
        // The element is part of the `j` being replaced, so it is copied out before the
        // assignment.
        j = Json(j[static_cast<size_t>(field.element)]);
    }
    if (!JsonToPlainValue(j, out)) {
        // The text is cut at 40 characters to keep a large field from flooding the message.
        err = field.text + " holds " + j.dump(-1).substr(0, 40) + ", which is no plain value";
        return false;
    }
    return true;
}

bool WriteComponentField(Component& holder, const FsmFieldPath& field, const Value& value, std::string& err) {
    const FieldInfo* f = holder.GetType().FindField(field.field);
    // Both directions are required, since setting one element first has to fetch the whole vector.
    if (!f || !f->read || !f->write) {
        err = holder.GetType().Name() + "." + field.field + " cannot be set";
        return false;
    }
    Json j = PlainValueToJson(value);
    // A single element cannot be stored by itself, so the whole vector is read, changed and handed
    // back. Setting element 1 of [1, 2, 3] to 9 passes [1, 9, 3] to `read`, and the other elements
    // keep their values.
    if (field.element >= 0) {
        Json whole;
        f->write(holder, whole, nullptr);
        if (!whole.is_array() || static_cast<int>(whole.size()) <= field.element) {
            err = field.text + " is not a vector";
            return false;
        }
        whole[static_cast<size_t>(field.element)] = j;
        j = whole;
    }
    LoadContext ctx;
    if (!f->read(holder, j, ctx, err)) return false;
    return true;
}

// ---------------------------------------------------------------- FsmAction

namespace {
// The accessors below return references, so the "no state" answer has to be a string that outlives
// the call.
const std::string kNone;
}

const std::string& FsmAction::stateName() const { return state_ ? state_->name : kNone; }
const std::string& FsmAction::stateDescription() const { return state_ ? state_->description : kNone; }

// The variable comes first, then the target, then the literal. A variable is looked up at each
// call, so the action sees its present value; a missing one gives a warning and an empty Value.
Value FsmAction::Read(const FsmValue& v) const {
    if (!v.var.empty()) {
        if (const FsmVariable* var = machine_ ? machine_->FindVariable(v.var) : nullptr) return var->value;
        Warn("no variable '" + v.var + "'");
        return Value();
    }
    if (v.isTarget) return Value(Find(v.target));
    return v.literal;
}

// Each failed call warns, unlike conditions, which go through WarnOnce because they are polled
// every frame. The caller still has to handle null.
Object* FsmAction::Find(const FsmTarget& target) const {
    Object* o = machine_ ? ResolveFsmTarget(target, *machine_) : nullptr;
    if (!o) Warn("no target " + target.Describe() + "; skipped");
    return o;
}

Component* FsmAction::FindFieldHolder(const FsmTarget& target, const FsmFieldPath& field) const {
    Component* c = machine_ ? ResolveFieldHolder(target, field, *machine_) : nullptr;
    if (!c)
        Warn("no " + (field.type ? field.type->Name() : std::string("component")) +
             (target.empty() ? "" : " at " + target.Describe()) + "; skipped");
    return c;
}

// The prefix is machine / state / action. These pointers and the label are filled in by
// StateMachine::Start; without a machine the first part reads "?".
void FsmAction::Warn(const std::string& text) const {
    Log::Warning((machine_ ? machine_->Label() : std::string("?")) + " / " + stateName() + " / " + label_ + ": " + text,
                 machine_);
}

void FsmAction::Info(const std::string& text) const {
    Log::Info((machine_ ? machine_->Label() : std::string("?")) + " / " + stateName() + " / " + label_ + ": " + text,
              machine_);
}

// ---------------------------------------------------------------- conditions

namespace {

// A Bool does not count as a number, so Compare refuses to set true against 1.
bool IsNumber(const Value& v) { return v.Kind() == ValueKind::Int || v.Kind() == ValueKind::Float; }

// Text is true when it is not empty, so "0" and "false" are both true. Kinds not listed here are
// false.
bool Truthy(const Value& v) {
    switch (v.Kind()) {
    case ValueKind::Bool: return v.AsBool();
    case ValueKind::Int: return v.AsInt() != 0;
    case ValueKind::Float: return v.AsFloat() != 0.f;
    case ValueKind::String: return !v.AsString().empty();
    default: return false;
    }
}

// False with a reason when the two cannot be compared that way.
bool Compare(const Value& l, FsmCondition::Op op, const Value& r, bool& result, std::string& why) {
    using Op = FsmCondition::Op;
    // This operator looks at the left side alone; `r` is ignored.
    if (op == Op::Truthy) {
        result = Truthy(l);
        return true;
    }
    int order = 0;
    if (IsNumber(l) && IsNumber(r)) {
        // Two ints are compared as ints, because a float has too few digits for large ones:
        // 16777216 and 16777217 would come out equal. A mixed pair goes through AsFloat.
        double a = l.AsFloat(), b = r.AsFloat();
        if (l.Kind() == ValueKind::Int && r.Kind() == ValueKind::Int) a = l.AsInt(), b = r.AsInt();
        order = a < b ? -1 : a > b ? 1 : 0;
    } else if (l.Kind() == ValueKind::String && r.Kind() == ValueKind::String) {
        // Text is ordered character by character and not by numeric value, so "10" comes before
        // "9".
        int c = l.AsString().compare(r.AsString());
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if (l.Kind() == r.Kind() && (op == Op::Eq || op == Op::Ne)) {
        // Other kinds have no order, only equality. For Ne with differing values both sides of the
        // outer == are false, which gives true.
        result = (l == r) == (op == Op::Eq);
        return true;
    } else {
        why = std::string("cannot compare ") + ToString(l.Kind()) + " " + l.ToText() + " with " +
              ToString(r.Kind()) + " " + r.ToText();
        return false;
    }
    switch (op) {
    case Op::Lt: result = order < 0; break;
    case Op::Le: result = order <= 0; break;
    case Op::Gt: result = order > 0; break;
    case Op::Ge: result = order >= 0; break;
    case Op::Eq: result = order == 0; break;
    case Op::Ne: result = order != 0; break;
    case Op::Truthy: break;
    }
    return true;
}

// `warned` can be changed through a const condition. Enter calls this, so a condition that still
// fails is reported again, once, in the next state.
void ResetWarnings(const FsmCondition& c) {
    c.warned = false;
    for (auto& child : c.children) ResetWarnings(child);
}

} // namespace

static bool Evaluate(const FsmCondition& c, StateMachine& m);

// "SimpleOutputManager.aircraftHeight > 500" and the like, for the log.
static std::string Describe(const FsmCondition& c) {
    using K = FsmCondition::Kind;
    // Indexed by the operator's number, so the entries must stay in the order of FsmCondition::Op.
    // The empty first one belongs to Truthy, which returns before the table is used.
    static const char* ops[] = {"", " < ", " <= ", " > ", " >= ", " == ", " != "};
    auto compared = [&](std::string left) {
        if (c.abs) left = "|" + left + "|";
        if (c.op == FsmCondition::Op::Truthy) return left;
        std::string right = !c.value.var.empty() ? c.value.var : c.value.literal.ToText();
        // Quotes tell literal text from the name of a variable in the log.
        if (c.value.literal.Kind() == ValueKind::String && c.value.var.empty()) right = "'" + right + "'";
        return left + ops[static_cast<int>(c.op)] + right;
    };
    auto list = [&](const char* word) {
        std::string s = std::string(word) + " (";
        for (size_t i = 0; i < c.children.size(); ++i) s += (i ? ", " : "") + Describe(c.children[i]);
        return s + ")";
    };
    switch (c.kind) {
    case K::Field: return compared(c.field.text);
    case K::Var: return compared(c.name);
    case K::Pref: return compared("pref " + c.name);
    case K::Active: return c.target.Describe() + " active";
    case K::Gone: return c.target.Describe() + " gone";
    case K::All: return list("all of");
    case K::Any: return list("any of");
    case K::Not: return c.children.empty() ? "not" : "not " + Describe(c.children[0]);
    }
    return "condition";
}

// The flag belongs to the condition, not to the text: after the first problem a different one in
// the same condition stays silent too, until Enter resets the flag.
static void WarnOnce(const FsmCondition& c, StateMachine& m, const std::string& text) {
    if (c.warned) return;
    c.warned = true;
    Log::Warning(m.Label() + " / " + m.currentState() + ": condition at " + c.place + ": " + text, &m);
}

static bool CompareWith(const FsmCondition& c, StateMachine& m, Value left) {
    // The angle is folded before the size is taken, and the order matters: 350 becomes -10 and
    // then 10, whereas the size first would leave -10. Values that are not numbers pass through
    // unchanged.
    if ((c.angle || c.abs) && IsNumber(left)) {
        float x = left.AsFloat();
        if (c.angle) x = Mathf::DeltaAngle(0.f, x);
        if (c.abs) x = std::fabs(x);
        left = Value(x);
    }
    Value right = c.value.literal;
    // The right side is fetched anew at each poll, so a threshold kept in a variable may change
    // while the state runs.
    if (!c.value.var.empty()) {
        const FsmVariable* v = m.FindVariable(c.value.var);
        if (!v) {
            WarnOnce(c, m, "no variable '" + c.value.var + "'");
            return false;
        }
        right = v->value;
    }
    bool result = false;
    std::string why;
    if (!Compare(left, c.op, right, result, why)) {
        WarnOnce(c, m, why);
        return false;
    }
    return result;
}

// A leaf that cannot be worked out (no component, no variable, kinds that do not compare) counts
// as false after a warning. Inside a Not that turns into true, so keep this in mind when negating
// a field that may be absent.
static bool Evaluate(const FsmCondition& c, StateMachine& m) {
    using K = FsmCondition::Kind;
    switch (c.kind) {
    case K::Field: {
        Component* holder = ResolveFieldHolder(c.target, c.field, m);
        if (!holder) {
            WarnOnce(c, m, "no " + c.field.type->Name() + (c.target.empty() ? "" : " at " + c.target.Describe()));
            return false;
        }
        Value v;
        std::string err;
        if (!ReadComponentField(*holder, c.field, v, err)) {
            WarnOnce(c, m, err);
            return false;
        }
        return CompareWith(c, m, v);
    }
    case K::Var: {
        const FsmVariable* v = m.FindVariable(c.name);
        if (!v) {
            WarnOnce(c, m, "no variable '" + c.name + "'");
            return false;
        }
        return CompareWith(c, m, v->value);
    }
    case K::Pref: {
        Value v;
        switch (c.prefType) {
        case FsmType::Int: v = Value(PlayerPrefs::GetInt(c.name, c.prefDefault.AsInt())); break;
        case FsmType::Float: v = Value(PlayerPrefs::GetFloat(c.name, c.prefDefault.AsFloat())); break;
        case FsmType::String: v = Value(PlayerPrefs::GetString(c.name, c.prefDefault.AsString())); break;
        // Booleans are stored as ints, so the default goes in as 1 or 0 and whatever is not zero
        // reads back as true.
        case FsmType::Bool: v = Value(PlayerPrefs::GetInt(c.name, c.prefDefault.AsBool() ? 1 : 0) != 0); break;
        }
        return CompareWith(c, m, v);
    }
    case K::Active: {
        // A target that is not found is simply not active, without a warning. A component answers
        // for the entity it sits on.
        Object* o = ResolveFsmTarget(c.target, m);
        Entity* e = dynamic_cast<Entity*>(o);
        if (auto* comp = dynamic_cast<Component*>(o)) e = &comp->entity();
        return e && e->activeInHierarchy();
    }
    // Also true for a target that was never there. When the cached object dies the search runs
    // again, so a new object that fits the target makes this false once more.
    case K::Gone: return ResolveFsmTarget(c.target, m) == nullptr;
    // Children are tried in order and the rest are skipped once the answer is settled, so a
    // skipped child neither searches for its target nor warns. With no children, All is true and
    // Any is false.
    case K::All:
        for (auto& child : c.children)
            if (!Evaluate(child, m)) return false;
        return true;
    case K::Any:
        for (auto& child : c.children)
            if (Evaluate(child, m)) return true;
        return false;
    case K::Not: return !c.children.empty() && !Evaluate(c.children[0], m);
    }
    return false;
}

// ---------------------------------------------------------------- StateMachine

const std::string& StateMachine::Label() const {
    // Built anew at each call, since the entity's path can change. The reference points at the
    // machine's own buffer, so the next call may overwrite the text; copy it to keep it.
    label_ = machineName.empty() ? entity().Path() : machineName;
    return label_;
}

// Stop leaves `current_` as it was, so a stopped machine still names the state it stopped in.
std::string StateMachine::currentState() const {
    if (!script.def || current_ < 0) return {};
    return script.def->states[static_cast<size_t>(current_)].name;
}

float StateMachine::timeInState() const {
    return current_ < 0 ? 0.f : static_cast<float>(Time::time() - enteredAt_);
}

const FsmVariable* StateMachine::FindVariable(std::string_view name) const {
    // A variable of the machine hides a global one of the same name.
    if (const FsmVariable* v = locals_.Find(name)) return v;
    if (FsmRuntime* rt = Runtime()) return rt->globals.Find(name);
    return nullptr;
}

bool StateMachine::SetVariableValue(std::string_view name, const Value& value, std::string* error) {
    // The same order as in FindVariable. When the machine's own variable refuses the value the
    // call fails there and does not go on to a global of that name.
    if (locals_.Find(name)) return locals_.Set(name, value, error);
    FsmRuntime* rt = Runtime();
    if (rt && rt->globals.Find(name)) return rt->globals.Set(name, value, error);
    if (error) *error = "no variable '" + std::string(name) + "'";
    return false;
}

// These four setters return nothing, so a failure is logged here instead of being handed to the
// caller.
void StateMachine::SetInt(std::string name, int value) {
    std::string err;
    if (!SetVariableValue(name, Value(value), &err)) Log::Warning(Label() + ": " + err, this);
}
void StateMachine::SetFloat(std::string name, float value) {
    std::string err;
    if (!SetVariableValue(name, Value(value), &err)) Log::Warning(Label() + ": " + err, this);
}
void StateMachine::SetBool(std::string name, bool value) {
    std::string err;
    if (!SetVariableValue(name, Value(value), &err)) Log::Warning(Label() + ": " + err, this);
}
void StateMachine::SetString(std::string name, std::string value) {
    std::string err;
    if (!SetVariableValue(name, Value(std::move(value)), &err)) Log::Warning(Label() + ": " + err, this);
}

// The event is only queued; Run takes it out later. An action may therefore send events from
// inside its own steps without the state changing under it.
void StateMachine::SendEvent(std::string eventName) { queue_.push_back(std::move(eventName)); }

void StateMachine::SendEventDelayed(std::string eventName, float delay, bool realTime) {
    // Written as a negated comparison so that a NaN delay is sent at once, like zero and negative
    // ones.
    if (!(delay > 0.f)) {
        SendEvent(std::move(eventName));
        return;
    }
    // The due time is fixed on the chosen clock and that choice is kept with it: a delay of 3 sent
    // at 12 is due at 15 on the same clock.
    double now = realTime ? Time::unscaledTime() : Time::time();
    delayed_.push_back({std::move(eventName), now + delay, realTime});
}

// Dead entries are removed from the shared list first, then plain pointers are copied out. The
// pointers do not keep the machines alive, so use the result at once and do not store it.
std::vector<StateMachine*> StateMachine::All() {
    std::vector<StateMachine*> out;
    FsmRuntime* rt = Runtime();
    if (!rt) return out;
    std::erase_if(rt->machines, [](const Ref<StateMachine>& m) { return !m; });
    for (auto& m : rt->machines) out.push_back(m.Get());
    return out;
}

void StateMachine::Broadcast(const std::string& eventName) {
    for (StateMachine* m : All()) m->SendEvent(eventName);
}

// Hands the event to the machines the target names. It reports whether a machine was there to
// receive it, not whether one reacted.
bool StateMachine::Deliver(const FsmEventTarget& to, const std::string& eventName, float delay, bool realTime) {
    switch (to.kind) {
    case FsmEventTarget::Kind::Self:
        SendEventDelayed(eventName, delay, realTime);
        return true;
    case FsmEventTarget::Kind::All: {
        auto all = All();
        for (StateMachine* m : all) m->SendEventDelayed(eventName, delay, realTime);
        return !all.empty();
    }
    case FsmEventTarget::Kind::Path: {
        Entity* e = FindEntityByPath(to.path);
        if (!e) return false;
        bool any = false;
        for (StateMachine* m : e->GetComponentsInChildren<StateMachine>(true)) {
            // The filter is compared with `machineName` and not with Label(), so a machine without
            // a name is reached only when the target names none.
            if (!to.machine.empty() && m->machineName != to.machine) continue;
            m->SendEventDelayed(eventName, delay, realTime);
            any = true;
        }
        return any;
    }
    }
    return false;
}

void StateMachine::Awake() {
    // Listed from creation, so events sent to "all" reach machines that start later.
    if (FsmRuntime* rt = Runtime()) rt->machines.emplace_back(this);
}

// The order matters: variables are declared first, then each action learns its machine, and only
// then do the targets, OnMachineStart and the listeners follow, since all of these may use what
// was set up before. The start state is entered last.
void StateMachine::Start() {
    FsmScriptDef* def = script.def.get();
    if (!def) {
        Log::Warning(Label() + ": no usable script; the machine does not run", this);
        return;
    }
    // Declare keeps a global that already exists, so the first machine to start decides its type
    // and value. If "score" is an int by then, a script declaring it as float gets the warning and
    // shares the int.
    if (FsmRuntime* rt = Runtime())
        for (auto& g : def->globals)
            if (!rt->globals.Declare(g.name, g.type, g.value))
                Log::Warning(Label() + ": the global '" + g.name + "' is already a " +
                                 ToString(rt->globals.Find(g.name)->type) + ", not a " + ToString(g.type),
                             this);
    for (auto& v : def->variables) locals_.Declare(v.name, v.type, v.value);
    for (auto& state : def->states)
        for (auto& slot : state.actions) {
            // Read, Find and Warn work through these pointers, so they must be set before any
            // action method is called. `state_` points into the script's state list, which must
            // not grow or move afterwards.
            slot.action->machine_ = this;
            slot.action->state_ = &state;
            slot.action->label_ = slot.name;
        }
    // What the machine works on in the mission scene is there by now (its script scene
    // loads after it); what is not yet is looked for again when it is needed.
    std::function<void(const FsmCondition&)> warm = [&](const FsmCondition& c) {
        // The results are dropped on purpose; the calls are made to fill the targets' caches.
        if (c.kind == FsmCondition::Kind::Field) ResolveFieldHolder(c.target, c.field, *this);
        else if (!c.target.empty()) ResolveFsmTarget(c.target, *this);
        for (auto& child : c.children) warm(child);
    };
    for (auto& state : def->states) {
        for (auto& t : state.transitions) warm(t.when);
        // Called for the actions of all states, before the first state is entered.
        for (auto& slot : state.actions) slot.action->OnMachineStart();
    }
    for (auto& t : def->global) warm(t.when);
    Subscribe();
    if (def->start < 0) {
        Log::Warning(Label() + ": no start state; the machine does not run", this);
        return;
    }
    // Entering here starts the state's first actions, but events and transitions wait for the
    // first Update. The entry does not pass through Transit, so it does not count toward the
    // limit.
    running_ = true;
    transitionsThisFrame_ = 0;
    Enter(def->start, "start");
}

void StateMachine::Subscribe() {
    FsmScriptDef* def = script.def.get();
    if (!def) return;
    bool missing = false;
    for (auto& l : def->listen) {
        // Subscribe runs again while some source is missing, so entries already attached are
        // skipped; otherwise one event would be heard twice.
        if (l.subscribedTo) continue;
        Object* o = ResolveFsmTarget(l.target, *this);
        const FieldInfo* f = o ? o->GetType().FindField(l.event) : nullptr;
        BoundEventBase* ev = f && f->event ? f->event(*o) : nullptr;
        if (!ev) {
            missing = true;
            continue;
        }
        // The listener holds a reference that it tests before use, in case the machine goes first.
        // The values the event carries are dropped; only the name in `send` is queued.
        Ref<StateMachine> self(this);
        std::string send = l.send;
        l.subscription = ev->AddValueListener(this, [self, send](std::span<const Value>) {
            if (self) self->SendEvent(send);
        });
        l.subscribedTo = o;
    }
    // Not there yet: looked for again now and then, not every frame.
    nextListenTry_ = missing ? Time::unscaledTime() + 0.5 : -1;
}

// Listeners are removed only from sources that still exist, since a source's reference may already
// be null here.
void StateMachine::OnDestroy() {
    if (!script.def) return;
    for (auto& l : script.def->listen) {
        Object* o = l.subscribedTo.Get();
        const FieldInfo* f = o ? o->GetType().FindField(l.event) : nullptr;
        if (f && f->event) f->event(*o)->RemoveValueListener(l.subscription);
        l.subscribedTo = nullptr;
    }
    // A machine halted by Stop has left its state already, so this is for running ones: their
    // started actions still get OnExit.
    if (running_) ExitCurrent();
    running_ = false;
}

void StateMachine::Update() {
    // Events that arrive before Start wait in the queue and are handled in the first Update that
    // runs.
    if (!running_) return;
    transitionsThisFrame_ = 0;
    if (nextListenTry_ >= 0 && Time::unscaledTime() >= nextListenTry_) Subscribe();
    if (!delayed_.empty()) {
        const double now = Time::time(), real = Time::unscaledTime();
        // Due events in the order they fall due.
        std::stable_sort(delayed_.begin(), delayed_.end(),
                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            // Each entry is measured on its own clock, so with game time halted the scaled ones
            // wait while the real-time ones still fall due. Events due together keep the order
            // they were sent in, thanks to the stable sort.
            if (it->due <= (it->realTime ? real : now)) {
                queue_.push_back(it->name);
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Actions step before Run, so an action that finishes or sends an event now can change the
    // state in this same frame.
    UpdateActions();
    Run();
}

// Copies the bound variables into the action's fields before a step, by way of Json. `index`
// refers to the current state. A variable that does not exist leaves the field as it was.
void StateMachine::ReadParams(size_t index) {
    FsmActionSlot& slot = script.def->states[static_cast<size_t>(current_)].actions[index];
    for (auto& [field, var] : slot.bound) {
        const FsmVariable* v = FindVariable(var);
        if (!v) continue;
        std::string err;
        LoadContext ctx;
        if (!field->read(*slot.action, PlainValueToJson(v->value), ctx, err))
            slot.action->Warn("'" + field->name + "' cannot take the value of '" + var + "': " + err);
    }
}

void StateMachine::WriteParams(size_t index) {
    FsmActionSlot& slot = script.def->states[static_cast<size_t>(current_)].actions[index];
    for (auto& [field, var] : slot.bound) {
        const FsmVariable* v = FindVariable(var);
        if (!v) continue;
        Json now;
        field->write(*slot.action, now, nullptr);
        // Only what the action changed goes back.
        if (now == PlainValueToJson(v->value)) continue;
        // The value is converted to the variable's type: a field of 2.7 bound to an int is kept as
        // 2, and the next ReadParams puts 2 back into the field. A field with no plain value is
        // passed over without a warning.
        Value value;
        std::string err;
        if (JsonToPlainValue(now, value) && !SetVariableValue(var, value, &err))
            slot.action->Warn("'" + field->name + "' could not be kept in '" + var + "': " + err);
    }
}

// Background actions count as well, so one that does not finish holds back the "finished" event. A
// state without actions passes both tests at once, which is why it finishes on entry.
bool StateMachine::AllFinished() const {
    if (current_ < 0) return false;
    const auto& actions = script.def->states[static_cast<size_t>(current_)].actions;
    if (nextAction_ < actions.size()) return false;
    for (auto& slot : actions)
        if (!slot.action->finished()) return false;
    return true;
}

void StateMachine::StartActions(size_t from) {
    const int state = current_;
    auto& actions = script.def->states[static_cast<size_t>(state)].actions;
    // The position can only move forward, so no action is started twice in one visit to the state.
    nextAction_ = std::max(nextAction_, from);
    while (nextAction_ < actions.size() && current_ == state) {
        if (nextAction_ > 0) {
            const FsmActionSlot& prev = actions[nextAction_ - 1];
            // Only the action just before is checked. With a background A followed by B and C, B
            // starts at once and C waits for B alone. When the loop stops here, UpdateActions
            // calls again once an action finishes.
            if (!prev.background && !prev.action->finished()) break;
        }
        size_t i = nextAction_++;
        FsmActionSlot& slot = actions[i];
        // Set before OnEnter, because this flag is what makes ExitCurrent pair each OnEnter with
        // an OnExit.
        slot.entered = true;
        slot.action->finished_ = false;
        // UpdateActions compares this with the current frame, so an action does not get OnEnter
        // and OnUpdate in the same frame.
        slot.action->enteredFrame_ = Time::frameCount();
        ReadParams(i);
        slot.action->OnEnter();
        WriteParams(i);
    }
}

// The loop reads `nextAction_` afresh on each pass, and StartActions can raise it. Actions started
// that way come up in this loop too, but the frame test skips them until the next frame.
void StateMachine::UpdateActions() {
    if (current_ < 0) return;
    const int state = current_;
    auto& actions = script.def->states[static_cast<size_t>(state)].actions;
    const long long frame = Time::frameCount();
    for (size_t i = 0; i < nextAction_ && i < actions.size(); ++i) {
        FsmActionSlot& slot = actions[i];
        if (!slot.entered || slot.action->finished() || slot.action->enteredFrame_ == frame) continue;
        ReadParams(i);
        slot.action->OnUpdate();
        WriteParams(i);
        if (slot.action->finished()) StartActions(nextAction_);
    }
}

// Finished actions get OnExit too; those that were not started do not. The flag is cleared before
// the call so that a second pass cannot exit the same action again. `current_` is left for the
// caller to change.
void StateMachine::ExitCurrent() {
    if (current_ < 0) return;
    auto& actions = script.def->states[static_cast<size_t>(current_)].actions;
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i].entered) {
            actions[i].entered = false;
            actions[i].action->OnExit();
        }
}

// `state` must be a valid index. The state before it must have been left already, which Transit
// sees to.
bool StateMachine::Enter(int state, const std::string& why) {
    FsmScriptDef& def = *script.def;
    const std::string from = currentState();
    if (logTransitions)
        Log::Info(Label() + ": " + (from.empty() ? std::string("starts in") : "'" + from + "' ->") + " '" +
                      def.states[static_cast<size_t>(state)].name + "' (" + why + ")",
                  this);
    // Set before the actions start, because ReadParams and WriteParams find their action through
    // it.
    current_ = state;
    history_.push_back(def.states[static_cast<size_t>(state)].name);
    if (history_.size() > kHistory) history_.erase(history_.begin());
    // Both clocks are noted, since an "after" transition may count on either.
    enteredAt_ = Time::time();
    enteredAtReal_ = Time::unscaledTime();
    nextAction_ = 0;
    finishedSent_ = false;
    FsmStateDef& s = def.states[static_cast<size_t>(state)];
    for (auto& t : s.transitions) {
        t.holdSince = -1;
        ResetWarnings(t.when);
    }
    // Global transitions start afresh in each state as well: a condition that has held for 1.5 of
    // its 2 seconds begins again at zero after a change of state.
    for (auto& t : def.global) {
        t.holdSince = -1;
        ResetWarnings(t.when);
    }
    // The action objects are reused on each visit, so marks from the last one have to go before
    // anything starts.
    for (auto& slot : s.actions) {
        slot.entered = false;
        slot.action->finished_ = false;
    }
    StartActions(0);
    return true;
}

// Clearing `running_` ends the loop in Run and turns later Updates into no-ops. The state's name
// is kept for the debug view.
void StateMachine::Stop(const std::string& why) {
    Log::Error(Label() + ": " + why + "; the machine stops", this);
    ExitCurrent();
    running_ = false;
}

// The state's own transitions are searched before the global ones, and within a list the first
// match wins. The result is the index of the next state, or -1 when nothing answers the event.
int StateMachine::FindTransition(const std::string& eventName) const {
    if (current_ < 0) return -1;
    const auto& own = script.def->states[static_cast<size_t>(current_)].transitions;
    for (auto& t : own)
        if (t.kind == FsmTransition::Kind::Event && t.event == eventName) return t.toIndex;
    for (auto& t : script.def->global)
        if (t.kind == FsmTransition::Kind::Event && t.event == eventName) return t.toIndex;
    return -1;
}

bool StateMachine::PollTransitions() {
    if (current_ < 0) return false;
    auto poll = [&](std::vector<FsmTransition>& list) -> FsmTransition* {
        for (auto& t : list) {
            if (t.kind == FsmTransition::Kind::After) {
                double in = t.realTime ? Time::unscaledTime() - enteredAtReal_ : Time::time() - enteredAt_;
                if (in >= t.after) return &t;
            } else if (t.kind == FsmTransition::Kind::When) {
                if (!Evaluate(t.when, *this)) {
                    // One failed poll starts the count over, which is what makes "for" mean
                    // without a break.
                    t.holdSince = -1;
                    continue;
                }
                // With "for" 2 and a condition first true at 10, the start is set to 10, a poll at
                // 11.9 passes on and one at 12 takes the transition. Without "for" the first true
                // poll is enough.
                if (t.holdFor <= 0.f) return &t;
                const double now = t.realTime ? Time::unscaledTime() : Time::time();
                if (t.holdSince < 0) t.holdSince = now;
                if (now - t.holdSince >= t.holdFor) return &t;
            }
        }
        return nullptr;
    };
    FsmTransition* t = poll(script.def->states[static_cast<size_t>(current_)].transitions);
    if (!t) t = poll(script.def->global);
    if (!t) return false;
    // The reason for the log, such as "when SimpleOutputManager.aircraftHeight > 500 for 2 s".
    std::string why = t->kind == FsmTransition::Kind::After
                          ? "after " + FormatGeneral(t->after) + " s"
                          : "when " + Describe(t->when) +
                                (t->holdFor > 0 ? " for " + FormatGeneral(t->holdFor) + " s" : "");
    return Transit(t->toIndex, why);
}

bool StateMachine::Transit(int to, const std::string& why) {
    // With a limit of 100, a hundred transitions go through. The next raises the counter to 101
    // and stops the machine, and the message subtracts one to name the hundred that were made.
    if (++transitionsThisFrame_ > maxTransitionsPerFrame) {
        Stop(std::to_string(transitionsThisFrame_ - 1) + " transitions in one frame, the last into '" + currentState() +
             "' (a loop?)");
        return false;
    }
    ExitCurrent();
    Enter(to, why);
    return true;
}

// Handles one thing at a time and then starts over: queued events, then "finished", then polled
// conditions and timers. Each event is matched against the state current when it is taken out, so
// of two queued events the second may be answered by the state the first led to. An event that
// nothing answers is dropped.
void StateMachine::Run() {
    while (running_ && current_ >= 0) {
        if (!queue_.empty()) {
            std::string ev = std::move(queue_.front());
            queue_.pop_front();
            int to = FindTransition(ev);
            if (to >= 0) Transit(to, "on " + ev);
            continue;
        }
        // Marked as sent before the search, so a state with no transition for it is not asked
        // again each frame; Enter clears the mark. The event is matched directly and does not go
        // through the queue.
        if (!finishedSent_ && AllFinished()) {
            finishedSent_ = true;
            int to = FindTransition("finished");
            if (to >= 0) {
                Transit(to, "on finished");
                continue;
            }
        }
        // After a transition the new state is examined in the same frame, so a chain of states can
        // be crossed in one Update. The limit in Transit ends a chain that would not end by
        // itself.
        if (PollTransitions()) continue;
        break;
    }
}

std::vector<std::string> DescribeStateMachines() {
    std::vector<std::string> lines;
    for (StateMachine* m : StateMachine::All()) {
        std::string state = m->currentState();
        std::string line = m->Label() + ": " + (state.empty() ? "(not running)" : state);
        if (!state.empty()) line += " (" + FormatFixed(m->timeInState(), 1) + " s)";
        // A state name without a running machine means that Stop was called, since Stop keeps the
        // state.
        if (!m->running() && !state.empty()) line += ", stopped";
        lines.push_back(line);
        for (auto& [name, v] : m->variables().all()) lines.push_back("    " + name + " = " + v.value.ToText());
    }
    if (FsmRuntime* rt = Runtime(); rt && !rt->globals.empty()) {
        lines.push_back("globals:");
        for (auto& [name, v] : rt->globals.all()) lines.push_back("    " + name + " = " + v.value.ToText());
    }
    return lines;
}

VEL_REGISTER(FsmAction) {}

VEL_REGISTER(StateMachine) {
    VEL_FIELD(machineName);
    VEL_FIELD(script);
    VEL_FIELD(maxTransitionsPerFrame);
    VEL_FIELD(logTransitions);
    // These go through accessors, so tools can look at the machine while changes are left to the
    // operations below.
    t.ReadOnly("currentState", &StateMachine::currentState);
    t.ReadOnly("stateHistory", &StateMachine::stateHistory);
    t.ReadOnly("running", &StateMachine::running);
    t.ReadOnly("variables", &StateMachine::variables);
    t.Operation("SendEvent", &StateMachine::SendEvent);
    t.Operation("SetInt", &StateMachine::SetInt);
    t.Operation("SetFloat", &StateMachine::SetFloat);
    t.Operation("SetBool", &StateMachine::SetBool);
    t.Operation("SetString", &StateMachine::SetString);
}

} // namespace vel
