#pragma once
// Scenes, templates and data assets from content/ (JSON with comments).
//
//   content/scenes/build.json      the build list: ["Startup", "Core", ...]
//   content/scenes/<Name>.json     a scene: {"entities": [ entity, ... ]}
//   content/templates/<Name>.json  a template: one entity tree, created by name
//   content/assets/<Name>.json     a data asset: {"type": "SOplaneParameters", ...fields}
//
// An entity in data:
//   {"name": "Player", "tag": "PlayerAircraft", "layer": 0, "active": true,
//    "position": [0, 10, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//    "template": "Hawk",            // optional: start from a template, then apply the rest
//    "components": [{"type": "SimpleFlight", "maxGravitySpeed": 30, "enabled": true}],
//    "children": [ ... ]}
// References: an entity or transform by path ("Player/Camera"; inside a template,
// relative to its root, "." being the root itself), a component by path with its type
// taken from the field (or {"path": "Player", "type": "SimpleFlight"}), a template or
// asset by name. Bindings: [{"target": "Path", "type": "Comp", "op": "Fire", "arg": 1}].
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"

namespace vel {

class Engine;
class Asset;
struct TemplateSummary;

enum class LoadSceneMode { Single, Additive };

struct LoadIssue {
    std::string file;
    std::string place;  // "line 3, column 7" for syntax, else a JSON pointer with entity/field context
    std::string reason;
    std::string ToText() const;
};

class Scene {
public:
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    bool isLoaded() const { return loaded_; }
    const std::vector<std::unique_ptr<Entity>>& roots() const { return roots_; }
    std::vector<Entity*> GetRootEntities() const;
    Entity* FindRoot(std::string_view name) const;
    // Finds by path from a root: "Root/Child".
    Entity* FindPath(std::string_view path) const;
    // Problems met while loading (empty when the file was clean).
    const std::vector<LoadIssue>& issues() const { return issues_; }
    bool persistent() const { return persistent_; }
    // True while the scene's entities are being taken down (an unload, the engine's shutdown):
    // their disable hooks can tell a scene going from an entity switched off.
    bool unloading() const { return unloading_; }

private:
    friend class SceneManager;
    friend class Entity;
    friend class Engine;
    friend class SceneLoader;
    std::string name_;
    int buildIndex_ = -1;
    bool loaded_ = false;
    bool persistent_ = false;
    bool unloading_ = false;
    std::vector<std::unique_ptr<Entity>> roots_;
    std::vector<LoadIssue> issues_;
};

// Progress of an asynchronous scene load or unload. Progress stops at 0.9 while
// scene activation is held back.
class AsyncOperation {
public:
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    bool succeeded() const { return ok_; }
    bool allowSceneActivation = true;
    Event<AsyncOperation&> completed;

private:
    friend class SceneManager;
    float progress_ = 0;
    bool done_ = false;
    bool ok_ = true;
};

// Named data records, created once on first use and shared read-only.
class Asset : public Object {
    VEL_OBJECT(Asset, Object)
};

class SceneManager {
public:
    explicit SceneManager(Engine& engine);
    ~SceneManager();

    // The build list, from content/scenes/build.json.
    const std::vector<std::string>& buildList() const { return buildList_; }
    int BuildIndexOf(std::string_view name) const;
    bool SceneExists(std::string_view name) const;

