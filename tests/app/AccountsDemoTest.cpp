// The accounts end to end through the game: its own backend and room server on loopback, the
// shipped main menu, the sign-in gate and the leaderboard panel, with screenshots checked for
// the outcome texts' colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AccountsDemo.h"
#include "platform/render/Texture.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Pixels of the picture close to a colour.
int CountNear(const std::string& png, Color c) {
    auto t = Textures::LoadFile(png);
    if (!t) return -1;
    int n = 0;
    for (int y = 0; y < t->height(); ++y)
        for (int x = 0; x < t->width(); ++x) {
            Color p = t->GetPixel(x, y);
            if (std::abs(p.r - c.r) < 0.15f && std::abs(p.g - c.g) < 0.15f && std::abs(p.b - c.b) < 0.15f) ++n;
        }
    return n;
}

TEST(AccountsDemo, SignsInThroughTheGatePostsAScoreAndFillsTheLeaderboard) {
    std::string tmpl = (fs::temp_directory_path() / "vel-accounts-demo-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    fs::path dir = tmpl;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DemoResult r = RunAccountsDemo(dir.string());
    ASSERT_TRUE(r.ok) << r.error;

    std::ifstream in(dir / "accounts-demo.log");
    std::vector<std::string> expected = {"InvalidEmailOrPassword: Invalid email address or password",
                                         "New user registered with player id ", "Score uploaded to leaderboard.",
                                         "Sharing started "};
    size_t next = 0;
    for (std::string line; std::getline(in, line) && next < expected.size();)
        if (line.find(expected[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, expected.size()) << "missing, in order: " << (next < expected.size() ? expected[next] : "");

    const Color red(1, 0, 0, 1), lime(0, 1, 0, 1);
    EXPECT_GT(CountNear((dir / "accounts-signin-error.png").string(), red), 200) << "the red report text";
    EXPECT_GT(CountNear((dir / "accounts-registered.png").string(), lime), 200) << "Registration Successful";
    EXPECT_GT(CountNear((dir / "accounts-signed-in.png").string(), lime), 200) << "Sign In Successfull";
    EXPECT_EQ(CountNear((dir / "accounts-leaderboard.png").string(), red), 0);
    bool shared = false;
    for (auto& e : fs::directory_iterator(dir / "shared")) shared |= e.path().extension() == ".png";
    EXPECT_TRUE(shared) << "the shared picture is kept beside the preferences";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace vel
