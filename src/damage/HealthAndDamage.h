#pragma once
// Hit points and their delivery. Everything that can be destroyed carries a
// SimpleHealthAndDamage; a projectile's DoDamage resolves its impacts into damage on the
// client that fired it, and the damage reaches every copy through a remote call.
#include <string>
#include <vector>

#include "flight/AircraftRoles.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Scene.h"
#include "weapons/Projectiles.h"

namespace vel {

class CockpitDetacher;
class NetworkView;

// The match's scorekeeper as the damage model sees it: the match services derive theirs from
// it and the kill that a hit brings is credited there.
class KillScoring : public Component {
    VEL_OBJECT(KillScoring, Component)
public:
    // `airToAir`: the victim was an aircraft.
    virtual void UpdatePlayerScore(float points, bool airToAir) = 0;
};

// A computer-controlled unit of a match, as the damage model sees it: kills name it by its
// team, and its hit points are not a player's.
class NonPlayerUnit : public NpcUnit {
    VEL_OBJECT(NonPlayerUnit, NpcUnit)
public:
    int teamId = 0;
};

class SimpleHealthAndDamage : public AircraftHealth {
    VEL_OBJECT(SimpleHealthAndDamage, AircraftHealth)
public:
    // health and maxHealth come from AircraftHealth.
    bool ignoreDamage = false;
    TemplateRef destroyEffect;    // made where the entity was destroyed
    float initialHealth = 0;      // hit points at creation, restored by Reset
    float destroyThreshold = 1;   // dead while health is below it
    float points = 0;             // score for destroying it in a match
    Ref<Entity> destroyFXRef;
    Ref<CockpitDetacher> cd; // the aircraft's detachable cockpit, found in the children when enabled
    Ref<NetworkView> photonView;

    bool IsDead() const override { return health < destroyThreshold; }

    // The one way to damage an entity.
    void OnRecieveDamage(float damage);
    // Handler of "ApplyDamage" on every copy: no clamping, hit points may go negative.
    void ApplyDamage(float damage);
    void ForceDestroy(bool preWarmDestroyEffect);
    void Reset();
    void SetHealthExternally(float externalHealth);
    void OnEasyDifficulty();
    void OnMediumDifficulty();
    void OnHardDifficulty();

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    void Destruction(bool preWarmDestroyEffect);
};

// Minimal hit points that announce death to the entity's children.
class SimpleHealth : public AircraftHealth {
    VEL_OBJECT(SimpleHealth, AircraftHealth)
public:
    // Sends "OnDeath" to the entity and its children, then destroys the entity a second later.
    void HealthZero();
};

// A projectile's damage: on its owner's client it finds what the hit damages, announces a
// fatal hit, and passes the damage on; every copy shows the impact effect.
class DoDamage : public ImpactDamage {
    VEL_OBJECT(DoDamage, ImpactDamage)
public:
    float doDamage = 10;
    bool overrideDamageForMp = false;
    float doDamageMp = 0;
    std::vector<std::string> TagFiltersIfAny; // when not empty, only entities with one of these tags are damaged
    TemplateRef destroyEffect;                // impact effect, taken from the pool by its tag
    Ref<NetworkView> photonView;
    uint8_t killEvent = EventCode::Kill; // the code the kill is raised with
    Ref<KillScoring> scorekeeper;

    void ResolveCollision(Entity* hit, Vec3 collisionNormal) override;
    void ShowDestroyEffect(Vec3 collisionNormal) override;
    void LimitToTags(std::vector<std::string> tags) override { TagFiltersIfAny = std::move(tags); }

    void Awake() override;
    void Start() override;
    void OnDisable() override;

private:
    void TransferDamage(Entity& hit);
    void SendKillMessage(SimpleHealthAndDamage& victim);
    std::vector<std::string> ownFilters_; // as the template gave them, for the next flight
};

} // namespace vel
