// The input map file: the shipped one, broken ones, and what stays usable.
#include <cmath>

#include "platform/core/Log.h"
#include "InputTestUtil.h"

namespace vel::testing {
namespace {

using InputMapTest = InputTest;

// These names must exist in the shipped map with the matching type. Further actions in the file do
// not fail the test, but renaming or removing one of these does.
const char* const kAxes[] = {"Throttle", "Roll", "Pitch", "Yaw", "CamX", "CamY"};
const char* const kButtons[] = {"Gear", "Brake", "Fire", "CMD", "CamSwitch", "WeaponToggle", "Fire1"};

TEST_F(InputMapTest, ShippedMapLoadsCleanAndDefinesTheGameActions) {
    // Clean is a stricter demand than loaded: a map with skipped entries still loads, as the tests
    // of bad entries show, but the shipped one may not report a single issue.
    MapLoadResult r = input.LoadContentMap();
    EXPECT_TRUE(r.Clean()) << r.ToText();
    for (const char* name : kAxes) {
        const ActionDef* a = input.map().Find(name);
        // The assertion stops the test here on a missing action, since the pointer is dereferenced
        // right after.
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->type, ActionType::Axis) << name;
        EXPECT_FALSE(a->bindings.empty()) << name;
    }
    for (const char* name : kButtons) {
        const ActionDef* a = input.map().Find(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->type, ActionType::Button) << name;
        EXPECT_FALSE(a->bindings.empty()) << name;
    }
}

TEST_F(InputMapTest, BuiltInDefaultsAreTheShippedMap) {
    // The file is read into a separate map, so the module's own map plays no part in the
    // comparison.
    InputMap shipped;
    MapLoadResult r = LoadInputMapFile(engine.contentRoot() + "/input/InputMap.json", shipped);
    ASSERT_TRUE(r.Clean()) << r.ToText();
    const InputMap& builtIn = InputMap::BuiltIn();
    ASSERT_EQ(builtIn.actions.size(), shipped.actions.size());
    // Actions are compared by index, so their order has to match as well as their names. A change
    // to the shipped file's actions, number of bindings, sensitivity or gravity needs the same
    // change in the built-in map.
    for (size_t i = 0; i < shipped.actions.size(); ++i) {
        const ActionDef &a = builtIn.actions[i], &b = shipped.actions[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.bindings.size(), b.bindings.size()) << b.name;
        EXPECT_EQ(a.settings.sensitivity, b.settings.sensitivity) << b.name;
        EXPECT_EQ(a.settings.gravity, b.settings.gravity) << b.name;
    }
}

TEST_F(InputMapTest, SyntaxErrorNamesFileAndPlaceAndKeepsTheCurrentMap) {
    TempDir dir;
    // The doubled comma sits on the third line of the text, which is where the reported place must
    // point.
    std::string path = dir.Write("Broken.json", "{\n  \"actions\": [\n    {\"name\": \"Pitch\",, }\n  ]\n}\n");
    LogCapture log;
    MapLoadResult r = input.LoadMap(path);
    EXPECT_FALSE(r.loaded);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].file, path);
    // A search with rfind from position 0 matches only at the start, so this is a prefix test: the
    // line is fixed and the column is left open.
    EXPECT_EQ(r.issues[0].place.rfind("line 3, column", 0), 0u) << r.issues[0].place;
    EXPECT_NE(r.issues[0].reason.find("syntax error"), std::string::npos) << r.issues[0].reason;
    EXPECT_TRUE(log.Contains(path, LogLevel::Warning));

    // The built-in map is still in force.
    input.KeyEvent(Key::W, true);
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), 1.f);
    EXPECT_TRUE(P0().HasAction("WeaponToggle"));
}

