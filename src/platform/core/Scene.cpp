/*
 * Turns JSON text into live entity trees and keeps the scenes, templates and assets that come of
 * it. A load parses the text, builds entities with their components and children, and puts
 * references off as fixups, which run once the tree stands; then the tree is attached to a scene
 * or parent and brought to life. SceneLoader does the building for scenes, templates, clones and
 * assets, while LoadContext carries the place, scope and issue list that the field codecs need.
 * Problems in the data are mostly collected as LoadIssue entries and logged, so that one bad field
 * does not end a load. Queued loads and unloads move forward in SceneManager::Advance, one
 * operation at a time.
 */
#include "platform/core/Scene.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/math/Math.h"

namespace fs = std::filesystem;

namespace vel {

// Asset adds no fields of its own; the registration supplies Asset::StaticType(), against which
// GetAsset checks the type named in the data.
VEL_REGISTER(Asset) {}

// Joins the parts with colons and leaves out an empty place: file "a.json", place "/entities/0"
// and reason "bad" give "a.json: /entities/0: bad".
std::string LoadIssue::ToText() const {
    std::string s = file;
    if (!place.empty()) s += ": " + place;
    return s + ": " + reason;
}

// ---------------------------------------------------------------- LoadContext

void LoadContext::Issue(const std::string& reason) const {
    // Without a list the message is dropped, so a context used only for writing needs none.
    if (!issues) return;
    std::string where = place;
    // With both known, the text reads like: entity 'Plane/Wing' (/entities/0/children/1). With no
    // entity path the JSON place stands alone.
    if (!entityPath.empty()) where = "entity '" + entityPath + "'" + (place.empty() ? "" : " (" + place + ")");
    issues->push_back({file, where, reason});
}

// Searches depth first with its own stack through the loaded scenes, the persistent one included.
// The cost grows with the number of entities, and the result is null when no entity has the id.
static Entity* FindById(Engine& engine, uint64_t id) {
    for (Scene* s : engine.scenes().LoadedScenes()) {
        std::vector<Entity*> stack;
        for (auto& r : s->roots()) stack.push_back(r.get());
        while (!stack.empty()) {
            Entity* e = stack.back();
            stack.pop_back();
            if (e->InstanceId() == id) return e;
            for (auto& c : e->children()) stack.push_back(c.get());
        }
    }
    return nullptr;
}

// Reads back what DescribeEntity writes. The forms are tried in a fixed order: "#id" first, then a
// path inside scopeRoot, then a path from the scene's roots. With neither scope nor scene, a plain
// path ends as an issue.
Entity* LoadContext::ResolveEntity(const std::string& path) const {
    Entity* found = nullptr;
    if (!path.empty() && path[0] == '#') {
        uint64_t id = std::strtoull(path.c_str() + 1, nullptr, 10);
        // The map is asked first, so that an id that has been copied leads to its copy; an id it
        // does not hold falls through to the live entities.
        if (remap) {
            auto it = remap->find(id);
            if (it != remap->end()) return it->second;
        }
        if (Engine* e = Engine::Current()) found = FindById(*e, id);
    } else if (scopeRoot) {
        if (path == "." || path.empty()) found = scopeRoot;
        else {
            // A child path wins over the reading below. In a template with root "Plane",
            // "Plane/Wing" is first sought as a child "Plane"; when that fails, the leading name
            // is cut off and "Wing" is sought under the root.
            found = scopeRoot->FindChild(path);
            // Paths may also start with the root's own name.
            if (!found) {
                size_t slash = path.find('/');
                std::string first = path.substr(0, slash);
                if (first == scopeRoot->Name())
                    found = slash == std::string::npos ? scopeRoot : scopeRoot->FindChild(path.substr(slash + 1));
            }
        }
    } else if (scene) {
        found = scene->FindPath(path);
    }
    // Callers can simply stop on null, because the message has been recorded here.
    if (!found) Issue("no entity at path '" + path + "'");
    return found;
}

// With no fixup list the function runs at once, which works only if the entities it looks for
// exist already.
void LoadContext::Defer(std::function<void()> f) const {
    if (fixups) fixups->push_back(std::move(f));
    else f();
}

// Inside a scope the root is "." and a grandchild is, say, "Wing/Gun". An entity outside the scope
// gets "#id", since a path relative to the root could not reach it. Without a scope the full path
// is used.
std::string LoadContext::DescribeEntity(const Entity* e) const {
    if (!e) return "";
    if (scopeRoot) {
        if (e == scopeRoot) return ".";
        // Walks up from e and puts each parent's name in front, stopping before the scope root,
        // whose name is left out because ResolveEntity starts from that root.
        if (e->IsDescendantOf(*scopeRoot)) {
            std::string p = e->Name();
            for (const Entity* x = e->parent(); x && x != scopeRoot; x = x->parent()) p = x->Name() + "/" + p;
            return p;
        }
        return "#" + std::to_string(e->InstanceId());
    }
    return e->Path();
}

// ---------------------------------------------------------------- codecs

namespace detail {

const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "true/false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "something else";
    }
}

// Nothing is converted: the text "5" and the value true are refused, and out is left untouched.
bool ReadNumber(const Json& j, double& out, std::string& err) {
    if (!j.is_number()) {
        err = std::string("expected a number, got ") + JsonTypeName(j);
        return false;
    }
    out = j.get<double>();
    return true;
}

