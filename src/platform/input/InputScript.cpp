/*
 * Builds lists of timed input events from JSON or from chained builder calls. Parse gives each
 * list entry to an EventReader, which fills one event and stops at its first problem with a place
 * and a reason; a single bad entry rejects the whole script. LoadFile adds only the reading of the
 * file, and LoadInputScript passes a path to the current engine's input module, which plays the
 * result. Builder calls skip the reader's checks, so their values are first tested when the module
 * applies them.
 */
#include "platform/input/InputScript.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"

namespace vel {

namespace {

InputScriptEvent Make(InputScriptEvent::Kind kind, ScriptTime at) {
    InputScriptEvent e;
    e.kind = kind;
    e.at = at;
    return e;
}

// Reads one event of the list. It refers to the JSON element rather than owning it, so the parsed
// document must outlive the reader.
struct EventReader {
    const Json& j;
    std::string place;
    std::string* error;

    // Returns false in all cases so that callers can write return Fail(...). Messages read like
    // "/events/3/value: missing"; an empty field name points at the event itself.
    bool Fail(const std::string& field, const std::string& reason) {
        if (error) *error = place + (field.empty() ? "" : "/" + field) + ": " + reason;
        return false;
    }
    bool Number(const char* key, double& out) {
        // Presence is tested first because j is const, and indexing it with a missing key is not
        // allowed.
        if (!j.contains(key)) return Fail(key, "missing");
        if (!j[key].is_number()) return Fail(key, "expected a number, got " + j[key].dump());
        out = j[key].get<double>();
        return true;
    }
    // Values and positions are floats: a number beyond a float's range would become infinite.
    bool Float(const char* key, float& out) {
        double d = 0;
        if (!Number(key, d)) return false;
        // Tested before the cast, since converting a double outside float's range is undefined.
        // 1e39 is such a number: fine as a double, too large for a float.
        if (std::fabs(d) > std::numeric_limits<float>::max())
            return Fail(key, "the number " + j[key].dump() + " is out of range");
        out = static_cast<float>(d);
        return true;
    }
    bool Integer(const char* key, long long& out) {
        if (!j.contains(key)) return Fail(key, "missing");
        // Stricter than Number: 60 passes, but 60.0 is stored as a floating-point number and is
        // refused.
        if (!j[key].is_number_integer()) return Fail(key, "expected a whole number, got " + j[key].dump());
        out = j[key].get<long long>();
        return true;
    }
    // Does not test for presence, so the caller must have checked that the key exists.
    bool Name(const char* key, std::string& out) {
        if (!j[key].is_string() || j[key].get<std::string>().empty())
            return Fail(key, "expected a name, got " + j[key].dump());
        out = j[key].get<std::string>();
        return true;
    }
    bool Down(bool& out) {
        if (!j.contains("down")) return Fail("down", "missing");
        // Only a JSON boolean is accepted; 1 and 0 are refused.
        if (!j["down"].is_boolean()) return Fail("down", "expected true or false, got " + j["down"].dump());
        out = j["down"].get<bool>();
        return true;
    }

