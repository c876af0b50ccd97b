/*
 * Fires a projectile from the shared pool for as long as the trigger is held. Update decides when
 * a shot is due. Offline it goes straight to FireRPC, while online the owner first reserves a
 * pooled copy and announces that copy's and the target's view ids, so that the clients fire the
 * same copy. The Fire routine then places, aims and activates it. canFire ties the two together:
 * it is cleared when a shot starts and set again once the rate of fire has been waited out.
 */
#include "weapons/SimpleLauncher.h"

#include "flight/AircraftRoles.h"
#include "flight/SimpleFlight.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetworkView.h"
#include "platform/render/Effects.h"
#include "weapons/ObjectPooler.h"
#include "weapons/Projectiles.h"
#include "weapons/Seeker.h"

namespace vel {

void SimpleLauncher::Awake() {
    photonView = GetComponent<NetworkView>();
    isMultiplayerNPC = GetComponentInParent<NpcUnit>() != nullptr;
}

// canFire may still be false from a shot being waited out when the launcher was disabled, so each
// enable starts ready and with a fresh burst delay.
void SimpleLauncher::OnEnable() {
    canFire = true;
    applyInitFireDelay = true;
}

// Copies reserved for shots that were announced but not fired go back to the pool; otherwise they
// would stay held.
void SimpleLauncher::OnDisable() {
    if (ObjectPooler* pool = ObjectPooler::SharedInstance())
        for (const Ref<Entity>& e : announced_) pool->Release(e.Get());
    announced_.clear();
}

void SimpleLauncher::SetTriggerAndTarget(Transform* _target, bool _trigger) {
    target = IsNone(_target) ? nullptr : _target;
    trigger = _trigger;
}

// A target without a networked view also gives kNoViewId. Fire then falls back on the launcher's
// own target on each client.
int SimpleLauncher::GetPhotonViewId(Transform* t) const {
    if (IsNone(t)) return kNoViewId;
    NetworkView* view = t->entity().GetComponent<NetworkView>();
    return IsNetworked(view) ? view->viewID : kNoViewId;
}

void SimpleLauncher::Update() {
    if (!projectile) return;
    if (trigger && canFire) {
        if (!InOnlinePlay() || !IsNetworked(photonView.Get())) {
            FireRPC(kNoViewId, kNoViewId);
        } else if (!IsRemoteInstance(*this)) {
            // Online the unit's owner announces each shot; every client fires it on the call.
            const int targetPvId = GetPhotonViewId(target.Get());
            int projPvId = kNoViewId;
            ObjectPooler* pool = ObjectPooler::SharedInstance();
            const TemplateSummary* summary = Summarize(projectile);
            if (summary && pool && summary->RootHas(NetworkView::StaticType()))
                if (Entity* next = pool->GetPooledObject(summary->tag))
                    if (NetworkView* view = next->GetComponent<NetworkView>(); IsNetworked(view)) {
                        projPvId = view->viewID;
                        pool->Reserve(next);
                        announced_.push_back(next);
                    }
            canFire = false; // until the call comes back and its shot is waited out
            // If the call cannot be sent, the shot is fired here with the same ids; otherwise
            // canFire would stay false and the launcher would fall silent.
            if (!photonView->RPC(RpcName::FireRPC, RpcTarget::All, {Value(projPvId), Value(targetPvId)}))
                FireRPC(projPvId, targetPvId);
        }
    }
    if (!trigger) applyInitFireDelay = true;
    if (AddNoise) {
        if (trigger) timeElapsedSinceButtonPress += Time::deltaTime();
        else timeElapsedSinceButtonPress = 0;
        // Halfway through a timeTillZero of 1.5 s, at 0.75 s, both fractions are 0.5, so a 0.5
        // degree maximum scatters by up to 0.25. The check avoids a division by zero.
        timeFractionElapsed = timeTillZero > 0 ? Mathf::Clamp01(timeElapsedSinceButtonPress / timeTillZero) : 1.f;
        currentNoiseFraction = 1 - timeFractionElapsed;
    }
}

void SimpleLauncher::FireRPC(int projPvId, int targetPvId) { StartRoutine(Fire(projPvId, targetPvId)); }

Routine SimpleLauncher::Fire(int projPvId, int targetPvId) {
    canFire = false;
    if (applyInitFireDelay && initFireDelay > 0) co_await Seconds(initFireDelay);
    applyInitFireDelay = false;
    if (ParticleSystem* fx = firingVfx.Get()) {
        if (!fx->entity().activeSelf()) fx->entity().SetActive(true);
        else fx->Play();
    }
    // The owner takes the very copy it announced, as every other client does.
    ObjectPooler* pool = ObjectPooler::SharedInstance();
    Entity* shot = pool ? pool->TakeShot(projectile, projPvId, announced_) : nullptr;
    if (shot) {
        // Pose, target and damage limits must be set before SetActive below, because a
        // projectile's OnEnable starts its flight and may read the seeker's target.
        shot->transform().SetPosition(transform().position());
        Quat rotation = transform().rotation();
        if (AddNoise) {
            float a = Random::Range(-maxNoiseAngleInDeg, maxNoiseAngleInDeg) * currentNoiseFraction;
            rotation = rotation * Quaternion::Euler(a, a, a);
        }
        shot->transform().SetRotation(rotation);
        Seeker* seeker = shot->GetComponent<Seeker>();
        if (targetPvId != kNoViewId) {
            if (seeker) {
                NetworkView* view = NetworkView::Find(targetPvId);
                seeker->target = view ? &view->transform() : nullptr;
            } else {
                Log::Error("Projectile must have seeker component in order to acquire targets", shot);
            }
        } else if (seeker) {
            // Assigned even when null, so that a pooled copy does not chase the target of its last
            // flight.
            seeker->target = target;
        }
        Projectile* p = shot->GetComponent<Projectile>();
        if (p && isMultiplayerNPC) {
            NetworkView* view = targetPvId != kNoViewId ? NetworkView::Find(targetPvId) : nullptr;
            if (ImpactDamage* damage = shot->GetComponent<ImpactDamage>())
                damage->LimitToTags({view ? view->entity().tag() : std::string()});
            p->firedByMpNpc = true;
            p->npcName = entity().root()->Name();
        }
        // Another client's unit: this copy flies and shows its impact, the owner deals the damage.
        if (p && IsRemoteInstance(*this)) p->remoteShot = true;
        shot->SetActive(true);
    } else {
        Log::Error("Could not find projectile to fire", &entity());
    }
    // A rate of 2 waits 0.5 s. A rate of zero or less skips the wait, leaving one shot per Update
    // as the limit. A failed shot waits too.
    if (rateOfFire > 0) co_await Seconds(1.f / rateOfFire);
    canFire = true;
}

VEL_REGISTER(SimpleLauncher) {
    VEL_FIELD(projectile);
    VEL_FIELD(rateOfFire);
    VEL_FIELD(trigger);
    VEL_FIELD(target);
    VEL_FIELD(initFireDelay);
    VEL_FIELD(firingVfx);
    VEL_FIELD(AddNoise);
    VEL_FIELD(timeTillZero);
    VEL_FIELD(maxNoiseAngleInDeg);
    VEL_FIELD(timeElapsedSinceButtonPress);
    VEL_FIELD(timeFractionElapsed);
    VEL_FIELD(currentNoiseFraction);
    VEL_FIELD(canFire);
    VEL_FIELD(applyInitFireDelay);
    VEL_FIELD(photonView);
    VEL_FIELD(isMultiplayerNPC);
    t.Operation("SetTriggerAndTarget", &SimpleLauncher::SetTriggerAndTarget);
    t.Operation("FireRPC", &SimpleLauncher::FireRPC);
    t.Operation("GetPhotonViewId", &SimpleLauncher::GetPhotonViewId);
}

} // namespace vel
