/*
 * Reads, prints and compares the dynamic value held in a Value's variant. Each typed Get copies
 * the held alternative out and returns true, or returns false and leaves the output as it was; the
 * As... helpers in the header build their defaults on that. Only three reads cross kinds: whole
 * floats as int, ints as float, and none as a null object. Printing and equality branch on the
 * kind, and both recurse into arrays.
 */
#include "platform/core/Value.h"

#include <cstdio>

namespace vel {

// The kind is the variant's index cast to ValueKind, so the enumerators and the variant's
// alternatives must stay in the same order, or values would be reported under the wrong name.
const char* ToString(ValueKind k) {
    switch (k) {
    case ValueKind::None: return "none";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::Vec2: return "vector2";
    case ValueKind::Vec3: return "vector3";
    case ValueKind::Vec4: return "vector4";
    case ValueKind::Quat: return "rotation";
    case ValueKind::Object: return "object";
    case ValueKind::Array: return "array";
    }
    return "?";
}

bool Value::Get(bool& out) const {
    if (auto* b = std::get_if<bool>(&v_)) { out = *b; return true; }
    return false;
}
bool Value::Get(int& out) const {
    if (auto* i = std::get_if<int>(&v_)) { out = *i; return true; }
    if (auto* f = std::get_if<float>(&v_)) {
        // Only a float that survives the round trip through int is taken: 3.0 reads as 3, while
        // 2.5 would come back as 2 and is refused instead of rounded.
        if (static_cast<float>(static_cast<int>(*f)) != *f) return false;
        out = static_cast<int>(*f);
        return true;
    }
    return false;
}
bool Value::Get(float& out) const {
    if (auto* f = std::get_if<float>(&v_)) { out = *f; return true; }
    // Ints beyond 24 bits may be rounded here: 16777217 becomes 16777216.
    if (auto* i = std::get_if<int>(&v_)) { out = static_cast<float>(*i); return true; }
    return false;
}
bool Value::Get(std::string& out) const {
    if (auto* s = std::get_if<std::string>(&v_)) { out = *s; return true; }
    return false;
}
bool Value::Get(Vec2& out) const {
    if (auto* v = std::get_if<Vec2>(&v_)) { out = *v; return true; }
    return false;
}
bool Value::Get(Vec3& out) const {
    if (auto* v = std::get_if<Vec3>(&v_)) { out = *v; return true; }
    return false;
}
bool Value::Get(Vec4& out) const {
    if (auto* v = std::get_if<Vec4>(&v_)) { out = *v; return true; }
    return false;
}
bool Value::Get(Quat& out) const {
    if (auto* v = std::get_if<Quat>(&v_)) { out = *v; return true; }
    return false;
}
bool Value::Get(Object*& out) const {
    if (auto* r = std::get_if<Ref<Object>>(&v_)) { out = r->Get(); return true; }
    // None counts as a null reference, so a true result does not promise a non-null pointer.
    if (IsNone()) { out = nullptr; return true; }
    return false;
}
bool Value::Get(Array& out) const {
    if (auto* a = std::get_if<Array>(&v_)) { out = *a; return true; }
    return false;
}

// Strings come out without quotes, also inside arrays, so the text cannot be parsed back reliably:
// an array of 1, 2.5 and "a" gives [1, 2.5, a].
std::string Value::ToText() const {
    char buf[128];
    switch (Kind()) {
    case ValueKind::None: return "none";
    case ValueKind::Bool: return std::get<bool>(v_) ? "true" : "false";
    case ValueKind::Int: return std::to_string(std::get<int>(v_));
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
    case ValueKind::Float: std::snprintf(buf, sizeof buf, "%g", std::get<float>(v_)); return buf;
    case ValueKind::String: return std::get<std::string>(v_);
    case ValueKind::Vec2: { auto v = std::get<Vec2>(v_); std::snprintf(buf, sizeof buf, "(%g, %g)", v.x, v.y); return buf; }
    case ValueKind::Vec3: { auto v = std::get<Vec3>(v_); std::snprintf(buf, sizeof buf, "(%g, %g, %g)", v.x, v.y, v.z); return buf; }
    case ValueKind::Vec4: { auto v = std::get<Vec4>(v_); std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", v.x, v.y, v.z, v.w); return buf; }
    case ValueKind::Quat: { auto q = std::get<Quat>(v_); std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", q.x, q.y, q.z, q.w); return buf; }
    case ValueKind::Object: { auto* o = std::get<Ref<Object>>(v_).Get(); return o ? o->Name() : "none"; }
    case ValueKind::Array: {
        std::string s = "[";
        const auto& a = std::get<Array>(v_);
        for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + a[i].ToText();
        return s + "]";
    }
    }
    return "?";
}

// Kinds must match first, so the int 1 does not equal the float 1, although each can be read as
// the other. Objects are equal when both references lead to the same object, and arrays compare
// element by element under these same rules.
bool Value::operator==(const Value& o) const {
    if (Kind() != o.Kind()) return false;
    if (Kind() == ValueKind::Object) return AsObject() == o.AsObject();
    if (Kind() == ValueKind::Array) return *AsArray() == *o.AsArray();
    return v_ == o.v_;
}

} // namespace vel
