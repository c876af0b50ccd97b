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
    // The weapon selector and the hit points come from later subsystems; they are found by
    // type name and read through their reflected fields until then.
    Ref<Component> sws;
    Ref<Component> shd;
    Ref<SimpleOutputManager> som;
    Ref<NetworkView> photonView;

    void Awake() override;
    void Start() override;
    void Update() override;
    void ReceiveTargetInformationFromRadar(Transform* target);
};

} // namespace vel
