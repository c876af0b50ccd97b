// The free-flight content: the scene loads clean, spawns the chosen aircraft, flies it and
// shows its state on the HUD; the throttle lever and the touch controls reach the flight
// inputs; each aircraft template builds clean with its camera rig and type record.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "awareness/NoticeBoard.h"
#include "cameras/CameraRig.h"
#include "cameras/Hud.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "flight/SimpleInput.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "missions/MissionData.h"
#include "missions/MissionManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/input/TouchControls.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/physics/RigidBody.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Procedural.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIModule.h"
#include "support/GameWorld.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// The order matters: the aircraft test builds them in this order and compares their speeds by
// index, 0 for Hawk, 1 for Falcon and 2 for Bison.
const char* const kTemplates[] = {"Hawk", "Falcon", "Bison"};

// A world of its own preferences with the aircraft launch option, when one is named.
TestWorldConfig Config(const std::string& aircraft = "") {
    TestWorldConfig c;
    // With an empty name the option is left out altogether, not set to an empty string, so the
    // game's own choice of aircraft is what gets tested.
    if (!aircraft.empty()) c.engine.launchOptions["aircraft"] = aircraft;
    return c;
}

// Puts each issue on its own indented line for a failure message; an empty list gives an empty
// string.
std::string IssuesText(const std::vector<LoadIssue>& issues) {
    std::string s;
    for (auto& i : issues) s += "\n  " + i.ToText();
    return s;
}

// Walks the tree depth first, parents before children. A destroyed entity is left out but its
// children are still visited, and inactive entities are included, since only the tag and
// destruction are checked.
void CollectTagged(Entity& e, std::string_view tag, std::vector<Entity*>& out) {
    if (!e.IsDestroyed() && e.CompareTag(tag)) out.push_back(&e);
    for (auto& c : e.children()) CollectTagged(*c, tag, out);
}

// Searches every loaded scene and returns all matches, so a second aircraft shows up in the count,
// which a search for a single entity would miss.
std::vector<Entity*> Tagged(Engine& engine, std::string_view tag) {
    std::vector<Entity*> out;
    for (Scene* s : engine.scenes().LoadedScenes())
        for (auto& r : s->roots()) CollectTagged(*r, tag, out);
    return out;
}

// Guards std::stoi, which throws on text that does not start with a number. Empty text, "-12" and
// "12.5" are all refused. The cast is needed because isdigit is undefined for negative char
// values.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

// The full game over the free-flight scene.
struct FlightRun : GameWorld {
    // Stays null when the world fails to start or the scene fails to load, so tests check it
    // before using anything else.
    Scene* scene = nullptr;
    explicit FlightRun(const std::string& aircraft) : GameWorld(Config(aircraft)) {
        if (!ok()) ADD_FAILURE() << error();
        else scene = engine.scenes().LoadSceneNow("FreeFlight");
    }
};

} // namespace

// ---------------------------------------------------------------- the scene

class FreeFlightScene : public ::testing::TestWithParam<const char*> {};

