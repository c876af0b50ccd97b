/*
 * Converts engine values to wire values and back, walking arrays recursively in both directions.
 * Both outgoing entry points run the same conversion, so the yes-or-no check and the real
 * conversion cannot disagree about what may travel. Going out can fail with a reason; coming back
 * has no failure result.
 */
#include "platform/net/NetValue.h"

namespace vel {

namespace {

// On failure `out` keeps its previous content, because it is assigned only once a value has
// converted completely. `error` may be null.
bool Convert(const Value& value, proto::WireValue& out, std::string* error, int depth) {
    switch (value.Kind()) {
    case ValueKind::None: out = {}; return true;
    case ValueKind::Bool: out = proto::WireValue(value.AsBool()); return true;
    case ValueKind::Int: out = proto::WireValue(static_cast<int32_t>(value.AsInt())); return true;
    case ValueKind::Float: out = proto::WireValue(value.AsFloat()); return true;
    case ValueKind::String: out = proto::WireValue(value.AsString()); return true;
    case ValueKind::Vec3: {
        Vec3 v = value.AsVec3();
        out = proto::WireValue(proto::Vec3f{v.x, v.y, v.z});
        return true;
    }
    case ValueKind::Array: {
        // The outermost value has depth 0. With a limit of 4, arrays at depths 0 to 2 pass and one
        // at depth 3 is refused, even when empty.
        if (depth + 1 >= proto::kMaxValueDepth) {
            if (error) *error = "arrays nest too deep";
            return false;
        }
        const Value::Array& items = *value.AsArray();
        if (items.size() > proto::kMaxArrayItems) {
            if (error) *error = "an array holds more than " + std::to_string(proto::kMaxArrayItems) + " items";
            return false;
        }
        proto::WireValue::Array a(items.size());
        // The first item that fails ends the walk, and its message reaches the caller unchanged.
        for (size_t i = 0; i < items.size(); ++i)
            if (!Convert(items[i], a[i], error, depth + 1)) return false;
        out = proto::WireValue(std::move(a));
        return true;
    }
    default:
        if (error) *error = std::string("a ") + ToString(value.Kind()) + " value cannot travel over the network";
        return false;
    }
}

} // namespace

bool IsWireValue(const Value& value) {
    proto::WireValue ignored;
    return Convert(value, ignored, nullptr, 0);
}

bool ToWire(const Value& value, proto::WireValue& out, std::string* error) { return Convert(value, out, error, 0); }

Value FromWire(const proto::WireValue& value) {
    switch (value.kind()) {
    case proto::WireValue::Kind::None: return Value();
    case proto::WireValue::Kind::Int: return Value(static_cast<int>(std::get<int32_t>(value.data)));
    case proto::WireValue::Kind::Float: return Value(std::get<float>(value.data));
    case proto::WireValue::Kind::Bool: return Value(std::get<bool>(value.data));
    case proto::WireValue::Kind::String: return Value(std::get<std::string>(value.data));
    case proto::WireValue::Kind::Vec3: {
        auto& v = std::get<proto::Vec3f>(value.data);
        return Value(Vec3(v.x, v.y, v.z));
    }
    case proto::WireValue::Kind::Array: {
        Value::Array a;
        for (auto& i : std::get<proto::WireValue::Array>(value.data)) a.push_back(FromWire(i));
        return Value(std::move(a));
    }
    }
    // A kind matched by no case above becomes None.
    return Value();
}

} // namespace vel
