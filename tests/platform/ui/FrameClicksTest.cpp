// Presses and releases that arrive between two frames (a quick click, a touchpad tap, a
// fast finger) reach the UI as they happened, so every click counts.
#include <SDL.h>

#include "platform/render/Renderer.h"
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

SDL_Event MouseButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Finger(bool down, float x, float y) {
    SDL_Event e{};
    e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

TEST_F(UIFixture, ClicksWhosePressAndReleaseArriveInOneFrameAllCount) {
    // A button at (100..300, 100..180) from the lower left of a 1920x1080 screen; window points
    // count from the top, so its middle is at (200, 940) there.
    auto* button = ImageAt("Button", {100, 100}, {200, 80})->entity().AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    auto renderer = CreateNullRenderer({.width = 1920, .height = 1080});
    UIModule ui(renderer.get());
    engine.AddModule(&ui);
    Frame();

    struct Case {
        const char* what;
        std::vector<SDL_Event> events; // all of them between two frames
        int clicks;
    };
    const Case cases[] = {
        {"a mouse click", {MouseButton(true, 200, 940), MouseButton(false, 200, 940)}, 1},
        {"a double click", {MouseButton(true, 200, 940), MouseButton(false, 200, 940), MouseButton(true, 200, 940),
                            MouseButton(false, 200, 940)}, 2},
        {"a finger tap", {Finger(true, 200.f / 1920, 940.f / 1080), Finger(false, 200.f / 1920, 940.f / 1080)}, 1},
        {"pressed on it, released beside it", {MouseButton(true, 200, 940), MouseButton(false, 900, 300)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = 0;
        for (const SDL_Event& e : c.events) renderer->ForwardWindowEvent(&e);
        Frame();
        Frame();
        EXPECT_EQ(clicks, c.clicks);
    }

    // Without a window the same holds for pointer samples set between frames.
    clicks = 0;
    for (bool down : {true, false, true, false}) ui.SetPointer({200, 140}, down);
    Frame();
    EXPECT_EQ(clicks, 2);
    engine.RemoveModule(&ui);
}

} // namespace
} // namespace vel
