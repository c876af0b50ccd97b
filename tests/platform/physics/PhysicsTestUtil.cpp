/*
 * Stores contact events as they arrive and builds the small scenes the physics tests run on. The
 * recorder's hooks append first and call the test's optional callback last, so a callback can
 * already read the new entry. The builders create an entity, place it, then add a collider, with a
 * RigidBody only where the entity is meant to move.
 */
#include "PhysicsTestUtil.h"

#include "platform/core/Reflect.h"
#include "platform/core/Time.h"

namespace vel::test {

void ContactRecorder::OnCollisionEnter(const Collision& c) {
    enters.push_back(c);
    enterTimes.push_back(Time::fixedTime());
    if (onEnter) onEnter(*this, c);
}

void ContactRecorder::OnTriggerEnter(Collider& other) {
    triggerEnters.emplace_back(&other);
    if (onTriggerEnter) onTriggerEnter(*this, other);
}

void ContactRecorder::OnTriggerStay(Collider& other) {
    triggerStays.emplace_back(&other);
    // Pushed together with the collider above, so index i in both lists describes the same call.
    stayStepIndices.push_back(PhysicsWorld::Current()->stepCount());
}

VEL_REGISTER(ContactRecorder) {}

Entity* PhysicsTest::Ground(float top, Vec3 size, const std::string& name) {
    // Half the height is taken off to get the centre: top 0 and height 1 give y -0.5.
    return StaticBox(name, Vec3(0.f, top - size.y * 0.5f, 0.f), size);
}

Entity* PhysicsTest::StaticBox(const std::string& name, Vec3 center, Vec3 size, int layer, bool trigger) {
    Entity* e = Entity::Create(name);
    e->SetLayer(layer);
    e->transform().SetPosition(center);
    auto* box = e->AddComponent<BoxCollider>();
    box->size = size;
    box->isTrigger = trigger;
    return e;
}

Entity* PhysicsTest::Ball(const std::string& name, Vec3 center, float radius, float mass) {
    Entity* e = Entity::Create(name);
    e->transform().SetPosition(center);
    e->AddComponent<SphereCollider>()->radius = radius;
    e->AddComponent<RigidBody>()->mass = mass;
    return e;
}

Entity* PhysicsTest::DynamicBox(const std::string& name, Vec3 center, Vec3 size, float mass) {
    Entity* e = Entity::Create(name);
    e->transform().SetPosition(center);
    e->AddComponent<BoxCollider>()->size = size;
    e->AddComponent<RigidBody>()->mass = mass;
    return e;
}

} // namespace vel::test
