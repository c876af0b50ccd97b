// The target scanner: which candidates it reports (tag, range, field of view, line of sight),
// how often, and where the report goes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "WeaponsTestUtil.h"
#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "support/LoopbackRoom.h"
#include "weapons/Scanner.h"
#include "weapons/Weaponry.h"

namespace vel {
namespace {

// A scanner at the origin looking along +z that records every report with its time. The
// record outlives the world, whose end switches the scanner off (one more report).
struct Radar {
    // The listener holds its own share of `log`, so a report made after this struct is gone still
    // has a vector to go to. `reports` is only a reference into it and must stay declared after
    // `log`, because members are initialised in that order. A copy of a Radar shares the same
    // record.
    SimpleScanner* scanner = nullptr;
    std::shared_ptr<std::vector<std::pair<double, Transform*>>> log =
        std::make_shared<std::vector<std::pair<double, Transform*>>>();
    std::vector<std::pair<double, Transform*>>& reports = *log;
};

// `fov` is the full width, half of it on each side of the nose, while `up` and `down` are separate
// signed limits in degrees. The scanner is added to an active entity and set up afterwards, which
// works because its first scan runs only in the next frame.
Radar MakeRadar(float radius, float fov = 60, float up = 10, float down = -10, bool los = false) {
    Radar r;
    Entity* e = Entity::Create("Radar");
    r.scanner = e->AddComponent<SimpleScanner>();
    r.scanner->tag4targets = "Enemy";
    r.scanner->radius = radius;
    r.scanner->HorizontalFOV = fov;
    r.scanner->ElevationFOVup = up;
    r.scanner->ElevationFOVdown = down;
    r.scanner->checkLOS = los;
    return r;
}

void Listen(Radar& r) {
    // The pointer is captured by value, which is what keeps the record alive. The time stored is
    // the engine's time at the moment of the report, so the timing test can compare neighbouring
    // reports.
    r.scanner->topTargetInformation.AddListener(
        [log = r.log](Transform* t) { log->push_back({Engine::Current()->time().time, t}); });
}

// An enemy aircraft (a flight model's published state marks it) with a small collider.
Entity* Target(const std::string& name, Vec3 at, bool flown = true, const std::string& tag = "Enemy") {
    Entity* e = Entity::Create(name);
    e->SetTag(tag);
    e->transform().SetPosition(at);
    // Passing false for `flown` gives an entity that has the tag but no flight model, for tests of
    // what counts as an aircraft.
    if (flown) e->AddComponent<AircraftFlight>();
    e->AddComponent<SphereCollider>()->radius = 2.f;
    return e;
}

// A point `distance` metres out, `bearing` degrees right and `elevation` degrees up.
Vec3 Bearing(float distance, float bearing, float elevation) {
    // The elevation is negated because a positive turn about x tips +z downwards. For example,
    // 1000 m at bearing 0 and elevation 10 gives about (0, 174, 985).
    return Quaternion::Euler(-elevation, bearing, 0.f) * Vec3(0, 0, distance);
}

// Null means either that nothing was reported yet or that the last report was "no target". Tests
// that need to tell these apart check the number of reports first.
Transform* Last(const Radar& r) { return r.reports.empty() ? nullptr : r.reports.back().second; }

// "Far" is created first, so reporting in creation order would give the wrong answer at radius
// 1300, where both are in range. At 800 neither is, and the single report must carry null.
TEST(SimpleScanner, ReportsTheNearestTargetInsideItsRadius) {
    struct Case {
        float radius;
        const char* expected; // null: none
    };
    for (Case c : {Case{1000, "Near"}, Case{800, nullptr}, Case{1300, "Near"}}) {
        SCOPED_TRACE(c.radius);
        WeaponsWorld w;
        Radar r = MakeRadar(c.radius);
        Listen(r);
        Target("Far", Bearing(1200, 5, 0));
        Target("Near", Bearing(900, -5, 0));
        w.Frame();
        // Even at radius 800 the report comes in the first frame, since aircraft of the right tag
        // exist and are merely out of range. The extra frame of delay applies only when there are
        // no candidates at all.
        ASSERT_EQ(r.reports.size(), 1u) << "one report for the scan of the first frame";
        Transform* got = Last(r);
        EXPECT_EQ(got ? got->entity().Name() : std::string("none"), c.expected ? c.expected : "none");
        EXPECT_EQ(r.scanner->targetsIdentified.size(), c.radius > 1200 ? 2u : c.expected ? 1u : 0u);
    }
}

TEST(SimpleScanner, TheFieldOfViewBoundsAreStrict) {
    struct Case {
        const char* what;
        float bearing, elevation;
        bool inside;
    };
    const Case cases[] = {
        {"10 degrees above the nose, the upper bound", 0, 10, false},
        {"9.9 degrees above", 0, 9.9f, true},
        {"20 degrees below, the lower bound", 0, -20, false},
        {"19.9 degrees below", 0, -19.9f, true},
        {"30 degrees right, half the width", 30, 0, false},
        {"29.9 degrees right", 29.9f, 0, true},
        {"29.9 degrees left", -29.9f, 0, true},
        {"30 degrees left", -30, 0, false},
        {"straight behind", 180, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeaponsWorld w;
        // The upper and lower limits differ, 10 and -20, so that mixing them up would fail. The
        // width of 60 gives 30 degrees to each side.
        Radar r = MakeRadar(5000, 60, 10, -20);
        Listen(r);
        Target("Bandit", Bearing(1000, c.bearing, c.elevation));
        w.Frame();
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_EQ(Last(r) != nullptr, c.inside);
    }
}

// Angles are signed, right and up being positive: a target 150 degrees to the left is recorded as
// -150, not 210. "Behind" is outside the default 60 degree view and still has its record.
TEST(SimpleScanner, TheRecordOfEachCandidateHoldsItsRangeBearingAndElevation) {
    WeaponsWorld w;
    Radar r = MakeRadar(5000);
    r.scanner->debugTargets = true;
    Target("Right", Bearing(800, 40, 12));
    Target("Behind", Bearing(300, -150, -5));
    w.Frame();
    ASSERT_EQ(r.scanner->targetRangeFOV.size(), 2u) << "every candidate, in view or not";
    struct Expect {
        const char* name;
        float range, angleX, angleY;
    };
    for (Expect e : {Expect{"Right", 800, 40, 12}, Expect{"Behind", 300, -150, -5}}) {
        SCOPED_TRACE(e.name);
        // Looked up by name, so the order of the records is left open.
        auto it = std::find_if(r.scanner->targetRangeFOV.begin(), r.scanner->targetRangeFOV.end(),
                               [&](const SimpleScanner::TargetRangeFOV& t) { return t.target->Name() == e.name; });
        ASSERT_NE(it, r.scanner->targetRangeFOV.end());
        EXPECT_NEAR(it->range, e.range, 1e-2f);
        EXPECT_NEAR(it->angleX, e.angleX, 1e-3f);
        EXPECT_NEAR(it->angleY, e.angleY, 1e-3f);
    }
    // Only angles above 180 are shifted, by 360: 270 becomes -90, while 180 itself stays positive.
    EXPECT_FLOAT_EQ(SimpleScanner::CyclicToPositiveNegativeAngles(270.f), -90.f);
    EXPECT_FLOAT_EQ(SimpleScanner::CyclicToPositiveNegativeAngles(180.f), 180.f);
    EXPECT_FLOAT_EQ(SimpleScanner::CyclicToPositiveNegativeAngles(30.f), 30.f);
}

TEST(SimpleScanner, OnlyAircraftOfItsTagOtherThanItselfAreCandidates) {
    WeaponsWorld w;
    // The view covers every direction and the radius exceeds every distance used here, so only the
    // rules for choosing candidates can drop an entity.
    Radar r = MakeRadar(5000, 360, 90, -90);
    r.scanner->entity().SetTag("Enemy");
    r.scanner->entity().AddComponent<AircraftFlight>();
    Entity* pod = Entity::Create("Pod", &r.scanner->entity()); // a child aircraft of the scanner's own
    pod->SetTag("Enemy");
    pod->AddComponent<AircraftFlight>();
    Target("Friend", Bearing(100, 0, 0), true, "Friendly");
    Target("Balloon", Bearing(200, 0, 0), false); // tagged, but no aircraft
    Entity* parked = Target("Parked", Bearing(300, 0, 0));
    parked->SetActive(false);
    Entity* drone = Target("Drone", Bearing(400, 0, 0), false);
    drone->AddComponent<AircraftAiPilot>(); // an AI-flown aircraft counts
    Target("Fighter", Bearing(500, 0, 0));
    w.Frame();
    std::vector<std::string> scanned, identified;
    for (auto& e : r.scanner->scannedTargets) scanned.push_back(e->Name());
    for (auto& e : r.scanner->targetsIdentified) identified.push_back(e->Name());
    // The two lists are different stages. The scanner's own entity and its child pass the test of
    // tag and aircraft and so are in the scanned list, but they are left out of the identified
    // one. "Friend", "Balloon" and "Parked" fail earlier, by tag, by lack of an aircraft component
    // and by being inactive.
    EXPECT_EQ(scanned, (std::vector<std::string>{"Radar", "Pod", "Drone", "Fighter"}));
    EXPECT_EQ(identified, (std::vector<std::string>{"Drone", "Fighter"}));
}

// "First" and "Second" are both sqrt(10² + 600²), about 600.1 m, away. "Nearest" is created last,
// so the sort has to move it to the front without swapping the two equal ones.
TEST(SimpleScanner, EqualDistancesKeepTheScenesOrder) {
    WeaponsWorld w;
    Radar r = MakeRadar(5000);
    Target("First", Vec3(-10, 0, 600));
    Target("Second", Vec3(10, 0, 600));
    Target("Nearest", Vec3(0, 0, 500));
    w.Frame();
    std::vector<std::string> identified;
    for (auto& e : r.scanner->targetsIdentified) identified.push_back(e->Name());
    EXPECT_EQ(identified, (std::vector<std::string>{"Nearest", "First", "Second"}));
}

TEST(SimpleScanner, ATargetBehindAHillIsNotInSightAndTheNextVisibleOneIsReported) {
    WeaponsWorld w;
    // The scanner sits in its own aircraft: a fuselage around it and a wing across its line of
    // sight to the visible target. Neither hides anything from its own scanner.
    Radar r = MakeRadar(5000, 90, 45, -45, true);
    Listen(r);
    Entity& unit = r.scanner->entity();
    // Kinematic, so that gravity does not carry the unit and its line of sight away during the
    // frames that follow.
    unit.AddComponent<RigidBody>()->isKinematic = true;
    unit.AddComponent<BoxCollider>()->size = Vec3(2, 2, 8);
    Entity* wing = Entity::Create("Wing", &unit);
    wing->AddComponent<BoxCollider>()->size = Vec3(12, 0.3f, 2);
    // The wing spans 12 m and lies 2 to 4 m ahead at the scanner's height. The line to "Visible",
    // 20 degrees to the right, crosses it about 1 m from the middle.
    wing->transform().SetLocalPosition(Vec3(0, 0, 3));

    Entity* hill = Entity::Create("Hill");
    hill->AddComponent<BoxCollider>()->size = Vec3(100, 100, 20);
    hill->transform().SetPosition(Vec3(0, 0, 300));
    Target("Hidden", Vec3(0, 0, 600));
    // At 20 degrees the line is already some 105 m to the side where the hill begins, at z = 290,
    // and the hill reaches only 50 m from its centre. "Hidden", dead ahead at 600 m, is covered by
    // it.
    Entity* visible = Target("Visible", Bearing(800, 20, 0));
    Entity* ridge = Target("OnTheRidge", Vec3(0, 0, 1200)); // its own collider hidden by a child's
    Entity* shield = Entity::Create("Shield", ridge);
    shield->AddComponent<BoxCollider>()->size = Vec3(10, 10, 1);
    shield->transform().SetLocalPosition(Vec3(0, 0, -5));
    w.Frame();
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(Last(r), &visible->transform()) << "the nearer target is behind the hill";
    std::vector<std::string> identified;
    for (auto& e : r.scanner->targetsIdentified) identified.push_back(e->Name());
    EXPECT_EQ(identified, std::vector<std::string>{"Visible"}) << "a collider of a child does not count";

    r.scanner->checkLOS = false;
    // Longer than one full scan cycle, so at least one scan has run under the new setting.
    w.RunSeconds(0.25f);
    EXPECT_EQ(Last(r)->entity().Name(), "Hidden") << "without the line-of-sight check the nearest one";
}

TEST(SimpleScanner, ScansEveryFifthOfASecondAndReportsNoneOneFrameLaterWhenThereAreNoCandidates) {
    WeaponsWorld w;
    const double dt = w.frameTime();
    Radar r = MakeRadar(5000);
    Listen(r);
    // The scan starts in the next frame and, with nothing to look at, waits one frame more before
    // it reports. The first report is therefore expected at `start` plus one frame.
    const double start = w.engine.time().time + dt; // the first scan runs in the next frame
    w.RunSeconds(1.05f);
    ASSERT_GE(r.reports.size(), 4u);
    EXPECT_NEAR(r.reports[0].first - start, dt, 1e-6) << "no candidate: reported a frame after the scan began";
    for (size_t i = 1; i < r.reports.size(); ++i) {
        EXPECT_EQ(r.reports[i].second, nullptr);
        double gap = r.reports[i].first - r.reports[i - 1].first;
        // 0.2 s of wait, a frame to start the next scan and its frame of waiting, each within a frame.
        EXPECT_GE(gap, 0.2 + 2 * dt - 1e-6) << "report " << i;
        // With frames of 1/60 s the gap lies between 0.233 and 0.25 s. The spread of one frame is
        // there because the 0.2 s wait can only end on a frame.
        EXPECT_LE(gap, 0.2 + 3 * dt + 1e-6) << "report " << i;
    }

    Target("Bandit", Vec3(0, 0, 500));
    // Cleared so that no gap is measured across the change from an empty sky to one with a target.
    r.reports.clear();
    w.RunSeconds(1.05f);
    ASSERT_GE(r.reports.size(), 4u);
    for (size_t i = 0; i < r.reports.size(); ++i) {
        EXPECT_NE(r.reports[i].second, nullptr) << "the same target, reported after every scan";
        if (i == 0) continue;
        double gap = r.reports[i].first - r.reports[i - 1].first;
        // One frame shorter than before at both ends, since a scan that has candidates reports in
        // the frame in which it starts.
        EXPECT_GE(gap, 0.2 + dt - 1e-6);
        EXPECT_LE(gap, 0.2 + 2 * dt + 1e-6);
    }
}

TEST(SimpleScanner, SwitchedOffItReportsNoneAndSwitchedOnItScansAgain) {
    WeaponsWorld w;
    Radar r = MakeRadar(5000);
    Listen(r);
    Target("Bandit", Vec3(0, 0, 500));
    w.Frame();
    ASSERT_NE(Last(r), nullptr);
    r.scanner->entity().SetActive(false); // the running scan stops with the entity
    // Checked without running a frame: the null report is sent by the switching off itself, not by
    // a later scan.
    EXPECT_EQ(Last(r), nullptr) << "the receivers drop their target";
    w.RunSeconds(0.5f);
    // The count is taken after half a second switched off, more than two scan cycles, so the
    // comparison below covers only what follows the switching on.
    size_t reports = r.reports.size();
    r.scanner->entity().SetActive(true);
    // Had the flag stayed set from the scan that was cut off, the scanner would take itself to be
    // busy and never start another.
    EXPECT_FALSE(r.scanner->isScanning);
    w.Frame();
    EXPECT_EQ(r.reports.size(), reports + 1) << "a scan cut off while switched off does not block the next";
    EXPECT_NE(Last(r), nullptr);
}

// The scanner's report is bound in the template to the relay on the same entity, so the tests
// using it cover the whole path from scan to output manager with no listener added in code.
const char* kRadarPlane = R"({"name": "Radar Plane", "components": [
    {"type": "NetworkView"},
    {"type": "SimpleRelay"},
    {"type": "SimpleScanner", "tag4targets": "Enemy", "radius": 3000, "HorizontalFOV": 60,
     "ElevationFOVup": 30, "ElevationFOVdown": -30,
     "topTargetInformation": [{"target": ".", "type": "SimpleRelay", "op": "ReceiveTargetInformationFromRadar"}]}]})";

