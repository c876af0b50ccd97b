// World-space canvases: drawn by each camera in the scene, hidden behind what stands in front
// of them, turned to the camera when asked, never part of the screen overlay or its pointer.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderTestUtil.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIModule.h"

namespace vel {
namespace {

using test::AtScreen;
using test::Describe;

// A 4 m square panel (200 canvas units at 0.02 m each) filled magenta.
std::string Panel(const std::string& name, Vec3 at, float yaw, bool faceCamera, int layer = 0) {
    // snprintf stops at the end of the buffer, so a scene text longer than 639 characters would
    // lose its closing braces and no longer parse. Room is needed here when the name or the markup
    // grows.
    char buf[640];
    std::snprintf(buf, sizeof buf, R"({"name": "%s", "layer": %d, "position": [%g, %g, %g], "rotation": [0, %g, 0],
      "scale": [0.02, 0.02, 0.02], "components": [
        {"type": "Canvas", "renderMode": "WorldSpace", "faceCamera": %s},
        {"type": "RectTransform", "sizeDelta": [200, 200]}],
      "children": [{"name": "Fill", "components": [
        {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "color": "#FF00FF"}]}]})",
                  name.c_str(), layer, at.x, at.y, at.z, yaw, faceCamera ? "true" : "false");
    return buf;
}

// Renders one scene with a real GL renderer, captures the picture, then projects known world
// points through the main camera and judges the colour of the pixel each one lands on. The panels
// stand 20 m away and the red cube 10 m, so depth decides which of the two a pixel shows.
TEST(WorldCanvas, DrawnInTheSceneDepthTestedAndFacingTheCameraWhenAsked) {
    Engine engine;
    auto renderer = test::MakeGL(640, 360);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    // The culling mask -257 has every bit set but bit 8 (-257 is the complement of 256), so this
    // camera draws each layer except layer 8, the one the OtherLayer panel is put on. Both side
    // panels get a yaw of 90 and differ in faceCamera and in the sign of x.
    std::string scene = R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "components": [
        {"type": "Camera", "fieldOfView": 60, "clearFlags": "SolidColor", "backgroundColor": "#000000",
         "cullingMask": -257}]},
      {"name": "Events", "components": [{"type": "EventSystem"}]},
      {"name": "Blocker", "position": [-1.5, 0, 10], "scale": [1.5, 1.5, 1.5], "components": [
        {"type": "MeshFilter", "mesh": "Cube"},
        {"type": "MeshRenderer", "material": {"shader": "Unlit", "color": "#FF0000"}}]},
      )" + Panel("Front", Vec3(0, 0, 20), 0, false) + "," +
                        Panel("EdgeFacing", Vec3(8, 0, 20), 90, true) + "," +
                        Panel("EdgeOn", Vec3(-8, 0, 20), 90, false) + "," +
                        Panel("OtherLayer", Vec3(0, -4.5f, 20), 0, false, 8) + "," +
                        R"({"name": "Caption", "position": [0, 4.5, 20], "scale": [0.02, 0.02, 0.02], "components": [
        {"type": "Canvas", "renderMode": "WorldSpace", "faceCamera": true},
        {"type": "RectTransform", "sizeDelta": [300, 120]},
        {"type": "Text", "text": "WWW", "fontSize": 100, "alignment": "MiddleCenter", "color": "#FFFF00"}]}
    ]})";
    Scene* s = engine.scenes().LoadSceneText("WorldCanvas", scene, LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    // Each problem the loader noted becomes a failure with its own text, so a mistyped field shows
    // up by name and not just as a wrong pixel further down.
    for (auto& issue : s->issues()) ADD_FAILURE() << issue.ToText();
    engine.RunFrames(2, 1.f / 30.f);
    Picture pic;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, pic));
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    // Goes from a world point to its screen point to the captured pixel, which lets the cases
    // below speak in metres and stay free of the picture's size.
    auto at = [&](Vec3 world) {
        Vec3 p = cam->WorldToScreenPoint(world);
        return AtScreen(pic, p.x, p.y);
    };

    struct Case {
        const char* what;
        Vec3 point;
        bool magenta;
    };
    // The front panel reaches 2 m from its centre, so 1.9 is on it and 2.2 is past it. A panel
    // left at yaw 90 is still seen at a slant: its edges at depths 18 and 22 project to about x =
    // 8.9 and 7.3 at depth 20. The side points use 9.5, which a panel covers only once it is
    // turned to the camera.
    const Case cases[] = {
        {"the panel's open part", {1.f, 0.5f, 20.f}, true},
        {"the panel's corner", {1.9f, -1.9f, 20.f}, true},
        {"just past its edge", {2.2f, 0.f, 20.f}, false},
        {"behind the red cube", {-1.8f, 0.f, 20.f}, false},
        {"edge-on but turned to the camera", {9.5f, 0.5f, 20.f}, true},
        {"edge-on and left as it is", {-9.5f, 0.5f, 20.f}, false},
        {"on a layer the camera does not draw", {0.f, -4.5f, 20.f}, false},
    };
    for (const Case& c : cases) {
        Color32 px = at(c.point);
        EXPECT_EQ(test::IsMagenta(px), c.magenta) << c.what << " " << Describe(px);
    }
    // The case above would also hold if the panel had not been drawn there at all. Red proves that
    // the cube covers it: the line of sight to (-1.8, 0, 20) passes x = -0.9 at the cube's depth
    // of 10.
    EXPECT_TRUE(test::IsRed(at({-1.8f, 0.f, 20.f}))) << "the cube in front hides the panel";

    // The caption's letters, somewhere in its 6 m by 2.4 m box.
    Vec3 lo = cam->WorldToScreenPoint({-3.f, 3.3f, 20.f}), hi = cam->WorldToScreenPoint({3.f, 5.7f, 20.f});
    // A count over the whole box keeps the check free of the exact shape and place of the letters.
    // The ranges are half open, and lo is below and left of hi because screen y grows upwards
    // here.
    int yellow = 0;
    for (int y = static_cast<int>(lo.y); y < static_cast<int>(hi.y); ++y)
        for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x) {
            Color32 c = AtScreen(pic, static_cast<float>(x), static_cast<float>(y));
            // The limits leave room for softened letter edges. Magenta fails on green and on blue,
            // red fails on green, so neither the panels nor the cube can add to the count.
            yellow += c.r > 180 && c.g > 180 && c.b < 90;
        }
    EXPECT_GT(yellow, 300) << "the caption's text shows";

    EXPECT_EQ(renderer->lastOverlay().triangleCount(), 0u) << "nothing of them on the screen overlay";
    auto* events = FindObjectOfType<EventSystem>();
    ASSERT_NE(events, nullptr);
    // In its own plane the front panel spans -100 to 100 units, so (50, 50) would be inside it if
    // those units were mistaken for screen pixels.
    EXPECT_TRUE(events->RaycastAll(Vec2(50.f, 50.f)).empty())
        << "a canvas in the world takes no pointer at the screen point its plane coordinates name";

    // The engine was handed plain pointers to objects this test owns, so they are taken out, last
    // added first, before the locals are destroyed.
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