    // Queued and carried out at the end of the current frame (or at once when no frame runs).
    void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Advances over frames: read and parse, build the entities, then activate.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                   LoadSceneMode mode = LoadSceneMode::Single);
    std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::string& name);
    // Loads now, outside the frame loop (start-up, tests). Returns the scene or null (and logs why).
    Scene* LoadSceneNow(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Builds a scene from a file path or JSON text, without the build list.
    Scene* LoadSceneFile(const std::string& path, LoadSceneMode mode = LoadSceneMode::Additive);
    Scene* LoadSceneText(const std::string& name, const std::string& jsonText, LoadSceneMode mode);
    // An empty scene, made active when none is.
    Scene* CreateScene(const std::string& name);
    void UnloadSceneNow(Scene* scene);

    Scene* GetActiveScene() const { return active_; }
    bool SetActiveScene(Scene* scene);
    Scene* GetSceneByName(std::string_view name) const;
    int sceneCount() const;
    Scene* GetSceneAt(int index) const;
    // All loaded scenes, the persistent one last.
    std::vector<Scene*> LoadedScenes() const;
    Scene& persistentScene();

    Event<Scene&, LoadSceneMode> sceneLoaded;
    Event<Scene&> sceneUnloaded;
    Event<Scene*, Scene*> activeSceneChanged;

    // Templates: an entity tree created by name.
    Entity* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, Entity* parent = nullptr);
    // At the pose the template's root gives itself in data (the origin when it gives none).
    Entity* Instantiate(const std::string& templateName, Entity* parent = nullptr);
    // As above, with `prepare` run on the built tree before any of its components wake
    // (networked creation marks remote copies with it).
    Entity* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, Entity* parent,
                        const std::function<void(Entity&)>& prepare);
    // Copies an existing entity tree (fields and references inside the tree are remapped).
    Entity* Clone(const Entity& original, Entity* parent = nullptr);
    bool TemplateExists(std::string_view name) const;
    // Null when no template has that name or its text does not parse. Kept until the
    // template's text is registered again.
    const TemplateSummary* SummarizeTemplate(std::string_view name);
    // Builds from an in-memory template (tests and tools).
    void RegisterTemplateText(const std::string& name, const std::string& jsonText);

    // Data assets by name; null (and a logged error) when missing or broken.
    Asset* GetAsset(std::string_view name);
    template <class T> T* GetAsset(std::string_view name) {
        Asset* a = GetAsset(name);
        return a && a->GetType().IsA(T::StaticType()) ? static_cast<T*>(a) : nullptr;
    }
    void RegisterAssetText(const std::string& name, const std::string& jsonText);

    // Moves an entity's root into the persistent scene (survives single loads).
    void MakePersistent(Entity& entity);

    // Extra content folders searched before the main one (tests add fixture folders).
    void AddContentRoot(const std::string& dir);
    // The file content/<folder>/<name>.json (or one of that name in a subfolder) in the first
    // content folder that has it; empty when none does.
    std::string FindFile(const std::string& folder, std::string_view name) const;

    // Problems from the most recent load of any kind.
    const std::vector<LoadIssue>& lastIssues() const { return lastIssues_; }

    // Frame loop hook: advances queued loads.
    void Advance();
    void Shutdown();

    struct PendingOp;

private:
    friend class SceneLoader;
    friend class Entity;
    bool FindTemplateText(std::string_view name, std::string& text, std::string& file) const;
    Scene* FinishLoad(std::unique_ptr<Scene> scene, LoadSceneMode mode);
    Scene* BuildSceneNow(const std::string& name, const std::string& file, const std::string& text, LoadSceneMode mode);
    // Null position and rotation keep the template's own pose.
    Entity* InstantiateAt(const std::string& templateName, const Vec3* position, const Quat* rotation, Entity* parent,
                          const std::function<void(Entity&)>& prepare);
    void UnloadAllButPersistent();
    Scene* AddScene(std::unique_ptr<Scene> scene);
    std::unique_ptr<Scene> NewScene(const std::string& name, int buildIndex);

    Engine& engine_;
    std::vector<std::string> contentRoots_;
    std::vector<std::string> buildList_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::unique_ptr<Scene> persistent_;
    Scene* active_ = nullptr;
    std::vector<std::shared_ptr<PendingOp>> pending_;
    std::map<std::string, std::string, std::less<>> templateTexts_;
    std::map<std::string, std::unique_ptr<TemplateSummary>, std::less<>> templateSummaries_;
    std::map<std::string, std::unique_ptr<Asset>, std::less<>> assets_;
    std::map<std::string, std::string, std::less<>> assetTexts_;
    std::vector<LoadIssue> lastIssues_;
};

// What a template's root says about itself, read from its data without building it: the
// object pool keys its copies by the tag, and weapons ask whether a template is networked.
struct TemplateSummary {
    std::string tag = "Untagged";
    std::vector<const TypeInfo*> rootComponents; // the registered types of the root's components, in order
    // True when the root has a component of this type or of a type derived from it.
    bool RootHas(const TypeInfo& type) const;
};

// A template reference held in a field: a name that Instantiate accepts.
struct TemplateRef {
    std::string name;
    bool empty() const { return name.empty(); }
    explicit operator bool() const { return !name.empty(); }
    bool operator==(const TemplateRef&) const = default;
};
Entity* Instantiate(const TemplateRef& t, Vec3 position, Quat rotation, Entity* parent = nullptr);
// The summary of a referenced template in the current engine; null when empty, missing or broken.
const TemplateSummary* Summarize(const TemplateRef& t);

} // namespace vel
