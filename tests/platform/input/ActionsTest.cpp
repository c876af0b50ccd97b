// Named actions: raw and smoothed values, button edges, the default keyboard layout
// and the raw keys and pointer button.
#include "platform/core/Log.h"
#include "InputTestUtil.h"

namespace vel::testing {
namespace {

using ActionsTest = InputTest;

// The rates give round steps: the value climbs s * dt = 0.1 per frame and reaches 1 on the tenth,
// then drops g * dt = 0.2 per frame and reaches 0 on the fifth. The raw value jumps at once in
// both directions, so only the smoothed one shows the ramp.
TEST_F(ActionsTest, ScriptedAxisRisesWithSensitivityAndFallsWithGravity) {
    const float s = 2.f, g = 4.f, dt = 0.05f;
    UseStickMap(s, g);
    InputScript script;
    script.Axis(ScriptTime::Seconds(0.0), "Stick", 1.f).Axis(ScriptTime::Seconds(0.5), "Stick", 0.f);
    input.PlayScript(script);

    // Frame n (from 0) is n * dt after the start; the value after n + 1 frames of full input is (n + 1) s dt.
    for (int n = 0; n < 10; ++n) {
        Frame(dt);
        SCOPED_TRACE("rising frame " + std::to_string(n));
        EXPECT_FLOAT_EQ(P0().GetAxisRaw("Stick"), 1.f);
        EXPECT_NEAR(P0().GetAxis("Stick"), std::min(1.f, (n + 1) * s * dt), 1e-5f);
    }
    EXPECT_NEAR(P0().GetAxis("Stick"), 1.f, 1e-5f);
    // Falling frame 1 is frame 10 overall, at 10 * 0.05 = 0.5 s, so an event due exactly at a
    // frame's time has to act in that frame. The sixth pass runs after zero is reached and checks
    // that the value stays there.
    for (int m = 1; m <= 6; ++m) {
        Frame(dt);
        SCOPED_TRACE("falling frame " + std::to_string(m));
        EXPECT_FLOAT_EQ(P0().GetAxisRaw("Stick"), 0.f);
        EXPECT_NEAR(P0().GetAxis("Stick"), std::max(0.f, 1.f - m * g * dt), 1e-5f);
    }
}

// With a step of 0.1 s, sensitivity 2 allows a change of 0.2 and gravity 4 a change of 0.4. So 1
// falls to 0.6 even when the target is 0.3, which shows that gravity, not sensitivity, governs any
// move towards a smaller magnitude. From 1 towards -1, snap restarts at zero and reaches -0.2,
// while without it the value only falls to 0.6.
TEST_F(ActionsTest, SmoothingStepTable) {
    ActionSettings snap{0.f, 2.f, 4.f, true};
    ActionSettings noSnap{0.f, 2.f, 4.f, false};
    ActionSettings instant{};
    struct Case {
        const char* what;
        float value, target;
        const ActionSettings* settings;
        float expected;
    } cases[] = {
        {"rises by sensitivity", 0.f, 1.f, &snap, 0.2f},
        {"does not overshoot", 0.95f, 1.f, &snap, 1.f},
        {"falls by gravity", 1.f, 0.f, &snap, 0.6f},
        {"falls by gravity to a smaller target", 1.f, 0.3f, &snap, 0.6f},
        {"snap drops to zero, then rises", 1.f, -1.f, &snap, -0.2f},
        {"without snap falls by gravity", 1.f, -1.f, &noSnap, 0.6f},
        {"zero rates follow at once", 0.2f, -0.7f, &instant, -0.7f},
    };
    // Smooth is called directly with its inputs, so each row stands alone and no state carries
    // over from the one before.
    for (const auto& c : cases)
        EXPECT_NEAR(Player::Smooth(c.value, c.target, *c.settings, 0.1f), c.expected, 1e-5f) << c.what;
}

TEST_F(ActionsTest, DeadZoneRescalesWhatLiesBeyondIt) {
    // Zero rates switch smoothing off, so GetAxis shows the dead-zone result in the same frame.
    // Beyond the zone the value is (|raw| - 0.2) / (1 - 0.2) with the sign kept: 0.6 gives 0.5,
    // the edge itself gives 0, and full deflection still reaches 1.
    UseStickMap(0.f, 0.f, 0.2f);
    struct Case {
        float raw, expected;
    } cases[] = {{0.1f, 0.f}, {0.2f, 0.f}, {0.6f, 0.5f}, {-0.6f, -0.5f}, {1.f, 1.f}, {-1.f, -1.f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(P0().SetAxisRaw("Stick", c.raw));
        Frame();
        // The dead zone applies to the smoothed reading only; the raw one keeps what was set, even
        // inside the zone.
        EXPECT_FLOAT_EQ(P0().GetAxisRaw("Stick"), c.raw);
        EXPECT_NEAR(P0().GetAxis("Stick"), c.expected, 1e-5f) << "raw " << c.raw;
    }
}

TEST_F(ActionsTest, HeldButtonIsPressedOnceHeldEveryFrameAndReleasedOnce) {
    InputScript script;
    script.Button(ScriptTime::Seconds(0.2), "Fire", true).Button(ScriptTime::Seconds(0.6), "Fire", false);
    input.PlayScript(script);
    std::string trace;
    for (int n = 0; n < 9; ++n) {
        Frame();
        // The edges are tested before the held state because GetButton is also true on the frame
        // of the press, which would otherwise show as 'h'.
        trace += P0().GetButtonDown("Fire") ? 'D' : P0().GetButtonUp("Fire") ? 'U' : P0().GetButton("Fire") ? 'h' : '.';
        // The trace letters hide the held state on edge frames, so it is checked here: a press
        // already counts as held, and a release no longer does.
        if (P0().GetButtonDown("Fire")) EXPECT_TRUE(P0().GetButton("Fire"));
        if (P0().GetButtonUp("Fire")) EXPECT_FALSE(P0().GetButton("Fire"));
    }
    // Down at frame 2 (t 0.2), held through frame 5, up at frame 6 (t 0.6).
    EXPECT_EQ(trace, "..DhhhU..");
}

// Both events arrive before the next frame, so sampling only the final state would lose the press.
// The press is shown for one whole frame and the release is put off to the frame after, for
// actions and raw keys alike.
TEST_F(ActionsTest, PressAndReleaseBetweenFramesStillCountsAsOnePress) {
    Frame();
    ASSERT_TRUE(P0().SetButton("Gear", true));
    ASSERT_TRUE(P0().SetButton("Gear", false));
    input.KeyEvent(Key::Escape, true);
    input.KeyEvent(Key::Escape, false);
    Frame();
    EXPECT_TRUE(P0().GetButtonDown("Gear"));
    EXPECT_TRUE(P0().GetButton("Gear"));
    EXPECT_TRUE(input.GetKeyDown(Key::Escape));
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Gear"));
    EXPECT_FALSE(P0().GetButton("Gear"));
    EXPECT_TRUE(input.GetKeyUp(Key::Escape));
    // An up edge lasts a single frame, even when the release was delayed.
    Frame();
    EXPECT_FALSE(P0().GetButtonUp("Gear"));
    EXPECT_FALSE(input.GetKeyUp(Key::Escape));
}

TEST_F(ActionsTest, DefaultKeyboardLayout) {
    struct Case {
        Key key;
        const char* action;
        float raw;
    } cases[] = {
        {Key::W, "Pitch", 1.f},  {Key::S, "Pitch", -1.f},         {Key::A, "Roll", -1.f},
        {Key::D, "Roll", 1.f},   {Key::Q, "Yaw", -1.f},           {Key::E, "Yaw", 1.f},
        {Key::LeftShift, "Throttle", 1.f}, {Key::LeftControl, "Throttle", -1.f},
        {Key::Space, "Fire", 1.f}, {Key::G, "Gear", 1.f},         {Key::B, "Brake", 1.f},
        {Key::C, "CMD", 1.f},    {Key::V, "CamSwitch", 1.f},      {Key::Tab, "WeaponToggle", 1.f},
        {Key::RightArrow, "CamX", 1.f}, {Key::LeftArrow, "CamX", -1.f},
        {Key::UpArrow, "CamY", 1.f},    {Key::DownArrow, "CamY", -1.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.key)) + " -> " + c.action);
        input.KeyEvent(c.key, true);
        Frame();
        EXPECT_FLOAT_EQ(P0().GetAxisRaw(c.action), c.raw);
        // Every other action must stay at zero, which catches a key that is bound to two actions.
        for (const std::string& other : P0().ActionNames())
            if (other != c.action) EXPECT_EQ(P0().GetAxisRaw(other), 0.f) << other;
        // The key is let go before the next row, since a held W would cancel S on the same axis
        // and spoil that result.
        input.KeyEvent(c.key, false);
        Frame();
        EXPECT_EQ(P0().GetAxisRaw(c.action), 0.f);
    }
}

// Keys on one axis are added up, so W and S give 1 - 1 = 0. Different sources are not added: the
// one with the largest magnitude wins and keeps its sign.
TEST_F(ActionsTest, OpposingKeysCancelAndTheStrongestSourceWins) {
    input.KeyEvent(Key::W, true);
    input.KeyEvent(Key::S, true);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);