    bool Read(InputScriptEvent& e) {
        if (!j.is_object()) return Fail("", "expected an event object, got " + std::string(j.type_name()));
        bool hasT = j.contains("t"), hasFrame = j.contains("frame");
        // Equal flags mean that both are given or neither is, so one comparison catches both
        // mistakes.
        if (hasT == hasFrame) return Fail("", "an event has either \"t\" (seconds) or \"frame\"");
        if (hasT) {
            // Leaves at.frame at its default of -1, which is how InputModule::RunScript knows to
            // compare seconds.
            if (!Number("t", e.at.seconds)) return false;
            if (e.at.seconds < 0) return Fail("t", "times start at 0");
        } else {
            if (!Integer("frame", e.at.frame)) return false;
            if (e.at.frame < 0) return Fail("frame", "frames start at 0");
        }
        if (j.contains("player")) {
            long long p = 0;
            if (!Integer("player", p)) return false;
            // Only the general range is checked here. A number the loaded map has no player for
            // passes, and is logged and skipped when the event is applied.
            if (p < 0 || p >= 8) return Fail("player", "players are numbered 0..7");
            e.player = static_cast<int>(p);
        }
        // The first matching key decides the kind, in the order of these branches: an event with
        // both "axis" and "key" is read as an axis event and the key is ignored.
        if (j.contains("axis")) {
            e.kind = InputScriptEvent::Kind::Axis;
            if (!Name("axis", e.action) || !Float("value", e.value)) return false;
        } else if (j.contains("button")) {
            e.kind = InputScriptEvent::Kind::Button;
            if (!Name("button", e.action) || !Down(e.down)) return false;
        } else if (j.contains("key")) {
            e.kind = InputScriptEvent::Kind::Key;
            std::string name;
            if (!Name("key", name)) return false;
            // "None" is refused too, because KeyFromName leaves it out of the search.
            auto k = KeyFromName(name);
            if (!k) return Fail("key", "unknown key '" + name + "'");
            e.key = *k;
            if (!Down(e.down)) return false;
        } else if (j.contains("mouseButton")) {
            e.kind = InputScriptEvent::Kind::MouseButton;
            long long b = 0;
            if (!Integer("mouseButton", b)) return false;
            if (b < 0 || b >= kMouseButtonCount) return Fail("mouseButton", "mouse buttons are 0, 1 and 2");
            e.mouseButton = static_cast<int>(b);
            if (!Down(e.down)) return false;
        } else if (j.contains("pointer")) {
            e.kind = InputScriptEvent::Kind::Pointer;
            long long id = 0;
            if (!Integer("pointer", id)) return false;
            // InputModule::PointerDown would refuse a negative id, so it is reported here, where
            // the place in the file is known.
            if (id < 0) return Fail("pointer", "pointer ids start at 0");
            e.pointerId = static_cast<int>(id);
            std::string phase;
            // Needed because Name does not check that its key exists.
            if (!j.contains("phase")) return Fail("phase", "missing");
            if (!Name("phase", phase)) return false;
            if (phase == "down") e.phase = PointerPhase::Down;
            else if (phase == "move") e.phase = PointerPhase::Move;
            else if (phase == "up") e.phase = PointerPhase::Up;
            else return Fail("phase", "phases are \"down\", \"move\" and \"up\", got '" + phase + "'");
            // Both coordinates are required for "up" as well, since the release position enters
            // the touch's last movement.
            if (!Float("x", e.position.x) || !Float("y", e.position.y)) return false;
        } else {
            return Fail("", "an event needs one of axis, button, key, mouseButton, pointer");
        }
        return true;
    }
};

} // namespace

// Like the other builders, appends to the end and returns the script for chaining. Events that
// fall due in the same frame are applied in the order of the calls.
InputScript& InputScript::Axis(ScriptTime at, std::string action, float value, int player) {
    auto e = Make(InputScriptEvent::Kind::Axis, at);
    e.action = std::move(action);
    e.value = value;
    e.player = player;
    events.push_back(std::move(e));
    return *this;
}
InputScript& InputScript::Button(ScriptTime at, std::string action, bool down, int player) {
    auto e = Make(InputScriptEvent::Kind::Button, at);
    e.action = std::move(action);
    e.down = down;
    e.player = player;
    events.push_back(std::move(e));
    return *this;
}
InputScript& InputScript::KeyEvent(ScriptTime at, Key key, bool down) {
    auto e = Make(InputScriptEvent::Kind::Key, at);
    e.key = key;
    e.down = down;
    events.push_back(std::move(e));
    return *this;
}
// The button is not checked here; InputModule::MouseButtonEvent drops numbers outside 0..2.
InputScript& InputScript::MouseButton(ScriptTime at, int button, bool down) {
    auto e = Make(InputScriptEvent::Kind::MouseButton, at);
    e.mouseButton = button;
    e.down = down;
    events.push_back(std::move(e));
    return *this;
}
// A pointer needs a Down before its Move and Up, which the module ignores for an id that is not
// down.
InputScript& InputScript::Pointer(ScriptTime at, int pointerId, PointerPhase phase, Vec2 position) {
    auto e = Make(InputScriptEvent::Kind::Pointer, at);
    e.pointerId = pointerId;
    e.phase = phase;
    e.position = position;
    events.push_back(std::move(e));
    return *this;
}

std::optional<InputScript> InputScript::Parse(const std::string& text, const std::string& file, std::string* error) {
    Json root;
    std::vector<LoadIssue> issues;
    if (!ParseJsonText(text, file, root, issues)) {
        // Only the first issue is passed on, as the caller gets a single message.
        if (error) *error = issues.empty() ? file + ": unreadable JSON" : issues.front().ToText();
        return std::nullopt;
    }
    // The order matters: each test makes the next one valid to ask.
    if (!root.is_object() || !root.contains("events") || !root["events"].is_array()) {
        if (error) *error = file + ": an input script is an object with a list \"events\"";
        return std::nullopt;
    }
    InputScript script;
    const Json& list = root["events"];
    for (size_t i = 0; i < list.size(); ++i) {
        // The reader gets a local string, so the file name can be put in front and a null error
        // needs handling only here.
        std::string reason;
        InputScriptEvent e;
        EventReader reader{list[i], "/events/" + std::to_string(i), &reason};
        if (!reader.Read(e)) {
            if (error) *error = file + ": " + reason;
            return std::nullopt;
        }
        script.events.push_back(std::move(e));
    }
    return script;
}

std::optional<InputScript> InputScript::LoadFile(const std::string& path, std::string* error) {
    // Binary mode passes the bytes on without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open the file";
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    // The path doubles as the file name in error messages.
    return Parse(ss.str(), path, error);
}

bool LoadInputScript(const std::string& path, std::string* error) {
    InputModule* module = Input::Module();
    if (!module) {
        if (error) *error = "no input module is installed in the current engine";
        return false;
    }
    // On success this also replaces the script that is running; on failure that one carries on.
    return module->LoadScript(path, error);
}

} // namespace vel