TEST_F(InputMapTest, MissingFileAndWrongTopLevelAreNotUsed) {
    MapLoadResult missing = input.LoadMap("/nonexistent/InputMap.json");
    EXPECT_FALSE(missing.loaded);
    ASSERT_EQ(missing.issues.size(), 1u);
    EXPECT_EQ(missing.issues[0].file, "/nonexistent/InputMap.json");
    EXPECT_NE(missing.issues[0].reason.find("cannot open"), std::string::npos);

    // Three shapes fail as a whole: a list at the top, actions that are not a list, and no actions
    // at all. Each must leave at least one issue behind, and the map in use survives them all.
    for (const char* text : {"[1, 2]", "{\"actions\": 3}", "{}"}) {
        MapLoadResult r = input.LoadMapText(text, "top.json");
        EXPECT_FALSE(r.loaded) << text;
        EXPECT_FALSE(r.issues.empty()) << text;
    }
    EXPECT_TRUE(P0().HasAction("Fire"));
}

// How much is lost depends on the mistake. A bad binding or setting costs only itself, so Pitch,
// Gear and Yaw survive; a wrong type, a missing name or a repeated name costs the whole action.
// Yaw also shows that the type may be left out without an issue.
TEST_F(InputMapTest, BadEntriesAreReportedAndSkippedTheRestIsUsed) {
    const std::string text = R"({
      "players": 2,
      "colour": "red",
      "actions": [
        {"name": "Pitch", "type": "axis", "bindings": [{"key": "W"}, {"key": "Wubble"}, {"padAxis": "LeftZ"},
                                                      {"value": 1}, {"key": "S", "value": -1}]},
        {"name": "Fire", "type": "trigger"},
        {"type": "button"},
        {"name": "Gear", "type": "button", "deadZone": 2, "bindings": [{"key": "G"}]},
        {"name": "Pitch", "type": "button"},
        {"name": "Yaw", "sensitivity": "fast", "bindings": {"key": "E"}}
      ]})";
    MapLoadResult r = input.LoadMapText(text, "bad.json");
    ASSERT_TRUE(r.loaded);
    struct Expected {
        const char* place;
        const char* reason;
    } expected[] = {
        {"/actions/0/bindings/1/key", "unknown key 'Wubble'"},
        {"/actions/0/bindings/2/padAxis", "unknown game-pad axis 'LeftZ'"},
        {"/actions/0/bindings/3", "a binding needs one of"},
        {"/actions/1/type", "\"axis\" or \"button\""},
        {"/actions/2/name", "needs a name"},
        {"/actions/3/deadZone", "dead zone"},
        {"/actions/4/name", "defined twice"},
        {"/actions/5/sensitivity", "expected a number"},
        {"/actions/5/bindings", "expected a list"},
        {"/colour", "unknown field"},
    };
    // The sizes must agree before the loop indexes both lists together.
    ASSERT_EQ(r.issues.size(), std::size(expected)) << r.ToText();
    // The order of the issues is part of the check: they follow the actions and their bindings by
    // index, and the unknown top-level field comes last although it stands before the actions in
    // the text.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(r.issues[i].file, "bad.json");
        EXPECT_EQ(r.issues[i].place, expected[i].place) << r.issues[i].ToText();
        EXPECT_NE(r.issues[i].reason.find(expected[i].reason), std::string::npos) << r.issues[i].ToText();
    }

    EXPECT_EQ(input.playerCount(), 2);
    EXPECT_EQ(input.map().actions.size(), 3u); // Pitch, Gear, Yaw
    // The built-in map has a Fire action, so its absence shows that a loaded map replaces the
    // current one instead of being merged into it.
    EXPECT_FALSE(P0().HasAction("Fire"));
    // S is the binding after three bad ones, so -1 proves that reading went on past them. Gear
    // responds although its dead zone was rejected.
    input.KeyEvent(Key::S, true);
    input.KeyEvent(Key::G, true);
    Frame();
    EXPECT_FLOAT_EQ(P0().GetAxisRaw("Pitch"), -1.f);
    EXPECT_TRUE(P0().GetButtonDown("Gear"));
}

