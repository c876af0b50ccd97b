// The AI pilot: loiter, vector, tail and wing flying, the limiter, the avoidance pull-up, the
// random jink, and the label that reads its state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "enemies/AiFlying.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/core/TypeInfo.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/ui/Graphics.h"
#include "support/TestWorld.h"

namespace vel {

// A player aircraft for the pilot to follow: flies straight at its published speed.
class StraightJet : public AircraftFlight {
    VEL_OBJECT(StraightJet, AircraftFlight)
public:
    // Moves along its own +z by speed times frame time, so 80 m/s is 1.33 m a frame at 60 frames a
    // second. The tests below rely on that step when they place a pilot exactly on its station.
    void Update() override { transform().Translate(Vec3(0, 0, acSpeed * Time::deltaTime()), Transform::Space::Self); }
};
VEL_REGISTER(StraightJet) {}

namespace {

// An AI aircraft at `at` heading along +z, with its avoidance ray from its nose.
AiFlying* MakePilot(Vec3 at, float cruise = 100, Quat rotation = Quaternion::Identity()) {
    Entity* e = Entity::Create("Pilot");
    // The pilot wakes only when everything is in place; a missing ray origin, for one, would make
    // it warn and fall back to its own transform.
    e->SetActive(false);
    e->transform().SetPositionAndRotation(at, rotation);
    auto* ai = e->AddComponent<AiFlying>();
    ai->cruiseSpeed = cruise;
    ai->maxSpeed = 150;
    ai->minSpeed = 50;
    // Straight-line curves return their input, so the expected speeds can be worked out by hand: a
    // distance fraction of 0.01 gives a factor of 0.01.
    ai->speedAdjustmentCurve = AnimationCurve::Linear(0, 0, 1, 1);
    ai->turnAdjustmentCurve = AnimationCurve::Linear(0, 0, 1, 1);
    ai->thresholdDistance = 2000;
    Entity* nose = Entity::Create("Nose", e);
    nose->transform().SetLocalPosition(Vec3(0, 0, 6));
    ai->avoidanceRaycastOrigin = &nose->transform();
    e->SetActive(true);
    return ai;
}

// The tag decides how a pilot follows this: one matching its tailTag or wingtag gives tail or wing
// flying, any other gives vector flying. With the default speed of 0 it stands still and serves as
// a beacon.
Entity* Objective(const std::string& tag, Vec3 at, float speed = 0) {
    Entity* e = Entity::Create("Objective");
    e->SetTag(tag);
    e->transform().SetPosition(at);
    e->AddComponent<StraightJet>()->acSpeed = speed;
    return e;
}

float Heading(const Transform& t) { return t.eulerAngles().y; }
// Euler angles read 340 for 20 degrees nose up; measured from zero that becomes -20.
float Pitch(const Transform& t) { return Mathf::DeltaAngle(0.f, t.eulerAngles().x); } // positive nose down

TEST(AiFlying, WithoutAnObjectiveItFliesALevelRightHandCircleAtCruiseSpeed) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    // The climb at the start makes levelling out something the pilot has to do, not something it
    // already has. The first ten seconds are for that, so the circle is measured afterwards.
    AiFlying* ai = MakePilot(Vec3(0, 1000, 0), 100, Quaternion::Euler(-20, 0, 0)); // 20 degrees nose up
    w.RunSeconds(10.f);
    const Transform& t = ai->transform();
    EXPECT_EQ(ai->flyingType, AiFlying::FlyingType::loiter);
    EXPECT_NEAR(ai->speed, 100.f, 1e-3f);
    EXPECT_NEAR(Pitch(t), 0.f, 0.01f) << "it levels out";
    // Each frame it closes (1 - e^-dt) of a 5 degree gap: 5 x (1 - e^(-1/60)) x 60 = 4.959 degrees a second.
    const float rate = 5.f * (1.f - std::exp(-1.f / 60.f)) * 60.f;
    float before = Heading(t);
    Vec3 p0 = t.position();
    w.RunSeconds(10.f);
    // Ten seconds give 49.59 degrees. The tolerance of 0.05 is tight enough to tell this smoothed
    // rate from a plain 5 degrees a second, which would give 50.
    EXPECT_NEAR(Mathf::DeltaAngle(before, Heading(t)), rate * 10.f, 0.05f) << "turning right";
    EXPECT_NEAR(t.position().y, p0.y, 0.01f) << "level";
    // On a circle of radius v / rate: the centre lies to the right of where it was.
    const float radius = 100.f / (rate * Mathf::Deg2Rad);
    // Heading plus 90 degrees points to the right wing. With 100 m/s and 4.959 degrees a second
    // the radius is about 1155 m.
    Vec3 centre = p0 + Quaternion::Euler(0, before + 90.f, 0) * Vec3(0, 0, radius);
    // Each 15 s covers about 74 degrees, so the four samples spread over nearly 300 degrees of the
    // circle and a drifting centre would show.
    for (int i = 0; i < 4; ++i) {
        w.RunSeconds(15.f);
        EXPECT_NEAR(Vector3::Distance(t.position(), centre), radius, radius * 0.002f) << "after " << (i + 1) * 15 << " s more";
    }
}

TEST(AiFlying, AVectorObjectiveWithinReachIsDroppedAtOnceAndAFarOneFlownTo) {
    struct Case {
        float distance;
        bool dropped;
    };
    for (Case c : {Case{400, true}, Case{2000, false}}) {
        SCOPED_TRACE(c.distance);
        TestWorld w({.physics = true});
        w.engine.scenes().CreateScene("Sky");
        AiFlying* ai = MakePilot(Vec3(0, 1000, 0));
        // 0.6 and 0.8 are the sides of a right triangle with a long side of 1, so the beacon lies
        // at exactly the distance named: 400 becomes (240, 320). It also lies off the nose, so the
        // far one needs a turn.
        Entity* beacon = Objective("Untagged", Vec3(c.distance * 0.6f, 1000, c.distance * 0.8f));
        ai->ReceiveTarget(beacon);
        // The first frame measures the distance and drops an objective within 500 m; the flying
        // type follows from the objective in the frame after, hence the second one.
        w.Frame();
        EXPECT_EQ(ai->objective.Get() == nullptr, c.dropped);
        w.Frame();
        EXPECT_EQ(ai->flyingType, c.dropped ? AiFlying::FlyingType::loiter : AiFlying::FlyingType::vector);
        if (c.dropped) continue;
        // It turns to the beacon and, 500 m short of it, drops it and circles.
        EXPECT_GT(w.RunUntil([&] { return !ai->objective; }, 60 * 60), 0);
        // The pilot covers 100 / 60 = 1.67 m in a frame, and that much slack is allowed around the
        // 500 m at which it lets go.
        EXPECT_LT(Vector3::Distance(ai->transform().position(), beacon->transform().position()), 500.f + 100.f / 60.f);
        // Facing the beacon when it is dropped shows that the pilot steered there and did not
        // drift past on its circle.
        EXPECT_LT(Vector3::Angle(ai->transform().forward(), beacon->transform().position() - ai->transform().position()), 30.f);
        w.Frame();
        EXPECT_EQ(ai->flyingType, AiFlying::FlyingType::loiter);
    }
}

TEST(AiFlying, InTailModeItClosesOnTheTargetAndSlowsToMinSpeedWhenTheStationIsBehind) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    // The player must be made before the pilot so that it moves first; the station checked below
    // is computed from the position the player has already reached in that frame.
    Entity* player = Objective("PlayerAircraft", Vec3(0, 1000, 0), 80); // flies first in each frame
    AiFlying* ai = MakePilot(Vec3(300, 1000, -1500));
    ai->tailTag = "PlayerAircraft";
    ai->tailOffset = Vec3(0, 20, -150);
    ai->thresholdDistance = 500;
    ai->turnAgility = 2;
    ai->ReceiveTarget(&player->transform());
    w.Frame();
    EXPECT_EQ(ai->flyingType, AiFlying::FlyingType::tail);
    EXPECT_EQ(ai->offset, Vec3(0, 20, -150));
    EXPECT_EQ(ai->targetOffset, player->transform().position() + Vec3(0, 20, -150)) << "the station in the target's frame";
    // The station is about 1380 m away and the threshold distance 500, so the fraction is at its
    // top of 1 and the speed wanted is 80 + (150 - 80) x 1 = 150.
    EXPECT_EQ(ai->distFraction, 1.f);
    EXPECT_EQ(ai->desiredSpeed, 150.f) << "far out it closes at its top speed";
    w.RunSeconds(5.f);
    // With the linear curve the wanted speed falls in step with the distance fraction, from 150
    // far out toward the target's 80.
    EXPECT_NEAR(ai->desiredSpeed, 80.f + 70.f * ai->distFraction, 1e-3f) << "between its speed and the target's";
    float start = ai->dist2TargetOffset;
    w.RunSeconds(60.f);
    EXPECT_LT(ai->dist2TargetOffset, 30.f) << "from " << start << " m";
    EXPECT_NEAR(ai->speed, 80.f, 4.f) << "on station it matches the target's speed";
    EXPECT_LT(Vector3::Angle(ai->transform().forward(), player->transform().forward()), 5.f);

