// The state-machine runtime: events, "finished", timers, polled conditions, global
// transitions, variables as parameters, custom actions, events between machines, engine
// events, targets found again, and the cap on transitions per frame.
#include <gtest/gtest.h>

#include "FsmTestUtil.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Time.h"
#include "platform/debug/DebugGui.h"
#include "platform/fsm/FsmDebugWindow.h"
#include "platform/input/Input.h"
#include "platform/input/InputScript.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"

namespace vel {

// Scripts and scene text reach Probe through the names registered here: "Probe.height" in a
// condition, "flag": true in a component, "Add" in a Call. Renaming a member means changing the
// JSON of the tests below with it.
VEL_REGISTER(Probe) {
    VEL_FIELD(height);
    VEL_FIELD(attitude);
    VEL_FIELD(flag);
    VEL_FIELD(total);
    VEL_FIELD(label);
    // An event is registered like a field, which lets a script's "listen" entry name it.
    VEL_FIELD(pinged);
    // Add returns the new total, and that result is what a Call with "store" puts into its
    // variable.
    t.Operation("Add", &Probe::Add);
    t.Operation("SetLabel", &Probe::SetLabel);
    t.Operation("Ping", &Probe::Ping);
}

// Records its lifecycle; finishes after `updates` updates (never when negative) and says so
// in its `report` parameter.
class Recorder : public FsmAction {
    VEL_OBJECT(Recorder, FsmAction)
public:
    // Compared for equality with a count that is already 1 at the first check, so 0 never finishes
    // either, just like a negative number.
    int updates = 1;
    std::string report;
    // Static because the machine makes the actions from the script and a test has no pointer to
    // them. It is borrowed, not owned: a test points it at a local vector and sets it back to null
    // before that vector goes.
    static inline std::vector<std::string>* journal = nullptr;

    void OnEnter() override { Note("enter " + stateName()); }
    void OnUpdate() override {
        Note("update");
        // Counts first, then compares: with updates = 2 the second OnUpdate is the one that
        // finishes.
        if (++seen_ == updates) {
            // Set before Finish(), so that the parameter holds its final text by the time the
            // action ends.
            report = "done after " + std::to_string(seen_);
            Finish();
        }
    }
    void OnExit() override { Note("exit " + stateName()); }

private:
    // Each entry carries the frame it was made in.
    void Note(const std::string& s) {
        // Without a journal nothing is recorded. An entry made in frame 7 reads "update @7".
        if (journal) journal->push_back(s + " @" + std::to_string(Time::frameCount()));
    }
    // Counts over the life of the instance, not per visit to a state, since OnEnter leaves it
    // alone. The scripts here enter each Recorder state once.
    int seen_ = 0;
};
VEL_REGISTER(Recorder) {
    VEL_FIELD(updates);
    VEL_FIELD(report);
}
// Offers the class to scripts as {"action": "Recorder"}, with the two fields above as its
// parameters.
VEL_FSM_ACTION(Recorder);

namespace {

// The machine of the case running now, for the cases' setters.
StateMachine* caseMachine = nullptr;

TEST(StateMachine, EventsMoveItBetweenStatesAndUnknownOnesAreIgnored) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "A", "transitions": [{"event": "GO", "to": "B"}]},
        {"name": "B", "transitions": [{"event": "BACK", "to": "A"}]}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    ASSERT_NE(m, nullptr);
    w.Frame();
    EXPECT_EQ(m->currentState(), "A") << "the first state starts when no start is named";
    // BACK has a transition only in B, and NOPE has none at all. Both are sent while the machine
    // is in A.
    m->SendEvent("BACK");
    m->SendEvent("NOPE");
    w.Frame();
    EXPECT_EQ(m->currentState(), "A");
    m->SendEvent("GO");
    w.Frame();
    // This also shows that the earlier BACK was not kept: held over until now, it would have taken
    // the machine from B straight back to A.
    EXPECT_EQ(m->currentState(), "B");
    m->SendEvent("BACK");
    w.Frame();
    EXPECT_EQ(m->stateHistory(), (std::vector<std::string>{"A", "B", "A"}));
}

