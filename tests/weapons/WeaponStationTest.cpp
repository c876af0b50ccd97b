// Weapon stations: rate of fire, the delay before a burst, the scatter over a burst, and the
// numbers a shot announces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "WeaponsTestUtil.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleOutputManager.h"
#include "platform/net/NetClient.h"
#include "support/LoopbackRoom.h"
#include "weapons/Projectiles.h"
#include "weapons/Seeker.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetworkView.h"
#include "weapons/Weaponry.h"

namespace vel {

// Hears the fire call beside the station, with the numbers it carries.
class FireCallSpy : public Component {
    VEL_OBJECT(FireCallSpy, Component)
public:
    // One pair for each call received, the projectile's view number first and the target's second.
    std::vector<std::pair<int, int>> calls;
    void FireWeaponRPC(int projPvId, int targetPvId) { calls.push_back({projPvId, targetPvId}); }
};
// The method is registered under the name of the fire call, which is how a call made by name finds
// it.
VEL_REGISTER(FireCallSpy) { t.Operation("FireWeaponRPC", &FireCallSpy::FireWeaponRPC); }

namespace {

using W = AircraftWeapon;

// The times (from the press) at which new shots appeared while fire was held.
std::vector<double> HoldFire(WeaponsWorld& w, ObjectPooler& pool, AircraftInput& input, const std::string& tag,
                             float seconds) {
    // A shot is seen as a rise in the number of active copies from one frame to the next, so no
    // copy may end while fire is held: one ending in the frame of a new shot would hide it. Copies
    // already active at the press are not counted, and several shots in one frame are each listed
    // with the same time.
    std::vector<double> shots;
    input.fireInput = true;
    const double pressed = w.engine.time().time;
    int before = ActiveCopies(pool, tag);
    // Adding 0.5 before the cast rounds to the nearest whole frame, so 1.2 s gives 72 frames even
    // if the division comes out slightly below that.
    for (int i = 0; i < static_cast<int>(seconds / w.frameTime() + 0.5f); ++i) {
        w.Frame();
        int now = ActiveCopies(pool, tag);
        for (int k = before; k < now; ++k) shots.push_back(w.engine.time().time - pressed);
        before = now;
    }
    // No frame runs after the release, so the station cannot have seen it yet. A caller that wants
    // a new burst has to run some time before pressing again.
    input.fireInput = false;
    return shots;
}

TEST(WeaponStation, RateTenFiresEveryTenthOfASecondAndTheDelayHoldsOnlyTheFirstShot) {
    struct Case {
        float initFireDelay;
        double firstShot; // seconds after the press
    };
    for (Case c : {Case{0.f, 0.0}, Case{0.3f, 0.3}}) {
        SCOPED_TRACE(c.initFireDelay);
        WeaponsWorld w;
        // Rounds that stay where they are fired, so each shot stays countable.
        w.engine.scenes().RegisterTemplateText("Still", R"({"name": "Still", "tag": "Round", "components": [
            {"type": "SimpleProjectile", "speed": 0, "life": 10}]})");
        // Thirty copies cover both bursts. At ten shots a second, 1.2 s gives at most 13 shots, so
        // two bursts need 26, and a life of 10 s keeps them all active to the end.
        ObjectPooler* pool = w.MakePool({{30, {"Still"}, true}});
        Entity* a = w.MakeShooter("GunOnly", {W::bullet});
        auto* station = a->GetComponentInChildren<SimpleWeaponry>();
        station->initFireDelay = c.initFireDelay;
        w.Frame();
        EXPECT_FLOAT_EQ(station->rateOfFire, 10.f) << "taken from the loadout";
        auto& input = *a->GetComponent<AircraftInput>();
        // The second burst shows that the delay applies again after a release, not just to the
        // first shot the station ever fires.
        for (int burst = 0; burst < 2; ++burst) {
            SCOPED_TRACE(burst);
            std::vector<double> shots = HoldFire(w, *pool, input, "Round", 1.2f);
            // Seven shots fit even at the slowest pace allowed below. With the 0.3 s delay the
            // first comes by about 0.317 s, and six gaps of 0.117 s end near 1.02 s, inside the
            // 1.2 s of holding.
            ASSERT_GE(shots.size(), 7u);
            EXPECT_NEAR(shots[0], c.firstShot, w.frameTime() + 1e-6);
            for (size_t i = 1; i < shots.size(); ++i) {
                EXPECT_GE(shots[i] - shots[i - 1], 0.1 - 1e-6);
                EXPECT_LE(shots[i] - shots[i - 1], 0.1 + w.frameTime() + 1e-6) << "one frame's tolerance";
            }
            w.RunSeconds(0.5f); // released: the next press starts a new burst
        }
    }
}

