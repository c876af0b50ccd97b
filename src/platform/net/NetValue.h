#pragma once
// Engine values to and from wire values. The wire carries nothing, int, float, bool,
// text, 3-vectors and arrays of these; other kinds (2- and 4-vectors, rotations,
// object references) do not travel.
#include <string>

#include "platform/core/Value.h"
#include "platform/net/Protocol.h"

namespace vel {

// True when the value (and everything inside it) can travel.
bool IsWireValue(const Value& value);
// False, with the reason in `error`, when some part of the value cannot travel.
bool ToWire(const Value& value, proto::WireValue& out, std::string* error = nullptr);
Value FromWire(const proto::WireValue& value);

} // namespace vel