// Follows the clock through four states: the first wait ends at about 0.5 s, the background one at
// about 1.0 s, and the checks fall at 0.4, 0.6 and 1.2 s.
TEST(StateMachine, ActionsRunInOrderAndFinishedFollowsTheLast) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"variables": {"n": 0, "m": 0}, "start": "Sequence", "states": [
        {"name": "Sequence", "actions": [
            {"action": "Wait", "seconds": 0.5},
            {"action": "SetVariable", "variable": "n", "value": 1}],
         "transitions": [{"event": "finished", "to": "Background"}]},
        {"name": "Background", "actions": [
            {"action": "Wait", "seconds": 0.5, "background": true},
            {"action": "SetVariable", "variable": "m", "value": 2}],
         "transitions": [{"event": "finished", "to": "Empty"}]},
        {"name": "Empty", "transitions": [{"event": "finished", "to": "End"}]},
        {"name": "End"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    w.RunSeconds(0.4f);
    EXPECT_EQ(m->currentState(), "Sequence");
    EXPECT_EQ(m->FindVariable("n")->value.AsInt(), 0) << "the second action waits for the first";
    w.RunSeconds(0.2f);
    // At 0.6 s every action of Background has started and m is set, yet the state has not been
    // left: "finished" waits for background actions as well.
    EXPECT_EQ(m->currentState(), "Background");
    EXPECT_EQ(m->FindVariable("n")->value.AsInt(), 1);
    EXPECT_EQ(m->FindVariable("m")->value.AsInt(), 2) << "an action after a background one starts at once";
    w.RunSeconds(0.6f);
    // A state without actions hears "finished" as it is entered.
    EXPECT_EQ(m->currentState(), "End");
    EXPECT_EQ(m->stateHistory(), (std::vector<std::string>{"Sequence", "Background", "Empty", "End"}));
}

// The two clocks are told apart by running at half speed. A timer on the wrong clock would fire at
// twice or half the expected number of frames and miss the checks on either side.
TEST(StateMachine, TimersCountScaledOrRealTime) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Both", "transitions": [{"after": 1, "realTime": true, "to": "RealDone"}]},
        {"name": "RealDone", "actions": [{"action": "Wait", "seconds": 1}],
         "transitions": [{"event": "finished", "to": "ScaledDone"}]},
        {"name": "ScaledDone"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    // The scale is static state of Time, not of this world, so the test puts it back to 1 at its
    // end.
    Time::SetTimeScale(0.5f);
    w.RunSeconds(0.9f);
    EXPECT_EQ(m->currentState(), "Both");
    w.RunSeconds(0.2f);
    // 1.1 s of frames have passed, which is just 0.55 s of game time; a scaled timer would still
    // be in 'Both'.
    EXPECT_EQ(m->currentState(), "RealDone") << "1 s of real time";
    // The wait counts game time, which runs at half speed: 2 s of frames.
    w.RunSeconds(1.8f);
    // RealDone was entered at about 1.0 s and it is now 2.9 s: 1.9 s of frames, or 0.95 s of game
    // time, just short of the wait's second.
    EXPECT_EQ(m->currentState(), "RealDone");
    w.RunSeconds(0.3f);
    // 2.2 s of frames since the state was entered make 1.1 s of game time, enough for the wait.
    EXPECT_EQ(m->currentState(), "ScaledDone");
    Time::SetTimeScale(1.f);
}

// Every row has a condition that is false in the freshly loaded scene and a setter that makes it
// true. The machine must stay in 'Waiting' until the setter runs and reach 'Met' soon after, with
// no event sent.
TEST(StateMachine, ConditionsArePolledEveryFrame) {
    struct Case {
        const char* condition;
        // Gets the Probe and the entity of Subject. Rows that change the machine itself go through
        // caseMachine instead.
        std::function<void(Probe&, Entity&)> makeTrue;
    };
    // The starting values matter: height and limit are both 0, so "height < limit" is false until
    // height becomes -3. In the angle row 0 is within 15 but not below 0; 350 reads as -10 and
    // meets both halves.
    const Case cases[] = {
        {R"({"field": "Probe.height", ">": 500})", [](Probe& p, Entity&) { p.height = 501; }},
        {R"({"field": "Probe.height", "on": "Subject", "<": {"var": "limit"}})", [](Probe& p, Entity&) { p.height = -3; }},
        // 350 degrees is 10 degrees the other way: within 15 of level.
        {R"({"all": [{"field": "Probe.attitude.z", "angle": true, "abs": true, "<": 15},
                     {"field": "Probe.attitude.z", "angle": true, "<": 0}]})",
         [](Probe& p, Entity&) { p.attitude.z = 350; }},
        {R"({"field": "Probe.flag"})", [](Probe& p, Entity&) { p.flag = true; }},
        {R"({"field": "Probe.label", "on": {"tag": "Subject"}, "==": "ready"})", [](Probe& p, Entity&) { p.label = "ready"; }},
        {R"({"var": "limit", "!=": 0})", [](Probe&, Entity&) { caseMachine->SetFloat("limit", 2.f); }},
        {R"({"pref": "initialPoint", "==": 3})", [](Probe&, Entity&) { PlayerPrefs::SetInt("initialPoint", 3); }},
        {R"({"not": {"active": "Subject"}})", [](Probe&, Entity& e) { e.SetActive(false); }},
        {R"({"gone": {"tag": "Subject"}})", [](Probe&, Entity& e) { Destroy(&e); }},
        {R"({"any": [{"field": "Probe.total", ">=": 10}, {"field": "Probe.height", "<": -100}]})",
         [](Probe& p, Entity&) { p.total = 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        FsmWorld w;
        ASSERT_NE(w.Load(std::string(R"({"variables": {"limit": 0.0}, "states": [
            {"name": "Waiting", "transitions": [{"when": )") + c.condition + R"(, "to": "Met"}]},
            {"name": "Met"}]})",
                         R"({"name": "Subject", "tag": "Subject", "components": [{"type": "Probe"}]})"),
                  nullptr);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(w.Issues().empty()) << w.Issues().front();
        StateMachine* m = w.Machine();
        caseMachine = m;
        Entity* subject = FindEntity("Subject");
        ASSERT_NE(subject, nullptr);
        // Guards against a condition that is true from the start, which would make the second half
        // of the row pass for nothing.
        w.RunFrames(3);
        EXPECT_EQ(m->currentState(), "Waiting");
        // One of the rows destroys the subject, so neither it nor its Probe may be used after this
        // call.
        c.makeTrue(*subject->GetComponent<Probe>(), *subject);
        w.RunFrames(2);
        EXPECT_EQ(m->currentState(), "Met");
    }
    // The machine went with the last row's world; this keeps the pointer from outliving it.
    caseMachine = nullptr;
}

