// What each pixel ends up showing when the renderer skips work: the sky painted once, water over
// its bed without a floor of its own, and mesh renderers that leave out what is out of view and
// draw far tiles coarser.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/DrawList.h"
#include "platform/render/Procedural.h"
#include "platform/render/RenderTestUtil.h"

namespace vel {
namespace {

using test::Describe;

Picture Draw(Engine& engine, Renderer& renderer, const char* scene) {
    Picture pic;
    Scene* s = engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single);
    EXPECT_NE(s, nullptr);
    if (!s) return pic;
    for (auto& issue : s->issues()) ADD_FAILURE() << issue.ToText();
    engine.RunFrames(2, 1.f / 30.f);
    EXPECT_TRUE(ScreenCapture::Capture(renderer, pic));
    return pic;
}

bool Near(Color32 c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// The camera's own sky is red; a dome, when there is one, is blue.
const char* kSkyScene = R"({"entities": [
  {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera", "farClipPlane": 1000}]},
  {"name": "Settings", "components": [{"type": "RenderSettings", "fog": false,
    "skyTopColor": "#FF0000", "skyHorizonColor": "#FF0000", "skyGroundColor": "#FF0000"}]},
  %DOME%
  {"name": "Box", "position": [0, 0, 20], "scale": [4, 4, 4], "components": [
    {"type": "MeshFilter", "mesh": "Cube"},
    {"type": "MeshRenderer", "material": {"shader": "Unlit", "color": "#FFFFFF"}}]}
]})";

std::string SkyScene(bool dome) {
    std::string s = kSkyScene;
    const std::string domeText = dome ? R"({"name": "Sky", "components": [
      {"type": "SkyDome", "radius": 500, "topColor": "#0000FF", "horizonColor": "#0000FF", "bottomColor": "#0000FF"},
      {"type": "MeshRenderer"}]},)"
                                      : "";
    s.replace(s.find("%DOME%"), 6, domeText);
    return s;
}

TEST(DrawOrder, TheSkyIsPaintedOnceByTheDomeOrElseByTheCameraAndNeverOverWhatStandsInFront) {
    Engine engine;
    auto renderer = test::MakeGL(160, 90);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    for (bool dome : {false, true}) {
        SCOPED_TRACE(dome ? "with a dome" : "without a dome");
        Picture pic = Draw(engine, *renderer, SkyScene(dome).c_str());
        ASSERT_FALSE(pic.empty());
        Color32 sky = pic.At(5, 5), box = pic.At(80, 45);
        if (dome) EXPECT_TRUE(Near(sky, 0, 0, 255)) << "the dome's colour: " << Describe(sky);
        else EXPECT_TRUE(Near(sky, 255, 0, 0)) << "the camera's sky: " << Describe(sky);
        EXPECT_TRUE(Near(box, 255, 255, 255)) << "the box in front: " << Describe(box);
    }
    engine.RemoveModule(renderer.get());
}

// Looking straight down at half-transparent blue water over a red bed; a white box lies under
// the water on the left, nothing on the right; the dome is green.
const char* kWaterScene = R"({"entities": [
  {"name": "Cam", "tag": "MainCamera", "position": [0, 50, 0], "rotation": [90, 0, 0],
   "components": [{"type": "Camera", "fieldOfView": 60, "farClipPlane": 1000}]},
  {"name": "Settings", "components": [{"type": "RenderSettings", "fog": false}]},
  {"name": "Sky", "components": [
    {"type": "SkyDome", "radius": 900, "topColor": "#00FF00", "horizonColor": "#00FF00", "bottomColor": "#00FF00"},
    {"type": "MeshRenderer"}]},
  {"name": "Sea", "components": [
    {"type": "Sea", "size": 2000, "cells": 4, "color": "#0000FF80", "bedColor": "#FF0000"},
    {"type": "MeshRenderer", "material": {"shader": "Unlit"}}]},
  {"name": "Box", "position": [-20, -10, 0], "scale": [20, 2, 60], "components": [
    {"type": "MeshFilter", "mesh": "Cube"},
    {"type": "MeshRenderer", "material": {"shader": "Unlit", "color": "#FFFFFF"}}]}
]})";

