// The desktop share sheet: the picture is kept beside the preferences, and with a display the
// text and the link go to the clipboard as well.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/share/ShareSheet.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Shares the same request twice, first without SDL video and then with it, and compares the two
// results.
TEST(PictureFolderShareSheet, WithADisplayTheTextAndLinkGoToTheClipboard) {
    TempPrefs prefs;
    Engine engine;
    PictureFolderShareSheet share((prefs.dir / "shared").string());
    engine.AddModule(&share);
    ShareRequest request{"Korvan - Veltrane", "https://veltrane.example/get", {}, "leaderboard"};
    request.picture.width = request.picture.height = 4;
    // Four bytes for each of the 4 by 4 pixels, 64 in all, to match the width and height set
    // above.
    request.picture.rgba.assign(4 * 4 * 4, 200);
    std::vector<ShareResult> results;
    auto record = [&](const ShareResult& r) { results.push_back(r); };

    share.Share(request, record);
    // The results are read only after a frame has run.
    engine.Frame(1.f / 60.f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].started) << results[0].error;
    EXPECT_FALSE(results[0].copied) << "no display, no clipboard: the .txt keeps the words";
    EXPECT_TRUE(std::filesystem::exists(results[0].savedPath));

    // The last argument 0 keeps a driver already chosen in the environment. The variable has to be
    // set before the video subsystem starts, which is when SDL reads it.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    share.Share(request, record);
    engine.Frame(1.f / 60.f);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].started);
    EXPECT_TRUE(results[1].copied);
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "Korvan - Veltrane https://veltrane.example/get");
    // SDL hands out an allocated copy of the clipboard text, which the caller has to release.
    SDL_free(clip);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    engine.RemoveModule(&share);
}

} // namespace
} // namespace vel