// Runs once for each launch choice. An empty parameter stands for no choice and expects the Hawk.
// The flight is first measured from positions, and those figures are then held against the output
// manager, the HUD and the camera.
TEST_P(FreeFlightScene, SpawnsTheChosenAircraftFliesItAndShowsItOnTheHud) {
    const std::string chosen = GetParam();
    const std::string expected = chosen.empty() ? "Hawk" : chosen;
    FlightRun run(chosen);
    ASSERT_NE(run.scene, nullptr) << IssuesText(run.engine.scenes().lastIssues());
    EXPECT_TRUE(run.scene->issues().empty()) << IssuesText(run.scene->issues());

    auto* spawner = FindObjectOfType<MissionManager>();
    ASSERT_NE(spawner, nullptr);
    ASSERT_TRUE(spawner->spawnableAircraft);
    ASSERT_EQ(spawner->spawnableAircraft->aircraftList.size(), 3u);
    EXPECT_EQ(spawner->spawnableAircraft->aircraftList.front().name, "Hawk")
        << "the trainer is flown unless another is asked for";
    // The spawner's own transform gives the start point and heading. Both are stored before the
    // flight, which is measured against them.
    const Vec3 start = spawner->transform().position();
    const Vec3 nose = spawner->transform().forward();

    // No input is given during these frames, so whatever the aircraft does comes from its starting
    // state.
    run.RunFrames(120);

    std::vector<Entity*> players = Tagged(run.engine, "PlayerAircraft");
    ASSERT_EQ(players.size(), 1u) << "exactly one player aircraft";
    Entity& aircraft = *players.front();
    EXPECT_EQ(aircraft.Name(), expected);
    auto* flight = aircraft.GetComponent<SimpleFlight>();
    ASSERT_NE(flight, nullptr);
    ASSERT_TRUE(flight->planeParameters);
    const SOplaneParameters& type = *flight->planeParameters;
    // Compares pointers, not values: the aircraft must use the shared record itself, found by
    // name, as in "Hawk" + "Parameters".
    EXPECT_EQ(flight->planeParameters.Get(),
              run.engine.scenes().GetAsset<SOplaneParameters>(expected + "Parameters"));

    // Two seconds of level flight along the spawn heading, above the stall speed all along.
    const float elapsed = 120 * run.frameTime();
    // The aircraft starts above the spawner by a height from its type record. Leaving that out
    // would count the height as drift.
    const Vec3 spawnedAt = start + Vec3(0, type.spawnHeight, 0);
    const Vec3 moved = aircraft.transform().position() - spawnedAt;
    // The dot product with the unit heading gives the distance flown forward, and what remains is
    // drift. With nose (0, 0, 1) and moved (0.3, 0, 200), along is 200 and the drift 0.3, within
    // the limit of 1.
    const float along = glm::dot(moved, nose);
    EXPECT_GT(along, type.ToStallSpeed * elapsed) << "it flew forward faster than it stalls";
    EXPECT_LT(along, type.topSpeed * elapsed);
    EXPECT_LT(glm::length(moved - nose * along), 1.f) << "no drift off the nose without input";
    EXPECT_TRUE(flight->inEffect) << "not stalled";

    auto* som = SimpleOutputManager::instance();
    ASSERT_NE(som, nullptr);
    // The average is taken over all 120 frames, including any that pass before the aircraft
    // appears. A tolerance of 5% leaves room for about five such frames at steady speed.
    EXPECT_NEAR(som->aircraftSpeed, along / elapsed, 0.05f * along / elapsed) << "the relay publishes the speed";
    EXPECT_FALSE(som->isStalling);

    // The HUD is wired to the output: three-digit speed, five-digit height above the sea.
    auto* hud = FindObjectOfType<SimpleHUD>();
    ASSERT_NE(hud, nullptr);
    ASSERT_TRUE(hud->speedValue && hud->heightValue && hud->headingText && hud->speedText && hud->heightText);
    const std::string speed = hud->speedValue->GetText();
    ASSERT_EQ(speed.size(), 3u) << speed;
    ASSERT_TRUE(AllDigits(speed)) << speed;
    // Leading zeros do no harm: "087" reads as 87. The margin of 1 allows for the fraction lost
    // when the speed is shown as a whole number.
    EXPECT_NEAR(std::stoi(speed), som->aircraftSpeed, 1.0f);
    // Needed because "000" would pass the length and digit checks.
    EXPECT_GE(std::stoi(speed), 10) << "a flight speed, not a placeholder";
    const std::string height = hud->heightValue->GetText();
    ASSERT_EQ(height.size(), 5u) << height;
    ASSERT_TRUE(AllDigits(height)) << height;
    EXPECT_NEAR(std::stoi(height), aircraft.transform().position().y, 1.0f) << "heights count from sea level";
    EXPECT_EQ(hud->speedText->GetText(), "(m/s)");
    EXPECT_EQ(hud->heightText->GetText(), "(mtr)");
    ASSERT_TRUE(hud->stallFlasher);
    EXPECT_EQ(hud->stallFlasher->flashText, "");
    EXPECT_TRUE(hud->crossHair && hud->horizonLine && hud->healthCircle);

    // The main camera rides the chase mount of the flown aircraft.
    auto* follow = MainCameraFollow::instance();
    ASSERT_NE(follow, nullptr);
    ASSERT_TRUE(follow->cam2follow);
    Camera* chase = follow->cam2follow.Get();
    // Being a child of this aircraft shows that the view is tied to the one just spawned and not
    // to a camera elsewhere in the scene.
    EXPECT_TRUE(chase->transform().IsChildOf(aircraft.transform())) << chase->entity().Path();
    EXPECT_NE(chase->GetComponent<SimpleCamera>(), nullptr);
    EXPECT_EQ(Camera::main(), follow->camera());
    EXPECT_LT(Vector3::Distance(follow->transform().position(), chase->transform().position()), 1e-3f);
}