// Two limits are involved. 1e400 does not even fit a double, so the text fails as a whole and the
// place is a line and column; a number too large only for a float costs just its own field and is
// reported by path.
TEST_F(InputMapTest, NumbersTooLargeAreReportedNotThrown) {
    MapLoadResult r;
    EXPECT_NO_THROW(
        r = input.LoadMapText("{\"actions\": [\n  {\"name\": \"Pitch\", \"gravity\": 1e400}]}", "huge.json"));
    EXPECT_FALSE(r.loaded);
    ASSERT_EQ(r.issues.size(), 1u);
    // Column 32 is where the number itself begins on the second line.
    EXPECT_EQ(r.issues[0].place, "line 2, column 32");
    EXPECT_NE(r.issues[0].reason.find("1e400"), std::string::npos) << r.issues[0].reason;

    // Fits a double but not the float it is read into: that field is dropped, the rest is used.
    r = input.LoadMapText(R"({"actions": [{"name": "Pitch", "type": "axis", "sensitivity": 1e39,
                                           "bindings": [{"key": "W", "value": -1e300}, {"key": "S"}]}]})",
                          "wide.json");
    ASSERT_TRUE(r.loaded);
    // A float ends near 3.4e38, so both 1e39 and -1e300 are out of range and each gives one issue.
    ASSERT_EQ(r.issues.size(), 2u) << r.ToText();
    EXPECT_EQ(r.issues[0].place, "/actions/0/sensitivity");
    EXPECT_NE(r.issues[0].reason.find("out of range"), std::string::npos) << r.ToText();
    EXPECT_EQ(r.issues[1].place, "/actions/0/bindings/0/value");
    input.KeyEvent(Key::S, true);
    Frame();
    // The smoothed value is read because it depends on sensitivity: an infinite rate could show up
    // here. S has no value in the map, and the positive result shows that it then pushes the axis
    // upwards.
    EXPECT_TRUE(std::isfinite(P0().GetAxis("Pitch")));
    EXPECT_GT(P0().GetAxis("Pitch"), 0.f);
}

TEST_F(InputMapTest, EachPadFeedsItsOwnPlayer) {
    // Both players share one map, so the same two bindings exist for each and only the device
    // decides who is affected.
    ASSERT_TRUE(input.LoadMapText(R"({"players": 2, "actions": [
        {"name": "Fire", "type": "button", "bindings": [{"key": "Space"}, {"padButton": "A"}]}]})",
                                  "two.json")
                    .Clean());
    ASSERT_NE(input.GetPlayer(1), nullptr);
    // Valid player indexes end at the number of players minus one; beyond that the result is null,
    // not a new player.
    EXPECT_EQ(input.GetPlayer(2), nullptr);
    PadState pad;
    pad.connected = true;
    pad.buttons[size_t(PadButton::A)] = true;
    input.SetPadState(1, pad);
    input.KeyEvent(Key::Space, true);
    Frame();
    EXPECT_TRUE(input.GetPlayer(1)->GetButton("Fire"));
    EXPECT_TRUE(P0().GetButton("Fire"));
    // Both players read Fire as held until now. Letting go of the key while the pad button stays
    // down separates the two devices.
    input.KeyEvent(Key::Space, false);
    Frame();
    EXPECT_FALSE(P0().GetButton("Fire"));  // the keyboard is player 0's; pad 1 is not
    EXPECT_TRUE(input.GetPlayer(1)->GetButton("Fire"));
}

TEST(KeyNames, RoundTripAndRejectUnknown) {
    // The loop relies on the key values running without gaps from 1 up to Count, so a key added
    // before Count is covered automatically but needs a name that maps back to it.
    for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
        Key key = static_cast<Key>(k);
        auto back = KeyFromName(ToString(key));
        ASSERT_TRUE(back.has_value()) << ToString(key);
        EXPECT_EQ(*back, key);
    }
    // None is refused as a name, so a map cannot bind it.
    EXPECT_FALSE(KeyFromName("None").has_value());
    // Names are case-sensitive: maps use "Space", and the lower-case form is unknown.
    EXPECT_FALSE(KeyFromName("space").has_value());
    EXPECT_EQ(PadAxisFromName("RightTrigger"), PadAxis::RightTrigger);
    EXPECT_EQ(PadButtonFromName("DpadLeft"), PadButton::DpadLeft);
    EXPECT_FALSE(PadButtonFromName("Z").has_value());
}

} // namespace
} // namespace vel::testing
