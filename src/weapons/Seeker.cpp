/*
 * Steers a guided projectile in two parts: a link chooses the seeker's target, and the seeker
 * turns the entity towards it a little each frame. The seeker only turns; moving forward is left
 * to the projectile. On another player's networked copy the link chooses nothing.
 */
#include "weapons/Seeker.h"

#include "flight/AircraftRoles.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetworkView.h"
#include "weapons/LaserDesignator.h"

namespace vel {

// ---------------------------------------------------------------- SimpleSeeker

void SimpleSeeker::Update() {
    Transform* t = target.Get();
    if (!t) return;
    // A dead aircraft is no longer followed: the heading stays as it is, although target remains
    // set.
    if (auto* health = t->entity().GetComponent<AircraftHealth>(); health && health->IsDead()) return;
    Vec3 to = t->position() - transform().position();
    // A point this close (under 1e-4 away) gives no usable direction to look in.
    if (Vector3::SqrMagnitude(to) < 1e-8f) return;
    Quat look = Quaternion::LookRotation(to, Vector3::Up());
    // The turn is capped by time: a rateOfTurn of 30 and a 0.02 s frame allow 0.6.
    transform().SetRotation(Quaternion::RotateTowards(transform().rotation(), look, rateOfTurn * Time::deltaTime()));
}

// ---------------------------------------------------------------- AircraftSeekerLink

void AircraftSeekerLink::Awake() {
    photonView = GetComponent<NetworkView>();
    sk = GetComponent<Seeker>();
}

void AircraftSeekerLink::OnEnable() {
    if (IsRemoteInstance(*this)) return;
    som = SimpleOutputManager::instance();
    algb = AttractLaserGuidedBomb::instance();
    SetSeekerTarget();
}

void AircraftSeekerLink::Update() {
    // Without everyFrame the link itself chooses only at activation; with it, a change of radar
    // target is followed in flight.
    if (everyFrame && !IsRemoteInstance(*this)) SetSeekerTarget();
}

void AircraftSeekerLink::SetSeekerTarget() {
    Seeker* seeker = sk.Get();
    if (!seeker) return;
    switch (seekType) {
    case SeekType::LaserGuided:
        if (AttractLaserGuidedBomb* aim = algb.Get()) seeker->target = &aim->transform();
        break;
    case SeekType::RadarSOM:
        // Copies the radar's target even when there is none, which clears the seeker's; a missing
        // source leaves the old target.
        if (SimpleOutputManager* out = som.Get()) seeker->target = out->radarTrackedTarget;
        break;
    }
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(Seeker) { VEL_FIELD(target); }

VEL_REGISTER(SimpleSeeker) { VEL_FIELD(rateOfTurn); }

VEL_REGISTER(AircraftSeekerLink) {
    VEL_FIELD(seekType);
    VEL_FIELD(everyFrame);
    VEL_FIELD(doDebug);
    VEL_FIELD(sk);
    VEL_FIELD(som);
    VEL_FIELD(algb);
    VEL_FIELD(photonView);
    t.Operation("SetSeekerTarget", &AircraftSeekerLink::SetSeekerTarget);
}

} // namespace vel
