// Reading state-machine scripts from data, with every problem placed in the file.
#include "platform/fsm/FsmScript.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/SceneLoader.h"
#include "platform/fsm/FsmReflect.h"

namespace vel {

// ---------------------------------------------------------------- plain values

bool JsonToPlainValue(const Json& j, Value& out) {
    // The JSON type decides the Value kind: 3 becomes an Int, 3.0 a Float. False means the value
    // has no plain form or does not fit, and out is then left untouched; callers tell the two
    // cases apart with is_number when they word their message.
    switch (j.type()) {
    case Json::value_t::boolean:
        out = Value(j.get<bool>());
        return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        constexpr int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        // Unsigned and signed numbers are compared in their own 64-bit type, because a large
        // unsigned number read as int64_t could turn negative and pass. So 2147483647 fits and
        // 2147483648 is refused instead of wrapping.
        bool fits = j.is_number_unsigned() ? j.get<uint64_t>() <= static_cast<uint64_t>(hi)
                                           : j.get<int64_t>() >= lo && j.get<int64_t>() <= hi;
        if (!fits) return false;
        out = Value(j.get<int>());
        return true;
    }
    case Json::value_t::number_float: {
        double d = j.get<double>();
        // The range is tested while the number is still a double, since converting one beyond the
        // float range is not defined. 1e39 is refused here.
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
        out = Value(static_cast<float>(d));
        return true;
    }
    case Json::value_t::string:
        out = Value(j.get<std::string>());
        return true;
    case Json::value_t::array: {
        // Lists exist only as vectors: two, three or four numbers give Vec2, Vec3 or Vec4. A list
        // of one, or one holding anything but numbers, fails as a whole.
        if (j.size() < 2 || j.size() > 4) return false;
        float v[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) return false;
            double d = j[i].get<double>();
            if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
            v[i] = static_cast<float>(d);
        }
        if (j.size() == 2) out = Value(Vec2(v[0], v[1]));
        else if (j.size() == 3) out = Value(Vec3(v[0], v[1], v[2]));
        else out = Value(Vec4(v[0], v[1], v[2], v[3]));
        return true;
    }
    default:
        return false;
    }
}

// Goes the other way from JsonToPlainValue, and also handles Array values, which that function
// does not make, by converting each element in turn. An empty Value or a kind without a case
// becomes null, so a caller gets some JSON for any input.
Json PlainValueToJson(const Value& v) {
    switch (v.Kind()) {
    case ValueKind::Bool: return v.AsBool();
    case ValueKind::Int: return v.AsInt();
    case ValueKind::Float: return v.AsFloat();
    case ValueKind::String: return v.AsString();
    case ValueKind::Vec2: {
        Vec2 x{0.f};
        v.Get(x);
        return Json::array({x.x, x.y});
    }
    case ValueKind::Vec3: {
        Vec3 x = v.AsVec3();
        return Json::array({x.x, x.y, x.z});
    }
    case ValueKind::Vec4: {
        Vec4 x{0.f};
        v.Get(x);
        return Json::array({x.x, x.y, x.z, x.w});
    }
    case ValueKind::Array: {
        Json a = Json::array();
        for (auto& x : *v.AsArray()) a.push_back(PlainValueToJson(x));
        return a;
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- parts

namespace {

const char* const kTargetKeys[] = {"path", "tag", "type", "self", "children", "inactive"};

// The size test matters: {"var": "n"} is a reference, but {"var": "n", "==": 1} is not, so a
// variable condition is not mistaken for one.
bool IsVarRef(const Json& j) { return j.is_object() && j.size() == 1 && j.contains("var"); }

} // namespace

bool ReadFsmTarget(const Json& j, FsmTarget& out, std::string& err) {
    out = FsmTarget{};
    // Null counts as no target: it succeeds and leaves out empty. Callers that must have a target
    // test empty() themselves, as the active and gone conditions do. An object without path, tag,
    // type or self is an error instead.
    if (j.is_null()) return true;
    if (j.is_string()) {
        out.path = j.get<std::string>();
        if (out.path.empty()) {
            err = "an empty path names nothing";
            return false;
        }
        return true;
    }
    if (!j.is_object()) {
        err = std::string("expected a path or {\"path\"|\"tag\"|\"type\"|\"self\": ...}, got ") +
              detail::JsonTypeName(j);
        return false;
    }
    // Unknown keys fail the whole target rather than being skipped, so a misspelled "inactive"
    // cannot quietly change what a search finds.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::none_of(std::begin(kTargetKeys), std::end(kTargetKeys), [&](const char* k) { return it.key() == k; })) {
            err = "a target has no key '" + it.key() + "' (path, tag, type, self, children, inactive)";
            return false;
        }
    // Both helpers return true for a missing key and leave dst at its default; false means the key
    // is there with the wrong type, and err is set. That lets the reads below be chained with ||,
    // stopping at the first problem so err keeps its message.
    auto text = [&](const char* key, std::string& dst) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string()) {
            err = std::string("'") + key + "' should be text";
            return false;
        }
        dst = j[key].get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& dst) {
        if (!j.contains(key)) return true;
        if (!j[key].is_boolean()) {
            err = std::string("'") + key + "' should be true or false";
            return false;
        }
        dst = j[key].get<bool>();
        return true;
    };
    std::string typeName;
    if (!text("path", out.path) || !text("tag", out.tag) || !text("type", typeName) || !flag("self", out.self) ||
        !flag("children", out.children) || !flag("inactive", out.inactive))
        return false;
    if (!typeName.empty()) {
        out.type = FindTypeByName(typeName);
        // Only component types are accepted. The pointer is cleared on failure so that a type of
        // another kind does not stay behind in out.
        if (!out.type || !out.type->IsA(Component::StaticType())) {
            err = "no component type '" + typeName + "'";
            out.type = nullptr;
            return false;
        }
    }
    // Each test counts as 0 or 1. {"path": "HUD", "self": true} gives 2 and is refused; {"type":
    // T} alone gives 0 and passes, since a type needs no entity to start from. The type is
    // therefore not counted as a way.
    int ways = !out.path.empty() + !out.tag.empty() + out.self;
    if (ways > 1) {
        err = "a target names its entity one way: a path, a tag or self";
        return false;
    }
    // Catches objects that carry only modifiers, such as {"children": true}, which say how to
    // search but not for what.
    if (out.empty()) {
        err = "a target needs a path, a tag, a type or self";
        return false;
    }
    return true;
}

