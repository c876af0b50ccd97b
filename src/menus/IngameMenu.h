#pragma once
// The pause and quit control of a flight. Escape (the device's back key) or the pause button
// opens the pause menu as a modal window and stops game time; Resume or Escape again closes
// it and lets time run on; Restart flies the flight again from its start; Quit goes back to
// the main menu.
#include "platform/core/Entity.h"

namespace vel {

class Button;
class UIManager;

class UI_Ingame : public Component {
    VEL_OBJECT(UI_Ingame, Component)
public:
    Ref<Button> pauseButton;
    Ref<Button> pauseMenuBackButton; // Resume: also the pause menu's close button
    Ref<Button> restartButton;
    Ref<Button> quitButton;
    Ref<Entity> pauseMenu;
    Ref<UIManager> uiMgr; // found before the first frame

    bool isPaused() const { return paused_; }

    void Start() override;
    void Update() override;
    // A flight that goes while paused lets time run again.
    void OnDisable() override;

    // Shows the pause menu (as a modal window with Resume as its close button) and stops
    // game time. Without a UIManager (a flight scene run on its own) the menu shows in place.
    void OnPauseButtonClicked();
    void OnResumeButtonClicked();
    // Loads this flight's scene again as a mission scene (fade in 1 s, out 0.5 s, loading screen).
    void OnRestartButtonClicked();
    // "MainMenu" as a non-mission scene in single mode, fade in 1 s, out 1 s, loading screen.
    void OnQuitButtonClicked();

private:
    void LetTimeRun();
    bool paused_ = false;
    bool leaving_ = false; // a restart or quit is under way
    float timeScaleBeforePause_ = 1.f;
};

} // namespace vel
