#include "flight/SimpleOutputManager.h"

#include "platform/core/Singleton.h"

namespace vel {

QnH* QnH::instance() { return SingletonSlot<QnH>::Instance(); }
void QnH::Awake() { SingletonSlot<QnH>::Claim(this); }

SimpleOutputManager* SimpleOutputManager::instance() { return SingletonSlot<SimpleOutputManager>::Instance(); }
void SimpleOutputManager::Awake() { SingletonSlot<SimpleOutputManager>::Claim(this); }

float SimpleOutputManager::aircraftHeight() const {
    QnH* marker = QnH::instance();
    return marker ? _aircraftHeight - marker->transform().position().y : _aircraftHeight;
}

VEL_REGISTER(QnH) {}

VEL_REGISTER(SimpleOutputManager) {
    t.Field("aircraftSpeed", &SimpleOutputManager::aircraftSpeed);
    t.Field("_aircraftHeight", &SimpleOutputManager::_aircraftHeight);
    t.ReadOnly("aircraftHeight", &SimpleOutputManager::aircraftHeight);
    t.Field("aircraftHeading", &SimpleOutputManager::aircraftHeading);
    t.Field("aircraftWeapon", &SimpleOutputManager::aircraftWeapon);
    t.Field("aircraftPosition", &SimpleOutputManager::aircraftPosition);
    t.Field("aircraftRotation", &SimpleOutputManager::aircraftRotation);
    t.Field("radarTrackedTarget", &SimpleOutputManager::radarTrackedTarget);
    t.Field("isLandingGearDown", &SimpleOutputManager::isLandingGearDown);
    t.Field("isStalling", &SimpleOutputManager::isStalling);
    t.Field("isOnDeck", &SimpleOutputManager::isOnDeck);
    t.Field("health", &SimpleOutputManager::health);
}

} // namespace vel