    input.KeyEvent(Key::S, false);
    // The keyboard's 1 beats the touch value of -0.4; a sum would have read 0.6.
    ASSERT_TRUE(P0().Feed(InputSource::Touch, "Pitch", -0.4f, 7));
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 1.f);

    input.KeyEvent(Key::W, false);
    // With the keyboard released, -0.4 beats 0.3 by magnitude although it is the smaller number.
    // The touch value was fed before the previous frame, so a feed stays in force until it is
    // replaced or cleared.
    ASSERT_TRUE(P0().Feed(InputSource::Script, "Pitch", 0.3f));
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), -0.4f);

    // The source and the id 7 match those of the earlier feed, so only that contribution goes and
    // the script's 0.3 comes through.
    P0().ClearFeeds(InputSource::Touch, 7);
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 0.3f);
}

TEST_F(ActionsTest, GamePadFeedsItsPlayerThroughTheMap) {
    PadState pad;
    pad.connected = true;
    pad.axes[size_t(PadAxis::LeftX)] = 0.1f;   // inside the stick dead zone of the map
    pad.axes[size_t(PadAxis::LeftY)] = 1.f;    // pushed forward
    pad.axes[size_t(PadAxis::LeftTrigger)] = 1.f;
    pad.buttons[size_t(PadButton::A)] = true;
    input.SetPadState(0, pad);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 1.f);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Throttle"), -1.f);
    EXPECT_TRUE(P0().GetButtonDown("Fire"));

    // A default pad state has neither stick nor button set, and that alone must bring the axis
    // back to zero and produce the release edge.
    input.SetPadState(0, PadState{});
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    EXPECT_TRUE(P0().GetButtonUp("Fire"));
}

