// Field codecs, the load context that resolves references, and bindings read from data.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/math/Math.h"

namespace vel {

// Joins the parts with ": " and leaves out an empty place, so file "a.json", no place and reason
// "bad" give "a.json: bad".
std::string LoadIssue::ToText() const {
    std::string s = file;
    if (!place.empty()) s += ": " + place;
    return s + ": " + reason;
}

// ---------------------------------------------------------------- LoadContext

void LoadContext::Issue(const std::string& reason) const {
    // A context without an issue list drops its reports, so a caller can resolve references
    // without collecting problems.
    if (!issues) return;
    std::string where = place;
    if (!entityPath.empty())
        where = "entity '" + entityPath + "'" + (place.empty() ? "" : " (" + place + ")");
    issues->push_back({file, where, reason});
}

// Walks every loaded scene depth first with its own stack instead of recursion, so a deep
// hierarchy cannot exhaust the call stack. The cost grows with the number of loaded entities.
static Entity* FindById(Engine& engine, uint64_t id) {
    for (Scene* s : engine.scenes().LoadedScenes()) {
        std::vector<Entity*> stack;
        for (auto& r : s->roots())
            stack.push_back(r.get());
        while (!stack.empty()) {
            Entity* e = stack.back();
            stack.pop_back();
            if (e->InstanceId() == id) return e;
            for (auto& c : e->children())
                stack.push_back(c.get());
        }
    }
    return nullptr;
}

// Picks one way to look up: "#" plus an instance id, else a path below scopeRoot, else a path in
// the scene. With neither scope nor scene, a plain path finds nothing. A failed lookup is reported
// through Issue and returns null, so callers need only test the pointer.
Entity* LoadContext::ResolveEntity(const std::string& path) const {
    Entity* found = nullptr;
    if (!path.empty() && path[0] == '#') {
        // Parsing stops at the first non-digit and gives 0 when there is no digit. No object has
        // id 0, because ids start at 1.
        uint64_t id = std::strtoull(path.c_str() + 1, nullptr, 10);
        if (remap) {
            // Ids in the data may stand for other entities, so the remap table goes before the
            // live search. An id missing from the table falls through to FindById.
            auto it = remap->find(id);
            if (it != remap->end()) return it->second;
        }
        if (Engine* e = Engine::Current()) found = FindById(*e, id);
    } else if (scopeRoot) {
        if (path == "." || path.empty())
            found = scopeRoot;
        else {
            found = scopeRoot->FindChild(path);
            // Paths may also start with the root's own name.
            if (!found) {
                // With a scope root named "Tank", "Tank/Turret/Gun" is looked up again as
                // "Turret/Gun", and "Tank" alone means the root. This runs after the plain lookup,
                // so a child that shares the root's name wins. Without a slash, substr takes the
                // whole path.
                size_t slash = path.find('/');
                std::string first = path.substr(0, slash);
                if (first == scopeRoot->Name())
                    found =
                        slash == std::string::npos ? scopeRoot : scopeRoot->FindChild(path.substr(slash + 1));
            }
        }
    } else if (scene) {
        found = scene->FindPath(path);
    }
    if (!found) Issue("no entity at path '" + path + "'");
    return found;
}

// Queues the work when there is a fixup list and otherwise runs it before returning. Callers must
// therefore have everything the function touches in place before they call Defer.
void LoadContext::Defer(std::function<void()> f) const {
    if (fixups)
        fixups->push_back(std::move(f));
    else
        f();
}

// The reverse of ResolveEntity: it writes a form that the same scope can read back. Below a scope
// root "Tank", the entity Tank/Turret/Gun becomes "Turret/Gun", the root itself becomes "." and an
// entity outside the scope becomes "#" plus its instance id.
std::string LoadContext::DescribeEntity(const Entity* e) const {
    if (!e) return "";
    if (scopeRoot) {
        if (e == scopeRoot) return ".";
        if (e->IsDescendantOf(*scopeRoot)) {
            std::string p = e->Name();
            // Stops before the scope root, since paths in a scope leave out the root's name.
            for (const Entity* x = e->parent(); x && x != scopeRoot; x = x->parent())
                p = x->Name() + "/" + p;
            return p;
        }
        return "#" + std::to_string(e->InstanceId());
    }
    return e->Path();
}

// ---------------------------------------------------------------- codecs

namespace detail {

// The names carry their article, so that messages read as "expected a number, got a list".
const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::string:
        return "text";
    case Json::value_t::boolean:
        return "true/false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "something else";
    }
}

