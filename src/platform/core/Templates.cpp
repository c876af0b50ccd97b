// Templates: entity trees created by name, clones of live trees, and the tree writer.
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/SceneLoader.h"

namespace vel {

Entity* SceneManager::Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                                  Entity* parent) {
    return Instantiate(templateName, position, rotation, parent, {});
}

Entity* SceneManager::Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                                  Entity* parent, const std::function<void(Entity&)>& prepare) {
    return InstantiateAt(templateName, &position, &rotation, parent, prepare);
}

// Finds, parses and builds a template, attaches it, places it and then wakes it. A null position
// or rotation keeps the pose from the template. Returns null when the text is missing, does not
// parse or yields no root; lesser issues are logged and the entity is still made.
Entity* SceneManager::InstantiateAt(const std::string& templateName, const Vec3* position,
                                    const Quat* rotation, Entity* parent,
                                    const std::function<void(Entity&)>& prepare) {
    std::string text, file;
    if (!FindTemplateText(templateName, text, file)) {
        Log::Error("Instantiate: no template named '" + templateName + "'");
        return nullptr;
    }
    std::vector<LoadIssue> issues;
    Json doc;
    if (!ParseJsonText(text, file, doc, issues)) {
        for (auto& i : issues)
            Log::Error(i.ToText());
        return nullptr;
    }
    // A parent decides the scene; otherwise the active one is used, and with neither a scene is
    // created, so a root always has a list to live in.
    Scene* scene = parent ? parent->scene() : active_;
    if (!scene) scene = CreateScene("Untitled");
    SceneLoader loader(*this, file, issues);
    // The entity may sit under "root" or be the document itself.
    const Json& rootJ = doc.is_object() && doc.contains("root") ? doc["root"] : doc;
    std::unique_ptr<Entity> e = loader.BuildTemplateRoot(rootJ, scene, parent, 0);
    if (!e) return nullptr;
    // Only a template that gives no name of its own takes the template's name.
    if (!rootJ.is_object() || !rootJ.contains("name")) e->SetName(templateName);
    loader.RunFixups();
    for (auto& i : issues)
        Log::Error(i.ToText());
    lastIssues_ = issues;
    Entity* raw = e.get();
    if (parent)
        parent->children_.push_back(std::move(e));
    else
        scene->roots_.push_back(std::move(e));
    // Under a parent the given pose is in world space, so it is set after attaching. A root has no
    // parent, so its local pose is the world pose.
    if (position && rotation) {
        if (parent) {
            raw->transform().SetPosition(*position);
            raw->transform().SetRotation(*rotation);
        } else {
            raw->transform().SetLocalPosition(*position);
            raw->transform().SetLocalRotation(*rotation);
        }
    }
    // Runs while the entity is attached and placed but not yet alive, so what it sets is there
    // before BringToLife.
    if (prepare) prepare(*raw);
    engine_.BringToLife(*raw);
    return raw;
}

Entity* SceneManager::Instantiate(const std::string& templateName, Entity* parent) {
    return InstantiateAt(templateName, nullptr, nullptr, parent, {});
}

