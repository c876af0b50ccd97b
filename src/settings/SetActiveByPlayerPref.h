#pragma once
// Shows its entity (or only the entity's image) once a stored value reaches a threshold, for
// badges and unlock marks that follow the player's progress (PlayerPrefArray::GetProgressValue
// reads the value, so a mission's level key counts its stars).
#include <string>

#include "platform/core/Entity.h"

namespace vel {

class SetActiveByPlayerPref : public Component {
    VEL_OBJECT(SetActiveByPlayerPref, Component)
public:
    std::string playerPrefsCode;
    int threshold = 3;
    bool toggleImageOnly = false;

    // Checked on every enable; an entity hidden here stays hidden until something enables it.
    void OnEnable() override;
};

} // namespace vel
