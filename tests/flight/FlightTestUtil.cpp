/*
 * Builds the world shared by the flight tests, with its own frame time and simple parameters, and
 * makes aircraft that use them.
 */
#include "FlightTestUtil.h"

#include "platform/physics/RigidBody.h"

namespace vel {

namespace {
// Sets the frame time before TestWorld is constructed from the config, replacing any dt the caller
// gave.
TestWorldConfig AtFlightFrameTime(TestWorldConfig c) {
    c.dt = FlightWorld::dt;
    return c;
}
} // namespace

FlightWorld::FlightWorld(TestWorldConfig config) : TestWorld(AtFlightFrameTime(std::move(config))) {
    params.topSpeed = 200;
    params.ToStallSpeed = 0;
    params.inertia = 0.9f;
    params.engineResponsivenes = 0.5f;
}

Entity* FlightWorld::MakeAircraft(Vec3 pos, Vec3 euler, bool withBody) {
    Entity* e = Entity::Create("Aircraft");
    e->SetTag("PlayerAircraft");
    e->transform().SetPosition(pos);
    e->transform().SetEulerAngles(euler);
    e->AddComponent<SimpleInput>();
    if (withBody) {
        auto* rb = e->AddComponent<RigidBody>();
        rb->useGravity = false;
    }
    auto* flight = e->AddComponent<SimpleFlight>();
    // The aircraft points at the world's own params, so tests can change them after it is made.
    flight->planeParameters = &params;
    e->AddComponent<SimpleRelay>();
    return e;
}

} // namespace vel
