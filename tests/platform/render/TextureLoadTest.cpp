// Pictures loaded from files: bottom row first, as the renderer samples them, without
// changing how anything else in the process reads pictures. Cached pictures nothing holds are
// let go after a scene change and made again on request; pictures code registered stay.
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

TEST(TextureCache, LetsGoOfPicturesNothingHoldsAndMakesThemAgain) {
    // Built-ins stand for file pictures here: both are made again by Get.
    std::weak_ptr<Texture> checker = Textures::Get("checker");
    std::weak_ptr<Sprite> ring = Textures::GetSprite("ring");
    std::shared_ptr<Texture> held = Textures::Get("circle");
    auto drawn = std::make_shared<Texture>(8, 8);
    Textures::Register("DrawnByCode", drawn);
    std::weak_ptr<Texture> drawnWeak = drawn;
    drawn.reset();
    ASSERT_FALSE(checker.expired());

    size_t freed = Textures::ReleaseUnused();
    EXPECT_GE(freed, 64u * 64u * 4u) << "the checker's pixels at least";
    EXPECT_TRUE(checker.expired()) << "nothing held the checker";
    EXPECT_TRUE(ring.expired()) << "nor the ring's sprite, nor so its texture";
    EXPECT_EQ(Textures::Get("circle"), held) << "a held picture stays the one cached";
    EXPECT_FALSE(drawnWeak.expired()) << "a registered picture cannot be made again, so it stays";
    EXPECT_EQ(Textures::Get("DrawnByCode"), drawnWeak.lock());

    auto again = Textures::GetSprite("ring");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->texture, nullptr);
    EXPECT_EQ(again->texture->width(), 64) << "made again on request";
}

} // namespace
} // namespace vel
