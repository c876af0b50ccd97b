/*
 * Tells which start-up or menu screen is showing by looking at live scene objects, and steps the
 * engine until a wanted one appears.
 */
#include "missions/FlowStates.h"

#include "missions/SceneNames.h"
#include "missions/StartupManager.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/ui/Controls.h"

namespace vel {

bool InFlowState(FlowState state) {
    Engine* engine = Engine::Current();
    if (!engine) return false;
    auto* startup = FindObjectOfType<StartupManager>();
    switch (state) {
        case FlowState::Splash:
            return startup && startup->splashScreenCanvas && startup->splashScreenCanvas->activeInHierarchy();
        case FlowState::StartupBar:
            return startup && startup->loadingBar && startup->loadingBar->value() > 0.5f;
        case FlowState::MainMenu:
            // A loaded main menu is not enough, since StartupManager may still be present; it must
            // be gone too.
            return !startup && engine->scenes().GetSceneByName(SceneNames::MainMenu) != nullptr;
        case FlowState::LoadingScreen: {
            auto* ui = FindObjectOfType<UIManager>();
            return ui && ui->loadingScreen && ui->loadingScreen->activeInHierarchy();
        }
    }
    return false;
}

int RunUntilFlowState(Engine& engine, FlowState state, float dt, int maxFrames) {
    // InFlowState reads Engine::Current(), so the given engine is made current for the whole loop.
    // At least one frame runs even if the state already holds.
    EngineScope scope(engine);
    for (int frame = 1; frame <= maxFrames; ++frame) {
        engine.Frame(dt);
        if (InFlowState(state)) return frame;
    }
    return -1;
}

} // namespace vel