TEST(StateMachine, AConditionWithForMustHoldThatLongOnEnd) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Level", "transitions": [{"when": {"field": "Probe.flag"}, "for": 1, "to": "Held"}]},
        {"name": "Held"}]})",
                     R"({"name": "Subject", "components": [{"type": "Probe", "flag": true}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    Probe* p = FindEntity("Subject")->GetComponent<Probe>();
    w.RunSeconds(0.8f);
    p->flag = false; // broken: the count starts again
    // The machine has to poll while the flag is down. Setting it back without a frame between
    // would leave the break unseen and the count running.
    w.Frame();
    p->flag = true;
    w.RunSeconds(0.9f);
    // The flag has been up for 1.7 s in all but for only 0.9 s on end, so a timer that added up
    // the pieces would have fired by now.
    EXPECT_EQ(m->currentState(), "Level");
    w.RunSeconds(0.2f);
    // 1.1 s without a break.
    EXPECT_EQ(m->currentState(), "Held");
}

TEST(StateMachine, GlobalTransitionsApplyInEveryStateAfterTheStatesOwn) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"globalTransitions": [{"event": "ABORT", "to": "Aborted"},
                                               {"when": {"var": "alarm"}, "to": "Alarm"}],
        "variables": {"alarm": false},
        "states": [
        {"name": "A", "transitions": [{"event": "ABORT", "to": "B"}]},
        {"name": "B"}, {"name": "Aborted"}, {"name": "Alarm"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    w.Frame();
    // In A this event matches both the state's own transition and the global one, which lead to
    // different states.
    m->SendEvent("ABORT");
    w.Frame();
    EXPECT_EQ(m->currentState(), "B") << "the state's own transition comes first";
    // B has no transition for the event, so the same ABORT now falls through to the global one.
    m->SendEvent("ABORT");
    w.Frame();
    EXPECT_EQ(m->currentState(), "Aborted");
    // No event this time: a global transition can be polled too, and a bare {"var": ...} asks
    // whether the variable is true.
    m->SetBool("alarm", true);
    w.Frame();
    EXPECT_EQ(m->currentState(), "Alarm");
}

// One chain of actions, each using what those before it left. SetVariable raises step from 5 to 7,
// Call adds it to the Probe's 3 and stores the 10, SetField copies the 7 into the Probe, and
// GetField reads the 10 back. The wait in the middle splits the checks into before and after.
TEST(StateMachine, VariablesFeedParametersAndTakeResults) {
    FsmWorld w;
    std::vector<std::string> journal;
    Recorder::journal = &journal;
    ASSERT_NE(w.Load(R"({"variables": {"delay": 0.2, "step": 5, "sum": 0, "said": "", "height": 0.0},
        "states": [
        {"name": "Set", "actions": [
            {"action": "SetVariable", "variable": "delay", "value": 1.0},
            {"action": "SetVariable", "variable": "step", "value": 2, "operation": "add"},
            {"action": "Wait", "seconds": {"var": "delay"}},
            {"action": "Call", "target": {"path": "Subject", "type": "Probe"}, "operation": "Add",
             "args": [{"var": "step"}], "store": "sum"},
            {"action": "Call", "target": "Subject", "operation": "SetLabel", "args": ["sum is {sum}"]},
            {"action": "SetField", "target": "Subject", "field": "Probe.height", "value": {"var": "step"}},
            {"action": "GetField", "field": "Probe.total", "variable": "height"},
            {"action": "Recorder", "updates": 2, "report": {"var": "said"}}],
         "transitions": [{"event": "finished", "to": "Done"}]},
        {"name": "Done"}]})",
                     R"({"name": "Subject", "components": [{"type": "Probe", "total": 3}]})"),
              nullptr);
    ASSERT_TRUE(w.Issues().empty()) << w.Issues().front();
    StateMachine* m = w.Machine();
    Probe* p = FindEntity("Subject")->GetComponent<Probe>();
    w.RunSeconds(0.9f);
    // With the declared delay of 0.2 s the Call would have run long ago and total would be 10.
    EXPECT_EQ(p->total, 3) << "the wait takes the delay set just before it";
    w.RunSeconds(0.3f);
    EXPECT_EQ(p->total, 10) << "3 + (5 + 2)";
    EXPECT_EQ(m->FindVariable("sum")->value.AsInt(), 10);
    EXPECT_EQ(p->label, "sum is {sum}") << "only the log interpolates";
    // The int variable step goes into a float field.
    EXPECT_FLOAT_EQ(p->height, 7.f);
    // The variable 'height' is not the Probe's field of that name: it took total, 10, while the
    // field took step, 7. This GetField names no target and still finds the Probe.
    EXPECT_FLOAT_EQ(m->FindVariable("height")->value.AsFloat(), 10.f) << "an int field into a float variable";
    // Recorder is the last action and needs two updates after the frame it is entered in, so the
    // state can end only after those.
    w.RunFrames(3);
    EXPECT_EQ(m->currentState(), "Done");
    // "report" is bound to the variable 'said', so the text the action sets on itself ends up in
    // the machine.
    EXPECT_EQ(m->FindVariable("said")->value.AsString(), "done after 2") << "a parameter written back";
    Recorder::journal = nullptr;
}