// Takes either an object with the first n of the keys x, y, z, w, or a list of exactly n numbers.
// Further keys in the object are ignored, but a list of another length is an error. On failure the
// first items of out may already be overwritten.
bool ReadVec(const Json& j, float* out, int n, std::string& err) {
    if (j.is_object()) {
        static const char* keys[] = {"x", "y", "z", "w"};
        for (int i = 0; i < n; ++i) {
            if (!j.contains(keys[i])) {
                err = std::string("missing '") + keys[i] + "'";
                return false;
            }
            double d;
            if (!ReadNumber(j[keys[i]], d, err)) return false;
            out[i] = static_cast<float>(d);
        }
        return true;
    }
    if (!j.is_array() || static_cast<int>(j.size()) != n) {
        err = "expected a list of " + std::to_string(n) + " numbers, got " + j.dump();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        double d;
        if (!ReadNumber(j[i], d, err)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

// The length of the list decides the meaning: three numbers are Euler angles, four are a rotation.
// An object is read as a rotation and so must have "w" as well.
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
    // The data holds x, y, z, w, while the glm constructor takes w first, hence v[3] in front.
    // Normalising lets hand-written values such as [0, 2, 0, 0] serve as a rotation, here [0, 1,
    // 0, 0].
    q = glm::normalize(Quat(v[3], v[0], v[1], v[2]));
    return true;
}

Json WriteVec(const float* v, int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i) a.push_back(v[i]);
    return a;
}

// A whole number is taken as it stands, without looking for it in the list of names; that lets a
// value WriteEnum had to write as a number be read back.
bool ReadEnum(const Json& j, const EnumValues& values, int& out, std::string& err) {
    if (j.is_number_integer()) {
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
    for (auto& [name, v] : values) names += (names.empty() ? "" : ", ") + name;
    err = "expected one of " + names + ", got " + j.dump();
    return false;
}

// With the names {"bullet", 0} and {"rocket", 1}, the value 1 is written as "rocket", while 5 has
// no name and is written as the number 5. If two names share a value, the first is used.
Json WriteEnum(const EnumValues& values, int v) {
    for (auto& [name, value] : values)
        if (value == v) return name;
    return v;
}

Object* ValueToObject(const Value& v) { return v.AsObject(); }

// Converts the argument of a binding. An object gives nullopt, and one such item makes the whole
// enclosing list fail; the caller handles {"entity": path} itself before coming here.
static std::optional<Value> JsonToValue(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return Value();
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Value(j.get<int>());
    case Json::value_t::number_float: return Value(j.get<float>());
    case Json::value_t::string: return Value(j.get<std::string>());
    case Json::value_t::array: {
        // Three numbers in a list mean a vector: [1, 2, 3] becomes a Vec3, whereas [1, 2] and [1,
        // 2, "a"] become arrays.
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
    default: return std::nullopt;
    }
}

static Json ValueToJson(const Value& v, LoadContext* ctx) {
    switch (v.Kind()) {
    case ValueKind::None: return nullptr;
    case ValueKind::Bool: return v.AsBool();
    case ValueKind::Int: return v.AsInt();
    case ValueKind::Float: return v.AsFloat();
    case ValueKind::String: return v.AsString();
    case ValueKind::Vec3: { auto x = v.AsVec3(); return WriteVec(&x[0], 3); }
    case ValueKind::Object: {
        Object* o = v.AsObject();
        Entity* e = dynamic_cast<Entity*>(o);
        // A component is written as the entity that holds it, since {"entity": path} is the one
        // object form ReadBindings accepts. An object that is neither entity nor component becomes
        // null.
        if (auto* c = dynamic_cast<Component*>(o)) e = &c->entity();
        if (!e) return nullptr;
        return Json{{"entity", ctx ? ctx->DescribeEntity(e) : e->Path()}};
    }
    default: return v.ToText();
    }
}

// Checks the bindings and stores their operations and plain arguments at once, but leaves targets
// and entity arguments to a fixup, because those entities may not be built yet.
bool ReadBindings(const Json& j, BoundEventBase& ev, LoadContext& ctx, std::string& err) {
    // null keeps the bindings the event already has, while a list, even an empty one, replaces
    // them.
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
        // Three cases follow. With "arg" the operation gets that one value, and "noArgs" is not
        // looked at; with "noArgs": true it gets nothing; with neither it gets the event's own
        // arguments. "arg": null still counts as an argument, an empty value, and so differs from
        // "noArgs".
        if (b.contains("arg")) {
            const Json& a = b["arg"];
            if (a.is_object()) {
                if (!a.contains("entity") || !a["entity"].is_string()) {
                    err = "binding " + std::to_string(i) + ": an object argument must be {\"entity\": path}";
                    return false;
                }
                argEntity = a["entity"].get<std::string>();
                // An empty value holds the place until the fixup finds the entity. If it is not
                // found, the operation is still called with one argument, the empty value.
                call.arg = Value();
            } else {
                auto v = JsonToValue(a);
                if (!v) {
                    err = "binding " + std::to_string(i) + ": unusable argument " + a.dump();
                    return false;
                }
                call.arg = *v;
            }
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
        // An unknown type is refused here, while reading; whether the target really has such a
        // component can be told only in the fixup.
        const TypeInfo* type = nullptr;
        if (!typeName.empty()) {
            type = TypeRegistry::Get().Find(typeName);
            if (!type) {
                err = "binding " + std::to_string(i) + ": unknown type '" + typeName + "'";
                return false;
            }
        }
        calls.push_back(std::move(call));
        std::string path = b["target"].get<std::string>();
        size_t index = calls.size() - 1;
        BoundEventBase* evp = &ev;
        LoadContext copy = ctx;
        // The fixup keeps the event's address and the call's index, so the event must stay where
        // it is until the fixups have run. The context is copied because the caller goes on
        // changing its place for later fields.
        ctx.Defer([evp, index, path, type, copy, argEntity]() {
            Entity* e = copy.ResolveEntity(path);
            if (!e) return;
            PersistentCall& pc = evp->persistentCalls()[index];
            Object* target = e;
            // Without a type, or with the type of Entity itself, the operation is called on the
            // entity; otherwise on its component of that type.
            if (type && type != &Entity::StaticType()) {
                target = e->GetComponent(*type);
                if (!target) {
                    copy.Issue("binding target '" + path + "' has no " + type->Name());
                    return;
                }
            }
            // A missing operation is reported but the target is set all the same, so that the
            // failure also shows when the event is raised.
            if (!target->GetType().FindOperation(pc.op))
                copy.Issue("binding: " + target->GetType().Name() + " has no operation '" + pc.op + "'");
            pc.target = target;
            if (!argEntity.empty())
                if (Entity* a = copy.ResolveEntity(argEntity)) pc.arg = Value(static_cast<Object*>(a));
        });
    }
    return true;
}

// The counterpart of ReadBindings: a component target is written as its entity's path plus "type",
// an entity target as the path alone.
Json WriteBindings(const BoundEventBase& ev, LoadContext* ctx) {
    Json a = Json::array();
    for (auto& c : ev.persistentCalls()) {
        Json b;
        Object* t = c.target.Get();
        if (auto* comp = dynamic_cast<Component*>(t)) {
            b["target"] = ctx ? ctx->DescribeEntity(&comp->entity()) : comp->entity().Path();
            b["type"] = comp->GetType().Name();
        } else if (auto* e = dynamic_cast<Entity*>(t)) {
            b["target"] = ctx ? ctx->DescribeEntity(e) : e->Path();
        } else {
            b["target"] = nullptr;
        }
        b["op"] = c.op;
        // A call that passes on the event's arguments gets neither key, which is what ReadBindings
        // takes as the default.
        if (!c.useEventArgs) {
            if (c.arg) b["arg"] = ValueToJson(*c.arg, ctx);
            else b["noArgs"] = true;
        }
        a.push_back(b);
    }
    return a;
}

} // namespace detail

Json FieldCodec<Quat>::Write(const Quat& v, LoadContext*) {
    Vec3 e = Quaternion::EulerAngles(v);
    return detail::WriteVec(&e[0], 3);
}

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
    // The name is checked while loading, so that a misspelt template is reported with its place in
    // the data and not first when something is spawned. Without a scene manager the name is taken
    // unchecked.
    if (ctx.scenes && !v.name.empty() && !ctx.scenes->TemplateExists(v.name)) {
        err = "no template named '" + v.name + "'";
        v = {};
        return false;
    }
    return true;
}

