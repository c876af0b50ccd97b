// Camera projections, the main camera, several cameras in one frame, culling and the
// renderer's bookkeeping (the null renderer does the same collection as GL).
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Screen.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UIModule.h"
#include "platform/render/RenderTestUtil.h"

namespace vel {
namespace {

// These tests build small scenes in code and check what the cameras make of them: projected
// points, per-frame counts, or the colours of captured pixels. The two helpers place a tagged
// camera and an unlit cube, so that a drawn colour does not depend on lighting. The projection and
// main-camera tests need no renderer. The others add one to the engine as a module, run frames,
// then read its stats or a capture. The engine is declared before the renderer and so outlives it,
// which is why each of those tests removes the renderer before returning.
Camera* MakeCamera(const char* name, Vec3 pos, Vec3 euler, const char* tag = "MainCamera") {
    Entity* e = Entity::Create(name);
    e->SetTag(tag);
    e->transform().SetPosition(pos);
    e->transform().SetEulerAngles(euler);
    return e->AddComponent<Camera>();
}

MeshRenderer* MakeCube(const char* name, Vec3 pos, Color color, int layer = 0) {
    Entity* e = Entity::Create(name);
    e->SetLayer(layer);
    e->transform().SetPosition(pos);
    e->AddComponent<MeshFilter>()->mesh = Meshes::Get("Cube");
    auto* r = e->AddComponent<MeshRenderer>();
    r->material.shader = "Unlit";
    r->material.color = color;
    return r;
}

TEST(CameraMath, ScreenPointsFollowTheConventions) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Screen::SetSize(800, 600);
    Camera* cam = MakeCamera("Cam", Vec3(1, 2, 3), Vec3(0, 0, 0));

    // Unrotated, the camera looks down +z from (1, 2, 3), so this point is 10 units straight
    // ahead. It lands in the middle of the 800 by 600 screen, and z carries the distance along the
    // view, not a depth between 0 and 1.
    Vec3 ahead = cam->WorldToScreenPoint(Vec3(1, 2, 13));
    EXPECT_NEAR(ahead.x, 400, 1e-3);
    EXPECT_NEAR(ahead.y, 300, 1e-3);
    EXPECT_NEAR(ahead.z, 10, 1e-4);
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(2, 2, 13)).x, 400); // +x is to the right
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(1, 3, 13)).y, 300); // +y is up
    EXPECT_LT(cam->WorldToScreenPoint(Vec3(1, 2, -5)).z, 0);   // behind

    // Turned right by 90 degrees the camera looks down +x.
    cam->transform().SetEulerAngles(Vec3(0, 90, 0));
    Vec3 side = cam->WorldToScreenPoint(Vec3(11, 2, 3));
    EXPECT_NEAR(side.x, 400, 1e-2);
    EXPECT_NEAR(side.z, 10, 1e-3);

    // Rays through projected points pass through the points; ScreenToWorldPoint inverts.
    cam->transform().SetEulerAngles(Vec3(12, -30, 5));
    // An off-centre viewport together with a rotation on all three axes makes the round trip below
    // fail if either direction forgets the viewport's offset or size.
    cam->rect = Vec4(0.25f, 0.1f, 0.5f, 0.8f);
    for (Vec3 p : {Vec3(-4, 1, 20), Vec3(10, 8, 30), Vec3(-20, -3, 40)}) {
        Vec3 s = cam->WorldToScreenPoint(p);
        Ray r = cam->ScreenPointToRay(s);
        Vec3 toP = p - r.origin;
        float along = glm::dot(toP, r.direction);
        EXPECT_GT(along, 0.f);
        // Taking away the part of toP that runs along the ray leaves the sideways miss. This holds
        // only for a direction of unit length. The tolerance grows with the distance, as rounding
        // errors do.
        EXPECT_LT(glm::length(toP - r.direction * along), 1e-3f * glm::length(toP));
        EXPECT_LT(glm::length(cam->ScreenToWorldPoint(s) - p), 1e-3f * glm::length(toP));
    }
    // The fractions of the 800 by 600 screen give x 0.25 * 800 = 200, y 0.1 * 600 = 60, width 0.5
    // * 800 = 400 and height 0.8 * 600 = 480.
    EXPECT_EQ(cam->pixelRect(), (RectInt{200, 60, 400, 480}));

    // Asked again after the lens or the screen changed, it projects with the new ones.
    cam->transform().SetEulerAngles(Vec3(0, 0, 0));
    cam->rect = Vec4(0, 0, 1, 1);
    const float wide = cam->WorldToScreenPoint(Vec3(2, 2, 13)).x - 400;
    cam->fieldOfView = 30.f;
    // The offset from the centre goes with 1 / tan(half the field of view). The expected value
    // takes 60 degrees as the angle before the change: about 52 pixels grow by 0.577 / 0.268 to
    // about 112.
    EXPECT_NEAR(cam->WorldToScreenPoint(Vec3(2, 2, 13)).x - 400, wide * std::tan(glm::radians(30.f)) / std::tan(glm::radians(15.f)), 1e-2);
    Screen::SetSize(400, 600);
    EXPECT_NEAR(cam->WorldToScreenPoint(Vec3(2, 2, 13)).y, 300, 1e-3);
    // The field of view is vertical, so halving the screen's width leaves heights alone: one unit
    // up at distance 10 is still 300 / (10 * 0.268), about 112 pixels.
    EXPECT_NEAR(cam->WorldToScreenPoint(Vec3(1, 3, 13)).y - 300, 300 / (10 * std::tan(glm::radians(15.f))), 1e-2);
    cam->orthographic = true;
    cam->orthographicSize = 5.f;
    EXPECT_NEAR(cam->WorldToScreenPoint(Vec3(1, 3, 13)).y, cam->WorldToScreenPoint(Vec3(1, 3, 40)).y, 1e-3) << "no perspective";
    // orthographicSize is half the height of the view: 5 units fill the upper 300 pixels, so one
    // unit is 60 pixels at any distance.
    EXPECT_NEAR(cam->WorldToScreenPoint(Vec3(1, 3, 13)).y - 300, 300 / 5.f, 1e-2);
}

