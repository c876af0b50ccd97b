// The stored-preference helpers: the digit-array encoding and showing by a stored value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Graphics.h"
#include "settings/PlayerPrefArray.h"
#include "settings/SetActiveByPlayerPref.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

TEST(PlayerPrefArray, OneDigitPerElement) {
    TempPrefs prefs;
    // A missing key reads as three zeros, unlike the stored empty array further down, which reads
    // back empty.
    EXPECT_EQ(PlayerPrefArray::GetIntArray("SP00"), (std::vector<int>{0, 0, 0})) << "never written";
    EXPECT_FALSE(PlayerPrefs::HasKey("SP00")) << "reading writes nothing";

    EXPECT_TRUE(PlayerPrefArray::SetIntArray("SP00", {3, 0, 2}));
    EXPECT_EQ(PlayerPrefs::GetString("SP00"), "302");
    EXPECT_EQ(PlayerPrefArray::GetIntArray("SP00"), (std::vector<int>{3, 0, 2}));

    // An empty array still creates the key, and that is what keeps the three-zero default from
    // coming back.
    EXPECT_TRUE(PlayerPrefArray::SetIntArray("SP01", {}));
    EXPECT_TRUE(PlayerPrefs::HasKey("SP01"));
    EXPECT_TRUE(PlayerPrefArray::GetIntArray("SP01").empty());

    // Two-digit values do not survive the round trip: each character reads back alone.
    EXPECT_TRUE(PlayerPrefArray::SetIntArray("SP02", {12, 4}));
    EXPECT_EQ(PlayerPrefs::GetString("SP02"), "124");
    EXPECT_EQ(PlayerPrefArray::GetIntArray("SP02"), (std::vector<int>{1, 2, 4}));
}

// Each case runs twice, first switching the whole entity and then only its image. The rule is
// stored value >= threshold: with threshold 3, a 2 hides while 3 and 9 show. A missing key counts
// as 0, so it hides at threshold 3 and shows at threshold 0.
TEST(SetActiveByPlayerPref, ShowsTheEntityOrItsImageFromTheStoredValue) {
    struct Case {
        bool stored;
        int value;
        int threshold;
        bool shown;
    } cases[] = {{false, 0, 3, false}, {true, 2, 3, false}, {true, 3, 3, true}, {true, 9, 3, true},
                 {false, 0, 0, true}};
    for (bool imageOnly : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "image only " << imageOnly << ", stored " << c.stored << " "
                                            << c.value << ", threshold " << c.threshold);
            // Made anew for each case: the second pass opens with a case that needs "wingKey"
            // missing, after the first pass has stored 9 under it.
            TempPrefs prefs;
            Engine engine;
            if (c.stored) PlayerPrefs::SetInt("wingKey", c.value);
            Entity* badge = Entity::Create("Badge");
            // Kept inactive while the component is added and its fields are filled in, so that
            // activation below finds the key, threshold and mode already set.
            badge->SetActive(false);
            auto* image = badge->AddComponent<Image>();
            // The image starts in the opposite state, so the image-only check passes only if the
            // component really changed it.
            image->SetEnabled(!c.shown);
            auto* show = badge->AddComponent<SetActiveByPlayerPref>();
            show->playerPrefsCode = "wingKey";
            show->threshold = c.threshold;
            show->toggleImageOnly = imageOnly;
            badge->SetActive(true);
            if (imageOnly) {
                // In this mode the entity stays active even when the image is hidden.
                EXPECT_TRUE(badge->activeSelf());
                EXPECT_EQ(image->enabled(), c.shown);
            } else {
                // No frame has run since SetActive(true), so a hidden case shows that the
                // component switched its entity off during activation itself.
                EXPECT_EQ(badge->activeSelf(), c.shown);
            }
        }
}

TEST(SetActiveByPlayerPref, ImageOnlyWithoutAnImageLeavesTheEntityAlone) {
    TempPrefs prefs;
    Engine engine;
    Entity* badge = Entity::Create("Badge");
    badge->SetActive(false);
    auto* show = badge->AddComponent<SetActiveByPlayerPref>();
    show->playerPrefsCode = "absent";
    // There is no Image to switch here, and the component must not fall back to switching the
    // entity.
    show->toggleImageOnly = true;
    badge->SetActive(true);
    EXPECT_TRUE(badge->activeSelf());
}

} // namespace
} // namespace vel
