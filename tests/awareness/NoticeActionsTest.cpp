// The state actions that post notices: a state's description, and a count-down.
#include <gtest/gtest.h>

#include "NoticeTestUtil.h"
#include "platform/core/Log.h"
#include "platform/fsm/StateMachine.h"

namespace vel {
namespace {

// A world whose "Brain" runs `script`.
struct ScriptedNotices : NoticeWorld {
    // The script is spliced in unquoted, so it must be a complete JSON object; the closing text
    // ends the component, its list and the entity.
    explicit ScriptedNotices(const std::string& script)
        : NoticeWorld(R"({"name": "Brain", "components": [{"type": "StateMachine", "script": )" + script + "}]}") {
        // Turns each issue of the scene load into a test failure, so a mistake reported there is
        // not taken for an action that merely does nothing.
        for (auto& i : engine.scenes().lastIssues()) ADD_FAILURE() << i.ToText();
    }
    StateMachine* machine() { return scene->FindPath("Brain")->GetComponent<StateMachine>(); }
};

TEST(Description2Notice, PostsItsStatesDescriptionOnTheChannelAsked) {
    // Brief posts on the default channel with a log entry and no time-out, and stores its text in
    // the variable "said". Warn posts on the sub channel for 2 s without logging.
    ScriptedNotices w(R"({"variables": {"said": ""}, "states": [
        {"name": "Brief", "description": "Climb above 500 metres.",
         "actions": [{"action": "Description2Notice", "doLogging": true, "notice2give": {"var": "said"}}],
         "transitions": [{"event": "WARN", "to": "Warn"}]},
        {"name": "Warn", "description": "PULL UP",
         "actions": [{"action": "Description2Notice", "messageBus": "sub", "useTime": true, "time4notice": 2}]}]})");
    SimpleNoticeBoard* nb = w.board();
    w.Frame();
    EXPECT_EQ(nb->currentMainNotice, "Climb above 500 metres.");
    EXPECT_EQ(nb->mainNoticeBoardLog, (std::vector<std::string>{"Climb above 500 metres."}));
    EXPECT_EQ(w.machine()->FindVariable("said")->value.AsString(), "Climb above 500 metres.");
    w.machine()->SendEvent("WARN");
    w.Frame();
    // Read after the frame that entered Warn, so the 2 s are measured from the posting and not
    // from the event.
    const double posted = Time::time();
    EXPECT_EQ(nb->currentSubNotice, "PULL UP");
    EXPECT_TRUE(nb->subNoticeBoardLog.empty());
    // The two checks, at 1.9 s and 2.05 s, bracket the time-out: the first catches a notice
    // cleared early, the second one that stays.
    w.RunTo(posted + 1.9);
    EXPECT_EQ(nb->currentSubNotice, "PULL UP");
    w.RunTo(posted + 2.05);
    EXPECT_EQ(nb->currentSubNotice, "") << "posted for 2 s";
    // Brief gave no time-out, and the one of the sub channel must not touch the main notice.
    EXPECT_EQ(nb->currentMainNotice, "Climb above 500 metres.");
}

TEST(NoticeWithTimeUpdate, CountsDownFromTheFullTimeOnTheFirstFrame) {
    struct Case {
        bool minSec;
        const char* first;
    };
    // The same 75 s in both formats: 60 + 15 gives 01:15, or plain 75. The text and the count are
    // joined with a space.
    for (const Case c : {Case{true, "Hold level 01:15"}, Case{false, "Hold level 75"}}) {
        SCOPED_TRACE(c.first);
        ScriptedNotices w(std::string(R"({"states": [{"name": "Hold", "actions": [{"action": "NoticeWithTimeUpdate",
            "noticeText": "Hold level", "time4notice": 75, "EveryFrame": true, "showInMinSecFormat": )") +
                          (c.minSec ? "true" : "false") + "}]}]}");
        // The world's first frame entered the state; this one is the action's first update.
        w.Frame();
        EXPECT_EQ(w.board()->currentMainNotice, c.first);
        // After about 1.2 s some 73.8 s remain. The minute format drops the fraction and shows
        // 01:13, while the plain format shows 74, so the two differ by a second here.
        w.RunSeconds(1.2f);
        EXPECT_EQ(w.board()->currentMainNotice, c.minSec ? "Hold level 01:13" : "Hold level 74");
    }
}

TEST(NoticeWithTimeUpdate, EndsWithAnEmptyNoticeAndLogsEachShownTextOnce) {
    ScriptedNotices w(R"({"states": [
        {"name": "Count", "actions": [{"action": "NoticeWithTimeUpdate", "noticeText": "T", "time4notice": 3,
                                        "EveryFrame": true, "doLogging": true, "messageBus": "sub"}],
         "transitions": [{"event": "finished", "to": "Done"}]},
        {"name": "Done"}]})");
    // Just short of the 3 s the state must still be held; the next 0.2 s carry it past the end,
    // where the action finishes and the "finished" transition fires.
    w.RunSeconds(2.9f);
    EXPECT_EQ(w.machine()->currentState(), "Count");
    w.RunSeconds(0.2f);
    EXPECT_EQ(w.machine()->currentState(), "Done");
    EXPECT_EQ(w.board()->currentSubNotice, "");
    // The log grows only when the text changes, and the empty text that ends the count-down is
    // logged as well.
    EXPECT_EQ(w.board()->subNoticeBoardLog, (std::vector<std::string>{"T 3", "T 2", "T 1", "T 0", ""}))
        << "a line per text shown over some 300 frames";
}

TEST(NoticeWithTimeUpdate, WithoutEveryFrameItFinishesAndPostsNothing) {
    // The capture has to exist before the world, whose construction already runs the frame that
    // enters the state and logs the message checked below.
    LogCapture log;
    ScriptedNotices w(R"({"states": [
        {"name": "Count", "actions": [{"action": "NoticeWithTimeUpdate", "noticeText": "T", "time4notice": 3}],
         "transitions": [{"event": "finished", "to": "Done"}]},
        {"name": "Done"}]})");
    w.RunFrames(3);
    EXPECT_EQ(w.machine()->currentState(), "Done");
    EXPECT_EQ(w.board()->currentMainNotice, "");
    EXPECT_TRUE(log.Contains("NoticeWithTime.OnEnter()", LogLevel::Info));
}

TEST(NoticeActions, WithoutABoardTheyPostNothingAndFinish) {
    // The second argument, false, leaves the board out of the world, so the plain NoticeWorld is
    // used with the whole entity written out.
    NoticeWorld w(R"({"name": "Brain", "components": [{"type": "StateMachine", "script": {"states": [
        {"name": "A", "description": "hello", "actions": [{"action": "Description2Notice"},
            {"action": "NoticeWithTimeUpdate", "noticeText": "T", "time4notice": 0.1, "EveryFrame": true}],
         "transitions": [{"event": "finished", "to": "B"}]}, {"name": "B"}]}}]})",
                  false);
    // Long enough for the 0.1 s count-down to run out even though it has nowhere to post.
    w.RunSeconds(0.3f);
    EXPECT_EQ(w.scene->FindPath("Brain")->GetComponent<StateMachine>()->currentState(), "B");
    EXPECT_EQ(w.Main(), "");
}

} // namespace
} // namespace vel
