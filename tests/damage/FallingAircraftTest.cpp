// The falling wreck: its spin, its nose following the fall, and its end on the ground or when
// its time is up; and the velocity an aircraft's destruction gives it.
#include <gtest/gtest.h>

#include <cmath>

#include "weapons/WeaponsTestUtil.h"
#include "damage/FallingAircraft.h"
#include "damage/HealthAndDamage.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Effects.h"

namespace vel {
namespace {

// Blast carries no components, so it does nothing but mark that, and where, an end-of-life effect
// was spawned; the tests find it by name. Each world has its own template registry, so this runs
// once per world and before anything is instantiated.
void RegisterWreck(Engine& engine, const std::string& wreck) {
    engine.scenes().RegisterTemplateText("Blast", R"({"name": "Blast", "tag": "Blast"})");
    engine.scenes().RegisterTemplateText("Wreck", wreck);
}

// A wreck: a body with gravity, a small box, a smoke trail child and a blast where it ends.
const char* kWreck = R"({"name": "Wreck", "components": [
    {"type": "RigidBody", "mass": 800},
    {"type": "BoxCollider", "size": [2, 1, 6]},
    {"type": "FallingAircraft", "rollRate": 90, "yawRate": 30, "maxPitchDown": 60, "lifetime": 30,
     "smokeTrailObj": "Smoke", "endOfLifeEffect": "Blast"}],
  "children": [{"name": "Smoke", "components": [
    {"type": "ParticleSystem", "emissionRate": 40, "startLifetime": 2, "simulationSpace": "World"}]}]})";


TEST(FallingAircraft, ItFallsNoseFollowingTheFallAndEndsOnTheGroundLeavingItsSmoke) {
    WeaponsWorld w;
    RegisterWreck(w.engine, kWreck);
    Entity* ground = Entity::Create("Ground");
    ground->AddComponent<PlaneCollider>()->size = 10000;
    Entity* wreck = Instantiate(TemplateRef{"Wreck"}, Vec3(0, 600, 0), Quaternion::Identity());
    ASSERT_NE(wreck, nullptr);
    auto* fall = wreck->GetComponent<FallingAircraft>();
    Entity* smoke = fall->smokeTrailObj.Get();
    ASSERT_NE(smoke, nullptr);
    // The forward speed sets how steep the fall looks: after a second gravity has added about 9.8
    // m/s downward, and atan(9.8 / 40) is roughly 14 degrees of pitch.
    wreck->GetComponent<RigidBody>()->SetVelocity(Vec3(0, 0, 40)); // as a destroyed aircraft flying at 40 m/s
    // No frame has run since Instantiate, so the per-frame rotation must be worked out at
    // creation. Yaw sits on y and roll on z; at 60 frames a second that is 0.5 and 1.5 degrees.
    EXPECT_EQ(fall->rotationPerFrame, Vec3(0, 30, 90) * w.frameTime()) << "the rates over the frame it was made in";

    w.RunSeconds(1.f);
    Vec3 v = wreck->GetComponent<RigidBody>()->velocity();
    float fallPitch = std::atan2(-v.y, std::hypot(v.x, v.z)) * Mathf::Rad2Deg;
    EXPECT_GT(fallPitch, 5.f);
    // DeltaAngle from zero turns the Euler reading into a signed angle, so it can be compared with
    // the signed pitch of the velocity.
    EXPECT_NEAR(Mathf::DeltaAngle(0, wreck->transform().eulerAngles().x), fallPitch, 1.f) << "the nose follows the fall";
    EXPECT_NEAR(Mathf::DeltaAngle(0, wreck->transform().eulerAngles().z), 90.f, 2.f) << "rolled a second's worth";
    EXPECT_FALSE(fall->maxPitchDownReached);

    // 60 degrees down once it falls at 40 x tan 60 = 69 m/s, about 7 s in.
    ASSERT_TRUE(w.RunUntil([&] { return fall->maxPitchDownReached; }, 60 * 10));
    // In 7 s it drops about 240 m of its 600, so the latch has to come from the pitch and not from
    // touching the plane.
    EXPECT_GT(wreck->transform().position().y, 100.f) << "before it reaches the ground";
    float reached = wreck->transform().eulerAngles().x;
    EXPECT_GE(Mathf::DeltaAngle(0, reached), 60.f);
    w.RunFrames(10);
    // Ten frames of yaw at 30 degrees a second come to 5 degrees, which is the slack allowed here.
    // A nose still tracking the velocity isn't needed to explain any change within it.
    EXPECT_NEAR(Mathf::DeltaAngle(reached, wreck->transform().eulerAngles().x), 0.f, 5.f)
        << "from then on only its spin turns it";

    // About 7 s have passed and this waits at most 20 more, which stays short of the 30 s
    // lifetime, so it is the ground that ends the wreck here and not the clock.
    ASSERT_TRUE(w.RunUntil([&] { return !wreck->activeSelf(); }, 60 * 20)) << "it meets the ground";
    Entity* blast = FindEntity("Blast");
    ASSERT_NE(blast, nullptr);
    EXPECT_NEAR(blast->transform().position().y, 0.f, 3.f) << "the blast where it hit";
    // The smoke has to leave its parent before the wreck is switched off, because an inactive
    // parent would make it inactive too and its particles would vanish at once.
    EXPECT_EQ(smoke->parent(), nullptr) << "the smoke stays behind";
    EXPECT_TRUE(smoke->activeInHierarchy());
    auto* ps = smoke->GetComponent<ParticleSystem>();
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_GT(ps->particleCount(), 0) << "what was emitted fades on its own";
}

