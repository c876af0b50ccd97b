/*
 * Checks the layer table in both directions, name to number and number to name, with built-in
 * layers refusing a new name and a game-named layer counting in masks until it is cleared.
 */
#include "platform/physics/Layers.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(Layers, BuiltInNamesAndNumbers) {
    const std::pair<const char*, int> builtIn[] = {
        {"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5}};
    for (auto& [name, layer] : builtIn) {
        EXPECT_EQ(Layers::NameToLayer(name), layer) << name;
        EXPECT_EQ(Layers::LayerToName(layer), name);
        EXPECT_FALSE(Layers::SetLayerName(layer, "Mine")) << "built-in layers keep their names";
    }
    EXPECT_EQ(Layers::NameToLayer("Nothing"), -1);
    EXPECT_EQ(Layers::NameToLayer(""), -1);
    EXPECT_EQ(Layers::LayerToName(3), "");
    EXPECT_EQ(Layers::LayerToName(32), "");
    EXPECT_EQ(Layers::LayerToName(-1), "");
}

TEST(Layers, GameNamedLayersAndMasks) {
    ASSERT_TRUE(Layers::SetLayerName(31, "Terrain"));
    EXPECT_EQ(Layers::NameToLayer("Terrain"), 31);
    EXPECT_FALSE(Layers::SetLayerName(30, "Terrain")) << "names are unique";
    EXPECT_FALSE(Layers::SetLayerName(32, "Far"));
    // A name that is not in the table adds no bit. Bit 31 would be the sign bit of a signed mask,
    // so both sides are compared as unsigned.
    EXPECT_EQ(static_cast<unsigned>(Layers::GetMask({"Default", "Water", "Terrain", "Unknown"})),
              (1u << 0) | (1u << 4) | (1u << 31));
    // An empty name frees the layer, and the lookup by its old name goes back to -1.
    EXPECT_TRUE(Layers::SetLayerName(31, ""));
    EXPECT_EQ(Layers::NameToLayer("Terrain"), -1);
}

} // namespace
} // namespace vel