// Takes whole and fractional numbers alike. Whole numbers beyond 2^53 may be rounded, because the
// result is a double.
bool ReadNumber(const Json& j, double& out, std::string& err) {
    if (!j.is_number()) {
        err = std::string("expected a number, got ") + JsonTypeName(j);
        return false;
    }
    out = j.get<double>();
    return true;
}

// Vectors and rotations are floats: a number beyond a float's range would become infinite.
static bool ReadFloat(const Json& j, float& out, std::string& err) {
    double d;
    if (!ReadNumber(j, d, err)) return false;
    // The check is made on the double, before narrowing: 1e39 is a valid double but exceeds a
    // float's largest value of about 3.4e38.
    if (std::fabs(d) > std::numeric_limits<float>::max()) {
        err = "the number " + j.dump() + " is out of range for a float";
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

// Accepts an object with the keys x, y, z, w or a list of exactly n numbers. The key table has
// four entries, so n must not exceed 4. Extra keys in an object are ignored, while an extra list
// item is an error. On failure the first elements of out may already be overwritten.
bool ReadVec(const Json& j, float* out, int n, std::string& err) {
    if (j.is_object()) {
        static const char* keys[] = {"x", "y", "z", "w"};
        for (int i = 0; i < n; ++i) {
            if (!j.contains(keys[i])) {
                err = std::string("missing '") + keys[i] + "'";
                return false;
            }
            if (!ReadFloat(j[keys[i]], out[i], err)) return false;
        }
        return true;
    }
    if (!j.is_array() || static_cast<int>(j.size()) != n) {
        err = "expected a list of " + std::to_string(n) + " numbers, got " + j.dump();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!ReadFloat(j[i], out[i], err)) return false;
    }
    return true;
}

// The length of the list decides the meaning: three numbers are Euler angles and four are a
// quaternion. An object always takes the second route, so it needs all of x, y, z and w.
bool ReadQuat(const Json& j, Quat& q, std::string& err) {
    if (j.is_array() && j.size() == 3) {
        float e[3];
        if (!ReadVec(j, e, 3, err)) return false;
        q = Quaternion::Euler(e[0], e[1], e[2]);
        return true;
    }
    float v[4];
    if (!ReadVec(j, v, 4, err)) {
        err = "expected Euler angles [x, y, z] or a rotation [x, y, z, w]";
        return false;
    }
    // The data has w last but the constructor takes it first, hence v[3] in front. Normalising
    // keeps rounded or hand-written values a pure rotation: [0, 0, 0, 2] becomes [0, 0, 0, 1].
    q = glm::normalize(Quat(v[3], v[0], v[1], v[2]));
    return true;
}

// Both bounds are inclusive. The number is stored in d before the checks, so d is meaningful only
// when the result is true.
bool ReadNumberIn(const Json& j, double lowest, double highest, bool whole, double& d, std::string& err) {
    if (!ReadNumber(j, d, err)) return false;
    if (d < lowest || d > highest) {
        err = "the number " + j.dump() + " is out of range for this field";
        return false;
    }
    // The cast cuts off the fraction: 2.5 turns into 2 and is refused, while 3.0 stays equal and
    // passes as a whole number.
    if (whole && d != static_cast<double>(static_cast<long long>(d))) {
        err = "expected a whole number, got " + j.dump();
        return false;
    }
    return true;
}

bool ReadText(const Json& j, std::string& out, std::string& err) {
    if (!j.is_string()) {
        err = std::string("expected text, got ") + JsonTypeName(j);
        return false;
    }
    out = j.get<std::string>();
    return true;
}

bool ReadListSize(const Json& j, size_t& n, std::string& err) {
    if (!j.is_array()) {
        err = std::string("expected a list, got ") + JsonTypeName(j);
        return false;
    }
    n = j.size();
    return true;
}

// There is no bounds check, so i must be below the size that ReadListSize gave for the same list.
const Json& ListItem(const Json& j, size_t i) { return j[i]; }

// Null is a valid answer meaning no asset. In that case name is left untouched, so the caller has
// to look at none first.
bool ReadAssetName(const Json& j, bool& none, std::string& name, std::string& err) {
    none = j.is_null();
    if (none) return true;
    if (!j.is_string()) {
        err = "expected an asset name";
        return false;
    }
    name = j.get<std::string>();
    return true;
}

// Takes null, a plain path, or an object with "path" and an optional "type". The typeName is
// written only in the last form, so the caller should pass it in empty. A "type" that is not text
// is ignored.
bool ReadEntityPath(const Json& j, bool& none, std::string& path, std::string& typeName, std::string& err) {
    none = j.is_null();
    if (none) return true;
    if (j.is_string()) {
        path = j.get<std::string>();
        return true;
    }
    if (j.is_object() && j.contains("path") && j["path"].is_string()) {
        path = j["path"].get<std::string>();
        if (j.contains("type") && j["type"].is_string()) typeName = j["type"].get<std::string>();
        return true;
    }
    err = std::string("expected a path, got ") + JsonTypeName(j);
    return false;
}

void WriteNull(Json& out) { out = nullptr; }
void WriteNumber(Json& out, double v) { out = v; }
void WriteInteger(Json& out, long long v) { out = v; }
void WriteUnsigned(Json& out, unsigned long long v) { out = v; }
void WriteText(Json& out, const std::string& v) { out = v; }
void WriteVecTo(Json& out, const float* v, int n) { out = WriteVec(v, n); }
void WriteEnumTo(Json& out, const EnumValues& values, int v) { out = WriteEnum(values, v); }
void WriteBindingsTo(Json& out, const BoundEventBase& ev, LoadContext* ctx) { out = WriteBindings(ev, ctx); }
void MakeList(Json& out) { out = Json::array(); }
// The returned reference holds until the next append, which may move the list's items.
Json& AppendItem(Json& list) {
    list.push_back(nullptr);
    return list.back();
}

Json WriteVec(const float* v, int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(v[i]);
    return a;
}

// A number is accepted when it fits an int, even if no name in the table has that value. Text must
// match a name exactly, including case.
bool ReadEnum(const Json& j, const EnumValues& values, int& out, std::string& err) {
    if (j.is_number_integer()) {
        constexpr int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        // Unsigned values are compared as unsigned, since 18446744073709551615 read as int64_t
        // would turn into -1 and seem to fit.
        bool fits = j.is_number_unsigned() ? j.get<uint64_t>() <= static_cast<uint64_t>(hi)
                                           : j.get<int64_t>() >= lo && j.get<int64_t>() <= hi;
        if (!fits) {
            err = "the number " + j.dump() + " is out of range for this field";
            return false;
        }
        out = j.get<int>();
        return true;
    }
    if (j.is_string()) {
        for (auto& [name, v] : values)
            if (name == j.get<std::string>()) {
                out = v;
                return true;
            }
    }
    std::string names;
    for (auto& [name, v] : values)
        names += (names.empty() ? "" : ", ") + name;
    err = "expected one of " + names + ", got " + j.dump();
    return false;
}

// When several names share a value, the first in the table is written. A value without a name is
// written as its number, which ReadEnum accepts.
Json WriteEnum(const EnumValues& values, int v) {
    for (auto& [name, value] : values)
        if (value == v) return name;
    return v;
}

Object* ValueToObject(const Value& v) {
    return v.AsObject();
}

// Objects have no counterpart here and give nullopt. One such item makes the whole surrounding
// list fail, at any depth.
static std::optional<Value> JsonToValue(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return Value();
    case Json::value_t::boolean:
        return Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return Value(j.get<int>());
    case Json::value_t::number_float:
        return Value(j.get<float>());
    case Json::value_t::string:
        return Value(j.get<std::string>());
    case Json::value_t::array: {
        // Exactly three numbers become a vector, so [1, 2, 3] is a Vec3, while [1, 2] and [1, 2,
        // "a"] stay arrays.
        if (j.size() == 3 && std::all_of(j.begin(), j.end(), [](auto& x) { return x.is_number(); }))
            return Value(Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>()));
        Value::Array a;
        for (auto& x : j) {
            auto v = JsonToValue(x);
            if (!v) return std::nullopt;
            a.push_back(*v);
        }
        return Value(std::move(a));
    }
    default:
        return std::nullopt;
    }
}