    // An overshoot: the station falls behind the pilot.
    ai->transform().SetPosition(player->transform().position() + Vec3(0, 20, 50));
    w.Frame();
    EXPECT_FALSE(ai->isTargetOFfsetInFront);
    EXPECT_EQ(ai->desiredSpeed, ai->minSpeed);
    // Exactly on the station the fraction stays at its floor.
    ai->transform().SetPosition(player->transform().position() + player->transform().rotation() * ai->tailOffset +
                                player->transform().forward() * (80.f / 60.f));
    w.Frame();
    EXPECT_NEAR(ai->dist2TargetOffset, 0.f, 0.02f);
    // The floor keeps the fraction above zero at no distance at all; the wanted speed is then 80 +
    // 70 x 0.01 = 80.7.
    EXPECT_EQ(ai->distFraction, 0.01f);
}

TEST(AiFlying, OnALeadersWingItMatchesTheLeadersSpeed) {
    struct Case {
        const char* what;
        bool flightModel; // the leader publishes acSpeed; else it is another AI pilot
    };
    for (Case c : {Case{"a flown leader", true}, Case{"an AI leader", false}}) {
        SCOPED_TRACE(c.what);
        TestWorld w({.physics = true});
        w.engine.scenes().CreateScene("Sky");
        // The starting place equals the wingman offset from a leader at x = 0 and z = 0, so the
        // pilot is on station from the first frame and the distance adds almost nothing to its
        // speed.
        AiFlying* ai = MakePilot(Vec3(40, 1000, -20));
        ai->wingtag = "Leader";
        ai->offsetWingman = Vec3(40, 0, -20);
        Entity* leader = nullptr;
        if (c.flightModel) {
            leader = Objective("Leader", Vec3(0, 1000, 0), 70);
        } else {
            AiFlying* lead = MakePilot(Vec3(0, 1000, 0), 70);
            leader = &lead->entity();
            leader->SetTag("Leader");
            // MakePilot sets the cruise speed only. The speed the wingman reads is written here,
            // so it is 70 in the first frame whichever of the two updates first.
            lead->speed = 70;
        }
        ai->ReceiveTarget(leader);
        w.Frame();
        EXPECT_EQ(ai->flyingType, AiFlying::FlyingType::wing);
        // On station: 70 + (150 - 70) x curve(0.01).
        EXPECT_NEAR(ai->desiredSpeed, 70.f + 80.f * 0.01f, 0.3f);
    }
}