// Calls the stored bindings in order. One without a live target is skipped in silence, and a
// failing one is logged without holding up the rest.
void BoundEventBase::InvokePersistent(std::span<const Value> eventArgs) {
    for (size_t i = 0; i < calls_.size(); ++i) {
        // Works on a copy, and the size is asked again on each round, because the called operation
        // may change the bindings of this very event.
        PersistentCall call = calls_[i];
        Object* target = call.target.Get();
        if (!target) continue;
        std::string err;
        bool ok;
        // A fixed argument is passed as a list of one; without one the operation is called with an
        // empty list. The event's arguments play no part in either case.
        if (!call.useEventArgs) {
            if (call.arg) ok = CallOperation(*target, call.op, std::span<const Value>(&*call.arg, 1), &err);
            else ok = CallOperation(*target, call.op, {}, &err);
        } else {
            // The handler may take all of the event's arguments or none of them.
            ok = CallOperation(*target, call.op, eventArgs, &err);
            // The second try is made only when no operation takes this many arguments and one
            // takes none. An event with one argument can thus call Stop(), but if Stop(int) exists
            // and the argument does not fit, the error stands and is reported.
            if (!ok && !target->GetType().FindOperation(call.op, static_cast<int>(eventArgs.size())) &&
                target->GetType().FindOperation(call.op, 0))
                ok = CallOperation(*target, call.op, {}, &err);
        }
        if (!ok) Log::Warning("Bound call failed: " + err, target);
    }
}

// ---------------------------------------------------------------- building entities from data

class SceneLoader {
public:
    // The issue list is held by reference, so it must outlive the loader and stay in place until
    // the fixups have run.
    SceneLoader(SceneManager& sm, std::string file, std::vector<LoadIssue>& issues)
        : sm_(sm), file_(std::move(file)), issues_(issues) {}

    // Builds an entity tree; scene is the scene being built (for paths), scopeRoot null for scene scope.
    std::unique_ptr<Entity> Build(const Json& j, const std::string& place, Scene* scene, Entity* scope,
                                  Entity* parent, int depth = 0);
    // To be called once the tree is complete and before it is brought to life, since until then
    // its references are not filled in.
    void RunFixups() {
        // Fixups may add more (a template within a template); run until done.
        for (size_t i = 0; i < fixups_.size(); ++i) {
            // Moved out before the call: if the function defers another one, the vector may grow
            // and relocate, which would pull the running function from under itself.
            auto f = std::move(fixups_[i]);
            f();
        }
        fixups_.clear();
    }
    // Makes a context for one place in the data. entityPath stays empty here; callers that have an
    // entity fill it in.
    LoadContext Context(const std::string& place, Scene* scene, Entity* scope) {
        LoadContext c;
        c.file = file_;
        c.place = place;
        c.scenes = &sm_;
        c.scene = scene;
        c.scopeRoot = scope;
        c.issues = &issues_;
        c.fixups = &fixups_;
        c.remap = remap_;
        return c;
    }
    void Issue(const std::string& place, const std::string& reason) { issues_.push_back({file_, place, reason}); }
    // Ids of originals mapped to their copies, handed to the contexts this loader makes. While it
    // is null, "#id" is looked up among the loaded scenes.
    std::map<uint64_t, Entity*>* remap_ = nullptr;

    void ApplyComponents(Entity& e, const Json& comps, const std::string& place, Scene* scene, Entity* scope);
    void ApplyEntityKeys(Entity& e, const Json& j, const std::string& place, LoadContext ctx);
    std::unique_ptr<Entity> BuildTemplateRoot(const Json& j, Scene* scene, Entity* parent, int depth);
    std::unique_ptr<Entity> BuildInto(std::unique_ptr<Entity> e, const Json& j, const std::string& place, Scene* scene,
                                      Entity* scope, int depth);
    void ApplyFields(Object& target, const Json& fields, const std::string& place, LoadContext ctx,
                     const char* const* skip);

private:
    SceneManager& sm_;
    std::string file_;
    std::vector<LoadIssue>& issues_;
    std::vector<std::function<void()>> fixups_;
};

// Binary mode keeps the bytes as they are in the file, line ends included. False means that the
// file could not be opened.
static bool ReadTextFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool ParseJsonText(const std::string& text, const std::string& file, Json& out, std::vector<LoadIssue>& issues) {
    try {
        // The arguments after the text mean no callback, exceptions on errors, and comments
        // skipped.
        out = Json::parse(text, nullptr, true, true);
        return true;
    } catch (const Json::parse_error& e) {
        size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        int line = 1, col = 1;
        for (size_t i = 0; i < byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        std::string what = e.what();
        // Cuts off the library's own prefix, as file and position are already given in the issue.
        size_t p = what.find("syntax error");
        issues.push_back({file, "line " + std::to_string(line) + ", column " + std::to_string(col),
                          p != std::string::npos ? what.substr(p) : what});
        return false;
    }
}

// Takes the keys of an object one by one, so a bad one costs only its own field. fields must be a
// JSON object, which the callers check. skip is a list of key names ended by nullptr, or null for
// none; the caller deals with those keys itself.
void SceneLoader::ApplyFields(Object& target, const Json& fields, const std::string& place, LoadContext ctx,
                              const char* const* skip) {
    const TypeInfo& type = target.GetType();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        bool skipped = false;
        for (const char* const* s = skip; s && *s; ++s)
            if (it.key() == *s) skipped = true;
        if (skipped) continue;
        // ctx is this function's own copy, so the place can be rewritten for each key without
        // disturbing the caller.
        ctx.place = place + "/" + it.key();
        const FieldInfo* f = type.FindField(it.key());
        if (!f) {
            ctx.Issue(type.Name() + " has no field '" + it.key() + "'");
            continue;
        }
        // Fields registered with ReadOnly have no reader; naming one in the data is an error and
        // not silently ignored.
        if (!f->read) {
            ctx.Issue(type.Name() + "." + it.key() + " is derived and cannot be set");
            continue;
        }
        std::string err;
        bool ok = false;
        try {
            ok = f->read(target, it.value(), ctx, err);
        } catch (const std::exception& e) {
            // A field reader of any module that meets an unexpected value must not end the load.
            err = std::string("unusable value: ") + e.what();
        }
        if (!ok) ctx.Issue(type.Name() + "." + it.key() + ": " + err);
    }
}

