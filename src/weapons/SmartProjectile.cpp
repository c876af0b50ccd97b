/*
 * Flies a guided missile from launch to its end, feeds the HUD while the player steers it, and
 * scales its model. The Phases routine only sets the desired speed and rate of turn on a timeline;
 * Update eases the real values toward them, moves, steers and then tests lock and fuse. Impacts go
 * through DamageAndDestroy, which leads to EndOfLife, while a spent cruise life goes there
 * directly. Copies can be launched again, so OnEnable and EndOfLife must between them undo what a
 * flight changed. ended_ keeps a finished flight from moving or striking again.
 */
#include "weapons/SmartProjectile.h"

#include <cmath>

#include "flight/SimpleFlight.h"
#include "flight/SimpleOutputManager.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/audio/AudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/input/TouchControls.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/Effects.h"
#include "weapons/ObjectPooler.h"
#include "weapons/ProjectileCamera.h"
#include "weapons/Seeker.h"

namespace vel {

namespace {
// Gives null when the scene has no such control. Callers keep the result, so the button can be
// shown again after it was hidden.
Entity* FindFireButton() {
    for (Entity* e : FindEntitiesWithTag(kTouchControlTag))
        if (e->Name() == "b_Fire") return e;
    return nullptr;
}

// The trail is cleared because the effect has just been moved back onto the missile; its old
// points would draw a streak from where the last flight left it.
void StartEffect(Entity& fx) {
    if (auto* ps = fx.GetComponent<ParticleSystem>()) ps->Play();
    if (auto* trail = fx.GetComponentInChildren<TrailRenderer>()) trail->Clear();
}
} // namespace

// ---------------------------------------------------------------- SmartProjectile

float SmartProjectile::Damp(float a, float b, float lambda, float dt) { return Mathf::Damp(a, b, lambda, dt); }

Vec3 SmartProjectile::AimPoint(TrackingType tracking, Vec3 missile, Vec3 target, Vec3 lastTargetPos, float speed,
                               float dt) {
    // Without elapsed time or speed the lead cannot be computed, so the target itself is the aim.
    if (tracking != TrackingType::lead || dt <= 0 || speed <= 0) return target;
    // Example: a target that moved 2 m in 0.02 s does 100 m/s. At 1000 m from a missile flying 200
    // m/s, the time to go is 5 s, so the aim lies 500 m ahead of the target.
    Vec3 v = (target - lastTargetPos) / dt;
    return target + v * (Vector3::Distance(missile, target) / speed);
}

// Runs once per copy: it caches the components, records the template poses and leaves the copy
// inactive, waiting for a launcher to activate it.
void SmartProjectile::Awake() {
    rg = GetComponent<RigidBody>();
    if (RigidBody* body = rg.Get()) body->useGravity = false;
    sk = GetComponent<Seeker>();
    doDmg = GetComponent<ImpactDamage>();
    missileRelay = GetComponent<MissileRelay>();
    photonView = GetComponent<NetworkView>();
    // The effects and the camera are detached during or after a flight, so their places under the
    // missile are recorded here and restored at each launch.
    if (Entity* fx = boostEffect.Get()) {
        boostTrailLocalPos = fx->transform().localPosition();
        boostTrailLocalRot = fx->transform().localRotation();
    }
    if (Entity* fx = cruiseEffect.Get()) {
        cruiseTrailLocalPos = fx->transform().localPosition();
        cruiseTrailLocalRot = fx->transform().localRotation();
    }
    for (const auto& child : entity().children())
        if (auto* cam = child->GetComponentInChildren<ProjectileCamera>(true)) {
            projCam = cam;
            break;
        }
    if (ProjectileCamera* cam = projCam.Get()) {
        projCamLocalPos = cam->transform().localPosition();
        projCamLocalRot = cam->transform().localRotation();
    }
    // The relay runs only while the player steers this missile.
    if (MissileRelay* relay = missileRelay.Get()) relay->SetEnabled(false);
    if (IsRemoteInstance(*this)) {
        // Another client's missile goes where its owner's copy goes, not where physics takes it.
        if (RigidBody* body = rg.Get()) body->isKinematic = true;
        // The owner announces a shot by the copy's view id, so this client's matching copy has to
        // be in its pool to be found.
        if (ObjectPooler* pool = ObjectPooler::SharedInstance()) pool->AddRemoteObjectToPool(&entity());
        else Log::Error("No pool to take the remote copy " + entity().Name(), &entity());
    } else {
        fireBtn = FindFireButton();
    }
    entity().SetActive(false);
    if (auto* sounds = GetComponent<EventSounds>()) sounds->SetSoundsOn(true);
}

// Either lookup may come back empty this early; StartManualGuidance repeats it when needed.
void SmartProjectile::Start() {
    if (IsRemoteInstance(*this)) return;
    mainCam = Camera::main();
    playerAircraft = FindWithTag("PlayerAircraft");
}

// Runs at every launch. Leftovers of the previous flight are undone first, then the flags are
// reset, and only then does the new timeline start.
void SmartProjectile::OnEnable() {
    // A copy relaunched while its last flight still held the controls gives them back first.
    if (tookControl_) StopManualGuidance();
    if (hidFireButton_) EnableFireButton();
    ended_ = false;
    impactEnd = false;
    const bool local = !IsRemoteCopy();
    if (ProjectileCamera* cam = projCam.Get()) {
        cam->ResetForLaunch();
        // An impact leaves the camera outside the missile, so it is put back under it at its
        // recorded pose. Only the local player's copy shows it.
        cam->entity().SetParent(&entity(), false);
        cam->transform().SetLocalPosition(projCamLocalPos);
        cam->transform().SetLocalRotation(projCamLocalRot);
        cam->entity().SetActive(local);
    }
    // The button is hidden from launch on, but steering begins only with cruise; until then the
    // missile's own flight model stays suspended so that it does not compete with Move.
    if (local && trackingType == TrackingType::manual) {
        if (!fireBtn) fireBtn = FindFireButton();
        if (Entity* button = fireBtn.Get()) {
            button->SetActive(false);
            hidFireButton_ = true;
        }
        if (auto* flight = GetComponent<SimpleFlight>()) flight->suspend = true;
    }
    StartRoutine(Phases());
}

// A copy switched off by other code counts as ended too, so a late contact does no damage.
void SmartProjectile::OnDisable() { ended_ = true; }

// The parent comes first because the pose is relative to it, and activation comes before the
// effect is started.
void SmartProjectile::AttachEffect(Entity* fx, Vec3 pos, Quat rot) {
    if (!fx) return;
    fx->SetParent(&entity(), false);
    fx->transform().SetLocalPosition(pos);
    fx->transform().SetLocalRotation(rot);
    fx->SetActive(true);
    StartEffect(*fx);
}

// The parent test makes repeated calls harmless, so EndOfLife can detach both effects without
// knowing which phase was running. The effect is let go rather than switched off, so particles
// already emitted can fade out behind the missile.
void SmartProjectile::DetachEffect(Entity* fx) {
    if (!fx || fx->parent() != &entity()) return;
    fx->SetParent(nullptr, true);
    if (auto* ps = fx->GetComponent<ParticleSystem>()) ps->Stop();
    if (auto* trail = fx->GetComponentInChildren<TrailRenderer>()) trail->Clear();
}

// With the default times the drop lasts from 0 to 1 s, boost to 3 s and cruise to 15 s, when the
// missile ends itself. Remote copies run this timeline as well, for the effects and the end.
Routine SmartProjectile::Phases() {
    initOver = false;
    if (inheritParentVelocity)
        if (RigidBody* body = rg.Get()) {
            RigidBody* from = GetComponentInParent<RigidBody>();
            body->SetVelocity(from ? from->velocity() : Vec3(0.f));
        }
    if (initialAction == InitialAction::drop) {
        if (RigidBody* body = rg.Get()) body->useGravity = true;
    } else {
        // Spread evenly over the phase: an offset of 4 m down over 2 s slides at 2 m/s. A zero
        // time gives no slide instead of a division by zero.
        offsetVelocity = initialTime > 0 ? offset / initialTime : Vec3(0.f);
    }
    co_await Seconds(initialTime);
    if (initialAction == InitialAction::drop) {
        if (RigidBody* body = rg.Get()) body->useGravity = false;
    } else {
        // Move applies this velocity in every frame while it is not zero, so the slide has to be
        // stopped here.
        offsetVelocity = Vec3(0.f);
    }
    // Track holds its course until this is set, so steering starts together with boost.
    initOver = true;

    AttachEffect(boostEffect.Get(), boostTrailLocalPos, boostTrailLocalRot);
    if (Entity* fx = cruiseEffect.Get()) fx->SetActive(false);
    // This is only the goal for Damp. From rest, with lambda 0.5 and the default 2 s of boost, the
    // speed reaches about 63 percent of 700, or 442 m/s, and then settles toward cruise speed.
    desiredSpeed = MaxBoostSpeed;
    desiredRateOfTurn = boostRateOfTurn;
    co_await Seconds(boostTime);
    DetachEffect(boostEffect.Get());

    AttachEffect(cruiseEffect.Get(), cruiseTrailLocalPos, cruiseTrailLocalRot);
    desiredSpeed = cruiseSpeed;
    desiredRateOfTurn = cruiseRateOfTurn;
    if (trackingType == TrackingType::manual && !IsRemoteCopy()) StartManualGuidance();
    co_await Seconds(cruiseLife);
    DetachEffect(cruiseEffect.Get());
    if (effectAtEndOfLife && endOfLifeExplosion)
        Instantiate(endOfLifeExplosion, transform().position(), Quaternion::Identity());
    // Tells EndOfLife that the life ran out, so it hands the controls back at once instead of
    // leaving the camera at an impact.
    impactEnd = false;
    EndOfLife();
}

void SmartProjectile::Update() {
    // A networked remote copy follows its owner's copy; it runs only the phases.
    if (ended_ || IsRemoteInstance(*this)) return;
    const float dt = Time::deltaTime();
    // Read afresh in each frame, so a lock set or cleared on the seeker takes effect here.
    target = sk ? sk->target.Get() : nullptr;
    speed = Damp(speed, desiredSpeed, lambda, dt);
    rateOfTurn = Damp(rateOfTurn, desiredRateOfTurn, lambda, dt);
    Move(dt);
    // Move may have struck something and ended the flight; steering and the fuse must not act
    // after that.
    if (ended_) return;
    Track(dt);
    CheckLockAndFuse();
    if (ended_) return;
    // Must stay after Track. Stored earlier, it would equal the current position, the target's
    // velocity would come out as zero and lead would turn into pursuit.
    if (Transform* t = target.Get()) targetPos = t->position();
}

void SmartProjectile::Move(float dt) {
    Transform& t = transform();
    if (offsetVelocity != Vec3(0.f)) t.Translate(offsetVelocity * dt, Transform::Space::Self);
    const Vec3 pos = t.position();
    const Vec3 fwd = t.forward();
    const float reach = speed * dt;
    RaycastHit hit;
    // The whole step of this frame is tested, because at 700 m/s and 0.02 s the missile covers 14
    // m and could jump over a thin obstacle.
    if (reach > 0 && Physics::Raycast(pos, fwd, hit, reach, Physics::DefaultRaycastLayers)) {
        t.SetPosition(hit.point);
        DamageAndDestroy(hit.entity.Get());
        return;
    }
    // The flight therefore needs a collider somewhere below it at all times, even during the
    // initial drop; over a gap in the ground the missile explodes.
    if (Physics::Raycast(pos, Vec3(0, -1, 0), hit, Mathf::Infinity, Physics::DefaultRaycastLayers)) {
        t.Translate(fwd * reach, Transform::Space::World);
        return;
    }
    // Nothing below: it has slipped under the ground's surface. It explodes a step back above it.
    t.Translate(-fwd * reach, Transform::Space::World);
    DamageAndDestroy(nullptr);
}

// During the initial phase, under manual control or without a target, the heading is left alone
// and the missile flies straight on.
void SmartProjectile::Track(float dt) {
    Transform* goal = target.Get();
    if (!initOver || trackingType == TrackingType::manual || !goal) return;
    Transform& t = transform();
    const Vec3 pos = t.position();
    const Vec3 aim = AimPoint(trackingType, pos, goal->position(), targetPos, speed, dt);
    const Vec3 to = aim - pos;
    // On top of the aim point there is no direction to look in.
    if (Vector3::Magnitude(to) < 1e-4f) return;
    // The turn per frame is capped: 80 degrees per second at 0.02 s allows 1.6 degrees.
    t.SetRotation(Quaternion::RotateTowards(t.rotation(), Quaternion::LookRotation(to), rateOfTurn * dt));
}

void SmartProjectile::CheckLockAndFuse() {
    Transform* goal = target.Get();
    if (!goal) return;
    const Vec3 to = goal->position() - transform().position();
    const float d = Vector3::Magnitude(to);
    const float a = d > 0 ? Vector3::Angle(to, transform().forward()) : 0.f;
    // The cone's edge itself is outside, within the rounding of the angle.
    if (restrict && (d >= coneRange || a >= coneAngle * 0.5f - 1e-3f))
        if (Seeker* seeker = sk.Get()) seeker->target = nullptr;
    // goal still points to the target even if the cone has just dropped it, so the fuse gets its
    // test in this frame.
    if (proximityFuse && d < proximityDistance) DamageAndDestroy(&goal->entity());
}

// Catches contacts that the forward ray does not see, such as something running into the missile's
// side.
void SmartProjectile::OnCollisionEnter(const Collision& c) {
    if (!ended_ && entity().activeSelf()) DamageAndDestroy(c.entity.Get());
}

// The single way out for ray hits, contacts, the fuse and missing ground. ended_ is set before any
// damage is dealt, so a second hit in the same frame stops at the guard.
void SmartProjectile::DamageAndDestroy(Entity* struck) {
    if (ended_) return;
    ended_ = true;
    impactEnd = true;
    if (IsRemoteCopy()) {
        // Only the owner's copy deals damage and ends the flight on every client; a networked
        // copy stays where it struck until that call arrives. A copy with no view of its own
        // hears nothing from the owner: it shows the impact and ends.
        if (!IsNetworked(photonView.Get())) {
            if (ImpactDamage* damage = doDmg.Get()) damage->ShowDestroyEffect(Vec3(0, 1, 0));
            EndOfLife();
        }
        return;
    }
    if (ImpactDamage* damage = doDmg.Get()) {
        Vec3 normal(0, 1, 0);
        if (struck) {
            // The normal points from the struck entity's position to the missile. If the two
            // coincide, it points back along the flight path, and with nothing struck it is
            // straight up.
            normal = transform().position() - struck->transform().position();
            if (Vector3::Magnitude(normal) < 1e-4f) normal = -transform().forward();
        }
        damage->ResolveCollision(struck, normal);
    }
    // Resolving the damage may already have switched this copy off, and then there is nothing left
    // to end.
    if (!entity().activeSelf()) return;
    // The call reaches this client as well, so the flight is ended directly only when it is not
    // networked or the call could not be sent.
    if (!IsNetworked(photonView.Get()) || !photonView->RPC(RpcName::EndOfLife, RpcTarget::All)) EndOfLife();
}

void SmartProjectile::EndOfLife() {
    if (!entity().activeSelf()) return; // ended already (the owner's call after a local end)
    const bool local = !IsRemoteCopy();
    Projectile::EndOfLife();
    ended_ = true;
    if (local) {
        // When the life runs out the player gets button and controls back at once. After an impact
        // the camera is released first, since as a child it would be switched off with the
        // missile, and the controls stay held. If the copy is launched again before they are
        // returned, OnEnable returns them.
        if (!impactEnd) {
            EnableFireButton();
            if (trackingType == TrackingType::manual) StopManualGuidance();
        } else if (ProjectileCamera* cam = projCam.Get(); cam && cam->entity().activeSelf()) {
            cam->entity().SetParent(nullptr, true);
            cam->OnProjEndOfLife();
        }
    }
    // Has to happen before the missile is switched off, or its effects would vanish with it.
    DetachEffect(boostEffect.Get());
    DetachEffect(cruiseEffect.Get());
    // Left alone, the body's motion would carry over into the next launch of this copy.
    if (RigidBody* body = rg.Get()) {
        body->useGravity = false;
        body->SetVelocity(Vec3(0.f));
        body->SetAngularVelocity(Vec3(0.f));
        body->Sleep();
    }
    // Phases sets no speed until boost, so a leftover value would drive the next launch forward
    // during its initial phase.
    desiredSpeed = 0;
    speed = 0;
    if (endAction == EndAction::destroy || destroyAtEnd) Destroy(&entity());
    // Also done for a copy being destroyed, so that the guard at the top turns away any further
    // call.
    entity().SetActive(false);
}

// Update copies the empty target in the next frame, after which the missile keeps its heading.
void SmartProjectile::BreakLock() {
    if (Seeker* seeker = sk.Get()) seeker->target = nullptr;
}

void SmartProjectile::EnableFireButton() {
    // Only the flight that hid the button shows it again.
    if (!hidFireButton_) return;
    hidFireButton_ = false;
    if (Entity* button = fireBtn.Get()) button->SetActive(true);
}

// Swaps the player from the aircraft to the missile. Whatever is switched here must be switched
// back in StopManualGuidance.
void SmartProjectile::StartManualGuidance() {
    auto* flight = GetComponent<SimpleFlight>();
    // Returns before anything is taken, so tookControl_ stays false and a later stop leaves the
    // aircraft alone.
    if (!flight) {
        Log::Error("Cannot do manual guidance without SimpleFlight component", &entity());
        return;
    }
    flight->suspend = false;
    if (MissileRelay* relay = missileRelay.Get()) relay->SetEnabled(true);
    if (!playerAircraft) playerAircraft = FindWithTag("PlayerAircraft");
    if (Entity* player = playerAircraft.Get()) {
        // The aircraft's flight model and relay go off while the missile's are on, so the player
        // flies one craft at a time.
        if (auto* pf = player->GetComponent<SimpleFlight>()) pf->suspend = true;
        if (auto* relay = player->GetComponent<AircraftRelay>()) relay->SetEnabled(false);
    }
    if (!mainCam) mainCam = Camera::main();
    tookControl_ = true;
    if (ProjectileCamera* cam = projCam.Get()) {
        if (!cam->mainCam) cam->mainCam = mainCam;
        cam->ExpandViewPortToFullScreen(1.f);
    }
}

// Also called for flights that never reached cruise, where nothing was taken and nothing must be
// given back.
void SmartProjectile::StopManualGuidance() {
    // Only the flight that took the controls gives them back.
    if (!tookControl_) return;
    tookControl_ = false;
    if (auto* flight = GetComponent<SimpleFlight>()) flight->suspend = true;
    else Log::Warning("SimpleFlight should be present for manually guided projectiles", &entity());
    if (MissileRelay* relay = missileRelay.Get()) relay->SetEnabled(false);
    if (Entity* player = playerAircraft.Get()) {
        if (auto* pf = player->GetComponent<SimpleFlight>()) pf->suspend = false;
        if (auto* relay = player->GetComponent<AircraftRelay>()) relay->SetEnabled(true);
    } else {
        Log::Error("PlayerAircraft not found", &entity());
    }
    Camera* main = mainCam.Get();
    // The projectile camera holds its own reference to the main camera, which serves when this one
    // is empty.
    if (!main && projCam) main = projCam->mainCam.Get();
    if (main) main->SetEnabled(true);
}

// ---------------------------------------------------------------- MissileRelay

void MissileRelay::Awake() { photonView = GetComponent<NetworkView>(); }

// The output singleton may not exist yet, so Update asks for it again until it does.
void MissileRelay::Start() {
    af = GetComponent<AircraftFlight>();
    smartProj = GetComponent<SmartProjectile>();
    som = SimpleOutputManager::instance();
}

void MissileRelay::Update() {
    // Only the owner's copy may write; another client's missile would otherwise overwrite this
    // player's HUD.
    if (IsRemoteInstance(*this)) return;
    if (!som) som = SimpleOutputManager::instance();
    SimpleOutputManager* out = som.Get();
    if (!out) return;
    if (AircraftFlight* flight = af.Get()) {
        out->SetAircraftHeight(flight->height);
        out->aircraftHeading = flight->heading;
    }
    // Taken from the missile, whose Move drives it forward, rather than from the flight model.
    if (SmartProjectile* p = smartProj.Get()) out->aircraftSpeed = p->speed;
    out->aircraftPosition = transform().position();
    out->aircraftRotation = transform().eulerAngles();
    // A fixed value, so the HUD does not go on showing the aircraft's health while the missile is
    // flown.
    out->health = 1;
}

// ---------------------------------------------------------------- MissileScaler

float MissileScaler::ScaleBlend(float dMin, float dMax, float dView) {
    // The blend is dView / (nearest + dView): with the nearest reference at 300 m, a viewer at 100
    // m gives 0.25 and one at 900 m gives 0.75. Infinite distances are settled first because
    // infinity over infinity is NaN, and a zero sum gives 0 instead of 0/0.
    const float nearest = std::min(dMin, dMax);
    if (std::isinf(dView)) return std::isinf(nearest) ? 0.f : 1.f;
    const float sum = nearest + dView;
    if (std::isinf(nearest) || !(sum > 0)) return 0.f;
    return Mathf::Clamp01(dView / sum);
}

void MissileScaler::Awake() {
    // Update always scales from this stored value; scaling from the current one would compound
    // from frame to frame.
    defaultLocalScale = transform().localScale();
    if (Camera* main = Camera::main()) defaultScaleObject = &main->transform();
    photonView = GetComponentInParent<NetworkView>();
}

void MissileScaler::OnEnable() {
    NetworkView* view = photonView.Get();
    remote_ = InOnlinePlay() && IsNetworked(view) && !view->IsMine();
    transform().SetLocalScale(remote_ ? defaultLocalScale * minScaleFactor : defaultLocalScale);
    // Relies on the launcher having filled the seeker before it activated the missile. Later
    // changes of target are not followed.
    if (Seeker* seeker = GetComponentInParent<Seeker>()) minScaleObject = seeker->target;
    if (!defaultScaleObject)
        if (Camera* main = Camera::main()) defaultScaleObject = &main->transform();
}

void MissileScaler::Update() {
    // Another client's missile keeps the fixed scale it got in OnEnable.
    if (remote_) return;
    if (!defaultScaleObject)
        if (Camera* main = Camera::main()) defaultScaleObject = &main->transform();
    const Vec3 pos = transform().position();
    Transform* near = minScaleObject.Get();
    Transform* far = maxScaleObject.Get();
    Transform* view = defaultScaleObject.Get();
    // Without a target the distance is 0 and the factor stays 1, so the model normally keeps its
    // default size. Without a far reference its distance is infinite, so the near branch is taken.
    const float dMin = near ? Vector3::Distance(pos, near->position()) : 0.f;
    const float dMax = far ? Vector3::Distance(pos, far->position()) : Mathf::Infinity;
    const float dView = view ? Vector3::Distance(pos, view->position()) : Mathf::Infinity;
    float factor = 1;
    if (dMin < dMax) {
        if (near) factor = minScaleFactor;
    } else if (far) {
        factor = maxScaleFactor;
    }
    const float t = ScaleBlend(dMin, dMax, dView);
    // With a factor of 5 and a blend of 0.75 the model is drawn at 1 + 4 * 0.75 = 4 times its
    // default size.
    transform().SetLocalScale(defaultLocalScale + (defaultLocalScale * factor - defaultLocalScale) * t);
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SmartProjectile) {
    VEL_FIELD(initialAction);
    VEL_FIELD(offset);
    VEL_FIELD(initialTime);
    VEL_FIELD(inheritParentVelocity);
    VEL_FIELD(boostTime);
    VEL_FIELD(MaxBoostSpeed);
    VEL_FIELD(boostEffect);
    VEL_FIELD(cruiseLife);
    VEL_FIELD(cruiseSpeed);
    VEL_FIELD(cruiseEffect);
    VEL_FIELD(restrict);
    VEL_FIELD(coneAngle);
    VEL_FIELD(coneRange);
    VEL_FIELD(trackingType);
    VEL_FIELD(boostRateOfTurn);
    VEL_FIELD(cruiseRateOfTurn);
    VEL_FIELD(endAction);
    VEL_FIELD(effectAtEndOfLife);
    VEL_FIELD(endOfLifeExplosion);
    VEL_FIELD(Damage);
    VEL_FIELD(proximityFuse);
    VEL_FIELD(proximityDistance);
    VEL_FIELD(lambda);
    VEL_FIELD(doDebug);
    VEL_FIELD(rg);
    VEL_FIELD(sk);
    VEL_FIELD(target);
    VEL_FIELD(desiredSpeed);
    VEL_FIELD(speed);
    VEL_FIELD(offsetVelocity);
    VEL_FIELD(desiredRateOfTurn);
    VEL_FIELD(rateOfTurn);
    VEL_FIELD(initOver);
    VEL_FIELD(targetPos);
    VEL_FIELD(doDmg);
    VEL_FIELD(boostTrailLocalPos);
    VEL_FIELD(boostTrailLocalRot);
    VEL_FIELD(cruiseTrailLocalPos);
    VEL_FIELD(cruiseTrailLocalRot);
    VEL_FIELD(missileRelay);
    VEL_FIELD(projCam);
    VEL_FIELD(projCamLocalPos);
    VEL_FIELD(projCamLocalRot);
    VEL_FIELD(mainCam);
    VEL_FIELD(playerAircraft);
    VEL_FIELD(fireBtn);
    VEL_FIELD(impactEnd);
    VEL_FIELD(photonView);
    // EndOfLife has to be callable by name, since the owner's network call ends the other clients'
    // copies through it.
    t.Operation("EndOfLife", &SmartProjectile::EndOfLife);
    t.Operation("BreakLock", &SmartProjectile::BreakLock);
    t.Operation("StartManualGuidance", &SmartProjectile::StartManualGuidance);
    t.Operation("StopManualGuidance", &SmartProjectile::StopManualGuidance);
    t.Operation("EnableFireButton", &SmartProjectile::EnableFireButton);
}

VEL_REGISTER(MissileRelay) {
    VEL_FIELD(af);
    VEL_FIELD(smartProj);
    VEL_FIELD(som);
    VEL_FIELD(photonView);
}

// Awake overwrites defaultLocalScale, and OnEnable overwrites minScaleObject when a parent has a
// seeker, so values set for these in a template do not last.
VEL_REGISTER(MissileScaler) {
    VEL_FIELD(minScaleFactor);
    VEL_FIELD(maxScaleFactor);
    VEL_FIELD(defaultLocalScale);
    VEL_FIELD(minScaleObject);
    VEL_FIELD(defaultScaleObject);
    VEL_FIELD(maxScaleObject);
    VEL_FIELD(photonView);
}

} // namespace vel
