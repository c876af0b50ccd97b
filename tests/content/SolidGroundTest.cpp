// The free-flight aircraft against the ground and the stall: each crashes where it meets the
// hills or the sea (a graze leaves it on the surface), stalls once when the throttle is closed,
// and one spawned too slow to fly falls from its first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/GameModules.h"
#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "missions/MissionManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Procedural.h"
#include "support/GameWorld.h"
#include "support/TempPrefs.h"

namespace vel {

// Counts the collisions its aircraft reports, by the other side's entity name.
class CollisionProbe : public Component {
    VEL_OBJECT(CollisionProbe, Component)
public:
    std::vector<std::string> met;
    void OnCollisionEnter(const Collision& c) override { met.push_back(c.entity ? c.entity->Name() : ""); }
};
VEL_REGISTER(CollisionProbe) {}

namespace {

constexpr float kDt = 1.f / 60.f;

struct FreeFlight {
    TempPrefs prefs;
    Engine engine;
    GameModules modules;
    Scene* scene = nullptr;
    Entity* aircraft = nullptr;
    SimpleFlight* flight = nullptr;
    RigidBody* body = nullptr;

    static EngineConfig Config(const std::string& aircraft) {
        EngineConfig c;
        c.headless = true;
        c.launchOptions["aircraft"] = aircraft;
        return c;
    }
    explicit FreeFlight(const std::string& name) : engine(Config(name)) {
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        if (!modules.Install(engine, GameModulesConfig{}, &err)) {
            ADD_FAILURE() << err;
            return;
        }
        scene = engine.scenes().LoadSceneNow("FreeFlight");
        engine.RunFrames(2, kDt);
        if (auto* f = FindObjectOfType<SimpleFlight>()) {
            flight = f;
            aircraft = &f->entity();
            body = f->GetComponent<RigidBody>();
        }
    }
    ~FreeFlight() {
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    // Moves the aircraft and points its nose; the next frame flies on from there.
    void Place(Vec3 at, Vec3 euler) {
        aircraft->transform().SetPosition(at);
        aircraft->transform().SetEulerAngles(euler);
        flight->oldPos = at;
        Physics::SyncTransforms();
    }
    // Height of the solid ground or sea under a point, the aircraft and what it leaves left out.
    float GroundBelow(Vec3 p) const {
        for (const RaycastHit& hit : Physics::RaycastAll(Vec3(p.x, 3000.f, p.z), Vec3(0, -1, 0)))
            if (hit.entity && (hit.entity->Name() == "Terrain" || hit.entity->Name() == "Ground")) return hit.point.y;
        return -1e9f;
    }
};

// The highest sample of the island's heights, in world space.
Vec3 Summit(const Terrain& terrain) {
    const Heightfield& f = terrain.heightfield();
    int best = 0;
    for (int i = 1; i < static_cast<int>(f.heights.size()); ++i)
        if (f.heights[i] > f.heights[best]) best = i;
    float x = (best % f.resolution) * f.cellSize() - f.size * 0.5f;
    float z = (best / f.resolution) * f.cellSize() - f.size * 0.5f;
    return terrain.transform().TransformPoint(Vec3(x, f.heights[best], z));
}

const char* const kAircraft[] = {"Hawk", "Falcon", "Bison"};

} // namespace

// ---------------------------------------------------------------- the ground

TEST(SolidGround, AircraftAtCruiseCrashesWhereItMeetsTheHillsOrTheSeaAndAGrazeCostsLittle) {
    struct Case {
        const char* what;
        const char* aircraft;
        bool hill;   // into the highest hill's flank, level; else down into the open sea
        float pitch; // degrees, nose down
        bool crash;  // else a graze: it lies on the surface, barely scratched
    };
    const Case cases[] = {
        {"Hawk into a hill", "Hawk", true, 0.f, true},
        {"Falcon into a hill", "Falcon", true, 0.f, true},
        {"Bison into a hill", "Bison", true, 0.f, true},
        {"Falcon diving into the sea", "Falcon", false, 30.f, true},
        {"Hawk skimming down onto the sea", "Hawk", false, 3.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeFlight run(c.aircraft);
        ASSERT_TRUE(run.flight && run.body);
        // The wreck is watched here: no new aircraft in its place 4 s after the crash.
        if (auto* missions = FindObjectOfType<MissionManager>()) missions->respawnDelay = 0;
        auto* probe = run.aircraft->AddComponent<CollisionProbe>();
        auto* health = run.aircraft->GetComponent<AircraftHealth>();
        ASSERT_NE(health, nullptr);
        auto* terrain = FindObjectOfType<Terrain>();
        ASSERT_NE(terrain, nullptr);
        if (c.hill) {
            // 600 m out from the summit at two thirds of its height, heading for it.
            Vec3 top = Summit(*terrain);
            Vec3 from = top + Vec3(-600.f, 0.f, 0.f);
            from.y = top.y * 0.66f;
            ASSERT_LT(run.GroundBelow(from), from.y - 20.f) << "starts clear of the ground";
            run.Place(from, Vec3(c.pitch, 90.f, 0.f));
        } else {
            // Far out to sea, west of the island.
            Vec3 from(-6000.f, c.pitch > 10.f ? 300.f : 12.f, 0.f);
            run.Place(from, Vec3(c.pitch, 0.f, 0.f));
        }
        const Vec3 start = run.aircraft->transform().position();
        const std::string ground = c.hill ? "Terrain" : "Ground";
        // Physics reports the contact, or the flight model stopped it there and it was damaged.
        auto met = [&] {
            return std::find(probe->met.begin(), probe->met.end(), ground) != probe->met.end() ||
                   health->health < health->maxHealth;
        };
        float lowest = 1e9f, afterMeeting = -1.f;
        Vec3 meeting(0.f);
        int wrecks = 0;
        int blastsAtCrash = 0; // frames with an explosion where the aircraft met the ground
        for (int i = 0; i < static_cast<int>(20.f / kDt); ++i) {
            bool before = met();
            run.engine.Frame(kDt);
            Vec3 p = run.aircraft->transform().position();
            if (!before && met()) meeting = p;
            if (FindEntity("Aircraft Wreck")) ++wrecks;
            if (met())
                for (Entity* blast : FindEntitiesWithTag("Explosion"))
                    if (glm::length(blast->transform().position() - meeting) < 30.f) {
                        ++blastsAtCrash;
                        break;
                    }
            if (!run.aircraft->activeSelf()) continue; // destroyed where it stopped
            lowest = std::min(lowest, p.y - run.GroundBelow(p));
            if (before && afterMeeting < 0.f) afterMeeting = glm::length(p - meeting);
        }
        ASSERT_TRUE(met()) << "it met the " << ground;
        EXPECT_GT(glm::length(meeting - start), 100.f) << "it flew before it met the ground";
        EXPECT_GT(lowest, 0.f) << "its centre never went under the surface";
        if (c.crash) {
            EXPECT_TRUE(health->IsDead()) << "the crash cost all its hit points: " << health->health;
            EXPECT_FALSE(run.aircraft->activeSelf()) << "destroyed";
            EXPECT_GT(wrecks, 0) << "its wreck was left where it crashed";
            EXPECT_GT(blastsAtCrash, 0) << "an explosion where it crashed";
        } else {
            EXPECT_GT(health->health, health->maxHealth * 0.8f) << "a graze costs little";
            EXPECT_LT(health->health, health->maxHealth) << "but something";
            EXPECT_TRUE(run.aircraft->activeSelf());
            EXPECT_LT(afterMeeting, 0.5f) << "it stopped where it met the sea";
            const Vec3 end = run.aircraft->transform().position();
            EXPECT_LT(end.y - run.GroundBelow(end), 3.f) << "it lies on the surface";
        }
    }
}

// Through the whole game from the free-flight start, flown by scripted input alone. (The hills
// are met from a placed start above: from the start a long descent to the island meets the
// enemy fighters' fire first.)
TEST(SolidGround, AScriptedDiveIntoTheSeaEndsInACrash) {
    struct Case {
        const char* script;
        const char* ground; // what it meets
    } cases[] = {{"SeaDive.json", "Ground"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TestWorldConfig config;
        config.inputScript = std::string(VELTRANE_SOURCE_DIR) + "/content/demo/" + c.script;
        GameWorld w(config);
        ASSERT_TRUE(w.ok()) << w.error();
        LogCapture log;
        ASSERT_TRUE(w.LoadScene("FreeFlight"));
        if (auto* missions = FindObjectOfType<MissionManager>()) missions->respawnDelay = 0; // the wreck is watched
        w.RunFrames(2); // the player's aircraft is spawned
        auto* flight = FindObjectOfType<SimpleFlight>();
        ASSERT_NE(flight, nullptr);
        Ref<Entity> aircraft = &flight->entity();
        ASSERT_TRUE(aircraft);
        auto* health = aircraft->GetComponent<AircraftHealth>();
        auto groundBelow = [](Vec3 p) {
            for (const RaycastHit& hit : Physics::RaycastAll(Vec3(p.x, 3000.f, p.z), Vec3(0, -1, 0)))
                if (hit.entity && (hit.entity->Name() == "Terrain" || hit.entity->Name() == "Ground")) return hit.point.y;
            return -1e9f;
        };
        float lowest = 1e9f;
        Vec3 crash(0.f);
        bool wreck = false, blast = false;
        for (int i = 0; i < static_cast<int>(60.f / kDt) && !(wreck && blast); ++i) {
            w.Frame();
            if (aircraft->activeSelf()) {
                crash = aircraft->transform().position();
                lowest = std::min(lowest, crash.y - groundBelow(crash));
                continue;
            }
            wreck = wreck || FindEntity("Aircraft Wreck");
            for (Entity* e : FindEntitiesWithTag("Explosion"))
                blast = blast || glm::length(e->transform().position() - crash) < 30.f;
        }
        EXPECT_TRUE(log.Contains(std::string(" collided with ") + c.ground)) << "it met the " << c.ground;
        EXPECT_TRUE(health->IsDead()) << health->health;
        EXPECT_FALSE(aircraft->activeSelf()) << "destroyed";
        EXPECT_TRUE(wreck) << "leaving its wreck";
        EXPECT_TRUE(blast) << "and an explosion where it crashed";
        EXPECT_GT(lowest, 0.f) << "it never went under the surface";
        EXPECT_LT(crash.y - groundBelow(crash), 15.f) << "it crashed at the surface";
        if (std::string(c.ground) == "Terrain") EXPECT_GT(groundBelow(crash), 0.f) << "on land, above the sea";
    }
}

// ---------------------------------------------------------------- the stall

TEST(SolidGround, ClosingTheThrottleInLevelFlightStallsOnceNotAChatter) {
    for (const char* name : kAircraft) {
        SCOPED_TRACE(name);
        FreeFlight run(name);
        ASSERT_TRUE(run.flight && run.body);
        // High over the sea, so the dive that follows the stall has room.
        run.Place(Vec3(-6000.f, 3000.f, 0.f), Vec3(0.f));
        auto* input = SimpleInputManager::instance();
        ASSERT_NE(input, nullptr);
        input->throttleAxis = 0.f;
        std::vector<float> stalls, recoveries, gravityOn, gravityOff;
        bool wasEffective = run.flight->inEffect, hadGravity = run.body->useGravity;
        ASSERT_TRUE(wasEffective);
        // The heaviest, the Bison, stalls 14 s after the throttle closes. At idle none of them
        // holds its stall speed in a dive for good, so a second stall may follow much later.
        for (int i = 0; i < static_cast<int>(40.f / kDt); ++i) {
            run.engine.Frame(kDt);
            const float t = i * kDt;
            if (wasEffective != run.flight->inEffect) (wasEffective ? stalls : recoveries).push_back(t);
            if (hadGravity != run.body->useGravity) (hadGravity ? gravityOff : gravityOn).push_back(t);
            wasEffective = run.flight->inEffect;
            hadGravity = run.body->useGravity;
        }
        ASSERT_FALSE(stalls.empty());
        ASSERT_FALSE(recoveries.empty()) << "the fall carried it past its stall speed";
        EXPECT_LT(stalls.front(), 20.f);
        EXPECT_LT(recoveries.front() - stalls.front(), 4.f);
        for (size_t i = 1; i < stalls.size(); ++i)
            EXPECT_GT(stalls[i] - stalls[i - 1], 15.f) << "stall " << i + 1 << " follows too soon: a chatter";
        EXPECT_EQ(gravityOn, stalls) << "gravity goes on exactly at each stall";
        EXPECT_EQ(gravityOff, recoveries) << "and off exactly when it flies again";
        EXPECT_GT(3000.f - run.aircraft->transform().position().y, 50.f) << "the stall cost height";
    }
}

TEST(SolidGround, AircraftSpawnedBelowItsStallSpeedFallsFromItsFirstFrame) {
    struct Case {
        const char* aircraft;
        float speedFraction; // of the stall speed, at spawn
        bool stalled;
    };
    const Case cases[] = {
        {"Hawk", 0.f, true},
        {"Falcon", 0.5f, true},
        {"Bison", 0.9f, true},
        {"Hawk", 1.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.aircraft) + " at " + std::to_string(c.speedFraction) +
                     " of its stall speed");
        FreeFlight run(c.aircraft);
        ASSERT_NE(run.scene, nullptr);
        Entity* e = run.engine.scenes().Instantiate(c.aircraft, Vec3(-6000.f, 1000.f, 0.f), Quat(1, 0, 0, 0));
        ASSERT_NE(e, nullptr);
        e->SetTag("Untagged"); // the spawned player aircraft keeps the HUD
        auto* flight = e->GetComponent<SimpleFlight>();
        auto* body = e->GetComponent<RigidBody>();
        ASSERT_TRUE(flight && body && flight->planeParameters);
        flight->netSpeed = c.speedFraction * flight->planeParameters->ToStallSpeed;
        run.engine.Frame(kDt);
        EXPECT_EQ(flight->inEffect, !c.stalled);
        EXPECT_EQ(flight->afInEffect, !c.stalled);
        EXPECT_EQ(body->useGravity, c.stalled) << "the body falls exactly when the aircraft is stalled";
        run.engine.RunFrames(60, kDt);
        const float drop = 1000.f - e->transform().position().y;
        if (c.stalled)
            EXPECT_GT(drop, 3.f) << "about 5 m in its first second";
        else
            EXPECT_LT(std::fabs(drop), 0.5f) << "holds its height";
    }
}

} // namespace vel
