// The built-in state actions. Their parameters are their registered fields; StateMachine.h
// lists them as scripts write them. Their types carry "Fsm" before the name scripts use, so
// they never meet a component of the same name in the type registry.
#include <cmath>

#include "platform/audio/AudioManager.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/fsm/FsmReflect.h"
#include "platform/math/Math.h"
#include "platform/prefs/Prefs.h"

namespace vel::fsm {

// The VEL_ENUM tables below repeat these enumerators' values as plain numbers, so a reordering
// here must be made there too.
enum class SetOperation { set, add };
enum class LogLevelName { info, warning, error };

} // namespace vel::fsm

VEL_ENUM(vel::FsmType, {{"bool", 0}, {"int", 1}, {"float", 2}, {"string", 3}})
VEL_ENUM(vel::fsm::SetOperation, {{"set", 0}, {"add", 1}})
VEL_ENUM(vel::fsm::LogLevelName, {{"info", 0}, {"warning", 1}, {"error", 2}})

namespace vel::fsm {

namespace {

// Gives the entity itself or the owner of a component, so an action on entities also accepts a
// target that names a component. Null in, or an object of another kind, gives null.
Entity* EntityOf(Object* o) {
    if (auto* e = dynamic_cast<Entity*>(o)) return e;
    if (auto* c = dynamic_cast<Component*>(o)) return &c->entity();
    return nullptr;
}

// Warms a target's cache without a warning: it may appear later.
void Prefind(FsmAction& a, const FsmTarget& t) {
    if (!t.empty()) ResolveFsmTarget(t, a.machine());
}

} // namespace

// Calls a named operation on the target with arguments read at the moment of entry, and can keep
// the result in a variable.
class FsmCall : public FsmAction {
    VEL_OBJECT(FsmCall, FsmAction)
public:
    FsmTarget target;
    std::string operation;
    std::vector<FsmValue> args;
    std::string store; // a variable for the result

    void OnMachineStart() override { Prefind(*this, target); }
    void OnEnter() override {
        // Finishing before the work means that each early return below still leaves the action
        // finished; a call that fails is skipped and does not hold the action open.
        Finish();
        Object* o = Find(target);
        if (!o) return;
        std::vector<Value> values;
        for (auto& a : args) values.push_back(Read(a));
        Object* callee = o;
        if (auto* e = dynamic_cast<Entity*>(o); e && !target.type) {
            // An entity named alone: the first of its components with that operation.
            callee = nullptr;
            // The lookup compares only the name and the number of arguments. If the types then do
            // not fit, CallOperation fails and no later component is tried.
            for (auto& c : e->components())
                if (!c->IsDestroyed() && c->GetType().FindOperation(operation, static_cast<int>(values.size()))) {
                    callee = c.get();
                    break;
                }
            if (!callee) {
                Warn("no component at " + target.Describe() + " has an operation '" + operation + "' taking " +
                     std::to_string(values.size()) + " argument(s); skipped");
                return;
            }
        }
        std::string err;
        Value result;
        // CallOperation logs nothing itself, so its reason is reported here.
        if (!CallOperation(*callee, operation, values, &err, &result)) {
            Warn(err + "; skipped");
            return;
        }
        // With no variable named, the result is dropped.
        if (!store.empty() && !machine().SetVariableValue(store, result, &err)) Warn(err);
    }
};

// Copies a component's field into a variable of the machine, once on entry.
class FsmGetField : public FsmAction {
    VEL_OBJECT(FsmGetField, FsmAction)
public:
    FsmTarget target;
    FsmFieldPath field;
    std::string variable;

    void OnMachineStart() override { ResolveFieldHolder(target, field, machine()); }
    void OnEnter() override {
        Finish();
        Component* holder = FindFieldHolder(target, field);
        if (!holder) return;
        Value v;
        std::string err;
        // If the read fails, the variable is not touched; either step leaves its reason in the
        // same string, so one warning serves both.
        if (!ReadComponentField(*holder, field, v, err) || !machine().SetVariableValue(variable, v, &err)) Warn(err);
    }
};

// The counterpart of FsmGetField: writes a value into a component's field once on entry. The
// warning starts with the field's path, as the reason alone may not name it.
class FsmSetField : public FsmAction {
    VEL_OBJECT(FsmSetField, FsmAction)
public:
    FsmTarget target;
    FsmFieldPath field;
    FsmValue value;

