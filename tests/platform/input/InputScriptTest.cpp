// Scripted input: files, timing in seconds and frames, and the routes events take.
#include "platform/core/Time.h"
#include "InputTestUtil.h"

namespace vel::testing {
namespace {

using InputScriptTest = InputTest;

// Frames in the tests last 0.1 s, so these times fall on frames 0, 5, 7 and 10. The Throttle and
// Escape events have no matching event that undoes them, which lets the test see what a script
// leaves behind.
const char* const kExample = R"({"events": [
  // comments are allowed
  {"t": 0.0, "axis": "Throttle", "value": 1},
  {"t": 0.5, "button": "Fire", "down": true},
  {"t": 0.7, "button": "Fire", "down": false},
  {"t": 1.0, "key": "Escape", "down": true}
]})";

TEST_F(InputScriptTest, FileDrivesActionsAndKeysOnTime) {
    TempDir dir;
    std::string path = dir.Write("flight.json", kExample);
    std::string error;
    ASSERT_TRUE(LoadInputScript(path, &error)) << error;
    EXPECT_TRUE(input.scriptRunning());

    std::string fire, escape;
    // Twelve frames reach one past the last event, which is due in frame 10, so the trace also
    // shows the frame after the key press.
    for (int n = 0; n <= 11; ++n) {
        Frame();  // frame n is n * 0.1 s into the script
        EXPECT_FLOAT_EQ(P0().GetAxisRaw("Throttle"), 1.f) << n;
        // GetButton is already true in the frame of the press, so the Down and Up queries have to
        // be asked first or the 'D' would read as 'h'.
        fire += P0().GetButtonDown("Fire") ? 'D' : P0().GetButtonUp("Fire") ? 'U' : P0().GetButton("Fire") ? 'h' : '.';
        escape += Input::GetKeyDown(Key::Escape) ? 'D' : Input::GetKey(Key::Escape) ? 'h' : '.';
    }
    // The press at 0.5 s gives 'D' at index 5, the hold gives 'h' at 6, and the release at 0.7 s
    // gives 'U' at 7.
    EXPECT_EQ(fire, ".....DhU....");
    EXPECT_EQ(escape, "..........Dh");
    // The script counts as finished once its last event has been played, although the values it
    // set are still in force.
    EXPECT_FALSE(input.scriptRunning());

    // Values hold after the script has run out, until it is stopped.
    Frames(3);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Throttle"), 1.f);
    // Stopping is what takes the scripted values away, and the axis reads 0 from the next frame
    // on.
    input.StopScript();
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Throttle"), 0.f);
}

// With a sensitivity of 3 per second and frames of 0.1 s, the smoothed value climbs 0.3 a frame:
// 0.3, then 0.6. In frame 2 gravity could take off another 0.3, but the value stops at the new
// target of 0.5 and does not drop past it. The raw value has no smoothing and jumps straight to
// 0.5.
TEST_F(InputScriptTest, ScriptedValuesAreSmoothedLikeKeys) {
    UseStickMap(3.f, 3.f);
    input.PlayScript(InputScript().Axis(ScriptTime::Frame(0), "Stick", 1.f).Axis(ScriptTime::Frame(2), "Stick", 0.5f));
    Frame();
    EXPECT_NEAR(P0().GetAxis("Stick"), 0.3f, 1e-5f);
    Frame();
    EXPECT_NEAR(P0().GetAxis("Stick"), 0.6f, 1e-5f);
    Frame();  // target 0.5 lies below the value: it falls by gravity
    EXPECT_NEAR(P0().GetAxis("Stick"), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Stick"), 0.5f);
}

TEST_F(InputScriptTest, FramesCountFromTheFirstFrameAfterTheScriptIsSet) {
    Frames(5);  // time already running before the script
    // Both ways of timing start at zero in the next Frame() call: frame 3 is the fourth call, and
    // 0.2 s falls on the third. If the five earlier frames counted, both buttons would read as
    // held from the first character on.
    input.PlayScript(InputScript().Button(ScriptTime::Frame(3), "Gear", true).Button(ScriptTime::Seconds(0.2), "CMD", true));
    std::string gear, cmd;
    for (int n = 0; n < 5; ++n) {
        Frame();
        gear += P0().GetButton("Gear") ? 'h' : '.';
        cmd += P0().GetButton("CMD") ? 'h' : '.';
    }
    EXPECT_EQ(gear, "...hh");
    EXPECT_EQ(cmd, "..hhh");
}

TEST_F(InputScriptTest, ScriptTimeRunsWhileTheGameIsPaused) {
    Time::SetTimeScale(0.f);
    input.PlayScript(InputScript().KeyEvent(ScriptTime::Seconds(0.3), Key::P, true));
    // These three frames stand at 0, 0.1 and 0.2 s of script time, so the key is due only in the
    // fourth. A clock scaled by 0 would never get there.
    Frames(3);
    EXPECT_FALSE(input.GetKey(Key::P));
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::P));
}

TEST_F(InputScriptTest, PressAndReleaseInOneFrameReadsDownThenUp) {
    // Both events lie between frame 2 at 0.2 s and frame 3 at 0.3 s, so they come due together in
    // frame 3. The release shows one frame later, as 'U' at index 4, because a press and release
    // taken in the same frame would otherwise leave no press for the game to read.
    input.PlayScript(InputScript()
                         .Button(ScriptTime::Seconds(0.21), "Fire", true)
                         .Button(ScriptTime::Seconds(0.25), "Fire", false));
    std::string fire;
    for (int n = 0; n < 6; ++n) {
        Frame();
        fire += P0().GetButtonDown("Fire") ? 'D' : P0().GetButtonUp("Fire") ? 'U' : P0().GetButton("Fire") ? 'h' : '.';
    }
    EXPECT_EQ(fire, "...DU.");
}

