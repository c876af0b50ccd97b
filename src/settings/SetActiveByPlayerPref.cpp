#include "settings/SetActiveByPlayerPref.h"

#include "platform/core/Reflect.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Graphics.h"

namespace vel {

void SetActiveByPlayerPref::OnEnable() {
    bool reached = PlayerPrefs::GetInt(playerPrefsCode, 0) >= threshold;
    if (!toggleImageOnly) {
        entity().SetActive(reached);
        return;
    }
    if (auto* image = GetComponent<Image>()) image->SetEnabled(reached);
}

VEL_REGISTER(SetActiveByPlayerPref) {
    VEL_FIELD(playerPrefsCode);
    VEL_FIELD(threshold);
    VEL_FIELD(toggleImageOnly);
}

} // namespace vel