TEST_F(ActionsTest, MouseLooksOnlyWhileTheSecondaryButtonIsHeld) {
    input.MouseMoveEvent(Vec2(500, 500), Vec2(10, -4));
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("CamX"), 0.f);

    // Button 1 is the secondary one. The same movement was ignored a moment ago, so only holding
    // this button makes the difference.
    input.MouseButtonEvent(1, true);
    input.MouseMoveEvent(Vec2(510, 496), Vec2(10, -4));
    Frame();
    EXPECT_NEAR(P0().GetAxisRaw("CamX"), 0.5f, 1e-6f);  // 10 px x 0.05
    EXPECT_NEAR(P0().GetAxisRaw("CamY"), -0.2f, 1e-6f);
    Frame();  // no movement this frame
    // Mouse movement counts for one frame only, unlike a fed value: the button is still held, yet
    // the axis returns to zero.
    EXPECT_EQ(P0().GetAxisRaw("CamX"), 0.f);
    EXPECT_EQ(input.mouseDelta(), Vec2(0.f));
}

TEST_F(ActionsTest, RawKeysAndPrimaryPointerThroughTheFacade) {
    std::string trace;
    for (int n = 0; n < 5; ++n) {
        if (n == 1) input.KeyEvent(Key::L, true);
        if (n == 3) input.KeyEvent(Key::L, false);
        Frame();
        trace += Input::GetKeyDown(Key::L) ? 'D' : Input::GetKeyUp(Key::L) ? 'U' : Input::GetKey(Key::L) ? 'h' : '.';
    }
    EXPECT_EQ(trace, ".DhU.");

    // A mouse click and a touch are both the primary pointer, "Fire1".
    input.MouseButtonEvent(0, true);
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetPlayer(0)->GetButtonDown("Fire1"));
    input.MouseButtonEvent(0, false);
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));

    // PointerDown returns false when no control takes the pointer. Such a pointer then acts as the
    // primary mouse button and also sets the mouse position.
    EXPECT_FALSE(input.PointerDown(0, Vec2(300, 400)));  // no touch control there
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mousePosition(), Vec2(300, 400));
    // This has to hold before GetTouch(0) is dereferenced below.
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0)->phase, TouchPhase::Began);
    input.PointerMove(0, Vec2(310, 400));
    Frame();
    EXPECT_EQ(Input::GetTouch(0)->phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0)->deltaPosition, Vec2(10, 0));
    input.PointerUp(0, Vec2(310, 400));
    // An ended touch stays in the list for one frame so that its last phase can be read, and is
    // dropped on the next.
    Frame();
    EXPECT_EQ(Input::GetTouch(0)->phase, TouchPhase::Ended);
    EXPECT_TRUE(P0().GetButtonUp("Fire1"));
    Frame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(ActionsTest, UnknownActionReadsZeroAndIsReportedOnce) {
    // The capture has to exist before the first access, because only that one logs. The three
    // calls below share one name and give one warning between them, while each returns a neutral
    // value or false.
    LogCapture log;
    EXPECT_EQ(P0().GetAxis("Afterburner"), 0.f);
    EXPECT_FALSE(P0().GetButton("Afterburner"));
    EXPECT_FALSE(P0().SetAxisRaw("Afterburner", 1.f));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
    EXPECT_TRUE(log.Contains("Afterburner", LogLevel::Warning));
}