TEST(DrawOrder, WaterShowsItsBedWhereNothingLiesUnderItAndBlendsOverWhatDoes) {
    Engine engine;
    auto renderer = test::MakeGL(160, 90);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    Picture pic = Draw(engine, *renderer, kWaterScene);
    ASSERT_FALSE(pic.empty());
    // Half blue over the red bed, and neither the dome's green nor a second blend of the water.
    Color32 open = pic.At(140, 45);
    EXPECT_TRUE(Near(open, 128, 0, 128)) << Describe(open);
    // Half blue over the white box.
    Color32 shallows = test::AtScreen(pic, 50, 45);
    EXPECT_TRUE(Near(shallows, 128, 128, 255)) << Describe(shallows);
    engine.RemoveModule(renderer.get());
}

// The water is drawn only within the screen box of what lies under its plane: with one small
// box in a corner, the water covers it there, and the open water elsewhere (the same spot turned
// upside down or mirrored included) shows the bed through it as before.
TEST(DrawOrder, WaterOverOneSmallShoalCoversItAndLeavesTheOpenWaterAsItWas) {
    std::string scene = kWaterScene;
    const std::string big = R"("position": [-20, -10, 0], "scale": [20, 2, 60])";
    scene.replace(scene.find(big), big.size(), R"("position": [22, -10, 14], "scale": [8, 2, 8])");
    Engine engine;
    auto renderer = test::MakeGL(160, 90);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    Picture pic = Draw(engine, *renderer, scene.c_str());
    ASSERT_FALSE(pic.empty());
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    const Vec3 at = cam->WorldToScreenPoint(Vec3(22, -9, 14)); // the top of the shoal, pixels from the bottom left
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    ASSERT_TRUE(x > 80 && x < 160 && y >= 0 && y < 90) << "the shoal lies right of the middle: " << x << ", " << y;
    ASSERT_NE(y, 45) << "and off the middle line, so that a box turned upside down misses it";
    Color32 shoal = test::AtScreen(pic, static_cast<float>(x), static_cast<float>(y));
    EXPECT_TRUE(Near(shoal, 128, 128, 255)) << "half blue over the white shoal: " << Describe(shoal);
    for (auto [ox, oy] : {std::pair{x, 89 - y}, std::pair{159 - x, y}, std::pair{159 - x, 89 - y}, std::pair{20, 45}}) {
        Color32 open = test::AtScreen(pic, static_cast<float>(ox), static_cast<float>(oy));
        EXPECT_TRUE(Near(open, 128, 0, 128)) << "open water at " << ox << ", " << oy << ": " << Describe(open);
    }
    engine.RemoveModule(renderer.get());
}

// Two long shoals cross under the water: the water is drawn in a screen box for each, and where
// the boxes overlap it still blends once.
TEST(DrawOrder, WaterOverCrossingShoalsBlendsOnceWhereTheirBoxesOverlap) {
    std::string scene = kWaterScene;
    const std::string big = R"({"name": "Box", "position": [-20, -10, 0], "scale": [20, 2, 60], "components": [)";
    const std::string cross = R"({"name": "Across", "position": [0, -10, 0], "scale": [70, 2, 6], "components": [
    {"type": "MeshFilter", "mesh": "Cube"},
    {"type": "MeshRenderer", "material": {"shader": "Unlit", "color": "#FFFFFF"}}]},
  {"name": "Along", "position": [0, -10, 0], "scale": [6, 2, 70], "components": [)";
    ASSERT_NE(scene.find(big), std::string::npos);
    scene.replace(scene.find(big), big.size(), cross);
    Engine engine;
    auto renderer = test::MakeGL(160, 90);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    Picture pic = Draw(engine, *renderer, scene.c_str());
    ASSERT_FALSE(pic.empty());
    // Half blue over white where they cross and along each; a second blend would be (64, 64, 255).
    for (auto [x, y] : {std::pair{80, 45}, std::pair{40, 45}, std::pair{80, 15}}) {
        Color32 c = test::AtScreen(pic, static_cast<float>(x), static_cast<float>(y));
        EXPECT_TRUE(Near(c, 128, 128, 255)) << "over a shoal at " << x << ", " << y << ": " << Describe(c);
    }
    Color32 open = test::AtScreen(pic, 40, 15);
    EXPECT_TRUE(Near(open, 128, 0, 128)) << "open water between the arms: " << Describe(open);
    engine.RemoveModule(renderer.get());
}