// Adds the listed components or overrides those already present, then reads their fields. A faulty
// entry is reported and passed over, and the rest are still applied.
void SceneLoader::ApplyComponents(Entity& e, const Json& comps, const std::string& place, Scene* scene,
                                  Entity* scope) {
    LoadContext ctx = Context(place, scene, scope);
    ctx.entityPath = e.Path();
    if (!comps.is_array()) {
        ctx.Issue("'components' should be a list");
        return;
    }
    // "type" chooses the component and "enabled" is read by hand below, so ApplyFields must not
    // look for them as fields.
    static const char* const skip[] = {"type", "enabled", nullptr};
    for (size_t i = 0; i < comps.size(); ++i) {
        const Json& cj = comps[i];
        std::string cplace = place + "/" + std::to_string(i);
        ctx.place = cplace;
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            ctx.Issue("a component needs a \"type\"");
            continue;
        }
        std::string typeName = cj["type"].get<std::string>();
        const TypeInfo* type = TypeRegistry::Get().Find(typeName);
        if (!type || !type->IsA(Component::StaticType())) {
            ctx.Issue("unknown component '" + typeName + "'");
            continue;
        }
        // A component of the same type already there (from a template) is overridden, not added twice.
        Component* c = e.GetComponent(*type);
        // Only a component of exactly this type is reused; if GetComponent returns one of another
        // type, a new one is added beside it. Two entries of one type in the same list can
        // therefore both end up on a single component.
        if (!c || &c->GetType() != type) c = e.AddComponent(*type);
        if (!c) {
            ctx.Issue("component '" + typeName + "' cannot be created");
            continue;
        }
        if (cj.contains("enabled")) {
            // Written straight into the member: the entity is not brought to life until building
            // has finished.
            if (cj["enabled"].is_boolean()) c->enabled_ = cj["enabled"].get<bool>();
            else ctx.Issue("'enabled' should be true or false");
        }
        ApplyFields(*c, cj, cplace, ctx, skip);
    }
}

// Applies the keys that are present and leaves the rest alone. That is how an instance overrides
// its template: given only "position", it keeps the template's name, tag, rotation and scale.
void SceneLoader::ApplyEntityKeys(Entity& e, const Json& j, const std::string& place, LoadContext ctx) {
    // Returns true only if the key exists and could be read. The codec follows from the type of
    // out, and since the setters below run only on true, a failed read does not reach the entity.
    auto readOpt = [&](const char* key, auto& out) {
        if (!j.contains(key)) return false;
        std::string err;
        ctx.place = place + "/" + key;
        using T = std::decay_t<decltype(out)>;
        if (!FieldCodec<T>::Read(j[key], out, ctx, err)) {
            ctx.Issue(std::string(key) + ": " + err);
            return false;
        }
        return true;
    };
    std::string text;
    if (readOpt("name", text)) e.SetName(text);
    if (readOpt("tag", text)) e.tag_ = text;
    int layer = 0;
    if (readOpt("layer", layer)) {
        // Only 0 to 31 are accepted; on any other number the entity keeps the layer it had.
        if (layer < 0 || layer > 31) ctx.Issue("layer should be 0..31");
        else e.layer_ = layer;
    }
    bool active = true;
    if (readOpt("active", active)) e.activeSelf_ = active;
    Vec3 v;
    if (readOpt("position", v)) e.transform_->SetLocalPosition(v);
    Quat q;
    if (readOpt("rotation", q)) e.transform_->SetLocalRotation(q);
    if (readOpt("scale", v)) e.transform_->SetLocalScale(v);

    // Includes keys handled elsewhere (components, children, template) and "comment", which is
    // accepted and has no effect. A new entity key has to be added here too, or it will be
    // reported as unknown.
    static const char* const known[] = {"name",  "tag",        "layer",    "active",   "position", "rotation",
                                        "scale", "components", "children", "template", "comment"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known)) {
            ctx.place = place + "/" + it.key();
            ctx.Issue("unknown entity key '" + it.key() + "'");
        }
}

// Makes one entity with its subtree: first from a template if one is named, then with the entity's
// own keys laid over it. Null is returned only for data that is not an object or nests too deeply.
// The result is not yet in its parent's list of children; the caller puts it there.
std::unique_ptr<Entity> SceneLoader::Build(const Json& j, const std::string& place, Scene* scene, Entity* scope,
                                           Entity* parent, int depth) {
    if (!j.is_object()) {
        Issue(place, "an entity should be an object");
        return nullptr;
    }
    // Children and templates both add to the depth, so a template that contains itself ends here
    // instead of using up the stack.
    if (depth > 64) {
        Issue(place, "entities nest too deeply (a template that includes itself?)");
        return nullptr;
    }
    std::unique_ptr<Entity> e;
    if (j.contains("template")) {
        const Json& tj = j["template"];
        // A name that is not text becomes empty, so that it is reported as a missing template.
        std::string tname = tj.is_string() ? tj.get<std::string>() : "";
        std::string text, tfile;
        Json tdoc;
        if (!sm_.FindTemplateText(tname, text, tfile)) {
            Issue(place + "/template", "no template named '" + tname + "'");
        } else if (ParseJsonText(text, tfile, tdoc, issues_)) {
            // The template's own references resolve inside the template.
            SceneLoader inner(sm_, tfile, issues_);
            inner.remap_ = remap_;
            // A template file may hold the entity directly or wrap it under "root".
            const Json& rootJ = tdoc.is_object() && tdoc.contains("root") ? tdoc["root"] : tdoc;
            e = inner.BuildTemplateRoot(rootJ, scene, parent, depth + 1);
            // A template root without a name takes the template's name. The instance's own "name",
            // if given, is applied later in BuildInto and wins.
            if (e && !(rootJ.is_object() && rootJ.contains("name"))) e->SetName(tname);
            // Handed to the outer loader so that they run when the whole tree exists, not just
            // this template. They carry their own context and still resolve inside the template.
            // Those of the instance's own keys are added later, so where both name a target for
            // the same reference field, the instance's is set last.
            for (auto& f : inner.fixups_) fixups_.push_back(std::move(f));
            inner.fixups_.clear();
        }
    }
    // A missing or broken template still gives an entity, so that the keys, components and
    // children listed beside it are not lost.
    if (!e) e = Entity::MakeDetached("Entity");
    // Set before any data is applied, because the messages name the entity by its path and its
    // components and children are built with this scene.
    e->scene_ = scene;
    e->parent_ = parent;
    return BuildInto(std::move(e), j, place, scene, scope, depth);
}

// Builds an entity that is the scope for its own references, so "." inside it means this root. The
// place starts empty because positions count from the top of the template's data. It serves
// templates, Instantiate and Clone, and returns an entity even for unusable data.
std::unique_ptr<Entity> SceneLoader::BuildTemplateRoot(const Json& j, Scene* scene, Entity* parent, int depth) {
    std::unique_ptr<Entity> e = Entity::MakeDetached("Entity");
    e->scene_ = scene;
    e->parent_ = parent;
    if (j.is_object() && j.contains("template")) {
        Issue("/template", "a template root cannot itself start from a template");
        Json copy = j;
        copy.erase("template");
        return BuildInto(std::move(e), copy, "", scene, e.get(), depth);
    }
    // Read before e is moved into the call, since a unique_ptr is null after the move.
    Entity* scope = e.get();
    return BuildInto(std::move(e), j, "", scene, scope, depth);
}

