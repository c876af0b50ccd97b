/*
 * Keeps hit points, decides death and delivers a projectile's damage. ResolveCollision leads to
 * TransferDamage, which finds the target, announces and scores a fatal hit, and then calls
 * OnRecieveDamage; that has ApplyDamage run on every copy, or only here when no remote call goes
 * out. ApplyDamage lowers health without acting on death: Update notices health below
 * destroyThreshold and runs Destruction, which deactivates the entity on that copy. The kill is
 * therefore judged before the damage is delivered.
 */
#include "damage/HealthAndDamage.h"

#include <algorithm>
#include <cmath>

#include "damage/Collisions.h"
#include "flight/SimpleFlight.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Effects.h"
#include "weapons/ObjectPooler.h"

namespace vel {

// ---------------------------------------------------------------- SimpleHealthAndDamage

void SimpleHealthAndDamage::Awake() {
    photonView = GetComponent<NetworkView>();
    if (maxHealth < destroyThreshold) {
        Log::Error("Max Health cannot be lower than destroyThreshold. Setting to default value.", &entity());
        maxHealth = 100;
    }
    if (health > maxHealth) Log::Error("Current health should not be greater than maxHealth.", &entity());
    initialHealth = health;
}

void SimpleHealthAndDamage::OnEnable() {
    // Once detached the cockpit is no child any more; the reference found first stays.
    if (auto* cockpit = GetComponentInChildren<CockpitDetacher>(true)) cd = cockpit;
}

void SimpleHealthAndDamage::Update() {
    // Death is found by polling, so it does not matter which method lowered health. Destruction
    // deactivates the entity, which ends these updates and keeps it from running again.
    if (health < destroyThreshold) Destruction(false);
}

void SimpleHealthAndDamage::Destruction(bool preWarm) {
    if (destroyEffect) {
        Transform& t = transform();
        // A local effect on every copy, not networked: each copy destroys itself.
        Entity* fx = Instantiate(destroyEffect, t.position(), t.rotation());
        destroyFXRef = fx;
        if (fx) {
            if (auto* body = fx->GetComponent<RigidBody>()) {
                // A wreck with a RigidBody carries on along the nose at the AI pilot's speed, else
                // the flight model's, else 1.
                float speed = 1;
                if (auto* pilot = GetComponent<AircraftAiPilot>()) speed = pilot->speed;
                else if (auto* flight = GetComponent<AircraftFlight>()) speed = flight->acSpeed;
                body->SetVelocity(t.forward() * speed);
            }
            for (ParticleSystem* ps : fx->GetComponentsInChildren<ParticleSystem>()) {
                ps->prewarm = preWarm;
                ps->Play(false);
                if (preWarm && ps->looping) ps->Simulate(ps->duration, false);
            }
        }
    }
    // A detached cockpit goes with the aircraft.
    if (CockpitDetacher* cockpit = cd.Get()) cockpit->Reattach(transform());
    // The camera rig lets the main camera go and it stays where it was.
    entity().BroadcastMessage("OnDeath");
    // Comes last, so OnDeath goes out from an active entity and the reattached cockpit is put away
    // too. The entity is not destroyed; Reset restores its hit points without switching it on.
    entity().SetActive(false);
}

void SimpleHealthAndDamage::ForceDestroy(bool preWarmDestroyEffect) {
    if (health < destroyThreshold) {
        Log::Warning("Object is already destroyed, ignoring ForceDestroy call.", &entity());
        return;
    }
    Log::Warning("Force destroying " + entity().Name(), &entity());
    // Set directly on this copy: ignoreDamage is not consulted and no remote call is made.
    health = 0;
    Destruction(preWarmDestroyEffect);
}

void SimpleHealthAndDamage::OnRecieveDamage(float damage) {
    if (ignoreDamage) {
        Log::Info(entity().Name() + " ignored damage", &entity());
        return;
    }
    // RpcTarget::All includes this client, so after a successful call the damage arrives through
    // ApplyDamage; applying it here as well would count it twice.
    if (IsNetworked(photonView.Get()) && photonView->RPC(RpcName::ApplyDamage, RpcTarget::All, {Value(damage)}))
        return;
    ApplyDamage(damage);
    if (InOnlinePlay())
        Log::Warning("<color=red>Damage was applied to " + entity().Name() +
                         ", which has no network view: its copies on the other clients may fall out of step</color>",
                     &entity());
}

void SimpleHealthAndDamage::ApplyDamage(float damage) {
    health -= damage;
    NetworkView* view = photonView.Get();
    // The hit points of a player's own aircraft; a scene object's view belongs to the master
    // client, whose own aircraft's number it must not overwrite.
    if (!InOnlinePlay() || !IsNetworked(view) || view->IsSceneView() || !view->IsMine()) return;
    if (GetComponentInParent<NonPlayerUnit>()) return;
    // Published as a whole number cut toward zero: 57.9 goes out as 57 and -0.5 as 0.
    if (NetClient* net = NetClient::Current())
        (void)net->SetLocalPlayerProperties({{PlayerKey::currentHealth, Value(static_cast<int>(std::trunc(health)))}});
}

void SimpleHealthAndDamage::Reset() {
    health = initialHealth;
    if (Entity* fx = destroyFXRef.Get()) Destroy(fx);
}

// initialHealth is left alone, so a later Reset returns to the earlier value, unlike after a
// change to easy or hard.
void SimpleHealthAndDamage::SetHealthExternally(float externalHealth) { maxHealth = health = externalHealth; }

void SimpleHealthAndDamage::OnEasyDifficulty() {
    // Kept from falling under the threshold, and health equal to it still counts as alive: with a
    // threshold of 1, 100 becomes 50 and 1.5 becomes 1, not 0.75.
    float v = std::max(destroyThreshold, health * 0.5f);
    maxHealth = health = initialHealth = v;
}

void SimpleHealthAndDamage::OnMediumDifficulty() {}

void SimpleHealthAndDamage::OnHardDifficulty() {
    // Starts from the present health, so damage already taken and earlier difficulty calls carry
    // over: 100 becomes 200, and a second call makes it 400.
    float v = health * 2;
    maxHealth = health = initialHealth = v;
}

// ---------------------------------------------------------------- SimpleHealth

void SimpleHealth::HealthZero() {
    entity().BroadcastMessage("OnDeath");
    Destroy(&entity(), 1.f);
}

// ---------------------------------------------------------------- DoDamage

void DoDamage::Awake() {
    photonView = GetComponent<NetworkView>();
    scorekeeper = FindObjectOfType<KillScoring>();
    ownFilters_ = TagFiltersIfAny;
}

void DoDamage::Start() {
    if (InOnlinePlay() && overrideDamageForMp) doDamage = doDamageMp;
}

void DoDamage::OnDisable() {
    // A launcher may narrow the filter for one shot; the copy's next flight starts from the template's.
    TagFiltersIfAny = ownFilters_;
}

void DoDamage::ResolveCollision(Entity* hit, Vec3 collisionNormal) {
    if (hit) {
        Log::Info(entity().Name() + " has collided with " + hit->Name(), &entity());
        // The filter compares the tag of the entity that was hit, not of its parents. A null hit
        // or a filtered one still shows the effect below.
        if (TagFiltersIfAny.empty() ||
            std::find(TagFiltersIfAny.begin(), TagFiltersIfAny.end(), hit->tag()) != TagFiltersIfAny.end())
            TransferDamage(*hit);
    }
    // The remote call also runs here, so the direct call is only for when there is no network view
    // or the call fails.
    if (!IsNetworked(photonView.Get()) ||
        !photonView->RPC(RpcName::ShowDestroyEffect, RpcTarget::All, {Value(collisionNormal)}))
        ShowDestroyEffect(collisionNormal);
}

void DoDamage::ShowDestroyEffect(Vec3 collisionNormal) {
    if (!destroyEffect) return;
    ObjectPooler* pool = ObjectPooler::SharedInstance();
    const TemplateSummary* summary = Summarize(destroyEffect);
    if (!pool || !summary) return;
    Entity* fx = pool->GetPooledObject(summary->tag);
    if (!fx) return;
    fx->transform().SetPosition(transform().position());
    // A zero normal gives no direction to look along, so the pooled object keeps the rotation it
    // had.
    if (Vector3::SqrMagnitude(collisionNormal) > 1e-12f)
        fx->transform().SetRotation(Quaternion::LookRotation(collisionNormal));
    fx->SetActive(true);
}

void DoDamage::TransferDamage(Entity& hit) {
    SimpleHealthAndDamage* target = nullptr;
    // Climbs from the hit entity to the nearest living holder of hit points; a dead one on the way
    // is passed over and its parent tried.
    for (Entity* e = &hit; e && !target; e = e->parent())
        if (auto* h = e->GetComponent<SimpleHealthAndDamage>(); h && h->IsAlive()) target = h;
    if (!target) {
        Log::Error("No component found to receive damage on " + hit.Name(), &entity());
        return;
    }
    // Fatal by this client's view of the hit points. A target that refuses the damage is not
    // killed by it, so it is neither announced nor scored.
    if (!target->ignoreDamage && target->destroyThreshold > target->health - doDamage) {
        // The condition mirrors IsDead: with a threshold of 1 and 10 damage, health 11 leaves 1
        // and survives, while 10.5 leaves 0.5 and is fatal. It has to precede OnRecieveDamage,
        // which may lower health at once and make the damage count twice.
        SendKillMessage(*target);
        Projectile* shot = GetComponent<Projectile>();
        // A computer-controlled unit's shot is announced but earns the local player nothing.
        if (InOnlinePlay() && !(shot && shot->firedByMpNpc) && scorekeeper)
            scorekeeper->UpdatePlayerScore(target->points, target->GetComponent<SimpleFlight>() != nullptr);
    }
    target->OnRecieveDamage(doDamage);
}

void DoDamage::SendKillMessage(SimpleHealthAndDamage& victim) {
    NetClient* net = NetClient::Current();
    if (!net || !InOnlinePlay()) return;
    KillEventContent kill;
    NetworkView* view = victim.entity().GetComponentInParent<NetworkView>();
    const NetPlayer* owner = IsNetworked(view) && !view->IsSceneView() ? view->Owner() : nullptr;
    kill.victimName = owner ? owner->nickName : victim.entity().root()->Name();
    // Tested first, so a unit reports its own teamId even when its view has a player as owner.
    if (auto* npc = victim.entity().GetComponentInParent<NonPlayerUnit>()) {
        kill.victimIsNpc = true;
        kill.victimTeamId = npc->teamId;
    } else if (owner) {
        // A victim no player owns (a scene object) is on no team: 0.
        if (auto it = owner->properties.find(PlayerKey::teamId); it != owner->properties.end())
            kill.victimTeamId = it->second.AsInt();
    }
    Projectile* shot = GetComponent<Projectile>();
    kill.killerName = shot && shot->firedByMpNpc ? shot->npcName : net->NickName();
    (void)net->RaiseEvent(killEvent, ToValue(kill), GameEventOptions());
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(KillScoring) { t.Operation("UpdatePlayerScore", &KillScoring::UpdatePlayerScore); }

VEL_REGISTER(NonPlayerUnit) { VEL_FIELD(teamId); }

VEL_REGISTER(SimpleHealthAndDamage) {
    VEL_FIELD(ignoreDamage);
    VEL_FIELD(destroyEffect);
    VEL_FIELD(initialHealth);
    VEL_FIELD(destroyThreshold);
    VEL_FIELD(points);
    VEL_FIELD(destroyFXRef);
    VEL_FIELD(cd);
    VEL_FIELD(photonView);
    t.Operation("OnRecieveDamage", &SimpleHealthAndDamage::OnRecieveDamage);
    t.Operation("ApplyDamage", &SimpleHealthAndDamage::ApplyDamage);
    t.Operation("ForceDestroy", &SimpleHealthAndDamage::ForceDestroy);
    t.Operation("Reset", &SimpleHealthAndDamage::Reset);
    t.Operation("SetHealthExternally", &SimpleHealthAndDamage::SetHealthExternally);
    t.Operation("OnEasyDifficulty", &SimpleHealthAndDamage::OnEasyDifficulty);
    t.Operation("OnMediumDifficulty", &SimpleHealthAndDamage::OnMediumDifficulty);
    t.Operation("OnHardDifficulty", &SimpleHealthAndDamage::OnHardDifficulty);
}

VEL_REGISTER(SimpleHealth) { t.Operation("HealthZero", &SimpleHealth::HealthZero); }

VEL_REGISTER(DoDamage) {
    VEL_FIELD(doDamage);
    VEL_FIELD(overrideDamageForMp);
    VEL_FIELD(doDamageMp);
    VEL_FIELD(TagFiltersIfAny);
    VEL_FIELD(destroyEffect);
    VEL_FIELD(photonView);
    VEL_FIELD(killEvent);
    VEL_FIELD(scorekeeper);
}

} // namespace vel
