// A headless game taps the UI through the input module: taps whose finger goes down and up
// between two frames (scripted, or a fast finger) press the button every time.
#include <gtest/gtest.h>

#include "app/GameModules.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/ui/Controls.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Plays scripted pointer and mouse events into a headless engine and counts the button's onClick
// calls. Each case gets a fresh engine, modules and preferences, loads this one-button scene,
// plays its script and runs eight frames. The count must match even when press and release share a
// frame, which code looking only at the state at a frame's end would miss.
const char* kButtonScene = R"({"entities": [
  {"name": "C", "components": [{"type": "Canvas"}, {"type": "CanvasScaler", "matchWidthOrHeight": 0.5}], "children": [
    {"name": "Go", "components": [
      {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
       "anchoredPosition": [0, 0], "sizeDelta": [300, 300]},
      {"type": "Image"}, {"type": "Button"}]}]},
  {"name": "ES", "components": [{"type": "EventSystem"}]}]})";

TEST(FrameTaps, EveryScriptedTapPressesTheButtonEvenWithinOneFrame) {
    struct Case {
        const char* what;
        InputScript script;
        int clicks;
    };
    auto tap = [](InputScript& s, long long frame, PointerPhase phase) {
        s.Pointer(ScriptTime::Frame(frame), 0, phase, {100.f, 100.f});
    };
    // The scripts start empty and are filled below by index, so reordering these rows means
    // changing the indices too.
    Case cases[] = {{"a tap held for a frame", {}, 1}, {"a tap within one frame", {}, 1}, {"two taps within one frame", {}, 2},
                    {"a mouse click within one frame", {}, 1}};
    tap(cases[0].script, 2, PointerPhase::Down);
    tap(cases[0].script, 3, PointerPhase::Up);
    tap(cases[1].script, 2, PointerPhase::Down);
    tap(cases[1].script, 2, PointerPhase::Up);
    // Down, up, down, up all land on frame 2: the finger ends where it began, yet two clicks are
    // expected.
    for (PointerPhase p : {PointerPhase::Down, PointerPhase::Up, PointerPhase::Down, PointerPhase::Up})
        tap(cases[2].script, 2, p);
    // The mouse rests at the lower left corner, on the button.
    cases[3].script.MouseButton(ScriptTime::Frame(2), 0, true).MouseButton(ScriptTime::Frame(2), 0, false);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempPrefs prefs;
        Engine engine;
        GameModules modules;
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        ASSERT_TRUE(modules.Install(engine, {}, &err)) << err;
        ASSERT_NE(engine.scenes().LoadSceneText("Taps", kButtonScene, LoadSceneMode::Single), nullptr);
        auto* button = FindEntity("C/Go")->GetComponent<Button>();
        int clicks = 0;
        button->onClick.AddListener([&] { ++clicks; });
        // The script goes in before any frame runs; eight frames leave room for its last event, on
        // frame 3.
        modules.input()->PlayScript(c.script);
        engine.RunFrames(8, 1.f / 60.f);
        EXPECT_EQ(clicks, c.clicks);
        // Scenes close first, while the modules and the counter captured by the listener still
        // exist.
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
}

} // namespace
} // namespace vel