TEST(StateMachine, CustomActionsEnterUpdateFromTheNextFrameAndExit) {
    FsmWorld w;
    std::vector<std::string> journal;
    Recorder::journal = &journal;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Run", "actions": [{"action": "Recorder", "updates": 2}],
         "transitions": [{"event": "finished", "to": "Forever"}]},
        {"name": "Forever", "actions": [{"action": "Recorder", "updates": -1}],
         "transitions": [{"event": "STOP", "to": "Stopped"}]},
        {"name": "Stopped"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    w.RunFrames(4);
    // Sent between frames, after four of them. The fifth frame handles it, and the journal shows
    // the running action getting one more update in that frame before its exit.
    m->SendEvent("STOP");
    w.Frame();
    EXPECT_EQ(m->currentState(), "Stopped");
    ASSERT_FALSE(journal.empty());
    // The frame counter's value at this point is not fixed, so the expected frames are counted
    // from the first entry. If that reads "enter Run @12", f0 is 12 and at("update", 1) is "update
    // @13".
    const long long f0 = std::stoll(journal[0].substr(journal[0].find('@') + 1));
    auto at = [f0](const std::string& what, int frame) { return what + " @" + std::to_string(f0 + frame); };
    // Comparing the whole list checks order, frames and the absence of extra calls together. Run
    // takes frames 0 to 2, its second update and its exit sharing frame 2; Forever is entered in
    // that frame and left in frame 4.
    const std::vector<std::string> expected = {
        at("enter Run", 0), at("update", 1), at("update", 2), at("exit Run", 2),
        // Entered in the frame the first one finished: its updates start a frame later.
        at("enter Forever", 2), at("update", 3), at("update", 4), at("exit Forever", 4),
    };
    EXPECT_EQ(journal, expected);
    // The journal is a local of this test, so the static pointer must let go of it before the test
    // returns.
    Recorder::journal = nullptr;
}