// With a rate of zero there is no interval between shots, which leaves the frame as the limit.
// Half a second is 30 frames, and one shot fewer is accepted.
TEST(WeaponStation, ARateOfZeroFiresAtMostOncePerFrame) {
    WeaponsWorld w;
    w.engine.scenes().RegisterAssetText("Hose", R"({"type": "SOweaponParameters", "bullet": "Round", "rateOfBulletFire": 0})");
    // The rounds outlive the half second of firing, so reaching 29 shots also depends on the pool
    // growing beyond these ten copies.
    ObjectPooler* pool = w.MakePool({{10, {"Round"}, true}});
    Entity* a = w.MakeShooter("Hose", {W::bullet});
    w.Frame();
    std::vector<double> shots = HoldFire(w, *pool, *a->GetComponent<AircraftInput>(), "Round", 0.5f);
    EXPECT_GE(shots.size(), 29u) << "it keeps firing";
    EXPECT_LE(shots.size(), 30u) << "30 frames";
}

TEST(WeaponStation, TheScatterShrinksOverABurstAndComesBackWithTheNextPress) {
    WeaponsWorld w;
    // A fixed seed makes the random angles repeat from run to run. The check that an early shot
    // turns by more than 0.2 degrees depends on the draws.
    Random::InitState(15);
    w.engine.scenes().RegisterAssetText("Fast", R"({"type": "SOweaponParameters", "bullet": "Round", "rateOfBulletFire": 60})");
    ObjectPooler* pool = w.MakePool({{100, {"Round"}, true}});
    Entity* a = w.MakeShooter("Fast", {W::bullet});
    auto* station = a->GetComponentInChildren<SimpleWeaponry>();
    station->AddNoise = true;
    // The limits further down are worked out from 0.5 degrees and 1.5 s, so the station's own
    // defaults are pinned first.
    EXPECT_FLOAT_EQ(station->maxNoiseAngleInDeg, 0.5f);
    EXPECT_FLOAT_EQ(station->timeTillZero, 1.5f);
    w.Frame();
    auto& input = *a->GetComponent<AircraftInput>();

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        // Each new shot's turn from the station: the same angle on all three axes, within
        // 0.5 degrees shrinking to none over 1.5 s (0.25 at 0.75 s).
        std::vector<Entity*> seen;
        // The widest turn among shots in the first 0.3 s and among those after 1.55 s. Both start
        // from zero for each press, so the second burst has to scatter widely again by itself.
        float widestEarly = 0, widestLate = 0;
        input.fireInput = true;
        const double pressed = w.engine.time().time;
        int shots = 0;
        for (int f = 0; f < 120; ++f) {
            w.Frame();
            const double t = w.engine.time().time - pressed;
            for (const Ref<Entity>& e : pool->pooledObjects) {
                // Each copy is judged once, in the frame in which it first appears, because the
                // limit depends on the time of the shot.
                if (!e->activeSelf() || std::find(seen.begin(), seen.end(), e.Get()) != seen.end()) continue;
                seen.push_back(e.Get());
                ++shots;
                Vec3 turn = Quaternion::EulerAngles(e->transform().rotation());
                // Euler angles come back between 0 and 360, so a small turn to the other side has
                // to be folded: 359.7 becomes -0.3.
                for (int i = 0; i < 3; ++i) turn[i] = turn[i] > 180 ? turn[i] - 360 : turn[i];
                EXPECT_NEAR(turn.x, turn.y, 1e-3f);
                EXPECT_NEAR(turn.y, turn.z, 1e-3f);
                // The limit is taken one frame before t, as the shot may have been turned with the
                // previous frame's time. At t = 0.75 that is 0.5 * (1 - 0.733 / 1.5), about 0.256
                // degrees. From 1.5 s on, the max keeps the limit from going below zero.
                const float bound = 0.5f * std::max(0.0, 1 - (t - w.frameTime()) / 1.5);
                EXPECT_LE(std::fabs(turn.x), bound + 1e-3f) << "at " << t << " s";
                if (t < 0.3) widestEarly = std::max(widestEarly, std::fabs(turn.x));
                if (t > 1.55) widestLate = std::max(widestLate, std::fabs(turn.x));
                // This is tighter than the limit above, as it leaves out the one-frame allowance.
                if (t >= 0.75 && t < 0.8) EXPECT_LE(std::fabs(turn.x), 0.25f + 1e-3f);
            }
            // Rounds fly 100 m/s for 2 s; a burst of 2 s never needs one back.
        }
        input.fireInput = false;
        // At 60 shots a second the interval is as long as a frame, so a shot may slip to every
        // second frame. That would still give 60 shots in 120 frames.
        EXPECT_GE(shots, 50);
        EXPECT_GT(widestEarly, 0.2f) << "the first shots scatter widely";
        EXPECT_EQ(widestLate, 0.f) << "after 1.5 s not at all";
        // The rounds live 2 s, so all of them are back in the pool before the next press. The list
        // of seen copies starts empty then, and a round still flying would be taken for a new
        // shot.
        w.RunSeconds(2.5f); // every round ends
    }
}

