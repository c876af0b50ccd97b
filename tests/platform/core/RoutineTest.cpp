/*
 * Checks when coroutines and delayed calls resume. A single component offers routines that wait on
 * scaled time, real time, the next frame or another routine, and notes in its fields the frame or
 * step it reached. The tests start these, run a known number of frames of fixed length, and
 * compare the notes with the frame worked out by hand.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"

using namespace vel;

namespace vel {
class Waiter : public Component {
    VEL_OBJECT(Waiter, Component)
public:
    // Stays at -1 until the wait is over, which lets a test tell "not resumed" from frame 0.
    long long resumedFrame = -1;
    long long realResumedFrame = -1;
    int pings = 0;
    int ticks = 0;
    bool busy = false;
    std::vector<std::string> steps;

    Routine WaitHalfSecond() {
        co_await Seconds(0.5f);
        resumedFrame = Time::frameCount();
    }
    Routine WaitRealSecond() {
        co_await RealSeconds(1.f);
        realResumedFrame = Time::frameCount();
    }
    Routine Inner() {
        steps.push_back("inner start");
        co_await NextFrame();
        steps.push_back("inner end");
    }
    Routine Outer() {
        steps.push_back("outer start");
        // Inner starts at once and runs to its own first wait, so "inner start" is logged within
        // the StartRoutine call. Outer resumes only after Inner has finished.
        co_await Inner();
        steps.push_back("outer end");
    }
    Routine Forever() {
        busy = true;
        for (;;) {
            co_await NextFrame();
            ++ticks;
        }
    }
    void Ping() { ++pings; }
};
VEL_REGISTER(Waiter) { t.Operation("Ping", &Waiter::Ping); }
} // namespace vel

TEST(Routines, SecondsWaitAtSixtyHertzResumesOnFrameThirty) {
    Engine engine;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    engine.Frame(1 / 60.f); // frame 0
    // Started after frame 0, at time 1/60. The wait ends at 31/60, the time of frame 30.
    w->StartRoutine(w->WaitHalfSecond());
    engine.RunFrames(40, 1 / 60.f);
    EXPECT_EQ(w->resumedFrame, 30);
}

TEST(Routines, RealTimeWaitIgnoresTimeScaleZero) {
    Engine engine;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    engine.Frame(0.1f); // frame 0
    Time::SetTimeScale(0.f);
    w->StartRoutine(w->WaitRealSecond());
    w->StartRoutine(w->WaitHalfSecond());
    engine.RunFrames(20, 0.1f);
    // Frame 0 ends at 0.1 s of real time; one second later is 1.1 s, reached by the eleventh
    // frame, number 10.
    EXPECT_EQ(w->realResumedFrame, 10);
    EXPECT_EQ(w->resumedFrame, -1) << "scaled time stands still";
    // Only frame 0, run before the scale was set to zero, moved the scaled clock.
    EXPECT_NEAR(Time::time(), 0.1, 1e-6);
}

TEST(Routines, NestedRoutineRunsToItsEndBeforeTheParentGoesOn) {
    Engine engine;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    w->StartRoutine(w->Outer());
    EXPECT_EQ(w->steps, (std::vector<std::string>{"outer start", "inner start"}));
    engine.Frame(1 / 60.f);
    engine.Frame(1 / 60.f);
    EXPECT_EQ(w->steps, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST(Routines, DeactivationAndDestructionStopRoutines) {
    Engine engine;
    Entity* e = Entity::Create("W");
    auto* w = e->AddComponent<Waiter>();
    w->StartRoutine(w->Forever());
    engine.RunFrames(3, 1 / 60.f);
    EXPECT_EQ(w->ticks, 3);
    e->SetActive(false);
    // Switching the entity on again does not revive the routine; it would have to be started anew.
    e->SetActive(true);
    engine.RunFrames(3, 1 / 60.f);
    EXPECT_EQ(w->ticks, 3) << "deactivation stopped the routine for good";
    w->StartRoutine(w->Forever());
    Destroy(e);
    engine.RunFrames(2, 1 / 60.f);
    EXPECT_EQ(engine.RunningRoutineCount(), 0);

    LogCapture log;
    auto* inactive = Entity::Create("Off");
    auto* w2 = inactive->AddComponent<Waiter>();
    inactive->SetActive(false);
    // Starting a routine on an inactive entity gives back an empty handle and a warning, not an
    // exception.
    EXPECT_FALSE(w2->StartRoutine(w2->Forever()));
    EXPECT_TRUE(log.Contains("inactive", LogLevel::Warning));
}

TEST(DelayedCalls, CancelledCallNeverRunsAndRepeatingCallsKeepTheirPeriod) {
    Engine engine;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    w->Invoke("Ping", 0.2f);
    EXPECT_TRUE(w->IsInvoking("Ping"));
    w->CancelInvoke("Ping");
    EXPECT_FALSE(w->IsInvoking("Ping"));
    engine.RunFrames(30, 1 / 60.f);
    EXPECT_EQ(w->pings, 0);

    w->InvokeRepeating("Ping", 0.1f, 0.25f); // at +0.1, +0.35, +0.6, +0.85
    engine.RunFrames(60, 1 / 60.f);
    // The next call would be due at +1.1, beyond the one second run here.
    EXPECT_EQ(w->pings, 4);
    w->CancelInvoke();
    engine.RunFrames(60, 1 / 60.f);
    EXPECT_EQ(w->pings, 4);
}

TEST(DelayedCalls, RealtimeVariantRunsWhilePaused) {
    Engine engine;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    Time::SetTimeScale(0.f);
    w->Invoke("Ping", 0.5f);
    w->InvokeRealtime("Ping", 0.5f);
    engine.RunFrames(60, 1 / 60.f);
    // The scaled call never falls due with the time scale at zero, so the single ping is the
    // realtime one.
    EXPECT_EQ(w->pings, 1);
}

TEST(DelayedCalls, UnknownOperationIsReportedNotFatal) {
    Engine engine;
    LogCapture log;
    auto* w = Entity::Create("W")->AddComponent<Waiter>();
    w->Invoke("NoSuchThing", 0.f);
    engine.Frame(1 / 60.f);
    // The name is only a string, so a misspelt one compiles; this warning is how it comes to
    // light.
    EXPECT_TRUE(log.Contains("NoSuchThing", LogLevel::Warning));
}
