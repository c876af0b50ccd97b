// Screens of any shape: the window's frame follows the window, the HUD keeps its proportions,
// and each touch control listens exactly where it is drawn.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>

#include "app/GameModules.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/input/TouchControls.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screen.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/RectTransform.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Runs the free-flight scene at several screen shapes and compares what is drawn with what the
// rest of the game believes. One test starts a new game per shape and checks the touch controls'
// hit areas against their rectangles. The other keeps a single windowed game, resizes it through
// the shapes and measures the fire button in captured frames. FlightScreen owns the game for both,
// and RedBox turns pixels into a box that can be compared with a RectTransform.
constexpr float kDt = 1.f / 60.f;

struct Shape {
    int w, h;
};
// A wide screen, a 4:3 one, a letterbox and a portrait phone.
const Shape kShapes[] = {{1280, 720}, {800, 600}, {1280, 400}, {720, 1280}};

std::string Name(const Shape& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// Members are destroyed in reverse order, so the modules go before the engine and the temporary
// preferences outlast both. If installing or loading fails, scene stays null, and a test must
// check it before going on.
struct FlightScreen {
    TempPrefs prefs;
    Engine engine;
    GameModules modules;
    Scene* scene = nullptr;
    explicit FlightScreen(GameModulesConfig config) {
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // failure is recorded here and the null scene stops the test later.
        if (!modules.Install(engine, config, &err)) ADD_FAILURE() << err;
        else scene = engine.scenes().LoadSceneNow("FreeFlight");
    }
    ~FlightScreen() {
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    // Returns null when the scene, the entity or its RectTransform is missing.
    RectTransform* DrawnRect(const char* path) {
        Entity* e = scene ? scene->FindPath(path) : nullptr;
        return e ? e->GetComponent<RectTransform>() : nullptr;
    }
};

// Red must beat both other channels by more than 35: (200, 160, 100) passes, as 200 > 195, while
// (200, 170, 100) fails against 205.
bool Reddish(Color32 c) { return c.r > c.g + 35 && c.r > c.b + 35; }

// The box around the reddish pixels near a screen rectangle (x, y, w, h; y from the bottom).
Vec4 RedBox(const Picture& pic, Vec4 near) {
    // The box starts inside out, so the first match sets all four sides; x1 still at -1 afterwards
    // means nothing matched.
    int x0 = pic.width, y0 = pic.height, x1 = -1, y1 = -1;
    // The search reaches a quarter of the longer side beyond the rectangle, 25 pixels for a
    // 100-pixel button, so a button drawn too large or slightly off still shows up.
    const int pad = static_cast<int>(std::max(near.z, near.w) * 0.25f);
    for (int y = static_cast<int>(near.y) - pad; y <= static_cast<int>(near.y + near.w) + pad; ++y)
        for (int x = static_cast<int>(near.x) - pad; x <= static_cast<int>(near.x + near.z) + pad; ++x) {
            // Screen y counts up from the bottom but picture rows count down from the top, so y =
            // 0 reads row height - 1.
            if (!Reddish(pic.At(x, pic.height - 1 - y))) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // Both end pixels belong to the box, hence the + 1: columns 10 to 19 are 10 wide. With no
    // match the box is all zeros, which the caller's minimum width rejects.
    return x1 < 0 ? Vec4(0.f) : Vec4(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST(ScreenShape, TouchControlsListenExactlyWhereTheyAreDrawn) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Name(shape));
        GameModulesConfig config;
        config.width = shape.w;
        config.height = shape.h;
        FlightScreen run(config);
        ASSERT_NE(run.scene, nullptr);
        run.engine.RunFrames(3, kDt);
        InputModule* input = run.modules.input();
        for (const char* path : {"HUD/b_Fire", "HUD/b_CamSwitch", "HUD/FlightStick", "HUD/LookStick"}) {
            SCOPED_TRACE(path);
            RectTransform* rect = run.DrawnRect(path);
            ASSERT_NE(rect, nullptr);
            auto* control = rect->GetComponent<TouchControl>();
            ASSERT_NE(control, nullptr);
            Vec4 drawn = rect->screenRect();
            EXPECT_NEAR(drawn.z, drawn.w, 0.01f) << "a round control is drawn in a square";
            // The control gives a min corner and a size, the RectTransform x, y, width and height;
            // the checks below line the two forms up.
            ScreenRect listens = control->Rect();
            EXPECT_NEAR(listens.min.x, drawn.x, 0.5f);
            EXPECT_NEAR(listens.min.y, drawn.y, 0.5f);
            EXPECT_NEAR(listens.Size().x, drawn.z, 0.5f);
            EXPECT_NEAR(listens.Size().y, drawn.w, 0.5f);
            // Just inside the drawn edge the control takes the finger; just outside it does not.
            Vec2 centre(drawn.x + drawn.z * 0.5f, drawn.y + drawn.w * 0.5f);
            // Probes sit at the middle of the left and top edges, where a circle touches its
            // square; near a corner a round hit area would miss. The 2-pixel step exceeds the
            // half-pixel tolerance above.
            EXPECT_EQ(input->touchControls().HitTest(Vec2(drawn.x + 2.f, centre.y)), control);
            EXPECT_NE(input->touchControls().HitTest(Vec2(drawn.x - 2.f, centre.y)), control);
            EXPECT_EQ(input->touchControls().HitTest(Vec2(centre.x, drawn.y + drawn.w - 2.f)), control);
            EXPECT_NE(input->touchControls().HitTest(Vec2(centre.x, drawn.y + drawn.w + 2.f)), control);
        }
    }
}

TEST(ScreenShape, TheWindowedGameDrawsAtTheWindowSizeAfterAResize) {
    GameModulesConfig config;
    config.window = true;
    FlightScreen run(config);
    ASSERT_NE(run.scene, nullptr);
    Renderer* renderer = run.modules.renderer();
    ASSERT_TRUE(renderer && !renderer->isNull()) << "no GL window";
    auto* window = static_cast<SDL_Window*>(renderer->nativeWindow());
    ASSERT_NE(window, nullptr);
    run.engine.RunFrames(3, kDt);
    RectTransform* fire = run.DrawnRect("HUD/b_Fire");
    ASSERT_NE(fire, nullptr);
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Name(shape));
        // The same game lives through all the resizes, so state left over from the previous shape
        // would show in the checks below.
        SDL_SetWindowSize(window, shape.w, shape.h);
        run.engine.RunFrames(2, kDt);
        EXPECT_EQ(renderer->width(), shape.w);
        EXPECT_EQ(renderer->height(), shape.h);
        EXPECT_EQ(Screen::width(), shape.w);
        // Renderer, Screen and Input each report a size; if one lagged behind, drawing and touches
        // would disagree.
        EXPECT_EQ(Input::screenSize(), Vec2(float(shape.w), float(shape.h)));
        Picture frame;
        ASSERT_TRUE(ScreenCapture::Capture(*renderer, frame));
        ASSERT_EQ(frame.width, shape.w) << "the frame is drawn at the window's size, not stretched onto it";
        ASSERT_EQ(frame.height, shape.h);
        // Read again for each shape, since the rectangle changes with the window while the pointer
        // stays the same.
        Vec4 drawn = fire->screenRect();
        Vec4 red = RedBox(frame, drawn);
        ASSERT_GT(red.z, 10.f) << "the fire button is on screen";
        EXPECT_NEAR(red.z, red.w, 2.f) << "the fire button is round";
        // The tolerance grows with the button: a rectangle 200 pixels wide allows 20 either way.
        EXPECT_NEAR(red.z, drawn.z, 0.1f * drawn.z) << "and as wide as its rectangle";
    }
}

} // namespace
} // namespace vel
