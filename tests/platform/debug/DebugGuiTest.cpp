// The immediate-mode GUI from OnGUI hooks: headless under the null renderer, and drawn
// over the frame under the GL renderer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/debug/DebugGui.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

class BugButton : public Component {
    VEL_OBJECT(BugButton, Component)
public:
    int clicks = 0;
    int guiCalls = 0;
    void OnGUI() override {
        ++guiCalls;
        if (Gui::Button({20, 30, 240, 60}, "REPORT BUG", 28)) ++clicks;
        Gui::Label({20, 100, 300, 40}, "speed 120", 20, Color(1, 1, 0, 1));
        if (Gui::Begin("Read-outs", {400, 20, 200, 120})) Gui::Text("fps 60");
        Gui::End();
    }
};
VEL_REGISTER(BugButton) {}

namespace {

TEST(DebugGui, ButtonsWorkHeadlessUnderTheNullRenderer) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto renderer = CreateNullRenderer({.width = 800, .height = 600});
    DebugGui gui(renderer.get());
    EXPECT_FALSE(gui.drawing());
    engine.AddModule(renderer.get());
    engine.AddModule(&gui);
    auto* b = Entity::Create("B")->AddComponent<BugButton>();
    EXPECT_FALSE(Gui::IsActive());
    EXPECT_FALSE(Gui::Button({0, 0, 10, 10}, "outside a GUI pass"));

    auto frame = [&](Vec2 p, bool down) {
        gui.SetMouse(p, down);
        engine.Frame(1.f / 60.f);
    };
    frame({100, 50}, false);
    frame({100, 50}, true);
    EXPECT_EQ(b->clicks, 0) << "a click is a press and a release";
    frame({100, 50}, false);
    EXPECT_EQ(b->clicks, 1);
    EXPECT_TRUE(gui.WantsPointer());
    frame({100, 50}, false);
    EXPECT_EQ(b->clicks, 1);
    // Pressed beside the button: nothing.
    frame({100, 300}, false);
    frame({100, 300}, true);
    frame({100, 50}, false);
    EXPECT_EQ(b->clicks, 1);
    EXPECT_GE(b->guiCalls, 7);
    engine.RemoveModule(&gui);
    engine.RemoveModule(renderer.get());
}

TEST(DebugGui, DrawnOverTheFrameUnderTheGLRenderer) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Engine engine;
    engine.scenes().CreateScene("T");
    std::string err;
    auto renderer = CreateGLRenderer({.width = 320, .height = 200, .vsync = false, .hidden = true}, &err);
    ASSERT_NE(renderer, nullptr) << "no OpenGL context could be created: " << err;
    DebugGui gui(renderer.get());
    EXPECT_TRUE(gui.drawing());
    engine.AddModule(renderer.get());
    engine.AddModule(&gui);
    auto* b = Entity::Create("B")->AddComponent<BugButton>();
    gui.SetMouse({-100, -100}, false);
    engine.Frame(1.f / 60.f);
    Picture p;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, p));
    // The button face (rows from the top) differs from the empty frame beside it.
    Color32 face = p.At(140, 60), empty = p.At(140, 180);
    EXPECT_GT(std::abs(face.b - empty.b) + std::abs(face.r - empty.r) + std::abs(face.g - empty.g), 40);
    EXPECT_EQ(b->clicks, 0);

    // Unused for long enough, the GUI lets go of its program and font; used again, it draws
    // the same picture, in the same font, as before.
    auto settled = [&] {
        for (int i = 0; i < 5; ++i) engine.Frame(1.f / 60.f); // past the windows' first frame
        Picture shot;
        EXPECT_TRUE(ScreenCapture::Capture(*renderer, shot));
        return shot;
    };
    const Picture before = settled();
    b->SetEnabled(false);
    for (int i = 0; i < DebugGui::kIdleFramesBeforeRelease; ++i) engine.Frame(1.f / 60.f);
    b->SetEnabled(true);
    const Picture after = settled();
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            Color32 u = before.At(x, y), v = after.At(x, y);
            differing += u.r != v.r || u.g != v.g || u.b != v.b;
        }
    EXPECT_EQ(differing, 0);
    engine.RemoveModule(&gui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
