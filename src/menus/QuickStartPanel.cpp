#include "menus/QuickStartPanel.h"

#include "menus/GameQuit.h"
#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetClient.h"
#include "platform/ui/Controls.h"

namespace vel {

void QuickStartPanel::Start() {
    uiMgr = FindObjectOfType<UIManager>();
    Ref<QuickStartPanel> self(this);
    if (btn_FreeFlight)
        btn_FreeFlight->onClick.AddListener([self] {
            if (self) self->OnFreeFlightButtonClicked();
        });
    if (btn_Avatar)
        btn_Avatar->onClick.AddListener([self] {
            if (self) self->OnAvatarButtonClicked();
        });
    if (btn_Quit)
        btn_Quit->onClick.AddListener([self] {
            if (self) self->OnQuitButtonClicked();
        });
}

void QuickStartPanel::OnFreeFlightButtonClicked() {
    // The player's aircraft is created by networked creation, which works locally offline.
    if (NetClient* net = NetClient::Current()) net->SetOfflineMode(true);
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::FreeFlight, true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void QuickStartPanel::OnAvatarButtonClicked() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::Avatar, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

void QuickStartPanel::OnQuitButtonClicked() {
    Log::Info("Quitting the game", &entity());
    GameQuit::Request();
}

VEL_REGISTER(QuickStartPanel) {
    VEL_FIELD(btn_FreeFlight);
    VEL_FIELD(btn_Avatar);
    VEL_FIELD(btn_Quit);
    t.Operation("OnFreeFlightButtonClicked", &QuickStartPanel::OnFreeFlightButtonClicked);
    t.Operation("OnAvatarButtonClicked", &QuickStartPanel::OnAvatarButtonClicked);
    t.Operation("OnQuitButtonClicked", &QuickStartPanel::OnQuitButtonClicked);
}

} // namespace vel