TEST(SimpleScanner, BoundToTheRelayItPublishesTheRadarsTarget) {
    WeaponsWorld w;
    w.engine.scenes().RegisterTemplateText("Radar Plane", kRadarPlane);
    auto* som = Entity::Create("Services")->AddComponent<SimpleOutputManager>();
    Entity* bandit = Target("Bandit", Vec3(0, 0, 1000));
    Entity* plane = w.net()->Instantiate("Radar Plane", Vec3(0.f), Quaternion::Identity());
    ASSERT_NE(plane, nullptr);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    ASSERT_TRUE(w.engine.scenes().lastIssues().empty()) << w.engine.scenes().lastIssues().front().ToText();
    w.Frame();
    EXPECT_EQ(som->radarTrackedTarget.Get(), &bandit->transform());
    bandit->transform().SetPosition(Vec3(0, 0, -1000));
    // Longer than a scan cycle, so the report that finds the bandit behind the plane has reached
    // the output manager.
    w.RunSeconds(0.3f);
    EXPECT_EQ(som->radarTrackedTarget.Get(), nullptr) << "none once it is out of view";
}

// Client 0 owns the plane and client 1 only sees its copy. The bandit exists on client 1 alone,
// within the copy's view, so the copy has something to report and only the relay can hold it back.
TEST(SimpleScanner, AnotherPlayersCopyLeavesThisPlayersRadarAlone) {
    LoopbackRoom room(2);
    ASSERT_TRUE(room.Start());
    Ref<SimpleOutputManager> otherOutput;
    Ref<Entity> bandit;
    for (int i = 0; i < 2; ++i) {
        EngineScope scope(room[i].engine);
        room[i].engine.scenes().RegisterTemplateText("Radar Plane", kRadarPlane);
        room[i].engine.scenes().CreateScene("Sky");
        auto* som = Entity::Create("Services")->AddComponent<SimpleOutputManager>();
        if (i == 1) {
            otherOutput = som;
            bandit = Target("Bandit", Vec3(0, 500, 1000));
        }
    }
    ASSERT_TRUE(room.JoinOneRoom());
    {
        // The scope ends with this block, so client 0's engine is no longer the current one when
        // the room runs both clients.
        EngineScope s(room[0].engine);
        ASSERT_TRUE(room[0].net()->Instantiate("Radar Plane", {0, 500, 0}, Quaternion::Identity()));
    }
    Entity* copy = nullptr;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        copy = FindEntity("Radar Plane");
        return copy != nullptr;
    }));
    // Thirty frames are about half a second, enough for the copy to complete a scan.
    for (int i = 0; i < 30; ++i) room.Frame();
    EngineScope s(room[1].engine);
    auto* scanner = copy->GetComponent<SimpleScanner>();
    // Without this check the null output below would prove little, as it would also hold for a
    // copy that never scanned.
    ASSERT_EQ(scanner->targetsIdentified.size(), 1u) << "the copy scans";
    EXPECT_EQ(scanner->targetsIdentified.front().Get(), bandit.Get());
    EXPECT_EQ(otherOutput->radarTrackedTarget.Get(), nullptr) << "but its relay publishes nothing here";
}

