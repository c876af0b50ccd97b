// The cockpit interior detached to the world origin on its own layer, following the aircraft's
// turns and the cockpit mount, drawn by its own camera in the cockpit view, and put back under
// the aircraft when the aircraft is destroyed.
#include <gtest/gtest.h>

#include "damage/Collisions.h"
#include "damage/HealthAndDamage.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

TEST(CockpitDetacher, AfterItsDelayInRealTimeTheCockpitSitsAtTheOriginOnItsLayerAndFollows) {
    TestWorld w;
    Entity* aircraft = Entity::Create("Aircraft");
    aircraft->SetActive(false);
    aircraft->transform().SetPosition(Vec3(100, 500, -40));
    aircraft->transform().SetEulerAngles(Vec3(0, 30, 0));
    auto* health = aircraft->AddComponent<SimpleHealthAndDamage>();
    health->maxHealth = health->health = 100;
    Entity* mount = Entity::Create("CockpitCam", Entity::Create("CameraRig", aircraft));
    mount->transform().SetLocalPosition(Vec3(0, 1, 0.6f));
    mount->transform().SetLocalEulerAngles(Vec3(5, 10, 0));
    Entity* cockpit = Entity::Create("Cockpit", aircraft);
    Entity* panel = Entity::Create("Panel", cockpit);
    Entity* dial = Entity::Create("Dial", panel);
    dial->SetActive(false);
    Entity* view = Entity::Create("CockpitCamera", cockpit);
    auto* camera = view->AddComponent<Camera>();
    camera->SetEnabled(false);
    auto* detacher = cockpit->AddComponent<CockpitDetacher>();
    detacher->targetCam = &mount->transform();
    detacher->followCam = &view->transform();
    aircraft->SetActive(true);
    ASSERT_EQ(health->cd.Get(), detacher);

    Time::SetTimeScale(0.f); // paused: the delay runs in real time all the same
    w.RunFrames(3);
    EXPECT_FALSE(detacher->hasInitialized) << "0.05 s in";
    w.RunFrames(5);
    Time::SetTimeScale(1.f);
    ASSERT_TRUE(detacher->hasInitialized);
    EXPECT_EQ(cockpit->parent(), nullptr);
    EXPECT_EQ(detacher->origParent.Get(), &aircraft->transform());
    EXPECT_EQ(cockpit->transform().position(), Vec3(0.f));
    for (Entity* e : {cockpit, panel, dial, view}) EXPECT_EQ(e->layer(), 9) << e->Name();
    EXPECT_EQ(camera->cullingMask, 1 << 9);
    EXPECT_TRUE(camera->enabled()) << "the cockpit view is the selected mount";
    EXPECT_NEAR(glm::length(view->transform().localPosition() - mount->transform().localPosition()), 0.f, 1e-5f);

    aircraft->transform().SetEulerAngles(Vec3(-10, 75, 20));
    mount->transform().SetLocalEulerAngles(Vec3(0, -40, 0)); // the pilot looks left
    mount->SetActive(false);                                  // and then another view is chosen
    w.Frame();
    EXPECT_LT(Quaternion::Angle(cockpit->transform().rotation(), aircraft->transform().rotation()), 0.01f);
    EXPECT_LT(Quaternion::Angle(view->transform().localRotation(), mount->transform().localRotation()), 0.01f);
    EXPECT_FALSE(camera->enabled()) << "outside the cockpit view nothing draws the interior";

    health->health = 0;
    w.Frame();
    EXPECT_EQ(cockpit->parent(), aircraft) << "put back before the aircraft went";
    EXPECT_FALSE(cockpit->activeInHierarchy());
}

} // namespace
} // namespace vel