// Fills e in a fixed order: entity keys, components, children. Data that is not an object is
// reported and e comes back unchanged.
std::unique_ptr<Entity> SceneLoader::BuildInto(std::unique_ptr<Entity> e, const Json& j, const std::string& place,
                                               Scene* scene, Entity* scope, int depth) {
    if (!j.is_object()) {
        Issue(place, "an entity should be an object");
        return e;
    }
    LoadContext ctx = Context(place, scene, scope);
    ctx.entityPath = e->Path();
    ApplyEntityKeys(*e, j, place, ctx);
    // Taken again because the keys may just have renamed the entity.
    ctx.entityPath = e->Path();
    if (j.contains("components")) ApplyComponents(*e, j["components"], place + "/components", scene, scope);
    if (j.contains("children")) {
        const Json& ch = j["children"];
        if (!ch.is_array()) {
            ctx.place = place + "/children";
            ctx.Issue("'children' should be a list");
        } else {
            for (size_t i = 0; i < ch.size(); ++i) {
                auto child = Build(ch[i], place + "/children/" + std::to_string(i), scene, scope, e.get(), depth + 1);
                // Added behind the children a template has already supplied; a child with the same
                // name does not replace one of those.
                if (child) e->children_.push_back(std::move(child));
            }
        }
    }
    return e;
}

// ---------------------------------------------------------------- SceneManager

struct SceneManager::PendingOp {
    enum Kind { Load, Unload } kind = Load;
    std::string name;
    LoadSceneMode mode = LoadSceneMode::Single;
    std::shared_ptr<AsyncOperation> op;
    // True for LoadScene, which must finish within one call of Advance; false for LoadSceneAsync,
    // which is spread over several.
    bool immediate = false;
    // How far a load has come: 0 find and parse the file, 1 build the roots and run the fixups, 2
    // wait for leave to activate. Unloads do not use it.
    int stage = 0;
    // The parsed scene is kept between calls of Advance, as its entities are built from it bit by
    // bit.
    Json doc;
    std::string file;
    std::unique_ptr<Scene> scene;
    // Refers to the issues below, which is why the operation lives behind a shared_ptr and is not
    // moved about.
    std::unique_ptr<SceneLoader> loader;
    // Index of the next item of "entities" to build, so that a later call carries on where the
    // last one stopped.
    size_t nextRoot = 0;
    std::vector<LoadIssue> issues;
};

SceneManager::SceneManager(Engine& engine) : engine_(engine) {
    // The persistent scene is held apart from scenes_, which is what keeps it out of
    // UnloadAllButPersistent, sceneCount and GetSceneByName.
    persistent_ = std::make_unique<Scene>();
    persistent_->name_ = "DontDestroyOnLoad";
    persistent_->loaded_ = true;
    persistent_->persistent_ = true;
    contentRoots_.push_back(engine.contentRoot());
    std::string text;
    std::string build = engine.contentRoot() + "/scenes/build.json";
    // Having no build list is allowed and not reported; BuildIndexOf then gives -1.
    if (ReadTextFile(build, text)) {
        Json j;
        std::vector<LoadIssue> issues;
        if (ParseJsonText(text, build, j, issues) && j.is_array()) {
            // Entries that are not text are left out and take no index: ["menu", 3, "game"] gives
            // "game" the index 1.
            for (auto& n : j)
                if (n.is_string()) buildList_.push_back(n.get<std::string>());
        } else {
            for (auto& i : issues) Log::Error(i.ToText());
            if (issues.empty()) Log::Error(build + ": the build list should be a list of scene names");
        }
    }
}

SceneManager::~SceneManager() = default;

// Put in front, so the root added last is searched first and its files hide those of the same name
// in older roots.
void SceneManager::AddContentRoot(const std::string& dir) { contentRoots_.insert(contentRoots_.begin(), dir); }

// Looks in each content root for folder/name.json and then for a file of that name in the
// subfolders, before going on to the next root. A match deep in an earlier root thus beats a
// direct one in a later root. Returns an empty string when nothing is found.
std::string SceneManager::FindFile(const std::string& folder, std::string_view name) const {
    std::error_code ec;
    for (auto& root : contentRoots_) {
        fs::path direct = fs::path(root) / folder / (std::string(name) + ".json");
        if (fs::exists(direct, ec)) return direct.string();
        fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir, ec)) continue;
        // The error_code forms do not throw; a folder that cannot be read just ends the search in
        // this root.
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec) && it->path().stem() == name && it->path().extension() == ".json")
                return it->path().string();
    }
    return {};
}

bool SceneManager::FindTemplateText(std::string_view name, std::string& text, std::string& file) const {
    // Registered text comes before files, and as it has no path, the messages name it as template
    // '...'.
    if (auto it = templateTexts_.find(name); it != templateTexts_.end()) {
        text = it->second;
        file = "template '" + std::string(name) + "'";
        return true;
    }
    if (name.empty()) return false;
    file = FindFile("templates", name);
    return !file.empty() && ReadTextFile(file, text);
}

bool SceneManager::TemplateExists(std::string_view name) const {
    return templateTexts_.count(name) || !FindFile("templates", name).empty();
}

void SceneManager::RegisterTemplateText(const std::string& name, const std::string& jsonText) {
    templateTexts_[name] = jsonText;
}

int SceneManager::BuildIndexOf(std::string_view name) const {
    for (size_t i = 0; i < buildList_.size(); ++i)
        if (buildList_[i] == name) return static_cast<int>(i);
    return -1;
}

bool SceneManager::SceneExists(std::string_view name) const { return !FindFile("scenes", name).empty(); }

// The persistent scene comes last, so the result has one item more than sceneCount().
std::vector<Scene*> SceneManager::LoadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_) out.push_back(s.get());
    out.push_back(persistent_.get());
    return out;
}

Scene& SceneManager::persistentScene() { return *persistent_; }

Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (auto& s : scenes_)
        if (s->name_ == name) return s.get();
    return nullptr;
}
int SceneManager::sceneCount() const { return static_cast<int>(scenes_.size()); }
Scene* SceneManager::GetSceneAt(int i) const {
    return i >= 0 && i < static_cast<int>(scenes_.size()) ? scenes_[i].get() : nullptr;
}

// Refuses null, a scene that is not loaded yet, and the persistent scene. Setting the scene that
// is already active succeeds without raising the event.
bool SceneManager::SetActiveScene(Scene* scene) {
    if (!scene || !scene->loaded_ || scene->persistent_) return false;
    Scene* old = active_;
    active_ = scene;
    if (old != scene) activeSceneChanged.Raise(old, scene);
    return true;
}

std::unique_ptr<Scene> SceneManager::NewScene(const std::string& name, int buildIndex) {
    auto s = std::make_unique<Scene>();
    s->name_ = name;
    s->buildIndex_ = buildIndex;
    return s;
}

Scene* SceneManager::AddScene(std::unique_ptr<Scene> scene) {
    Scene* raw = scene.get();
    scenes_.push_back(std::move(scene));
    return raw;
}

// An empty scene counts as loaded at once. It becomes active only if there was no active scene.
Scene* SceneManager::CreateScene(const std::string& name) {
    auto s = std::make_unique<Scene>();
    s->name_ = name;
    s->loaded_ = true;
    Scene* raw = AddScene(std::move(s));
    if (!active_) active_ = raw;
    return raw;
}

