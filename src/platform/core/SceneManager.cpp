// The scene manager: the build list, content lookup, immediate and queued loads,
// unloads, the active and persistent scenes; and scene lookups.
#include <algorithm>
#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/SceneLoader.h"

namespace fs = std::filesystem;

namespace vel {

// One queued load or unload. A load parks its parsed document, half-built scene and loader here
// between Advance calls, so the scene stays out of the manager's list until FinishLoad takes it.
struct SceneManager::PendingOp {
    enum Kind { Load, Unload } kind = Load;
    std::string name;
    LoadSceneMode mode = LoadSceneMode::Single;
    std::shared_ptr<AsyncOperation> op;
    bool immediate = false;
    // How far a load has come: 0 finds and parses the file, 1 builds the roots, 2 waits to be
    // activated. Unloads leave it at 0.
    int stage = 0;
    Json doc;
    std::string file;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SceneLoader> loader;
    // Index of the next "entities" entry to build, so a later Advance call resumes where the last
    // one stopped.
    size_t nextRoot = 0;
    std::vector<LoadIssue> issues;
};

// Keeps the persistent scene apart from scenes_, so unloading, counting and lookup by name pass it
// by, then reads the optional build list. When build.json cannot be read the list simply stays
// empty.
SceneManager::SceneManager(Engine& engine) : engine_(engine) {
    persistent_ = std::make_unique<Scene>();
    persistent_->name_ = "DontDestroyOnLoad";
    persistent_->loaded_ = true;
    persistent_->persistent_ = true;
    contentRoots_.push_back(engine.contentRoot());
    std::string text;
    std::string build = engine.contentRoot() + "/scenes/build.json";
    if (ReadTextFile(build, text)) {
        Json j;
        std::vector<LoadIssue> issues;
        if (ParseJsonText(text, build, j, issues) && j.is_array()) {
            // Entries that are not strings are skipped and take no number: ["A", 5, "B"] gives B
            // build index 1.
            for (auto& n : j)
                if (n.is_string()) buildList_.push_back(n.get<std::string>());
        } else {
            for (auto& i : issues)
                Log::Error(i.ToText());
            // Valid JSON that is not an array yields no parse issue, so it needs a message of its
            // own.
            if (issues.empty()) Log::Error(build + ": the build list should be a list of scene names");
        }
    }
}

SceneManager::~SceneManager() = default;

// Goes in at the front, so the folder added last is searched first and its files hide those of the
// same name in the engine's own content root.
void SceneManager::AddContentRoot(const std::string& dir) {
    contentRoots_.insert(contentRoots_.begin(), dir);
}

// Returns the first match, or an empty string. Within a root, folder/name.json is tried before the
// subfolders are searched by file stem, so a nested match in an earlier root beats a direct one in
// a later root. Between two nested files of the same name the winner depends on directory order,
// which is unspecified.
std::string SceneManager::FindFile(const std::string& folder, std::string_view name) const {
    std::error_code ec;
    for (auto& root : contentRoots_) {
        fs::path direct = fs::path(root) / folder / (std::string(name) + ".json");
        if (fs::exists(direct, ec)) return direct.string();
        fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().stem() == name && it->path().extension() == ".json")
                return it->path().string();
    }
    return {};
}

// Text registered in memory wins over a template file of the same name. `file` receives the path,
// or a label for registered text, and serves to name the source in error messages.
bool SceneManager::FindTemplateText(std::string_view name, std::string& text, std::string& file) const {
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
    // A cached summary describes the old text; dropping it makes the next SummarizeTemplate parse
    // the new one.
    if (auto it = templateSummaries_.find(name); it != templateSummaries_.end()) templateSummaries_.erase(it);
}

// Gives -1 for a scene outside the build list, and the first place for a name listed twice.
int SceneManager::BuildIndexOf(std::string_view name) const {
    for (size_t i = 0; i < buildList_.size(); ++i)
        if (buildList_[i] == name) return static_cast<int>(i);
    return -1;
}

