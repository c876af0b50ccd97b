/*
 * Turns trigger and toggle input into weapon changes and shots. SimpleWeaponSwitcher holds the
 * loadout and the selected kind; each SimpleWeaponry copies its own template and rate from that
 * loadout in Start, then fires while its kind is selected. Fire runs on the controlling side,
 * picks the pooled copy and target, and sends their view ids; FireWeaponRPC then launches the shot
 * on each client through the FireWeapon routine. FacadeWeaponry does selection and firing alone
 * with fresh instances. Delays are routines guarded by flags such as canFire and isWeaponToggling,
 * which must be restored if a routine is cut short.
 */
#include "weapons/Weaponry.h"

#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleOutputManager.h"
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

const TemplateRef& TemplateOf(const SOweaponParameters& l, AircraftWeapon kind) {
    switch (kind) {
    case AircraftWeapon::bullet: return l.bullet;
    case AircraftWeapon::rocket: return l.rocket;
    case AircraftWeapon::missile: return l.missile;
    case AircraftWeapon::bomb: return l.bomb;
    case AircraftWeapon::specialWeapon: return l.specialWeapon;
    }
    // Static, so the returned reference stays valid; it is an empty template that callers can test
    // like a missing weapon.
    static const TemplateRef none;
    return none;
}

float RateOf(const SOweaponParameters& l, AircraftWeapon kind) {
    switch (kind) {
    case AircraftWeapon::bullet: return l.rateOfBulletFire;
    case AircraftWeapon::rocket: return l.rateOfRoceketFire;
    case AircraftWeapon::missile: return l.rateOfMissileFire;
    case AircraftWeapon::bomb: return l.rateOfBombFire;
    case AircraftWeapon::specialWeapon: return l.rateOfSpecialWeaponFire;
    }
    return 1;
}

// With only bullet and missile loaded, bullet (0) steps over rocket (1) and returns missile (2);
// the next call steps over 3 and 4, reaches 5 and wraps to bullet. The step to kWeaponKinds bounds
// the loop.
AircraftWeapon NextWeapon(const SOweaponParameters* loadout, AircraftWeapon current) {
    if (!loadout || !loadout->HasAnyWeapon()) return current;
    int w = static_cast<int>(current);
    while (true) {
        ++w;
        if (w >= kWeaponKinds) return AircraftWeapon::bullet; // the wrap does not look at the loadout
        if (TemplateOf(*loadout, static_cast<AircraftWeapon>(w))) return static_cast<AircraftWeapon>(w);
    }
}

namespace {
// Waits out one shot at this rate of fire. A rate of 0 or less has no wait, so its station
// fires at most once per frame rather than never again.
float ShotInterval(float rate) { return rate > 0 ? 1.f / rate : 0.f; }
} // namespace

// ---------------------------------------------------------------- SimpleWeaponSwitcher

void SimpleWeaponSwitcher::Awake() {
    photonView = GetComponent<NetworkView>();
    // Done in Awake so that the stations, which copy template and rate in their Start, already see
    // the online loadout. A loadout swapped later would not reach them.
    if (InOnlinePlay()) weaponParameters = mpLoadout;
}

void SimpleWeaponSwitcher::Start() {
    // A remote copy gets no input from here, as its shots arrive through FireWeaponRPC instead.
    if (!IsRemoteInstance(*this)) ai = GetComponent<AircraftInput>();
}

void SimpleWeaponSwitcher::OnDisable() {
    // The toggle routine stops with the entity; a later activation may toggle again.
    isWeaponToggling = false;
}

