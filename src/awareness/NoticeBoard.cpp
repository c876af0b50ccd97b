/*
 * Keeps the current text of two notice channels and presents them on the HUD. A post sets a
 * channel's text and, if asked, a clearing time that the board checks in its update. The facade
 * copies both texts to a typewriter and a flasher, which react to the copied value and are not
 * called directly. The typewriter starts over when its text changes; the flasher starts another
 * cycle once the last has ended and there is still text.
 */
#include "awareness/NoticeBoard.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioManager.h"
#include "platform/core/Reflect.h"
#include "platform/core/Singleton.h"
#include "platform/core/Time.h"
#include "platform/math/Math.h"
#include "platform/ui/Graphics.h"

namespace vel {

// ---------------------------------------------------------------- SimpleNoticeBoard

SimpleNoticeBoard* SimpleNoticeBoard::instance() { return SingletonSlot<SimpleNoticeBoard>::Instance(); }

void SimpleNoticeBoard::Awake() { SingletonSlot<SimpleNoticeBoard>::Claim(this); }

void SimpleNoticeBoard::Post(Channel& c, std::string s, float seconds, bool doLog) {
    // The log takes its copy before the text is moved into the channel; after the move s no longer
    // holds a dependable value.
    if (doLog) c.log->push_back(s);
    *c.current = std::move(s);
    // A negative time means no time-out, and the -1 also wipes one left by an earlier notice.
    // Posted at game time 10 with 3 seconds, a notice goes at the first update at or after 13.
    c.clearAt = seconds >= 0.f ? Time::time() + seconds : -1.0;
}

void SimpleNoticeBoard::NewMainNotice(std::string s) { Post(main_, std::move(s), -1.f, false); }
void SimpleNoticeBoard::NewMainNotice(std::string s, float f) { Post(main_, std::move(s), f, false); }
void SimpleNoticeBoard::NewMainNotice(std::string s, bool b) { Post(main_, std::move(s), -1.f, b); }
void SimpleNoticeBoard::NewMainNotice(std::string s, float f, bool b) { Post(main_, std::move(s), f, b); }
// The time-out goes with the text; left set, it would have Update clear the channel again every
// frame.
void SimpleNoticeBoard::ClearMainNotice() {
    currentMainNotice.clear();
    main_.clearAt = -1;
}

void SimpleNoticeBoard::NewSubNotice(std::string s) { Post(sub_, std::move(s), -1.f, false); }
void SimpleNoticeBoard::NewSubNotice(std::string s, float f) { Post(sub_, std::move(s), f, false); }
void SimpleNoticeBoard::NewSubNotice(std::string s, bool b) { Post(sub_, std::move(s), -1.f, b); }
void SimpleNoticeBoard::NewSubNotice(std::string s, float f, bool b) { Post(sub_, std::move(s), f, b); }
void SimpleNoticeBoard::ClearSubNotice() {
    currentSubNotice.clear();
    sub_.clearAt = -1;
}

void SimpleNoticeBoard::Update() {
    const double now = Time::time();
    // The first test keeps out -1, which would otherwise count as long past.
    if (main_.clearAt >= 0 && now >= main_.clearAt) ClearMainNotice();
    if (sub_.clearAt >= 0 && now >= sub_.clearAt) ClearSubNotice();
}

// ---------------------------------------------------------------- TypeWriterEffect

void TypeWriterEffect::Start() {
    // Text already present at Start counts as seen, so it is not typed; only a later change starts
    // the typing.
    oldText = fullText;
    tmp = GetComponent<Text>();
    if (backdrop) backdrop->SetEnabled(!fullText.empty());
}

void TypeWriterEffect::Update() {
    if (!tmp) return;
    if (fullText != oldText) {
        // The old routine must stop first, or two of them would append letters to the same line. A
        // change to an empty text comes through here too: the backdrop goes off and there is
        // nothing to type.
        StopRoutine(typing_);
        // TypeWrite appends to what is shown, so the line is reset here; with a delay set, "GO"
        // ends up as " GO".
        tmp->SetText(" ");
        if (!newMessageAlert.empty()) AudioManager::Play2D(newMessageAlert);
        typing_ = StartRoutine(TypeWrite());
        if (backdrop) backdrop->SetEnabled(!fullText.empty());
    }
    oldText = fullText;
}

Routine TypeWriterEffect::TypeWrite() {
    if (Mathf::Approximately(charDelay, 0.f)) {
        if (tmp) tmp->SetText(fullText);
        co_return;
    }
    // A private copy, because fullText can be rewritten while the routine waits between letters,
    // which would upset the index.
    const std::string text = fullText;
    for (size_t i = 0; i < text.size();) {
        // A letter is a whole character: the bytes of one UTF-8 sequence go together.
        size_t n = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence: a character stored as C3 A9 has lead C3,
        // so both bytes are added in one step.
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        // Keeps a sequence cut short at the end of the text from running past it.
        n = std::min(n, text.size() - i);
        // Checked for each letter, since the text component may go away during the wait.
        if (!tmp) co_return;
        tmp->SetText(tmp->text + text.substr(i, n));
        i += n;
        if (!typeSound.empty()) AudioManager::Play2D(typeSound);
        co_await Seconds(charDelay);
    }
}

// ---------------------------------------------------------------- SubNoticeFlasher

void SubNoticeFlasher::Start() {
    tmp = GetComponent<Text>();
    if (tmp) tmp->SetText("");
}

void SubNoticeFlasher::Update() {
    // isFlashOn stays set through the hidden part as well, so a second cycle cannot overlap the
    // first.
    if (tmp && !flashText.empty() && !isFlashOn) StartRoutine(Flash());
}

// One cycle: with the default times it lasts about 0.7 seconds, 0.5 shown and 0.2 hidden. The text
// is read once at the start, so a new warning appears with the next cycle, and a cleared one still
// finishes the cycle under way.
Routine SubNoticeFlasher::Flash() {
    isFlashOn = true;
    if (tmp) tmp->SetText(flashText);
    co_await Seconds(flashOn);
    if (tmp) tmp->SetText("");
    if (!warningTone.empty()) AudioManager::Play2D(warningTone);
    co_await Seconds(flashOff);
    isFlashOn = false;
}

// ---------------------------------------------------------------- NoticeBoardFacade

void NoticeBoardFacade::Start() { nb = SimpleNoticeBoard::instance(); }

void NoticeBoardFacade::Update() {
    // A board that comes with a later scene is taken up when it arrives.
    if (!nb) nb = SimpleNoticeBoard::instance();
    SimpleNoticeBoard* board = nb.Get();
    if (!board) return;
    // Copied without a test for change, so a notice that timed out arrives as an empty text and
    // the presenters stop showing it.
    if (mainNoticeTypewriter) mainNoticeTypewriter->fullText = board->currentMainNotice;
    if (subNoticeFlasher) subNoticeFlasher->flashText = board->currentSubNotice;
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SimpleNoticeBoard) {
    using B = SimpleNoticeBoard;
    VEL_FIELD(currentMainNotice);
    VEL_FIELD(mainNoticeBoardLog);
    VEL_FIELD(currentSubNotice);
    VEL_FIELD(subNoticeBoardLog);
    // The casts pick one overload each; the bare name would be ambiguous.
    t.Operation("NewMainNotice", static_cast<void (B::*)(std::string)>(&B::NewMainNotice));
    t.Operation("NewMainNotice", static_cast<void (B::*)(std::string, float)>(&B::NewMainNotice));
    t.Operation("NewMainNotice", static_cast<void (B::*)(std::string, bool)>(&B::NewMainNotice));
    t.Operation("NewMainNotice", static_cast<void (B::*)(std::string, float, bool)>(&B::NewMainNotice));
    t.Operation("ClearMainNotice", &B::ClearMainNotice);
    t.Operation("NewSubNotice", static_cast<void (B::*)(std::string)>(&B::NewSubNotice));
    t.Operation("NewSubNotice", static_cast<void (B::*)(std::string, float)>(&B::NewSubNotice));
    t.Operation("NewSubNotice", static_cast<void (B::*)(std::string, bool)>(&B::NewSubNotice));
    t.Operation("NewSubNotice", static_cast<void (B::*)(std::string, float, bool)>(&B::NewSubNotice));
    t.Operation("ClearSubNotice", &B::ClearSubNotice);
}

VEL_REGISTER(TypeWriterEffect) {
    VEL_FIELD(charDelay);
    VEL_FIELD(newMessageAlert);
    VEL_FIELD(typeSound);
    VEL_FIELD(fullText);
    VEL_FIELD(oldText);
    VEL_FIELD(backdrop);
}

VEL_REGISTER(SubNoticeFlasher) {
    VEL_FIELD(flashText);
    VEL_FIELD(flashOn);
    VEL_FIELD(isFlashOn);
    VEL_FIELD(flashOff);
    VEL_FIELD(warningTone);
}

VEL_REGISTER(NoticeBoardFacade) {
    VEL_FIELD(mainNoticeTypewriter);
    VEL_FIELD(subNoticeFlasher);
}

} // namespace vel
