// Screen capture, PNG files, the one-call scene screenshot, shaders in both GL dialects
// and image effects.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/RenderTestUtil.h"

namespace vel {
namespace {

// These tests check pictures that leave the renderer, as captures in memory or as PNG files, and
// that shaders and image effects work on the way there. They share one scene, a red cube before a
// dark blue background, so a pixel's colour tells whether it shows the cube or the background.
// Files go to a temporary folder and are read back with stb_image, independently of the code that
// wrote them. A capture needs a frame drawn first, so each test runs the engine before it looks at
// pixels.
std::string TempPath(const std::string& name) {
    // The process id keeps test programs running at the same time from overwriting each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("vel_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The camera looks down +z at a cube on the origin, so the cube is in the middle of the picture at
// any size and the corners show background. Tests look up the camera by the name "Cam" to add
// effects.
void BuildRedCubeScene() {
    Entity* cam = Entity::Create("Cam");
    cam->SetTag("MainCamera");
    cam->transform().SetPosition(Vec3(0, 0, -6));
    auto* c = cam->AddComponent<Camera>();
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = Color(0, 0, 0.6f, 1);
    Entity* cube = Entity::Create("Cube");
    cube->AddComponent<MeshFilter>()->mesh = Meshes::Get("Cube");
    auto* r = cube->AddComponent<MeshRenderer>();
    r->material.shader = "Unlit";
    r->material.color = Color(1, 0, 0, 1);
}

TEST(ScreenCapture, RectanglesPngFilesAndSizeMultiplier) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(160, 90);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    BuildRedCubeScene();
    Picture none;
    EXPECT_FALSE(ScreenCapture::CaptureRect(*renderer, {0, 0, 10, 10}, none)) << "nothing drawn yet";
    engine.Frame(0.02f);

    Picture centre;
    // The 20 by 20 rectangle is centred in the 160 by 90 frame: 70 + 10 = 80 and 35 + 10 = 45.
    ASSERT_TRUE(ScreenCapture::CaptureRect(*renderer, {70, 35, 20, 20}, centre));
    EXPECT_EQ(centre.width, 20);
    EXPECT_EQ(centre.height, 20);
    EXPECT_TRUE(test::IsRed(centre.At(10, 10)));
    Picture corner;
    ASSERT_TRUE(ScreenCapture::CaptureRect(*renderer, {0, 0, 8, 8}, corner));
    EXPECT_TRUE(test::IsBluish(corner.At(4, 4)));
    EXPECT_FALSE(ScreenCapture::CaptureRect(*renderer, {200, 200, 8, 8}, corner)) << "outside the frame";

    for (int k : {1, 3}) {
        std::string path = TempPath("shot" + std::to_string(k) + ".png");
        ASSERT_TRUE(ScreenCapture::CaptureScreenshot(*renderer, path, k));
        int w = 0, h = 0, n = 0;
        // The last argument asks for four channels whatever the file holds, while n reports the
        // file's own number. The offset below therefore counts 4 bytes a pixel and not n.
        unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(w, 160 * k);
        EXPECT_EQ(h, 90 * k);
        // For k = 1 this is (45 * 160 + 80) * 4 = 29120, the red byte of the middle pixel.
        const unsigned char* mid = data + ((h / 2) * w + w / 2) * 4;
        EXPECT_GT(mid[0], 150) << "the cube is in the middle of the picture";
        stbi_image_free(data);
    }
    engine.RemoveModule(renderer.get());
}

TEST(ScreenCapture, RenderSceneToPngWorksBesideTheNullRenderer) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto null = CreateNullRenderer({.width = 64, .height = 64});
    engine.AddModule(null.get());
    BuildRedCubeScene();
    engine.Frame(0.02f);
    Picture p;
    EXPECT_FALSE(ScreenCapture::Capture(*null, p)) << "the null renderer has no pixels";

    std::string path = TempPath("scene.png");
    // The final 0 keeps a driver already set in the environment; otherwise SDL runs without a
    // display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The picture has the size asked for here, not the 64 by 64 of the null renderer in the
    // engine.
    ASSERT_TRUE(RenderSceneToPng(engine, path, 96, 54));
    int w = 0, h = 0, n = 0;
    // Reads the size from the file's header without decoding the pixels.
    ASSERT_TRUE(stbi_info(path.c_str(), &w, &h, &n));
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 54);
    engine.RemoveModule(null.get());
}

class ShaderDialect : public ::testing::TestWithParam<bool> {};

// Runs once for desktop GL and once for GLES, as the parameter says. A shader that fails is
// noticed through the error log, not through pixels.
TEST_P(ShaderDialect, EveryShaderCompilesAndDraws) {
    const bool gles = GetParam();
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(64, 64, gles);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->isGles(), gles) << renderer->description();
    engine.AddModule(renderer.get());
    LogCapture log;
    BuildRedCubeScene();
    Entity* cam = FindEntity("Cam");
    // Replaces the scene's solid background so that the sky is drawn in this dialect too.
    cam->GetComponent<Camera>()->clearFlags = CameraClearFlags::Skybox;
    for (const char* shader : {"Lit", "Unlit", "Particle"}) {
        Entity* e = Entity::Create(shader);
        e->transform().SetPosition(Vec3(1, 0, 0));
        e->AddComponent<MeshFilter>()->mesh = Meshes::Get("Sphere");
        e->AddComponent<MeshRenderer>()->material.shader = shader;
    }
    // All six sit on one camera and run in the same frame, which the effects count below confirms.
    for (const char* fx : {"Grayscale", "Tint", "Vignette", "Blur", "Overlay", "Copy"}) {
        auto* effect = cam->AddComponent<ImageEffect>();
        effect->shader = fx;
        effect->SetTexture("overlay", "checker");
    }
    engine.Frame(0.02f);
    EXPECT_EQ(renderer->stats().effects, 6);
    EXPECT_EQ(log.Count(LogLevel::Error), 0) << (log.Entries().empty() ? "" : log.Entries().front().text);
    engine.RemoveModule(renderer.get());
}

INSTANTIATE_TEST_SUITE_P(CoreAndEs, ShaderDialect, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gles300" : "Core330"; });

TEST(ImageEffects, GrayscaleTurnsTheRedCubeGrey) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(80, 80);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    BuildRedCubeScene();
    auto* fx = FindEntity("Cam")->AddComponent<ImageEffect>();
    fx->shader = "Grayscale";
    engine.Frame(0.02f);
    Picture p;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, p));
    Color32 c = p.At(40, 40);
    // Grey means nearly equal channels. The check on c.r further down rules out black, which would
    // pass these two as well.
    EXPECT_LT(std::abs(c.r - c.g), 6) << test::Describe(c);
    EXPECT_LT(std::abs(c.r - c.b), 6) << test::Describe(c);
    EXPECT_GT(c.r, 40);

    // At 1 the effect lets the full colour through, so the same pixel must be red again while the
    // effect is still running.
    fx->SetFloat("colorAmount", 1.f);
    engine.Frame(0.02f);
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, p));
    EXPECT_TRUE(test::IsRed(p.At(40, 40))) << "colour kept";

    fx->SetEnabled(false);
    engine.Frame(0.02f);
    EXPECT_EQ(renderer->stats().effects, 0);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