// Leaves out every part that has its default value, so a target given as a bare path comes back as
// {"path": p}. An empty target is written as null, which ReadFsmTarget accepts.
Json WriteFsmTarget(const FsmTarget& t) {
    if (t.empty()) return nullptr;
    Json j = Json::object();
    if (!t.path.empty()) j["path"] = t.path;
    if (!t.tag.empty()) j["tag"] = t.tag;
    if (t.self) j["self"] = true;
    if (t.type) j["type"] = t.type->Name();
    if (t.children) j["children"] = true;
    if (t.inactive) j["inactive"] = true;
    return j;
}

std::string FsmTarget::Describe() const {
    std::string s;
    if (self) s = "its own entity";
    else if (!path.empty()) s = "path '" + path + "'";
    else if (!tag.empty()) s = "tag '" + tag + "'";
    // With an entity named, the type follows in brackets; without one it stands alone. A type
    // named Text gives "path 'HUD/Stall' (Text)" in the first case and "a Text" in the second.
    if (type) s += s.empty() ? "a " + type->Name() : " (" + type->Name() + ")";
    return s.empty() ? "nothing" : s;
}

bool ReadFsmValue(const Json& j, FsmValue& out, std::string& err) {
    out = FsmValue{};
    // Set before anything can fail and also for null, so a parameter written as null can be told
    // from one left out of the data.
    out.given = true;
    // Only the form is checked here. This function has no access to the declarations, so whether
    // the variable exists is checked by ScriptReader, in CheckVarRefs for action parameters and in
    // ReadOperator for conditions.
    if (IsVarRef(j)) {
        if (!j["var"].is_string() || j["var"].get<std::string>().empty()) {
            err = "\"var\" should name a variable";
            return false;
        }
        out.var = j["var"].get<std::string>();
        return true;
    }
    // "target" must be the only key. With a second key beside it the object falls through to
    // JsonToPlainValue, which takes no objects, and the general message is given.
    if (j.is_object() && j.size() == 1 && j.contains("target")) {
        out.isTarget = true;
        return ReadFsmTarget(j["target"], out.target, err);
    }
    if (j.is_null()) return true;
    if (!JsonToPlainValue(j, out.literal)) {
        err = j.is_number() ? "the number " + j.dump() + " is out of range"
                            : "expected a number, true/false, text, a list of 2 to 4 numbers, {\"var\": name} or "
                              "{\"target\": ...}, got " +
                                  std::string(detail::JsonTypeName(j));
        return false;
    }
    return true;
}

Json WriteFsmValue(const FsmValue& v) {
    // The variable is tested first, then the target, and the literal is the fallback. A value that
    // was never given has an empty literal and is written as null.
    if (!v.var.empty()) return Json{{"var", v.var}};
    if (v.isTarget) return Json{{"target", WriteFsmTarget(v.target)}};
    return PlainValueToJson(v.literal);
}

bool ReadFsmFieldPath(const Json& j, FsmFieldPath& out, std::string& err) {
    out = FsmFieldPath{};
    if (!j.is_string()) {
        err = std::string("expected \"Type.field\", got ") + detail::JsonTypeName(j);
        return false;
    }
    out.text = j.get<std::string>();
    std::vector<std::string> parts;
    size_t from = 0;
    // Splits at every dot and keeps empty pieces, so "Light.color.x" gives three parts and
    // "Light." gives two with the second empty. The empty ones are what the check below needs to
    // refuse stray dots.
    for (;;) {
        size_t dot = out.text.find('.', from);
        parts.push_back(out.text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty()) {
        err = "expected \"Type.field\" or \"Type.field.x\", got '" + out.text + "'";
        return false;
    }
    const TypeInfo* type = FindTypeByName(parts[0]);
    if (!type || !type->IsA(Component::StaticType())) {
        err = "no component type '" + parts[0] + "'";
        return false;
    }
    const FieldInfo* f = type->FindField(parts[1]);
    // A field registered without a write function counts as missing, even though the type knows
    // its name.
    if (!f || !f->write) {
        err = type->Name() + " has no field '" + parts[1] + "'";
        return false;
    }
    // The third part becomes an index, x to 0 up to w to 3. Without a third part element stays -1,
    // meaning the whole field. An empty third part, as in "Light.color.", matches no name and is
    // refused here.
    if (parts.size() == 3) {
        static const char* names[] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i)
            if (parts[2] == names[i]) out.element = i;
        if (out.element < 0) {
            err = "'" + parts[2] + "' is no element of a vector (x, y, z, w)";
            return false;
        }
    }
    // The type is stored last because empty() looks at it alone: after any failure above, the path
    // still reads as empty although text is already filled.
    out.type = type;
    out.field = parts[1];
    return true;
}