bool SceneManager::SceneExists(std::string_view name) const {
    return !FindFile("scenes", name).empty();
}

// The persistent scene comes last, so the result is one longer than sceneCount, which leaves it
// out.
std::vector<Scene*> SceneManager::LoadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_)
        out.push_back(s.get());
    out.push_back(persistent_.get());
    return out;
}

Scene& SceneManager::persistentScene() {
    return *persistent_;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (auto& s : scenes_)
        if (s->name_ == name) return s.get();
    return nullptr;
}
int SceneManager::sceneCount() const {
    return static_cast<int>(scenes_.size());
}
Scene* SceneManager::GetSceneAt(int i) const {
    return i >= 0 && i < static_cast<int>(scenes_.size()) ? scenes_[i].get() : nullptr;
}

// Accepts only a scene that is loaded and not persistent. Choosing the scene that is already
// active succeeds without raising the event.
bool SceneManager::SetActiveScene(Scene* scene) {
    if (!scene || !scene->loaded_ || scene->persistent_) return false;
    Scene* old = active_;
    active_ = scene;
    if (old != scene) activeSceneChanged.Raise(old, scene);
    return true;
}

// The scene is neither marked loaded nor listed here; FinishLoad does both once the roots are
// built.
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

// The new scene counts as loaded at once, without sceneLoaded being raised. It becomes active only
// when no scene is, and then without activeSceneChanged.
Scene* SceneManager::CreateScene(const std::string& name) {
    auto s = std::make_unique<Scene>();
    s->name_ = name;
    s->loaded_ = true;
    Scene* raw = AddScene(std::move(s));
    if (!active_) active_ = raw;
    return raw;
}

// Destroys the roots, takes the scene off the list, picks another active scene if needed and
// raises sceneUnloaded last. Null and the persistent scene are ignored.
void SceneManager::UnloadSceneNow(Scene* scene) {
    if (!scene || scene->persistent_) return;
    scene->unloading_ = true;
    // Destroys from the back until the list is empty; the loop ends only because DestroyImmediate
    // takes the root out of roots_.
    while (!scene->roots_.empty())
        engine_.DestroyImmediate(*scene->roots_.back());
    scene->loaded_ = false;
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [scene](auto& p) { return p.get() == scene; });
    if (it == scenes_.end()) return;
    // Holding the scene here keeps it alive for the sceneUnloaded handlers; it is freed when this
    // function returns.
    std::unique_ptr<Scene> owned = std::move(*it);
    scenes_.erase(it);
    // The oldest remaining scene takes over, or none. The pointer is set directly, so
    // activeSceneChanged is not raised for this switch.
    if (active_ == scene) active_ = scenes_.empty() ? nullptr : scenes_.front().get();
    sceneUnloaded.Raise(*owned);
}

void SceneManager::UnloadAllButPersistent() {
    while (!scenes_.empty())
        UnloadSceneNow(scenes_.back().get());
}

// Moves the whole tree that holds `entity`, from its root down, into the persistent scene. Nothing
// is destroyed or rebuilt, so pointers to these entities stay valid.
void SceneManager::MakePersistent(Entity& entity) {
    Entity* root = entity.root();
    if (root->scene_ == persistent_.get() || !root->scene_) return;
    auto& roots = root->scene_->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [root](auto& p) { return p.get() == root; });
    if (it == roots.end()) return;
    // Ownership has to leave the list before the erase, or erasing the slot would delete the tree.
    std::unique_ptr<Entity> owned = std::move(*it);
    roots.erase(it);
    engine_.NoteStructureChange(*root);
    // Each entity stores its own scene pointer, so the whole subtree is walked, with an explicit
    // stack instead of recursion.
    std::vector<Entity*> stack{root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->scene_ = persistent_.get();
        for (auto& c : e->children_)
            stack.push_back(c.get());
    }
    persistent_->roots_.push_back(std::move(owned));
}