static Json ValueToJson(const Value& v, LoadContext* ctx) {
    switch (v.Kind()) {
    case ValueKind::None:
        return nullptr;
    case ValueKind::Bool:
        return v.AsBool();
    case ValueKind::Int:
        return v.AsInt();
    case ValueKind::Float:
        return v.AsFloat();
    case ValueKind::String:
        return v.AsString();
    case ValueKind::Vec3: {
        auto x = v.AsVec3();
        return WriteVec(&x[0], 3);
    }
    case ValueKind::Object: {
        Object* o = v.AsObject();
        Entity* e = dynamic_cast<Entity*>(o);
        // A component is written as the entity that holds it, in the {"entity": path} form that
        // ReadBindings takes. An object that is neither entity nor component is written as null.
        if (auto* c = dynamic_cast<Component*>(o)) e = &c->entity();
        if (!e) return nullptr;
        return Json{{"entity", ctx ? ctx->DescribeEntity(e) : e->Path()}};
    }
    default:
        return v.ToText();
    }
}

// Works in two steps: the shape of each binding is checked and stored now, while entities are
// looked up through Defer, because a target may not be loaded yet. Null keeps the calls the event
// already has, while a list replaces them. Bad shape stops the read with an error, but a failed
// lookup is only reported as an issue.
bool ReadBindings(const Json& j, BoundEventBase& ev, LoadContext& ctx, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_array()) {
        err = std::string("expected a list of bindings, got ") + JsonTypeName(j);
        return false;
    }
    auto& calls = ev.persistentCalls();
    calls.clear();
    calls.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        const Json& b = j[i];
        if (!b.is_object() || !b.contains("target") || !b["target"].is_string() || !b.contains("op") ||
            !b["op"].is_string()) {
            err = "binding " + std::to_string(i) + ": expected {\"target\": path, \"op\": name}";
            return false;
        }
        PersistentCall call;
        call.op = b["op"].get<std::string>();
        std::string argEntity; // an argument that names an entity is given as {"entity": path}
        if (b.contains("arg")) {
            const Json& a = b["arg"];
            if (a.is_object()) {
                if (!a.contains("entity") || !a["entity"].is_string()) {
                    err = "binding " + std::to_string(i) + ": an object argument must be {\"entity\": path}";
                    return false;
                }
                argEntity = a["entity"].get<std::string>();
                // Holds the place until the deferred step finds the entity. If it is not found,
                // the argument stays an empty value.
                call.arg = Value();
            } else {
                auto v = JsonToValue(a);
                if (!v) {
                    err = "binding " + std::to_string(i) + ": unusable argument " + a.dump();
                    return false;
                }
                call.arg = *v;
            }
            // A fixed argument replaces the event's own, and "noArgs" is then not read. With
            // "noArgs" true and no "arg", the operation is called with nothing.
            call.useEventArgs = false;
        } else if (b.contains("noArgs")) {
            if (!b["noArgs"].is_boolean()) {
                err = "binding " + std::to_string(i) + ": noArgs should be true or false";
                return false;
            }
            call.useEventArgs = !b["noArgs"].get<bool>();
        }
        std::string typeName;
        if (b.contains("type")) {
            if (!b["type"].is_string()) {
                err = "binding " + std::to_string(i) + ": type should be a component name";
                return false;
            }
            typeName = b["type"].get<std::string>();
        }
        // Types do not depend on loaded entities, so a wrong name can fail the read here instead
        // of in the deferred step.
        const TypeInfo* type = nullptr;
        if (!typeName.empty()) {
            type = FindTypeByName(typeName);
            if (!type) {
                err = "binding " + std::to_string(i) + ": unknown type '" + typeName + "'";
                return false;
            }
        }
        // Must come before Defer, which may run the lambda at once and then looks the call up by
        // index.
        calls.push_back(std::move(call));
        std::string path = b["target"].get<std::string>();
        // An index survives a reallocation of the list, where a pointer would not. It holds only
        // while calls are not removed or reordered before the fixup runs, and the event itself
        // must stay at its address until then.
        size_t index = calls.size() - 1;
        BoundEventBase* evp = &ev;
        // The copy keeps the file and place of this binding for later messages, as ctx may have
        // moved on by then. What its pointers refer to must live until the fixups have run.
        LoadContext copy = ctx;
        ctx.Defer([evp, index, path, type, copy, argEntity]() {
            Entity* e = copy.ResolveEntity(path);
            if (!e) return;
            PersistentCall& pc = evp->persistentCalls()[index];
            Object* target = e;
            // Without a type, or with Entity as the type, the entity itself is the target.
            // Otherwise it is the component of that type on the entity.
            if (type && type != &Entity::StaticType()) {
                target = e->GetComponent(*type);
                if (!target) {
                    copy.Issue("binding target '" + path + "' has no " + type->Name());
                    return;
                }
            }
            // This only reports. The target is still set, so InvokePersistent will try the call
            // and log a warning if it fails.
            if (!target->GetType().FindOperation(pc.op))
                copy.Issue("binding: " + target->GetType().Name() + " has no operation '" + pc.op + "'");
            // The early returns above leave the target null, and InvokePersistent passes over such
            // a call.
            pc.target = target;
            if (!argEntity.empty())
                if (Entity* a = copy.ResolveEntity(argEntity)) pc.arg = Value(static_cast<Object*>(a));
        });
    }
    return true;
}

