/*
 * Names the four variable types and stores named variables whose type is fixed when they are
 * declared. Declare adds an entry, Set replaces its value and Find looks it up; Set adds nothing,
 * so a name must be declared first. Both Declare and Set pass values through ConvertTo, which
 * keeps the stored kind in step with the declared type.
 */
#include "platform/fsm/FsmVariables.h"

#include <cmath>
#include <limits>

namespace vel {

const char* ToString(FsmType type) {
    switch (type) {
    case FsmType::Bool: return "bool";
    case FsmType::Int: return "int";
    case FsmType::Float: return "float";
    case FsmType::String: return "string";
    }
    return "?";
}

bool ParseFsmType(std::string_view name, FsmType& out) {
    // Matching against ToString keeps reading and writing on the same spellings; case matters, and
    // out is untouched when nothing matches.
    for (FsmType t : {FsmType::Bool, FsmType::Int, FsmType::Float, FsmType::String})
        if (name == ToString(t)) {
            out = t;
            return true;
        }
    return false;
}

// Only numbers cross kinds: a bool is not accepted as an int, nor text as a number. On failure out
// keeps its old value.
bool ConvertTo(FsmType type, const Value& in, Value& out) {
    switch (type) {
    case FsmType::Bool:
        if (in.Kind() != ValueKind::Bool) return false;
        out = in;
        return true;
    case FsmType::Int: {
        if (in.Kind() == ValueKind::Int) {
            out = in;
            return true;
        }
        float f = 0;
        if (in.Kind() != ValueKind::Float || !in.Get(f) || !std::isfinite(f)) return false;
        // As a float the int maximum rounds up to 2147483648, so >= is needed to keep the cast
        // below in range.
        if (std::fabs(f) >= static_cast<float>(std::numeric_limits<int>::max())) return false;
        // The cast drops the fraction toward zero: 2.9 gives 2, -2.9 gives -2.
        out = Value(static_cast<int>(f));
        return true;
    }
    case FsmType::Float: {
        float f = 0;
        if ((in.Kind() != ValueKind::Float && in.Kind() != ValueKind::Int) || !in.Get(f)) return false;
        out = Value(f);
        return true;
    }
    case FsmType::String:
        if (in.Kind() != ValueKind::String) return false;
        out = in;
        return true;
    }
    return false;
}

Value ZeroOf(FsmType type) {
    switch (type) {
    case FsmType::Bool: return Value(false);
    case FsmType::Int: return Value(0);
    case FsmType::Float: return Value(0.f);
    case FsmType::String: return Value(std::string());
    }
    return Value();
}

bool FsmVariables::Declare(const std::string& name, FsmType type, const Value& initial) {
    auto it = vars_.find(name);
    // Declaring again with the same type succeeds but keeps the current value, ignoring initial;
    // another type fails.
    if (it != vars_.end()) return it->second.type == type;
    FsmVariable v;
    v.type = type;
    // An initial value of the wrong kind is not an error: the variable starts at its type's zero.
    if (!ConvertTo(type, initial, v.value)) v.value = ZeroOf(type);
    vars_.emplace(name, std::move(v));
    return true;
}

const FsmVariable* FsmVariables::Find(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

bool FsmVariables::Set(std::string_view name, const Value& value, std::string* error) {
    auto it = vars_.find(name);
    if (it == vars_.end()) {
        if (error) *error = "no variable '" + std::string(name) + "'";
        return false;
    }
    // Converting into a local leaves the old value in place when the conversion fails.
    Value converted;
    if (!ConvertTo(it->second.type, value, converted)) {
        if (error)
            *error = "variable '" + std::string(name) + "' is " + ToString(it->second.type) + ", not " +
                     ToString(value.Kind()) + " (" + value.ToText() + ")";
        return false;
    }
    it->second.value = std::move(converted);
    return true;
}

} // namespace vel
