/*
 * Turns JSON text into an InputMap and gathers a list of issues, each with the file, a path into
 * the document and a reason. LoadInputMapFile reads the file and passes its text to ParseInputMap,
 * which parses it and gives the root to a MapParser; that descends from the map to its actions and
 * then to their bindings. Errors stay as local as possible: a bad binding is dropped from its
 * action, a bad action from the map, and just a fault at the top level rejects the whole text. The
 * caller's map is replaced in one step at the end, so a failed load leaves it as it was.
 */
#include "platform/input/InputMap.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/core/Reflect.h"
#include "platform/input/DefaultInputMap.h"

namespace vel {

using Json = nlohmann::json;

namespace {

// Writes issues straight into the MapLoadResult it was given, so that result must outlive the
// parser. The typed readers share one contract: an absent key returns true and leaves `out` at its
// default, while a wrong type or range reports an issue, returns false and also leaves `out`
// alone. True therefore does not mean that the key was present.
class MapParser {
public:
    MapParser(std::string file, MapLoadResult& result) : file_(std::move(file)), result_(result) {}

    // `place` is a slash-separated path that each level extends, for example
    // "/actions/2/bindings/0/key"; list positions count from 0.
    void Issue(const std::string& place, const std::string& reason) { result_.issues.push_back({file_, place, reason}); }

