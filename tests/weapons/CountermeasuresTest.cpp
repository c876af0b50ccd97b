// Countermeasures: the missile's announcements, the player's warning and releases, the AI's
// bursts, the lock-break odds, and jamming.
#include <gtest/gtest.h>

#include <cmath>

#include "WeaponsTestUtil.h"
#include "awareness/NoticeBoard.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "weapons/Countermeasures.h"
#include "weapons/Scanner.h"
#include "weapons/Seeker.h"

namespace vel {
namespace {

// Adds nothing to its base. MakeAircraft attaches it in place of AircraftInput when `ai` is set.
class TestPilot : public AircraftAiPilot {
    VEL_OBJECT(TestPilot, AircraftAiPilot)
};
VEL_REGISTER(TestPilot) {}

// The Flare template ties the helpers together: its name is what MakeAircraft puts into cmdEffect,
// and its tag is what Flares() counts, so a release is measured by the tagged entities it leaves
// in the scene.
struct CmdWorld : WeaponsWorld {
    SimpleNoticeBoard* board = nullptr;
    CmdWorld() {
        engine.scenes().RegisterTemplateText("Flare", R"({"name": "Flare", "tag": "Flare"})");
        board = Entity::Create("Board")->AddComponent<SimpleNoticeBoard>();
    }
    // `points` sets how many child entities become ejection points, and so how many flares one
    // release leaves: the default of 2 gives two.
    template <class Dispenser> Dispenser* MakeAircraft(bool ai = false, int points = 2) {
        Entity* a = Entity::Create("Aircraft");
        if (ai) a->AddComponent<TestPilot>();
        else a->AddComponent<AircraftInput>();
        auto* cmd = a->AddComponent<Dispenser>();
        cmd->cmdEffect.name = "Flare";
        for (int i = 0; i < points; ++i) {
            Entity* p = Entity::Create("Out" + std::to_string(i));
            p->SetParent(a, false);
            cmd->cmdOutPoints.emplace_back(&p->transform());
        }
        return cmd;
    }
    // A missile 500 m behind `target` with its seeker locked on it.
    Projectile2CMD* MakeMissile(Entity& target, float initDelay = 0.f) {
        Entity* m = Entity::Create("Missile");
        m->transform().SetPosition({0, 0, -500});
        // The seeker already has its target when the Projectile2CMD is added. initDelay is set
        // right after, before a frame can run.
        m->AddComponent<Seeker>()->target = &target.transform();
        auto* ping = m->AddComponent<Projectile2CMD>();
        ping->initDelay = initDelay;
        return ping;
    }
    int Flares() const { return static_cast<int>(FindEntitiesWithTag("Flare").size()); }
};

TEST(Countermeasures, AnnouncementsTrackTheTargetAndTheMissilesEndBreaksTheLock) {
    CmdWorld w;
    auto* cmd = w.MakeAircraft<SimpleAircraftCMD>();
    Projectile2CMD* missile = w.MakeMissile(cmd->entity(), 1.f);
    w.RunSeconds(0.9f);
    EXPECT_FALSE(cmd->isBeingTracked) << "the first announcement waits initDelay";
    // 0.9 + 0.2 = 1.1 s in all, just past the 1 s delay.
    w.RunSeconds(0.2f);
    EXPECT_TRUE(cmd->isBeingTracked);
    EXPECT_EQ(cmd->tracker.Get(), missile);
    EXPECT_EQ(w.board->currentMainNotice, "Incoming missile alert");
    missile->entity().SetActive(false); // end of life while still locked
    EXPECT_FALSE(cmd->isBeingTracked);
    EXPECT_EQ(missile->sk->target.Get(), nullptr);
    // The tracking flag drops within the SetActive call above, whereas the notice is only expected
    // to be gone after the next frame.
    w.Frame();
    EXPECT_EQ(w.board->currentMainNotice, "") << "the warning clears once untracked";
}

TEST(Countermeasures, TheWarningIsRepostedEveryFrameWhileTrackedOnTheChosenLineOnly) {
    struct Case { SimpleAircraftCMD::NoticeType type; bool main, sub; };
    const Case cases[] = {{SimpleAircraftCMD::NoticeType::main, true, false},
                          {SimpleAircraftCMD::NoticeType::sub, false, true},
                          {SimpleAircraftCMD::NoticeType::none, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CmdWorld w;
        auto* cmd = w.MakeAircraft<SimpleAircraftCMD>();
        cmd->noticeType = c.type;
        // No missile exists in this world. The flag is set by hand, so the notices below depend on
        // it and on noticeType alone.
        cmd->isBeingTracked = true;
        w.Frame();
        EXPECT_EQ(w.board->currentMainNotice == "Incoming missile alert", c.main);
        EXPECT_EQ(w.board->currentSubNotice == "Incoming missile alert", c.sub);
        // Wiping both lines tells a notice written again each frame from one posted only when
        // tracking begins.
        w.board->ClearMainNotice();
        w.board->ClearSubNotice();
        w.Frame();
        EXPECT_EQ(w.board->currentMainNotice == "Incoming missile alert", c.main) << "re-posted";
        EXPECT_EQ(w.board->currentSubNotice == "Incoming missile alert", c.sub);
        cmd->isBeingTracked = false;
        w.Frame();
        EXPECT_EQ(w.board->currentMainNotice, "");
        EXPECT_EQ(w.board->currentSubNotice, "");
        // With tracking off, the dispenser may remove its own warning but must not wipe whatever
        // else the board shows.
        w.board->NewMainNotice("Destroy the radar");
        w.Frame();
        EXPECT_EQ(w.board->currentMainNotice, "Destroy the radar") << "another notice is left alone";
    }
}

TEST(Countermeasures, AReleaseOfflineAlwaysBreaksTheLockAndClearsTheWarning) {
    CmdWorld w;
    auto* cmd = w.MakeAircraft<SimpleAircraftCMD>();
    Projectile2CMD* missile = w.MakeMissile(cmd->entity());
    w.RunSeconds(0.1f);
    ASSERT_TRUE(cmd->isBeingTracked);
    // This press goes through the input flag, as a pilot's would; the cooldown test calls
    // OnDeployCMDInput directly. The single frame after it has to read the flag, eject the flares,
    // drop the lock and clear the notice.
    cmd->ai->cmdInput = true;
    w.Frame();
    EXPECT_EQ(w.Flares(), 2) << "one decoy per ejection point";
    EXPECT_FALSE(cmd->isBeingTracked);
    EXPECT_EQ(missile->sk->target.Get(), nullptr);
    EXPECT_EQ(w.board->currentMainNotice, "");
}

TEST(Countermeasures, APressInsideTheCooldownDoesNothingAndDoesNotRestartIt) {
    CmdWorld w;
    auto* cmd = w.MakeAircraft<SimpleAircraftCMD>(false, 1);
    cmd->cooldownTime = 1;
    cmd->OnDeployCMDInput();
    const float first = cmd->lastDeployedTime;
    EXPECT_EQ(w.Flares(), 1);
    w.RunSeconds(0.5f);
    cmd->OnDeployCMDInput();
    EXPECT_EQ(w.Flares(), 1);
    EXPECT_FLOAT_EQ(cmd->lastDeployedTime, first) << "the cooldown was not restarted";
    // This is only 0.55 s after the refused press. Had that press restarted the 1 s cooldown, the
    // next one would be refused too and the flare count would stay at 1.
    w.RunSeconds(0.55f); // 1.05 s after the first
    cmd->OnDeployCMDInput();
    EXPECT_EQ(w.Flares(), 2);
    cmd->cmdEffect.name.clear();
    // 1.1 s is past the cooldown, so the cleared template name is the only thing left that can
    // stop the release.
    w.RunSeconds(1.1f);
    cmd->OnDeployCMDInput();
    EXPECT_EQ(w.Flares(), 2) << "no decoy template, no release";
}

TEST(Countermeasures, AnAiBurstReleasesAboutFourTimesThenPausesFiveSeconds) {
    CmdWorld w;
    auto* cmd = w.MakeAircraft<AiAircraftCMD>(true, 1);
    cmd->burstDuration = 2;
    cmd->burstInterval = 5;
    cmd->cooldownTime = 0.5f;
    Projectile2CMD* missile = w.MakeMissile(cmd->entity());
    std::vector<double> releases, at;
    float last = cmd->lastDeployedTime;
    // About 600 frames. Ten seconds leaves room for the second burst, which opens 7 s after the
    // first.
    for (int i = 0; i < static_cast<int>(10.f / w.frameTime()); ++i) {
        w.Frame();
        // A release shows as a change of lastDeployedTime. `releases` keeps its offset into the
        // current burst and `at` its absolute time, so the spacing within a burst and the pause
        // between bursts can be checked separately.
        if (cmd->lastDeployedTime != last) {
            releases.push_back(cmd->lastDeployedTime - cmd->burstStartTime);
            at.push_back(cmd->lastDeployedTime);
        }
        last = cmd->lastDeployedTime;
        if (releases.size() == 4) ASSERT_TRUE(cmd->isBeingTracked) << "AI releases never break locks";
    }
    ASSERT_GE(releases.size(), 5u);
    // Releases at 0, ~0.52, ~1.03, ~1.55 s into the first burst; the next burst starts 7 s later.
    EXPECT_NEAR(releases[1], 0.52, 0.04);
    // The tolerance is twice that of the first gap because frame rounding adds up over three gaps.
    EXPECT_NEAR(releases[3], 1.55, 0.08);
    // The release that opens a burst happens at the burst's own start time, so its offset is
    // exactly 0.
    EXPECT_DOUBLE_EQ(releases[4], 0.0) << "the fifth release opens a new burst";
    EXPECT_NEAR(at[4] - at[0], 7.0, 0.04) << "2 s of burst, then 5 s of pause";
    // The lock has outlasted both bursts: an AI's flares leave the missile's target alone.
    EXPECT_EQ(missile->sk->target.Get(), &cmd->transform());
}

// The expected online odds follow (1 - |cos angle|) × 0.8. Right angles give (1 - 0) × 0.8 = 0.8,
// while dead astern and dead ahead both give 0, since the sign of the cosine does not count.
TEST(Countermeasures, LockBreakOddsFollowTheAngleBetweenAircraftAndMissile) {
    struct Case { bool online; Vec3 missileForward; double low, high; };
    const Case cases[] = {
        {false, {0, 0, 1}, 1.0, 1.0},       // offline: every release breaks the lock
        {true, {1, 0, 0}, 0.77, 0.83},      // crossing at right angles: about 0.8
        {true, {0, 0, 1}, 0.0, 0.001},      // dead astern
        {true, {0, 0, -1}, 0.0, 0.001},     // dead ahead
        {true, {0.7071f, 0, 0.7071f}, 0.20, 0.27}, // 45 degrees: (1 - 0.707) × 0.8 = 0.234
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.missileForward.x) + (c.online ? " online" : " offline"));
        // The fixed seed makes each rate repeatable. With 4000 rolls at 0.8 the standard deviation
        // is about 0.006, so the band of 0.03 either side is more than four of them wide.
        Random::InitState(1234);
        int wins = 0;
        const int n = 4000;
        for (int i = 0; i < n; ++i) wins += CMD::BeatsOdds(c.online, {0, 0, 1}, c.missileForward, 0.8f);
        const double rate = static_cast<double>(wins) / n;
        EXPECT_GE(rate, c.low);
        EXPECT_LE(rate, c.high);
    }
}

TEST(Countermeasures, DisablingADispenserBreaksTheLock) {
    CmdWorld w;
    auto* cmd = w.MakeAircraft<SimpleAircraftCMD>();
    Projectile2CMD* missile = w.MakeMissile(cmd->entity());
    w.RunSeconds(0.1f);
    ASSERT_TRUE(cmd->isBeingTracked);
    // Only the component is switched off and its entity stays active. The lock still has to go
    // within this call, as no frame runs before the checks.
    cmd->SetEnabled(false);
    EXPECT_FALSE(cmd->isBeingTracked);
    EXPECT_EQ(missile->sk->target.Get(), nullptr);
}

// ---------------------------------------------------------------- jamming

struct JamWorld : WeaponsWorld {
    // The jammer is never moved, and receivers are placed along z, so a receiver's z serves as its
    // distance from the jammer.
    JamSphere* jammer = nullptr;
    JamWorld() {
        Entity* j = Entity::Create("Jammer");
        jammer = j->AddComponent<JamSphere>();
    }
    // A receiver at z with `colliders` child colliders; its events are recorded.
    RecieveJamming* MakeReceiver(float z, int colliders, std::vector<bool>* events) {
        Entity* e = Entity::Create("Receiver");
        e->transform().SetPosition({0, 0, z});
        auto* r = e->AddComponent<RecieveJamming>();
        for (int i = 0; i < colliders; ++i) {
            Entity* c = Entity::Create("Part");
            c->SetParent(e, false);
            // Parts 1 m apart with a radius of 0.5 m give the jammer several separate colliders
            // that all lead back to one receiver.
            c->transform().SetLocalPosition({static_cast<float>(i), 0, 0});
            c->AddComponent<SphereCollider>()->radius = 0.5f;
        }
        // The recorded flag is the state the receiver's equipment should take: false when a jam
        // begins, true when the last one ends.
        r->affectedDuringJam.AddListener([events](bool on) { events->push_back(on); });
        return r;
    }
};

TEST(Jamming, ReceiversWithin50mAreJammedOncePerCastForOneSecond) {
    JamWorld w;
    std::vector<bool> nearEvents, farEvents;
    RecieveJamming* nearR = w.MakeReceiver(40, 3, &nearEvents);
    w.MakeReceiver(60, 1, &farEvents);
    w.Frame();
    ASSERT_EQ(w.jammer->targets2jam.size(), 1u) << "three colliders of one receiver: one target";
    EXPECT_EQ(w.jammer->targets2jam[0].Get(), &nearR->entity());
    EXPECT_EQ(nearEvents, std::vector<bool>{false});
    EXPECT_EQ(nearR->activeJams(), 1);
    EXPECT_TRUE(farEvents.empty());
    w.RunSeconds(3.f);
    // Each new cast overlaps the end of the last one: the receiver stays off throughout.
    EXPECT_EQ(nearEvents, std::vector<bool>{false});
    nearR->transform().SetPosition({0, 0, 80}); // leaves the sphere
    // A jam cast before the move still has to run out. 2.5 s is well over its one second, and
    // exactly one `true` must follow.
    w.RunSeconds(2.5f);
    EXPECT_EQ(nearEvents, (std::vector<bool>{false, true})) << "back on when the last jam ends";
}

TEST(Jamming, OverlappingJamsAreCountedAndAReceiverSwitchedOffMidJamComesBackOn) {
    WeaponsWorld w;
    std::vector<bool> events;
    auto* r = Entity::Create("Receiver")->AddComponent<RecieveJamming>();
    r->affectedDuringJam.AddListener([&](bool on) { events.push_back(on); });
    // The first jam lasts from 0 to 1 s and the second from 0.5 to 1.5 s. The check at 1.1 s finds
    // one still running, so no `true` yet; the check at 1.6 s finds none.
    r->Jam4Duration(1.f);
    w.RunSeconds(0.5f);
    r->Jam4Duration(1.f);
    w.RunSeconds(0.6f); // the first jam has ended, the second has not
    EXPECT_EQ(events, std::vector<bool>{false});
    w.RunSeconds(0.5f);
    EXPECT_EQ(events, (std::vector<bool>{false, true}));
    // The third jam is cut short by deactivating the receiver, and its 1 s passes while the entity
    // is inactive. The matching `true` must be on record by the time it is active again, with no
    // further frame run.
    r->Jam4Duration(1.f);
    r->entity().SetActive(false);
    w.RunSeconds(2.f);
    r->entity().SetActive(true);
    EXPECT_EQ(events, (std::vector<bool>{false, true, false, true}));
    // A count left over from the interrupted jam would stop later jams from ever counting down to
    // zero, and the receiver would stay off.
    EXPECT_EQ(r->activeJams(), 0);
}

TEST(Jamming, TheEventSwitchesABoundComponentThroughSetEnabled) {
    WeaponsWorld w;
    Entity* e = Entity::Create("Site");
    auto* scanner = e->AddComponent<SimpleScanner>();
    auto* r = e->AddComponent<RecieveJamming>();
    // The binding is plain data, a target and an operation name, instead of a listener in code.
    // The event's flag becomes the argument of SetEnabled, so a jam disables the scanner and its
    // end enables it again.
    PersistentCall call;
    call.target = Ref<Object>(scanner);
    call.op = "SetEnabled";
    r->affectedDuringJam.persistentCalls().push_back(call);
    r->Jam4Duration(0.5f);
    w.Frame();
    EXPECT_FALSE(scanner->enabled());
    // One frame plus 0.6 s is past the 0.5 s jam.
    w.RunSeconds(0.6f);
    EXPECT_TRUE(scanner->enabled());
}

} // namespace
} // namespace vel
