#pragma once
// The one user-interface manager of the running game: the full-screen fade, the modal
// window host, panels sliding in and out of view, and every scene change made from a
// menu or a mission (fade out, loading screen, the scene and a mission's script scene,
// fade in). It lives for the whole run; others find it by type.
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace vel {

class Button;
class Slider;
class Text;

class UIManager : public Component {
    VEL_OBJECT(UIManager, Component)
public:
    static constexpr int uiRefResWidth = 1920;
    static constexpr int uiRefResHeight = 1080;

    // Parent of the open modal window; its image dims the screen behind a window without a background.
    Ref<Entity> modalWindowHolder;
    Ref<Entity> loadingScreen;
    Ref<Slider> loadingBar;
    // A hint on the loading screen, when it has one: the screen stays up until it can be read.
    Ref<Text> loadingHint;
    // Where the open modal element came from; empty when it had no parent.
    Ref<Transform> modalElementOriginalParent;
    // "FadingScreen": a black full-screen image, on a canvas only while a fade or a load needs it.
    Ref<Entity> fadingScreenObj;

    // Keeps its entity across single-mode loads.
    void Awake() override;
    void Start() override;

    // Activates the element; unless additive, first hides every child of its parent (the
    // element included). bringToFront makes it the last child so it draws on top.
    void ShowUIElement(Entity* uiElement, bool additive, bool bringToFront);
    // Closes any open window, then shows the element under the holder. A close button, when
    // given, closes the window on click.
    void ShowModalWindow(Entity* uiElement, Entity* background, Button* closeButton);
    // Returns the open element to where it came from (first child, inactive) and hides the holder.
    void CloseModalWindow();
    // leftOrRight +1 slides from or to the right (x = +1920), -1 the left.
    void SlideIntoView(Entity* uiElement, int leftOrRight, float duration);
    void SlideOutOfView(Entity* uiElement, int leftOrRight, float duration);
    // A mission scene also loads its script scene (name + "_stagehand") additively.
    void LoadScene(std::string sceneName, bool isMissionScene, LoadSceneMode loadSceneMode, float fadeInTime,
                   float fadeOutTime, bool showLoadingScreen, bool isMpScene);
    // Called by mission scripts at the end of a mission: "None" (any case) goes back to the main
    // menu, any other name to that mission's story scene.
    void GotoNextMission(std::string nextMissionName);
    void ShowStoryScene(std::string nextMissionName);

    // inOrOut +1 slides in, -1 out.
    Routine SlideUIElement(Ref<Transform> uiElement, int inOrOut, int leftOrRight, float duration);
    // Negative: to black over -duration seconds; positive: from black.
    Routine ScreenFade(float duration);
    Routine LoadSceneAsync(std::string sceneName, bool isMissionScene, LoadSceneMode loadSceneMode,
                           float fadeInTime, float fadeOutTime, bool showLoadingScreen, bool isMpScene);
    void CreateNewFadingScreen();
    // True while a scene change runs (its fades and loading screen included).
    bool IsChangingScene() const { return sceneChanges_ > 0; }

    // Seconds a player needs to read a text: a second to find it and 0.3 s a word (colour
    // markup aside); 0 for no words.
    static float ReadingTime(const std::string& text);

private:
    int sceneChanges_ = 0;
    void SetLoadingBar(float value);
    void ParkFadingScreen();
};

} // namespace vel
