// Building entity trees from data, and reading JSON text with its problems located.
#include "platform/core/SceneLoader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace vel {

// Turns JSON text into entity trees, and keeps going past bad data by adding a LoadIssue with file
// and place. ParseJsonText yields a document, Build picks a starting entity (blank or from a
// template), and BuildInto lays the data over it: entity keys first, then components, then
// children, which go back through Build. Component fields are set through the reflected FieldInfo
// readers, which receive a LoadContext pointing at the loader's shared issue and fixup lists.
// Fixups are only gathered here, and run when RunFixups is called on the loader that holds them.
bool ReadTextFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

namespace {

// Builds the document as the library's own reader does, but keeps where and why reading
// stopped instead of throwing: a syntax error, and also a number too large for a double,
// which the library reports as out of range with no place of its own.
struct LocatingReader : nlohmann::detail::json_sax_dom_parser<Json> {
    // The false turns off the base parser's exceptions, so errors arrive through parse_error
    // below, which hides the base version.
    explicit LocatingReader(Json& out) : nlohmann::detail::json_sax_dom_parser<Json>(out, false) {}
    bool failed = false;
    bool outOfRange = false;
    // This is a count, not an index: the last character read sits at byte - 1.
    size_t byte = 0;   // characters read when reading stopped
    std::string token; // the text it stopped at
    std::string reason;
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& ex) {
        failed = true;
        byte = position;
        token = lastToken;
        // The library passes the exception with its concrete type, so the number case can be told
        // apart at compile time.
        if constexpr (std::is_same_v<Exception, nlohmann::detail::out_of_range>) {
            outOfRange = true;
            reason = "the number " + lastToken + " is out of range";
        } else {
            std::string what = ex.what();
            // Drops the library's prefix with its own error id and position, since the place is
            // reported separately in the issue.
            size_t p = what.find("syntax error");
            reason = p != std::string::npos ? what.substr(p) : what;
        }
        // Returning false makes the parser stop at the first error, so a text yields at most one
        // syntax issue.
        return false;
    }
};

std::string LineAndColumn(const std::string& text, size_t index) {
    int line = 1, col = 1;
    for (size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

} // namespace

bool ParseJsonText(const std::string& text, const std::string& file, Json& out,
                   std::vector<LoadIssue>& issues) {
    // Parsing goes into a local document, so the caller's out stays untouched on failure.
    Json doc;
    LocatingReader reader(doc);
    bool ok = false;
    try {
        // The two trailing flags reject leftover text after the document and allow comments in it.
        ok = Json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, true) &&
             !reader.failed;
    } catch (const std::exception& e) {
        // The reader reports through parse_error; anything else is a fault of the text we could not place.
        reader.failed = true;
        reader.reason = e.what();
        reader.byte = 0;
    }
    if (!ok) {
        if (!reader.failed) reader.reason = "unreadable JSON";
        // A syntax error points at the character it stopped on; a number out of range at its first digit.
        size_t at = reader.byte > 0 ? reader.byte - 1 : 0;
        // For [1e999] reading stops after 6 characters with a 5 character token, so at becomes 1,
        // the digit after the bracket. The size check keeps the unsigned subtraction from
        // wrapping.
        if (reader.outOfRange && reader.byte >= reader.token.size()) at = reader.byte - reader.token.size();
        issues.push_back({file, LineAndColumn(text, at), reader.reason});
        return false;
    }
    out = std::move(doc);
    return true;
}