// Destroys the roots from the back, relying on DestroyImmediate to take each one out of roots_.
// Null and the persistent scene are ignored.
void SceneManager::UnloadSceneNow(Scene* scene) {
    if (!scene || scene->persistent_) return;
    while (!scene->roots_.empty()) engine_.DestroyImmediate(*scene->roots_.back());
    scene->loaded_ = false;
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [scene](auto& p) { return p.get() == scene; });
    if (it == scenes_.end()) return;
    // Ownership is kept in a local until the end, because the sceneUnloaded listeners still
    // receive the scene.
    std::unique_ptr<Scene> owned = std::move(*it);
    scenes_.erase(it);
    if (active_ == scene) active_ = scenes_.empty() ? nullptr : scenes_.front().get();
    sceneUnloaded.Raise(*owned);
}

void SceneManager::UnloadAllButPersistent() {
    while (!scenes_.empty()) UnloadSceneNow(scenes_.back().get());
}

// Moves the whole tree that holds the entity, not just the entity. Nothing happens if the root is
// persistent already, has no scene, or is not yet in its scene's list of roots.
void SceneManager::MakePersistent(Entity& entity) {
    Entity* root = entity.root();
    if (root->scene_ == persistent_.get() || !root->scene_) return;
    auto& roots = root->scene_->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [root](auto& p) { return p.get() == root; });
    if (it == roots.end()) return;
    std::unique_ptr<Entity> owned = std::move(*it);
    roots.erase(it);
    // Each entity stores its scene itself, so the entire tree has to be visited.
    std::vector<Entity*> stack{root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->scene_ = persistent_.get();
        for (auto& c : e->children_) stack.push_back(c.get());
    }
    persistent_->roots_.push_back(std::move(owned));
}

// Puts a fully built scene into service. The new scene is not in scenes_ yet when a Single load
// unloads the others, so it survives; an Additive one becomes active only if none was.
Scene* SceneManager::FinishLoad(std::unique_ptr<Scene> scene, LoadSceneMode mode) {
    if (mode == LoadSceneMode::Single) UnloadAllButPersistent();
    scene->loaded_ = true;
    Scene* raw = AddScene(std::move(scene));
    if (mode == LoadSceneMode::Single || !active_) SetActiveScene(raw);
    // Set before the roots come to life, so that their hooks already see the new load time.
    if (mode == LoadSceneMode::Single) engine_.time().levelLoadTime = engine_.time().time;
    // Bring the roots to life in order; a hook may destroy later ones.
    std::vector<Ref<Entity>> roots;
    // Held as Ref because a raw pointer would not show that its entity has been destroyed; Get()
    // then gives null and the entity is skipped.
    for (auto& r : raw->roots_) roots.emplace_back(r.get());
    for (auto& r : roots)
        if (Entity* e = r.Get()) engine_.BringToLife(*e);
    for (auto& i : raw->issues_) Log::Error(i.ToText());
    sceneLoaded.Raise(*raw, mode);
    return raw;
}

// Reads, parses and builds a scene; returns null when nothing usable came of the file.
static std::unique_ptr<Scene> ParseScene(SceneManager& sm, const std::string& name, const std::string& file,
                                         const std::string& text, int buildIndex, std::vector<LoadIssue>& issues,
                                         Json& doc) {
    if (!ParseJsonText(text, file, doc, issues)) return nullptr;
    if (!doc.is_object() || !doc.contains("entities") || !doc["entities"].is_array()) {
        issues.push_back({file, "", "a scene should be an object with a list \"entities\""});
        return nullptr;
    }
    // Only the empty scene is made here. The callers build the items of doc["entities"] into it,
    // so doc must be kept until they are done.
    return sm.NewScene(name, buildIndex);
}

// Builds a whole scene from its text at once; `file` names it in messages.
Scene* SceneManager::BuildSceneNow(const std::string& name, const std::string& file, const std::string& text,
                                   LoadSceneMode mode) {
    lastIssues_.clear();
    Json doc;
    auto scene = ParseScene(*this, name, file, text, BuildIndexOf(name), lastIssues_, doc);
    if (!scene) {
        for (auto& i : lastIssues_) Log::Error(i.ToText());
        return nullptr;
    }
    SceneLoader loader(*this, file, lastIssues_);
    const Json& ents = doc["entities"];
    for (size_t i = 0; i < ents.size(); ++i)
        if (auto e = loader.Build(ents[i], "/entities/" + std::to_string(i), scene.get(), nullptr, nullptr))
            scene->roots_.push_back(std::move(e));
    // Runs after the last root is in place, so that the first entity can refer to the last one by
    // path.
    loader.RunFixups();
    // Copied before FinishLoad, since a hook that instantiates a template replaces lastIssues_.
    scene->issues_ = lastIssues_;
    return FinishLoad(std::move(scene), mode);
}

// The scene's name also serves as the file name in messages, as there is no file.
Scene* SceneManager::LoadSceneText(const std::string& name, const std::string& jsonText, LoadSceneMode mode) {
    return BuildSceneNow(name, name, jsonText, mode);
}

Scene* SceneManager::LoadSceneFile(const std::string& path, LoadSceneMode mode) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        lastIssues_ = {{path, "", "cannot read the file"}};
        Log::Error(lastIssues_.back().ToText());
        return nullptr;
    }
    // The scene is called after the file without folder and extension: "levels/ice.json" gives
    // "ice".
    return BuildSceneNow(fs::path(path).stem().string(), path, text, mode);
}

Scene* SceneManager::LoadSceneNow(const std::string& name, LoadSceneMode mode) {
    std::string file = FindFile("scenes", name);
    if (file.empty()) {
        lastIssues_ = {{name, "", "no scene named '" + name + "' in the content folder"}};
        Log::Error(lastIssues_.back().ToText());
        return nullptr;
    }
    return LoadSceneFile(file, mode);
}

// Only queues the load; it happens in Advance, after the operations queued before it. LoadSceneNow
// is the one that acts at once.
void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    auto p = std::make_shared<PendingOp>();
    p->name = name;
    p->mode = mode;
    p->op = std::make_shared<AsyncOperation>();
    p->immediate = true;
    pending_.push_back(p);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    auto p = std::make_shared<PendingOp>();
    p->name = name;
    p->mode = mode;
    p->op = std::make_shared<AsyncOperation>();
    pending_.push_back(p);
    return p->op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::string& name) {
    auto p = std::make_shared<PendingOp>();
    p->kind = PendingOp::Unload;
    p->name = name;
    p->op = std::make_shared<AsyncOperation>();
    pending_.push_back(p);
    return p->op;
}

