// Bad scripts: each problem is named with its file, its place and the reason, the scene
// still loads, and what can be used of the script runs.
#include <gtest/gtest.h>

#include "FsmTestUtil.h"
#include "platform/core/Log.h"

namespace vel {
namespace {

// Each row loads its script into a world of its own and passes when a single issue of the scene
// holds both the row's place and its reason. Both are matched as substrings, so a row may quote
// just the telling part of a message, as "(known: " does by stopping before the list of names.
TEST(FsmScript, ProblemsNameTheFileThePlaceAndTheReasonAndTheSceneStillLoads) {
    struct Case {
        const char* script;
        const char* where;  // part of the file and place
        const char* reason; // part of the reason
    };
    // FsmWorld::Load puts Brain first among the entities, with the StateMachine as its first
    // component, hence the two zeros. The bracket opened here is closed by the rows: "/start)"
    // becomes "/entities/0/components/0/script/start)".
    const std::string comp = "Test: entity 'Brain' (/entities/0/components/0/script";
    const Case cases[] = {
        {R"({"states": [{"name": "A", "actions": [{"action": "Wiat", "seconds": 1}]}]})",
         "/states/0/actions/0/action)", "state 'A': unknown action 'Wiat' (known: "},
        {R"({"states": [{"name": "A", "transitions": [{"event": "GO", "to": "Nowhere"}]}]})",
         "/states/0/transitions/0)", "state 'A': transition to 'Nowhere', which is not a state of this script"},
        {R"({"start": "Begin", "states": [{"name": "A"}]})", "/start)",
         "the start state 'Begin' is not a state of this script; the machine does not run"},
        {R"({"states": [{"name": "A", "actions": [{"action": "Wait", "seconds": "soon"}]}]})",
         "/states/0/actions/0/seconds)", "Wait: 'seconds': expected a number, got text"},
        {R"({"variables": {"name": "x"}, "states": [{"name": "A", "actions": [{"action": "Wait", "seconds": {"var": "name"}}]}]})",
         "/states/0/actions/0/seconds)", "'seconds' cannot take the string variable 'name'"},
        {R"({"states": [{"name": "A", "transitions": [{"when": {"var": "ghost", ">": 1}, "to": "A"}]}]})",
         "/states/0/transitions/0/when/var)", "no variable 'ghost' is declared"},
        {R"({"states": [{"name": "A", "transitions": [{"when": {"field": "Probe.heigth", ">": 1}, "to": "A"}]}]})",
         "/states/0/transitions/0/when/field)", "Probe has no field 'heigth'"},
        {R"({"states": [{"name": "A", "actions": [{"action": "Wait", "secnds": 1}]}]})",
         "/states/0/actions/0/secnds)", "no parameter 'secnds' (seconds, realTime)"},
        {R"({"variables": {"big": 1e39}, "states": [{"name": "A"}]})", "/variables/big)",
         "'big': the number 1e+39 is out of range"},
        {R"({"states": [{"name": "A", "transitions": [{"after": -1, "to": "A"}]}]})",
         "/states/0/transitions/0/after)", "\"after\" should be seconds, 0 or more, got -1"},
        {R"({"states": {"A": {}}})", "/states)", "a script needs a list \"states\""},
        {R"(5)", "", "StateMachine.script: expected a script's name or a script, got a number"},
        {R"("NoSuchScript")", "", "no script named 'NoSuchScript' in the scripts folder"},
        {R"("Overflow")", "scripts/Overflow.json: line 3, column 59", "the number 1e400 is out of range"},
        {R"("Misspelt")", "scripts/Misspelt.json: /states/0/actions/0/action", "unknown action 'Wiat'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh world and log for each row, so that one row's messages cannot satisfy the next.
        // The log is there before the load because the errors looked for below are reported during
        // it.
        FsmWorld w;
        LogCapture log;
        Scene* scene = w.Load(c.script);
        // Stops the whole test, not just this row: the lines below read the scene's issues through
        // this pointer.
        ASSERT_NE(scene, nullptr) << "the scene loads";
        // An empty place stays empty and matches any issue, leaving the reason to decide. A place
        // with ".json" in it names a script file and is used as it stands; the rest lie in the
        // scene's own text and get the prefix.
        const std::string where = std::string(c.where).empty() || std::string(c.where).find(".json") != std::string::npos
                                      ? std::string(c.where)
                                      : comp + c.where;
        // Place and reason have to meet in the same issue; the place of one problem and the reason
        // of another do not add up to a match.
        bool found = false;
        for (auto& issue : scene->issues()) {
            std::string text = issue.ToText();
            if (text.find(where) != std::string::npos && text.find(c.reason) != std::string::npos) found = true;
        }
        std::string all;
        for (auto& issue : scene->issues()) all += "\n  " + issue.ToText();
        EXPECT_TRUE(found) << "wanted " << where << ": " << c.reason << "; got" << all;
        EXPECT_TRUE(log.Contains(c.reason, LogLevel::Error)) << "the load reports it";
        w.RunFrames(3); // and nothing breaks when it runs
    }
}

TEST(FsmScript, WhatCanBeUsedOfABadScriptRuns) {
    FsmWorld w;
    ASSERT_NE(w.Load(R"({"variables": {"n": 0}, "states": [
        {"name": "A", "actions": [
            {"action": "Wiat", "seconds": 1},
            {"action": "Wait", "seconds": "soon"},
            {"action": "SetVariable", "variable": "n", "value": 1}],
         "transitions": [{"event": "finished", "to": "Missing"}, {"event": "finished", "to": "B"}]},
        {"name": "B"}]})"),
              nullptr);
    // One each for the unknown action, the text given as seconds and the transition to 'Missing'.
    EXPECT_EQ(w.Issues().size(), 3u);
    StateMachine* m = w.Machine();
    w.RunFrames(2);
    // The unknown action is left out, the wait keeps its default of a second.
    EXPECT_EQ(m->FindVariable("n")->value.AsInt(), 0);
    // With the two frames before it this passes the default second. Had the wait been dropped
    // along with its bad parameter, n would have been 1 already at the check above.
    w.RunSeconds(1.1f);
    EXPECT_EQ(m->FindVariable("n")->value.AsInt(), 1);
    // The bad transition is listed first on the same event, so reaching B also shows that it does
    // not block the one after it.
    EXPECT_EQ(m->currentState(), "B") << "the transition to a missing state is left out";
}

TEST(FsmScript, AMachineWithoutAUsableScriptDoesNotRun) {
    FsmWorld w;
    LogCapture log;
    ASSERT_NE(w.Load(R"("Overflow")"), nullptr);
    w.RunFrames(2);
    StateMachine* m = w.Machine();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->running());
    EXPECT_EQ(m->currentState(), "");
    EXPECT_TRUE(log.Contains("Brain: no usable script; the machine does not run", LogLevel::Warning));
}

} // namespace
} // namespace vel