bool FieldCodec<FsmEventTarget>::Read(const Json& j, FsmEventTarget& v, LoadContext&, std::string& err) {
    v = FsmEventTarget{};
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // "self" and "all" are reserved in the text form. An entity whose path is one of these
        // words has to be given as {"path": "all"}.
        if (s == "self") v.kind = FsmEventTarget::Kind::Self;
        else if (s == "all") v.kind = FsmEventTarget::Kind::All;
        else if (s.empty()) {
            err = "an empty path names no machine";
            return false;
        } else {
            v.kind = FsmEventTarget::Kind::Path;
            v.path = s;
        }
        return true;
    }
    // An object whose "path" is missing or not text skips this block and gets the general message
    // at the end. "machine" is optional; left out, it stays empty.
    if (j.is_object() && j.contains("path") && j["path"].is_string()) {
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "path" && it.key() != "machine") {
                err = "an event target has no key '" + it.key() + "' (path, machine)";
                return false;
            }
        v.kind = FsmEventTarget::Kind::Path;
        v.path = j["path"].get<std::string>();
        if (j.contains("machine")) {
            if (!j["machine"].is_string()) {
                err = "'machine' should be a machine's name";
                return false;
            }
            v.machine = j["machine"].get<std::string>();
        }
        return true;
    }
    err = "expected \"self\", \"all\", an entity path or {\"path\": p, \"machine\": name}";
    return false;
}

Json FieldCodec<FsmEventTarget>::Write(const FsmEventTarget& v, LoadContext*) {
    switch (v.kind) {
    case FsmEventTarget::Kind::Self: return "self";
    case FsmEventTarget::Kind::All: return "all";
    case FsmEventTarget::Kind::Path:
        // Without a machine name the short text form is enough; the object form is used only when
        // there are two things to say.
        if (v.machine.empty()) return v.path;
        return Json{{"path", v.path}, {"machine", v.machine}};
    }
    return nullptr;
}

Json FieldCodec<FsmVariables>::Write(const FsmVariables& v, LoadContext*) {
    Json j = Json::object();
    // Only the values are written, under their names. The declared types are not part of the dump.
    for (auto& [name, var] : v.all()) j[name] = PlainValueToJson(var.value);
    return j;
}

// ---------------------------------------------------------------- the script