// Works on the front of the queue until it is empty or an asynchronous load has done its share for
// this call. Operations queued by hooks or listeners meanwhile are reached in the same loop, and
// those behind an unfinished load wait for it.
void SceneManager::Advance() {
    // Operations run one after another; an immediate load finishes in one go.
    while (!pending_.empty()) {
        // This copy keeps the operation alive after it has been taken off the queue, as op and p
        // are used until the end of the round.
        std::shared_ptr<PendingOp> p = pending_.front();
        AsyncOperation& op = *p->op;
        if (p->kind == PendingOp::Unload) {
            Scene* s = GetSceneByName(p->name);
            if (!s) {
                Log::Warning("UnloadSceneAsync: no loaded scene named '" + p->name + "'");
                // Unloading an unknown scene still counts as done, so that whoever waits for it
                // goes on; ok_ tells the difference.
                op.ok_ = false;
            } else {
                UnloadSceneNow(s);
            }
            op.progress_ = 1;
            op.done_ = true;
            pending_.erase(pending_.begin());
            op.completed.Raise(op);
            continue;
        }
        if (p->stage == 0) {
            p->file = FindFile("scenes", p->name);
            std::string text;
            if (p->file.empty() || !ReadTextFile(p->file, text)) {
                p->issues.push_back({p->name, "", "no scene named '" + p->name + "' in the content folder"});
            } else {
                p->scene = ParseScene(*this, p->name, p->file, text, BuildIndexOf(p->name), p->issues, p->doc);
            }
            if (!p->scene) {
                for (auto& i : p->issues) Log::Error(i.ToText());
                lastIssues_ = p->issues;
                op.ok_ = false;
                op.done_ = true;
                op.progress_ = 1;
                pending_.erase(pending_.begin());
                op.completed.Raise(op);
                continue;
            }
            p->loader = std::make_unique<SceneLoader>(*this, p->file, p->issues);
            p->stage = 1;
            op.progress_ = 0.1f;
            // An asynchronous load ends its call here, while an immediate one falls through to the
            // next stages.
            if (!p->immediate) return;
        }
        if (p->stage == 1) {
            const Json& ents = p->doc["entities"];
            // A quarter of the roots per call, rounded up, and at least one. Ten roots give (10 +
            // 3) / 4 = 3, so they are built as 3, 3, 3 and 1 over four calls.
            size_t budget = p->immediate ? ents.size() : std::max<size_t>(1, (ents.size() + 3) / 4);
            for (size_t n = 0; n < budget && p->nextRoot < ents.size(); ++n, ++p->nextRoot) {
                if (auto e = p->loader->Build(ents[p->nextRoot], "/entities/" + std::to_string(p->nextRoot),
                                              p->scene.get(), nullptr, nullptr))
                    p->scene->roots_.push_back(std::move(e));
            }
            // Building covers the range from 0.1 to 0.9: with 3 of 10 roots done it is 0.1 + 0.8 *
            // 0.3 = 0.34. The empty list is handled apart to avoid dividing by zero.
            op.progress_ = ents.empty() ? 0.9f : 0.1f + 0.8f * static_cast<float>(p->nextRoot) / ents.size();
            if (p->nextRoot < ents.size()) return;
            p->loader->RunFixups();
            p->stage = 2;
            op.progress_ = 0.9f;
            if (!p->immediate) return;
        }
        if (p->stage == 2) {
            // Stays at 0.9 until the owner allows activation, and holds up whatever is queued
            // behind it. An immediate load does not ask.
            if (!op.allowSceneActivation && !p->immediate) return;
            p->scene->issues_ = p->issues;
            lastIssues_ = p->issues;
            // Removed before FinishLoad, because the hooks and listeners it runs may queue further
            // work or clear the queue, and the front must not be this operation any more.
            pending_.erase(pending_.begin());
            // False if there was any issue, even though the scene is still put into service.
            op.ok_ = p->issues.empty();
            FinishLoad(std::move(p->scene), p->mode);
            op.progress_ = 1;
            op.done_ = true;
            op.completed.Raise(op);
            continue;
        }
    }
}

void SceneManager::Shutdown() {
    // Queued work goes first, so that half-built scenes are dropped and never activated.
    pending_.clear();
    UnloadAllButPersistent();
    while (!persistent_->roots_.empty()) engine_.DestroyImmediate(*persistent_->roots_.back());
    // Assets go last, after the entities whose components may refer to them.
    assets_.clear();
}

// ---------------------------------------------------------------- scenes

std::vector<Entity*> Scene::GetRootEntities() const {
    // Roots that are marked as destroyed but still in the list are left out.
    std::vector<Entity*> out;
    for (auto& r : roots_)
        if (!r->IsDestroyed()) out.push_back(r.get());
    return out;
}

Entity* Scene::FindRoot(std::string_view name) const {
    for (auto& r : roots_)
        if (!r->IsDestroyed() && r->Name() == name) return r.get();
    return nullptr;
}

// Splits at the first slash: "Base/Tower/Gun" finds the root "Base" and asks it for "Tower/Gun".
// Only the first root of that name is tried, even if a second one holds the rest of the path.
Entity* Scene::FindPath(std::string_view path) const {
    size_t slash = path.find('/');
    Entity* root = FindRoot(path.substr(0, slash));
    if (!root || slash == std::string_view::npos) return root;
    return root->FindChild(path.substr(slash + 1));
}

// ---------------------------------------------------------------- templates

Entity* SceneManager::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, Entity* parent) {
    return Instantiate(templateName, position, rotation, parent, {});
}

Entity* SceneManager::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, Entity* parent,
                                  const std::function<void(Entity&)>& prepare) {
    return InstantiateAt(templateName, &position, &rotation, parent, prepare);
}

// Does the work behind the Instantiate methods. position and rotation are used only if both are
// given; otherwise the template's own pose stays. Returns null if the template is missing or
// cannot be parsed, while issues in single fields are logged and the entity is still made.
Entity* SceneManager::InstantiateAt(const std::string& templateName, const Vec3* position, const Quat* rotation,
                                    Entity* parent, const std::function<void(Entity&)>& prepare) {
    std::string text, file;
    if (!FindTemplateText(templateName, text, file)) {
        Log::Error("Instantiate: no template named '" + templateName + "'");
        return nullptr;
    }
    std::vector<LoadIssue> issues;
    Json doc;
    if (!ParseJsonText(text, file, doc, issues)) {
        for (auto& i : issues) Log::Error(i.ToText());
        return nullptr;
    }
    // The parent's scene comes first, then the active one; if there is none, a scene is created to
    // hold the entity.
    Scene* scene = parent ? parent->scene() : active_;
    if (!scene) scene = CreateScene("Untitled");
    SceneLoader loader(*this, file, issues);
    const Json& rootJ = doc.is_object() && doc.contains("root") ? doc["root"] : doc;
    std::unique_ptr<Entity> e = loader.BuildTemplateRoot(rootJ, scene, parent, 0);
    if (!e) return nullptr;
    if (!rootJ.is_object() || !rootJ.contains("name")) e->SetName(templateName);
    loader.RunFixups();
    for (auto& i : issues) Log::Error(i.ToText());
    lastIssues_ = issues;
    Entity* raw = e.get();
    if (parent) parent->children_.push_back(std::move(e));
    else scene->roots_.push_back(std::move(e));
    if (position && rotation) {
        // The given pose is in world space. Under a parent it has to be set through the world
        // setters, once the entity is attached; a root has no parent, so its local pose is the
        // same thing.
        if (parent) {
            raw->transform().SetPosition(*position);
            raw->transform().SetRotation(*rotation);
        } else {
            raw->transform().SetLocalPosition(*position);
            raw->transform().SetLocalRotation(*rotation);
        }
    }
    // The caller's changes are made before the entity comes to life, so that its first hooks
    // already see them.
    if (prepare) prepare(*raw);
    engine_.BringToLife(*raw);
    return raw;
}