// Writes an entity tree as data: used for cloning and dumps.
Json SerializeEntity(const Entity& e, LoadContext* ctx) {
    Json j;
    j["name"] = e.Name();
    j["tag"] = e.tag();
    j["layer"] = e.layer();
    j["active"] = e.activeSelf();
    Vec3 p = e.transform().localPosition();
    j["position"] = detail::WriteVec(&p[0], 3);
    Quat q = e.transform().localRotation();
    j["rotation"] = Json::array({q.x, q.y, q.z, q.w});
    Vec3 s = e.transform().localScale();
    j["scale"] = detail::WriteVec(&s[0], 3);
    Json comps = Json::array();
    for (auto& c : e.components()) {
        // The transform is left out of the component list because its pose is already written
        // above.
        if (c.get() == &e.transform() || c->IsDestroyed()) continue;
        Json cj;
        cj["type"] = c->GetType().Name();
        cj["enabled"] = c->enabled();
        for (const FieldInfo* f : c->GetType().AllFields()) {
            // "enabled" was written from the component itself, and a field without a reader is
            // left out of the data.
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

// Copies by writing the original as data and building that with the template loader, so component
// state that is not a registered field does not carry over. Without a parent the copy becomes a
// root in the original's scene.
Entity* SceneManager::Clone(const Entity& original, Entity* parent) {
    LoadContext wctx;
    wctx.scopeRoot = const_cast<Entity*>(&original);
    Json doc = SerializeEntity(original, &wctx);
    std::vector<LoadIssue> issues;
    Scene* scene = parent ? parent->scene() : (original.scene() ? original.scene() : active_);
    SceneLoader loader(*this, "copy of '" + original.Name() + "'", issues);
    std::unique_ptr<Entity> e = loader.BuildTemplateRoot(doc, scene, parent, 0);
    e->SetName(original.Name());
    loader.RunFixups();
    for (auto& i : issues)
        Log::Error(i.ToText());
    Entity* raw = e.get();
    if (parent)
        parent->children_.push_back(std::move(e));
    else
        scene->roots_.push_back(std::move(e));
    // The data holds the local pose, which means something else under another parent. An original
    // at local x = 1 under an unrotated, unscaled parent at x = 5 stands at x = 6; cloned as a
    // root it would land at 1 without this. Scale stays local.
    raw->transform().SetPosition(original.transform().position());
    raw->transform().SetRotation(original.transform().rotation());
    engine_.BringToLife(*raw);
    return raw;
}

Entity* Instantiate(const TemplateRef& t, Vec3 position, Quat rotation, Entity* parent) {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (t.empty()) {
        Log::Error("Instantiate: the template reference is empty");
        return nullptr;
    }
    return e->scenes().Instantiate(t.name, position, rotation, parent);
}

// IsA makes a component of a derived type count as its base type too.
bool TemplateSummary::RootHas(const TypeInfo& type) const {
    for (const TypeInfo* t : rootComponents)
        if (t->IsA(type)) return true;
    return false;
}

// Reads a template's tag and root component types without building any entity. Results are cached
// by name; the manager owns them, and a pointer is good until RegisterTemplateText replaces that
// name. Failures return null without a log entry and are not cached, so the next call tries again.
const TemplateSummary* SceneManager::SummarizeTemplate(std::string_view name) {
    if (auto it = templateSummaries_.find(name); it != templateSummaries_.end()) return it->second.get();
    std::string text, file;
    if (!FindTemplateText(name, text, file)) return nullptr;
    std::vector<LoadIssue> issues;
    Json doc;
    if (!ParseJsonText(text, file, doc, issues)) return nullptr;
    const Json& root = doc.is_object() && doc.contains("root") ? doc["root"] : doc;
    if (!root.is_object()) return nullptr;
    auto summary = std::make_unique<TemplateSummary>();
    if (auto tag = root.find("tag"); tag != root.end() && tag->is_string()) summary->tag = tag->get<std::string>();
    // Looking a type up may open the library that registers it. Names that stay unknown are
    // skipped.
    if (auto list = root.find("components"); list != root.end() && list->is_array())
        for (const Json& c : *list)
            if (c.is_object() && c.contains("type") && c["type"].is_string())
                if (const TypeInfo* type = FindTypeByName(c["type"].get<std::string>()))
                    summary->rootComponents.push_back(type);
    const TemplateSummary* out = summary.get();
    templateSummaries_.emplace(std::string(name), std::move(summary));
    return out;
}

const TemplateSummary* Summarize(const TemplateRef& t) {
    Engine* e = Engine::Current();
    return e && !t.empty() ? e->scenes().SummarizeTemplate(t.name) : nullptr;
}

} // namespace vel
