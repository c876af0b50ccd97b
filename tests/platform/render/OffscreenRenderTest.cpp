// Draws small scenes offscreen and checks what matters of the picture.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Procedural.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIModule.h"
#include "platform/render/RenderTestUtil.h"

namespace vel {
namespace {

using test::AtScreen;
using test::Describe;

// Scenes are loaded from text or by name, run for a few frames with the renderer as an engine
// module, and captured as a picture. The camera projects known world points to the screen, and the
// pixels there are judged by hue. This scene gives each part a hue of its own, blue sky, green
// ground, red cube and magenta badge, so a pixel tells what drew it; all terrain colours are the
// same green so that height does not matter. Modules are removed at the end because the renderer
// and UI are declared after the engine and so are destroyed before it.
const char* kScene = R"({
  "entities": [
    {"name": "Cam", "tag": "MainCamera", "position": [0, 40, -120], "rotation": [8, 0, 0],
     "components": [{"type": "Camera", "fieldOfView": 60, "farClipPlane": 4000}]},
    {"name": "Sun", "rotation": [50, 20, 0], "components": [{"type": "Light", "intensity": 1}]},
    {"name": "Settings", "components": [{"type": "RenderSettings", "fog": false,
      "skyTopColor": "#1030C0", "skyHorizonColor": "#6080E0", "skyGroundColor": "#404040",
      "ambientLight": "#606060"}]},
    {"name": "Ground", "position": [0, 0, 700], "components": [
      {"type": "Terrain", "seed": 3, "size": 1600, "resolution": 33, "minHeight": 5, "maxHeight": 60,
       "islandFalloff": 0, "seabedColor": "#20B020", "sandColor": "#20B020", "grassColor": "#20B020",
       "forestColor": "#20B020", "rockColor": "#20B020", "snowColor": "#20B020"},
      {"type": "MeshRenderer"}]},
    {"name": "Red", "position": [-25, 38, -60], "scale": [6, 6, 6], "components": [
      {"type": "MeshFilter", "mesh": "Cube"},
      {"type": "MeshRenderer", "material": {"shader": "Unlit", "color": "#FF0000"}}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}], "children": [
      {"name": "Badge", "components": [
        {"type": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
         "anchoredPosition": [-40, -40], "sizeDelta": [320, 180]},
        {"type": "Image", "color": "#FF00FF"}]}]}
  ]})";

