// Data assets: named records read once on first use and shared read-only.
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/SceneLoader.h"

namespace vel {

VEL_REGISTER(Asset) {}

// Registered text takes precedence over a file of the same name. Dropping the cached asset makes
// the next GetAsset build one from the new text, so a pointer obtained earlier for this name must
// not be kept across this call.
void SceneManager::RegisterAssetText(const std::string& name, const std::string& jsonText) {
    assetTexts_[name] = jsonText;
    assets_.erase(name);
}

// Looks in the cache first, then in registered text, then in the assets folder. A failure returns
// null and is not cached, so asking again repeats the whole search and logs again.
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
        for (auto& i : issues)
            Log::Error(i.ToText());
        return nullptr;
    }
    if (!doc.is_object() || !doc.contains("type") || !doc["type"].is_string()) {
        Log::Error(file + ": a data asset needs a \"type\"");
        return nullptr;
    }
    const TypeInfo* type = FindTypeByName(doc["type"].get<std::string>());
    // The IsA test is what makes the static_cast to Asset below valid, so it has to come before
    // Create.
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
    loader.ApplyFields(*raw, doc, "", loader.Context("", nullptr, nullptr), skip);
    loader.RunFixups();
    // Problems with single fields are only logged: the asset stays cached and is still returned.
    for (auto& i : issues)
        Log::Error(i.ToText());
    return raw;
}

} // namespace vel