TEST(CameraMath, MainCameraIsTheEnabledTaggedOne) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Camera* other = MakeCamera("Other", Vec3(0.f), Vec3(0.f), "Untagged");
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* a = MakeCamera("A", Vec3(0.f), Vec3(0.f));
    Camera* b = MakeCamera("B", Vec3(0.f), Vec3(0.f));
    // Both A and B qualify here, and the one made first is returned.
    EXPECT_EQ(Camera::main(), a);
    a->SetEnabled(false);
    EXPECT_EQ(Camera::main(), b);
    // Switching off the entity rules the camera out just as disabling the component does.
    b->entity().SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    other->depth = -5;
    a->SetEnabled(true);
    auto all = Camera::allCameras();
    // B is left out because its entity is inactive. The tag plays no part in this list, so the
    // untagged camera is in it.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], other);
}

// What one camera collects, for layer, enabled and camera cases.
TEST(RendererBookkeeping, LayersEnabledFlagsAndOnDemandCameras) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(320, 200);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    Camera* cam = MakeCamera("Cam", Vec3(0, 0, -10), Vec3(0.f));
    MeshRenderer* a = MakeCube("A", Vec3(0.f), Color(1, 0, 0, 1), 0);
    MeshRenderer* b = MakeCube("B", Vec3(2, 0, 0), Color(0, 1, 0, 1), 8);
    // The cases share one scene and run in order, each starting from what the earlier ones left
    // behind. Disabling A therefore gives 0 draw calls, since B on layer 8 is still masked out.
    // Moving or inserting a case changes the counts of those after it.
    struct Case {
        const char* what;
        std::function<void()> setup;
        int cameras, drawCalls;
    } cases[] = {
        {"both layers", [] {}, 1, 2},
        {"mask without layer 8", [&] { cam->cullingMask = ~(1 << 8); }, 1, 1},
        {"renderer disabled", [&] { a->SetEnabled(false); }, 1, 0},
        {"camera disabled", [&] { cam->SetEnabled(false); }, 0, 0},
        {"rendered on demand", [&] { cam->Render(); }, 1, 0},
        {"on demand once", [] {}, 0, 0},
        {"back on, second camera", [&] {
             cam->SetEnabled(true);
             a->SetEnabled(true);
             cam->cullingMask = -1;
             // This camera sees only B, so it adds one draw call to the two of the first camera.
             MakeCamera("Cam2", Vec3(0, 0, -10), Vec3(0.f), "Untagged")->cullingMask = 1 << 8;
         }, 2, 3},
    };
    for (auto& c : cases) {
        c.setup();
        // The counts describe the last frame alone. That is how the case after the on-demand one
        // can show that a single Render() call lasts for one frame.
        engine.Frame(0.02f);
        EXPECT_EQ(renderer->stats().cameras, c.cameras) << c.what;
        EXPECT_EQ(renderer->stats().drawCalls, c.drawCalls) << c.what;
    }
    (void)b;
    engine.RemoveModule(renderer.get());
}

