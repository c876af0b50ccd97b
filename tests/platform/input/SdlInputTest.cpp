// The SDL path: a real event queue (no video device needed) and a virtual game pad.
#include <SDL.h>

#include "InputTestUtil.h"

namespace vel::testing {
namespace {

// Runs the input tests against SDL's own event queue. Events pushed by the helpers wait in the
// queue until the next Frame() polls them, so a test pushes first, runs a frame and then reads the
// result. Connecting is done in SetUp and undone in TearDown, while the engine and the module both
// still exist.
class SdlInputTest : public InputTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(input.ConnectSdl(&error)) << error;
        // Drain whatever the subsystems queued at start.
        Frame();
    }
    void TearDown() override { input.DisconnectSdl(); }

    // Only the scancode is filled in and the key code stays zero, so keys have to be recognised by
    // their physical position. SDL_PushEvent returns 1 only if the event was really queued; 0
    // means that a filter dropped it.
    static void PushKey(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // The position is a fraction of the screen with y growing downwards, as SDL reports fingers.
    // All fingers share one touch device, so the finger id alone tells them apart.
    static void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

TEST_F(SdlInputTest, KeyEventsReachRawKeysAndActions) {
    PushKey(SDL_SCANCODE_W, true);
    PushKey(SDL_SCANCODE_ESCAPE, true);
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 1.f);
    EXPECT_TRUE(Input::GetKeyDown(Key::Escape));
    PushKey(SDL_SCANCODE_W, false);
    PushKey(SDL_SCANCODE_ESCAPE, false);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    EXPECT_TRUE(Input::GetKeyUp(Key::Escape));
    // The device's back key reads as Escape, so it leaves and pauses as Escape does.
    PushKey(SDL_SCANCODE_AC_BACK, true);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(Key::Escape));
    PushKey(SDL_SCANCODE_AC_BACK, false);
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(Key::Escape));
}

TEST_F(SdlInputTest, EveryPolledEventIsHandedOnAndQuitIsFlagged) {
    std::vector<Uint32> seen;
    // The handler holds a reference to the local list, and the module outlives the test body, so
    // the subscription has to be removed before the list goes away.
    int sub = input.sdlEvents.Subscribe([&](const SDL_Event& e) { seen.push_back(e.type); });
    PushKey(SDL_SCANCODE_A, true);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // The flag is raised when the event is polled, not when it is pushed.
    EXPECT_FALSE(input.quitRequested());
    Frame();
    EXPECT_TRUE(input.quitRequested());
    // The list is searched rather than compared, so other events that SDL queues in between do no
    // harm.
    EXPECT_NE(std::find(seen.begin(), seen.end(), Uint32(SDL_KEYDOWN)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Uint32(SDL_QUIT)), seen.end());
    input.sdlEvents.Unsubscribe(sub);
}

TEST_F(SdlInputTest, FingersDriveTouchControlsInScreenPixels) {
    auto* fire = Entity::Create("b_Fire")->AddComponent<TouchButton>();
    fire->anchor = {1.f, 0.f};
    fire->position = {-200.f, 200.f};
    fire->buttonName = "Fire";
    // SDL fingers are 0..1 from the top-left; the button sits at (1720, 200) from the bottom-left.
    PushFinger(SDL_FINGERDOWN, 77, 1720.f / 1920.f, 1.f - 200.f / 1080.f);
    Frame();
    EXPECT_TRUE(P0().GetButtonDown("Fire"));
    // The finger also counts as the left mouse button, so code that reads only the mouse still
    // sees the tap.
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    ASSERT_EQ(Input::touchCount(), 1);
    // The x fraction times 1920 gives 1720 again. The y fraction of about 0.815 from the top is
    // turned over to 200 px from the bottom.
    EXPECT_NEAR(Input::GetTouch(0)->position.x, 1720.f, 1e-2f);
    EXPECT_NEAR(Input::GetTouch(0)->position.y, 200.f, 1e-2f);
    PushFinger(SDL_FINGERUP, 77, 1720.f / 1920.f, 1.f - 200.f / 1080.f);
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Fire"));
}

TEST_F(SdlInputTest, VirtualGamePadThroughTheControllerMapping) {
    // The virtual pad offers as many axes and buttons as SDL's controller layout has, so the
    // controller constants can serve as joystick indices below.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // This handle belongs to the test and is needed to set the pad's state. The module opens its
    // own when it sees the device.
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    Frame();  // the module opens the pad on its "added" event
    ASSERT_TRUE(input.pad(0).connected);

    // The two ends of SDL's range differ by one, yet each must come out as exactly 1. The vertical
    // axis is negative when pushed forward, so its sign is turned round for "Pitch".
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed forward
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Roll"), 1.f);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 1.f);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Throttle"), 1.f);
    EXPECT_TRUE(P0().GetButtonDown("Fire"));

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Fire"));

    SDL_JoystickClose(joy);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    // The removal arrives as an event too, so a frame has to run before the pad reads as gone. Its
    // full Roll must fall to 0 with it, or the axis would stick.
    Frame();
    EXPECT_FALSE(input.pad(0).connected);
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
}

TEST(SdlForwarded, AppOwnedEventsWithoutConnecting) {
    Engine engine;
    InputModule input;
    input.Install(engine);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 80;
    // The event is converted on the spot with the screen height of that moment: 1080 - 80 = 1000.
    // Were the resize handled first, y would come out as 720 - 80 = 640.
    input.HandleSdlEvent(e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 1280;
    e.window.data2 = 720;
    input.HandleSdlEvent(e);
    engine.Frame(kDt);
    EXPECT_EQ(input.mousePosition(), Vec2(100, 1000));  // y from the bottom of the 1080 screen it had then
    EXPECT_EQ(input.screenSize(), Vec2(1280, 720));
    EXPECT_FALSE(input.sdlConnected());
}

} // namespace
} // namespace vel::testing