TEST(StateMachine, EventsReachOtherMachinesByPathAllMachinesAndLater) {
    FsmWorld w;
    // A printf pattern with two gaps, the entity's name and the machine's. Any other percent sign
    // added to this JSON would have to be doubled.
    const char* listener = R"({"name": "%s", "components": [{"type": "StateMachine", "machineName": "%s", "script": {"states": [
        {"name": "Idle", "transitions": [{"event": "HELLO", "to": "Greeted"}, {"event": "LATE", "to": "Late"}]},
        {"name": "Greeted", "transitions": [{"event": "LATE", "to": "Late"}]}, {"name": "Late"}]}}]})";
    // Must hold the whole filled-in pattern: snprintf cuts what does not fit, and the scene text
    // would no longer be valid JSON.
    char a[1024], b[1024];
    std::snprintf(a, sizeof a, listener, "A", "Left");
    std::snprintf(b, sizeof b, listener, "B", "Right");
    // HELLO names a machine below the entity at the path, since Group itself carries none: Left
    // sits on the child A. LATE goes to all machines half a second later.
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Send", "actions": [
            {"action": "SendEvent", "event": "HELLO", "to": {"path": "Group", "machine": "Left"}},
            {"action": "SendEvent", "event": "LATE", "to": "all", "delay": 0.5}]}]})",
                     std::string(R"({"name": "Group", "children": [)") + a + ", " + b + "]}"),
              nullptr);
    ASSERT_TRUE(w.Issues().empty()) << w.Issues().front();
    auto machines = FindEntity("Group")->GetComponentsInChildren<StateMachine>();
    // Both are read by index below, A's machine before B's as in the scene text.
    ASSERT_EQ(machines.size(), 2u);
    w.RunFrames(3);
    EXPECT_EQ(machines[0]->currentState(), "Greeted") << "only the machine named hears it";
    EXPECT_EQ(machines[1]->currentState(), "Idle");
    // Together with the three frames above this passes the delay of 0.5 s. LATE has a transition
    // in Idle and in Greeted, so both listeners end alike although just one heard HELLO.
    w.RunSeconds(0.5f);
    EXPECT_EQ(machines[0]->currentState(), "Late");
    EXPECT_EQ(machines[1]->currentState(), "Late");
}