TEST_F(InputScriptTest, OtherPlayersAndUnknownActions) {
    // The map has two players and only the action "Roll", so the script's "Rudder" and its player
    // 5 do not exist in it. Both events must pass without effect.
    ASSERT_TRUE(input.LoadMapText(R"({"players": 2, "actions": [{"name": "Roll"}]})", "two.json").Clean());
    input.PlayScript(InputScript()
                         .Axis(ScriptTime::Seconds(0), "Roll", -0.5f, 1)
                         .Axis(ScriptTime::Seconds(0), "Rudder", 1.f)
                         .Axis(ScriptTime::Seconds(0), "Roll", 1.f, 5));
    Frame();
    EXPECT_FLOAT_EQ(input.GetPlayer(1)->GetAxisRaw("Roll"), -0.5f);
    // Neither the value for player 1 nor the one for the missing player 5 may end up with player
    // 0.
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
}

TEST(InputScriptParse, BadEventsNameTheFileThePlaceAndTheReason) {
    // Each text breaks one rule, and the message has to name both the spot and the rule. The two
    // strings are searched for as parts of the message, so the wording around them can change
    // without breaking the test.
    struct Case {
        const char* text;
        const char* place;
        const char* reason;
    } cases[] = {
        {R"({"events": [{"axis": "Roll", "value": 1}]})", "/events/0", "either \"t\""},
        {R"({"events": [{"t": 0, "frame": 2, "axis": "Roll", "value": 1}]})", "/events/0", "either \"t\""},
        {R"({"events": [{"t": -1, "axis": "Roll", "value": 1}]})", "/events/0/t", "start at 0"},
        {R"({"events": [{"t": 0, "axis": "Roll"}]})", "/events/0/value", "missing"},
        {R"({"events": [{"t": 0, "button": "Fire", "down": 1}]})", "/events/0/down", "true or false"},
        {R"({"events": [{"t": 0, "axis": "Roll", "value": 1}, {"frame": 1.5, "key": "Escape", "down": true}]})",
         "/events/1/frame", "whole number"},
        {R"({"events": [{"t": 0, "key": "Esc", "down": true}]})", "/events/0/key", "unknown key 'Esc'"},
        {R"({"events": [{"t": 0, "mouseButton": 4, "down": true}]})", "/events/0/mouseButton", "0, 1 and 2"},
        {R"({"events": [{"t": 0, "pointer": 0, "phase": "tap", "x": 1, "y": 2}]})", "/events/0/phase",
         "'tap'"},
        {R"({"events": [{"t": 0, "wiggle": true}]})", "/events/0", "needs one of"},
        {R"({"events": [3]})", "/events/0", "event object"},
        {R"({"frames": []})", "", "list \"events\""},
        {R"({"events": [)", "line 1, column 13", "syntax error"},
        {"{\"events\": [\n {\"t\": 1e400, \"axis\": \"Roll\", \"value\": 1}]}", "line 2, column 8", "1e400"},
        {R"({"events": [{"t": 0, "axis": "Roll", "value": 1e39}]})", "/events/0/value", "out of range"},
        {R"({"events": [{"t": 0, "pointer": 0, "phase": "down", "x": -1e300, "y": 2}]})", "/events/0/x",
         "out of range"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.text, "s.json", &error).has_value()) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this demands
        // that the message begins with the file name.
        EXPECT_EQ(error.rfind("s.json: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.place), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    // A file that cannot be opened is reported the same way as bad text: no script, and the reason
    // in the error string.
    EXPECT_FALSE(InputScript::LoadFile("/nonexistent/script.json", &error).has_value());
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(InputScriptParse, ReadsEveryKindOfEvent) {
    std::string error;
    auto s = InputScript::Parse(R"({"events": [
        {"t": 0.25, "axis": "Roll", "value": -0.5, "player": 1},
        {"frame": 4, "button": "Fire", "down": true},
        {"t": 1, "key": "LeftShift", "down": false},
        {"t": 2, "mouseButton": 1, "down": true},
        {"t": 3, "pointer": 2, "phase": "move", "x": 10.5, "y": 20}]})",
                                "kinds.json", &error);
    ASSERT_TRUE(s.has_value()) << error;
    // The checks below index the list in file order, so a wrong count has to end the test here.
    ASSERT_EQ(s->events.size(), 5u);
    using K = InputScriptEvent::Kind;
    const auto& e = s->events;
    EXPECT_EQ(e[0].kind, K::Axis);
    // An event is timed either in seconds or in frames, and the parser keeps whichever the file
    // gave: seconds here, a frame number for the Fire event.
    EXPECT_DOUBLE_EQ(e[0].at.seconds, 0.25);
    EXPECT_EQ(e[0].player, 1);
    EXPECT_FLOAT_EQ(e[0].value, -0.5f);
    EXPECT_EQ(e[1].kind, K::Button);
    EXPECT_EQ(e[1].at.frame, 4);
    EXPECT_TRUE(e[1].down);
    EXPECT_EQ(e[2].kind, K::Key);
    EXPECT_EQ(e[2].key, Key::LeftShift);
    EXPECT_FALSE(e[2].down);
    EXPECT_EQ(e[3].kind, K::MouseButton);
    EXPECT_EQ(e[3].mouseButton, 1);
    EXPECT_EQ(e[4].kind, K::Pointer);
    EXPECT_EQ(e[4].pointerId, 2);
    EXPECT_EQ(e[4].phase, PointerPhase::Move);
    EXPECT_EQ(e[4].position, Vec2(10.5f, 20.f));
}

} // namespace
} // namespace vel::testing