    void OnMachineStart() override { ResolveFieldHolder(target, field, machine()); }
    void OnEnter() override {
        Finish();
        Component* holder = FindFieldHolder(target, field);
        if (!holder) return;
        std::string err;
        if (!WriteComponentField(*holder, field, Read(value), err)) Warn(field.text + ": " + err);
    }
};

// Switches a whole entity on or off; a target that names a component stands for the entity that
// owns it.
class FsmActivateEntity : public FsmAction {
    VEL_OBJECT(FsmActivateEntity, FsmAction)
public:
    FsmTarget target;
    bool active = true;

    void OnMachineStart() override { Prefind(*this, target); }
    void OnEnter() override {
        Finish();
        if (Entity* e = EntityOf(Find(target))) e->SetActive(active);
    }
};

// Switches a single component. Unlike FsmActivateEntity it does not go from one kind of target to
// the other: an entity named alone is refused with a warning, as it does not say which component
// is meant.
class FsmEnableComponent : public FsmAction {
    VEL_OBJECT(FsmEnableComponent, FsmAction)
public:
    FsmTarget target;
    bool enabled = true;

    void OnMachineStart() override { Prefind(*this, target); }
    void OnEnter() override {
        Finish();
        Object* o = Find(target);
        if (!o) return;
        auto* c = dynamic_cast<Component*>(o);
        if (!c) {
            Warn("the target " + target.Describe() + " names no component (give its \"type\"); skipped");
            return;
        }
        c->SetEnabled(enabled);
    }
};

// Reads a stored preference into a variable. The type field picks the PlayerPrefs call, and the
// default is converted to that type by the As... helpers, so it should be of a fitting kind: a
// default of 2.5 for an int falls back to 0, and a default of 1 for a bool counts as false.
class FsmGetPref : public FsmAction {
    VEL_OBJECT(FsmGetPref, FsmAction)
public:
    std::string key;
    FsmType type = FsmType::Int;
    std::string variable;
    FsmValue defaultValue;

    void OnEnter() override {
        Finish();
        Value def = Read(defaultValue), v;
        switch (type) {
        case FsmType::Int: v = Value(PlayerPrefs::GetInt(key, def.AsInt())); break;
        case FsmType::Float: v = Value(PlayerPrefs::GetFloat(key, def.AsFloat())); break;
        case FsmType::String: v = Value(PlayerPrefs::GetString(key, def.AsString())); break;
        // Bools are stored as the ints 0 and 1, as FsmSetPref writes them; any other non-zero int
        // reads as true.
        case FsmType::Bool: v = Value(PlayerPrefs::GetInt(key, def.AsBool() ? 1 : 0) != 0); break;
        }
        std::string err;
        if (!machine().SetVariableValue(variable, v, &err)) Warn(err);
    }
};

// Here the kind of the value itself decides how it is stored; there is no type field as in
// FsmGetPref, so scripts must read the key back with the matching type.
class FsmSetPref : public FsmAction {
    VEL_OBJECT(FsmSetPref, FsmAction)
public:
    std::string key;
    FsmValue value;
    bool save = true;

    void OnEnter() override {
        Finish();
        if (key.empty()) {
            Warn("no key; skipped");
            return;
        }
        Value v = Read(value);
        switch (v.Kind()) {
        case ValueKind::Int: PlayerPrefs::SetInt(key, v.AsInt()); break;
        case ValueKind::Float: PlayerPrefs::SetFloat(key, v.AsFloat()); break;
        case ValueKind::String: PlayerPrefs::SetString(key, v.AsString()); break;
        case ValueKind::Bool: PlayerPrefs::SetInt(key, v.AsBool() ? 1 : 0); break;
        // None, vectors, rotations, objects and arrays end here, before anything is written or
        // saved.
        default:
            Warn("a " + std::string(ToString(v.Kind())) + " cannot be stored under '" + key + "'; skipped");
            return;
        }
        if (save && !PlayerPrefs::Save()) Warn("the preferences could not be saved");
    }
};

// Sets a variable or adds to it. Adding works out the sum first and then stores it through the
// same SetVariableValue call as a plain set.
class FsmSetVariable : public FsmAction {
    VEL_OBJECT(FsmSetVariable, FsmAction)
public:
    std::string variable;
    FsmValue value;
    SetOperation operation = SetOperation::set;

