// Fights in free flight, through the whole game: the Falcon's radar-guided missile kills an
// enemy fighter while its camera shows the flight in the corner of the screen; an enemy fighter
// shoots the player down, the camera stays where it was, and the player starts again.
#include <gtest/gtest.h>

#include "cameras/CameraRig.h"
#include "damage/HealthAndDamage.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "support/GameWorld.h"
#include "flight/SimpleFlight.h"
#include "platform/input/Input.h"
#include "weapons/LaserDesignator.h"
#include "weapons/ObjectPooler.h"
#include "weapons/ProjectileCamera.h"
#include "weapons/Seeker.h"
#include "weapons/SmartProjectile.h"
#include "weapons/Weaponry.h"

using namespace vel;

namespace {

// The test body sends no input itself: it places a fighter, steps frames and watches the radar,
// the missile and the missile's camera play out. What holds during part of the missile's flight is
// noted in flags as it happens; what remains after the kill is read once the loop ends.
TEST(Fight, AFalconLocksAFighterAndKillsItWithAMissileWhoseCameraShowsInTheCorner) {
    GameWorld w(FlightConfig("MissileKill.json", "Falcon"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    Entity* falcon = FindWithTag("PlayerAircraft");
    ASSERT_NE(falcon, nullptr);
    // rfind with start position 0 can match only at the front, so this is a starts-with test:
    // "Falcon 2" gives 0, while "Old Falcon" gives npos and fails.
    ASSERT_EQ(falcon->Name().rfind("Falcon", 0), 0u) << falcon->Name();
    Transform& player = falcon->transform();
    // A fighter 1.6 km ahead, flying away; its scanner turns it toward the player.
    Entity* fighter =
        w.engine.scenes().Instantiate("EnemyFighter", player.position() + player.forward() * 1600.f, player.rotation());
    ASSERT_NE(fighter, nullptr);
    // Both fighter and health are raw pointers that are still read after the kill, so the test
    // relies on a downed fighter being made inactive and not destroyed.
    auto* health = fighter->GetComponent<SimpleHealthAndDamage>();
    auto* som = SimpleOutputManager::instance();
    // The lock is read at this one moment, not waited for, so a change to the radar's timing shows
    // up here first.
    w.RunSeconds(2.9f);
    ASSERT_EQ(som->radarTrackedTarget.Get(), &fighter->transform()) << "the radar holds the fighter";
    EXPECT_EQ(falcon->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon, AircraftWeapon::missile);

    Entity* missile = nullptr;
    // These flags latch: once true they stay true, because the missile is inactive or its camera
    // detached by the time they are checked.
    bool cornerShown = false, seeking = false;
    // The limit is 720 frames, 12 s at 60 frames a second. The loop ends early on the frame that
    // leaves the fighter inactive, so the checks after it see the state right after the kill.
    for (int i = 0; i < 60 * 12 && fighter->activeSelf(); ++i) {
        w.Frame();
        // The search stops once a missile is held, so a later shot does not replace the one being
        // watched.
        if (!missile)
            for (Entity* m : FindEntitiesWithTag("AAMissile")) missile = m;
        if (missile && missile->activeSelf()) {
            seeking = seeking || missile->GetComponent<Seeker>()->target.Get() == &fighter->transform();
            auto* cam = missile->GetComponentInChildren<ProjectileCamera>();
            if (cam && cam->cam->IsActiveAndEnabled()) {
                const auto all = Camera::allCameras();
                // The rectangle starts at 0.7 and is 0.3 wide and high, so it ends at 1.0 on both
                // axes and covers 9% of the screen. The camera's presence in the list and an
                // enabled main camera must hold in the same frame, or the corner picture would not
                // count as lying over the main view.
                cornerShown = cornerShown || (cam->cam->rect == Vec4(0.7f, 0.7f, 0.3f, 0.3f) &&
                                              std::find(all.begin(), all.end(), cam->cam.Get()) != all.end() &&
                                              Camera::main() && Camera::main()->IsActiveAndEnabled());
            }
        }
    }
    ASSERT_NE(missile, nullptr) << "a missile was fired";
    EXPECT_TRUE(seeking) << "it took the radar's target";
    EXPECT_TRUE(cornerShown) << "its camera drew in the top-right corner over the main view";
    ASSERT_FALSE(fighter->activeSelf()) << "the fighter went down; hit points left " << health->health;
    EXPECT_TRUE(missile->GetComponent<SmartProjectile>()->impactEnd);
    // The camera stays at the impact, backs off, watches and shrinks away.
    ProjectileCamera* cam = missile->GetComponent<SmartProjectile>()->projCam.Get();
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(cam->entity().activeSelf());
    // Without a parent the camera is no longer carried by the missile, so the missile going
    // inactive cannot take the picture with it.
    EXPECT_EQ(cam->entity().parent(), nullptr);
    w.RunSeconds(4.2f);
    EXPECT_FALSE(cam->entity().activeSelf());
    EXPECT_TRUE(Camera::main() && Camera::main()->enabled());
}

TEST(Fight, AnEnemyFighterShootsTheHawkDownAndThePlayerStartsAgain) {
    GameWorld w(FlightConfig("", "Hawk"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    // A Ref and not a raw pointer, because the old aircraft is destroyed during this test and the
    // reference is then tested for being empty.
    Ref<Entity> hawk = FindWithTag("PlayerAircraft");
    ASSERT_TRUE(hawk);
    // Copied before any frame runs, so it still marks the starting place after the Hawk has flown
    // off and been replaced.
    const Vec3 spawn = hawk->transform().position();
    Transform& player = hawk->transform();
    Entity* fighter =
        w.engine.scenes().Instantiate("EnemyFighter", player.position() - player.forward() * 500.f, player.rotation());
    ASSERT_NE(fighter, nullptr);
    // This raw pointer belongs to the Hawk and may be used only while the old aircraft exists, so
    // IsDead is checked before the wait for the new one.
    auto* health = hawk->GetComponent<SimpleHealthAndDamage>();
    bool roundsFlew = false;
    ASSERT_TRUE(w.RunUntil([&] {
        // Updated before the return, so rounds present at the final check count as well.
        roundsFlew = roundsFlew || !FindEntitiesWithTag("EnemyRound").empty();
        return !hawk->activeSelf();
    }, 60 * 60)) << "the Hawk still flies with " << health->health << " hit points";
    EXPECT_TRUE(roundsFlew) << "the fighter's gun fired";
    EXPECT_TRUE(health->IsDead());
    EXPECT_TRUE(fighter->activeSelf()) << "the fighter is unharmed by its own fire";

    // The main camera lets go and stays where it was.
    MainCameraFollow* follow = MainCameraFollow::instance();
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->cam2follow.Get(), nullptr);
    // Compared exactly after the wait, so even a slow drift of the camera fails.
    const Vec3 cameraAt = follow->transform().position();
    // The two waits bracket the restart: no aircraft may exist at 3.5 s, and one must exist at 4.5
    // s.
    w.RunSeconds(3.5f);
    EXPECT_EQ(follow->transform().position(), cameraAt);
    EXPECT_EQ(FindWithTag("PlayerAircraft"), nullptr) << "no aircraft yet";

    w.RunSeconds(1.f); // 4 s after going down
    Entity* again = FindWithTag("PlayerAircraft");
    ASSERT_NE(again, nullptr) << "a new aircraft";
    EXPECT_FALSE(hawk) << "the old one is gone";
    // The new aircraft may already have flown for a moment when it is measured, so the distance
    // has a wide allowance.
    EXPECT_LT(Vector3::Distance(again->transform().position(), spawn), 300.f) << "at the spawn point";
    EXPECT_FALSE(again->GetComponent<SimpleHealthAndDamage>()->IsDead());
    EXPECT_NE(follow->cam2follow.Get(), nullptr) << "the camera follows the new aircraft";
}

// Drops one bomb, freezes the aircraft so that the aim point stops moving, and then measures how
// near to that point the bomb was when last seen active.
TEST(Fight, TheBisonsLaserGuidedBombFallsOnTheDesignatorsAimPoint) {
    GameWorld w(FlightConfig("", "Bison"));
    ASSERT_TRUE(w.ok()) << w.error();
    // The drones and the scene's fighters stay out of this.
    ASSERT_TRUE(w.LoadSceneWithout("FreeFlight", {"Enemy"}));
    Entity* bison = FindWithTag("PlayerAircraft");
    ASSERT_NE(bison, nullptr);
    bison->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon = AircraftWeapon::specialWeapon;
    w.input()->KeyEvent(Key::Space, true);
    // No further frame runs before the bomb is looked for, so it has to be released within these
    // two.
    w.RunFrames(2);
    w.input()->KeyEvent(Key::Space, false);
    Entity* bomb = nullptr;
    for (Entity* e : FindEntitiesWithTag("LaserBomb")) bomb = e;
    ASSERT_NE(bomb, nullptr) << "a laser-guided bomb fell";
    // The aircraft holds still from here, so the aim point does too.
    bison->GetComponent<SimpleFlight>()->suspend = true;
    AttractLaserGuidedBomb* aim = AttractLaserGuidedBomb::instance();
    ASSERT_NE(aim, nullptr);
    // One frame passes with the aircraft suspended before the aim point is stored, so aimAt
    // belongs to the halted aircraft and not to its last moving position.
    w.Frame();
    EXPECT_EQ(bomb->GetComponent<Seeker>()->target.Get(), &aim->transform()) << "its seeker follows the laser";
    const Vec3 aimAt = aim->transform().position();
    EXPECT_GT(Vector3::Distance(aimAt, bomb->transform().position()), 1000.f) << "the beam meets the sea far ahead";
    Vec3 last = bomb->transform().position();
    ASSERT_TRUE(w.RunUntil([&] {
        // Position is taken only while the bomb is active, so last is where it was just before it
        // struck, not wherever an inactive bomb may be put.
        if (bomb->activeSelf()) last = bomb->transform().position();
        return !bomb->activeSelf();
    }, 60 * 25));
    EXPECT_TRUE(bomb->GetComponent<SmartProjectile>()->impactEnd) << "it struck rather than running out of life";
    EXPECT_LT(Vector3::Distance(last, aimAt), 25.f);
}

} // namespace