TEST(DrawOrder, ScreenBoxesJoinWhereOneCostsNoMoreThanTwoAndKeepEveryPixelCovered) {
    auto covered = [](const std::vector<RectInt>& in, const std::vector<RectInt>& out) {
        for (const RectInt& r : in) {
            if (r.width <= 0 || r.height <= 0) continue;
            bool inside = false;
            for (const RectInt& o : out)
                inside |= r.x >= o.x && r.y >= o.y && r.x + r.width <= o.x + o.width && r.y + r.height <= o.y + o.height;
            if (!inside) return false;
        }
        return true;
    };
    struct Case {
        const char* what;
        std::vector<RectInt> in;
        size_t most;
        std::vector<RectInt> expected; // empty: only the count and the cover are checked
        size_t count;
    };
    std::vector<RectInt> scattered;
    for (int i = 0; i < 10; ++i) scattered.push_back({i * 100, (i % 3) * 200, 20, 20});
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {100, 100, 10, 10}}, 8, {{0, 0, 10, 10}, {100, 100, 10, 10}}, 2},
        {"one inside the other", {{0, 0, 100, 100}, {10, 10, 5, 5}}, 8, {{0, 0, 100, 100}}, 1},
        {"mostly overlapping", {{0, 0, 100, 100}, {10, 0, 100, 100}}, 8, {{0, 0, 110, 100}}, 1},
        {"side by side", {{0, 0, 50, 20}, {50, 0, 50, 20}}, 8, {{0, 0, 100, 20}}, 1},
        {"crossing arms", {{0, 45, 100, 10}, {45, 0, 10, 100}}, 8, {{0, 45, 100, 10}, {45, 0, 10, 100}}, 2},
        {"empty ones dropped", {{0, 0, 0, 10}, {5, 5, 10, -1}, {20, 20, 4, 4}}, 8, {{20, 20, 4, 4}}, 1},
        {"too many", scattered, 3, {}, 3},
        {"at least one", scattered, 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RectInt> boxes = c.in;
        MergeScreenBoxes(boxes, c.most);
        EXPECT_EQ(boxes.size(), c.count);
        if (!c.expected.empty()) EXPECT_EQ(boxes, c.expected);
        EXPECT_TRUE(covered(c.in, boxes));
    }
}

// The sky is left out of the rows (or columns) at the viewport's edges that look down more steeply
// than the dip at which the sea fills the view, and only of those.
TEST(DrawOrder, TheSkyLeavesOutTheEdgesOfTheViewThatLookDownPastTheSeasDip) {
    Engine engine;
    ASSERT_NE(engine.scenes().LoadSceneText("S", kWaterScene, LoadSceneMode::Single), nullptr);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    // 50 m over water reaching 1,000 m round, the far plane 1,000 m away: every ray dipping more
    // than asin(50 / 1000) meets the water in view; see-through water counts only over its bed.
    const float dip = SkyDome::SeaDip(*cam, true);
    EXPECT_NEAR(dip, std::asin(0.05f), 1e-4f);
    EXPECT_EQ(SkyDome::SeaDip(*cam, false), 0.f);

    const RectInt vp{0, 0, 160, 90};
    struct Case {
        const char* what;
        Vec3 euler;
        bool rows; // the trimmed edge runs along rows (else along columns)
    };
    for (const Case& c : {Case{"level", {0, 0, 0}, true}, Case{"nose a little down", {20, 0, 0}, true},
                          Case{"rolled onto its side", {0, 0, 90}, false}, Case{"upside down", {0, 0, 180}, true},
                          Case{"upside down, nose down", {30, 0, 180}, true}}) {
        SCOPED_TRACE(c.what);
        cam->transform().SetEulerAngles(c.euler);
        const Mat4 viewProj = cam->projectionMatrix() * cam->worldToCameraMatrix();
        const Vec3 eye = cam->transform().position();
        const RectInt box = SkyScreenBox(viewProj, eye, vp, dip);
        const Mat4 inverse = glm::inverse(viewProj);
        auto dipAt = [&](float px, float py) {
            Vec4 p = inverse * Vec4(px / 160.f * 2.f - 1.f, py / 90.f * 2.f - 1.f, 1.f, 1.f);
            Vec3 d = glm::normalize(Vec3(p) / p.w - eye);
            return -std::asin(d.y);
        };
        if (c.rows) EXPECT_TRUE(box.x == 0 && box.width == 160 && (box.y > 0 || box.y + box.height < 90));
        else EXPECT_TRUE(box.y == 0 && box.height == 90 && (box.x > 0 || box.width < 160));
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                if (!box.Contains(x, y)) EXPECT_GT(dipAt(x + 0.5f, y + 0.5f), dip) << "left out at " << x << ", " << y;
        // No more is left out than must be: the kept row or column next to the cut holds a pixel
        // within a degree of the dip.
        float least = 10.f;
        const int edge = c.rows ? (box.y > 0 ? box.y : box.y + box.height - 1) : (box.x > 0 ? box.x : box.x + box.width - 1);
        for (int i = 0; i < (c.rows ? 160 : 90); ++i)
            least = std::min(least, c.rows ? dipAt(i + 0.5f, edge + 0.5f) : dipAt(edge + 0.5f, i + 0.5f));
        EXPECT_LT(least, dip + Mathf::Deg2Rad);
    }
    cam->transform().SetEulerAngles({-90, 0, 0});
    EXPECT_EQ(SkyScreenBox(cam->projectionMatrix() * cam->worldToCameraMatrix(), cam->transform().position(), vp, dip),
              vp) << "looking straight up";
    cam->transform().SetEulerAngles({90, 0, 0});
    const RectInt down =
        SkyScreenBox(cam->projectionMatrix() * cam->worldToCameraMatrix(), cam->transform().position(), vp, dip);
    EXPECT_TRUE(down.width == 0 || down.height == 0) << "looking straight down";
}