// This test does without the fixture, so the engine has no input module. The facade then answers
// with null, false or zero, and loading a script fails with that reason whatever the file name.
TEST(InputFacade, WithoutAModuleEverythingReadsAsNothing) {
    Engine engine;
    EXPECT_EQ(Input::GetPlayer(0), nullptr);
    EXPECT_FALSE(Input::GetKey(Key::Escape));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::touchCount(), 0);
    std::string error;
    EXPECT_FALSE(LoadInputScript("whatever.json", &error));
    EXPECT_NE(error.find("no input module"), std::string::npos) << error;
}

// Covers both orders of destruction. In the first block the module dies first and must leave the
// engine, which then still runs frames. In the second the engine dies first, and the module must
// remain usable and be destroyed without it.
TEST(InputModuleLifetime, RemovesItselfFromALiveEngineAndOutlivesADeadOne) {
    Engine engine;
    {
        InputModule input;
        input.Install(engine);
        EXPECT_EQ(engine.FindModule<InputModule>(), &input);
    }
    EXPECT_EQ(engine.FindModule<InputModule>(), nullptr);
    engine.RunFrames(2, kDt);

    InputModule outlives;
    {
        Engine shortLived;
        outlives.Install(shortLived);
        shortLived.RunFrames(1, kDt);
    }
    EXPECT_NE(outlives.GetPlayer(0), nullptr);
}

} // namespace
} // namespace vel::testing
