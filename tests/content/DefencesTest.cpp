// The defended area of free flight, through the whole game: the surface-to-air site fires at
// the player, the warning shows and a flare release breaks the missile's lock; an anti-aircraft
// gun tracks and shoots at a low pass and a bomb dropped over it destroys it.
#include <gtest/gtest.h>

#include "awareness/NoticeBoard.h"
#include "damage/HealthAndDamage.h"
#include "enemies/GroundDefences.h"
#include "flight/AircraftRoles.h"
#include "platform/core/Scene.h"
#include "platform/input/InputScript.h"
#include "support/GameWorld.h"
#include "weapons/Countermeasures.h"
#include "weapons/Seeker.h"

using namespace vel;

namespace {

TestWorldConfig Config(const std::string& script, const std::string& aircraft) {
    TestWorldConfig c;
    if (!script.empty()) c.inputScript = std::string(VELTRANE_SOURCE_DIR) + "/content/demo/" + script;
    c.engine.launchOptions["aircraft"] = aircraft;
    return c;
}

void ClearTheSky() {
    for (Entity* e : FindEntitiesWithTag("Enemy")) e->SetActive(false);
}

TEST(Defences, TheSamSiteFiresTheWarningShowsAndFlaresBreakTheMissilesLock) {
    GameWorld w(Config("SamEvade.json", "Falcon"));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    w.Frame();
    ClearTheSky();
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
    EXPECT_EQ(missile->entity().tag(), "EnemyMissile");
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
    GameWorld w(Config("", "Bison"));
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.LoadScene("FreeFlight"));
    w.Frame();
    ClearTheSky();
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

} // namespace