TEST(DrawOrder, MeshRenderersLeaveOutWhatIsOutOfViewAndDrawFarTilesCoarser) {
    Engine engine;
    const char* scene = R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "position": [0, 30, -990], "rotation": [5, 0, 0],
       "components": [{"type": "Camera", "fieldOfView": 60, "farClipPlane": 5000}]},
      {"name": "Ahead", "position": [0, 30, -900], "components": [
        {"type": "MeshFilter", "mesh": "Cube"}, {"type": "MeshRenderer"}]},
      {"name": "Behind", "position": [0, 30, -1100], "components": [
        {"type": "MeshFilter", "mesh": "Cube"}, {"type": "MeshRenderer"}]},
      {"name": "Ground", "components": [
        {"type": "Terrain", "seed": 5, "size": 2000, "resolution": 129, "maxHeight": 40, "minHeight": -5}]}]})";
    ASSERT_NE(engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single), nullptr);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    auto collect = [&](const char* name) {
        DrawSink sink;
        sink.SetCamera(*cam, {0, 0, 1280, 720});
        FindEntity(name)->GetComponent<MeshRenderer>()->Collect(*cam, sink);
        return sink;
    };
    EXPECT_EQ(collect("Ahead").items.size(), 1u);
    EXPECT_TRUE(collect("Behind").items.empty());

    // The camera stands at the terrain's near edge looking across it: the near tiles at their
    // finest, the far ones coarser, and the tiles beside and behind its view not at all.
    const Mesh& mesh = *FindEntity("Ground")->GetComponent<MeshFilter>()->mesh;
    DrawSink sink = collect("Ground");
    ASSERT_FALSE(sink.items.empty());
    EXPECT_LT(sink.items.size(), mesh.parts.size());
    float nearest = 1e9f, farthest = 0.f;
    uint32_t nearCount = 0, farCount = 0, nearFinest = 0, farFinest = 0;
    for (const DrawItem& it : sink.items) {
        const MeshPart* part = nullptr;
        for (const MeshPart& p : mesh.parts)
            for (const MeshPart::Range& r : p.levels)
                if (r.firstIndex == it.firstIndex) part = &p;
        ASSERT_NE(part, nullptr) << "each item draws one level of one tile";
        if (it.distance < nearest) nearest = it.distance, nearCount = it.indexCount, nearFinest = part->levels[0].indexCount;
        if (it.distance > farthest)
            farthest = it.distance, farCount = it.indexCount, farFinest = part->levels[0].indexCount;
    }
    EXPECT_EQ(nearCount, nearFinest) << "the nearest tile at its finest";
    EXPECT_LT(farCount, farFinest) << "the farthest tile coarser";
}

} // namespace
} // namespace vel