// The lambda names the cases. GoogleTest does not accept an empty test name, so the empty
// parameter, whose first character is the terminator, becomes "Default".
INSTANTIATE_TEST_SUITE_P(Aircraft, FreeFlightScene, ::testing::Values("", "Falcon", "Bison"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "Default"); });

// ---------------------------------------------------------------- the controls

TEST(FreeFlightControls, TheThrottleLeverSetsTheThrottleWhileHeldAndShowsItOtherwise) {
    FlightRun run("");
    ASSERT_NE(run.scene, nullptr);
    run.RunFrames(10);
    auto* lever = FindObjectOfType<GuiThrottleSlider>();
    ASSERT_NE(lever, nullptr);
    auto* slider = lever->GetComponent<Slider>();
    auto* rect = lever->GetComponent<RectTransform>();
    ASSERT_TRUE(slider && rect);
    EXPECT_EQ(slider->direction, SliderDirection::BottomToTop);
    auto* sim = SimpleInputManager::instance();
    ASSERT_NE(sim, nullptr);
    EXPECT_FLOAT_EQ(sim->throttleAxis, 0.7f) << "the flight starts at cruise throttle";
    // Before it is touched the lever already matches the throttle, so it is being set from the
    // flight and not from a finger.
    EXPECT_NEAR(slider->value(), 0.7f, 1e-4f);

    // Drag the lever near its foot with a finger: the throttle follows it while held and stays
    // when let go. With no window the finger reaches the UI through the input module.
    Vec4 r = rect->screenRect();
    // The point is 15% up from the foot: on a lever 200 high, 30 above its lower edge. As the
    // slider runs from bottom to top, this asks for a low throttle, well away from the 0.7 it
    // starts at.
    Vec2 low(r.x + r.z * 0.5f, r.y + r.w * 0.15f);
    run.input()->PointerDown(0, low);
    run.RunFrames(5);
    EXPECT_TRUE(lever->isHeld);
    EXPECT_LT(sim->throttleAxis, 0.3f);
    run.input()->PointerUp(0, low);
    run.RunFrames(5);
    EXPECT_FALSE(lever->isHeld);
    // Stored after release and compared again 30 frames later, which shows that neither the lever
    // nor the throttle springs back.
    const float set = sim->throttleAxis;
    EXPECT_LT(set, 0.3f);
    run.RunFrames(30);
    EXPECT_FLOAT_EQ(sim->throttleAxis, set);
    EXPECT_NEAR(slider->value(), set, 1e-4f) << "the lever shows the throttle";
    auto* flight = FindObjectOfType<SimpleFlight>();
    ASSERT_NE(flight, nullptr);
    // The limit lies just under the cruise setting because the engine trails the lever, and only
    // 40 frames have passed since the finger went down. The check is for the direction of change,
    // not for a settled value.
    EXPECT_LT(flight->engineReponse, 0.65f) << "the engine spools down";
}

