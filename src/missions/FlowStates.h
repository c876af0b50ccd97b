#pragma once
// Landmarks of the start-up and scene flow, so scripted runs (screenshots, smoke runs) can
// step frames until the game shows a given screen.
namespace vel {

class Engine;

enum class FlowState {
    Splash,        // the start-up splash is up
    StartupBar,    // the splash's bar is past the timed steps: scenes are loading behind it
    MainMenu,      // the splash is gone and the main menu is loaded
    LoadingScreen, // the scene-change loading screen is showing
};

bool InFlowState(FlowState state);
// Runs frames of `dt` until the state holds after a frame. Returns the frames run, or -1
// when it did not hold within `maxFrames`.
int RunUntilFlowState(Engine& engine, FlowState state, float dt, int maxFrames);

} // namespace vel