    bool Number(const Json& obj, const char* key, const std::string& place, float& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_number()) {
            Issue(place + "/" + key, "expected a number, got " + std::string(it->type_name()));
            return false;
        }
        double d = it->get<double>();
        // The range is checked while the value is still a double, because converting one beyond
        // float's range is undefined: 1e39 is reported here, not stored.
        if (std::fabs(d) > std::numeric_limits<float>::max()) {
            Issue(place + "/" + key, "the number " + it->dump() + " is out of range");
            return false;
        }
        out = static_cast<float>(d);
        return true;
    }
    bool Integer(const Json& obj, const char* key, const std::string& place, int& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        // The JSON type decides, not the value: 3.0 is stored as a floating-point number and is
        // refused, even though it is whole.
        if (!it->is_number_integer()) {
            Issue(place + "/" + key, "expected a whole number, got " + it->dump());
            return false;
        }
        // The JSON library stores parsed non-negative integers as unsigned and negative ones as
        // signed, so each needs its own comparison. 3000000000 takes the unsigned branch, exceeds
        // 2147483647 and is reported; without the check the narrowing to int would change its
        // value.
        if (it->is_number_unsigned()
                ? it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max())
                : it->get<int64_t>() < std::numeric_limits<int>::min() ||
                      it->get<int64_t>() > std::numeric_limits<int>::max()) {
            Issue(place + "/" + key, "the number " + it->dump() + " is out of range");
            return false;
        }
        out = it->get<int>();
        return true;
    }
    bool Text(const Json& obj, const char* key, const std::string& place, std::string& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_string()) {
            Issue(place + "/" + key, "expected text, got " + std::string(it->type_name()));
            return false;
        }
        out = it->get<std::string>();
        return true;
    }
    bool Flag(const Json& obj, const char* key, const std::string& place, bool& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_boolean()) {
            Issue(place + "/" + key, "expected true or false, got " + it->dump());
            return false;
        }
        out = it->get<bool>();
        return true;
    }
    // Reports each key outside `known` but fails nothing: the entry is still used, though the
    // extra issue makes MapLoadResult::Clean() false.
    void UnknownFields(const Json& obj, const std::string& place, std::initializer_list<const char*> known) {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            bool ok = false;
            for (const char* k : known) ok = ok || it.key() == k;
            if (!ok) Issue(place + "/" + it.key(), "unknown field '" + it.key() + "' (ignored)");
        }
    }

    // Fills `b` as it goes, so after a false return it may be half set and the caller must discard
    // it. The kind comes from the first key found in the order tested below; an object with both
    // "key" and "padButton" becomes a key binding.
    bool Binding(const Json& j, const std::string& place, InputBinding& b) {
        if (!j.is_object()) {
            Issue(place, "expected a binding object, got " + std::string(j.type_name()));
            return false;
        }
        // Looks the key up with operator[] on a const object, which requires the key to exist;
        // call it only after contains() has succeeded.
        auto name = [&](const char* key, std::string& out) {
            const Json& v = j[key];
            if (!v.is_string()) {
                Issue(place + "/" + key, "expected a name, got " + v.dump());
                return false;
            }
            out = v.get<std::string>();
            return true;
        };
        std::string n;
        if (j.contains("key")) {
            if (!name("key", n)) return false;
            auto k = KeyFromName(n);
            if (!k) {
                Issue(place + "/key", "unknown key '" + n + "'");
                return false;
            }
            b.kind = InputBinding::Kind::Key;
            b.key = *k;
        } else if (j.contains("mouseButton")) {
            if (!Integer(j, "mouseButton", place, b.mouseButton)) return false;
            if (b.mouseButton < 0 || b.mouseButton >= kMouseButtonCount) {
                Issue(place + "/mouseButton", "mouse buttons are 0, 1 and 2");
                return false;
            }
            b.kind = InputBinding::Kind::MouseButton;
        } else if (j.contains("mouseAxis")) {
            if (!name("mouseAxis", n)) return false;
            if (n != "X" && n != "Y") {
                Issue(place + "/mouseAxis", "mouse axes are \"X\" and \"Y\", got '" + n + "'");
                return false;
            }
            b.kind = InputBinding::Kind::MouseAxis;
            b.mouseAxis = n == "X" ? 0 : 1;
        } else if (j.contains("padAxis")) {
            if (!name("padAxis", n)) return false;
            auto a = PadAxisFromName(n);
            if (!a) {
                Issue(place + "/padAxis", "unknown game-pad axis '" + n + "'");
                return false;
            }
            b.kind = InputBinding::Kind::PadAxis;
            b.padAxis = *a;
        } else if (j.contains("padButton")) {
            if (!name("padButton", n)) return false;
            auto pb = PadButtonFromName(n);
            if (!pb) {
                Issue(place + "/padButton", "unknown game-pad button '" + n + "'");
                return false;
            }
            b.kind = InputBinding::Kind::PadButton;
            b.padButton = *pb;
        } else {
            Issue(place, "a binding needs one of key, mouseButton, mouseAxis, padAxis, padButton");
            return false;
        }
        // The && chain stops at the first bad value, so later ones go unreported. The result is
        // held in `ok` so that unknown fields are still listed before the binding is refused.
        bool ok = Number(j, "value", place, b.value) && Number(j, "scale", place, b.scale) &&
                  Number(j, "deadZone", place, b.deadZone) && Integer(j, "whileButton", place, b.whileMouseButton);
        UnknownFields(j, place,
                      {"key", "mouseButton", "mouseAxis", "padAxis", "padButton", "value", "scale", "deadZone",
                       "whileButton"});
        return ok;
    }

    // False drops the whole action, which happens for a non-object, a missing or empty name, or a
    // bad type. Bad settings and bindings cost only themselves, so an action can end up with no
    // bindings and still be kept.
    bool Action(const Json& j, const std::string& place, ActionDef& a) {
        if (!j.is_object()) {
            Issue(place, "expected an action object, got " + std::string(j.type_name()));
            return false;
        }
        if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty()) {
            Issue(place + "/name", "an action needs a name");
            return false;
        }
        a.name = j["name"].get<std::string>();
        // Preset because Text leaves it alone when the key is absent, making an action without
        // "type" an axis.
        std::string type = "axis";
        if (!Text(j, "type", place, type)) return false;
        if (type == "axis") a.type = ActionType::Axis;
        else if (type == "button") a.type = ActionType::Button;
        else {
            Issue(place + "/type", "type is \"axis\" or \"button\", got '" + type + "'");
            return false;
        }
        // A bad setting is reported and keeps its default; the action stays usable.
        Text(j, "description", place, a.description);
        Number(j, "deadZone", place, a.settings.deadZone);
        Number(j, "sensitivity", place, a.settings.sensitivity);
        Number(j, "gravity", place, a.settings.gravity);
        Flag(j, "snap", place, a.settings.snap);
        // 1 itself is excluded, since it would leave no range above the dead zone to rescale: 0.99
        // is kept, 1 and -0.1 become 0.
        if (a.settings.deadZone < 0.f || a.settings.deadZone >= 1.f) {
            Issue(place + "/deadZone", "the dead zone lies in 0..1 (kept at 0)");
            a.settings.deadZone = 0.f;
        }
        if (auto it = j.find("bindings"); it != j.end()) {
            if (!it->is_array()) {
                Issue(place + "/bindings", "expected a list of bindings");
            } else {
                for (size_t i = 0; i < it->size(); ++i) {
                    InputBinding b;
                    if (Binding((*it)[i], place + "/bindings/" + std::to_string(i), b)) a.bindings.push_back(b);
                }
            }
        }
        UnknownFields(j, place, {"name", "type", "description", "deadZone", "sensitivity", "gravity", "snap", "bindings"});
        return true;
    }

    bool Map(const Json& root, InputMap& out) {
        if (!root.is_object()) {
            Issue("/", "the input map is an object with \"actions\", got " + std::string(root.type_name()));
            return false;
        }
        InputMap map;
        // When Integer fails, map.players still holds its default of 1, so only a readable number
        // needs the range test: 9 is reported and becomes 1.
        if (Integer(root, "players", "", map.players) && (map.players < 1 || map.players > InputMap::kMaxPlayers)) {
            Issue("/players", "players lies in 1.." + std::to_string(InputMap::kMaxPlayers) + " (kept at 1)");
            map.players = 1;
        }
        auto it = root.find("actions");
        if (it == root.end() || !it->is_array()) {
            Issue("/actions", "expected a list of actions");
            return false;
        }
        std::set<std::string, std::less<>> names;
        for (size_t i = 0; i < it->size(); ++i) {
            ActionDef a;
            // Uses the position in the file's list, not in map.actions, so paths stay right after
            // an entry has been skipped.
            std::string place = "/actions/" + std::to_string(i);
            if (!Action((*it)[i], place, a)) continue;
            // Reached only by actions that parsed, so a rejected one does not claim its name and a
            // later action may still use it.
            if (!names.insert(a.name).second) {
                Issue(place + "/name", "action '" + a.name + "' is defined twice (the first one counts)");
                continue;
            }
            map.actions.push_back(std::move(a));
        }
        UnknownFields(root, "", {"players", "actions"});
        // The only write to `out`, made after the last return that can fail.
        out = std::move(map);
        return true;
    }