// Each key stands alone: a bad one is reported and the rest are still applied. skip is a
// null-terminated list of keys the caller handles itself, and may be null. ctx is taken by value,
// so changing its place does not affect the caller.
void SceneLoader::ApplyFields(Object& target, const Json& fields, const std::string& place, LoadContext ctx,
                              const char* const* skip) {
    const TypeInfo& type = target.GetType();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        bool skipped = false;
        for (const char* const* s = skip; s && *s; ++s)
            if (it.key() == *s) skipped = true;
        if (skipped) continue;
        ctx.place = place + "/" + it.key();
        const FieldInfo* f = type.FindField(it.key());
        if (!f) {
            ctx.Issue(type.Name() + " has no field '" + it.key() + "'");
            continue;
        }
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

void SceneLoader::ApplyComponents(Entity& e, const Json& comps, const std::string& place, Scene* scene,
                                  Entity* scope) {
    LoadContext ctx = Context(place, scene, scope);
    ctx.entityPath = e.Path();
    if (!comps.is_array()) {
        ctx.Issue("'components' should be a list");
        return;
    }
    static const char* const skip[] = {"type", "enabled", nullptr};
    for (size_t i = 0; i < comps.size(); ++i) {
        const Json& cj = comps[i];
        std::string cplace = place + "/" + std::to_string(i);
        ctx.place = cplace;
        // The order matters: indexing a const Json with a missing key is undefined, so contains
        // has to be checked before the lookup.
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            ctx.Issue("a component needs a \"type\"");
            continue;
        }
        std::string typeName = cj["type"].get<std::string>();
        const TypeInfo* type = FindTypeByName(typeName);
        if (!type || !type->IsA(Component::StaticType())) {
            ctx.Issue("unknown component '" + typeName + "'");
            continue;
        }
        // A component of the same type already there (from a template) is overridden, not added twice.
        Component* c = e.GetComponent(*type);
        // The type must match exactly. If GetComponent returns a component of another type, such
        // as a derived one, the fields go to a newly added component instead.
        if (!c || &c->GetType() != type) c = e.AddComponent(*type);
        if (!c) {
            ctx.Issue("component '" + typeName + "' cannot be created");
            continue;
        }
        // Without this key the component keeps the state it has, for instance the one its template
        // gave it.
        if (cj.contains("enabled")) {
            if (cj["enabled"].is_boolean())
                c->enabled_ = cj["enabled"].get<bool>();
            else
                ctx.Issue("'enabled' should be true or false");
        }
        ApplyFields(*c, cj, cplace, ctx, skip);
    }
}

// Touches only what the data mentions, which is what lets an entity override parts of a template
// and keep the rest.
void SceneLoader::ApplyEntityKeys(Entity& e, const Json& j, const std::string& place, LoadContext ctx) {
    // Returns false both for an absent key and for an unreadable value, so the shared locals below
    // are used only after a successful read.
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
        if (layer < 0 || layer > 31)
            ctx.Issue("layer should be 0..31");
        else
            e.layer_ = layer;
    }
    bool active = true;
    if (readOpt("active", active)) {
        e.activeSelf_ = active;
        e.ForgetActivity();
    }
    Vec3 v;
    if (readOpt("position", v)) e.transform_->SetLocalPosition(v);
    Quat q;
    if (readOpt("rotation", q)) e.transform_->SetLocalRotation(q);
    if (readOpt("scale", v)) e.transform_->SetLocalScale(v);

    // Components, children and template are listed because BuildInto and Build handle them;
    // "comment" is accepted and ignored. Any other key is reported but does not stop the build.
    static const char* const known[] = {"name",  "tag",        "layer",    "active",   "position", "rotation",
                                        "scale", "components", "children", "template", "comment"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known)) {
            ctx.place = place + "/" + it.key();
            ctx.Issue("unknown entity key '" + it.key() + "'");
        }
}