// Compares what the camera collects from the canvas before and after a change of text. A null
// renderer is enough, because the check reads mesh addresses and versions and no pixels.
TEST(WorldCanvas, KeepsItsMeshesWhileItShowsTheSameAndRewritesThemWhenItChanges) {
    Engine engine;
    auto renderer = CreateNullRenderer({.width = 640, .height = 360});
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    Scene* s = engine.scenes().LoadSceneText("WorldCanvasKept", R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}]},
      {"name": "Label", "position": [0, 0, 20], "scale": [0.02, 0.02, 0.02], "components": [
        {"type": "Canvas", "renderMode": "WorldSpace"},
        {"type": "RectTransform", "sizeDelta": [300, 120]},
        {"type": "Text", "text": "1200 m", "fontSize": 60, "color": "#FFFF00"}]}
    ]})", LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    // The meshes a camera collects of the canvas, each with the version of its lists.
    auto collected = [&] {
        // The sink lives for one call, so the pairs copied out of it are what later calls are
        // compared with: the address tells whether a mesh is the same object, the version whether
        // its lists were written again.
        DrawSink sink;
        ui.CollectScene(*cam, sink);
        std::vector<std::pair<const Mesh*, uint32_t>> meshes;
        for (const DrawItem& it : sink.items) meshes.emplace_back(it.mesh, it.mesh->version());
        return meshes;
    };
    engine.RunFrames(2, 1.f / 30.f);
    const auto first = collected();
    // Two empty lists would compare equal below and prove nothing, so there has to be a mesh
    // first.
    ASSERT_FALSE(first.empty());
    engine.RunFrames(3, 1.f / 30.f);
    EXPECT_EQ(collected(), first) << "the same label keeps its meshes unchanged, so nothing is uploaded again";

    FindObjectOfType<Text>()->SetText("900 m");
    engine.RunFrames(1, 1.f / 30.f);
    const auto changed = collected();
    // The sizes must match before element 0 is compared; a text that needed another number of
    // meshes would not be a rewrite in place.
    ASSERT_EQ(changed.size(), first.size());
    EXPECT_EQ(changed[0].first, first[0].first) << "the mesh is rewritten in place";
    EXPECT_NE(changed[0].second, first[0].second) << "and marked changed for the renderer";

    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