int FsmScriptDef::FindState(std::string_view name) const {
    // Searches in order and returns an index into states, or -1. While states are still being read
    // it sees only those kept so far, which is how ReadState finds duplicates; transitions and the
    // start state are looked up after all are in.
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Reads one script, keeping what fits and reporting the rest.
class ScriptReader {
public:
    // base_ is where the script sits in its document: empty for a script file, the field's own
    // place for an inline script. ctx_ is held by reference, so the context has to outlive the
    // reader.
    explicit ScriptReader(const LoadContext& ctx) : ctx_(ctx), base_(ctx.place) {}

    std::shared_ptr<FsmScriptDef> Read(const Json& j) {
        // The one case that gives no definition at all. Every other problem is reported and a
        // definition still comes back, perhaps with fewer states or none.
        if (!j.is_object()) {
            Issue("", std::string("a script should be an object, got ") + detail::JsonTypeName(j));
            return nullptr;
        }
        auto def = std::make_shared<FsmScriptDef>();
        CheckKeys(j, "", {"start", "variables", "globals", "listen", "globalTransitions", "states", "comment"},
                  "a script");
        // Declarations come before states and global transitions because actions and conditions
        // are checked against locals_ and globals_ while they are read. Read later, every variable
        // reference would be reported as undeclared.
        if (j.contains("variables")) ReadDecls(j["variables"], "/variables", def->variables, locals_);
        if (j.contains("globals")) ReadDecls(j["globals"], "/globals", def->globals, globals_);
        // A name found in both is reported but kept in both lists. For the checks in this reader
        // Decl then picks the local one.
        for (auto& d : def->variables)
            if (globals_.count(d.name))
                Issue("/variables/" + d.name, "'" + d.name + "' is declared both as a variable and as a global");

        if (!j.contains("states") || !j["states"].is_array()) {
            Issue("/states", "a script needs a list \"states\"");
        } else {
            const Json& states = j["states"];
            for (size_t i = 0; i < states.size(); ++i) ReadState(states[i], i, *def);
        }
        if (j.contains("globalTransitions")) {
            const Json& g = j["globalTransitions"];
            if (!g.is_array()) Issue("/globalTransitions", "\"globalTransitions\" should be a list");
            else
                for (size_t i = 0; i < g.size(); ++i) {
                    FsmTransition t;
                    // The index in the data is remembered because refused entries leave gaps. If
                    // entry 1 of three is refused, entry 2 lands at position 1 of the list, and
                    // later messages must still point to /globalTransitions/2.
                    t.origin = i;
                    if (ReadTransition(g[i], "/globalTransitions/" + std::to_string(i), t)) def->global.push_back(std::move(t));
                }
        }
        if (j.contains("listen")) ReadListen(j["listen"], *def);

        // Transitions to states that do not exist are left out.
        auto link = [&](std::vector<FsmTransition>& list, const std::string& owner, const std::string& place) {
            // Linking waits until all states are read, so a transition may lead to a state written
            // further down. The index advances only when an entry stays: after an erase the next
            // transition has moved into position i, and stepping on would skip it.
            for (size_t i = 0; i < list.size();) {
                // toIndex is a position among the kept states, not in the data, so states must not
                // be removed or reordered after this.
                list[i].toIndex = def->FindState(list[i].to);
                if (list[i].toIndex < 0) {
                    Issue(place + "/" + std::to_string(list[i].origin),
                          owner + "transition to '" + list[i].to + "', which is not a state of this script; left out");
                    list.erase(list.begin() + static_cast<long>(i));
                } else {
                    ++i;
                }
            }
        };
        // The message uses the state's list in the data, through origin, since states that were
        // left out shift the positions in def->states.
        for (size_t s = 0; s < def->states.size(); ++s)
            link(def->states[s].transitions, "state '" + def->states[s].name + "': ",
                 "/states/" + std::to_string(def->states[s].origin) + "/transitions");
        link(def->global, "", "/globalTransitions");

        if (j.contains("start")) {
            if (!j["start"].is_string()) {
                Issue("/start", "\"start\" should name a state");
            } else {
                // Only kept states can be found, so naming one that was refused counts as unknown.
                // start is then -1, and no other state is chosen in its place.
                def->start = def->FindState(j["start"].get<std::string>());
                if (def->start < 0)
                    Issue("/start", "the start state '" + j["start"].get<std::string>() +
                                        "' is not a state of this script; the machine does not run");
            }
        } else if (!def->states.empty()) {
            // Without "start" the first kept state begins. If entry 0 of the data was refused for
            // having no name, that is the state from entry 1.
            def->start = 0;
        }
        if (def->states.empty()) Issue("/states", "a script without states does not run");
        return def;
    }

private:
    void Issue(const std::string& place, const std::string& reason) const {
        // Works on a copy, so the shared context keeps its own place. The reader's relative place
        // is added to base_, as in "/states/2/name" below the script's own position.
        LoadContext c = ctx_;
        c.place = base_ + place;
        c.Issue(reason);
    }

    void CheckKeys(const Json& j, const std::string& place, std::initializer_list<const char*> known,
                   const std::string& what) const {
        // Reports unknown keys but refuses nothing, so the caller reads on and the extra key has
        // no effect. "comment" is accepted where the caller lists it, yet left out of the hint,
        // which names only keys that do something.
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; })) {
                std::string list;
                for (const char* k : known)
                    if (std::string(k) != "comment") list += (list.empty() ? "" : ", ") + std::string(k);
                Issue(place + "/" + it.key(), what + " has no key '" + it.key() + "' (" + list + ")");
            }
    }

    bool Declared(const std::string& name) const { return locals_.count(name) || globals_.count(name); }
    const FsmVarDecl* Decl(const std::string& name) const {
        // Locals are looked up before globals, so a name declared in both is checked with its
        // local type. The pointer refers into the map; the maps are filled before the first lookup
        // and not changed afterwards.
        if (auto it = locals_.find(name); it != locals_.end()) return &it->second;
        if (auto it = globals_.find(name); it != globals_.end()) return &it->second;
        return nullptr;
    }

    void ReadDecls(const Json& j, const std::string& place, std::vector<FsmVarDecl>& out,
                   std::map<std::string, FsmVarDecl>& index) {
        if (!j.is_object()) {
            Issue(place, "variables are an object of names and values");
            return;
        }
        // Every key here is a variable name, "comment" included, because CheckKeys runs only
        // inside a single declaration.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string p = place + "/" + it.key();
            FsmVarDecl d;
            d.name = it.key();
            const Json& v = it.value();
            if (v.is_object()) {
                CheckKeys(v, p, {"type", "value", "comment"}, "a variable");
                // A declaration in object form needs a valid type; without one there is nothing to
                // convert the value to, so the variable is dropped and later references to it are
                // reported too.
                if (!v.contains("type") || !v["type"].is_string() || !ParseFsmType(v["type"].get<std::string>(), d.type)) {
                    Issue(p + "/type", "'" + d.name + "' needs a \"type\": bool, int, float or string");
                    continue;
                }
                // Zero of the type is the starting value when "value" is missing. A value that
                // does not convert is reported and reset to zero, so the variable stays declared
                // and references to it do not raise further messages.
                d.value = ZeroOf(d.type);
                if (v.contains("value")) {
                    Value raw;
                    if (!JsonToPlainValue(v["value"], raw) || !ConvertTo(d.type, raw, d.value)) {
                        Issue(p + "/value", "'" + d.name + "' is " + ToString(d.type) + ", and " + v["value"].dump() +
                                                " is no " + ToString(d.type));
                        d.value = ZeroOf(d.type);
                    }
                }
            } else {
                // The short form takes its type from the literal: 0 declares an int, 0.0 a float,
                // "" a string. To start a float from a whole number, write 0.0 or use the object
                // form.
                Value raw;
                if (!JsonToPlainValue(v, raw)) {
                    Issue(p, v.is_number() ? "'" + d.name + "': the number " + v.dump() + " is out of range"
                                           : "'" + d.name + "' should start as a number, true/false or text, got " +
                                                 v.dump());
                    continue;
                }
                switch (raw.Kind()) {
                case ValueKind::Bool: d.type = FsmType::Bool; break;
                case ValueKind::Int: d.type = FsmType::Int; break;
                case ValueKind::Float: d.type = FsmType::Float; break;
                case ValueKind::String: d.type = FsmType::String; break;
                // Reached by lists of two to four numbers, which JsonToPlainValue accepts as
                // vectors but which have no variable type. The continue belongs to the loop over
                // the names, so the variable is not added.
                default:
                    Issue(p, "'" + d.name + "' should start as a number, true/false or text, got " + v.dump());
                    continue;
                }
                d.value = raw;
            }
            // The copy into the index has to come first, because the next line moves d away. The
            // index serves lookups while reading; the list goes into the definition.
            index[d.name] = d;
            out.push_back(std::move(d));
        }
    }

    // Every {"var": name} inside a parameter names a declared variable.
    void CheckVarRefs(const Json& j, const std::string& place, const std::string& owner) const {
        // Walks the whole parameter, so references nested in lists and objects are found, each
        // reported at its own place such as ".../values/1". A "var" that is not text is passed
        // over here. Nothing is refused: the parameter is read afterwards either way.
        if (IsVarRef(j)) {
            if (j["var"].is_string() && !Declared(j["var"].get<std::string>()))
                Issue(place, owner + "no variable '" + j["var"].get<std::string>() + "' is declared");
            return;
        }
        if (j.is_array())
            for (size_t i = 0; i < j.size(); ++i) CheckVarRefs(j[i], place + "/" + std::to_string(i), owner);
        else if (j.is_object())
            for (auto it = j.begin(); it != j.end(); ++it) CheckVarRefs(it.value(), place + "/" + it.key(), owner);
    }

    void ReadState(const Json& j, size_t index, FsmScriptDef& def) {
        const std::string place = "/states/" + std::to_string(index);
        // A state without a usable name is dropped whole, with its actions and transitions, since
        // nothing could lead to it. Past the name checks the state is kept, even when some of its
        // parts are refused.
        if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty()) {
            Issue(place, "a state needs a \"name\"");
            return;
        }
        FsmStateDef s;
        s.origin = index;
        s.name = j["name"].get<std::string>();
        // The first state of a name wins. Names have to be unique because transitions and the
        // start state are resolved by name through FindState.
        if (def.FindState(s.name) >= 0) {
            Issue(place + "/name", "a second state named '" + s.name + "'; left out");
            return;
        }
        const std::string owner = "state '" + s.name + "': ";
        CheckKeys(j, place, {"name", "description", "actions", "transitions", "comment"}, owner + "a state");
        if (j.contains("description")) {
            if (j["description"].is_string()) s.description = j["description"].get<std::string>();
            else Issue(place + "/description", owner + "the description should be text");
        }
        if (j.contains("actions")) {
            const Json& a = j["actions"];
            if (!a.is_array()) Issue(place + "/actions", owner + "\"actions\" should be a list");
            else
                for (size_t i = 0; i < a.size(); ++i) {
                    // The slot is filled by ReadAction and moved into the list only on success, so
                    // a refused action leaves no half-made entry. The ones after it move up and
                    // keep their order.
                    FsmActionSlot slot;
                    if (ReadAction(a[i], place + "/actions/" + std::to_string(i), owner, slot))
                        s.actions.push_back(std::move(slot));
                }
        }
        if (j.contains("transitions")) {
            const Json& t = j["transitions"];
            if (!t.is_array()) Issue(place + "/transitions", owner + "\"transitions\" should be a list");
            else
                for (size_t i = 0; i < t.size(); ++i) {
                    FsmTransition tr;
                    tr.origin = i;
                    if (ReadTransition(t[i], place + "/transitions/" + std::to_string(i), tr, owner))
                        s.transitions.push_back(std::move(tr));
                }
        }
        // Added only when complete, so a transition of a state back to itself cannot be resolved
        // while it is read; the linking in Read does that.
        def.states.push_back(std::move(s));
    }

    bool ReadAction(const Json& j, const std::string& place, const std::string& owner, FsmActionSlot& slot) {
        if (!j.is_object() || !j.contains("action") || !j["action"].is_string()) {
            Issue(place, owner + "an action needs an \"action\" name");
            return false;
        }
        // False from here means the action is left out: no name, an unknown name or an object that
        // is no FsmAction. Problems with single parameters further down are reported, but the
        // action stays.
        slot.name = j["action"].get<std::string>();
        const TypeInfo* type = FindFsmAction(slot.name);
        if (!type) {
            std::string known;
            for (auto& n : FsmActionNames()) known += (known.empty() ? "" : ", ") + n;
            Issue(place + "/action", owner + "unknown action '" + slot.name + "' (known: " + known + "); left out");
            return false;
        }
        std::unique_ptr<Object> made = type->Create();
        // made keeps ownership until the cast has succeeded, so an object of the wrong type is
        // destroyed on the early return. After that, release and reset hand the same object to the
        // slot under its FsmAction pointer.
        auto* action = dynamic_cast<FsmAction*>(made.get());
        if (!action) {
            Issue(place + "/action", owner + "'" + slot.name + "' cannot be made");
            return false;
        }
        made.release();
        slot.action.reset(action);
        const std::string who = owner + slot.name + ": ";
        // One copy of the context serves all parameters. Its place is set anew for each key below,
        // so issues a codec raises itself, for a nested script for example, point to the right
        // parameter.
        LoadContext c = ctx_;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string key = it.key();
            const std::string p = place + "/" + key;
            if (key == "action" || key == "comment") continue;
            // Belongs to the slot, not to the action object, and is handled before the field
            // lookup. An action with a reflected field named background could therefore not have
            // it set from a script.
            if (key == "background") {
                if (it.value().is_boolean()) slot.background = it.value().get<bool>();
                else Issue(p, who + "\"background\" should be true or false");
                continue;
            }
            const FieldInfo* f = type->FindField(key);
            // Fields without a read function are treated as unknown, and the list of parameters in
            // the message leaves them out as well.
            if (!f || !f->read) {
                std::string params;
                for (const FieldInfo* fi : type->AllFields())
                    if (fi->read) params += (params.empty() ? "" : ", ") + fi->name;
                Issue(p, who + "no parameter '" + key + "'" + (params.empty() ? "" : " (" + params + ")"));
                continue;
            }
            c.place = base_ + p;
            // Fields of these two types keep variable references in themselves, read through
            // ReadFsmValue. For every other field a {"var": name} is not a value its codec knows,
            // so it is turned into a binding below.
            const bool valueKind = f->typeName == typeid(FsmValue).name() ||
                                   f->typeName == typeid(std::vector<FsmValue>).name();
            if (IsVarRef(it.value()) && !valueKind) {
                const Json& name = it.value()["var"];
                const FsmVarDecl* d = name.is_string() ? Decl(name.get<std::string>()) : nullptr;
                if (!d) {
                    Issue(p, who + "no variable '" + (name.is_string() ? name.get<std::string>() : name.dump()) +
                                 "' is declared");
                    continue;
                }
                // The variable's kind must suit the parameter: try its starting value.
                std::string err;
                // The trial also stores the starting value in the action's field. If the read
                // fails, no binding is made and the message names the variable's type.
                if (!f->read(*action, PlainValueToJson(d->value), c, err)) {
                    Issue(p, who + "'" + key + "' cannot take the " + ToString(d->type) + " variable '" + d->name +
                                 "': " + err);
                    continue;
                }
                // The field and the variable's name are kept instead of the value, which may
                // change while the machine runs.
                slot.bound.emplace_back(f, d->name);
                continue;
            }
            // References inside the value are checked first, then it is read whatever the outcome.
            // Lone references in ordinary fields were dealt with above and do not get here.
            CheckVarRefs(it.value(), p, who);
            std::string err;
            bool ok = false;
            // The JSON library throws when a value is read as a type it does not have. Catching it
            // here turns that into an issue for this one parameter, and the remaining parameters
            // and states are still read.
            try {
                ok = f->read(*action, it.value(), c, err);
            } catch (const std::exception& e) {
                err = std::string("unusable value: ") + e.what();
            }
            if (!ok) Issue(p, who + "'" + key + "': " + err);
        }
        return true;
    }

    bool ReadTransition(const Json& j, const std::string& place, FsmTransition& t, const std::string& owner = "") {
        if (!j.is_object()) {
            Issue(place, owner + "a transition should be an object");
            return false;
        }
        CheckKeys(j, place, {"event", "when", "for", "after", "realTime", "to", "comment"}, owner + "a transition");
        if (!j.contains("to") || !j["to"].is_string()) {
            Issue(place, owner + "a transition needs \"to\": a state");
            return false;
        }
        t.to = j["to"].get<std::string>();
        // Counts the triggers present. {"after": 2, "to": "B"} gives 1; with an "event" added it
        // gives 2, and with none it gives 0, both refused. "for" is not a trigger and is not
        // counted.
        int kinds = j.contains("event") + j.contains("when") + j.contains("after");
        if (kinds != 1) {
            Issue(place, owner + "a transition has one of \"event\", \"when\" or \"after\"");
            return false;
        }
        auto number = [&](const char* key, float& out) {
            // The key must exist, since looking up a missing one in a const object is not defined;
            // each call below is behind a contains test. Zero is allowed, while negative numbers
            // and those beyond the float range are refused.
            const Json& v = j[key];
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 ||
                v.get<double>() > std::numeric_limits<float>::max()) {
                Issue(place + "/" + key, owner + "\"" + key + "\" should be seconds, 0 or more, got " + v.dump());
                return false;
            }
            out = v.get<float>();
            return true;
        };
        if (j.contains("event")) {
            if (!j["event"].is_string() || j["event"].get<std::string>().empty()) {
                Issue(place + "/event", owner + "\"event\" should name an event");
                return false;
            }
            t.kind = FsmTransition::Kind::Event;
            t.event = j["event"].get<std::string>();
        } else if (j.contains("when")) {
            t.kind = FsmTransition::Kind::When;
            // A condition that cannot be read drops the whole transition. Keeping it with part of
            // its condition could let it fire when the script did not mean it to.
            if (!ReadCondition(j["when"], place + "/when", owner, t.when)) return false;
            if (j.contains("for") && !number("for", t.holdFor)) return false;
        } else {
            t.kind = FsmTransition::Kind::After;
            if (!number("after", t.after)) return false;
        }
        // A misplaced "for" is reported and otherwise ignored, because holdFor is read only in the
        // "when" branch. The transition stays.
        if (j.contains("for") && t.kind != FsmTransition::Kind::When)
            Issue(place + "/for", owner + "\"for\" goes with \"when\"");
        // A problem with "realTime" does not refuse the transition; a value that is not true or
        // false leaves the default in place.
        if (j.contains("realTime")) {
            if (!j["realTime"].is_boolean()) Issue(place + "/realTime", owner + "\"realTime\" should be true or false");
            else t.realTime = j["realTime"].get<bool>();
            if (t.kind == FsmTransition::Kind::Event)
                Issue(place + "/realTime", owner + "\"realTime\" goes with \"after\" or \"for\"");
        }
        return true;
    }

    bool ReadOperator(const Json& j, const std::string& place, const std::string& owner, FsmCondition& c) {
        static const std::pair<const char*, FsmCondition::Op> ops[] = {
            {"<", FsmCondition::Op::Lt},  {"<=", FsmCondition::Op::Le}, {">", FsmCondition::Op::Gt},
            {">=", FsmCondition::Op::Ge}, {"==", FsmCondition::Op::Eq}, {"!=", FsmCondition::Op::Ne}};
        // All six keys are tried even after a match, so that two comparisons are noticed. {">=":
        // 1, "<": 5} counts 2 and is refused; a range is written as "all" with two conditions. No
        // operator at all is accepted, and c.op and c.value then keep their defaults.
        int found = 0;
        for (auto& [key, op] : ops) {
            if (!j.contains(key)) continue;
            ++found;
            c.op = op;
            std::string err;
            if (!ReadFsmValue(j[key], c.value, err)) {
                Issue(place + "/" + key, owner + err);
                return false;
            }
            // ReadFsmValue knows nothing of declarations, so the name is checked here. Unlike in
            // action parameters, an undeclared variable refuses the condition.
            if (!c.value.var.empty() && !Declared(c.value.var)) {
                Issue(place + "/" + key, owner + "no variable '" + c.value.var + "' is declared");
                return false;
            }
        }
        if (found > 1) {
            Issue(place, owner + "a condition compares one way");
            return false;
        }
        return true;
    }

    bool ReadCondition(const Json& j, const std::string& place, const std::string& owner, FsmCondition& c) {
        // Stored with base_ included, so the condition carries its full place in the document and
        // a message about it does not need the reader. The keys below are tested in a fixed order
        // and the first one present decides the kind; a second kind's key is then reported by
        // CheckKeys as unknown.
        c.place = base_ + place;
        if (!j.is_object()) {
            Issue(place, owner + "a condition should be an object");
            return false;
        }
        // Shared by the field and variable conditions, the two that list "angle" and "abs" as
        // known keys. A missing flag keeps its default.
        auto flags = [&]() {
            for (const char* key : {"angle", "abs"}) {
                if (!j.contains(key)) continue;
                if (!j[key].is_boolean()) {
                    Issue(place + "/" + key, owner + "\"" + key + "\" should be true or false");
                    return false;
                }
                (std::string(key) == "angle" ? c.angle : c.abs) = j[key].get<bool>();
            }
            return true;
        };
        std::string err;
        if (j.contains("field")) {
            c.kind = FsmCondition::Kind::Field;
            CheckKeys(j, place, {"field", "on", "angle", "abs", "<", "<=", ">", ">=", "==", "!=", "comment"},
                      owner + "a field condition");
            // The path is checked against the reflected types now, so a misspelled component or
            // field shows up at load and not when the condition is first tested.
            if (!ReadFsmFieldPath(j["field"], c.field, err)) {
                Issue(place + "/field", owner + err);
                return false;
            }
            if (j.contains("on") && !ReadFsmTarget(j["on"], c.target, err)) {
                Issue(place + "/on", owner + err);
                return false;
            }
            // The operator is read only if the flags were fine, so one condition gives one reason
            // for being refused.
            return flags() && ReadOperator(j, place, owner, c);
        }
        if (j.contains("var")) {
            c.kind = FsmCondition::Kind::Var;
            CheckKeys(j, place, {"var", "angle", "abs", "<", "<=", ">", ">=", "==", "!=", "comment"},
                      owner + "a variable condition");
            if (!j["var"].is_string() || !Declared(j["var"].get<std::string>())) {
                Issue(place + "/var", owner + "no variable '" + (j["var"].is_string() ? j["var"].get<std::string>()
                                                                                         : j["var"].dump()) +
                                          "' is declared");
                return false;
            }
            c.name = j["var"].get<std::string>();
            return flags() && ReadOperator(j, place, owner, c);
        }
        if (j.contains("pref")) {
            c.kind = FsmCondition::Kind::Pref;
            CheckKeys(j, place, {"pref", "type", "default", "<", "<=", ">", ">=", "==", "!=", "comment"},
                      owner + "a preference condition");
            if (!j["pref"].is_string() || j["pref"].get<std::string>().empty()) {
                Issue(place + "/pref", owner + "\"pref\" should name a stored key");
                return false;
            }
            c.name = j["pref"].get<std::string>();
            // The operator is read before the type because the value it compares with may decide
            // that type.
            if (!ReadOperator(j, place, owner, c)) return false;
            bool typed = false;
            if (j.contains("type")) {
                if (!j["type"].is_string() || !ParseFsmType(j["type"].get<std::string>(), c.prefType)) {
                    Issue(place + "/type", owner + "\"type\" is one of bool, int, float, string");
                    return false;
                }
                typed = true;
            } else if (c.value.var.empty()) {
                // Without "type" the literal decides: {"pref": "lives", "<": 3} reads an int, and
                // a comparison with 0.5 reads a float. A condition without an operator has an
                // empty literal and falls to int, as does a vector or a target.
                switch (c.value.literal.Kind()) {
                case ValueKind::Float: c.prefType = FsmType::Float; break;
                case ValueKind::String: c.prefType = FsmType::String; break;
                case ValueKind::Bool: c.prefType = FsmType::Bool; break;
                default: c.prefType = FsmType::Int; break;
                }
                typed = true;
            } else if (const FsmVarDecl* d = Decl(c.value.var)) {
                // When compared with a variable, the preference takes that variable's declared
                // type.
                c.prefType = d->type;
                typed = true;
            }
            if (!typed) c.prefType = FsmType::Int;
            // Needs the final prefType, so it comes after the type is settled. "default" is
            // converted to the same type, and one that does not convert refuses the condition.
            c.prefDefault = ZeroOf(c.prefType);
            if (j.contains("default")) {
                Value raw;
                if (!JsonToPlainValue(j["default"], raw) || !ConvertTo(c.prefType, raw, c.prefDefault)) {
                    Issue(place + "/default", owner + "the default should be " + ToString(c.prefType));
                    return false;
                }
            }
            return true;
        }
        for (auto [key, kind] : {std::pair{"active", FsmCondition::Kind::Active}, std::pair{"gone", FsmCondition::Kind::Gone}}) {
            if (!j.contains(key)) continue;
            c.kind = kind;
            CheckKeys(j, place, {key, "comment"}, owner + "an entity condition");
            // ReadFsmTarget accepts null and leaves the target empty with no error text, so
            // emptiness is tested separately and the message has its own wording for that case.
            if (!ReadFsmTarget(j[key], c.target, err) || c.target.empty()) {
                Issue(place + "/" + key, owner + (err.empty() ? "a target is needed" : err));
                return false;
            }
            return true;
        }
        for (auto [key, kind] : {std::pair{"all", FsmCondition::Kind::All}, std::pair{"any", FsmCondition::Kind::Any}}) {
            if (!j.contains(key)) continue;
            c.kind = kind;
            CheckKeys(j, place, {key, "comment"}, owner + "a combined condition");
            // An empty list is refused, so a kept All or Any condition has at least one child.
            if (!j[key].is_array() || j[key].empty()) {
                Issue(place + "/" + key, owner + "\"" + key + "\" should be a list of conditions");
                return false;
            }
            for (size_t i = 0; i < j[key].size(); ++i) {
                FsmCondition child;
                // Children are read by this same function, so combinations nest to any depth. One
                // bad child refuses its parent, and through it the whole transition. The place
                // grows on the way down, as in "/when/all/1/not".
                if (!ReadCondition(j[key][i], place + "/" + key + "/" + std::to_string(i), owner, child)) return false;
                c.children.push_back(std::move(child));
            }
            return true;
        }
        if (j.contains("not")) {
            c.kind = FsmCondition::Kind::Not;
            CheckKeys(j, place, {"not", "comment"}, owner + "a negated condition");
            // Not uses the same children list as All and Any, with exactly one entry.
            FsmCondition child;
            if (!ReadCondition(j["not"], place + "/not", owner, child)) return false;
            c.children.push_back(std::move(child));
            return true;
        }
        Issue(place, owner + "a condition names a \"field\", \"var\", \"pref\", \"active\", \"gone\", \"all\", "
                             "\"any\" or \"not\"");
        return false;
    }

    void ReadListen(const Json& j, FsmScriptDef& def) {
        if (!j.is_array()) {
            Issue("/listen", "\"listen\" should be a list");
            return;
        }
        // A listener with a problem is reported and skipped, and the others are still read.
        for (size_t i = 0; i < j.size(); ++i) {
            const std::string p = "/listen/" + std::to_string(i);
            const Json& l = j[i];
            if (!l.is_object()) {
                Issue(p, "a listener should be an object");
                continue;
            }
            CheckKeys(l, p, {"target", "event", "send", "comment"}, "a listener");
            FsmListen listen;
            std::string err;
            if (!l.contains("target") || !ReadFsmTarget(l["target"], listen.target, err)) {
                Issue(p + "/target", err.empty() ? "a listener needs a \"target\"" : err);
                continue;
            }
            // The type is required even when a path or tag names the entity, because the event is
            // looked up among that type's fields just below. A null target also ends here, since
            // ReadFsmTarget accepts it.
            if (!listen.target.type) {
                Issue(p + "/target", "a listener's target needs a \"type\": the component with the event");
                continue;
            }
            if (!l.contains("event") || !l["event"].is_string()) {
                Issue(p + "/event", "a listener needs an \"event\": the name of an event field");
                continue;
            }
            listen.event = l["event"].get<std::string>();
            const FieldInfo* f = listen.target.type->FindField(listen.event);
            // The field must be registered as an event; an ordinary field of that name is reported
            // the same way as a missing one.
            if (!f || !f->event) {
                Issue(p + "/event", listen.target.type->Name() + " has no event '" + listen.event + "'");
                continue;
            }
            if (!l.contains("send") || !l["send"].is_string() || l["send"].get<std::string>().empty()) {
                Issue(p + "/send", "a listener needs \"send\": the event the machine hears");
                continue;
            }
            listen.send = l["send"].get<std::string>();
            def.listen.push_back(std::move(listen));
        }
    }

    const LoadContext& ctx_;
    std::string base_;
    std::map<std::string, FsmVarDecl> locals_, globals_;
};

} // namespace

