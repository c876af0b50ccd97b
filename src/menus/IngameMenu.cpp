#include "menus/IngameMenu.h"

#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/Controls.h"

namespace vel {

void UI_Ingame::Start() {
    uiMgr = FindObjectOfType<UIManager>();
    Ref<UI_Ingame> self(this);
    auto wire = [&](Ref<Button>& button, void (UI_Ingame::*handler)()) {
        if (button)
            button->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(pauseButton, &UI_Ingame::OnPauseButtonClicked);
    wire(pauseMenuBackButton, &UI_Ingame::OnResumeButtonClicked);
    wire(restartButton, &UI_Ingame::OnRestartButtonClicked);
    wire(quitButton, &UI_Ingame::OnQuitButtonClicked);
}

void UI_Ingame::Update() {
    // The back key counts on release, as the main menu's back does.
    if (Input::GetKeyUp(Key::Escape) && !leaving_) {
        if (paused_) OnResumeButtonClicked();
        else OnPauseButtonClicked();
    }
    // Another window took the screen (the loading screen closes any open one): time runs again.
    if (paused_ && !(pauseMenu && pauseMenu->activeInHierarchy())) LetTimeRun();
}

void UI_Ingame::OnDisable() { LetTimeRun(); }

void UI_Ingame::OnPauseButtonClicked() {
    // Not while the flight is still coming in (or going): the loading screen and the fades
    // have the screen.
    if (paused_ || leaving_ || (uiMgr && uiMgr->IsChangingScene())) return;
    if (!pauseMenu) {
        Log::Warning("UI_Ingame: no pause menu to show", &entity());
        return;
    }
    if (uiMgr) uiMgr->ShowModalWindow(pauseMenu.Get(), nullptr, pauseMenuBackButton.Get());
    else pauseMenu->SetActive(true);
    timeScaleBeforePause_ = Time::timeScale();
    Time::SetTimeScale(0.f);
    paused_ = true;
}

void UI_Ingame::OnResumeButtonClicked() {
    if (!paused_) return;
    if (uiMgr) uiMgr->CloseModalWindow();
    else if (pauseMenu) pauseMenu->SetActive(false);
    LetTimeRun();
}

void UI_Ingame::LetTimeRun() {
    if (!paused_) return;
    paused_ = false;
    Time::SetTimeScale(timeScaleBeforePause_);
}

void UI_Ingame::OnRestartButtonClicked() {
    if (leaving_) return;
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    Scene* flight = entity().scene();
    if (!flight) return;
    // The fades run on game time, so the pause ends before the load starts.
    OnResumeButtonClicked();
    leaving_ = true;
    uiMgr->LoadScene(flight->name(), true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void UI_Ingame::OnQuitButtonClicked() {
    if (leaving_) return;
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    OnResumeButtonClicked();
    leaving_ = true;
    uiMgr->LoadScene(SceneNames::MainMenu, false, LoadSceneMode::Single, 1.f, 1.f, true, false);
}

VEL_REGISTER(UI_Ingame) {
    VEL_FIELD(pauseButton);
    VEL_FIELD(pauseMenuBackButton);
    VEL_FIELD(restartButton);
    VEL_FIELD(quitButton);
    VEL_FIELD(pauseMenu);
    t.Operation("OnPauseButtonClicked", &UI_Ingame::OnPauseButtonClicked);
    t.Operation("OnResumeButtonClicked", &UI_Ingame::OnResumeButtonClicked);
    t.Operation("OnRestartButtonClicked", &UI_Ingame::OnRestartButtonClicked);
    t.Operation("OnQuitButtonClicked", &UI_Ingame::OnQuitButtonClicked);
}

} // namespace vel
