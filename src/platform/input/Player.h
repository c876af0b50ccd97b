#pragma once
// A player of the input system: its named actions, each with a raw value and a
// calibrated, smoothed value, and button edges for the current frame.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/input/InputMap.h"

namespace vel {

// Where a fed value comes from; an action's raw value is the strongest of all of them.
enum class InputSource { Bindings, Touch, Tilt, Script, Code };
const char* ToString(InputSource source);

// |raw| at or above this counts as a held button.
inline constexpr float kButtonThreshold = 0.5f;

class Player {
public:
    Player(int id, const InputMap& map);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    int id() const { return id_; }

    // Calibrated and smoothed value, -1..1 (see ActionSettings).
    float GetAxis(std::string_view action) const;
    // The strongest value fed this frame, before dead zone and smoothing.
    float GetAxisRaw(std::string_view action) const;
    bool GetButton(std::string_view action) const;
    bool GetButtonDown(std::string_view action) const;
    bool GetButtonUp(std::string_view action) const;
    bool HasAction(std::string_view action) const;
    std::vector<std::string> ActionNames() const;

    // Feeds a value from a source; it holds until fed again or cleared. `owner` tells
    // several feeders of one source apart (a control's instance id). A press and release
    // between two frames still counts: the button reads down this frame and up the next.
    // False when the action does not exist.
    [[nodiscard]] bool Feed(InputSource source, std::string_view action, float value, uint64_t owner = 0);
    void ClearFeeds(InputSource source, uint64_t owner);
    void ClearFeeds(InputSource source);
    void ClearAllFeeds();
    // Code and tests: a raw value that holds until changed (the Code source).
    [[nodiscard]] bool SetAxisRaw(std::string_view action, float value) {
        return Feed(InputSource::Code, action, value);
    }
    [[nodiscard]] bool SetButton(std::string_view action, bool down) {
        return Feed(InputSource::Code, action, down ? 1.f : 0.f);
    }

    // ---- used by the input module
    struct ActionState {
        const ActionDef* def = nullptr;
        float bound = 0.f;  // from the map's bindings, recomputed every frame
        float raw = 0.f;
        float value = 0.f;
        bool held = false, wasHeld = false;
        bool latched = false;  // went over the threshold since the last frame
        float latchedValue = 0.f;
        struct Fed {
            InputSource source;
            uint64_t owner;
            float value;
        };
        std::vector<Fed> feeds;
    };
    // Rebuilds the action table for a new map (fed values are dropped).
    void Rebind(const InputMap& map);
    std::vector<ActionState>& actions() { return actions_; }
    // Computes raw values, smoothing and edges for a frame of `dt` seconds.
    void Advance(float dt);

    // The calibrated target and one smoothing step; public for tools and tests.
    static float Calibrate(float raw, float deadZone);
    static float Smooth(float value, float target, const ActionSettings& s, float dt);

private:
    const ActionState* Find(std::string_view action) const;
    ActionState* Find(std::string_view action);

    int id_;
    InputMap map_; // own copy: the defs stay valid while the module reloads its map
    std::vector<ActionState> actions_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> index_; // looked up many times a frame
    mutable std::set<std::string, std::less<>> warned_;
};

} // namespace vel
