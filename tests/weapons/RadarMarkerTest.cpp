// The HUD's box over the radar's tracked target, with its distance.
#include <gtest/gtest.h>

#include "WeaponsTestUtil.h"
#include "flight/SimpleOutputManager.h"
#include "platform/render/Camera.h"
#include "platform/render/Screen.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "weapons/WeaponDisplays.h"

namespace vel {
namespace {

// The output manager is the only link between radar and marker: the test writes the target and the
// aircraft's position there, runs one frame and reads the box. The case that shows the box comes
// first, so the next one also proves that a box already shown is taken down again.
TEST(RadarTargetMarker, BoxesTheTrackedTargetInFrontOfTheCameraWithItsDistance) {
    WeaponsWorld w;
    Screen::SetSize(1280, 720);
    Entity* cam = Entity::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>()->fieldOfView = 60;
    auto* som = Entity::Create("Services")->AddComponent<SimpleOutputManager>();
    Entity* hud = Entity::Create("HUD");
    hud->AddComponent<Canvas>();
    Entity* box = Entity::Create("Box", hud);
    box->AddComponent<RectTransform>()->sizeDelta = Vec2(60, 60);
    auto* range = Entity::Create("Range", box)->AddComponent<Text>();
    auto* marker = hud->AddComponent<RadarTargetMarker>();
    marker->marker = box;
    marker->rangeValue = range;
    Entity* bandit = Entity::Create("Bandit");
    w.Frame();

    struct Case {
        const char* what;
        bool tracked;
        Vec3 at;
        bool active;
        bool shown;
        const char* range;
    };
    const Case cases[] = {
        {"ahead and to the right", true, {300, 100, 1200}, true, true, "1251 m"},
        {"behind the camera", true, {0, 0, -800}, true, false, nullptr},
        {"switched off", true, {0, 0, 800}, false, false, nullptr},
        {"no target", false, {0, 0, 800}, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bandit->transform().SetPosition(c.at);
        bandit->SetActive(c.active);
        som->radarTrackedTarget = c.tracked ? &bandit->transform() : nullptr;
        // The aircraft is set apart from the camera so that the two distances differ: sqrt(300² +
        // 100² + 1210²) is 1250.6, shown as 1251, while from the camera it would be 1241.
        som->aircraftPosition = Vec3(0, 0, -10);
        w.Frame();
        EXPECT_EQ(box->activeSelf(), c.shown);
        // A hidden box has no position or text worth checking, which is why those cases carry a
        // null range.
        if (!c.shown) continue;
        Vec3 screen = cam->GetComponent<Camera>()->WorldToScreenPoint(c.at);
        Vec2 centre = box->GetComponent<RectTransform>()->position();
        EXPECT_NEAR(centre.x, screen.x, 0.01f);
        EXPECT_NEAR(centre.y, screen.y, 0.01f);
        EXPECT_EQ(range->text, c.range) << "from the aircraft 10 m behind the camera (1241 m from it)";
    }
}

} // namespace
} // namespace vel