// Drives the controls with three separate pointer ids: 0 holds the stick, 1 holds fire at the same
// time, and 2 later taps the camera button. Holding two at once shows that one finger does not
// take over from the other.
TEST(FreeFlightControls, TouchSticksAndButtonsFeedTheFlightInputs) {
    FlightRun run("");
    ASSERT_NE(run.scene, nullptr);
    run.RunFrames(10);
    InputModule* input = run.input();
    ASSERT_NE(input, nullptr);
    auto find = [&](const char* path) -> Entity* { return run.scene->FindPath(path); };
    Entity* stick = find("HUD/FlightStick");
    Entity* fire = find("HUD/b_Fire");
    Entity* cam = find("HUD/b_CamSwitch");
    ASSERT_TRUE(stick && fire && cam);
    for (Entity* e : {stick, fire, cam}) EXPECT_EQ(e->tag(), kTouchControlTag) << e->Path();
    auto* joystick = stick->GetComponent<TouchJoystick>();
    auto* fireButton = fire->GetComponent<TouchButton>();
    auto* camButton = cam->GetComponent<TouchButton>();
    ASSERT_TRUE(joystick && fireButton && camButton);
    // Each control is drawn where it listens.
    for (TouchControl* c : std::initializer_list<TouchControl*>{joystick, fireButton, camButton}) {
        auto* image = c->GetComponent<Image>();
        ASSERT_NE(image, nullptr) << c->entity().Path();
        // Where a control is drawn and where it listens are stored separately, so changing one
        // alone would leave a button that does not answer where it is seen.
        EXPECT_EQ(c->GetComponent<RectTransform>()->anchoredPosition, c->position) << c->entity().Path();
        EXPECT_EQ(c->GetComponent<RectTransform>()->sizeDelta, c->size) << c->entity().Path();
    }

    // Right stick deflection banks right; the fire button holds fire.
    Vec2 centre = joystick->Rect().Center();
    ASSERT_TRUE(input->PointerDown(0, centre));
    // A move of one full radius to the right is full deflection, so roll must come close to 1. The
    // height is unchanged, so pitch must stay at 0.
    input->PointerMove(0, centre + Vec2(joystick->radius, 0));
    ASSERT_TRUE(input->PointerDown(1, fireButton->Rect().Center()));
    run.RunFrames(30);
    auto* sim = SimpleInputManager::instance();
    ASSERT_NE(sim, nullptr);
    EXPECT_GT(sim->rollAxis, 0.9f);
    EXPECT_NEAR(sim->pitchAxis, 0.f, 1e-3f);
    EXPECT_TRUE(sim->fireButton);
    auto* knob = stick->FindChild("Knob")->GetComponent<RectTransform>();
    auto* stickRect = stick->GetComponent<RectTransform>();
    // The difference between the two positions is compared, so the stick's own place on the screen
    // does not matter.
    EXPECT_NEAR(knob->position().x - stickRect->position().x, joystick->knobOffset().x, 0.5f)
        << "the knob is drawn under the finger";
    // Without this, the comparison above would also pass with a knob that had not moved and an
    // offset of 0.
    EXPECT_GT(joystick->knobOffset().x, 0.5f * joystick->radius);
    input->PointerUp(0, centre);
    input->PointerUp(1, fireButton->Rect().Center());
    run.RunFrames(2);
    EXPECT_NEAR(knob->position().x, stickRect->position().x, 0.5f) << "and springs back with the stick";

    // A tap on the camera button moves the view to the cockpit.
    auto* rig = FindObjectOfType<SimpleCameraSwitch>();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->currentCam, 0);
    ASSERT_TRUE(input->PointerDown(2, camButton->Rect().Center()));
    // The button stays down for three frames, yet the view may move by one step only: from camera
    // 0 to camera 1, and still there 30 frames after release.
    run.RunFrames(3);
    input->PointerUp(2, camButton->Rect().Center());
    run.RunFrames(30);
    EXPECT_FALSE(sim->fireButton);
    EXPECT_EQ(rig->currentCam, 1);
    ASSERT_TRUE(rig->mainBodyMesh);
    EXPECT_FALSE(rig->mainBodyMesh->enabled()) << "the cockpit view hides the body";
}

// ---------------------------------------------------------------- the aircraft