Entity* SceneManager::Instantiate(const std::string& templateName, Entity* parent) {
    // Null for the pose keeps the one written in the template.
    return InstantiateAt(templateName, nullptr, nullptr, parent, {});
}

// Writes an entity tree as data: used for cloning and dumps.
Json SerializeEntity(const Entity& e, LoadContext* ctx) {
    // Uses the keys that ApplyEntityKeys and ApplyComponents read, because Clone feeds the result
    // straight back to a loader. A key added here has to be known there.
    Json j;
    j["name"] = e.Name();
    j["tag"] = e.tag();
    j["layer"] = e.layer();
    j["active"] = e.activeSelf();
    Vec3 p = e.transform().localPosition();
    j["position"] = detail::WriteVec(&p[0], 3);
    Quat q = e.transform().localRotation();
    // Written as four numbers, which ReadQuat takes as a rotation, so the pose does not go through
    // Euler angles.
    j["rotation"] = Json::array({q.x, q.y, q.z, q.w});
    Vec3 s = e.transform().localScale();
    j["scale"] = detail::WriteVec(&s[0], 3);
    Json comps = Json::array();
    for (auto& c : e.components()) {
        // The transform is already covered by position, rotation and scale above.
        if (c.get() == &e.transform() || c->IsDestroyed()) continue;
        Json cj;
        cj["type"] = c->GetType().Name();
        cj["enabled"] = c->enabled();
        for (const FieldInfo* f : c->GetType().AllFields()) {
            // "enabled" has been written by hand, and a field without a reader would be reported
            // as derived when the data is read back.
            if (f->name == "enabled" || !f->read) continue;
            Json v;
            f->write(*c, v, ctx);
            cj[f->name] = v;
        }
        comps.push_back(cj);
    }
    j["components"] = comps;
    Json children = Json::array();
    for (auto& ch : e.children())
        if (!ch->IsDestroyed()) children.push_back(SerializeEntity(*ch, ctx));
    j["children"] = children;
    return j;
}

// Copies by writing the original as data and building that again. With the original as scope, a
// reference to its own child is written as "Wing" and leads to the copy's Wing, while one to an
// outside entity is written as, say, "#42" and leads to that same entity.
Entity* SceneManager::Clone(const Entity& original, Entity* parent) {
    LoadContext wctx;
    wctx.scopeRoot = const_cast<Entity*>(&original);
    Json doc = SerializeEntity(original, &wctx);
    std::vector<LoadIssue> issues;
    // The copy goes to the parent's scene, else to the original's, else to the active one.
    Scene* scene = parent ? parent->scene() : (original.scene() ? original.scene() : active_);
    SceneLoader loader(*this, "copy of '" + original.Name() + "'", issues);
    std::unique_ptr<Entity> e = loader.BuildTemplateRoot(doc, scene, parent, 0);
    e->SetName(original.Name());
    loader.RunFixups();
    for (auto& i : issues) Log::Error(i.ToText());
    Entity* raw = e.get();
    if (parent) parent->children_.push_back(std::move(e));
    else scene->roots_.push_back(std::move(e));
    // The data holds the pose relative to the original's parent. Setting the world pose after
    // attaching puts the copy where the original stands, even under another parent.
    raw->transform().SetPosition(original.transform().position());
    raw->transform().SetRotation(original.transform().rotation());
    engine_.BringToLife(*raw);
    return raw;
}

Entity* Instantiate(const TemplateRef& t, Vec3 position, Quat rotation, Entity* parent) {
    Engine* e = Engine::Current();
    // Outside a running engine there is no scene to build in, so the call gives null without a
    // message.
    if (!e) return nullptr;
    if (t.empty()) {
        Log::Error("Instantiate: the template reference is empty");
        return nullptr;
    }
    return e->scenes().Instantiate(t.name, position, rotation, parent);
}

// ---------------------------------------------------------------- assets

void SceneManager::RegisterAssetText(const std::string& name, const std::string& jsonText) {
    assetTexts_[name] = jsonText;
    // Drops the asset built from earlier text, so that the next GetAsset reads the new one.
    assets_.erase(name);
}

// Returns the cached asset or builds it on first use, with registered text before files. A failure
// returns null and is not cached, so the next request tries again. Bad fields are only logged, and
// the asset is returned with the rest.
Asset* SceneManager::GetAsset(std::string_view name) {
    if (auto it = assets_.find(name); it != assets_.end()) return it->second.get();
    std::string text, file;
    if (auto it = assetTexts_.find(name); it != assetTexts_.end()) {
        text = it->second;
        file = "asset '" + std::string(name) + "'";
    } else {
        file = FindFile("assets", name);
        if (file.empty() || !ReadTextFile(file, text)) {
            Log::Error("No data asset named '" + std::string(name) + "'");
            return nullptr;
        }
    }
    std::vector<LoadIssue> issues;
    Json doc;
    if (!ParseJsonText(text, file, doc, issues)) {
        for (auto& i : issues) Log::Error(i.ToText());
        return nullptr;
    }
    if (!doc.is_object() || !doc.contains("type") || !doc["type"].is_string()) {
        Log::Error(file + ": a data asset needs a \"type\"");
        return nullptr;
    }
    const TypeInfo* type = TypeRegistry::Get().Find(doc["type"].get<std::string>());
    // Checked before creating: the type must be known, descend from Asset, which makes the cast
    // below valid, and have a factory.
    if (!type || !type->IsA(Asset::StaticType()) || !type->CanCreate()) {
        Log::Error(file + ": /type: unknown asset type '" + doc["type"].get<std::string>() + "'");
        return nullptr;
    }
    std::unique_ptr<Object> obj = type->Create();
    std::unique_ptr<Asset> asset(static_cast<Asset*>(obj.release()));
    asset->SetName(std::string(name));
    Asset* raw = asset.get();
    // Registered before its fields are read, so assets that refer to each other resolve.
    assets_.emplace(std::string(name), std::move(asset));
    SceneLoader loader(*this, file, issues);
    static const char* const skip[] = {"type", "comment", nullptr};
    // An asset belongs to no scene and has no scope, so a plain entity path in its fields cannot
    // resolve and is reported.
    loader.ApplyFields(*raw, doc, "", loader.Context("", nullptr, nullptr), skip);
    loader.RunFixups();
    for (auto& i : issues) Log::Error(i.ToText());
    return raw;
}

} // namespace vel