TEST(OffscreenRender, SmallSceneShowsSkyTerrainRedMeshAndUiImage) {
    Engine engine;
    auto renderer = test::MakeGL(640, 360);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    Scene* scene = engine.scenes().LoadSceneText("Offscreen", kScene, LoadSceneMode::Single);
    ASSERT_NE(scene, nullptr);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(scene->issues().empty()) << scene->issues().front().ToText();
    engine.RunFrames(2, 1.f / 30.f);

    Picture pic;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, pic));
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 360);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);

    // The sky across the top (away from the UI badge in the corner).
    for (int x : {20, 160, 320, 460})
        EXPECT_TRUE(test::IsBluish(pic.At(x, 4))) << "sky at x=" << x << " " << Describe(pic.At(x, 4));

    // The ground below the horizon: look at points on the terrain surface.
    auto* terrain = FindEntity("Ground")->GetComponent<Terrain>();
    for (Vec3 p : {Vec3(0, 0, 350), Vec3(-150, 0, 500), Vec3(120, 0, 420)}) {
        // The height has to come from the terrain itself, or the point would float above the
        // ground or lie beneath it and project to the wrong pixel.
        p.y = terrain->SampleHeight(p);
        Vec3 s = cam->WorldToScreenPoint(p);
        // A positive z means the point is in front of the camera; one behind it could still yield
        // x and y that look valid.
        ASSERT_GT(s.z, 0.f);
        ASSERT_TRUE(s.x > 0 && s.x < 640 && s.y > 0 && s.y < 360) << "terrain point off screen";
        // Screen points count y upwards from the bottom, which AtScreen expects, while pic.At
        // counts rows from the top.
        Color32 c = AtScreen(pic, s.x, s.y);
        EXPECT_TRUE(test::IsGreenish(c)) << "terrain at " << s.x << "," << s.y << " " << Describe(c);
    }

    // The red cube where the camera projects it, and not on the other side of the screen.
    Vec3 red = cam->WorldToScreenPoint(Vec3(-25, 38, -60));
    // The cube has to be left of the middle for the mirrored check below to look at a different
    // place.
    ASSERT_LT(red.x, 320.f);
    EXPECT_TRUE(test::IsRed(AtScreen(pic, red.x, red.y))) << Describe(AtScreen(pic, red.x, red.y));
    // A picture flipped left to right would show the cube here.
    EXPECT_FALSE(test::IsRed(AtScreen(pic, 640 - red.x, red.y)));

    // The UI image at its anchored rectangle: 320x180 reference pixels, 40 in from the top
    // right corner, at a third of the reference resolution.
    auto* badge = FindEntity("Canvas/Badge")->GetComponent<RectTransform>();
    auto corners = badge->GetWorldCorners();
    // The reference size is 1920x1080, so the scale is 1/3. Corner 0 is the lower left, at 640 -
    // 13.33 - 106.67 = 520 and 360 - 13.33 - 60 = 286.67; corner 2 is the upper right, at 626.67
    // and 346.67.
    EXPECT_NEAR(corners[0].x, 640 - 40 / 3.f - 320 / 3.f, 0.01f);
    EXPECT_NEAR(corners[0].y, 360 - 40 / 3.f - 180 / 3.f, 0.01f);
    EXPECT_NEAR(corners[2].x, 640 - 40 / 3.f, 0.01f);
    EXPECT_NEAR(corners[2].y, 360 - 40 / 3.f, 0.01f);
    Vec2 mid((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2);
    EXPECT_TRUE(test::IsMagenta(AtScreen(pic, mid.x, mid.y)));
    // Probing 3 pixels inside two opposite corners and 4 pixels outside the left, bottom and right
    // edges pins the drawn size and place, which the middle alone would not.
    EXPECT_TRUE(test::IsMagenta(AtScreen(pic, corners[0].x + 3, corners[0].y + 3)));
    EXPECT_TRUE(test::IsMagenta(AtScreen(pic, corners[2].x - 3, corners[2].y - 3)));
    EXPECT_FALSE(test::IsMagenta(AtScreen(pic, corners[0].x - 4, mid.y)));
    EXPECT_FALSE(test::IsMagenta(AtScreen(pic, mid.x, corners[0].y - 4)));
    EXPECT_FALSE(test::IsMagenta(AtScreen(pic, corners[2].x + 4, mid.y)));

    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

// The terrain's lists go once uploaded, but only when no later renderer may need them; the
// terrain is drawn all the same, frame after frame and by a renderer that comes after another.
TEST(OffscreenRender, TheTerrainLetsGoOfItsListsOnlyForASoleRenderer) {
    auto make = [](bool sole) {
        // The last argument 0 keeps a video driver already set in the environment. This has to
        // come before the renderer is created to have an effect on it.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RendererConfig c;
        c.width = 640;
        c.height = 360;
        c.hidden = true;
        c.vsync = false;
        c.soleRenderer = sole;
        std::string err;
        return CreateGLRenderer(c, &err);
    };
    // Tells whether the terrain is drawn at one point that the first test also uses, at the same
    // picture size. A failed capture counts as not shown. The height is still sampled after the
    // mesh lists are gone, so it must not depend on them.
    auto groundShows = [](Renderer& r) {
        Picture pic;
        if (!ScreenCapture::Capture(r, pic)) return false;
        auto* terrain = FindEntity("Ground")->GetComponent<Terrain>();
        Vec3 p(-150, 0, 500);
        p.y = terrain->SampleHeight(p);
        Vec3 s = Camera::main()->WorldToScreenPoint(p);
        return test::IsGreenish(AtScreen(pic, s.x, s.y));
    };
    for (bool sole : {false, true}) {
        SCOPED_TRACE(sole ? "the sole renderer" : "one renderer of several");
        Engine engine;
        auto renderer = make(sole);
        ASSERT_TRUE(renderer);
        engine.AddModule(renderer.get());
        ASSERT_NE(engine.scenes().LoadSceneText("Offscreen", kScene, LoadSceneMode::Single), nullptr);
        // The lists can go only after the upload, so frames have to run before they are looked at.
        engine.RunFrames(2, 1.f / 30.f);
        const Mesh& mesh = *FindEntity("Ground")->GetComponent<MeshFilter>()->mesh;
        // Empty exactly when the renderer is the sole one: with several, the vertices and
        // triangles must stay for the next one to upload.
        EXPECT_EQ(mesh.vertices.empty(), sole);
        EXPECT_EQ(mesh.triangles.empty(), sole);
        // The parts stay in both cases, even where the vertices and triangles are gone.
        EXPECT_FALSE(mesh.parts.empty());
        EXPECT_TRUE(groundShows(*renderer));
        // More frames after the lists were dropped show that drawing does not go back to them.
        engine.RunFrames(2, 1.f / 30.f);
        EXPECT_TRUE(groundShows(*renderer));
        // A new renderer has uploaded nothing yet and needs the lists, so this applies only where
        // they were kept. The old one leaves the engine first, since the assignment destroys it.
        if (!sole) {
            engine.RemoveModule(renderer.get());
            renderer = make(false);
            ASSERT_TRUE(renderer);
            engine.AddModule(renderer.get());
            engine.RunFrames(2, 1.f / 30.f);
            EXPECT_TRUE(groundShows(*renderer));
        }
        engine.RemoveModule(renderer.get());
    }
}

TEST(OffscreenRender, SampleSceneLoadsCleanlyAndDraws) {
    Engine engine;
    auto renderer = test::MakeGL(320, 180);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    Scene* scene = engine.scenes().LoadSceneNow("RenderSample");
    ASSERT_NE(scene, nullptr);
    // Each issue is reported as a failure of its own without ending the test, so one run lists
    // them all.
    for (auto& issue : scene->issues()) ADD_FAILURE() << issue.ToText();
    engine.RunFrames(2, 1.f / 30.f);
    // These are lower bounds, so the sample scene may gain content without breaking the test, but
    // losing its meshes or its UI shows up.
    EXPECT_GE(renderer->stats().drawCalls, 8);
    EXPECT_GT(renderer->stats().triangles, 10000);
    EXPECT_GT(renderer->stats().overlayTriangles, 20);
    Picture pic;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, pic));
    // The middle column, 30 rows down from the top of 180, where the sample scene shows sky.
    EXPECT_TRUE(test::IsBluish(pic.At(160, 30))) << Describe(pic.At(160, 30));
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