// In the fire call, -1 stands for no number, for the projectile and the target alike.
TEST(WeaponStation, AShotAnnouncesItsProjectileAndOnlyAShotThatSeeksItsTarget) {
    struct Case {
        const char* name;
        const char* loadout;
        W kind;
        bool radarTarget;      // the player's scanner tracks a networked target
        bool expectProjectile; // the template has a network view: its pooled copy's number is sent
        bool expectTarget;
    };
    // The two rocket rows have the same kind and the same tracked target and differ in the
    // template. SeekNetRound carries a SimpleSeeker and has to announce view 7, while NetRound has
    // to announce -1. The gun row shows that a tracked target alone is not enough to be announced.
    const Case cases[] = {
        {"gun shot with a target", "Everything", W::bullet, true, false, false},
        {"missile without a target", "Everything", W::missile, false, true, false},
        {"missile with a target", "Everything", W::missile, true, true, true},
        {"seeking rocket with a target", "SeekingRockets", W::rocket, true, true, true},
        {"plain rocket with a target", "NetRockets", W::rocket, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponsWorld w;
        w.engine.scenes().RegisterTemplateText("SeekNetRound", R"({"name": "SeekNetRound", "tag": "SeekNetRound",
            "components": [{"type": "NetworkView"}, {"type": "SimpleSeeker"},
                           {"type": "SimpleProjectile", "speed": 100, "life": 2}]})");
        w.engine.scenes().RegisterAssetText("SeekingRockets", R"({"type": "SOweaponParameters", "rocket": "SeekNetRound"})");
        w.engine.scenes().RegisterAssetText("NetRockets", R"({"type": "SOweaponParameters", "rocket": "NetRound"})");
        auto* som = Entity::Create("Output")->AddComponent<SimpleOutputManager>();
        Entity* target = Entity::Create("Target");
        target->AddComponent<NetworkView>()->viewID = 7; // a scene view
        if (c.radarTarget) som->radarTrackedTarget = &target->transform();
        ObjectPooler* pool = w.MakePool({{2, {"Round"}, true}, {2, {"NetRound"}, true}, {2, {"SeekNetRound"}, true}});
        Entity* a = w.MakeShooter(c.loadout, {c.kind});
        // The spy has to sit on the station's own entity, since that is where the call is
        // delivered.
        auto* spy = a->GetComponentInChildren<SimpleWeaponry>()->entity().AddComponent<FireCallSpy>();
        a->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon = c.kind;
        w.Frame();
        a->GetComponent<AircraftInput>()->fireInput = true;
        // Fire is held for just one frame before the calls are counted, so exactly one shot is
        // expected.
        w.Frame();
        ASSERT_EQ(spy->calls.size(), 1u) << "the call reaches every component of the station's copies";
        auto [proj, tgt] = spy->calls[0];
        if (c.expectProjectile) {
            Entity* fired = nullptr;
            // With a single shot fired, the one active copy in the pool is the projectile, and its
            // view number has to match the announced one.
            for (const Ref<Entity>& e : pool->pooledObjects)
                if (e->activeSelf()) fired = e.Get();
            ASSERT_NE(fired, nullptr) << "the announced copy is the one that flies";
            EXPECT_EQ(proj, fired->GetComponent<NetworkView>()->viewID);
        } else {
            EXPECT_EQ(proj, -1);
        }
        EXPECT_EQ(tgt, c.expectTarget ? 7 : -1);
    }
}

