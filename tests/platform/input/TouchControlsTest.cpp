// On-screen touch controls driven by synthetic pointer events.
#include "InputTestUtil.h"

namespace vel::testing {
namespace {

// Places a stick and a button on the reference screen of 1920 x 1080 and drives them with pointer
// events. Positions are in pixels from the bottom-left corner, and most tests go through the input
// module, which picks the control under the pointer and feeds its actions to player 0.
class TouchControlsTest : public InputTest {
protected:
    // A stick centred 300 px right and 300 px up from the bottom-left corner, 400 px wide.
    TouchJoystick* MakeStick(const char* name = "Stick") {
        auto* s = Entity::Create(name)->AddComponent<TouchJoystick>();
        s->anchor = {0.f, 0.f};
        s->position = {300.f, 300.f};
        s->size = {400.f, 400.f};
        s->axisX = "Roll";
        s->axisY = "Pitch";
        // The knob's travel is shorter than the rectangle's half width of 200, so the stick can be
        // grabbed outside its travel.
        s->radius = 100.f;
        s->deadZone = 0.1f;
        return s;
    }
    // The fire button, 200 px square, centred 200 px in from the bottom-right corner.
    TouchButton* MakeFire() {
        auto* b = Entity::Create("b_Fire")->AddComponent<TouchButton>();
        b->anchor = {1.f, 0.f};
        // The position counts from the anchor corner, here the bottom right: 1920 - 200 = 1720.
        // The button therefore covers x 1620 to 1820 and y 100 to 300.
        b->position = {-200.f, 200.f};
        b->size = {200.f, 200.f};
        b->buttonName = "Fire";
        return b;
    }
};

TEST_F(TouchControlsTest, RectangleScalesFromTheReferenceScreen) {
    TouchButton* b = MakeFire();
    // Positions and sizes are multiplied by the smaller of width / 1920 and height / 1080. For 960
    // x 540 that is 0.5, so the centre is at 960 - 100 = 860. For 2400 x 1080 it is 1, and the
    // button only moves with its corner to 2400 - 200 = 2200.
    struct Case {
        Vec2 screen;
        Vec2 centre, size;
    } cases[] = {
        {{1920, 1080}, {1720, 200}, {200, 200}},
        {{960, 540}, {860, 100}, {100, 100}},
        {{2400, 1080}, {2200, 200}, {200, 200}},  // wider screen: scaled by height
        {{1920, 2160}, {1720, 200}, {200, 200}},  // taller screen: scaled by width
    };
    for (const auto& c : cases) {
        input.SetScreenSize(c.screen);
        // No frame runs in between: the rectangle follows the screen size at once.
        ScreenRect r = b->Rect();
        EXPECT_EQ(r.Center(), c.centre) << c.screen.x << "x" << c.screen.y;
        EXPECT_EQ(r.Size(), c.size) << c.screen.x << "x" << c.screen.y;
    }
}

TEST_F(TouchControlsTest, ADrawnControlListensWhereItIsDrawnAndItsTravelScalesWithIt) {
    TouchJoystick* stick = MakeStick();
    // Drawn at half its reference size, centred at (150, 150): the layout says so, whatever
    // the reference rule would give.
    input.SetTouchLayout([stick](const TouchControl& c, ScreenRect& drawn) {
        if (&c != stick) return false;
        drawn = {{50.f, 50.f}, {250.f, 250.f}};
        return true;
    });
    EXPECT_EQ(stick->Rect().Center(), Vec2(150.f, 150.f));
    // The scale is the drawn width over the reference width, 200 / 400, and it shortens the knob's
    // travel from 100 to 50 px.
    EXPECT_FLOAT_EQ(stick->layoutScale(), 0.5f);
    EXPECT_EQ(input.touchControls().HitTest({60.f, 60.f}), stick);
    EXPECT_EQ(input.touchControls().HitTest({300.f, 300.f}), nullptr) << "the reference centre is not drawn on";
    ASSERT_TRUE(input.PointerDown(0, {150.f, 150.f}));
    input.PointerMove(0, {200.f, 150.f}); // 50 px: the whole travel of a radius of 100 drawn at half size
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Roll"), 1.f);
    EXPECT_EQ(stick->knobOffset(), Vec2(50.f, 0.f));
    MakeFire();
    EXPECT_EQ(input.touchControls().HitTest({1720.f, 200.f})->entity().Name(), "b_Fire")
        << "a control the layout does not draw keeps the reference rule";
}

TEST_F(TouchControlsTest, JoystickMovesItsAxesAndReturnsToCentreOnRelease) {
    TouchJoystick* stick = MakeStick();
    const Vec2 centre(300, 300);
    ASSERT_TRUE(input.PointerDown(3, centre));
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
    EXPECT_TRUE(stick->held());

    // The expected values are the offset divided by the radius, before the dead zone comes off. An
    // offset of 50 gives 0.5, which then reads as (0.5 - 0.1) / 0.9 = 0.444. The dead zone works
    // on each axis by itself: 5 and 8 px give 0.05 and 0.08, both below 0.1.
    struct Case {
        Vec2 offset;
        float roll, pitch;
    } cases[] = {
        {{50, 0}, 0.5f, 0.f},       // half the radius
        {{5, -8}, 0.f, 0.f},        // inside the dead zone on both axes
        {{0, -100}, 0.f, -1.f},
        {{300, 0}, 1.f, 0.f},       // beyond the radius: clamped, even outside the rectangle
        {{60, 80}, 0.6f, 0.8f},
    };
    for (const auto& c : cases) {
        input.PointerMove(3, centre + c.offset);
        Frame();
        SCOPED_TRACE(std::to_string(c.offset.x) + "," + std::to_string(c.offset.y));
        // The stick's dead zone (0.1) is taken off and the rest rescaled; the raw value has no other.
        auto stickValue = [](float v) { return v == 0.f ? 0.f : std::copysign((std::fabs(v) - 0.1f) / 0.9f, v); };
        EXPECT_NEAR(P0().GetAxisRaw("Roll"), stickValue(c.roll), 1e-5f);
        EXPECT_NEAR(P0().GetAxisRaw("Pitch"), stickValue(c.pitch), 1e-5f);
        // The knob is held to the radius by its length, not by each axis, so it stays inside a
        // circle.
        EXPECT_LE(Vector2::Magnitude(stick->knobOffset()), 100.f + 1e-4f);
    }

    input.PointerUp(3, centre + Vec2(60, 80));
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    EXPECT_EQ(stick->knobOffset(), Vec2(0.f));
    EXPECT_FALSE(stick->held());
}

TEST_F(TouchControlsTest, JoystickFollowsOnlyThePointerThatGrabbedIt) {
    TouchJoystick* stick = MakeStick();
    // Without a dead zone the value is simply the offset over the radius, so 50 px down reads as
    // -0.5. The calls go to the stick itself, past the router, to test its own handling of pointer
    // ids.
    stick->deadZone = 0.f;
    EXPECT_FALSE(stick->PointerDown(1, Vec2(900, 900)));  // outside
    EXPECT_TRUE(stick->PointerDown(1, Vec2(300, 300)));
    EXPECT_FALSE(stick->PointerDown(2, Vec2(310, 300)));  // already held
    stick->PointerMove(2, Vec2(400, 300));
    EXPECT_EQ(stick->value(), Vec2(0.f));
    stick->PointerMove(1, Vec2(300, 250));
    EXPECT_EQ(stick->value(), Vec2(0.f, -0.5f));
    // Letting go of a pointer that does not hold the stick must not release it.
    stick->PointerUp(2, Vec2(300, 250));
    EXPECT_TRUE(stick->held());
    stick->PointerUp(1, Vec2(300, 250));
    EXPECT_EQ(stick->value(), Vec2(0.f));
}

TEST_F(TouchControlsTest, ButtonDrivesItsButtonAndLetsGoWhenSlidOff) {
    MakeFire();
    // The return value says whether a control took the pointer. x = 1400 lies left of the button's
    // edge at 1620, so none does.
    EXPECT_FALSE(input.PointerDown(0, Vec2(1400, 200)));  // beside it
    Frame();
    EXPECT_FALSE(P0().GetButton("Fire"));
    input.PointerUp(0, Vec2(1400, 200));

    std::string trace;
    auto step = [&] {
        Frame();
        trace += P0().GetButtonDown("Fire") ? 'D' : P0().GetButtonUp("Fire") ? 'U' : P0().GetButton("Fire") ? 'h' : '.';
    };
    EXPECT_TRUE(input.PointerDown(1, Vec2(1700, 150)));
    step();
    step();
    input.PointerMove(1, Vec2(1750, 250));  // still on it
    step();
    input.PointerMove(1, Vec2(1500, 250));  // slid off
    step();
    input.PointerMove(1, Vec2(1720, 200));  // back on
    step();
    input.PointerUp(1, Vec2(1720, 200));
    step();
    step();
    // Sliding off releases the button but the pointer stays captured, so coming back presses it
    // again without a new PointerDown. That is the second 'D'; the last 'U' is the real release.
    EXPECT_EQ(trace, "DhhUDU.");
}

TEST_F(TouchControlsTest, StickAndButtonAtOnceWithTwoFingers) {
    MakeStick();
    MakeFire();
    EXPECT_TRUE(input.PointerDown(0, Vec2(300, 300)));
    EXPECT_TRUE(input.PointerDown(1, Vec2(1720, 200)));
    input.PointerMove(0, Vec2(300, 400));
    Frame();
    EXPECT_GT(P0().GetAxisRaw("Pitch"), 0.99f);
    EXPECT_TRUE(P0().GetButtonDown("Fire"));
    // Finger 0 wanders over the fire button: it stays with the stick.
    input.PointerMove(0, Vec2(1720, 200));
    input.PointerUp(1, Vec2(1720, 200));
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Fire"));
    // The finger is now 1420 px right of the stick's centre and 100 px below it. Cut to the radius
    // that leaves about 0.998 sideways, or 0.997 after the dead zone, hence the loose bound.
    EXPECT_GT(P0().GetAxisRaw("Roll"), 0.99f);
}

TEST_F(TouchControlsTest, MouseActsAsATouchOnDesktop) {
    MakeFire();
    input.MouseMoveEvent(Vec2(1720, 200), Vec2(0.f));
    input.MouseButtonEvent(0, true);
    Frame();
    EXPECT_TRUE(P0().GetButtonDown("Fire"));
    EXPECT_TRUE(P0().GetButtonDown("Fire1"));
    input.MouseMoveEvent(Vec2(1000, 200), Vec2(-720, 0));
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Fire"));
    // "Fire1" follows the mouse button wherever the pointer is, while "Fire" comes from the touch
    // button and ends when the pointer leaves it.
    EXPECT_TRUE(P0().GetButton("Fire1"));
    input.MouseButtonEvent(0, false);
    Frame();
    EXPECT_TRUE(P0().GetButtonUp("Fire1"));
}

TEST_F(TouchControlsTest, RouterPicksTheTopmostEnabledControl) {
    TouchButton* lower = MakeFire();
    TouchButton* upper = MakeFire();
    upper->buttonName = "CMD";
    TouchControlRouter& router = input.touchControls();
    // Both buttons cover the same spot, and the one made later wins.
    EXPECT_EQ(router.HitTest(Vec2(1720, 200)), upper);
    EXPECT_EQ(router.HitTest(Vec2(100, 1000)), nullptr);
    upper->SetEnabled(false);
    EXPECT_EQ(router.HitTest(Vec2(1720, 200)), lower);
    upper->SetEnabled(true);  // enabled again: on top again
    EXPECT_EQ(router.HitTest(Vec2(1720, 200)), upper);
    // Switching off the whole entity takes its control out of the router just as disabling the
    // component does, so only one is left in the list.
    upper->entity().SetActive(false);
    EXPECT_EQ(router.HitTest(Vec2(1720, 200)), lower);
    EXPECT_EQ(router.Controls().size(), 1u);
}

TEST_F(TouchControlsTest, DisablingAHeldControlReleasesItsActions) {
    TouchJoystick* stick = MakeStick();
    TouchButton* fire = MakeFire();
    ASSERT_TRUE(input.PointerDown(0, Vec2(300, 300)));
    input.PointerMove(0, Vec2(400, 300));
    ASSERT_TRUE(input.PointerDown(1, Vec2(1720, 200)));
    Frame();
    ASSERT_GT(P0().GetAxisRaw("Roll"), 0.99f);
    ASSERT_TRUE(P0().GetButton("Fire"));
    stick->entity().SetActive(false);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
    // Pointer 0 was never lifted, so the router has to forget the capture itself; otherwise later
    // moves would go to a control that is switched off.
    EXPECT_EQ(input.touchControls().Captor(0), nullptr);
    EXPECT_TRUE(P0().GetButton("Fire"));

    Destroy(&fire->entity());  // takes effect at the end of the next frame
    // The first frame ends with the destruction, and the second lets the player see the button
    // released. The fire pointer must not be used after this.
    Frames(2);
    EXPECT_FALSE(P0().GetButton("Fire"));
    EXPECT_EQ(input.touchControls().Captor(1), nullptr);
}

TEST_F(TouchControlsTest, ControlsShareTheTagAndTheFireButtonIsFoundByName) {
    MakeStick();
    MakeFire();
    // Neither helper sets a tag, so the controls give it to their entities themselves. The search
    // by name below does not depend on the order of the result.
    std::vector<Entity*> controls = FindEntitiesWithTag(kTouchControlTag);
    ASSERT_EQ(controls.size(), 2u);
    auto fire = std::find_if(controls.begin(), controls.end(), [](Entity* e) { return e->Name() == "b_Fire"; });
    ASSERT_NE(fire, controls.end());
    EXPECT_NE((*fire)->GetComponent<TouchButton>(), nullptr);
}

TEST_F(TouchControlsTest, ScriptedPointerEventsPressTheFireButtonHeadless) {
    MakeFire();
    input.PlayScript(InputScript()
                         .Pointer(ScriptTime::Frame(1), 0, PointerPhase::Down, Vec2(1720, 200))
                         .Pointer(ScriptTime::Frame(3), 0, PointerPhase::Up, Vec2(1720, 200)));
    std::string trace;
    for (int n = 0; n < 5; ++n) {
        Frame();
        trace += P0().GetButtonDown("Fire") ? 'D' : P0().GetButtonUp("Fire") ? 'U' : P0().GetButton("Fire") ? 'h' : '.';
    }
    // Scripted pointers take the same route as real ones: down in frame 1, held in 2, up in 3.
    EXPECT_EQ(trace, ".DhU.");
}

TEST_F(TouchControlsTest, ControlsAreBuiltFromSceneData) {
    Scene* scene = engine.scenes().LoadSceneText("Controls", R"({"entities": [
        {"name": "b_Fire", "components": [{"type": "TouchButton", "buttonName": "Fire",
                                            "anchor": [1, 0], "position": [-200, 200], "size": [200, 200]}]},
        {"name": "LeftStick", "components": [{"type": "TouchJoystick", "axisX": "Roll", "axisY": "Pitch",
                                               "radius": 120, "deadZone": 0, "position": [300, 300]}]}]})",
                                                  LoadSceneMode::Additive);
    ASSERT_NE(scene, nullptr);
    // An empty list of issues shows that the component types and property names in the text were
    // all recognised.
    EXPECT_TRUE(scene->issues().empty());
    EXPECT_TRUE(input.PointerDown(0, Vec2(1720, 200)));
    EXPECT_TRUE(input.PointerDown(1, Vec2(300, 300)));
    // The stick's text leaves out anchor and size, so the press at (300, 300) also relies on their
    // defaults. The move gives -60 / 120 = -0.5 with no dead zone to take off.
    input.PointerMove(1, Vec2(240, 300));
    Frame();
    EXPECT_TRUE(P0().GetButton("Fire"));
    EXPECT_NEAR(P0().GetAxisRaw("Roll"), -0.5f, 1e-5f);
}

} // namespace
} // namespace vel::testing
