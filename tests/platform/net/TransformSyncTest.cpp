/*
 * Tests both halves of transform syncing by calling the component directly with made-up times,
 * without a network client or engine frames, so results do not depend on the machine's speed. The
 * receiving tests hand samples to OnSample and read the smoothed pose with Sample. The sending
 * tests move the transform and ask TakeOutgoing whether a sample is due at a given time and which
 * parts of it changed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "NetTestUtil.h"
#include "platform/net/NetworkTransformSync.h"

using namespace vel;

namespace {

struct SyncFixture : ::testing::Test {
    Engine engine;
    NetworkTransformSync* sync = nullptr;
    void SetUp() override {
        engine.scenes().CreateScene("Sync");
        Entity* e = Entity::Create("Mover");
        e->AddComponent<NetworkView>()->viewID = 5;
        sync = e->AddComponent<NetworkTransformSync>();
    }
    // An owner flying along x at `speed`, sampled at `rate` Hz from time 0; sample i arrives
    // `latency(i)` later. Plays frames at 60 Hz up to `to`, handing over samples as they
    // arrive, and returns the copy's x for the frames from `recordFrom`.
    std::vector<float> Play(double recordFrom, double to, float speed, double rate,
                            const std::function<double(int)>& latency) {
        std::vector<std::pair<double, double>> pending; // arrival, sender time
        for (int i = 0; i / rate <= to; ++i) pending.push_back({i / rate + latency(i), i / rate});
        // Pairs sort by their first member, the arrival, so with uneven latency a late sample can
        // be overtaken by a newer one.
        std::sort(pending.begin(), pending.end());
        std::vector<float> xs;
        size_t next = 0;
        NetworkTransformSync::Pose p;
        for (int frame = 0; frame / 60.0 <= to + 1e-9; ++frame) {
            double now = frame / 60.0;
            // The small tolerance keeps rounding in frame / 60.0 from delaying a sample by a
            // frame. Since next is kept between frames, each sample is handed over once.
            for (; next < pending.size() && pending[next].first <= now + 1e-9; ++next) {
                double t = pending[next].second;
                sync->OnSample(t, pending[next].first, Vec3(speed * static_cast<float>(t), 0, 0), Quat(1, 0, 0, 0),
                               Vec3(speed, 0, 0));
            }
            // Earlier frames only deliver samples, which gives the buffer time to fill before
            // poses are read.
            if (now + 1e-9 < recordFrom) continue;
            EXPECT_TRUE(sync->Sample(now, p));
            xs.push_back(p.position.x);
        }
        return xs;
    }
};

} // namespace

TEST_F(SyncFixture, InterpolationPlaysSamplesBackLateAndSmoothly) {
    sync->interpolationDelay = 0.1f;
    // Latencies cycle through 20, 40, 60, 30 and 50 ms. They differ by at most 40 ms, less than
    // the 50 ms between samples, so the order is kept. At 60 units a second and 60 frames a second
    // each step should be 1, and the first recorded x should be near 60 * 0.38 = 22.8.
    std::vector<float> xs = Play(0.5, 2.0, 60, 20, [](int i) { return 0.02 + 0.04 * ((i * 7) % 5) / 4.0; });
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 1.0f, 0.05f) << "frame " << i;
    // Played back the delay plus the fastest delivery late.
    EXPECT_NEAR(xs.front(), 60 * (0.5 - 0.02 - 0.1), 0.3);
}

TEST_F(SyncFixture, WithoutInterpolationTheCopyStepsFromSampleToSample) {
    sync->interpolation = false;
    sync->extrapolation = false;
    std::vector<float> xs = Play(0.5, 1.5, 60, 20, [](int) { return 0.02; });
    int stalls = 0;
    // One second gives about 60 steps but only 20 new samples, so about 40 steps stand still; the
    // bounds leave room for rounding at the edges.
    for (size_t i = 1; i < xs.size(); ++i) stalls += xs[i] - xs[i - 1] < 0.01f;
    EXPECT_GE(stalls, 35) << "two frames in three show no movement";
    EXPECT_LE(stalls, 45);
}

TEST_F(SyncFixture, ExtrapolationCarriesOnForAtMostTheLimit) {
    sync->interpolationDelay = 0.1f;
    sync->extrapolationLimit = 0.25f;
    // The last sample has time 1.0, x 100 and velocity 100, and nothing is delayed on the way.
    // Sampling at 1.2 with a delay of 0.1 plays time 1.1, so x is 100 + 0.1 * 100 = 110; at 3.0
    // only the limit of 0.25 s counts, giving 125.
    for (int i = 0; i <= 20; ++i) sync->OnSample(i * 0.05, i * 0.05, Vec3(i * 5.f, 0, 0), Quat(1, 0, 0, 0), Vec3(100, 0, 0));
    NetworkTransformSync::Pose p;
    ASSERT_TRUE(sync->Sample(1.2, p)); // 0.1 s past the last sample on the playback clock
    EXPECT_NEAR(p.position.x, 110, 1e-3);
    ASSERT_TRUE(sync->Sample(3.0, p));
    EXPECT_NEAR(p.position.x, 125, 1e-3) << "held at the limit";

    // With extrapolation off the copy stays on the last sample.
    sync->extrapolation = false;
    ASSERT_TRUE(sync->Sample(3.0, p));
    EXPECT_NEAR(p.position.x, 100, 1e-3);
}

TEST_F(SyncFixture, RotationsAreBlendedAndGapsOrJumpsStartAfresh) {
    Quat yaw90 = glm::angleAxis(glm::radians(90.f), Vec3(0, 1, 0));
    sync->OnSample(0.0, 0.0, Vec3(0.f), Quat(1, 0, 0, 0), Vec3(0.f));
    sync->OnSample(0.1, 0.1, Vec3(0.f), yaw90, Vec3(0.f));
    NetworkTransformSync::Pose p;
    // Playback time is 0.15 - 0.1 = 0.05, half of the way from the first sample to the second.
    ASSERT_TRUE(sync->Sample(0.15, p)); // halfway on the playback clock (delay 0.1)
    EXPECT_NEAR(glm::degrees(glm::angle(p.rotation)), 45.f, 0.5f);

    sync->OnSample(5.0, 5.0, Vec3(500, 0, 0), Quat(1, 0, 0, 0), Vec3(0.f));
    EXPECT_EQ(sync->BufferedSamples(), 1u) << "a long pause drops the old samples";
    sync->teleportDistance = 50;
    // A move of 20 is within the teleport distance of 50 and joins the buffer; the next one, of
    // 1480, starts a new buffer with itself as the only sample.
    sync->OnSample(5.05, 5.05, Vec3(520, 0, 0), Quat(1, 0, 0, 0), Vec3(0.f));
    EXPECT_EQ(sync->BufferedSamples(), 2u);
    sync->OnSample(5.1, 5.1, Vec3(2000, 0, 0), Quat(1, 0, 0, 0), Vec3(0.f));
    EXPECT_EQ(sync->BufferedSamples(), 1u) << "a jump beyond the teleport distance snaps";
    // This one arrives last but its sender time, 5.0, is before the newest, 5.1.
    sync->OnSample(5.0, 5.2, Vec3(0.f), Quat(1, 0, 0, 0), Vec3(0.f));
    EXPECT_EQ(sync->BufferedSamples(), 1u) << "samples older than the newest are ignored";
}

TEST_F(SyncFixture, TheOwnerSendsAtTheRateWithItsVelocityAndRestsQuietly) {
    // Twenty sends a second at 60 frames a second means one every third frame.
    sync->sendRate = 20;
    std::vector<int> sentFrames;
    Vec3 p, v;
    Quat q;
    for (int frame = 0; frame <= 30; ++frame) {
        sync->transform().SetPosition(Vec3(frame * 1.f, 0, 0));
        if (sync->TakeOutgoing(frame / 60.0, p, q, v)) {
            sentFrames.push_back(frame);
            EXPECT_EQ(p.x, frame * 1.f);
            // The velocity comes from the movement since the last send, 3 units in 0.05 s, so the
            // first send has nothing to compare with and is skipped.
            if (sentFrames.size() > 1) EXPECT_NEAR(v.x, 60.f, 0.01f);
        }
    }
    EXPECT_EQ(sentFrames, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));

    int resent = 0;
    // The last send was at 0.5 s and this loop ends at 2.0 s, so a repeat after one second falls
    // due once, at about 1.5 s.
    for (int frame = 31; frame <= 120; ++frame) resent += sync->TakeOutgoing(frame / 60.0, p, q, v);
    EXPECT_EQ(resent, 1) << "a resting entity is sent once a second";
}

TEST_F(SyncFixture, TheOwnerSendsOnlyWhatChangedAndFollowsTheRoomsRounds) {
    sync->sendRate = 20;
    Vec3 p, v;
    Quat q;
    uint8_t changed = 0;
    // Each call overwrites p, q, v and changed. In changed, 1 stands for position, 2 for rotation
    // and 4 for velocity, so 7 is a whole sample.
    auto take = [&](double now) { return sync->TakeOutgoing(now, p, q, v, changed); };
    sync->transform().SetPosition(Vec3(0, 0, 0));
    ASSERT_TRUE(take(0.0));
    EXPECT_EQ(changed, 7) << "the first sample is whole";
    sync->transform().SetPosition(Vec3(1, 0, 0));
    ASSERT_TRUE(take(0.05));
    EXPECT_EQ(changed, 1 | 4) << "moved, same rotation: position and velocity";
    // One unit in 0.05 s is 20 units a second, the same as the step before, so the velocity need
    // not be sent again.
    sync->transform().SetPosition(Vec3(2, 0, 0));
    ASSERT_TRUE(take(0.1));
    EXPECT_EQ(changed, 1) << "moving steadily: the position alone";
    // The position stays at 2, so the velocity drops to 0 and counts as changed along with the
    // rotation.
    sync->transform().SetRotation(Quaternion::Euler(0, 30, 0));
    ASSERT_TRUE(take(0.15));
    EXPECT_EQ(changed, 2 | 4) << "turned where it stands";
    sync->transform().SetPosition(Vec3(3, 0, 0));
    ASSERT_TRUE(take(1.2));
    EXPECT_EQ(changed, 7) << "whole again once a second, so a lost sample heals";

    // A round arriving soon after the sample sets the next one an interval after it; later
    // rounds of the same interval leave it be.
    sync->OnRoundArrived(1.21);
    sync->transform().SetPosition(Vec3(4, 0, 0));
    EXPECT_FALSE(take(1.25)) << "due at 1.26 now, not 1.25";
    sync->OnRoundArrived(1.22);
    // Had the round at 1.22 counted as well, the sample would be due at 1.27 and this call would
    // fail.
    ASSERT_TRUE(take(1.26));
    // Rounds that keep coming just before the owner's sample is due (a member a little ahead
    // of it) never hold the sample back.
    for (int i = 0; i < 3; ++i) {
        const double due = 1.31 + 0.05 * i;
        sync->transform().SetPosition(Vec3(5.f + i, 0, 0));
        // Each round comes 5 ms before the sample is due. If it moved the sample to an interval
        // after itself, the one due at 1.31 would slip to 1.355, and the next round would push it
        // on again.
        sync->OnRoundArrived(due - 0.005);
        EXPECT_TRUE(take(due)) << "sample " << i << " is due at " << due;
    }
}