Json WriteBindings(const BoundEventBase& ev, LoadContext* ctx) {
    Json a = Json::array();
    for (auto& c : ev.persistentCalls()) {
        Json b;
        Object* t = c.target.Get();
        if (auto* comp = dynamic_cast<Component*>(t)) {
            b["target"] = ctx ? ctx->DescribeEntity(&comp->entity()) : comp->entity().Path();
            // The type tells ReadBindings to pick this component on the entity, not the entity
            // itself.
            b["type"] = comp->GetType().Name();
        } else if (auto* e = dynamic_cast<Entity*>(t)) {
            b["target"] = ctx ? ctx->DescribeEntity(e) : e->Path();
        } else {
            b["target"] = nullptr;
        }
        b["op"] = c.op;
        // Passing the event's arguments is the default when reading, so that case writes neither
        // "arg" nor "noArgs".
        if (!c.useEventArgs) {
            if (c.arg)
                b["arg"] = ValueToJson(*c.arg, ctx);
            else
                b["noArgs"] = true;
        }
        a.push_back(b);
    }
    return a;
}

} // namespace detail

// Written as three Euler angles, which ReadQuat tells from a quaternion by the length of the list.
void FieldCodec<Quat>::WriteTo(const Quat& v, Json& out, LoadContext*) {
    Vec3 e = Quaternion::EulerAngles(v);
    out = detail::WriteVec(&e[0], 3);
}