TEST(FreeFlightAircraft, EachTemplateBuildsCleanWithItsRigAndRecord) {
    // Builds the templates in a plain TestWorld with one new scene, so what is found on them comes
    // from the templates and not from the free-flight scene.
    TestWorld world(Config());
    Engine& engine = world.engine;
    engine.scenes().CreateScene("Hangar");
    std::vector<Entity*> built;
    for (const char* name : kTemplates) {
        SCOPED_TRACE(name);
        Entity* e = engine.scenes().Instantiate(name, Vec3(0.f), Quat(1, 0, 0, 0));
        ASSERT_NE(e, nullptr);
        // Read straight after each Instantiate, because the issues belong to the latest load and
        // the next template would replace them.
        EXPECT_TRUE(engine.scenes().lastIssues().empty()) << IssuesText(engine.scenes().lastIssues());
        EXPECT_EQ(e->tag(), "PlayerAircraft");
        EXPECT_NE(e->GetComponent<SimpleInput>(), nullptr);
        EXPECT_NE(e->GetComponent<SimpleRelay>(), nullptr);
        EXPECT_NE(e->GetComponent<RigidBody>(), nullptr);
        EXPECT_NE(e->GetComponent<NetworkView>(), nullptr);
        auto* flight = e->GetComponent<SimpleFlight>();
        ASSERT_NE(flight, nullptr);
        ASSERT_TRUE(flight->planeParameters);
        const SOplaneParameters& p = *flight->planeParameters;
        // This keeps the stall speed below about 47% of top speed: with a top speed of 300, cruise
        // is 210, so the stall speed must be under 140.
        EXPECT_GT(0.7f * p.topSpeed, 1.5f * p.ToStallSpeed) << "cruises well above the stall at 0.7 throttle";
        built.push_back(e);
    }
    // A frame runs between building and inspecting, so the components can start before their rigs
    // are read.
    world.Frame();
    for (Entity* e : built) {
        SCOPED_TRACE(e->Name());
        auto switches = e->GetComponentsInChildren<SimpleCameraSwitch>();
        ASSERT_EQ(switches.size(), 1u);
        SimpleCameraSwitch& rig = *switches.front();
        // The order of the mounts is part of the rule, since the camera switch picks them by
        // index: 0 is chase, 1 is cockpit and 2 is orbit. The touch test relies on 1 being the
        // view that hides the body.
        ASSERT_EQ(rig.myCameras.size(), 3u) << "chase, cockpit and orbit mounts";
        for (auto& c : rig.myCameras) ASSERT_TRUE(c);
        EXPECT_NE(rig.myCameras[0]->GetComponent<SimpleCamera>(), nullptr);
        auto* cockpit = rig.myCameras[1]->GetComponent<LookCamera>();
        ASSERT_NE(cockpit, nullptr);
        EXPECT_TRUE(cockpit->isCockpitCam);
        EXPECT_NE(rig.myCameras[2]->GetComponent<OrbitCameraNew>(), nullptr);
        EXPECT_LT(rig.myCameras[0]->transform().localPosition().z, 0.f) << "the chase view sits behind";
        EXPECT_GT(rig.myCameras[0]->transform().localPosition().y, 0.f) << "and above";
        ASSERT_TRUE(rig.mainBodyMesh);
        EXPECT_EQ(rig.mainBodyMesh->entity().Name(), "Body");
        EXPECT_EQ(rig.mainBodyMesh->entity().parent(), e);
    }
    // The three types fly differently: trainer slowest, fast jet fastest.
    auto speedOf = [&](int i) { return built[i]->GetComponent<SimpleFlight>()->planeParameters->topSpeed; };
    // The indices are safe to use here, since a failed ASSERT while building would have ended the
    // test with fewer than three. The order is Hawk, then Bison, then Falcon.
    EXPECT_LT(speedOf(0), speedOf(2));
    EXPECT_LT(speedOf(2), speedOf(1));
}

// Compares two sources for the same ground, the terrain's sampled height and a physics ray cast
// straight down. If they disagreed, aircraft would strike hills where none are drawn, or pass
// through those that are.
TEST(FreeFlightGround, RaysMeetTheHillsWhereTheyAreDrawn) {
    FlightRun run("");
    ASSERT_NE(run.scene, nullptr);
    run.Frame();
    auto* terrain = FindObjectOfType<Terrain>();
    ASSERT_NE(terrain, nullptr);
    Vec3 centre = terrain->transform().position();
    int hits = 0;
    for (Vec3 offset : {Vec3(0, 0, 0), Vec3(400, 0, -300), Vec3(-700, 0, 500)}) {
        // Each probe starts 2000 above the terrain's origin, and the ray is 5000 long, so it can
        // reach 3000 below that origin.
        Vec3 above = centre + offset + Vec3(0, 2000, 0);
        float ground = terrain->SampleHeight(above);
        if (ground <= 1.f) continue; // sea here
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(above, Vec3(0, -1, 0), hit, 5000.f));
        // With a sampled height of 120, the ray must meet the ground between 118 and 122.
        EXPECT_NEAR(hit.point.y, ground, 2.f) << "at " << offset.x << ", " << offset.z;
        ++hits;
    }
    // Probes over the sea are skipped, so without this count the test would pass even if no point
    // had been compared.
    EXPECT_GT(hits, 0) << "the island has land under at least one probe";
}