TEST(RendererComposition, CamerasDrawInDepthOrderInsideTheirViewports) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(200, 100);
    ASSERT_TRUE(renderer);
    engine.AddModule(renderer.get());
    Camera* back = MakeCamera("Back", Vec3(0, 0, -10), Vec3(0.f), "Untagged");
    back->depth = -1;
    back->clearFlags = CameraClearFlags::SolidColor;
    back->backgroundColor = Color(0, 0, 1, 1);
    Camera* main = MakeCamera("Main", Vec3(0, 0, -10), Vec3(0.f));
    main->clearFlags = CameraClearFlags::Depth; // keeps what the back camera drew
    // The right half of the 200 by 100 frame, x from 100 to 200, which puts the viewport's centre
    // at (150, 50).
    main->rect = Vec4(0.5f, 0.f, 0.5f, 1.f);
    main->cullingMask = 1 << 3;
    Camera* inset = MakeCamera("Inset", Vec3(0, 0, -10), Vec3(0.f), "Untagged");
    inset->depth = 2;
    inset->clearFlags = CameraClearFlags::SolidColor;
    inset->backgroundColor = Color(1, 1, 0, 1);
    inset->rect = Vec4(0.f, 0.f, 0.25f, 0.5f);
    // With nothing to draw, the inset is plain yellow over its 50 by 50 pixels.
    inset->cullingMask = 0;
    MakeCube("Red", Vec3(0.f), Color(1, 0, 0, 1), 3)->entity().transform().SetLocalScale(Vec3(3.f));
    engine.Frame(0.02f);

    Picture p;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, p));
    auto at = [&](int x, int y) { return test::AtScreen(p, static_cast<float>(x), static_cast<float>(y)); };
    EXPECT_TRUE(at(10, 10).r > 200 && at(10, 10).g > 200 && at(10, 10).b < 50) << "inset " << test::Describe(at(10, 10));
    // This point is inside the main viewport but off the cube, so blue here shows that the main
    // camera cleared depth only.
    EXPECT_TRUE(test::IsBluish(at(100, 80))) << "back camera " << test::Describe(at(100, 80));
    EXPECT_TRUE(test::IsRed(at(150, 50))) << "main camera " << test::Describe(at(150, 50)); // cube at its viewport centre
    EXPECT_TRUE(test::IsBluish(at(40, 50))) << "left of the main viewport";
    engine.RemoveModule(renderer.get());
}

TEST(RendererComposition, ACameraFillsItsRenderTextureForTheScreenToShow) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = test::MakeGL(120, 80);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    auto target = Textures::GetRenderTexture("TestMirror", 64, 64);
    // Declared after the screen camera: targets still draw first.
    Camera* screen = MakeCamera("Screen", Vec3(0, 0, -10), Vec3(0.f));
    screen->clearFlags = CameraClearFlags::SolidColor;
    screen->backgroundColor = Color(0, 1, 0, 1);
    // The screen camera draws no objects, so red in the final picture can only have come through
    // the texture.
    screen->cullingMask = 0;
    Camera* mirror = MakeCamera("Mirror", Vec3(0, 0, -3), Vec3(0.f), "Untagged");
    mirror->targetTexture = target;
    mirror->clearFlags = CameraClearFlags::SolidColor;
    mirror->backgroundColor = Color(0, 0, 1, 1);
    MakeCube("Red", Vec3(0.f), Color(1, 0, 0, 1));
    Entity* canvas = Entity::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    Entity* view = Entity::Create("View", canvas);
    auto* rt = view->AddComponent<RectTransform>();
    rt->anchorMin = Vec2(0.25f, 0.f);
    rt->anchorMax = Vec2(0.75f, 1.f);
    // With no extra size the image fills exactly the span between its anchors: x from 30 to 90 of
    // 120, over the full height.
    rt->sizeDelta = Vec2(0.f);
    view->AddComponent<RawImage>()->texture = target;
    engine.Frame(0.02f);
    // A camera with a target measures its viewport in the texture's pixels, not the screen's 120
    // by 80.
    EXPECT_EQ(mirror->pixelRect(), (RectInt{0, 0, 64, 64}));
    Picture p;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, p));
    EXPECT_TRUE(test::IsRed(p.At(60, 40))) << test::Describe(p.At(60, 40));
    // Just inside the image's left edge at x = 30, away from the cube in its middle.
    EXPECT_TRUE(test::IsBluish(p.At(33, 5))) << "the target's background" << test::Describe(p.At(33, 5));
    Color32 side = p.At(5, 40);
    EXPECT_TRUE(side.g > 200 && side.r < 50) << "the screen camera beside the image " << test::Describe(side);
    // The UI module was given the renderer's pointer, so it is taken out first.
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel

namespace vel {
namespace {
// The null renderer draws nothing, so it collects nothing: a headless frame pays no rendering.
TEST(RendererBookkeeping, TheNullRendererCountsFramesAndCollectsNothing) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = CreateNullRenderer({.width = 320, .height = 200});
    engine.AddModule(renderer.get());
    MakeCamera("Cam", Vec3(0, 0, -10), Vec3(0.f));
    MakeCube("A", Vec3(0.f), Color(1, 0, 0, 1), 0);
    engine.RunFrames(3, 0.02f);
    // Frames add up over the run, while the other two stay at zero although the scene has a camera
    // and a cube in view.
    EXPECT_EQ(renderer->stats().frames, 3);
    EXPECT_EQ(renderer->stats().cameras, 0);
    EXPECT_EQ(renderer->stats().drawCalls, 0);
    engine.RemoveModule(renderer.get());
}
} // namespace
} // namespace vel