// An empty name becomes null, which Read turns back into an empty reference.
void FieldCodec<TemplateRef>::WriteTo(const TemplateRef& v, Json& out, LoadContext*) {
    out = v.name.empty() ? Json(nullptr) : Json(v.name);
}

bool FieldCodec<bool>::Read(const Json& j, bool& v, LoadContext&, std::string& err) {
    if (j.is_boolean()) { v = j.get<bool>(); return true; }
    // Any whole number other than 0 counts as true, but a fractional type such as 1.0 is refused.
    if (j.is_number_integer()) { v = j.get<long long>() != 0; return true; }
    err = std::string("expected true or false, got ") + detail::JsonTypeName(j);
    return false;
}

void FieldCodec<bool>::WriteTo(const bool& v, Json& out, LoadContext*) { out = v; }

bool FieldCodec<TemplateRef>::Read(const Json& j, TemplateRef& v, LoadContext& ctx, std::string& err) {
    if (j.is_null()) {
        v = {};
        return true;
    }
    if (!j.is_string()) {
        err = std::string("expected a template name, got ") + detail::JsonTypeName(j);
        return false;
    }
    v.name = j.get<std::string>();
    // The name can be checked only when the context knows the scenes; without them it is taken as
    // given. An unknown name also clears v, so no dangling name stays behind.
    if (ctx.scenes && !v.name.empty() && !ctx.scenes->TemplateExists(v.name)) {
        err = "no template named '" + v.name + "'";
        v = {};
        return false;
    }
    return true;
}

// Runs the calls in list order. One that fails is logged and the rest still run, while one whose
// target is gone is skipped silently.
void BoundEventBase::InvokePersistent(std::span<const Value> eventArgs) {
    for (size_t i = 0; i < calls_.size(); ++i) {
        // The operation may change this event's list, so the loop works by index on a copy. The
        // copy also keeps the fixed argument alive while the span points to it.
        PersistentCall call = calls_[i];
        Object* target = call.target.Get();
        if (!target) continue;
        std::string err;
        bool ok;
        if (!call.useEventArgs) {
            if (call.arg)
                ok = CallOperation(*target, call.op, std::span<const Value>(&*call.arg, 1), &err);
            else
                ok = CallOperation(*target, call.op, {}, &err);
        } else {
            // The handler may take all of the event's arguments or none of them.
            ok = CallOperation(*target, call.op, eventArgs, &err);
            // Retries without arguments only if no form of the operation takes the event's count
            // and one takes none. With two event values, a "Fire" that takes nothing fails first
            // and is then called bare. A failure for another reason is not retried, so its error
            // text survives.
            if (!ok && !target->GetType().FindOperation(call.op, static_cast<int>(eventArgs.size())) &&
                target->GetType().FindOperation(call.op, 0))
                ok = CallOperation(*target, call.op, {}, &err);
        }
        if (!ok) Log::Warning("Bound call failed: " + err, target);
    }
}

} // namespace vel
