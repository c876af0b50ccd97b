// Pictures loaded from files: bottom row first, as the renderer samples them, without
// changing how anything else in the process reads pictures.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <filesystem>

#include "platform/render/Texture.h"

namespace vel {
namespace {

TEST(TextureLoad, TurnsThePictureBottomUpAndLeavesOtherReadersAlone) {
    const std::string path = (std::filesystem::temp_directory_path() / "vel-texture-load-test.png").string();
    const unsigned char px[] = {255, 0, 0, 255, 0, 0, 255, 255}; // 1 x 2: red on top, blue below
    ASSERT_NE(stbi_write_png(path.c_str(), 1, 2, 4, px, 4), 0);
    auto t = Textures::LoadFile(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixels()[2], 255) << "row 0 is the bottom row: blue";
    EXPECT_EQ(t->pixels()[4], 255) << "row 1 is the top row: red";

    int w = 0, h = 0, n = 0;
    unsigned char* again = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 255) << "another reader still gets the top row first";
    stbi_image_free(again);
    std::filesystem::remove(path);
}

} // namespace
} // namespace vel
