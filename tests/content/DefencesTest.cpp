// The defended area of free flight, through the whole game: the surface-to-air site fires at
// the player, the warning shows and a flare release breaks the missile's lock; an anti-aircraft
// gun tracks and shoots at a low pass and a bomb dropped over it destroys it. The ship's gunner
// aims its flak mount with the sticks, the HUD follows the barrels and the shells burst out at sea;
// the friendly flak ship's shells burst beside a drone; a jamming truck blinds the site's radar.
#include <gtest/gtest.h>

#include "awareness/NoticeBoard.h"
#include "damage/HealthAndDamage.h"
#include "enemies/AiFlying.h"
#include "enemies/GroundDefences.h"
#include "flight/AircraftRoles.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/InputScript.h"
#include "support/GameWorld.h"
#include "weapons/Countermeasures.h"
#include "weapons/Scanner.h"
#include "weapons/Seeker.h"

using namespace vel;

namespace {

TEST(Defences, TheSamSiteFiresTheWarningShowsAndFlaresBreakTheMissilesLock) {
    GameWorld w(FlightConfig("SamEvade.json", "Falcon"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    Entity* falcon = FindWithTag("PlayerAircraft");
    ASSERT_NE(falcon, nullptr);
    auto* cmd = falcon->GetComponent<SimpleAircraftCMD>();
    ASSERT_NE(cmd, nullptr);
    SimpleNoticeBoard* board = SimpleNoticeBoard::instance();
    ASSERT_NE(board, nullptr);
    Entity* site = nullptr;
    for (Entity* e : FindEntitiesWithTag("GroundDefence"))
        if (e->Name() == "SAM Site") site = e;
    ASSERT_NE(site, nullptr);
    EXPECT_GT(site->transform().position().y, 0.f) << "set down on the island";

    ASSERT_TRUE(w.RunUntil([&] { return cmd->isBeingTracked; }, 60 * 6)) << "the site fires within 6 s";
    EXPECT_LT(w.engine.time().time, 6.4);
    Projectile2CMD* missile = cmd->tracker.Get();
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->entity().tag(), "SamMissile") << "the site fires its own missile";
    Seeker* seeker = missile->GetComponent<Seeker>();
    EXPECT_EQ(seeker->target.Get(), &falcon->transform());
    w.Frame();
    EXPECT_EQ(board->currentSubNotice, "Incoming missile alert");

    ASSERT_TRUE(w.RunUntil([&] { return !FindEntitiesWithTag("Flare").empty(); }, 60 * 2)) << "released at 6.5 s";
    EXPECT_EQ(FindEntitiesWithTag("Flare").size(), 2u) << "one flare from each tube";
    EXPECT_FALSE(cmd->isBeingTracked);
    EXPECT_EQ(seeker->target.Get(), nullptr) << "offline, a release always breaks the lock";
    w.RunFrames(2);
    EXPECT_NE(board->currentSubNotice, "Incoming missile alert");
    // The flares fall away behind and below the aircraft.
    w.RunSeconds(1.f);
    for (Entity* f : FindEntitiesWithTag("Flare")) {
        const Vec3 rel = falcon->transform().InverseTransformPoint(f->transform().position());
        EXPECT_LT(rel.z, -20.f);
        EXPECT_LT(rel.y, 0.f);
    }
}

TEST(Defences, AnAaaGunTracksAndShootsALowPassAndABombDestroysIt) {
    GameWorld w(FlightConfig("", "Bison"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    Entity* gun = nullptr;
    for (Entity* e : FindEntitiesWithTag("GroundDefence")) {
        if (e->Name() == "AAA 1") gun = e;
        else if (e->Name() == "SAM Site" || e->Name() == "AAA 2") e->SetActive(false);
    }
    ASSERT_NE(gun, nullptr);
    Entity* bison = FindWithTag("PlayerAircraft");
    ASSERT_NE(bison, nullptr);
    auto* turret = gun->GetComponent<SimpleTurret>();
    auto* gunHealth = gun->GetComponent<SimpleHealthAndDamage>();
    // A level pass 120 m over the gun (its rounds, aimed at where the aircraft is, rarely strike a
    // fast crossing target: what counts here is that it tracks and shoots), from 1.5 km out along the start heading.
    const Vec3 over = gun->transform().position() + Vec3(0, 120, 0);
    const Quat heading = bison->transform().rotation();
    const Vec3 ahead = heading * Vec3(0, 0, 1);
    bison->transform().SetPosition(over - ahead * 1500.f);
    bison->GetComponent<AircraftWeaponSelection>()->selectedWeapon = AircraftWeaponry::AircraftWeapon::bomb;

    bool solution = false;
    int frames = 0, rounds = 0, aimed = 0;
    auto flat = [](Vec3 v) { return Vec3(v.x, 0, v.z); };
    while (Vector3::Dot(flat(over - bison->transform().position()), ahead) > 4.5f && frames++ < 60 * 20) {
        w.Frame();
        solution |= turret->InFireSolution();
        for (Entity* r : FindEntitiesWithTag("EnemyRound")) {
            if (!r->activeInHierarchy()) continue;
            ++rounds;
            // Every round in the air flies at the aircraft, within the gun's scatter.
            const Vec3 to = bison->transform().position() - r->transform().position();
            if (Vector3::Dot(to, r->transform().forward()) > 0) aimed += Vector3::Angle(to, r->transform().forward()) < 3.f;
        }
    }
    ASSERT_LT(frames, 60 * 20);
    EXPECT_EQ(turret->target.Get(), &bison->transform());
    EXPECT_TRUE(solution) << "the barrels came onto the aircraft";
    EXPECT_GT(rounds, 100) << "it kept firing through the pass";
    EXPECT_GT(aimed, rounds / 4) << "at the aircraft (the older rounds at where it was)";
    EXPECT_LT(Vector3::Magnitude(flat(over - bison->transform().position())), 6.f) << "just short of over the gun";
    // The bomb drops from rest and lands about 3.7 m further on, on the gun.

    InputScript drop;
    InputScriptEvent press;
    press.kind = InputScriptEvent::Kind::Button;
    press.action = "Fire";
    press.down = true;
    drop.events.push_back(press);
    press.at = ScriptTime::Seconds(0.1);
    press.down = false;
    drop.events.push_back(press);
    w.PlayInput(drop);
    ASSERT_TRUE(w.RunUntil([&] { return gunHealth->IsDead() || !gun->activeInHierarchy(); }, 60 * 8))
        << "a bomb falls 120 m onto it";
}

TEST(Defences, TheShipsGunnerSwingsTheMountWithTheSticksTheHudFollowsAndTheShellsBurstAtSea) {
    GameWorld w(FlightConfig("ShipGunner.json", ""));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("ShipGunner"));
    Entity* mount = FindEntity("Gun Ship/Mount");
    ASSERT_NE(mount, nullptr);
    auto* turret = mount->GetComponent<PlayerTurret>();
    ASSERT_NE(turret, nullptr);
    SimpleOutputManager* som = SimpleOutputManager::instance();
    ASSERT_NE(som, nullptr);

    // Right stick and pulled back until 1.2 s: the barrels swing right and up, then hold.
    w.RunSeconds(1.5f);
    const float base = turret->baseAngle, barrels = turret->barrelAngle;
    EXPECT_GT(base, 15.f);
    EXPECT_LT(barrels, -15.f) << "pulled back raises the barrels";
    EXPECT_NEAR(som->aircraftHeading, base, 0.5f) << "the ship heads north: the HUD's heading is the mount's";
    EXPECT_LT(Vector3::Distance(som->aircraftPosition, turret->turretBarrels->position()), 1e-3f);
    Transform* tracked = som->radarTrackedTarget.Get();
    ASSERT_NE(tracked, nullptr) << "the ship's radar feeds the HUD's target box";
    EXPECT_EQ(tracked->entity().tag(), "Enemy");
    EXPECT_EQ(turret->target.Get(), tracked);
    EXPECT_TRUE(turret->trigger()) << "firing since 1.3 s";

    // Fired from 1.3 s to 4 s: shells in the air along the barrels, bursts where their lives end.
    int shellsSeen = 0;
    std::vector<Vec3> bursts;
    for (int i = 0; i < 60 * 5; ++i) {
        w.Frame();
        for (Entity* s : FindEntitiesWithTag("FlakShell")) shellsSeen += s->activeInHierarchy();
        for (Entity* b : FindEntitiesWithTag("FlakBurst"))
            if (std::find(bursts.begin(), bursts.end(), b->transform().position()) == bursts.end())
                bursts.push_back(b->transform().position());
    }
    EXPECT_FLOAT_EQ(turret->baseAngle, base) << "the sticks centred: the mount holds";
    EXPECT_GT(shellsSeen, 0);
    ASSERT_GE(bursts.size(), 8u) << "4 shells a second for 2.7 s";
    const Vec3 muzzle = turret->turretBarrels->position();
    for (Vec3 b : bursts) {
        const Vec3 to = b - muzzle;
        EXPECT_NEAR(Vector3::Magnitude(to), 450 * 2.2f, 30.f) << "a shell's life out";
        EXPECT_LT(Vector3::Angle(to, turret->turretBarrels->forward()), 3.f) << "along the barrels";
    }
    EXPECT_FALSE(turret->trigger()) << "released at 4 s";
    for (Entity* s : FindEntitiesWithTag("FlakShell")) EXPECT_FALSE(s->activeInHierarchy()) << "all spent";
}

TEST(Defences, TheFriendlyFlakShipsShellsBurstNearADroneAndHurtIt) {
    GameWorld w(FlightConfig("", "Hawk"));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    w.Frame();
    Entity* ship = nullptr;
    for (Entity* e : FindEntitiesWithTag("GroundDefence")) {
        if (e->Name() == "Flak Ship") ship = e;
        else e->SetActive(false);
    }
    ASSERT_NE(ship, nullptr);
    // One drone flies straight at the ship from 1.7 km north-east, 350 m up; the rest stay out.
    Ref<Entity> drone = FindEntity("Drone 3");
    ASSERT_TRUE(drone);
    for (Entity* e : FindEntitiesWithTag("Enemy"))
        if (e != drone.Get()) e->SetActive(false);
    const Vec3 shipAt = ship->transform().position();
    const Vec3 out = ship->transform().forward() * 1700.f;
    drone->transform().SetPosition(shipAt + out + Vec3(0, 350, 0));
    drone->transform().SetRotation(Quaternion::LookRotation(-out));
    drone->GetComponent<AiFlying>()->loiterYawRate = 0;
    auto* health = drone->GetComponent<SimpleHealthAndDamage>();
    const float before = health->health;

    int nearBursts = 0, bursts = 0;
    std::vector<Ref<Entity>> seen; // a burst's memory may be reused once it is gone: a gone one is none
    auto countBursts = [&] {
        for (Entity* b : FindEntitiesWithTag("FlakBurst")) {
            if (std::any_of(seen.begin(), seen.end(), [b](const Ref<Entity>& r) { return r.Get() == b; })) continue;
            seen.emplace_back(b);
            ++bursts;
            // The fuse's reach to the airframe's surface plus the burst's scatter.
            nearBursts += Vector3::Distance(b->transform().position(), drone->transform().position()) < 40.f + 7.f;
        }
    };
    // Shells short of it burst where their lives end, about 1 km out, until it comes in reach.
    for (int i = 0; i < 60 * 25 && health->health >= before; ++i) {
        w.Frame();
        countBursts();
    }
    for (int i = 0; i < 3; ++i) {
        w.Frame();
        countBursts();
    }
    EXPECT_GT(bursts, 0) << "the ship fired";
    EXPECT_LT(health->health, before) << "its flak hurt the drone";
    EXPECT_GT(nearBursts, 0) << "a shell burst beside the drone";
    EXPECT_EQ(ship->GetComponentInChildren<SimpleTurret>()->target.Get(), &drone->transform());
}

TEST(Defences, AJammingTruckInReachBlindsTheSitesRadarUntilItGoes) {
    GameWorld w(FlightConfig("", "Falcon"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    Entity* site = FindEntity("SAM Site");
    ASSERT_NE(site, nullptr);
    auto* radar = site->GetComponent<SimpleScanner>();
    auto* turret = site->GetComponent<SimpleTurret>();
    auto* cmd = FindWithTag("PlayerAircraft")->GetComponent<SimpleAircraftCMD>();
    const Vec3 at = site->transform().position();
    // 500 m off, past the truck's 400 m reach: the radar stays on.
    Entity* truck = w.engine.scenes().Instantiate("Jammer", at + Vec3(500, 0, 0), Quaternion::Identity());
    ASSERT_NE(truck, nullptr);
    w.RunSeconds(1.5f);
    EXPECT_TRUE(radar->enabled());
    EXPECT_EQ(site->GetComponent<RecieveJamming>()->activeJams(), 0);

    // Driven to 150 m: within a cast the radar goes dark and the site lets go of its target.
    truck->transform().SetPosition(at + Vec3(150, 0, 0));
    ASSERT_TRUE(w.RunUntil([&] { return !radar->enabled(); }, 70)) << "the next cast, within 1 s";
    w.Frame();
    EXPECT_EQ(turret->target.Get(), nullptr);
    for (int i = 0; i < 60 * 5; ++i) {
        w.Frame();
        ASSERT_FALSE(radar->enabled()) << "one jam follows another while it stays";
        ASSERT_FALSE(cmd->isBeingTracked) << "nothing fired at the aircraft";
    }

    // Gone: the radar wakes when the last jam ends, and the site fires.
    truck->SetActive(false);
    ASSERT_TRUE(w.RunUntil([&] { return radar->enabled(); }, 70));
    EXPECT_TRUE(w.RunUntil([&] { return cmd->isBeingTracked; }, 60 * 8)) << "locked and fired again";
}

} // namespace