void SimpleWeaponSwitcher::Update() {
    AircraftInput* in = ai.Get();
    if (!in || IsRemoteInstance(*this)) return;
    // A press during the wait is dropped, not queued.
    if (in->weaponToggleInput && !isWeaponToggling) StartWeaponToggleCoroutine();
    if (debugFire) {
        // These flags follow the held trigger for the selected kind; they do not take the rate of
        // fire or a station's canFire into account.
        auto fired = [&](AircraftWeapon kind) { return in->fireInput && selectedWeapon == kind; };
        bulletFired = fired(AircraftWeapon::bullet);
        rocketFired = fired(AircraftWeapon::rocket);
        missileFired = fired(AircraftWeapon::missile);
        bombFired = fired(AircraftWeapon::bomb);
        specialWeaponFired = fired(AircraftWeapon::specialWeapon);
    }
}

// Does not look at isWeaponToggling; a caller must, as Update does, or two overlapping routines
// would each advance the selection.
void SimpleWeaponSwitcher::StartWeaponToggleCoroutine() { StartRoutine(WeaponToggle()); }

Routine SimpleWeaponSwitcher::WeaponToggle() {
    isWeaponToggling = true;
    co_await Seconds(weaponToggleTime);
    // The selection moves only after the wait, so the old kind can still fire during
    // weaponToggleTime.
    IndexWeapon();
    isWeaponToggling = false;
}

void SimpleWeaponSwitcher::IndexWeapon() { selectedWeapon = NextWeapon(weaponParameters.Get(), selectedWeapon); }

// ---------------------------------------------------------------- SimpleWeaponry

void SimpleWeaponry::Awake() { photonView = GetComponent<NetworkView>(); }

void SimpleWeaponry::Start() {
    ai = GetComponentInParent<AircraftInput>();
    sws = GetComponentInParent<SimpleWeaponSwitcher>();
    af = GetComponentInParent<AircraftFlight>();
    // If input, switcher or loadout is missing, projectile and rateOfFire keep the values set on
    // the component.
    if (ai && sws && sws->weaponParameters) {
        projectile = TemplateOf(*sws->weaponParameters, aircraftWeapon);
        rateOfFire = RateOf(*sws->weaponParameters, aircraftWeapon);
    }
}

void SimpleWeaponry::OnEnable() {
    // Disabling can stop FireWeapon before it sets canFire again; without this reset the station
    // would stay blocked after being enabled.
    canFire = true;
    applyInitFireDelay = true;
}

void SimpleWeaponry::OnDisable() {
    // Shots announced but not yet launched lose their routine here, so their reserved copies go
    // back to the pool instead of staying held for good.
    if (ObjectPooler* pool = ObjectPooler::SharedInstance())
        for (const Ref<Entity>& e : announced_) pool->Release(e.Get());
    announced_.clear();
}

void SimpleWeaponry::Update() {
    if (IsRemoteInstance(*this) || !ai || !sws) return;
    const bool held = ai->fireInput;
    if (held && sws->selectedWeapon == aircraftWeapon && canFire) Fire();
    // Rearmed only on release, so the delay comes before the first shot of a burst and not between
    // the shots of a held trigger.
    if (!held) applyInitFireDelay = true;
    if (AddNoise) {
        if (held) timeElapsedSinceButtonPress += Time::deltaTime();
        else timeElapsedSinceButtonPress = 0;
        // Worked out while released too, so the first shot of the next press scatters fully.
        timeFractionElapsed = timeTillZero > 0 ? Mathf::Clamp01(timeElapsedSinceButtonPress / timeTillZero) : 1.f;
        // Held for 0.3 s with timeTillZero at 1.5, the elapsed fraction is 0.2 and the noise 0.8;
        // from 1.5 s on it is 0. A timeTillZero of 0 or less gives no scatter at all.
        currentNoiseFraction = 1 - timeFractionElapsed;
    }
}

// A view id means the same object on every client, which a pointer cannot. No target, or a target
// without a networked view, gives kNoViewId.
int SimpleWeaponry::GetPhotonViewId(Transform* target) const {
    if (IsNone(target)) return kNoViewId;
    NetworkView* view = target->entity().GetComponent<NetworkView>();
    return IsNetworked(view) ? view->viewID : kNoViewId;
}

