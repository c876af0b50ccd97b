#pragma once
// A debug window over the game: every state machine with its state, the time in it and its
// variables, then the global variables. F8 shows and hides it.
#include "platform/core/Entity.h"

namespace vel {

class StateMachineDebugWindow : public Component {
    VEL_OBJECT(StateMachineDebugWindow, Component)
public:
    bool visible = false;

    void Update() override;
    void OnGUI() override;
};

} // namespace vel
