#pragma once
// State machines: the mission scripts. A StateMachine is a component whose script is loaded
// with the scene that holds it, written inline or kept in content/scripts/<name>.json.
//
//   {"type": "StateMachine", "script": "Lesson"}            // content/scripts/Lesson.json
//   {"type": "StateMachine", "script": { ...the script... }}
//
// A script (JSON, comments allowed):
//
//   {
//     "start": "Welcome",                     // first state; the first of the list when absent
//     "variables": {"laps": 0,                // this machine's: an int (from the literal)
//                   "speed": {"type": "float", "value": 80}},
//     "globals": {"score": 0},                // shared by every machine of the game; the first
//                                             // machine to start declares it
//     "listen": [                             // engine events that become events of this machine
//       {"target": {"path": "HUD/b_CamSwitch", "type": "Button"}, "event": "onClick", "send": "CAM"}],
//     "globalTransitions": [{"event": "ABORT", "to": "End"}],   // from any state
//     "states": [
//       {"name": "Welcome",
//        "description": "Welcome aboard.",    // text actions such as Description2Notice show
//        "actions": [
//          {"action": "Log", "text": "laps so far: {laps}"},
//          {"action": "Wait", "seconds": 2}],
//        "transitions": [
//          {"event": "finished", "to": "Climb"}]},
//       {"name": "Climb", "actions": [],
//        "transitions": [
//          {"when": {"field": "SimpleOutputManager.aircraftHeight", ">": 500}, "to": "Cruise"},
//          {"when": {"var": "speed", "<": 40}, "for": 2, "to": "Stall"},
//          {"after": 60, "to": "TooSlow"}]}]
//   }
//
// States run their actions in order: an action starts when the one before it has finished,
// or at once after one marked "background": true. When every action of the state has
// finished the machine hears the event "finished" (a state with no actions hears it on
// entry). An action's other keys are its parameters; {"var": "name"} in place of a value
// binds a parameter to a variable (read before each step of the action, written back after).
//
// Transitions of the current state are tried before the global ones, in the order written:
//   {"event": name, "to": state}         the machine hears the event
//   {"when": condition, "for": s, "to"}  the condition holds, for s seconds on end when "for" is given
//   {"after": s, "realTime": b, "to"}    s seconds in the state (scaled game time unless realTime)
// Conditions are polled every frame:
//   {"field": "Type.field[.x]", "on": target, OP: value}  a reflected field of a component
//                                        ("on" defaults to the first Type in the loaded scenes);
//                                        "angle": true reads an angle as -180..180, "abs": true
//                                        takes its size
//   {"var": name, OP: value}             a variable
//   {"pref": key, OP: value, "default": v}  a stored preference (its type from the value)
//   {"active": target} / {"gone": target}   an entity active in the scenes, or none any more
//   {"all": [...]} / {"any": [...]} / {"not": condition}
// OP is one of "<" "<=" ">" ">=" "==" "!="; without one the value itself must be true (or
// non-zero, or non-empty). Values may be {"var": name}. Targets: see FsmTarget in FsmAction.h.
//
// Built-in actions (parameters with their defaults):
//   Call          target, operation, args [], store ""   an operation by name; "store" keeps
//                                                        the result in a variable
//   GetField      target, field "Type.field", variable
//   SetField      target, field, value
//   ActivateEntity  target, active true
//   EnableComponent target (with a type), enabled true
//   GetPref       key, type int, variable, default       a stored preference into a variable
//   SetPref       key, value, save true                  (an int, float or text; true/false as 1/0)
//   SetVariable   variable, value, operation "set"|"add"
//   SendEvent     event, to "self", delay 0, realTime false
//   Wait          seconds 1, realTime false
//   Log           text, level "info"                     "{name}" shows a variable's value
//   PlaySound     sound, volume 1, at target             a sound group, at the target when given
//   RandomEvent   events [], weights []                  sends one of the events to this machine
//   Accumulate    field, on target, variable, angle false  adds each frame's change of a
//                                                        number field to a float variable
// Game code adds actions (FsmAction.h).
//
// A bad script is reported as a problem of the scene's load (file, place, reason) and what
// can be used of it runs: an unknown action, a parameter that does not fit or a transition to
// a missing state is left out; a machine without a usable start state does not run. At run
// time a missing target is logged and its action skipped (it finishes), and more than
// `maxTransitionsPerFrame` transitions in one frame stop the machine with a message.
// Transitions go to the log; the current state of each machine is in the dump.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/fsm/FsmAction.h"
#include "platform/fsm/FsmVariables.h"

namespace vel {

struct FsmScriptDef;

// The component's script: where it came from and what was made of it.
struct FsmScript {
    std::string source;     // the script file's name; empty for an inline script
    std::string inlineText; // an inline script as written
    std::shared_ptr<FsmScriptDef> def; // null when nothing usable was read
};

class StateMachine : public Component {
    VEL_OBJECT(StateMachine, Component)
public:
    // Names the machine for events sent to it by path and in messages; empty: the entity's name.
    std::string machineName;
    FsmScript script;
    int maxTransitionsPerFrame = 100;
    bool logTransitions = true;

    // The state now; empty before the start and when the machine has no usable script.
    std::string currentState() const;
    // The states entered, oldest first (the last 64).
    const std::vector<std::string>& stateHistory() const { return history_; }
    bool running() const { return running_; }
    // Seconds in the current state, scaled game time.
    float timeInState() const;
    const std::string& Label() const;

    const FsmVariables& variables() const { return locals_; }
    // A variable of this machine, or else a global one; null when neither exists.
    const FsmVariable* FindVariable(std::string_view name) const;
    bool SetVariableValue(std::string_view name, const Value& value, std::string* error = nullptr);
    // For bindings and code: set a declared variable (converted to its type).
    void SetInt(std::string name, int value);
    void SetFloat(std::string name, float value);
    void SetBool(std::string name, bool value);
    void SetString(std::string name, std::string value);

    // The machine hears the event in its next update (this frame when it has not run yet).
    void SendEvent(std::string eventName);
    void SendEventDelayed(std::string eventName, float delay, bool realTime);
    // Every machine of the current engine hears the event.
    static void Broadcast(const std::string& eventName);
    // Every live machine of the current engine, in creation order.
    static std::vector<StateMachine*> All();
    // Sends to where the target says; false when no machine was found.
    bool Deliver(const FsmEventTarget& to, const std::string& eventName, float delay, bool realTime);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    struct Pending {
        std::string name;
        double due;
        bool realTime;
    };
    void Run();
    bool Enter(int state, const std::string& why);
    bool Transit(int to, const std::string& why);
    void ExitCurrent();
    void StartActions(size_t from);
    void UpdateActions();
    bool AllFinished() const;
    int FindTransition(const std::string& eventName) const;
    bool PollTransitions();
    void Subscribe();
    void Stop(const std::string& why);
    void ReadParams(size_t slot);
    void WriteParams(size_t slot);

    FsmVariables locals_;
    std::deque<std::string> queue_;
    std::vector<Pending> delayed_;
    std::vector<std::string> history_;
    int current_ = -1;
    size_t nextAction_ = 0; // the first action not started yet
    bool finishedSent_ = false;
    bool running_ = false;
    int transitionsThisFrame_ = 0;
    double enteredAt_ = 0, enteredAtReal_ = 0;
    double nextListenTry_ = 0;
    mutable std::string label_;
};

// What the debug window shows: a line per machine (label and state) with its variables
// indented below, then the global variables.
std::vector<std::string> DescribeStateMachines();

} // namespace vel