// Chooses and announces the shot but launches nothing itself; the launch follows in FireWeaponRPC,
// whether that is reached by network or by the direct call at the end.
void SimpleWeaponry::Fire() {
    int targetPvId = kNoViewId;
    const TemplateSummary* summary = Summarize(projectile);
    // Every shot that seeks carries the radar's target, so it turns alike on every client.
    if (aircraftWeapon == AircraftWeapon::missile || (summary && summary->RootHas(Seeker::StaticType())))
        if (SimpleOutputManager* som = SimpleOutputManager::instance()) targetPvId = GetPhotonViewId(som->radarTrackedTarget.Get());
    int projPvId = kNoViewId;
    ObjectPooler* pool = ObjectPooler::SharedInstance();
    // Only templates with a NetworkView at their root need an agreed copy. For the others projPvId
    // stays kNoViewId and each client takes its own.
    if (summary && pool && summary->RootHas(NetworkView::StaticType()))
        if (Entity* next = pool->GetPooledObject(summary->tag)) {
            if (NetworkView* view = next->GetComponent<NetworkView>(); IsNetworked(view)) {
                projPvId = view->viewID;
                // Held until it flies, so no other shot takes the copy announced for this one.
                pool->Reserve(next);
                announced_.push_back(next);
            }
        }
    // RpcTarget::All includes the sender, so a sent call must not be followed by the local one or
    // the owner would fire twice. Offline, or when sending fails, the direct call fires the shot
    // here. The values go in the parameter order of FireWeaponRPC: two ints swapped would still
    // compile.
    if (IsNetworked(photonView.Get()) &&
        photonView->RPC(RpcName::FireWeaponRPC, RpcTarget::All, {Value(projPvId), Value(targetPvId)}))
        return;
    FireWeaponRPC(projPvId, targetPvId);
}

void SimpleWeaponry::FireWeaponRPC(int projPvId, int targetPvId) { StartRoutine(FireWeapon(projPvId, targetPvId)); }

void SimpleWeaponry::PlayFiringEffect() {
    ParticleSystem* fx = firingVFX.Get();
    if (!fx) return;
    // A flash put away by its lifetime helper plays again as it wakes.
    if (!fx->entity().activeSelf()) fx->entity().SetActive(true);
    else fx->Play();
}

Routine SimpleWeaponry::FireWeapon(int projPvId, int targetPvId) {
    // Cleared before the first wait, so the initial delay also blocks a second shot from Update.
    canFire = false;
    if (applyInitFireDelay && initFireDelay > 0) co_await Seconds(initFireDelay);
    applyInitFireDelay = false;
    // Read after the initial delay, so the shot leaves from where the station is now and not from
    // where it was when the trigger was pressed.
    Vec3 launch = transform().position();
    // Leads the launch point by one frame of travel: at 240 m/s and 1/60 s that is 4 m.
    if (af) launch += af->velocity * Time::deltaTime();
    PlayFiringEffect();
    const bool remote = IsRemoteInstance(*this);
    // The owner takes the very copy it announced, as every other client does.
    ObjectPooler* pool = ObjectPooler::SharedInstance();
    Entity* shot = pool ? pool->TakeShot(projectile, projPvId, announced_) : nullptr;
    if (shot) {
        shot->transform().SetPosition(launch);
        Quat rotation = transform().rotation();
        if (AddNoise) {
            // One random angle serves all three axes. With a maximum of 0.5 degrees and a noise
            // fraction of 0.8 it lies within 0.4 degrees either way. Multiplying on the right
            // turns the shot in the station's own frame.
            float a = Random::Range(-maxNoiseAngleInDeg, maxNoiseAngleInDeg) * currentNoiseFraction;
            rotation = rotation * Quaternion::Euler(a, a, a);
        }
        shot->transform().SetRotation(rotation);
        if (remote)
            if (Projectile* p = shot->GetComponent<Projectile>()) p->remoteShot = true;
        // Position, rotation and the remote flag are set before this, so code that runs as the
        // shot wakes already finds them in place.
        shot->SetActive(true);
        if (remote && targetPvId != kNoViewId) {
            if (Seeker* seeker = shot->GetComponent<Seeker>()) {
                // An id that no longer resolves here clears the target, so the seeker does not
                // keep one from an earlier flight of the same pooled copy.
                NetworkView* view = NetworkView::Find(targetPvId);
                seeker->target = view ? &view->transform() : nullptr;
            } else {
                Log::Error("Projectile must have seeker component in order to acquire targets", shot);
            }
        }
    } else {
        Log::Error("Could not find projectile to fire", &entity());
    }
    // A rate of 10 waits 0.1 s. The wait also follows a failed launch, so an empty pool is
    // retried, and logged, at the rate of fire and not every frame.
    if (float wait = ShotInterval(rateOfFire); wait > 0) co_await Seconds(wait);
    canFire = true;
}

