#include "flight/SimpleRelay.h"

#include "flight/SimpleOutputManager.h"
#include "platform/net/NetworkView.h"

namespace vel {

namespace {
Component* FindByName(const Entity& e, const char* typeName) {
    const TypeInfo* type = TypeRegistry::Get().Find(typeName);
    return type ? e.GetComponent(*type) : nullptr;
}
// Reads a numeric reflected field of a component found by name.
bool ReadNumber(const Component& c, const char* field, float& out) {
    const FieldInfo* f = c.GetType().FindField(field);
    if (!f) return false;
    Json v;
    f->write(c, v, nullptr);
    if (v.is_number()) {
        out = v.get<float>();
        return true;
    }
    return false;
}
} // namespace

void SimpleRelay::Awake() { photonView = GetComponent<NetworkView>(); }

void SimpleRelay::Start() {
    ai = GetComponent<AircraftInput>();
    af = GetComponent<AircraftFlight>();
    sws = FindByName(entity(), "SimpleWeaponSwitcher");
    shd = FindByName(entity(), "SimpleHealthAndDamage");
    som = SimpleOutputManager::instance();
}

void SimpleRelay::Update() {
    SimpleOutputManager* out = som.Get();
    if (IsRemoteInstance(*this) || !out) return;
    if (AircraftFlight* f = af.Get()) {
        out->aircraftSpeed = f->acSpeed;
        out->_aircraftHeight = f->height;
        out->aircraftHeading = f->heading;
        out->isStalling = !f->afInEffect;
        out->isOnDeck = f->afOnDeck;
    }
    out->aircraftPosition = transform().position();
    out->aircraftRotation = transform().eulerAngles();
    float v = 0;
    if (sws && ReadNumber(*sws, "selectedWeapon", v))
        out->aircraftWeapon = static_cast<AircraftWeaponry::AircraftWeapon>(static_cast<int>(v));
    if (ai) out->isLandingGearDown = ai->isLandingGearDown;
    float health = 0, maxHealth = 0;
    if (shd && ReadNumber(*shd, "health", health) && ReadNumber(*shd, "maxHealth", maxHealth) && maxHealth != 0)
        out->health = Mathf::Clamp01(health / maxHealth);
}

void SimpleRelay::ReceiveTargetInformationFromRadar(Transform* target) {
    if (SimpleOutputManager* out = som.Get()) out->radarTrackedTarget = target;
}

VEL_REGISTER(SimpleRelay) {
    t.Field("ai", &SimpleRelay::ai);
    t.Field("af", &SimpleRelay::af);
    t.Field("som", &SimpleRelay::som);
    t.Field("photonView", &SimpleRelay::photonView);
    t.Operation("ReceiveTargetInformationFromRadar", &SimpleRelay::ReceiveTargetInformationFromRadar);
}

} // namespace vel
