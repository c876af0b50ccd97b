/*
 * Gathers flight, weapon, gear and health state from the components on the aircraft and writes it
 * to the output singleton. Start looks the sources up once and Update copies from those that
 * exist, while the radar target comes in through its own call. Both paths stop on another player's
 * copy, so remote aircraft can't overwrite this player's readings.
 */
#include "flight/SimpleRelay.h"

#include "flight/SimpleOutputManager.h"
#include "platform/net/NetworkView.h"

namespace vel {

void SimpleRelay::Awake() { photonView = GetComponent<NetworkView>(); }

void SimpleRelay::Start() {
    ai = GetComponent<AircraftInput>();
    af = GetComponent<AircraftFlight>();
    sws = GetComponent<AircraftWeaponSelection>();
    shd = GetComponent<AircraftHealth>();
    som = SimpleOutputManager::instance();
}

void SimpleRelay::Update() {
    SimpleOutputManager* out = som.Get();
    if (IsRemoteInstance(*this) || !out) return;
    // A missing source leaves its outputs at their last values.
    if (AircraftFlight* f = af.Get()) {
        out->aircraftSpeed = f->acSpeed;
        out->_aircraftHeight = f->height;
        out->aircraftHeading = f->heading;
        out->isStalling = !f->afInEffect;
        out->isOnDeck = f->afOnDeck;
    }
    out->aircraftPosition = transform().position();
    out->aircraftRotation = transform().eulerAngles();
    if (sws) out->aircraftWeapon = sws->selectedWeapon;
    if (ai) out->isLandingGearDown = ai->isLandingGearDown;
    // A record with no maximum yet gives no fraction; the last one stays.
    if (shd && shd->maxHealth != 0) out->health = Mathf::Clamp01(shd->health / shd->maxHealth);
}

void SimpleRelay::ReceiveTargetInformationFromRadar(Transform* target) {
    // Another player's copy scans too, but the radar on screen is this player's own.
    if (IsRemoteInstance(*this)) return;
    // A null target is stored as well, which clears the tracked one.
    if (SimpleOutputManager* out = som.Get()) out->radarTrackedTarget = target;
}

VEL_REGISTER(SimpleRelay) {
    VEL_FIELD(ai);
    VEL_FIELD(af);
    VEL_FIELD(sws);
    VEL_FIELD(shd);
    VEL_FIELD(som);
    VEL_FIELD(photonView);
    t.Operation("ReceiveTargetInformationFromRadar", &SimpleRelay::ReceiveTargetInformationFromRadar);
}

} // namespace vel