// ---------------------------------------------------------------- FacadeWeaponry

void FacadeWeaponry::Start() {
    ai = GetComponent<AircraftInput>();
    af = GetComponent<AircraftFlight>();
}

void FacadeWeaponry::Update() {
    if (!ai) return;
    if (ai->weaponToggleInput && !isWeaponToggling) StartRoutine(WeaponToggle());
    // Called on every frame the trigger is held; the per-kind flag checked in FireWeapon sets the
    // pace.
    if (ai->fireInput) FireWeapon();
}

Routine FacadeWeaponry::WeaponToggle() {
    isWeaponToggling = true;
    co_await Seconds(weaponToggleTime);
    aircraftWeapon = NextWeapon(weaponParameters.Get(), aircraftWeapon);
    isWeaponToggling = false;
}

// Returns a reference so that FireKind can clear the flag and set it again after its wait. Bullet
// shares the default branch with values outside the enum.
bool& FacadeWeaponry::CanFire(AircraftWeapon kind) {
    switch (kind) {
    case AircraftWeapon::rocket: return rocketCanFire;
    case AircraftWeapon::missile: return missileCanFire;
    case AircraftWeapon::bomb: return bombCanFire;
    case AircraftWeapon::specialWeapon: return specialWeaponCanFire;
    default: return bulletCanFire;
    }
}

bool& FacadeWeaponry::Fired(AircraftWeapon kind) {
    switch (kind) {
    case AircraftWeapon::rocket: return rocketFired;
    case AircraftWeapon::missile: return missileFired;
    case AircraftWeapon::bomb: return bombFired;
    case AircraftWeapon::specialWeapon: return specialWeaponFired;
    default: return bulletFired;
    }
}

void FacadeWeaponry::FireWeapon() {
    static const char* const missing[kWeaponKinds] = {
        "Bullet origin point not defined", "Rocket origin point not defined", "Missile origin point not defined",
        "Bomb origin point not defined", "Special origin point not defined"};
    // Both arrays are indexed by the kind's number, so their order must match the enum's.
    Transform* origins[kWeaponKinds] = {bulletOrigin, rocketOrigin, missileOrigin, bombOrigin, specialWeaponOrigin};
    const int k = static_cast<int>(aircraftWeapon);
    if (k < 0 || k >= kWeaponKinds) return;
    if (!origins[k]) {
        Log::Warning(missing[k], &entity());
        return;
    }
    // Each kind waits on its own flag: after a bomb, a switch to bullets can fire at once while
    // the bomb's wait runs on.
    if (CanFire(aircraftWeapon)) StartRoutine(FireKind(aircraftWeapon, origins[k]));
}

