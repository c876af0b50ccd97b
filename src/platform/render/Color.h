#pragma once
// Colour helpers: names and "#RRGGBB[AA]" text, 8-bit colours.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/math/Math.h"

namespace vel {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color32&) const = default;
};

Color32 ToColor32(const Color& c);
Color ToColor(Color32 c);

// Reads "red", "lime", "#RGB", "#RRGGBB" or "#RRGGBBAA"; false (out untouched) otherwise.
[[nodiscard]] bool ParseColor(std::string_view text, Color& out);
// "#RRGGBBAA".
std::string ColorToHex(const Color& c);

namespace Colors {
inline Color White() { return {1, 1, 1, 1}; }
inline Color Black() { return {0, 0, 0, 1}; }
inline Color Clear() { return {0, 0, 0, 0}; }
inline Color Red() { return {1, 0, 0, 1}; }
inline Color Green() { return {0, 1, 0, 1}; }
inline Color Blue() { return {0, 0, 1, 1}; }
inline Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }
} // namespace Colors

} // namespace vel