private:
    std::string file_;
    MapLoadResult& result_;
};

} // namespace

// Compares names exactly, including case. The pointer refers into `actions`, so adding or removing
// actions can invalidate it.
const ActionDef* InputMap::Find(std::string_view name) const {
    for (const auto& a : actions)
        if (a.name == name) return &a;
    return nullptr;
}

const InputMap& InputMap::BuiltIn() {
    // Parsed once, on the first call; later calls return the same object, so the reference stays
    // good until the program's static objects are destroyed.
    static const InputMap map = [] {
        InputMap m;
        // A build whose shipped map is broken still gets whatever parsed; the map tests catch it.
        (void)ParseInputMap(kDefaultInputMapText, "built-in InputMap.json", m);
        return m;
    }();
    return map;
}

// The newline goes before each issue but the first, so the text has no trailing newline and is
// empty when there are no issues.
std::string MapLoadResult::ToText() const {
    std::string s;
    for (const auto& i : issues) {
        if (!s.empty()) s += '\n';
        s += i.ToText();
    }
    return s;
}

MapLoadResult ParseInputMap(const std::string& text, const std::string& file, InputMap& out) {
    MapLoadResult result;
    Json root;
    // On this early return `loaded` is still false and `out` has not been touched; the reasons are
    // collected in the same list that MapParser would extend.
    if (!ParseJsonText(text, file, root, result.issues)) return result;
    MapParser parser(file, result);
    result.loaded = parser.Map(root, out);
    return result;
}

MapLoadResult LoadInputMapFile(const std::string& path, InputMap& out) {
    // Binary mode hands the bytes to the parser as they are, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        MapLoadResult r;
        r.issues.push_back({path, "", "cannot open the file"});
        return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParseInputMap(ss.str(), path, out);
}

} // namespace vel
