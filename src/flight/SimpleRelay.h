#pragma once
// Copies the player aircraft's state into the output singleton every frame.
#include "flight/AircraftRoles.h"

namespace vel {

class SimpleOutputManager;
class NetworkView;

class SimpleRelay : public AircraftRelay {
    VEL_OBJECT(SimpleRelay, AircraftRelay)
public:
    Ref<AircraftInput> ai;
    Ref<AircraftFlight> af;
    // The weapon selector and the hit points belong to higher subsystems; the relay reads
    // them through their roles.
    Ref<AircraftWeaponSelection> sws;
    Ref<AircraftHealth> shd;
    Ref<SimpleOutputManager> som;
    Ref<NetworkView> photonView;

    void Awake() override;
    void Start() override;
    void Update() override;
    void ReceiveTargetInformationFromRadar(Transform* target);
};

} // namespace vel
