#pragma once
// Value: the dynamic value that crosses reflection boundaries (bindings, mission
// scripts, remote calls): bool, int, float, text, vectors, a rotation, an object
// reference, or an array of values.
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Object.h"
#include "platform/math/Math.h"

namespace vel {

enum class ValueKind { None, Bool, Int, Float, String, Vec2, Vec3, Vec4, Quat, Object, Array };
const char* ToString(ValueKind k);

class Value {
public:
    using Array = std::vector<Value>;

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(i) {}
    Value(float f) : v_(f) {}
    Value(double d) : v_(static_cast<float>(d)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Vec2 v) : v_(v) {}
    Value(Vec3 v) : v_(v) {}
    Value(Vec4 v) : v_(v) {}
    Value(Quat q) : v_(q) {}
    Value(Object* o) : v_(Ref<Object>(o)) {}
    Value(Ref<Object> o) : v_(std::move(o)) {}
    Value(Array a) : v_(std::move(a)) {}

    ValueKind Kind() const { return static_cast<ValueKind>(v_.index()); }
    bool IsNone() const { return Kind() == ValueKind::None; }

    // Typed reads. Int and Float convert into each other; a failed read returns false.
    bool Get(bool& out) const;
    bool Get(int& out) const;
    bool Get(float& out) const;
    bool Get(std::string& out) const;
    bool Get(Vec2& out) const;
    bool Get(Vec3& out) const;
    bool Get(Vec4& out) const;
    bool Get(Quat& out) const;
    bool Get(Object*& out) const;
    bool Get(Array& out) const;

    bool AsBool(bool def = false) const { bool r = def; return Get(r) ? r : def; }
    int AsInt(int def = 0) const { int r = def; return Get(r) ? r : def; }
    float AsFloat(float def = 0.f) const { float r = def; return Get(r) ? r : def; }
    std::string AsString() const { std::string r; Get(r); return r; }
    Vec3 AsVec3() const { Vec3 r{0}; Get(r); return r; }
    Object* AsObject() const { Object* r = nullptr; Get(r); return r; }
    const Array* AsArray() const { return std::get_if<Array>(&v_); }

    // Readable form for logs and dumps.
    std::string ToText() const;

    bool operator==(const Value& o) const;

    template <class T>
    const T* GetIf() const { return std::get_if<T>(&v_); }

private:
    std::variant<std::monostate, bool, int, float, std::string, Vec2, Vec3, Vec4, Quat, Ref<Object>, Array> v_;
};

} // namespace vel