TEST(StateMachine, EngineEventsOfTheScenesBecomeEvents) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"listen": [{"target": {"tag": "Bell", "type": "Probe"}, "event": "pinged", "send": "RING"}],
        "states": [{"name": "Quiet", "transitions": [{"event": "RING", "to": "Rung"}]}, {"name": "Rung"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    // The machine starts while nothing matches the listen target, which must not end its search.
    w.RunFrames(2);
    // The bell comes later, as a mission scene's entities may: the machine looks again.
    Entity* bell = Entity::Create("Bell");
    // The target asks for the tag and a Probe, so both are needed before the machine can find the
    // bell.
    bell->SetTag("Bell");
    Probe* p = bell->AddComponent<Probe>();
    // Time for the machine to look again and subscribe; a Ping before that would reach no
    // listener.
    w.RunSeconds(0.6f);
    // Finding the bell is not an event in itself.
    EXPECT_EQ(m->currentState(), "Quiet");
    p->Ping();
    w.Frame();
    EXPECT_EQ(m->currentState(), "Rung");
}

TEST(StateMachine, AClickOnAButtonIsAnEventToo) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"listen": [{"target": {"path": "Start", "type": "Button"}, "event": "onClick", "send": "GO"}],
        "states": [{"name": "Menu", "transitions": [{"event": "GO", "to": "Flying"}]}, {"name": "Flying"}]})",
                     R"({"name": "Start", "components": [{"type": "Image"}, {"type": "Button"}]})"),
              nullptr);
    // Lets the machine subscribe to onClick before the button is pressed.
    w.RunFrames(2);
    // Pressed through the component, so the test needs no pointer input or layout.
    FindEntity("Start")->GetComponent<Button>()->Press();
    w.Frame();
    EXPECT_EQ(w.Machine()->currentState(), "Flying");
}

// Builds its own TestWorld because PlaySound needs audio, which FsmWorld does not ask for. All the
// actions run in one state, and the later checks read what each left behind in the scene, the
// prefs, the sounds and the variables.
TEST(StateMachine, TheOtherBuiltInActionsDoWhatTheySay) {
    TestWorld w({.audio = true});
    ASSERT_NE(w.engine.scenes().LoadSceneText("Test", R"({"entities": [
        {"name": "Brain", "components": [{"type": "StateMachine", "script": {
          "variables": {"best": 0, "name": "?"}, "globals": {"laps": 3},
          "states": [
            {"name": "Do", "actions": [
              {"action": "ActivateEntity", "target": "Lamp", "active": false},
              {"action": "EnableComponent", "target": {"path": "Gauge", "type": "Probe"}, "enabled": false},
              {"action": "SetPref", "key": "bestLap", "value": 42},
              {"action": "GetPref", "key": "bestLap", "variable": "best"},
              {"action": "GetPref", "key": "pilot", "type": "string", "variable": "name", "default": "NoName"},
              {"action": "SetVariable", "variable": "laps", "value": 1, "operation": "add"},
              {"action": "PlaySound", "sound": "UIClick"},
              {"action": "RandomEvent", "events": ["NEVER", "ALWAYS"], "weights": [0, 1]}],
             "transitions": [{"event": "NEVER", "to": "Wrong"}, {"event": "ALWAYS", "to": "Right"}]},
            {"name": "Wrong"}, {"name": "Right"}]}}]},
        {"name": "Reader", "components": [{"type": "StateMachine", "script": {"globals": {"laps": 0},
          "states": [{"name": "Counting", "transitions": [{"when": {"var": "laps", "==": 4}, "to": "Four"}]},
                     {"name": "Four"}]}}]},
        {"name": "Lamp"},
        {"name": "Gauge", "components": [{"type": "Probe"}]}]})",
                                              LoadSceneMode::Additive),
              nullptr);
    // Fails once per issue without stopping, so a misspelt action is named next to the checks it
    // breaks.
    for (auto& i : w.engine.scenes().lastIssues()) ADD_FAILURE() << i.ToText();
    w.RunFrames(3);
    Scene* s = w.engine.scenes().GetSceneByName("Test");
    auto* m = s->FindPath("Brain")->GetComponent<StateMachine>();
    EXPECT_FALSE(s->FindPath("Lamp")->activeSelf());
    EXPECT_FALSE(s->FindPath("Gauge")->GetComponent<Probe>()->enabled());
    EXPECT_EQ(PlayerPrefs::GetInt("bestLap"), 42);
    EXPECT_EQ(m->FindVariable("best")->value.AsInt(), 42);
    // The script never sets 'pilot', so the default is what arrives; bestLap is set one action
    // before it is read.
    EXPECT_EQ(m->FindVariable("name")->value.AsString(), "NoName");
    EXPECT_TRUE(AudioManager::IsGroupPlaying("UIClick"));
    // The weights 0 and 1 leave RandomEvent no choice, so the outcome is the same on every run.
    EXPECT_EQ(m->currentState(), "Right");
    // The global starts at the first declaration's 3; both machines see one variable.
    EXPECT_EQ(m->FindVariable("laps")->value.AsInt(), 4);
    // Reader declares laps as 0 and never changes it. Its condition, laps == 4, can hold only
    // through the 3 + 1 made in Brain's script.
    EXPECT_EQ(s->FindPath("Reader")->GetComponent<StateMachine>()->currentState(), "Four");
}