TEST(AiFlying, TheLimiterDrawsItDownToTheCeilingAndItsPitchBackWithinTheLimit) {
    struct Case {
        const char* what;
        float pitch;  // degrees, positive nose down
        float height; // metres
        float expectPitch, expectHeight; // after two seconds
    };
    // Two seconds at 60 frames: each frame closes k = 0.5 / 60 of the gap, (1 - k)^120 = 0.3667 left.
    const float left = std::pow(1.f - 0.5f / 60.f, 120.f);
    // The pitch limit is 60 degrees either way and the ceiling 3000 m. With 0.3667 of each gap
    // left, 80 degrees comes back to 67.3 and 4000 m to 3367 m; the last row is inside both limits
    // and stays untouched.
    const Case cases[] = {
        {"80 nose down at 4000 m", 80, 4000, 60 + 20 * left, 3000 + 1000 * left},
        {"80 nose up below the ceiling", -80, 2000, -(60 + 20 * left), 2000},
        {"40 nose down, within the limit", 40, 2500, 40, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w({.physics = true});
        w.engine.scenes().CreateScene("Sky");
        // At a cruise speed of 0 the pilot does not travel, so a change of height can only come
        // from the limiter. The heading of 30 is there to show that correcting the pitch leaves it
        // alone.
        AiFlying* ai = MakePilot(Vec3(0, c.height, 0), 0, Quaternion::Euler(c.pitch, 30, 0));
        ai->doLimit = true;
        ai->turnAgility = 0; // only the limiter turns it
        // The frame count must match the exponent used for the remaining gap above.
        w.RunFrames(120);
        EXPECT_NEAR(Pitch(ai->transform()), c.expectPitch, 0.05f);
        EXPECT_NEAR(ai->transform().position().y, c.expectHeight, 0.05f);
        EXPECT_NEAR(Heading(ai->transform()), 30.f, 0.01f) << "the limiter keeps the heading";
    }

    // A limiter that corrects fully every frame holds a dive at 60 degrees.
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    AiFlying* ai = MakePilot(Vec3(0, 2500, 0));
    ai->doLimit = true;
    // 60 times a frame of 1/60 s is 1, so the whole excess is removed in each frame instead of a
    // small share of it.
    ai->limitSensitivity = 60;
    ai->turnAgility = 3;
    ai->ReceiveTarget(Objective("Untagged", Vec3(0, 0, 500))); // 79 degrees below
    float steepest = 0;
    for (int i = 0; i < 180; ++i) {
        w.Frame();
        steepest = std::max(steepest, std::fabs(Pitch(ai->transform())));
    }
    // Both bounds are needed: the lower one shows that the pilot did dive as far as the limit, the
    // upper one that it was held there while the objective pulled it toward 79 degrees.
    EXPECT_GT(steepest, 59.f);
    EXPECT_LE(steepest, 60.f + 1e-3f);
}

TEST(AiFlying, AHillAheadMakesItPullUpForHalfASecondAtMinSpeedAndAgainWhileItIsThere) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    AiFlying* ai = MakePilot(Vec3(0, 100, 0));
    Entity* hill = Entity::Create("Hill");
    hill->AddComponent<BoxCollider>()->size = Vec3(400, 400, 20);
    hill->transform().SetPosition(Vec3(0, 100, 160)); // its face 150 m ahead, 144 m from the nose
    // Taken before the frame, while the pilot still turns a little before its ray is cast; the
    // tolerance of 1 degree below covers that small turn.
    const Quat before = ai->transform().rotation();
    w.Frame();
    EXPECT_TRUE(ai->collisionAhead);
    EXPECT_TRUE(ai->isEvading);
    EXPECT_EQ(ai->desiredSpeed, ai->minSpeed);
    // 90 degrees nose up from its attitude when the ray met the hill (after its first frame's turn).
    EXPECT_NEAR(Quaternion::Angle(ai->desiredRot, before * Quaternion::Euler(-90, 0, 0)), 0.f, 1.f);
    EXPECT_NEAR(Vector3::Angle(ai->desiredRot * Vec3(0, 0, 1), Vec3(0, 1, 0)), 0.f, 1.f);
    // With the first frame this comes to about 0.47 s, just short of the half second. The wait
    // that follows allows ten more frames, so an evasion that ran much longer would fail.
    w.RunSeconds(0.45f);
    EXPECT_TRUE(ai->isEvading);
    EXPECT_LT(ai->speed, 100.f) << "slowing toward its minimum";
    EXPECT_TRUE(w.RunUntil([&] { return !ai->isEvading; }, 10)) << "the evasion lasts half a second";

    // Still facing the hill after the first pull-up: it pulls up again at once.
    ai->transform().SetPositionAndRotation(Vec3(0, 100, 0), Quaternion::Identity());
    w.RunUntil([&] { return ai->isEvading; }, 3);
    EXPECT_TRUE(ai->isEvading);
    // Clear of it, nothing starts.
    Destroy(hill);
    // A second outlasts the evasion that is still running, so if the flag is off at the end, no
    // new one has been started.
    w.RunSeconds(1.f);
    EXPECT_FALSE(ai->collisionAhead);
    EXPECT_FALSE(ai->isEvading);
}