    void OnEnter() override {
        Finish();
        Value v = Read(value);
        if (operation == SetOperation::add) {
            const FsmVariable* now = machine().FindVariable(variable);
            if (!now) {
                Warn("no variable '" + variable + "'");
                return;
            }
            // The order of the cases matters: two ints are added as ints, so large sums stay
            // exact, and only a mix with a float falls to the float sum below. An int variable of
            // 2 plus 3 gives the int 5, but plus 0.5 it hands the float 2.5 to SetVariableValue.
            // Text joins only with text.
            if (now->type == FsmType::Int && v.Kind() == ValueKind::Int) v = Value(now->value.AsInt() + v.AsInt());
            else if (now->type == FsmType::String && v.Kind() == ValueKind::String)
                v = Value(now->value.AsString() + v.AsString());
            else if ((now->type == FsmType::Int || now->type == FsmType::Float) &&
                     (v.Kind() == ValueKind::Int || v.Kind() == ValueKind::Float))
                v = Value(now->value.AsFloat() + v.AsFloat());
            else {
                // Reached for bool variables and for mixes of text and number, among others; the
                // variable keeps its value.
                Warn("cannot add " + v.ToText() + " to the " + ToString(now->type) + " '" + variable + "'");
                return;
            }
        }
        std::string err;
        if (!machine().SetVariableValue(variable, v, &err)) Warn(err);
    }
};

// Hands the event to the machine's Deliver with its target, delay and choice of clock. The action
// finishes at once and does not wait for the delay to pass.
class FsmSendEvent : public FsmAction {
    VEL_OBJECT(FsmSendEvent, FsmAction)
public:
    std::string event;
    FsmEventTarget to;
    float delay = 0;
    bool realTime = false;

    void OnEnter() override {
        Finish();
        if (event.empty()) {
            Warn("no event; skipped");
            return;
        }
        // A false result means that nothing took the event, which is worth a warning since a
        // mistyped path or event name looks just like this.
        if (!machine().Deliver(to, event, delay, realTime))
            Warn("no state machine at '" + to.path + "'" + (to.machine.empty() ? "" : " named '" + to.machine + "'") +
                 " hears '" + event + "'");
    }
};

// Stays unfinished until the given time has passed since entry, unlike the actions here that
// finish as soon as they are entered.
class FsmWait : public FsmAction {
    VEL_OBJECT(FsmWait, FsmAction)
public:
    float seconds = 1;
    bool realTime = false;

    void OnEnter() override {
        // Taken anew on each entry, so coming back to the state waits the full time again.
        start_ = Now();
        // Written as a negation so that NaN, like zero and negative times, finishes at once; a
        // comparison with NaN in OnUpdate would never become true.
        if (!(seconds > 0.f)) Finish();
    }
    void OnUpdate() override {
        if (Now() - start_ >= seconds) Finish();
    }

private:
    // Real time ignores the game's time scale, so such a wait also ends while game time stands
    // still. Both the start and the later readings must come from the same clock.
    double Now() const { return realTime ? Time::unscaledTime() : Time::time(); }
    double start_ = 0;
};

// Logs a text on entry, with variables filled in. The scan is a single pass, so braces inside an
// inserted value are not expanded in turn.
class FsmLogText : public FsmAction {
    VEL_OBJECT(FsmLogText, FsmAction)
public:
    std::string text;
    LogLevelName level = LogLevelName::info;

    void OnEnter() override {
        Finish();
        // "{name}" shows the variable's value; a brace with no variable of that name stays.
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
            // The name lies strictly between the braces: for "{ab}" at index 0 the closing brace
            // is at 3, and two characters are taken from index 1.
            const FsmVariable* v =
                close != std::string::npos ? machine().FindVariable(std::string_view(text).substr(i + 1, close - i - 1))
                                           : nullptr;
            if (v) {
                out += v->value.ToText();
                // Moves to the closing brace; the loop's own increment then steps past it.
                i = close;
            } else {
                // Only this one character is copied, so a later brace gets its own chance: in
                // "{a{b}" the name "a{b" is unknown, "{a" is kept, and then "{b}" is replaced if b
                // exists.
                out += text[i];
            }
        }
        switch (level) {
        case LogLevelName::info: Log::Info(out, &machine()); break;
        case LogLevelName::warning: Log::Warning(out, &machine()); break;
        case LogLevelName::error: Log::Error(out, &machine()); break;
        }
    }
};