// Returns null only for a non-object or too deep an entry; a missing or broken template still
// gives a blank entity with the remaining data applied.
std::unique_ptr<Entity> SceneLoader::Build(const Json& j, const std::string& place, Scene* scene,
                                           Entity* scope, Entity* parent, int depth) {
    if (!j.is_object()) {
        Issue(place, "an entity should be an object");
        return nullptr;
    }
    // Depth grows by one per child level and by one more on entering a template. A template whose
    // child names that same template therefore reaches Build at 0, 2, 4 up to 64, and is refused
    // at 66.
    if (depth > 64) {
        Issue(place, "entities nest too deeply (a template that includes itself?)");
        return nullptr;
    }
    std::unique_ptr<Entity> e;
    if (j.contains("template")) {
        const Json& tj = j["template"];
        std::string tname = tj.is_string() ? tj.get<std::string>() : "";
        std::string text, tfile;
        Json tdoc;
        if (!sm_.FindTemplateText(tname, text, tfile)) {
            Issue(place + "/template", "no template named '" + tname + "'");
        } else if (ParseJsonText(text, tfile, tdoc, issues_)) {
            // The template's own references resolve inside the template.
            SceneLoader inner(sm_, tfile, issues_);
            inner.remap_ = remap_;
            // A template file may wrap its entity in "root" or be the entity itself.
            const Json& rootJ = tdoc.is_object() && tdoc.contains("root") ? tdoc["root"] : tdoc;
            e = inner.BuildTemplateRoot(rootJ, scene, parent, depth + 1);
            // The template's name is only a fallback, and a "name" in the referring entity still
            // replaces it in BuildInto.
            if (e && !(rootJ.is_object() && rootJ.contains("name"))) e->SetName(tname);
            // The inner loader dies with this block, so its fixups move to the outer one and run
            // with the rest.
            for (auto& f : inner.fixups_)
                fixups_.push_back(std::move(f));
            inner.fixups_.clear();
        }
    }
    if (!e) e = Entity::MakeDetached("Entity");
    // Scene and parent are set before BuildInto because it asks for the entity's Path() while
    // applying data.
    e->scene_ = scene;
    e->parent_ = parent;
    e->HierarchyChanged();
    return BuildInto(std::move(e), j, place, scene, scope, depth);
}

// The new entity serves as its own scope, and places start from an empty string, so issues point
// into the template's file rather than the referring scene.
std::unique_ptr<Entity> SceneLoader::BuildTemplateRoot(const Json& j, Scene* scene, Entity* parent,
                                                       int depth) {
    std::unique_ptr<Entity> e = Entity::MakeDetached("Entity");
    e->scene_ = scene;
    e->parent_ = parent;
    e->HierarchyChanged();
    if (j.is_object() && j.contains("template")) {
        Issue("/template", "a template root cannot itself start from a template");
        // The data is const, so the offending key is removed from a copy and the other keys still
        // apply.
        Json copy = j;
        copy.erase("template");
        return BuildInto(std::move(e), copy, "", scene, e.get(), depth);
    }
    Entity* scope = e.get();
    return BuildInto(std::move(e), j, "", scene, scope, depth);
}

std::unique_ptr<Entity> SceneLoader::BuildInto(std::unique_ptr<Entity> e, const Json& j,
                                               const std::string& place, Scene* scene, Entity* scope,
                                               int depth) {
    if (!j.is_object()) {
        Issue(place, "an entity should be an object");
        return e;
    }
    LoadContext ctx = Context(place, scene, scope);
    ctx.entityPath = e->Path();
    ApplyEntityKeys(*e, j, place, ctx);
    // Read again because a "name" key may just have changed the path.
    ctx.entityPath = e->Path();
    if (j.contains("components")) ApplyComponents(*e, j["components"], place + "/components", scene, scope);
    if (j.contains("children")) {
        const Json& ch = j["children"];
        if (!ch.is_array()) {
            ctx.place = place + "/children";
            ctx.Issue("'children' should be a list");
        } else {
            for (size_t i = 0; i < ch.size(); ++i) {
                auto child =
                    Build(ch[i], place + "/children/" + std::to_string(i), scene, scope, e.get(), depth + 1);
                // Children are appended after those a template supplied, never merged by name.
                // Refused ones are left out, so with a bad entry 1, entry 2 directly follows entry
                // 0.
                if (child) e->children_.push_back(std::move(child));
            }
        }
    }
    return e;
}

} // namespace vel
