#pragma once
// The input map: the named actions of every player, how their values are calibrated
// and smoothed, and which keys, mouse and game-pad controls feed them. On-screen
// touch controls and tilt name the actions they feed themselves.
//
// content/input/InputMap.json (JSON, comments allowed):
//   {"players": 1,
//    "actions": [
//      {"name": "Pitch", "type": "axis", "deadZone": 0.05, "sensitivity": 3, "gravity": 3, "snap": true,
//       "bindings": [{"key": "W", "value": 1}, {"key": "S", "value": -1},
//                    {"padAxis": "LeftY", "deadZone": 0.15},
//                    {"mouseAxis": "Y", "scale": 0.02, "whileButton": 1},
//                    {"padButton": "A"}, {"mouseButton": 0}]}]}
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/Key.h"

namespace vel {

enum class ActionType { Axis, Button };

// Calibration and smoothing of an action's value (GetAxis); the raw value skips them.
// A rate of 0 or less means no smoothing in that direction.
struct ActionSettings {
    float deadZone = 0.f;    // |raw| at or below this reads 0; above it the rest is rescaled to 0..1
    float sensitivity = 0.f; // units per second the value moves towards a larger target
    float gravity = 0.f;     // units per second the value falls back towards zero
    bool snap = false;       // a target of the other sign first drops the value to zero
};

struct InputBinding {
    enum class Kind { Key, MouseButton, MouseAxis, PadAxis, PadButton };
    Kind kind = Kind::Key;
    Key key = Key::None;
    int mouseButton = 0;
    int mouseAxis = 0; // 0 x (right), 1 y (up)
    PadAxis padAxis = PadAxis::LeftX;
    PadButton padButton = PadButton::A;
    float value = 1.f;  // keys and buttons: the value while held
    float scale = 1.f;  // axes: multiplier (mouse axes: per pixel of movement in the frame)
    float deadZone = 0.f; // pad axes: |value| at or below this reads 0
    int whileMouseButton = -1; // mouse axes count only while this button is held; -1 always
};

struct ActionDef {
    std::string name;
    ActionType type = ActionType::Axis;
    std::string description;
    ActionSettings settings;
    std::vector<InputBinding> bindings;
};

struct InputMap {
    static constexpr int kMaxPlayers = 8;
    int players = 1;
    std::vector<ActionDef> actions;

    const ActionDef* Find(std::string_view name) const;
    // The map shipped in content/input/InputMap.json, compiled in as the defaults.
    static const InputMap& BuiltIn();
};

struct [[nodiscard]] MapLoadResult {
    bool loaded = false;              // false: nothing was taken from the file
    std::vector<LoadIssue> issues;    // each names the file, the place and the reason
    bool Clean() const { return loaded && issues.empty(); }
    std::string ToText() const;       // one issue per line
};

// Fills `out` from JSON text; bad entries are reported and skipped, the rest is kept.
// On a syntax error (or a top level that is not an object) `out` is left untouched.
MapLoadResult ParseInputMap(const std::string& text, const std::string& file, InputMap& out);
MapLoadResult LoadInputMapFile(const std::string& path, InputMap& out);

} // namespace vel