// Plays a sound once on entry: without a position when no target is given, otherwise at the place
// the target has at that moment.
class FsmPlaySound : public FsmAction {
    VEL_OBJECT(FsmPlaySound, FsmAction)
public:
    std::string sound;
    float volume = 1;
    FsmTarget at;

    void OnMachineStart() override { Prefind(*this, at); }
    void OnEnter() override {
        Finish();
        if (sound.empty()) return;
        if (at.empty()) {
            AudioManager::Play2D(sound, volume);
        } else if (Entity* e = EntityOf(Find(at))) {
            AudioManager::PlayAt(sound, e->transform().position(), volume);
        }
    }
};

// Picks one of the events by weight and sends it to its own machine.
class FsmRandomEvent : public FsmAction {
    VEL_OBJECT(FsmRandomEvent, FsmAction)
public:
    std::vector<std::string> events;
    std::vector<float> weights; // one per event; empty: all alike

    void OnEnter() override {
        Finish();
        if (events.empty()) {
            Warn("no events to choose from");
            return;
        }
        float total = 0;
        for (size_t i = 0; i < events.size(); ++i) total += Weight(i);
        // Catches weights that are all zero, negative or missing, which would leave no range to
        // pick from.
        if (!(total > 0.f)) {
            Warn("the weights add up to nothing");
            return;
        }
        // Walks the weights like segments of a line. With weights 1 and 3 the total is 4; a pick
        // of 2.5 is not below 1, so 1 is taken off, and the remaining 1.5 is below 3, which
        // chooses the second event.
        float pick = Random::Range(0.f, total);
        // The last event stands in when the pick equals the total or rounding leaves a remainder
        // after the loop.
        size_t chosen = events.size() - 1;
        for (size_t i = 0; i < events.size(); ++i) {
            if (pick < Weight(i)) {
                chosen = i;
                break;
            }
            pick -= Weight(i);
        }
        machine().SendEvent(events[chosen]);
    }

private:
    // With no weights at all each event counts 1. Once some are given, an event beyond the end of
    // the list counts 0, as do negative and NaN weights.
    float Weight(size_t i) const {
        if (weights.empty()) return 1.f;
        return i < weights.size() && weights[i] > 0.f ? weights[i] : 0.f;
    }
};

// Adds up how much a number field changes from update to update, in a variable. It does not call
// Finish, so it goes on for as long as it is updated.
class FsmAccumulate : public FsmAction {
    VEL_OBJECT(FsmAccumulate, FsmAction)
public:
    FsmFieldPath field;
    FsmTarget on;
    std::string variable;
    bool angle = false; // the field is an angle: each step is taken the short way round

    void OnMachineStart() override { ResolveFieldHolder(on, field, machine()); }
    void OnEnter() override {
        // Forgets the last stay's reading, so that what changed between two stays is not counted,
        // and lets a warning appear once more.
        has_ = false;
        warned_ = false;
        // Takes the starting value only; nothing is added until a later update has something to
        // compare it with.
        Sample();
    }
    void OnUpdate() override {
        // Sample overwrites last_ and has_, so the old reading must be saved before the call.
        float before = last_;
        bool had = has_;
        // A first good reading only becomes the baseline. After a failed one the old baseline
        // stays, so the next good reading adds the whole change across the gap.
        if (!Sample() || !had) return;
        // For an angle going from 350 to 10 the step is 20, where plain subtraction would give
        // -340.
        float step = angle ? Mathf::DeltaAngle(before, last_) : last_ - before;
        const FsmVariable* v = machine().FindVariable(variable);
        std::string err;
        // The sum is made as a float from the variable's present value, so other actions may reset
        // it meanwhile; a value that is no number counts as 0.
        if (!v || !machine().SetVariableValue(variable, Value(v->value.AsFloat() + step), &err)) {
            if (!warned_) Warn(v ? err : "no variable '" + variable + "'");
            warned_ = true;
        }
    }

private:
    // Reads the field into last_ and returns whether it was a number. On failure last_ and has_
    // stay as they were. The warned_ flag is shared with OnUpdate, so one stay in the state gives
    // at most one warning instead of one per update.
    bool Sample() {
        Component* holder = ResolveFieldHolder(on, field, machine());
        Value v;
        std::string err;
        if (!holder || !ReadComponentField(*holder, field, v, err) ||
            (v.Kind() != ValueKind::Float && v.Kind() != ValueKind::Int)) {
            if (!warned_) Warn(holder ? (err.empty() ? field.text + " is no number" : err) : "no " + field.text);
            warned_ = true;
            return false;
        }
        last_ = v.AsFloat();
        has_ = true;
        return true;
    }
    float last_ = 0;
    bool has_ = false, warned_ = false;
};

