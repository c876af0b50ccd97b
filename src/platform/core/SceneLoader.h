#pragma once
// Private to the scene files of core: builds entity trees from parsed JSON for scenes,
// templates, clones and data assets, collecting problems instead of stopping.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"

namespace vel {

class SceneLoader {
public:
    SceneLoader(SceneManager& sm, std::string file, std::vector<LoadIssue>& issues)
        : sm_(sm), file_(std::move(file)), issues_(issues) {}

    // Builds an entity tree; scene is the scene being built (for paths), scopeRoot null for scene scope.
    std::unique_ptr<Entity> Build(const Json& j, const std::string& place, Scene* scene, Entity* scope,
                                  Entity* parent, int depth = 0);
    void RunFixups() {
        // Fixups may add more (a template within a template); run until done.
        for (size_t i = 0; i < fixups_.size(); ++i) {
            auto f = std::move(fixups_[i]);
            f();
        }
        fixups_.clear();
    }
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
    void Issue(const std::string& place, const std::string& reason) {
        issues_.push_back({file_, place, reason});
    }
    std::map<uint64_t, Entity*>* remap_ = nullptr;

    void ApplyComponents(Entity& e, const Json& comps, const std::string& place, Scene* scene, Entity* scope);
    void ApplyEntityKeys(Entity& e, const Json& j, const std::string& place, LoadContext ctx);
    std::unique_ptr<Entity> BuildTemplateRoot(const Json& j, Scene* scene, Entity* parent, int depth);
    std::unique_ptr<Entity> BuildInto(std::unique_ptr<Entity> e, const Json& j, const std::string& place,
                                      Scene* scene, Entity* scope, int depth);
    void ApplyFields(Object& target, const Json& fields, const std::string& place, LoadContext ctx,
                     const char* const* skip);

private:
    SceneManager& sm_;
    std::string file_;
    std::vector<LoadIssue>& issues_;
    std::vector<std::function<void()>> fixups_;
};

// Reads a whole file; false when it cannot be opened.
bool ReadTextFile(const std::string& path, std::string& out);

} // namespace vel
