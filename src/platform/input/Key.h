#pragma once
// Keys by physical position (named after the US layout), mouse buttons and game-pad
// controls, with the names the input map and input scripts use for them.
#include <optional>
#include <string_view>

namespace vel {

#define VEL_INPUT_KEYS(X)                                                                                      \
    X(A) X(B) X(C) X(D) X(E) X(F) X(G) X(H) X(I) X(J) X(K) X(L) X(M) X(N) X(O) X(P) X(Q) X(R) X(S) X(T)       \
    X(U) X(V) X(W) X(X) X(Y) X(Z)                                                                              \
    X(Alpha0) X(Alpha1) X(Alpha2) X(Alpha3) X(Alpha4) X(Alpha5) X(Alpha6) X(Alpha7) X(Alpha8) X(Alpha9)        \
    X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)                                 \
    X(Escape) X(Space) X(Tab) X(Return) X(Backspace) X(Insert) X(Delete) X(Home) X(End) X(PageUp) X(PageDown) \
    X(LeftShift) X(RightShift) X(LeftControl) X(RightControl) X(LeftAlt) X(RightAlt)                          \
    X(UpArrow) X(DownArrow) X(LeftArrow) X(RightArrow)                                                         \
    X(Minus) X(Equals) X(LeftBracket) X(RightBracket) X(Semicolon) X(Quote) X(Comma) X(Period) X(Slash)       \
    X(Backslash) X(BackQuote)                                                                                  \
    X(Keypad0) X(Keypad1) X(Keypad2) X(Keypad3) X(Keypad4) X(Keypad5) X(Keypad6) X(Keypad7) X(Keypad8)        \
    X(Keypad9) X(KeypadPlus) X(KeypadMinus) X(KeypadEnter)

enum class Key : int {
    None = 0,
#define VEL_KEY_ENUM(k) k,
    VEL_INPUT_KEYS(VEL_KEY_ENUM)
#undef VEL_KEY_ENUM
    Count
};

const char* ToString(Key key);
// Exact, case-sensitive names as in the enumeration ("LeftShift", "Alpha1").
std::optional<Key> KeyFromName(std::string_view name);

// Mouse buttons: 0 primary (left; also the primary touch), 1 secondary (right), 2 middle.
inline constexpr int kMouseButtonCount = 3;

// Game-pad controls in the game-controller layout. Stick axes read -1..1 with up and
// right positive; triggers read 0..1.
enum class PadAxis : int { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };
enum class PadButton : int {
    A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
    DpadUp, DpadDown, DpadLeft, DpadRight, Count
};
const char* ToString(PadAxis axis);
const char* ToString(PadButton button);
std::optional<PadAxis> PadAxisFromName(std::string_view name);
std::optional<PadButton> PadButtonFromName(std::string_view name);

} // namespace vel
