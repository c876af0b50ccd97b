/*
 * Builds small aircraft scenes in code, steps a TestWorld through frames and checks where the
 * cameras end up. Rig supplies the full set-up: a separate main camera, an aircraft, three mounts
 * below it and the switch that picks one for the main camera to follow. The last two tests need a
 * single mount, so they build their own aircraft and let that mount's rotation or offset settle.
 * Entities are set up before the first frame, and results are read after at least one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/CameraRig.h"
#include "flight/SimpleFlight.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "support/TestWorld.h"

using namespace vel;

namespace {
struct Rig {
    TestWorld world;
    MainCameraFollow* mcf = nullptr;
    Camera* mainCam = nullptr;
    Entity* aircraft = nullptr;
    AircraftInput* ai = nullptr;
    AircraftFlight* af = nullptr;
    SimpleCameraSwitch* sw = nullptr;
    MeshRenderer* body = nullptr;
    // In the order of the switch's index: currentCam 2 means mounts[2].
    std::vector<Camera*> mounts;

    // Three mounts: chase (fov 60), cockpit (fov 70, marked), orbit (fov 50).
    Rig() {
        Entity* cam = Entity::Create("Main Camera");
        cam->SetTag("MainCamera");
        mainCam = cam->AddComponent<Camera>();
        mcf = cam->AddComponent<MainCameraFollow>();
        aircraft = Entity::Create("Aircraft");
        ai = aircraft->AddComponent<AircraftInput>();
        af = aircraft->AddComponent<AircraftFlight>();
        body = Entity::Create("Body", aircraft)->AddComponent<MeshRenderer>();
        Entity* rig = Entity::Create("Rig", aircraft);
        mounts.push_back(Mount(rig, "Chase", {0, 3, -12}, 60.f));
        mounts.back()->entity().AddComponent<SimpleCamera>();
        mounts.push_back(Mount(rig, "Cockpit", {0, 0.8f, 2}, 70.f));
        mounts.back()->entity().AddComponent<LookCamera>()->isCockpitCam = true;
        mounts.push_back(Mount(rig, "Orbit", {0, 4, -20}, 50.f));
        mounts.back()->entity().AddComponent<OrbitCameraNew>();
        sw = rig->AddComponent<SimpleCameraSwitch>();
        sw->mainBodyMesh = body;
    }
    static Camera* Mount(Entity* rig, const char* name, Vec3 pos, float fov) {
        Entity* m = Entity::Create(name, rig);
        // Relative to the aircraft, since the rig entity gets no offset of its own: {0, 3, -12} is
        // 3 m up and 12 m behind.
        m->transform().SetLocalPosition(pos);
        auto* c = m->AddComponent<Camera>();
        c->fieldOfView = fov;
        return c;
    }
    void Frames(int n) { world.RunFrames(n); }
};
} // namespace

TEST(CameraRig, SwitchCyclesMountsAndTheMainCameraFollowsTheSelectedOne) {
    Rig r;
    r.Frames(1);
    EXPECT_EQ(r.mcf->cam2follow.Get(), r.mounts[0]);
    EXPECT_FLOAT_EQ(r.mainCam->fieldOfView, 60.f);
    EXPECT_TRUE(r.mounts[0]->entity().activeSelf());
    EXPECT_FALSE(r.mounts[1]->entity().activeSelf());
    EXPECT_FALSE(r.mounts[0]->enabled()) << "a mount's own camera does not render";
    // The position is compared after a second frame, while the followed mount and the field of
    // view are already right after the first.
    r.Frames(1);
    Vec3 chase = r.mounts[0]->transform().position();
    EXPECT_NEAR(Vector3::Distance(r.mainCam->transform().position(), chase), 0.f, 1e-4f);

    // A direct call takes effect at once: no frame runs between it and the checks that follow.
    r.sw->IndexCamera();
    EXPECT_EQ(r.mcf->cam2follow.Get(), r.mounts[1]);
    EXPECT_FLOAT_EQ(r.mainCam->fieldOfView, 70.f);
    EXPECT_FALSE(r.body->enabled()) << "the cockpit view hides the body";
    r.sw->IndexCamera();
    EXPECT_TRUE(r.body->enabled()) << "leaving the cockpit shows it again";
    EXPECT_EQ(r.sw->currentCam, 2);
    r.sw->IndexCamera();
    EXPECT_EQ(r.sw->currentCam, 0) << "from the last mount back to the first";
    EXPECT_TRUE(r.mounts[0]->entity().activeSelf());
    EXPECT_FALSE(r.mounts[2]->entity().activeSelf());
}

TEST(CameraRig, HoldingTheSwitchButtonStepsAboutEveryFifthOfASecond) {
    Rig r;
    r.Frames(1);
    r.ai->camSwitchInput = true;
    r.Frames(30); // 0.5 s
    // From mount 0, steps near 0.2 s and 0.4 s lead to 2. A further step at the press itself would
    // have wrapped round to 0.
    EXPECT_EQ(r.sw->currentCam, 2) << "two steps in half a second";
    r.ai->camSwitchInput = false;
    r.Frames(30); // the switch under way when the button was let go still completes
    // Read after the pending switch is done. The next 60 frames last 1 s, time for about five
    // steps, which would shift the index by two among three mounts.
    int settled = r.sw->currentCam;
    r.Frames(60);
    EXPECT_EQ(r.sw->currentCam, settled) << "no more steps once released";
}

TEST(CameraRig, OnDeathTheMainCameraStaysWhereItWas) {
    Rig r;
    r.Frames(2);
    Vec3 before = r.mainCam->transform().position();
    r.aircraft->BroadcastMessage("OnDeath");
    EXPECT_EQ(r.mcf->cam2follow.Get(), nullptr);
    // The jump makes any remaining follow visible: a camera still tied to a mount would move some
    // 500 m with the aircraft.
    r.aircraft->transform().SetPosition({500, 0, 0});
    r.Frames(2);
    EXPECT_EQ(r.mainCam->transform().position(), before);
}

TEST(CameraRig, LookCameraKeepsTheHorizonLevelOnlyInTheTwoAxisScheme) {
    for (bool triAxis : {false, true}) {
        TestWorld world;
        Entity* aircraft = Entity::Create("Aircraft");
        auto* ai = aircraft->AddComponent<AircraftInput>();
        ai->triAxis = triAxis;
        // The mount is a child with no rotation of its own, so unless its component counters the
        // bank it inherits the 40° roll.
        aircraft->transform().SetEulerAngles({0, 30, 40}); // banked
        Entity* mount = Entity::Create("Look", aircraft);
        mount->AddComponent<Camera>();
        mount->AddComponent<LookCameraNew>();
        world.RunFrames(120);
        float roll = mount->transform().eulerAngles().z;
        // Distance from zero roll in either direction: 359.8° counts as 0.2°, not as a large bank.
        float level = std::min(roll, 360.f - roll);
        SCOPED_TRACE(triAxis ? "three-axis" : "two-axis");
        if (triAxis) EXPECT_NEAR(roll, 40.f, 0.5f) << "banks with the aircraft";
        else EXPECT_LT(level, 0.5f) << "horizon stays level";
    }
}

TEST(CameraRig, OrbitCameraPullsBackWithSpeed) {
    float z[2];
    for (int i = 0; i < 2; ++i) {
        TestWorld world;
        Entity* aircraft = Entity::Create("Aircraft");
        aircraft->AddComponent<AircraftInput>();
        auto* af = aircraft->AddComponent<AircraftFlight>();
        af->spFraction = i == 0 ? 0.f : 1.f;
        Entity* mount = Entity::Create("Orbit", aircraft);
        mount->transform().SetLocalPosition({0, 4, -20});
        mount->AddComponent<Camera>();
        mount->AddComponent<OrbitCameraNew>()->preventCameraPenetraion = false;
        world.RunFrames(180);
        z[i] = mount->transform().localPosition().z;
    }
    // The runs differ in spFraction alone. Behind the aircraft z is negative, so a positive
    // difference means the faster run sits farther back, as with -20 and -23.
    EXPECT_NEAR(z[0] - z[1], 3.f, 0.01f);
}