// The kind is passed in, not read from aircraftWeapon, because a toggle during the wait would
// otherwise free the wrong flag.
Routine FacadeWeaponry::FireKind(AircraftWeapon kind, Transform* origin) {
    Vec3 at = origin->position();
    if (af) at += af->velocity * Time::deltaTime();
    const SOweaponParameters* loadout = weaponParameters.Get();
    if (loadout && TemplateOf(*loadout, kind)) {
        if (Entity* shot = Instantiate(TemplateOf(*loadout, kind), at, origin->rotation())) {
            // A projectile puts itself away as it is made; this one is not pooled, so it flies
            // now and is destroyed at its end.
            if (Projectile* p = shot->GetComponent<Projectile>()) p->destroyAtEnd = true;
            shot->SetActive(true);
        }
    }
    // Reached even when the loadout has no template for this kind, so such an attempt is marked
    // and paced like a real shot.
    Fired(kind) = true;
    CanFire(kind) = false;
    // Without a loadout the pace is one shot per second, the same fallback RateOf uses.
    if (float wait = ShotInterval(loadout ? RateOf(*loadout, kind) : 1.f); wait > 0) co_await Seconds(wait);
    CanFire(kind) = true;
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SimpleWeaponSwitcher) {
    VEL_FIELD(weaponParameters);
    VEL_FIELD(mpLoadout);
    VEL_FIELD(ai);
    VEL_FIELD(weaponToggleTime);
    VEL_FIELD(isWeaponToggling);
    VEL_FIELD(debugFire);
    VEL_FIELD(bulletFired);
    VEL_FIELD(rocketFired);
    VEL_FIELD(missileFired);
    VEL_FIELD(bombFired);
    VEL_FIELD(specialWeaponFired);
    VEL_FIELD(photonView);
    t.Operation("StartWeaponToggleCoroutine", &SimpleWeaponSwitcher::StartWeaponToggleCoroutine);
    t.Operation("IndexWeapon", &SimpleWeaponSwitcher::IndexWeapon);
}

VEL_REGISTER(SimpleWeaponry) {
    VEL_FIELD(ai);
    VEL_FIELD(sws);
    VEL_FIELD(af);
    VEL_FIELD(firingVFX);
    VEL_FIELD(projectile);
    VEL_FIELD(rateOfFire);
    VEL_FIELD(AddNoise);
    VEL_FIELD(timeTillZero);
    VEL_FIELD(maxNoiseAngleInDeg);
    VEL_FIELD(timeElapsedSinceButtonPress);
    VEL_FIELD(timeFractionElapsed);
    VEL_FIELD(currentNoiseFraction);
    VEL_FIELD(initFireDelay);
    VEL_FIELD(canFire);
    VEL_FIELD(applyInitFireDelay);
    VEL_FIELD(photonView);
    t.Operation("Fire", &SimpleWeaponry::Fire);
    t.Operation("FireWeaponRPC", &SimpleWeaponry::FireWeaponRPC);
    t.Operation("GetPhotonViewId", &SimpleWeaponry::GetPhotonViewId);
}

VEL_REGISTER(FacadeWeaponry) {
    VEL_FIELD(ai);
    VEL_FIELD(af);
    VEL_FIELD(weaponParameters);
    VEL_FIELD(bulletOrigin);
    VEL_FIELD(rocketOrigin);
    VEL_FIELD(missileOrigin);
    VEL_FIELD(bombOrigin);
    VEL_FIELD(specialWeaponOrigin);
    VEL_FIELD(weaponToggleTime);
    VEL_FIELD(isWeaponToggling);
    VEL_FIELD(fireWeapon);
    VEL_FIELD(bulletCanFire);
    VEL_FIELD(rocketCanFire);
    VEL_FIELD(missileCanFire);
    VEL_FIELD(bombCanFire);
    VEL_FIELD(specialWeaponCanFire);
    VEL_FIELD(bulletFired);
    VEL_FIELD(rocketFired);
    VEL_FIELD(missileFired);
    VEL_FIELD(bombFired);
    VEL_FIELD(specialWeaponFired);
    t.Operation("FireWeapon", &FacadeWeaponry::FireWeapon);
}

} // namespace vel