TEST(AiFlying, WithoutARayOriginItWarnsOnceAndCastsFromItselfPastItsOwnCollider) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    Entity* e = Entity::Create("Drone");
    e->SetActive(false);
    e->transform().SetPosition(Vec3(0, 500, 0));
    e->AddComponent<RigidBody>()->isKinematic = true;
    // The capsule surrounds the entity's origin, which is where the ray starts when no origin is
    // given, so the ray begins inside the pilot's own collider.
    auto* capsule = e->AddComponent<CapsuleCollider>();
    capsule->radius = 1;
    capsule->height = 8;
    capsule->direction = 2;
    auto* ai = e->AddComponent<AiFlying>();
    ai->cruiseSpeed = 60;
    // Capturing starts before activation so that a warning logged while waking is counted as well.
    // Over the thirty frames that follow, a warning repeated each frame would push the count past
    // 1.
    LogCapture log;
    e->SetActive(true);
    w.RunFrames(30);
    EXPECT_TRUE(log.Contains("Avoidance raycast origin not set.", LogLevel::Warning));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
    // The missing origin is replaced by the pilot's own transform, so from here on the field is
    // set.
    EXPECT_EQ(ai->avoidanceRaycastOrigin.Get(), &e->transform());
    EXPECT_FALSE(ai->collisionAhead) << "a ray from inside its own fuselage does not meet it";
}