std::shared_ptr<FsmScriptDef> ReadFsmScript(const Json& j, const LoadContext& ctx) {
    // The reader holds the declarations of one script, so each script gets a fresh one. The result
    // is null only when the data is not an object.
    ScriptReader reader(ctx);
    return reader.Read(j);
}

bool FieldCodec<FsmScript>::Read(const Json& j, FsmScript& v, LoadContext& ctx, std::string& err) {
    v = FsmScript{};
    if (j.is_string()) {
        // Set before the file is looked for, so the name stays in v even if loading fails and
        // Write can still give it back.
        v.source = j.get<std::string>();
        // Without a scene loader there is nowhere to search; the empty file name then leads to the
        // same error as a script that is not found.
        std::string file = ctx.scenes ? ctx.scenes->FindFile("scripts", v.source) : std::string();
        std::string text;
        if (file.empty() || !ReadTextFile(file, text)) {
            err = "no script named '" + v.source + "' in the scripts folder";
            return false;
        }
        Json doc;
        std::vector<LoadIssue> local;
        // Without an issue list in the context, the parser's messages go to a local one that is
        // dropped on return. True is returned with v.def left null, because false would add a
        // second report at the field that names the script.
        if (!ParseJsonText(text, file, doc, ctx.issues ? *ctx.issues : local)) return true; // placed by the parser
        // From here on, places count from the top of the script file. Left as they were, place and
        // entityPath would still describe the scene data that names the script.
        LoadContext inFile = ctx;
        inFile.file = file;
        inFile.place.clear();
        inFile.entityPath.clear();
        v.def = ReadFsmScript(doc, inFile);
        return true;
    }
    if (j.is_object()) {
        // Kept as text so that Write can give the whole script back. Here the context is passed on
        // unchanged, so problems are placed in the surrounding document, below this field.
        v.inlineText = j.dump();
        v.def = ReadFsmScript(j, ctx);
        return true;
    }
    err = std::string("expected a script's name or a script, got ") + detail::JsonTypeName(j);
    return false;
}

Json FieldCodec<FsmScript>::Write(const FsmScript& v, LoadContext* ctx) {
    // A named script is written as its name alone, and reading that loads the file again. A script
    // with neither a name nor inline text was never set and is written as null.
    if (!v.source.empty()) return v.source;
    if (v.inlineText.empty()) return nullptr;
    // Copies carry the script itself; dumps say only what it is.
    if (ctx) return Json::parse(v.inlineText, nullptr, false);
    // v.def is null when the inline script could not be read, and the count is then 0. Otherwise
    // it counts the kept states, which may be fewer than the data lists.
    return Json{{"inline", true}, {"states", v.def ? v.def->states.size() : 0}};
}

} // namespace vel
