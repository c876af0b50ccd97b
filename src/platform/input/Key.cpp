/*
 * Translates keys and pad controls to their names and back through tables indexed by enumerator
 * value, so each table must keep the order of its enumeration. The key table expands the same
 * macro as the enumeration and follows it by itself; the two pad tables are written by hand.
 */
#include "platform/input/Key.h"

#include <array>

namespace vel {

namespace {

// "None" is added by hand because VEL_INPUT_KEYS does not list it.
constexpr std::array<const char*, static_cast<size_t>(Key::Count)> kKeyNames = {
    "None",
#define VEL_KEY_NAME(k) #k,
    VEL_INPUT_KEYS(VEL_KEY_NAME)
#undef VEL_KEY_NAME
};

constexpr std::array<const char*, static_cast<size_t>(PadAxis::Count)> kPadAxisNames = {
    "LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger"};

// A missing entry would still compile and leave a null pointer at the end.
constexpr std::array<const char*, static_cast<size_t>(PadButton::Count)> kPadButtonNames = {
    "A", "B", "X", "Y", "Back", "Guide", "Start", "LeftStick", "RightStick", "LeftShoulder", "RightShoulder",
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

template <class E, size_t N>
std::optional<E> FromName(const std::array<const char*, N>& names, std::string_view name, size_t first) {
    for (size_t i = first; i < N; ++i)
        if (name == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

template <size_t N>
const char* NameOf(const std::array<const char*, N>& names, int i) {
    // Out-of-range values, Count included, give "?".
    return i >= 0 && static_cast<size_t>(i) < N ? names[i] : "?";
}

} // namespace

const char* ToString(Key key) { return NameOf(kKeyNames, static_cast<int>(key)); }
// Starting at 1 skips "None".
std::optional<Key> KeyFromName(std::string_view name) { return FromName<Key>(kKeyNames, name, 1); }

const char* ToString(PadAxis axis) { return NameOf(kPadAxisNames, static_cast<int>(axis)); }
const char* ToString(PadButton button) { return NameOf(kPadButtonNames, static_cast<int>(button)); }
std::optional<PadAxis> PadAxisFromName(std::string_view name) { return FromName<PadAxis>(kPadAxisNames, name, 0); }
std::optional<PadButton> PadButtonFromName(std::string_view name) {
    return FromName<PadButton>(kPadButtonNames, name, 0);
}

} // namespace vel
