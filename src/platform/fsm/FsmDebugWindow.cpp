/*
 * Flips visible on F8 and, while it is set, draws one text line per string from
 * DescribeStateMachines, or a placeholder when there are none.
 */
#include "platform/fsm/FsmDebugWindow.h"

#include "platform/core/Reflect.h"
#include "platform/debug/DebugGui.h"
#include "platform/fsm/StateMachine.h"
#include "platform/input/Input.h"

namespace vel {

void StateMachineDebugWindow::Update() {
    if (Input::GetKeyDown(Key::F8)) visible = !visible;
}

void StateMachineDebugWindow::OnGUI() {
    if (!visible || !Gui::IsActive()) return;
    if (Gui::Begin("State machines", {20, 20, 520, 420}, 16.f)) {
        auto lines = DescribeStateMachines();
        if (lines.empty()) Gui::Text("no state machines");
        for (auto& line : lines) Gui::Text(line);
    }
    // Runs even when Begin returned false, so every Begin has its End.
    Gui::End();
}

VEL_REGISTER(StateMachineDebugWindow) { VEL_FIELD(visible); }

} // namespace vel