// Add is entered three times: with no Bank, with the first one, and with a second after the first
// was destroyed. The same action must look for its target afresh instead of keeping an old answer.
TEST(StateMachine, AMissingTargetIsLoggedAndSkippedAndFoundOnceItIsThere) {
    FsmWorld w;
    LogCapture log;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Add", "actions": [{"action": "Call", "target": {"tag": "Bank", "type": "Probe"},
                                     "operation": "Add", "args": [1]}],
         "transitions": [{"event": "finished", "to": "Idle"}]},
        {"name": "Idle", "transitions": [{"event": "AGAIN", "to": "Add"}]}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    w.Frame();
    EXPECT_TRUE(log.Contains("Brain / Add / Call: no target tag 'Bank' (Probe); skipped", LogLevel::Warning));
    // The skip, "finished" and the move to Idle all fit in one frame.
    EXPECT_EQ(m->currentState(), "Idle") << "the skipped action finishes";
    // Each call makes a new entity, whose Probe starts with a total of 0.
    auto bank = [] {
        Entity* e = Entity::Create("Bank");
        e->SetTag("Bank");
        return e->AddComponent<Probe>();
    };
    Probe* first = bank();
    m->SendEvent("AGAIN");
    w.Frame();
    EXPECT_EQ(first->total, 1);
    Destroy(&first->entity());
    // Gives the destruction a frame to take effect, so that the tag leads to the new bank alone.
    w.Frame();
    Probe* second = bank();
    m->SendEvent("AGAIN");
    w.Frame();
    // A total of 1 means the call reached the new Probe, once; the first is gone and must not be
    // read here.
    EXPECT_EQ(second->total, 1) << "a target that reads as none is looked for again";
}