// Last step shared by immediate and queued loads: takes over a fully built scene, lists it, wakes
// its roots and raises sceneLoaded.
Scene* SceneManager::FinishLoad(std::unique_ptr<Scene> scene, LoadSceneMode mode) {
    // The new scene is not in scenes_ yet, so this clears the old ones without touching it.
    if (mode == LoadSceneMode::Single) UnloadAllButPersistent();
    scene->loaded_ = true;
    Scene* raw = AddScene(std::move(scene));
    // SetActiveScene refuses a scene that is not loaded, so loaded_ has to be set before this. An
    // additive load becomes active only when no scene is.
    if (mode == LoadSceneMode::Single || !active_) SetActiveScene(raw);
    if (mode == LoadSceneMode::Single) engine_.time().levelLoadTime = engine_.time().time;
    // Bring the roots to life in order; a hook may destroy later ones.
    std::vector<Ref<Entity>> roots;
    // The references are gathered first because a hook may also add roots or move one to the
    // persistent scene, which would upset a loop over roots_ itself. Roots added meanwhile are not
    // visited here.
    for (auto& r : raw->roots_)
        roots.emplace_back(r.get());
    for (auto& r : roots)
        if (Entity* e = r.Get()) engine_.BringToLife(*e);
    for (auto& i : raw->issues_)
        Log::Error(i.ToText());
    sceneLoaded.Raise(*raw, mode);
    return raw;
}

// Parses a scene file's text; false when nothing usable came of it.
static bool ParseSceneDoc(const std::string& file, const std::string& text, std::vector<LoadIssue>& issues,
                          Json& doc) {
    if (!ParseJsonText(text, file, doc, issues)) return false;
    if (!doc.is_object() || !doc.contains("entities") || !doc["entities"].is_array()) {
        issues.push_back({file, "", "a scene should be an object with a list \"entities\""});
        return false;
    }
    return true;
}

// Builds a whole scene from its text at once; `file` names it in messages.
Scene* SceneManager::BuildSceneNow(const std::string& name, const std::string& file, const std::string& text,
                                   LoadSceneMode mode) {
    lastIssues_.clear();
    Json doc;
    std::unique_ptr<Scene> scene;
    if (ParseSceneDoc(file, text, lastIssues_, doc)) scene = NewScene(name, BuildIndexOf(name));
    if (!scene) {
        for (auto& i : lastIssues_)
            Log::Error(i.ToText());
        return nullptr;
    }
    // The loader reports into lastIssues_, so building problems join the parsing ones. They do not
    // stop the load; an entry that yields no entity is left out.
    SceneLoader loader(*this, file, lastIssues_);
    const Json& ents = doc["entities"];
    for (size_t i = 0; i < ents.size(); ++i)
        if (auto e = loader.Build(ents[i], "/entities/" + std::to_string(i), scene.get(), nullptr, nullptr))
            scene->roots_.push_back(std::move(e));
    loader.RunFixups();
    // Copied before the roots come to life, since a hook that instantiates a template overwrites
    // lastIssues_.
    scene->issues_ = lastIssues_;
    return FinishLoad(std::move(scene), mode);
}

Scene* SceneManager::LoadSceneText(const std::string& name, const std::string& jsonText, LoadSceneMode mode) {
    return BuildSceneNow(name, name, jsonText, mode);
}

// The scene is named after the file's stem: "levels/cave.json" loads as "cave", and that name
// decides its build index.
Scene* SceneManager::LoadSceneFile(const std::string& path, LoadSceneMode mode) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        lastIssues_ = {{path, "", "cannot read the file"}};
        Log::Error(lastIssues_.back().ToText());
        return nullptr;
    }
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

// Only queues the load; Advance later runs it whole in one call, once the operations ahead of it
// are done. The caller gets no handle, so a failure shows in the log and in lastIssues_.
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

// The name is looked up when the operation runs, not now, so this can unload a scene whose load is
// still queued ahead of it.
std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::string& name) {
    auto p = std::make_shared<PendingOp>();
    p->kind = PendingOp::Unload;
    p->name = name;
    p->op = std::make_shared<AsyncOperation>();
    pending_.push_back(p);
    return p->op;
}