TEST(AiFlying, ARandomJinkTurnsItWithinItsBoundsAndDoesNotStartWhileOneRuns) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    AiFlying* ai = MakePilot(Vec3(0, 1000, 0));
    w.Frame();
    for (int i = 0; i < 20; ++i) {
        const Quat now = ai->transform().rotation();
        ai->EvadeRandom();
        ASSERT_TRUE(ai->isEvading);
        // Whole degrees: about x from -45 to 44, about y from -30 to 29, about z from -45 to 44.
        Vec3 e = Quaternion::EulerAngles(Quaternion::Inverse(now) * ai->desiredRot);
        Vec3 lo(-45, -30, -45), hi(44, 29, 44);
        for (int axis = 0; axis < 3; ++axis) {
            float a = Mathf::DeltaAngle(0.f, e[axis]);
            EXPECT_NEAR(a, std::round(a), 1e-2f) << "axis " << axis;
            // Rounded first, so that float noise such as -45.0001 does not fail a value that lies
            // on the bound.
            EXPECT_GE(std::round(a), lo[axis]) << "axis " << axis;
            EXPECT_LE(std::round(a), hi[axis]) << "axis " << axis;
        }
        const Quat jink = ai->desiredRot;
        // No frame has run since the first call, so the flag it set must be what blocks this one;
        // a new draw would almost surely change the rotation.
        ai->EvadeRandom();
        EXPECT_EQ(ai->desiredRot, jink) << "a second call while evading starts nothing";
        EXPECT_EQ(ai->desiredSpeed, ai->minSpeed);
        // Just past the half second, so the evasion is over and the next round starts from a pilot
        // that is free to jink again.
        w.RunSeconds(0.55f);
        EXPECT_FALSE(ai->isEvading);
    }
}

