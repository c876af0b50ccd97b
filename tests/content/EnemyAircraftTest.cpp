// Enemy aircraft in free flight, through the whole game: the player's radar, seeking rockets and
// a drone's fall as a wreck to the ground; an enemy fighter on the player's tail through a
// turn; a wingman on the player's wing; and what their templates hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "damage/FallingAircraft.h"
#include "damage/HealthAndDamage.h"
#include "enemies/AiFlying.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/core/Event.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "support/GameWorld.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Scanner.h"
#include "weapons/Seeker.h"
#include "weapons/Weaponry.h"

using namespace vel;

namespace {

std::string IssuesText(const std::vector<LoadIssue>& issues) {
    std::string s;
    for (auto& i : issues) s += "\n  " + i.ToText();
    return s;
}

TestWorldConfig Scripted(const std::string& script) {
    TestWorldConfig c;
    c.inputScript = std::string(VELTRANE_SOURCE_DIR) + "/content/demo/" + script;
    return c;
}

// The ground's height under a point: the first surface a ray from high above meets.
float GroundBelow(Vec3 p) {
    RaycastHit hit;
    return Physics::Raycast(Vec3(p.x, 3000.f, p.z), Vec3(0, -1, 0), hit) ? hit.point.y : -1e9f;
}

TEST(EnemyAircraft, TheRadarLockedDroneFallsToSeekingRocketsAsAWreckThatEndsOnTheGround) {
    GameWorld w(Scripted("DroneHunt.json"));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    Ref<Entity> drone = FindEntity("Drone 1");
    ASSERT_TRUE(drone);
    auto* health = drone->GetComponent<SimpleHealthAndDamage>();
    auto* som = SimpleOutputManager::instance();
    ASSERT_NE(som, nullptr);

    // Before the trigger is pressed at 4 s the radar holds the drone coming head-on.
    w.RunSeconds(3.9f);
    ASSERT_EQ(som->radarTrackedTarget.Get(), &drone->transform());
    Entity* hawk = FindWithTag("PlayerAircraft");
    ASSERT_NE(hawk, nullptr);
    EXPECT_EQ(hawk->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon, AircraftWeapon::rocket);

    // The salvo: each rocket seeks the drone until one of them brings it down.
    bool seekingTheDrone = false;
    double killed = -1;
    for (int i = 0; i < 60 * 10 && killed < 0; ++i) {
        w.Frame();
        for (Entity* r : FindEntitiesWithTag("SeekingRocket"))
            seekingTheDrone = seekingTheDrone || r->GetComponent<Seeker>()->target.Get() == &drone->transform();
        if (!drone->activeSelf()) killed = Time::time();
    }
    EXPECT_TRUE(seekingTheDrone) << "the rockets took the radar's target";
    ASSERT_GT(killed, 0.0) << "the drone went down; hit points left " << health->health;
    EXPECT_TRUE(health->IsDead());

    // Its wreck falls, nose down and smoking, and ends where it meets the ground.
    Ref<Entity> wreck = health->destroyFXRef;
    ASSERT_TRUE(wreck);
    auto* fall = wreck->GetComponent<FallingAircraft>();
    ASSERT_NE(fall, nullptr);
    Ref<Entity> smoke = fall->smokeTrailObj;
    ASSERT_TRUE(smoke);
    const float startHeight = wreck->transform().position().y;
    w.RunSeconds(2.f);
    EXPECT_LT(wreck->transform().position().y, startHeight - 10.f) << "it falls";
    EXPECT_TRUE(smoke->GetComponent<ParticleSystem>()->isEmitting());
    Vec3 last = wreck->transform().position();
    ASSERT_TRUE(w.RunUntil([&] {
        if (wreck->activeSelf()) last = wreck->transform().position();
        return !wreck->activeSelf();
    }, 60 * 30));
    EXPECT_LT(Time::time() - killed, fall->lifetime - 1.0) << "ended by touching the ground, not by its time";
    EXPECT_NEAR(last.y, GroundBelow(last), 4.f) << "at the ground";
    EXPECT_TRUE(smoke && smoke->parent() == nullptr) << "its smoke stays behind";
    EXPECT_FALSE(smoke->GetComponent<ParticleSystem>()->isEmitting());
}

TEST(EnemyAircraft, AFighterOnThePlayersTailStaysBehindItThroughAHalfCircleTurn) {
    GameWorld w(Scripted("TailChase.json"));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    w.Frame();
    // The drones and the defences stay out of this: the fighter and the player are alone over the sea.
    for (const char* name : {"Drone 1", "Drone 2", "Drone 3"}) FindEntity(name)->SetActive(false);
    for (Entity* e : FindEntitiesWithTag("GroundDefence")) e->SetActive(false);
    Entity* hawk = FindWithTag("PlayerAircraft");
    ASSERT_NE(hawk, nullptr);
    Transform& player = hawk->transform();
    Entity* fighter =
        w.engine.scenes().Instantiate("EnemyFighter", player.position() - player.forward() * 400.f, player.rotation());
    ASSERT_NE(fighter, nullptr);
    EXPECT_TRUE(w.engine.scenes().lastIssues().empty()) << IssuesText(w.engine.scenes().lastIssues());
    auto* pilot = fighter->GetComponent<AiFlying>();

    const float headingBefore = player.eulerAngles().y;
    float nearest = 1e9f, farthest = 0, turned = 0, lastHeading = headingBefore;
    for (int i = 0; i < 60 * 18; ++i) {
        w.Frame();
        float heading = player.eulerAngles().y;
        turned += Mathf::DeltaAngle(lastHeading, heading);
        lastHeading = heading;
        if (Time::time() < 2.0) continue; // it takes its station first
        Vec3 fromPlayer = fighter->transform().position() - player.position();
        ASSERT_LT(Vector3::Dot(fromPlayer, player.forward()), 0.f) << "in front of the player at " << Time::time() << " s";
        ASSERT_EQ(pilot->objective.Get(), hawk) << "the fighter lost the player at " << Time::time() << " s";
        nearest = std::min(nearest, Vector3::Magnitude(fromPlayer));
        farthest = std::max(farthest, Vector3::Magnitude(fromPlayer));
    }
    EXPECT_GT(turned, 150.f) << "the player turned through half a circle";
    EXPECT_EQ(pilot->flyingType, AiFlying::FlyingType::tail);
    EXPECT_GT(nearest, 50.f);
    EXPECT_LT(farthest, 400.f);
    // Rolled out, it sits on its station 120 m behind and 15 m above.
    EXPECT_LT(pilot->dist2TargetOffset, 15.f);
}

TEST(EnemyAircraft, AWingmanTakesItsStationOffThePlayersRightWing) {
    GameWorld w;
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    w.Frame();
    for (const char* name : {"Drone 1", "Drone 2", "Drone 3"}) FindEntity(name)->SetActive(false);
    // The straight course passes over the defended area, whose fire would end the flight.
    for (Entity* e : FindEntitiesWithTag("GroundDefence")) e->SetActive(false);
    Entity* hawk = FindWithTag("PlayerAircraft");
    Transform& player = hawk->transform();
    Entity* wingman = w.engine.scenes().Instantiate("Wingman", player.position() + Vec3(-300, 50, -600), player.rotation());
    ASSERT_NE(wingman, nullptr);
    auto* pilot = wingman->GetComponent<AiFlying>();
    w.RunSeconds(30.f);
    EXPECT_EQ(pilot->flyingType, AiFlying::FlyingType::wing);
    Vec3 station = player.position() + player.rotation() * Vec3(35, 0, -25);
    EXPECT_LT(Vector3::Distance(wingman->transform().position(), station), 10.f);
    EXPECT_LT(Vector3::Angle(wingman->transform().forward(), player.forward()), 3.f);
}

TEST(EnemyAircraft, TheTemplatesHoldTheirScannersRaysAndLabels) {
    GameWorld w;
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    EXPECT_TRUE(w.engine.scenes().lastIssues().empty()) << IssuesText(w.engine.scenes().lastIssues());
    w.Frame();

    // Every player aircraft's radar looks for enemies and feeds its relay.
    for (const char* name : {"Hawk", "Falcon", "Bison"}) {
        SCOPED_TRACE(name);
        Entity* a = w.engine.scenes().Instantiate(name, Vec3(0, 2000, -3000), Quaternion::Identity());
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(w.engine.scenes().lastIssues().empty()) << IssuesText(w.engine.scenes().lastIssues());
        auto* radar = a->GetComponent<SimpleScanner>();
        ASSERT_NE(radar, nullptr);
        EXPECT_EQ(radar->tag4targets, "Enemy");
        ASSERT_EQ(radar->topTargetInformation.persistentCalls().size(), 1u);
        const PersistentCall& call = radar->topTargetInformation.persistentCalls()[0];
        EXPECT_EQ(call.target.Get(), a->GetComponent<SimpleRelay>());
        EXPECT_EQ(call.op, "ReceiveTargetInformationFromRadar");
        Destroy(a);
    }
    w.Frame();

    // The AI aircraft: enemies the radar can find, each with hit points and a falling wreck, and
    // an avoidance ray that starts outside its own colliders.
    for (const char* name : {"TargetDrone", "EnemyFighter", "Wingman"}) {
        SCOPED_TRACE(name);
        Entity* a = w.engine.scenes().Instantiate(name, Vec3(0, 2000, 3000), Quaternion::Identity());
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(w.engine.scenes().lastIssues().empty()) << IssuesText(w.engine.scenes().lastIssues());
        w.Frame();
        auto* pilot = a->GetComponent<AiFlying>();
        ASSERT_NE(pilot, nullptr);
        EXPECT_EQ(a->tag(), std::string(name) == "Wingman" ? "Friendly" : "Enemy");
        auto* h = a->GetComponent<SimpleHealthAndDamage>();
        ASSERT_NE(h, nullptr);
        const TemplateSummary* wreck = Summarize(h->destroyEffect);
        ASSERT_NE(wreck, nullptr);
        EXPECT_TRUE(wreck->RootHas(FallingAircraft::StaticType()));
        ASSERT_NE(pilot->avoidanceRaycastOrigin.Get(), &a->transform());
        Transform& ray = *pilot->avoidanceRaycastOrigin;
        for (Collider* c : a->GetComponentsInChildren<Collider>()) EXPECT_FALSE(c->bounds().Contains(ray.position()));
        for (const RaycastHit& hit : Physics::RaycastAll(ray.position(), ray.forward(), pilot->collideRayCastDistance))
            EXPECT_FALSE(hit.entity.Get() == a || hit.entity->IsDescendantOf(*a)) << hit.entity->Name();
        EXPECT_FALSE(pilot->collisionAhead);
        Destroy(a);
    }

    // The fighter's label: a canvas in the world turned to the camera, reading its pilot.
    Entity* fighter = FindEntity("Fighter 1");
    ASSERT_NE(fighter, nullptr);
    Entity* label = fighter->FindChild("Label");
    ASSERT_NE(label, nullptr);
    auto* canvas = label->GetComponent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->renderMode, RenderMode::WorldSpace);
    EXPECT_TRUE(canvas->faceCamera);
    w.Frame();
    EXPECT_EQ(label->FindChild("Target")->GetComponent<Text>()->text, "Loiter");
    EXPECT_EQ(label->FindChild("Speed/Value")->GetComponent<Text>()->text, "110.00");
    EXPECT_EQ(label->FindChild("Height/Value")->GetComponent<Text>()->text,
              FormatNumber(label->transform().position().y, "00000"));

    // The Hawk's rockets seek, and every flight scene's pool holds them.
    auto* pool = ObjectPooler::SharedInstance();
    ASSERT_NE(pool, nullptr);
    int seeking = 0;
    for (const Ref<Entity>& e : pool->pooledObjects) seeking += e && e->CompareTag("SeekingRocket");
    EXPECT_GT(seeking, 0);
}

} // namespace
