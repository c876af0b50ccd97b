#pragma once
// The flight tests' world: a test world with an aircraft type record and aircraft assembled
// in code from their role components.
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "support/TestWorld.h"

namespace vel {

struct FlightWorld : TestWorld {
    static constexpr float dt = kTestFrameTime; // every flight world runs at it
    // Top speed 200 m/s, no stall, inertia 0.9, engine responsiveness 0.5.
    SOplaneParameters params;

    explicit FlightWorld(TestWorldConfig config = {});
    // An aircraft at `pos` with `euler` rotation: SimpleInput, optional rigid body, SimpleFlight, SimpleRelay.
    Entity* MakeAircraft(Vec3 pos = {0, 500, 0}, Vec3 euler = {0, 0, 0}, bool withBody = false);
};

} // namespace vel