TEST(FallingAircraft, ThatNeverTouchesAnythingEndsAfterItsLifetimeOrTenSeconds) {
    struct Case {
        float lifetime;
        float ends;
    };
    // A lifetime of zero falls back to ten seconds instead of ending the wreck immediately; a
    // positive one is used as given.
    for (Case c : {Case{0, 10}, Case{3, 3}}) {
        SCOPED_TRACE(c.lifetime);
        WeaponsWorld w;
        // Without gravity, a collider or anything to hit, time alone can end this wreck.
        RegisterWreck(w.engine, R"({"name": "Wreck", "components": [
            {"type": "RigidBody", "useGravity": false},
            {"type": "FallingAircraft", "lifetime": )" + std::to_string(c.lifetime) + R"(, "endOfLifeEffect": "Blast"}]})");
        // A Ref turns false once its entity is destroyed, which the last check of the loop relies
        // on; a raw pointer could not tell.
        Ref<Entity> wreck = Instantiate(TemplateRef{"Wreck"}, Vec3(0, 300, 0), Quaternion::Identity());
        const double made = w.engine.time().time;
        ASSERT_TRUE(w.RunUntil([&] { return !wreck->activeSelf(); }, 60 * 12));
        EXPECT_NEAR(w.engine.time().time - made, c.ends, 2 * w.frameTime());
        EXPECT_NE(FindEntity("Blast"), nullptr);
        // The extra second gives a delayed destruction time to show.
        w.RunSeconds(1.f);
        EXPECT_TRUE(wreck) << "put away, not destroyed";
    }
}

TEST(FallingAircraft, RandomRatesAreScaledBetweenNothingAndTheirFullValue) {
    WeaponsWorld w;
    RegisterWreck(w.engine, R"({"name": "Wreck", "components": [
        {"type": "RigidBody", "useGravity": false},
        {"type": "FallingAircraft", "rollRate": 100, "yawRate": 50, "randomize": true}]})");
    bool different = false;
    // Rates are at least 0, so -1 marks that no copy has been read yet and the first one fills it
    // in.
    float firstRoll = -1;
    for (int i = 0; i < 8; ++i) {
        // The rates are read before any frame runs, so the random scaling must already have
        // overwritten the template's values when Instantiate returns.
        auto* f = Instantiate(TemplateRef{"Wreck"}, Vec3(0.f), Quaternion::Identity())->GetComponent<FallingAircraft>();
        EXPECT_GE(f->rollRate, 0.f);
        EXPECT_LE(f->rollRate, 100.f);
        EXPECT_GE(f->yawRate, 0.f);
        EXPECT_LE(f->yawRate, 50.f);
        if (firstRoll < 0) firstRoll = f->rollRate;
        different = different || f->rollRate != firstRoll;
    }
    EXPECT_TRUE(different);
}

TEST(FallingAircraft, AnAiAircraftsWreckSetsOffAtThePilotsSpeedAlongItsNose) {
    WeaponsWorld w;
    RegisterWreck(w.engine, kWreck);
    Entity* drone = Entity::Create("Drone");
    drone->SetActive(false);
    // A yaw of 90 degrees points the nose along +x, so the speed should appear in v.x and leave
    // v.z near zero.
    drone->transform().SetPositionAndRotation(Vec3(0, 500, 0), Quaternion::Euler(0, 90, 0));
    // The drone has no RigidBody to take a velocity from, so the wreck's speed has to come from
    // the pilot component.
    drone->AddComponent<AircraftAiPilot>()->speed = 120;
    auto* h = drone->AddComponent<SimpleHealthAndDamage>();
    h->maxHealth = h->health = 50;
    h->destroyEffect = TemplateRef{"Wreck"};
    drone->SetActive(true);
    w.Frame();
    h->OnRecieveDamage(60);
    // The hit only lowers the hit points, to -10; it is this frame that switches the drone off and
    // spawns the wreck.
    w.Frame();
    EXPECT_FALSE(drone->activeSelf());
    Entity* wreck = h->destroyFXRef.Get();
    ASSERT_NE(wreck, nullptr);
    Vec3 v = wreck->GetComponent<RigidBody>()->velocity();
    EXPECT_NEAR(v.x, 120.f, 1.f) << "east at the pilot's speed";
    EXPECT_NEAR(v.z, 0.f, 0.5f);
    EXPECT_TRUE(wreck->GetComponentInChildren<ParticleSystem>()->isPlaying()) << "its smoke is lit";
}

} // namespace
} // namespace vel