TEST(EnemyAirplaneHUD, TheLabelReadsSpeedHeightAndObjective) {
    struct Case {
        float speed;
        float height;
        bool objective;
        const char* speedText;
        const char* heightText;
        const char* targetText;
    };
    // Speed is padded to three digits before the point and rounded to two after it, height is
    // padded to five digits and rounded to a whole number. Larger values widen the text and are
    // not cut: 1234.5 gives 1234.50, and 40000.6 gives 40001.
    const Case cases[] = {
        {5, 812, false, "005.00", "00812", "Loiter"},
        {123.456f, 812.4f, true, "123.46", "00812", "Bandit"},
        {1234.5f, 40000.6f, false, "1234.50", "40001", "Loiter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedText);
        TestWorld w({.physics = true});
        w.engine.scenes().CreateScene("Sky");
        AiFlying* ai = MakePilot(Vec3(0, 0, 0), 0);
        Entity* label = Entity::Create("Label", &ai->entity());
        // The aircraft stays at height 0 and the label is raised instead, so the height shown has
        // to be read from the label's own position.
        label->transform().SetLocalPosition(Vec3(0, c.height, 0));
        auto* hud = label->AddComponent<EnemyAirplaneHUD>();
        Text* texts[3];
        for (Text*& t : texts) t = Entity::Create("Text", label)->AddComponent<Text>();
        hud->speedValue = texts[0];
        hud->heightValue = texts[1];
        hud->targetValue = texts[2];
        // This frame lets the label look up the aircraft it hangs on, before the values to be
        // shown are set.
        w.Frame();
        EXPECT_EQ(hud->aif.Get(), ai) << "found on the aircraft the label belongs to";
        ai->speed = c.speed;
        if (c.objective) {
            Entity* bandit = Objective("Enemy", Vec3(0, 0, 5000));
            bandit->SetName("Bandit");
            ai->objective = bandit;
        }
        // A pilot still running would change the speed and might change the objective before the
        // label reads them; the label goes on reading a disabled one.
        ai->SetEnabled(false); // holds its speed and place
        w.Frame();
        EXPECT_EQ(texts[0]->text, c.speedText);
        EXPECT_EQ(texts[1]->text, c.heightText);
        EXPECT_EQ(texts[2]->text, c.targetText);
    }
}

TEST(AiFlying, TheScannersReportSetsTheObjectiveAndNoneSendsItBackToLoiter) {
    TestWorld w({.physics = true});
    w.engine.scenes().CreateScene("Sky");
    AiFlying* ai = MakePilot(Vec3(0, 1000, 0));
    Entity* bandit = Objective("Enemy", Vec3(0, 1000, 3000));
    ai->ReceiveTarget(&bandit->transform());
    EXPECT_EQ(ai->objective.Get(), bandit);
    // The cast picks the overload that takes a Transform; a bare nullptr would fit the one for an
    // Entity equally well and not compile.
    ai->ReceiveTarget(static_cast<Transform*>(nullptr));
    EXPECT_EQ(ai->objective.Get(), nullptr);
    // The same through the operation a scanner's event is bound to, by name.
    Value arg(static_cast<Object*>(&bandit->transform()));
    ASSERT_TRUE(CallOperation(*ai, "ReceiveTarget", std::span<const Value>(&arg, 1)));
    EXPECT_EQ(ai->objective.Get(), bandit);
    // The objective is not cleared by hand here: the reference the pilot holds has to notice the
    // destruction by itself.
    Destroy(bandit);
    w.Frame();
    EXPECT_EQ(ai->flyingType, AiFlying::FlyingType::loiter) << "a destroyed objective counts as none";
}

} // namespace
} // namespace vel
