// The notice board, its time-outs and logs, the typed main notice, the blinking sub notice
// and the facade between them.
#include <gtest/gtest.h>

#include "NoticeTestUtil.h"
#include "platform/core/Reflect.h"

namespace vel {
namespace {

TEST(NoticeBoard, ATimeOutClearsOnlyTheNoticeItCameWith) {
    NoticeWorld w;
    SimpleNoticeBoard* nb = w.board();
    ASSERT_NE(nb, nullptr);
    // The times below are absolute offsets from here. A would run out at 5 s; B, posted at 3 s,
    // runs out at 3 + 5 = 8 s, so 5.1 s tests A's stale time-out and 7.95 s and 8.05 s bracket B's
    // own.
    const double t0 = Time::time();
    nb->NewMainNotice("A", 5.f);
    w.RunTo(t0 + 3.0);
    nb->NewMainNotice("B", 5.f);
    w.RunTo(t0 + 5.1);
    EXPECT_EQ(nb->currentMainNotice, "B") << "A's time-out does not clear B";
    w.RunTo(t0 + 7.95);
    EXPECT_EQ(nb->currentMainNotice, "B");
    w.RunTo(t0 + 8.05);
    EXPECT_EQ(nb->currentMainNotice, "");
    // A notice without a time-out cancels the one pending; the channels are apart.
    nb->NewSubNotice("WARN", 1.f);
    // C would run out at about 9.05 s, as WARN does. At 9.1 s D must still stand, because posting
    // it dropped C's time-out, while WARN is gone because its channel kept its own.
    nb->NewMainNotice("C", 1.f);
    nb->NewMainNotice("D");
    w.RunTo(t0 + 9.1);
    EXPECT_EQ(nb->currentMainNotice, "D");
    EXPECT_EQ(nb->currentSubNotice, "");
}

TEST(NoticeBoard, OperationsByNameTakeEachFormAndLogWhenAsked) {
    NoticeWorld w;
    SimpleNoticeBoard* nb = w.board();
    std::string err;
    // The type of the second argument selects the form: a bool asks for logging, a number gives a
    // time-out. With three arguments the time-out comes before the logging flag.
    const Value plain[] = {Value("one")};
    const Value logged[] = {Value("two"), Value(true)};
    const Value timed[] = {Value("three"), Value(2)};
    const Value both[] = {Value("four"), Value(1.5f), Value(true)};
    ASSERT_TRUE(CallOperation(*nb, "NewMainNotice", plain, &err)) << err;
    ASSERT_TRUE(CallOperation(*nb, "NewMainNotice", logged, &err)) << err;
    ASSERT_TRUE(CallOperation(*nb, "NewSubNotice", timed, &err)) << err;
    ASSERT_TRUE(CallOperation(*nb, "NewSubNotice", both, &err)) << err;
    // Only the texts posted with true are logged; "one" and "three" were shown without leaving an
    // entry.
    EXPECT_EQ(nb->mainNoticeBoardLog, (std::vector<std::string>{"two"}));
    EXPECT_EQ(nb->subNoticeBoardLog, (std::vector<std::string>{"four"}));
    // "four" replaced "three" and its 2 s with 1.5 s, so at 1.6 s the channel is already empty.
    w.RunSeconds(1.6f);
    EXPECT_EQ(nb->currentSubNotice, "") << "the last time-out given, 1.5 s";
    ASSERT_TRUE(CallOperation(*nb, "ClearMainNotice", {}, &err)) << err;
    EXPECT_EQ(nb->currentMainNotice, "");
}

TEST(NoticeBoard, TheFirstBoardOfAnEngineIsTheOne) {
    NoticeWorld w;
    SimpleNoticeBoard* first = w.board();
    // Adds a rival board to the same running engine. After a frame the pointer tests as none, so
    // it must not be used for anything but that check.
    auto* second = Entity::Create("Second")->AddComponent<SimpleNoticeBoard>();
    w.Frame();
    EXPECT_EQ(w.board(), first);
    EXPECT_TRUE(IsNone(second));
}

TEST(TypeWriterEffect, TypesALetterEveryCharDelayAndRestartsOnANewText) {
    NoticeWorld w;
    w.board()->NewMainNotice("ABCD");
    w.Frame(); // the facade hands the text over
    w.Frame(); // the typewriter sees it changed
    // The first letter is out at this moment and the others follow at 0.05 s, 0.10 s and 0.15 s.
    // The checks at 0.03 s, 0.06 s and 0.11 s fall between those steps, so they do not depend on
    // an exact frame.
    const double typed = Time::time();
    // The shown text keeps a leading space; a letter each 0.05 s.
    EXPECT_EQ(w.Main(), " A");
    w.RunTo(typed + 0.03);
    EXPECT_EQ(w.Main(), " A");
    w.RunTo(typed + 0.06);
    EXPECT_EQ(w.Main(), " AB");
    w.RunTo(typed + 0.11);
    EXPECT_EQ(w.Main(), " ABC");
    // Posted while the D is still due, so the old text must be dropped half typed.
    w.board()->NewMainNotice("XY");
    w.RunFrames(2);
    EXPECT_EQ(w.Main(), " X") << "a change while typing starts again from the beginning";
    w.RunSeconds(0.5f);
    EXPECT_EQ(w.Main(), " XY");
    w.board()->ClearMainNotice();
    w.RunFrames(2);
    EXPECT_EQ(w.Main(), " ") << "a cleared notice types nothing";
}

TEST(TypeWriterEffect, NoDelayShowsTheWholeTextInOneFrameAndLettersStayWhole) {
    NoticeWorld w;
    auto* tw = w.scene->FindPath("HUD/Main")->GetComponent<TypeWriterEffect>();
    // With no delay the text appears without the leading space that the typed form keeps.
    tw->charDelay = 0;
    w.board()->NewMainNotice("Climb to 500 m");
    w.RunFrames(2);
    EXPECT_EQ(w.Main(), "Climb to 500 m");
    tw->charDelay = 0.05f;
    w.board()->NewMainNotice("15\xC2\xB0 up"); // "15° up"
    w.RunFrames(2);
    // By 0.12 s three letters are due, at 0, 0.05 and 0.10 s. The third is the degree sign, two
    // bytes in UTF-8; typing byte by byte would show only its first half here.
    w.RunTo(Time::time() + 0.12);
    EXPECT_EQ(w.Main(), " 15\xC2\xB0") << "the degree sign is one letter, never half of one";
}

TEST(TypeWriterEffect, ItsBackdropShowsOnlyWhileThereIsAText) {
    NoticeWorld w;
    Entity* hud = w.scene->FindPath("HUD");
    auto* plate = hud->AddComponent<Image>();
    auto* tw = w.scene->FindPath("HUD/Main")->GetComponent<TypeWriterEffect>();
    tw->backdrop = plate;
    // The world has already run, so Start is called by hand to make the typewriter act on the
    // backdrop just assigned, before any notice arrives.
    tw->Start();
    EXPECT_FALSE(plate->enabled()) << "no notice: no empty plate on the HUD";
    w.board()->NewMainNotice("Climb");
    w.RunFrames(2);
    EXPECT_TRUE(plate->enabled());
    w.board()->ClearMainNotice();
    w.RunFrames(2);
    EXPECT_FALSE(plate->enabled());
}

TEST(SubNoticeFlasher, BlinksHalfASecondOnAndAFifthOffAndNeverForNothing) {
    NoticeWorld w;
    w.RunSeconds(1.f);
    EXPECT_EQ(w.Sub(), "");
    EXPECT_FALSE(w.scene->FindPath("HUD/Sub")->GetComponent<SubNoticeFlasher>()->isFlashOn)
        << "an empty notice never blinks";
    w.board()->NewSubNotice("PULL UP");
    // Waits for the first frame that shows the text, since the marks below count from the start of
    // a blink and not from the posting.
    ASSERT_TRUE(w.RunUntil([&] { return w.Sub() == "PULL UP"; }, 5));
    const double on = Time::time();
    struct Mark {
        double at;
        const char* shown;
    };
    // One cycle lasts 0.5 + 0.2 = 0.7 s. The marks sit 0.01 s either side of each switch: off at
    // 0.5 s, on at 0.7 s, and off again at 0.7 + 0.5 = 1.2 s.
    const Mark marks[] = {{0.0, "PULL UP"}, {0.49, "PULL UP"}, {0.51, ""}, {0.69, ""}, {0.71, "PULL UP"},
                          {1.19, "PULL UP"}, {1.21, ""}};
    for (const Mark& m : marks) {
        w.RunTo(on + m.at);
        EXPECT_EQ(w.Sub(), m.shown) << "at " << m.at << " s";
    }
    // Cleared while hidden: the cycle ends and no other starts.
    w.board()->ClearSubNotice();
    // Nearly three cycles of 0.7 s, enough for a blink that had wrongly gone on to show itself.
    w.RunSeconds(2.f);
    EXPECT_EQ(w.Sub(), "");
}

TEST(NoticeBoardFacade, WithoutABoardNothingIsShown) {
    NoticeWorld w("", false);
    w.RunSeconds(0.5f);
    EXPECT_EQ(w.Main(), "");
    EXPECT_EQ(w.Sub(), "");
    // A board that comes later is taken up.
    Entity::Create("Late")->AddComponent<SimpleNoticeBoard>()->NewSubNotice("LATE");
    // The notice was posted before the new board had run a frame; it must still reach the display,
    // so the facade has to keep looking for a board after finding none.
    w.RunFrames(3);
    EXPECT_EQ(w.Sub(), "LATE");
}

} // namespace
} // namespace vel
