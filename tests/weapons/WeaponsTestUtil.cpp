/*
 * Builds the world in which weapons are tested: templates and loadouts are registered as JSON
 * text, and helpers then assemble a pool, a shooter with its stations and walls to fire at. The
 * constructor registers the text before it creates the scene, and MakeShooter later looks its
 * loadout up by name among those assets. Shooters and walls are put together inactive and switched
 * on last. ActiveCopies reads a pool back to count the copies in use.
 */
#include "WeaponsTestUtil.h"

#include "damage/HealthAndDamage.h"
#include "flight/PlaneParameters.h"
#include "platform/core/Scene.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "weapons/Weaponry.h"

namespace vel {

void RegisterWeaponTemplates(Engine& engine) {
    SceneManager& s = engine.scenes();
    // A Round covers at most 100 * 2 = 200 m before its life ends, so a target has to stand nearer
    // than that.
    s.RegisterTemplateText("Round", R"({"name": "Round", "tag": "Round", "layer": 2, "components": [
        {"type": "SimpleProjectile", "speed": 100, "life": 2},
        {"type": "DoDamage", "doDamage": 10, "destroyEffect": "Spark"}]})");
    s.RegisterTemplateText("NetRound", R"({"name": "NetRound", "tag": "NetRound", "layer": 2, "components": [
        {"type": "NetworkView"},
        {"type": "SimpleProjectile", "speed": 100, "life": 2},
        {"type": "DoDamage", "doDamage": 10, "destroyEffect": "Spark"}]})");
    // With no looping and an emission rate of 0, the burst's six particles are all it emits.
    s.RegisterTemplateText("Spark", R"({"name": "Spark", "tag": "Spark", "components": [
        {"type": "ParticleSystem", "looping": false, "duration": 0.05, "emissionRate": 0, "burstCount": 6,
         "startLifetime": 0.2, "startSpeed": 4},
        {"type": "EffectLifetime"}]})");
    s.RegisterTemplateText("Bomb", R"({"name": "Bomb", "tag": "Bomb", "layer": 2, "components": [
        {"type": "RigidBody", "mass": 250, "useGravity": true},
        {"type": "SimpleBomb", "life": 20},
        {"type": "DoDamage", "doDamage": 25, "destroyEffect": "Spark"}]})");
    s.RegisterTemplateText("Wreck", R"({"name": "Wreck"})");
    s.RegisterAssetText("GunOnly", R"({"type": "SOweaponParameters", "bullet": "Round", "rateOfBulletFire": 10})");
    s.RegisterAssetText("NetGun", R"({"type": "SOweaponParameters", "bullet": "NetRound", "rateOfBulletFire": 10})");
    // Bullet, rocket and special weapon share Round, so a count by tag cannot tell these three
    // apart; missile and bomb have tags of their own.
    s.RegisterAssetText("Everything", R"({"type": "SOweaponParameters", "bullet": "Round", "rocket": "Round",
        "missile": "NetRound", "bomb": "Bomb", "specialWeapon": "Round"})");
    s.RegisterAssetText("Empty", R"({"type": "SOweaponParameters"})");
}

WeaponsWorld::WeaponsWorld(TestWorldConfig config) : TestWorld(std::move(config)) {
    RegisterWeaponTemplates(engine);
    engine.scenes().CreateScene("Range");
    Frame(); // offline mode reports itself connected at the next frame
}

ObjectPooler* WeaponsWorld::MakePool(std::vector<ObjectPooler::ObjectPoolItem> items) {
    auto* pool = Entity::Create("Pool")->AddComponent<ObjectPooler>();
    pool->itemsToPool = std::move(items);
    return pool;
}

Entity* WeaponsWorld::MakeShooter(const std::string& loadout,
                                  const std::vector<AircraftWeaponry::AircraftWeapon>& stations) {
    // Numbered views, as if placed in a scene, so calls go through the (offline) service.
    static int nextView = 500;
    Entity* root = Entity::Create("Shooter");
    root->SetActive(false);
    // The counter is static, so ids run on across the shooters of one process: a first shooter
    // with two stations takes 500, 501 and 502, and the next starts at 503.
    root->AddComponent<NetworkView>()->viewID = nextView++;
    root->AddComponent<AircraftInput>();
    auto* sws = root->AddComponent<SimpleWeaponSwitcher>();
    sws->weaponParameters = engine.scenes().GetAsset<SOweaponParameters>(loadout);
    for (AircraftWeaponry::AircraftWeapon kind : stations) {
        Entity* s = Entity::Create("Station" + std::to_string(static_cast<int>(kind)), root);
        s->AddComponent<NetworkView>()->viewID = nextView++;
        s->AddComponent<SimpleWeaponry>()->aircraftWeapon = kind;
    }
    // Root and stations wake only now, with loadout, view ids and kinds in place.
    root->SetActive(true);
    return root;
}

Entity* WeaponsWorld::MakeWall(float nearZ, float health, const std::string& tag) {
    Entity* wall = Entity::Create("Wall");
    wall->SetActive(false); // its components wake with their numbers set
    wall->SetTag(tag);
    // The box is 1 deep and centred on its entity: for nearZ 50 the centre is 50.5 and the box
    // spans 50 to 51.
    wall->transform().SetPosition({0, 0, nearZ + 0.5f});
    wall->AddComponent<BoxCollider>()->size = Vec3(10, 10, 1);
    if (health > 0) {
        auto* h = wall->AddComponent<SimpleHealthAndDamage>();
        h->maxHealth = h->health = health;
        h->destroyEffect = TemplateRef{"Wreck"};
    }
    wall->SetActive(true);
    return wall;
}

int ActiveCopies(const ObjectPooler& pool, const std::string& tag) {
    int n = 0;
    // The reference is tested first, so empty entries are skipped; the condition then adds 0 or 1.
    for (const Ref<Entity>& e : pool.pooledObjects) n += e && e->activeSelf() && e->CompareTag(tag);
    return n;
}

} // namespace vel
