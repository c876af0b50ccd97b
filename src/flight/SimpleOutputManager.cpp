/*
 * Both components claim their type's singleton slot in Awake. The displayed height is worked out
 * on each read from the raw height and the marker's present position, so moving the marker shifts
 * it at once.
 */
#include "flight/SimpleOutputManager.h"

#include "platform/core/Singleton.h"

namespace vel {

QnH* QnH::instance() { return SingletonSlot<QnH>::Instance(); }
void QnH::Awake() { SingletonSlot<QnH>::Claim(this); }

SimpleOutputManager* SimpleOutputManager::instance() { return SingletonSlot<SimpleOutputManager>::Instance(); }
void SimpleOutputManager::Awake() { SingletonSlot<SimpleOutputManager>::Claim(this); }

float SimpleOutputManager::aircraftHeight() const {
    // A raw height of 120 with the marker at y = 20 reads 100; below the marker the result is
    // negative.
    QnH* marker = QnH::instance();
    return marker ? _aircraftHeight - marker->transform().position().y : _aircraftHeight;
}

VEL_REGISTER(QnH) {}

VEL_REGISTER(SimpleOutputManager) {
    VEL_FIELD(aircraftSpeed);
    VEL_FIELD(_aircraftHeight);
    t.ReadOnly("aircraftHeight", &SimpleOutputManager::aircraftHeight);
    VEL_FIELD(aircraftHeading);
    VEL_FIELD(aircraftWeapon);
    VEL_FIELD(aircraftPosition);
    VEL_FIELD(aircraftRotation);
    VEL_FIELD(radarTrackedTarget);
    VEL_FIELD(isLandingGearDown);
    VEL_FIELD(isStalling);
    VEL_FIELD(isOnDeck);
    VEL_FIELD(health);
}

} // namespace vel
