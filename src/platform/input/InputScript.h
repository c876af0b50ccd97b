#pragma once
// Scripted input for headless runs and tests: timed raw action values, button
// presses, keys, mouse buttons and pointer (touch) events.
//
//   {"events": [
//     {"t": 0.0, "axis": "Throttle", "value": 1},
//     {"t": 0.5, "button": "Fire", "down": true},
//     {"t": 0.7, "button": "Fire", "down": false},
//     {"frame": 60, "key": "Escape", "down": true},
//     {"t": 1.2, "mouseButton": 0, "down": true},
//     {"t": 1.5, "pointer": 0, "phase": "down", "x": 200, "y": 300},
//     {"t": 0.0, "axis": "Roll", "value": -0.5, "player": 1}]}
//
// "t" counts seconds of the frame clock since the script started (unscaled, so a
// script that pauses the game can still unpause it); "frame" counts frames, the
// first frame after the script was set being frame 0. An event applies in the first
// frame at or after its time, events of one frame in file order. Axis and button
// values are raw values: they hold until the next event for the same action and go
// through the action's smoothing like any other source. Pointer positions are
// screen pixels from the bottom-left corner; phases are "down", "move" and "up".
#include <optional>
#include <string>
#include <vector>

#include "platform/input/Key.h"
#include "platform/math/Math.h"

namespace vel {

struct ScriptTime {
    double seconds = 0.0;
    long long frame = -1; // >= 0: counted in frames instead of seconds
    static ScriptTime Seconds(double s) { return {s, -1}; }
    static ScriptTime Frame(long long f) { return {0.0, f}; }
};

enum class PointerPhase { Down, Move, Up };

struct InputScriptEvent {
    enum class Kind { Axis, Button, Key, MouseButton, Pointer };
    Kind kind = Kind::Axis;
    ScriptTime at;
    int player = 0;
    std::string action;      // Axis, Button
    float value = 0.f;       // Axis
    bool down = false;       // Button, Key, MouseButton
    Key key = Key::None;     // Key
    int mouseButton = 0;     // MouseButton
    int pointerId = 0;       // Pointer
    PointerPhase phase = PointerPhase::Down;
    Vec2 position{0.f};      // Pointer
};

class InputScript {
public:
    std::vector<InputScriptEvent> events;

    // Builders for tests and tools.
    InputScript& Axis(ScriptTime at, std::string action, float value, int player = 0);
    InputScript& Button(ScriptTime at, std::string action, bool down, int player = 0);
    InputScript& KeyEvent(ScriptTime at, Key key, bool down);
    InputScript& MouseButton(ScriptTime at, int button, bool down);
    InputScript& Pointer(ScriptTime at, int pointerId, PointerPhase phase, Vec2 position);

    // Null (with the file, the place and the reason in *error) when the text does not fit.
    static std::optional<InputScript> Parse(const std::string& text, const std::string& file, std::string* error);
    static std::optional<InputScript> LoadFile(const std::string& path, std::string* error);
};

// Loads a script file into the input module of the current engine; it starts at the
// next frame. False (with the reason in *error) when the file is unusable or no
// input module is installed.
[[nodiscard]] bool LoadInputScript(const std::string& path, std::string* error);

} // namespace vel