// Neither state has actions, so each hears "finished" as it is entered and the two would send the
// machine back and forth within a single frame.
TEST(StateMachine, ALoopOfTransitionsIsStoppedByTheCap) {
    FsmWorld w;
    LogCapture log;
    ASSERT_NE(w.Load(R"({"states": [
        {"name": "Ping", "transitions": [{"event": "finished", "to": "Pong"}]},
        {"name": "Pong", "transitions": [{"event": "finished", "to": "Ping"}]}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    // Lowered before the first frame, in which the machine starts and the loop runs.
    m->maxTransitionsPerFrame = 10;
    w.Frame();
    EXPECT_FALSE(m->running());
    EXPECT_TRUE(log.Contains("Brain: 10 transitions in one frame", LogLevel::Error));
    EXPECT_TRUE(log.Contains("the machine stops", LogLevel::Error));
    EXPECT_EQ(m->stateHistory().size(), 11u) << "the start and ten transitions";
    // Stopped means stopped: later frames do not give the machine another ten transitions.
    w.RunFrames(5);
    EXPECT_EQ(m->stateHistory().size(), 11u);
}

TEST(StateMachine, TransitionsAreLoggedAndTheStateIsReadable) {
    FsmWorld w;
    LogCapture log;
    ASSERT_NE(w.Load(R"({"globals": {"score": 4}, "variables": {"laps": 2}, "states": [
        {"name": "One", "actions": [{"action": "Log", "text": "laps {laps}, score {score}, {none}"}],
         "transitions": [{"after": 0.1, "to": "Two"}]},
        {"name": "Two"}]})"),
              nullptr);
    StateMachine* m = w.Machine();
    // Past the 0.1 s timer, so the start, the action's text and the transition are all in the log.
    w.RunSeconds(0.2f);
    EXPECT_TRUE(log.Contains("Brain: starts in 'One' (start)", LogLevel::Info));
    EXPECT_TRUE(log.Contains("Brain: 'One' -> 'Two' (after 0.1 s)", LogLevel::Info));
    // A name that is neither a variable nor a global stays in the text with its braces.
    EXPECT_TRUE(log.Contains("laps 2, score 4, {none}", LogLevel::Info));
    // Reads the state through reflection, by field name, the way code without knowledge of
    // StateMachine would.
    Json state;
    StateMachine::StaticType().FindField("currentState")->write(*m, state, nullptr);
    EXPECT_EQ(state, "Two");
    Json vars;
    StateMachine::StaticType().FindField("variables")->write(*m, vars, nullptr);
    // The machine's own variables only: the global score is not among them.
    EXPECT_EQ(vars, Json({{"laps", 2}}));
    auto lines = DescribeStateMachines();
    // The next lines index up to 3, so a shorter list has to stop the test here.
    ASSERT_GE(lines.size(), 4u);
    // rfind with position 0 asks whether the line starts with this text. What follows the bracket
    // is left unchecked and shown on failure.
    EXPECT_EQ(lines[0].rfind("Brain: Two (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "    laps = 2");
    EXPECT_EQ(lines[2], "globals:");
    EXPECT_EQ(lines[3], "    score = 4");
}

TEST(StateMachineDebugWindow, F8ShowsAndHidesItOverTheGame) {
    TestWorld w({.input = true});
    DebugGui gui;
    w.engine.AddModule(&gui);
    ASSERT_NE(w.engine.scenes().LoadSceneText("Test", R"({"entities": [
        {"name": "Brain", "components": [{"type": "StateMachine", "script": {"states": [{"name": "Idle"}]}}]},
        {"name": "Debug", "components": [{"type": "StateMachineDebugWindow"}]}]})",
                                              LoadSceneMode::Additive),
              nullptr);
    auto* window = FindEntity("Debug")->GetComponent<StateMachineDebugWindow>();
    w.RunFrames(2);
    EXPECT_FALSE(window->visible);
    // Two presses with a release between them, so that the second counts as a new press and not as
    // the key still held.
    w.PlayInput(InputScript()
                    .KeyEvent(ScriptTime::Frame(1), Key::F8, true)
                    .KeyEvent(ScriptTime::Frame(2), Key::F8, false)
                    .KeyEvent(ScriptTime::Frame(4), Key::F8, true));
    w.RunFrames(3);
    // These three frames cover the press and the release. The window still being there shows that
    // the release does not toggle it.
    EXPECT_TRUE(window->visible) << "drawn over the frames after the key";
    w.RunFrames(3);
    // The press in frame 4 falls in these three frames and hides it again.
    EXPECT_FALSE(window->visible);
    // gui is declared after the world and so destroyed before it; the engine must not keep a
    // module that is already gone.
    w.engine.RemoveModule(&gui);
}

} // namespace
} // namespace vel