TEST(SimpleScanner, OnlineItsRadiusIsTheMatchLoadoutsMissileLockRange) {
    LoopbackRoom room(1);
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    TestWorld& w = room[0];
    EngineScope scope(w.engine);
    RegisterWeaponTemplates(w.engine);
    w.engine.scenes().CreateScene("Sky");
    w.engine.scenes().RegisterAssetText("LockRange", R"({"type": "SOweaponParameters", "missileLockRange": 4200})");
    Entity* plane = Entity::Create("Plane");
    // Each of the three entities is built switched off and activated only when complete, because
    // the radius is settled on activation: it is checked below without a frame being run.
    plane->SetActive(false);
    auto* sws = plane->AddComponent<SimpleWeaponSwitcher>();
    sws->weaponParameters = w.engine.scenes().GetAsset<SOweaponParameters>("GunOnly");
    // The switcher is given two different loadouts, and the lock range must come from this one.
    sws->mpLoadout = w.engine.scenes().GetAsset<SOweaponParameters>("LockRange");
    // The radar sits on a child of the plane, so the switcher has to be found further up the
    // hierarchy.
    auto* radar = Entity::Create("Radar", plane)->AddComponent<SimpleScanner>();
    radar->radius = 1000;
    Entity* lone = Entity::Create("Lone");
    lone->SetActive(false);
    auto* loneRadar = lone->AddComponent<SimpleScanner>();
    loneRadar->radius = 1000;
    Entity* gun = Entity::Create("Gun");
    gun->SetActive(false);
    gun->AddComponent<DefenceTurret>(); // a ground defence carries no switcher
    auto* gunRadar = Entity::Create("Radar", gun)->AddComponent<SimpleScanner>();
    gunRadar->radius = 2500;

    // Opened before the activations so that it catches their warnings. The count below is over all
    // three, which proves that the plane and the gun stayed silent.
    LogCapture log;
    plane->SetActive(true);
    lone->SetActive(true);
    gun->SetActive(true);
    EXPECT_FLOAT_EQ(radar->radius, 4200.f);
    EXPECT_FLOAT_EQ(loneRadar->radius, 1000.f) << "no switcher above it: the radius it was given";
    EXPECT_TRUE(log.Contains("Could not find SimpleWeaponSwitcher to set missile lock range", LogLevel::Warning));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1) << "the lone radar's, not the ground defence's";
    EXPECT_FLOAT_EQ(gunRadar->radius, 2500.f);
}

} // namespace
} // namespace vel
