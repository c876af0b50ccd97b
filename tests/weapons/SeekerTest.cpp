// Seekers: the steering seeker's turn, the seeker link's radar and laser targets, the aim point
// and the laser designator that places it.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "damage/HealthAndDamage.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Log.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "weapons/LaserDesignator.h"
#include "weapons/Seeker.h"

namespace vel {
namespace {

// The angle in degrees between an entity's nose and the direction to a point.
float OffNose(const Entity& e, Vec3 point) {
    return Vector3::Angle(e.transform().forward(), point - e.transform().position());
}

TEST(SimpleSeeker, TurnsAtTwentyDegreesASecondAtMostAndStopsOnTheTarget) {
    WeaponsWorld w;
    Entity* rocket = Entity::Create("Rocket");
    auto* seeker = rocket->AddComponent<SimpleSeeker>();
    Entity* target = Entity::Create("Target");
    target->transform().SetPosition(Vec3(1000, 0, 0)); // 90 degrees to the right
    seeker->target = &target->transform();
    struct Step {
        float seconds;
        float offNose; // degrees left to turn after that long
    };
    float elapsed = 0;
    for (Step s : {Step{1.f, 70.f}, Step{2.f, 30.f}, Step{2.f, 0.f}}) {
        w.RunSeconds(s.seconds);
        elapsed += s.seconds;
        SCOPED_TRACE(elapsed);
        EXPECT_NEAR(OffNose(*rocket, target->transform().position()), s.offNose, 0.05f);
    }
    EXPECT_NEAR(rocket->transform().forward().y, 0.f, 1e-5f) << "it turned level, the world's up kept up";
}

TEST(SimpleSeeker, ADyingTargetIsNoLongerSteeredAtButStaysTheTarget) {
    struct Case {
        const char* what;
        bool health;
        float hitPoints;
        bool steers;
    };
    const Case cases[] = {
        {"no hit points at all", false, 0, true},
        {"alive", true, 50, true},
        {"at its threshold", true, 1, true},
        {"below its threshold", true, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeaponsWorld w;
        Entity* rocket = Entity::Create("Rocket");
        auto* seeker = rocket->AddComponent<SimpleSeeker>();
        Entity* target = Entity::Create("Target");
        target->transform().SetPosition(Vec3(1000, 0, 0));
        if (c.health) {
            // Hit points below the threshold deactivate their entity at its next frame; the
            // seeker sees it dying before that.
            auto* h = target->AddComponent<SimpleHealthAndDamage>();
            h->maxHealth = 100;
            h->health = c.hitPoints;
            h->SetEnabled(false);
        }
        seeker->target = &target->transform();
        w.RunSeconds(1.f);
        EXPECT_NEAR(OffNose(*rocket, Vec3(1000, 0, 0)), c.steers ? 70.f : 90.f, 0.05f);
        EXPECT_EQ(seeker->target.Get(), &target->transform());
    }
}

// A projectile copy with a seeker link, launched by activating it.
Entity* LinkedShot(AircraftSeekerLink::SeekType type, bool everyFrame, bool seeker = true) {
    Entity* e = Entity::Create("Shot");
    e->SetActive(false);
    if (seeker) e->AddComponent<SimpleSeeker>();
    auto* link = e->AddComponent<AircraftSeekerLink>();
    link->seekType = type;
    link->everyFrame = everyFrame;
    return e;
}

TEST(AircraftSeekerLink, TakesTheRadarsTargetAtLaunchAndEveryFrameWhenAsked) {
    WeaponsWorld w;
    auto* som = Entity::Create("Services")->AddComponent<SimpleOutputManager>();
    Entity* bandit = Entity::Create("Bandit");
    Entity* once = LinkedShot(AircraftSeekerLink::SeekType::RadarSOM, false);
    Entity* always = LinkedShot(AircraftSeekerLink::SeekType::RadarSOM, true);
    w.Frame();

    // Fired while the radar has no target: no lock.
    once->SetActive(true);
    always->SetActive(true);
    EXPECT_EQ(once->GetComponent<Seeker>()->target.Get(), nullptr);
    w.Frame();
    som->radarTrackedTarget = &bandit->transform();
    w.Frame();
    EXPECT_EQ(once->GetComponent<Seeker>()->target.Get(), nullptr) << "it looked once, at launch";
    EXPECT_EQ(always->GetComponent<Seeker>()->target.Get(), &bandit->transform()) << "it locks once the radar has one";

    // A broken lock is taken up again while the radar still tracks the target.
    always->GetComponent<Seeker>()->target = nullptr;
    w.Frame();
    EXPECT_EQ(always->GetComponent<Seeker>()->target.Get(), &bandit->transform());

    // The next launch of the pooled copy looks again.
    once->SetActive(false);
    once->SetActive(true);
    EXPECT_EQ(once->GetComponent<Seeker>()->target.Get(), &bandit->transform());
}

TEST(AircraftSeekerLink, TakesTheLaserAimPointAndDoesNothingWithoutOneOrWithoutASeeker) {
    WeaponsWorld w;
    Entity* early = LinkedShot(AircraftSeekerLink::SeekType::LaserGuided, false);
    early->SetActive(true);
    EXPECT_EQ(early->GetComponent<Seeker>()->target.Get(), nullptr) << "no aim point in the scene";
    auto* aim = Entity::Create("Aim Point")->AddComponent<AttractLaserGuidedBomb>();
    Entity* bomb = LinkedShot(AircraftSeekerLink::SeekType::LaserGuided, false);
    bomb->SetActive(true);
    EXPECT_EQ(bomb->GetComponent<Seeker>()->target.Get(), &aim->transform());
    Entity* bare = LinkedShot(AircraftSeekerLink::SeekType::LaserGuided, true, false);
    LogCapture log;
    bare->SetActive(true);
    w.Frame();
    EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0) << "without a seeker it does nothing";
}

TEST(AttractLaserGuidedBomb, TheFirstAimPointStaysAndADestroyedOneCountsAsNone) {
    WeaponsWorld w;
    auto* first = Entity::Create("First")->AddComponent<AttractLaserGuidedBomb>();
    Entity* second = Entity::Create("Second");
    second->AddComponent<AttractLaserGuidedBomb>();
    EXPECT_EQ(AttractLaserGuidedBomb::instance(), first);
    w.Frame();
    EXPECT_EQ(second->GetComponent<AttractLaserGuidedBomb>(), nullptr) << "the second removes itself";
    EXPECT_NE(FindEntity("Second"), nullptr) << "not its entity";
    Destroy(first);
    w.Frame();
    EXPECT_EQ(AttractLaserGuidedBomb::instance(), nullptr);
    auto* third = Entity::Create("Third")->AddComponent<AttractLaserGuidedBomb>();
    EXPECT_EQ(AttractLaserGuidedBomb::instance(), third);
}

TEST(SimpleRadiation, TheBeamPointsFiveDegreesRightAndEndsWhereItMeetsTheWorldOr3000mOut) {
    WeaponsWorld w;
    // The designating aircraft: a box around the designator and a pod across the beam's start.
    Entity* plane = Entity::Create("Plane");
    plane->transform().SetPosition(Vec3(0, 500, 0));
    plane->AddComponent<RigidBody>()->isKinematic = true;
    plane->AddComponent<BoxCollider>()->size = Vec3(2, 2, 8);
    Entity* pod = Entity::Create("Pod", plane);
    pod->transform().SetLocalPosition(Vec3(0, 0, 12));
    pod->AddComponent<BoxCollider>()->size = Vec3(30, 30, 2);
    auto* laser = Entity::Create("Laser", plane)->AddComponent<SimpleRadiation>();
    laser->initialOffset = 0; // starts inside the aircraft, which it passes through
    Entity* aim = Entity::Create("Aim Point");
    laser->target = aim;

    w.Frame();
    Vec3 beam = glm::normalize(laser->hitPoint - Vec3(0, 500, 0));
    EXPECT_NEAR(Vector3::SignedAngle(Vec3(0, 0, 1), beam, Vec3(0, 1, 0)), 5.f, 1e-3f) << "5 degrees to the right";
    EXPECT_NEAR(Vector3::Distance(laser->hitPoint, Vec3(0, 500, 0)), 3000.f, 0.01f) << "open sky";
    EXPECT_EQ(aim->transform().position(), laser->hitPoint);
    EXPECT_EQ(laser->origin.Get(), &laser->transform());

    // A hillside 1 km ahead: the aim point sits on it.
    Entity* hill = Entity::Create("Hill");
    hill->AddComponent<BoxCollider>()->size = Vec3(2000, 2000, 10);
    hill->transform().SetPosition(Vec3(0, 500, 1005));
    w.Frame();
    EXPECT_NEAR(laser->hitPoint.z, 1000.f, 1e-2f);
    EXPECT_NEAR(laser->hitPoint.x, 1000.f * std::tan(5.f * Mathf::Deg2Rad), 1e-2f);
    EXPECT_EQ(aim->transform().position(), laser->hitPoint);

    // Aligned with the camera, the beam follows where the player looks.
    Entity* cam = Entity::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    cam->transform().SetPositionAndRotation(Vec3(0, 520, -20), Quaternion::Euler(0, 90, 0));
    laser->radiateDirection = SimpleRadiation::RadiateDirection::camera;
    w.Frame();
    EXPECT_EQ(laser->origin.Get(), &cam->transform());
    EXPECT_NEAR(laser->hitPoint.y, 520.f, 1e-2f);
    EXPECT_GT(laser->hitPoint.x, 2900.f) << "out to the camera's right, past the hill";
}

} // namespace
} // namespace vel
