/*
 * Keeps one table of 32 layer names for the whole program and answers name, index and mask lookups
 * from it, with renaming checked against the same table so that no two layers share a non-empty
 * name.
 */
#include "platform/physics/Layers.h"

#include <array>
#include <cstdint>

namespace vel {

namespace {
std::array<std::string, Layers::Count>& Names() {
    static std::array<std::string, Layers::Count> names = [] {
        std::array<std::string, Layers::Count> n;
        n[Layers::Default] = "Default";
        n[Layers::TransparentFX] = "TransparentFX";
        n[Layers::IgnoreRaycast] = "Ignore Raycast";
        n[Layers::Water] = "Water";
        n[Layers::UI] = "UI";
        return n;
    }();
    return names;
}
} // namespace

bool Layers::IsBuiltIn(int layer) {
    return layer == Default || layer == TransparentFX || layer == IgnoreRaycast || layer == Water ||
           layer == UI;
}

int Layers::NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    auto& names = Names();
    for (int i = 0; i < Count; ++i)
        if (names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= Count) return {};
    return Names()[static_cast<size_t>(layer)];
}

bool Layers::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer >= Count || IsBuiltIn(layer)) return false;
    // An empty name is found nowhere, so it passes the duplicate check and clears the layer's
    // name.
    int existing = NameToLayer(name);
    if (existing >= 0 && existing != layer) return false;
    Names()[static_cast<size_t>(layer)] = std::move(name);
    return true;
}

int Layers::GetMask(std::initializer_list<std::string_view> names) {
    // Water (4) and UI (5) give 1<<4 | 1<<5 = 48; a repeated name sets its bit again without
    // effect.
    uint32_t mask = 0;
    for (std::string_view n : names)
        if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
    return static_cast<int>(mask);
}

} // namespace vel
