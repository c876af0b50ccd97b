#pragma once
// Typed variables of a state machine: a machine's own and the global ones every machine of
// an engine shares. A variable keeps the type it was declared with; values of another type
// are converted where that is exact enough (int and float into each other) and refused
// otherwise.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace vel {

enum class FsmType { Bool, Int, Float, String };
const char* ToString(FsmType type);
// "bool", "int", "float" or "string"; false for any other name.
bool ParseFsmType(std::string_view name, FsmType& out);

// Converts `in` to `type`: ints and floats into each other (a float into an int truncated
// toward zero), each kind into itself. False when the kinds do not meet.
bool ConvertTo(FsmType type, const Value& in, Value& out);
// The value a variable of the type starts with when none is given.
Value ZeroOf(FsmType type);

struct FsmVariable {
    FsmType type = FsmType::Int;
    Value value;
};

class FsmVariables {
public:
    // Adds the variable unless one of that name exists. False when it exists with another type.
    bool Declare(const std::string& name, FsmType type, const Value& initial);
    const FsmVariable* Find(std::string_view name) const;
    // Converts to the variable's type and stores; false (with the reason) when it cannot.
    bool Set(std::string_view name, const Value& value, std::string* error = nullptr);
    void Clear() { vars_.clear(); }
    bool empty() const { return vars_.empty(); }
    const std::map<std::string, FsmVariable, std::less<>>& all() const { return vars_; }

private:
    std::map<std::string, FsmVariable, std::less<>> vars_;
};

} // namespace vel