void SceneManager::Advance() {
    // Operations run one after another; an immediate load finishes in one go.
    while (!pending_.empty()) {
        // This copy keeps the operation, and the `op` reference into it, alive after the entry is
        // erased from the queue.
        std::shared_ptr<PendingOp> p = pending_.front();
        AsyncOperation& op = *p->op;
        if (p->kind == PendingOp::Unload) {
            Scene* s = GetSceneByName(p->name);
            if (!s) {
                Log::Warning("UnloadSceneAsync: no loaded scene named '" + p->name + "'");
                op.ok_ = false;
            } else {
                UnloadSceneNow(s);
            }
            op.progress_ = 1;
            op.done_ = true;
            // The entry leaves the queue before the event, so a handler that calls Advance again
            // does not run it twice.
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
                if (ParseSceneDoc(p->file, text, p->issues, p->doc))
                    p->scene = NewScene(p->name, BuildIndexOf(p->name));
            }
            if (!p->scene) {
                for (auto& i : p->issues)
                    Log::Error(i.ToText());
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
            if (!p->immediate) return;
        }
        if (p->stage == 1) {
            const Json& ents = p->doc["entities"];
            // A queued load builds a quarter of the roots per call, rounded up and at least one.
            // With 10 entities the budget is (10 + 3) / 4 = 3, so four calls build 3, 3, 3 and 1,
            // and progress after the first is 0.1 + 0.8 * 3 / 10 = 0.34.
            size_t budget = p->immediate ? ents.size() : std::max<size_t>(1, (ents.size() + 3) / 4);
            for (size_t n = 0; n < budget && p->nextRoot < ents.size(); ++n, ++p->nextRoot) {
                if (auto e = p->loader->Build(ents[p->nextRoot], "/entities/" + std::to_string(p->nextRoot),
                                              p->scene.get(), nullptr, nullptr))
                    p->scene->roots_.push_back(std::move(e));
            }
            op.progress_ = ents.empty() ? 0.9f : 0.1f + 0.8f * static_cast<float>(p->nextRoot) / ents.size();
            if (p->nextRoot < ents.size()) return;
            p->loader->RunFixups();
            p->stage = 2;
            op.progress_ = 0.9f;
            if (!p->immediate) return;
        }
        if (p->stage == 2) {
            // A load held back here stays at progress 0.9 and also blocks the operations queued
            // behind it.
            if (!op.allowSceneActivation && !p->immediate) return;
            p->scene->issues_ = p->issues;
            lastIssues_ = p->issues;
            // Erased before FinishLoad, because hooks and handlers run in there and may change the
            // queue.
            pending_.erase(pending_.begin());
            // A scene that loaded with issues still goes live, but its operation reports not ok.
            op.ok_ = p->issues.empty();
            FinishLoad(std::move(p->scene), p->mode);
            op.progress_ = 1;
            op.done_ = true;
            op.completed.Raise(op);
            continue;
        }
    }
}

// Dropped operations never raise their completed event. The persistent scene is emptied but not
// deleted, and the assets go last, after the entities.
void SceneManager::Shutdown() {
    pending_.clear();
    UnloadAllButPersistent();
    persistent_->unloading_ = true;
    while (!persistent_->roots_.empty())
        engine_.DestroyImmediate(*persistent_->roots_.back());
    persistent_->unloading_ = false;
    assets_.clear();
}

std::vector<Entity*> Scene::GetRootEntities() const {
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

// The part before the first slash names a root and the rest goes to FindChild:
// "Canvas/Panel/Button" finds root "Canvas", then "Panel/Button" below it. Only the first live
// root of that name is tried.
Entity* Scene::FindPath(std::string_view path) const {
    size_t slash = path.find('/');
    Entity* root = FindRoot(path.substr(0, slash));
    if (!root || slash == std::string_view::npos) return root;
    return root->FindChild(path.substr(slash + 1));
}

} // namespace vel
