#pragma once
// The weapons tests' world: physics and an offline network service, the projectile and
// effect templates of the tests, a pool, aircraft with weapon stations and walls to hit.
#include <string>
#include <vector>

#include "flight/AircraftRoles.h"
#include "support/TestWorld.h"
#include "weapons/ObjectPooler.h"

namespace vel {

class SimpleWeaponSwitcher;
class SimpleWeaponry;
class SimpleHealthAndDamage;

// Registers the test templates in an engine:
//   "Round"    tag "Round",    100 m/s for 2 s, 10 damage, "Spark" on impact; no network view
//   "NetRound" tag "NetRound", the same with a network view
//   "Spark"    tag "Spark",    a short burst of particles that ends itself
//   "Bomb"     tag "Bomb",     falls under gravity for 20 s (no collider: it hits by ray), 25 damage, "Spark" on impact
//   "Wreck"    a plain entity, the destroy effect of targets
// and the loadouts "GunOnly" (Round, 10 a second), "NetGun" (NetRound, 10 a second),
// "Everything" (a template for each kind) and "Empty" (none).
void RegisterWeaponTemplates(Engine& engine);

struct WeaponsWorld : TestWorld {
    explicit WeaponsWorld(TestWorldConfig config = {.physics = true, .offline = true});

    // A pool entity holding these items; it fills before its first frame.
    ObjectPooler* MakePool(std::vector<ObjectPooler::ObjectPoolItem> items);
    // An aircraft root (network view, a plain AircraftInput, a switcher with `loadout`) with one
    // station child per kind, each with a network view, at the origin facing +z.
    Entity* MakeShooter(const std::string& loadout, const std::vector<AircraftWeaponry::AircraftWeapon>& stations);
    // A fixed box whose near face (toward -z) lies at `nearZ`, 10 m wide; with hit points when health > 0.
    Entity* MakeWall(float nearZ, float health = 0, const std::string& tag = "Untagged");
};

// The copies of `tag` in the pool that are active now.
int ActiveCopies(const ObjectPooler& pool, const std::string& tag);

} // namespace vel
