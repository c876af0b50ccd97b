#pragma once
// The main menu's centre panel until the full menus arrive: free flight, the pilot avatar and quit.
#include "platform/core/Entity.h"

namespace vel {

class Button;
class UIManager;

class QuickStartPanel : public Component {
    VEL_OBJECT(QuickStartPanel, Component)
public:
    Ref<Button> btn_FreeFlight;
    Ref<Button> btn_Avatar;
    Ref<Button> btn_Quit;
    Ref<UIManager> uiMgr; // found before the first frame

    void Start() override;
    // Offline mode on, then "FreeFlight" as a mission scene (fade in 1 s, out 0.5 s, loading screen).
    void OnFreeFlightButtonClicked();
    // The avatar screen: not a mission scene, single mode, fade in 1 s, out 0.5 s, loading screen.
    void OnAvatarButtonClicked();
    void OnQuitButtonClicked();
};

} // namespace vel