// The number goes out at the press but the copy takes off 0.3 s later, so the copy has to be
// reserved in between. The button is let go after one frame, which must not cancel the shot.
TEST(WeaponStation, TheAnnouncedCopyIsHeldThroughTheDelayAndIsTheOneThatFlies) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{3, {"NetRound"}, true}});
    Entity* a = w.MakeShooter("NetGun", {W::bullet});
    auto* station = a->GetComponentInChildren<SimpleWeaponry>();
    station->initFireDelay = 0.3f;
    auto* spy = station->entity().AddComponent<FireCallSpy>();
    w.Frame();
    a->GetComponent<AircraftInput>()->fireInput = true;
    w.Frame();
    a->GetComponent<AircraftInput>()->fireInput = false;
    ASSERT_EQ(spy->calls.size(), 1u);
    // The announced copy is expected to be the first in the pool, and the view number below
    // confirms it.
    Entity* announced = pool->pooledObjects[0].Get();
    EXPECT_EQ(spy->calls[0].first, announced->GetComponent<NetworkView>()->viewID);
    w.RunSeconds(0.1f);
    EXPECT_FALSE(announced->activeSelf()) << "still waiting out the delay";
    // The announced copy is still inactive here, so a pool that judged by activity alone would
    // hand it out a second time, and the number already sent would then belong to someone else's
    // shot.
    Entity* other = pool->GetPooledObject("NetRound");
    EXPECT_NE(other, announced) << "a request in between gets another copy";
    other->SetActive(true);
    // One frame, 0.1 s and 0.25 s add up to about 0.37 s since the press, which is past the delay.
    w.RunSeconds(0.25f);
    EXPECT_TRUE(announced->activeSelf()) << "the announced copy flies";
    EXPECT_EQ(ActiveCopies(*pool, "NetRound"), 2);
}

// Without pool or network: the facade makes a fresh projectile per shot, flies it and destroys it at its end.
TEST(FacadeWeaponry, FiresAFreshProjectileThatFliesAndIsDestroyedAtItsEnd) {
    WeaponsWorld w;
    // The pool holds just Spark, so any entity tagged Round found later was made by the facade
    // itself.
    w.MakePool({{1, {"Spark"}, true}});
    Entity* a = Entity::Create("Drone");
    auto* input = a->AddComponent<AircraftInput>();
    auto* facade = a->AddComponent<FacadeWeaponry>();
    facade->weaponParameters = w.engine.scenes().GetAsset<SOweaponParameters>("GunOnly");
    w.Frame();
    LogCapture log;
    input->fireInput = true;
    // Fire is held for this frame without a muzzle. It has to log the message and make no round,
    // because the count of one below covers this frame as well as the next.
    w.Frame();
    EXPECT_TRUE(log.Contains("Bullet origin point not defined"));
    facade->bulletOrigin = &Entity::Create("Muzzle", a)->transform();
    w.Frame();
    input->fireInput = false;
    std::vector<Entity*> rounds = FindEntitiesWithTag("Round");
    ASSERT_EQ(rounds.size(), 1u);
    // A Ref turns false once its entity is destroyed, which the last check relies on. The raw
    // pointer from the list would be left dangling.
    Ref<Entity> round = rounds[0];
    EXPECT_TRUE(round->activeSelf()) << "it flies although it put itself away as it was made";
    EXPECT_TRUE(facade->bulletFired);
    w.RunSeconds(1.f);
    EXPECT_GT(round->transform().position().z, 90.f);
    // Together with the second before it this makes 2.2 s, longer than the round's life of 2 s.
    w.RunSeconds(1.2f);
    EXPECT_FALSE(round) << "destroyed at the end of its life, nothing piles up";
}

