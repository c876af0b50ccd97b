/*
 * Two state actions that write text to the main or sub channel of the notice board. One posts once
 * on entry and finishes; the other rebuilds its line with the time left on each update and
 * finishes at zero, after posting an empty text. Both look the board up when they post, and
 * without one they drop the text but still finish.
 */
#include "awareness/NoticeActions.h"

#include <cmath>

#include "awareness/NoticeBoard.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/math/Math.h"

VEL_ENUM(vel::MessageBus, {{"main", 0}, {"sub", 1}})

namespace vel {

void Description2Notice::OnEnter() {
    notice2give = stateDescription();
    if (SimpleNoticeBoard* nb = SimpleNoticeBoard::instance()) {
        // A time of 0 counts as untimed; passed on as a time-out it would make the board clear the
        // notice at its next update.
        const bool timed = useTime && !Mathf::Approximately(time4notice, 0.f);
        if (messageBus == MessageBus::main) {
            if (timed) nb->NewMainNotice(notice2give, time4notice, doLogging);
            else nb->NewMainNotice(notice2give, doLogging);
        } else {
            if (timed) nb->NewSubNotice(notice2give, time4notice, doLogging);
            else nb->NewSubNotice(notice2give, doLogging);
        }
    }
    Finish();
}

void NoticeWithTimeUpdate::OnEnter() {
    Log::Info("NoticeWithTime.OnEnter()");
    timeToDisplay = time4notice;
    // Makes the first text of a new run log even when it equals the last one logged before.
    logged_ = false;
    if (!EveryFrame || Mathf::Approximately(time4notice, 0.f)) Finish();
}

void NoticeWithTimeUpdate::Post(const std::string& text) {
    SimpleNoticeBoard* nb = SimpleNoticeBoard::instance();
    if (!nb) return;
    // A count-down shows a new text only once a second or so: the log gets a line per
    // text shown, not one per frame.
    const bool log = doLogging && (!logged_ || text != lastLogged_);
    if (log) {
        lastLogged_ = text;
        logged_ = true;
    }
    // The bool selects the overload without a time-out, which also cancels a time-out still
    // pending on the channel.
    if (messageBus == MessageBus::main) nb->NewMainNotice(text, log);
    else nb->NewSubNotice(text, log);
}

void NoticeWithTimeUpdate::OnUpdate() {
    std::string time;
    if (showInMinSecFormat) {
        // The casts drop fractions: 75.5 gives 1 minute and 15 seconds, shown as "01:15".
        const int minutes = static_cast<int>(timeToDisplay / 60.f);
        const int seconds = static_cast<int>(std::fmod(timeToDisplay, 60.f));
        time = FormatInteger(minutes, "00") + ":" + FormatInteger(seconds, "00");
    } else {
        time = FormatNumber(timeToDisplay, "0");
    }
    notice2give = noticeText + " " + time;
    // Subtracted after the text is built, so the first line shows the full time; the clamp keeps a
    // long frame from going below 0.
    timeToDisplay = std::max(0.f, timeToDisplay - Time::deltaTime());
    Post(notice2give);
    if (Mathf::Approximately(timeToDisplay, 0.f)) {
        Post("");
        Finish();
    }
}

VEL_REGISTER(Description2Notice) {
    VEL_FIELD(messageBus);
    VEL_FIELD(useTime);
    VEL_FIELD(doLogging);
    VEL_FIELD(notice2give);
    VEL_FIELD(time4notice);
}
VEL_FSM_ACTION(Description2Notice);

VEL_REGISTER(NoticeWithTimeUpdate) {
    VEL_FIELD(messageBus);
    VEL_FIELD(noticeText);
    VEL_FIELD(useTime);
    VEL_FIELD(time4notice);
    VEL_FIELD(showInMinSecFormat);
    VEL_FIELD(EveryFrame);
    VEL_FIELD(doLogging);
    VEL_FIELD(notice2give);
    VEL_FIELD(timeToDisplay);
}
VEL_FSM_ACTION(NoticeWithTimeUpdate);

} // namespace vel