// VEL_FIELD registers a member under its own name, so renaming a member changes what scripts have
// to write.
VEL_REGISTER(FsmCall) {
    VEL_FIELD(target);
    VEL_FIELD(operation);
    VEL_FIELD(args);
    VEL_FIELD(store);
}
// Scripts know the action by this shorter name, not by that of its class.
VEL_FSM_ACTION_NAMED(FsmCall, "Call");

VEL_REGISTER(FsmGetField) {
    VEL_FIELD(target);
    VEL_FIELD(field);
    VEL_FIELD(variable);
}
VEL_FSM_ACTION_NAMED(FsmGetField, "GetField");

VEL_REGISTER(FsmSetField) {
    VEL_FIELD(target);
    VEL_FIELD(field);
    VEL_FIELD(value);
}
VEL_FSM_ACTION_NAMED(FsmSetField, "SetField");

VEL_REGISTER(FsmActivateEntity) {
    VEL_FIELD(target);
    VEL_FIELD(active);
}
VEL_FSM_ACTION_NAMED(FsmActivateEntity, "ActivateEntity");

VEL_REGISTER(FsmEnableComponent) {
    VEL_FIELD(target);
    VEL_FIELD(enabled);
}
VEL_FSM_ACTION_NAMED(FsmEnableComponent, "EnableComponent");

VEL_REGISTER(FsmGetPref) {
    VEL_FIELD(key);
    VEL_FIELD(type);
    VEL_FIELD(variable);
    // "default" is a keyword in the code, not in scripts.
    t.Field("default", &FsmGetPref::defaultValue);
}
VEL_FSM_ACTION_NAMED(FsmGetPref, "GetPref");

VEL_REGISTER(FsmSetPref) {
    VEL_FIELD(key);
    VEL_FIELD(value);
    VEL_FIELD(save);
}
VEL_FSM_ACTION_NAMED(FsmSetPref, "SetPref");

VEL_REGISTER(FsmSetVariable) {
    VEL_FIELD(variable);
    VEL_FIELD(value);
    VEL_FIELD(operation);
}
VEL_FSM_ACTION_NAMED(FsmSetVariable, "SetVariable");

VEL_REGISTER(FsmSendEvent) {
    VEL_FIELD(event);
    VEL_FIELD(to);
    VEL_FIELD(delay);
    VEL_FIELD(realTime);
}
VEL_FSM_ACTION_NAMED(FsmSendEvent, "SendEvent");

// The start time is left out of the fields, as OnEnter sets it on each entry.
VEL_REGISTER(FsmWait) {
    VEL_FIELD(seconds);
    VEL_FIELD(realTime);
}
VEL_FSM_ACTION_NAMED(FsmWait, "Wait");

VEL_REGISTER(FsmLogText) {
    VEL_FIELD(text);
    VEL_FIELD(level);
}
// The script name need not be the class name without its prefix: FsmLogText is simply "Log".
VEL_FSM_ACTION_NAMED(FsmLogText, "Log");

VEL_REGISTER(FsmPlaySound) {
    VEL_FIELD(sound);
    VEL_FIELD(volume);
    VEL_FIELD(at);
}
VEL_FSM_ACTION_NAMED(FsmPlaySound, "PlaySound");

VEL_REGISTER(FsmRandomEvent) {
    VEL_FIELD(events);
    VEL_FIELD(weights);
}
VEL_FSM_ACTION_NAMED(FsmRandomEvent, "RandomEvent");

// Only the parameters are registered; the last reading and the two flags are running state that
// OnEnter resets.
VEL_REGISTER(FsmAccumulate) {
    VEL_FIELD(field);
    VEL_FIELD(on);
    VEL_FIELD(variable);
    VEL_FIELD(angle);
}
VEL_FSM_ACTION_NAMED(FsmAccumulate, "Accumulate");

} // namespace vel::fsm
