/*
 * Shared ground for the physics tests: a component that logs the collision and trigger calls its
 * entity receives, and a fixture that owns an engine with a physics world and steps them. A test
 * places entities with the builders, runs Steps or Seconds, then reads the recorder's lists or
 * queries the world.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"

namespace vel::test {

// Records what the physics hooks deliver to its entity.
class ContactRecorder : public Component {
    VEL_OBJECT(ContactRecorder, Component)
public:
    std::vector<Collision> enters, exits;
    std::vector<Ref<Collider>> triggerEnters, triggerStays, triggerExits;
    // Filled in step with enters: one fixed time per collision.
    std::vector<double> enterTimes;
    std::vector<long long> stayStepIndices;
    std::function<void(ContactRecorder&, const Collision&)> onEnter;
    std::function<void(ContactRecorder&, Collider&)> onTriggerEnter;

    void OnCollisionEnter(const Collision& c) override;
    void OnCollisionExit(const Collision& c) override { exits.push_back(c); }
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerStay(Collider& other) override;
    void OnTriggerExit(Collider& other) override { triggerExits.emplace_back(&other); }
};

class PhysicsTest : public ::testing::Test {
protected:
    // Must stay declared before world, which is built from it; members are destroyed in reverse
    // order, so the world goes first.
    Engine engine;
    PhysicsWorld world{engine};

    float FixedDt() { return engine.time().fixedDeltaTime; }
    void SetFixedDt(float dt) { engine.time().fixedDeltaTime = dt; }
    // Runs frames one physics step long.
    void Steps(int n) { engine.RunFrames(n, FixedDt()); }
    // Rounds to the nearest whole step, as the division may land just below it: 2.5 s at a 0.02 s
    // step gives 125.
    void Seconds(float s) { Steps(static_cast<int>(s / FixedDt() + 0.5f)); }

    // A static box whose top face is at `top` (centred on x and z).
    Entity* Ground(float top = 0.f, Vec3 size = Vec3(200.f, 1.f, 200.f), const std::string& name = "Ground");
    Entity* StaticBox(const std::string& name, Vec3 center, Vec3 size, int layer = 0, bool trigger = false);
    Entity* Ball(const std::string& name, Vec3 center, float radius = 0.5f, float mass = 1.f);
    Entity* DynamicBox(const std::string& name, Vec3 center, Vec3 size, float mass = 1.f);
};

} // namespace vel::test
