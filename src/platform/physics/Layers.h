#pragma once
// The 32 entity layers (Entity::layer()) by name. Layers 0, 1, 2, 4 and 5 are built in;
// the game names the others it uses once at start-up.
#include <initializer_list>
#include <string>
#include <string_view>

namespace vel {

class Layers {
public:
    static constexpr int Count = 32;
    static constexpr int Default = 0;
    static constexpr int TransparentFX = 1;
    static constexpr int IgnoreRaycast = 2;
    static constexpr int Water = 4;
    static constexpr int UI = 5;

    // -1 when no layer has that name.
    static int NameToLayer(std::string_view name);
    // Empty when the layer is unnamed or out of range.
    static std::string LayerToName(int layer);
    // Names a layer that is not built in; false (and nothing changes) otherwise.
    static bool SetLayerName(int layer, std::string name);
    // The mask with a bit set for each named layer; unknown names add nothing.
    static int GetMask(std::initializer_list<std::string_view> names);
    static bool IsBuiltIn(int layer);
};

} // namespace vel
