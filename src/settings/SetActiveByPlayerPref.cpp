/*
 * Compares a stored progress total with a threshold on each enable, then shows or hides the entity
 * or its image.
 */
#include "settings/SetActiveByPlayerPref.h"

#include "platform/core/Reflect.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Graphics.h"
#include "settings/PlayerPrefArray.h"

namespace vel {

void SetActiveByPlayerPref::OnEnable() {
    // With threshold 3, a stored "210" sums to 3 and counts as reached.
    bool reached = PlayerPrefArray::GetProgressValue(playerPrefsCode) >= threshold;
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