// Two clients: a missile's remote copy locks on the target the shot announced.
TEST(WeaponStation, TheRemoteCopyOfAMissileShotTakesTheAnnouncedTarget) {
    // Each client has an engine of its own, and an EngineScope picks the one that Entity::Create,
    // FindEntity and the shared instances work on. Code that touches a client's world has to open
    // that client's scope first.
    LoopbackRoom room(2, [](int) {
        return std::make_unique<TestWorld>(TestWorldConfig{.physics = true, .net = true, .prefs = false});
    });
    Entity* targets[2] = {};
    for (int i = 0; i < 2; ++i) {
        EngineScope s(room[i].engine);
        RegisterWeaponTemplates(room[i].engine);
        SceneManager& sm = room[i].engine.scenes();
        // A seeking round, and a launcher aircraft whose missile station fires it.
        sm.RegisterTemplateText("SeekRound", R"({"name": "SeekRound", "tag": "SeekRound", "components": [
            {"type": "NetworkView"}, {"type": "Seeker"}, {"type": "SimpleProjectile", "speed": 10, "life": 5}]})");
        sm.RegisterAssetText("Seeking", R"({"type": "SOweaponParameters", "missile": "SeekRound"})");
        // Both loadout fields name the same asset, so the missile is a SeekRound whichever of them
        // the switcher uses. The rail has a network view of its own beside the launcher's.
        sm.RegisterTemplateText("Launcher", R"({"name": "Launcher", "components": [
            {"type": "NetworkView"}, {"type": "AircraftInput"},
            {"type": "SimpleWeaponSwitcher", "weaponParameters": "Seeking", "mpLoadout": "Seeking",
             "selectedWeapon": "missile"}],
          "children": [{"name": "Rail", "components": [
            {"type": "NetworkView"}, {"type": "SimpleWeaponry", "aircraftWeapon": "missile"}]}]})");
        sm.CreateScene("Range");
        auto* pool = Entity::Create("Pool")->AddComponent<ObjectPooler>();
        pool->multiplayerMode = true;
        pool->itemsToPool = {{2, {"SeekRound"}, true}};
        Entity::Create("Output")->AddComponent<SimpleOutputManager>();
        targets[i] = Entity::Create("Target");
        // The target is off while its view is added, so the view is first enabled with number 77
        // already set.
        targets[i]->SetActive(false);
        targets[i]->AddComponent<NetworkView>()->viewID = 77; // placed in the scene on both
        targets[i]->SetActive(true);
    }
    ASSERT_TRUE(room.Start());
    ASSERT_TRUE(room.JoinOneRoom());
    Ref<Entity> launcher;
    {
        EngineScope s(room[0].engine);
        ObjectPooler::SharedInstance()->Init();
        // Only the first client's radar is given a target. The second client's radar tracks
        // nothing, so its copy of the missile can learn the target just from the number in the
        // fire call.
        SimpleOutputManager::instance()->radarTrackedTarget = &targets[0]->transform();
        launcher = room[0].net()->Instantiate("Launcher", Vec3(0.f), Quaternion::Identity());
        ASSERT_TRUE(launcher);
    }
    // Firing has to wait until the second client has both pooled copies and the launcher, as the
    // shot is shown there by one of those copies.
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        return ObjectPooler::SharedInstance()->pooledObjects.size() == 2 && FindEntity("Launcher");
    }));
    for (int i = 0; i < 5; ++i) room.Frame();
    launcher->GetComponent<AircraftInput>()->fireInput = true;
    Entity* mirror = nullptr;
    ASSERT_TRUE(room.RunUntil([&] {
        EngineScope s(room[1].engine);
        // Entries that no longer refer to an entity are passed over. The active copy on the second
        // client is the one that mirrors the shot.
        for (const Ref<Entity>& e : ObjectPooler::SharedInstance()->pooledObjects)
            if (e && e->activeSelf()) mirror = e.Get();
        return mirror != nullptr;
    }));
    launcher->GetComponent<AircraftInput>()->fireInput = false;
    EngineScope s(room[1].engine);
    // Both targets carry view number 77 but are separate entities in separate worlds, so the
    // seeker must hold the second client's one and not the entity the shooter tracked.
    EXPECT_EQ(mirror->GetComponent<Seeker>()->target.Get(), &targets[1]->transform())
        << "Ben's copy of the target, by its view number";
    EXPECT_TRUE(mirror->GetComponent<Projectile>()->IsRemoteCopy());
}

// The aircraft has a station for the gun only, while the missile is selected. The gun station must
// stay silent although fire is held.
TEST(WeaponStation, NothingFiresWithoutAStationForTheSelectedKind) {
    WeaponsWorld w;
    ObjectPooler* pool = w.MakePool({{5, {"Round"}, true}, {5, {"NetRound"}, true}});
    Entity* a = w.MakeShooter("Everything", {W::bullet});
    a->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon = W::missile;
    w.Frame();
    a->GetComponent<AircraftInput>()->fireInput = true;
    w.RunSeconds(0.5f);
    // Copies of both templates are counted, so neither a gun round nor a networked one may have
    // left the pool.
    EXPECT_EQ(ActiveCopies(*pool, "Round") + ActiveCopies(*pool, "NetRound"), 0);
}

} // namespace
} // namespace vel
