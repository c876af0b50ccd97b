// Rectangles: anchors, pivots and the canvas scaler give the right screen corners.
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

struct LayoutCase {
    const char* what;
    Vec2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Vec4 expected1080; // min x, min y, width, height at 1920x1080
    Vec4 expected720;  // at 1280x720 (scale 2/3)
};

class Layout : public UIFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, WorldCornersAtTwoResolutions) {
    const LayoutCase& c = GetParam();
    Entity* e = Entity::Create("R", canvasEntity);
    auto* rt = e->AddComponent<RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->sizeDelta = c.sizeDelta;
    rt->anchoredPosition = c.anchoredPosition;
    for (auto [w, h, want] : {std::tuple{1920, 1080, c.expected1080}, std::tuple{1280, 720, c.expected720}}) {
        Screen::SetSize(w, h);
        auto k = rt->GetWorldCorners();
        EXPECT_NEAR(k[0].x, want.x, 1e-3) << c.what << " at " << w;
        EXPECT_NEAR(k[0].y, want.y, 1e-3) << c.what << " at " << w;
        EXPECT_NEAR(k[2].x, want.x + want.z, 1e-3) << c.what << " at " << w;
        EXPECT_NEAR(k[2].y, want.y + want.w, 1e-3) << c.what << " at " << w;
        EXPECT_NEAR(k[1].x, k[0].x, 1e-4); // upper left above lower left
        EXPECT_NEAR(k[1].y, k[2].y, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, Layout,
    ::testing::Values(
        LayoutCase{"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0},
                   {860, 490, 200, 100}, {1280 / 2.f - 200 / 3.f, 360 - 100 / 3.f, 400 / 3.f, 200 / 3.f}},
        LayoutCase{"top right, pivot corner", {1, 1}, {1, 1}, {1, 1}, {300, 120}, {-20, -10},
                   {1600, 950, 300, 120}, {1280 - 320 * 2 / 3.f, 720 - 130 * 2 / 3.f, 200, 80}},
        LayoutCase{"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-100, -60}, {0, 0},
                   {50, 30, 1820, 1020}, {50 * 2 / 3.f, 20, 1280 - 100 * 2 / 3.f, 680}},
        LayoutCase{"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 80}, {0, 40},
                   {0, 40, 1920, 80}, {0, 40 * 2 / 3.f, 1280, 80 * 2 / 3.f}},
        LayoutCase{"pivot offset", {0, 0.5f}, {0, 0.5f}, {0.25f, 0.75f}, {400, 200}, {100, 0},
                   {0, 390, 400, 200}, {0, 260, 400 * 2 / 3.f, 400 / 3.f}}),
    [](const auto& info) {
        std::string n = info.param.what;
        std::erase_if(n, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return n;
    });

TEST_F(UIFixture, NestedRectanglesScalesAndPositions) {
    auto* panel = Rect("Panel", {100, 100}, {800, 400});
    panel->transform().SetLocalScale(Vec3(0.5f, 0.5f, 1.f));
    auto* child = Rect("Child", {0, 0}, {100, 100}, &panel->entity());
    child->anchorMin = child->anchorMax = Vec2(1.f); // upper right corner of the panel
    child->pivot = Vec2(1.f);
    auto k = child->GetWorldCorners();
    // Panel: (100,100) to (100+400, 100+200) after the half scale about its lower-left pivot.
    EXPECT_NEAR(k[2].x, 500, 1e-3);
    EXPECT_NEAR(k[2].y, 300, 1e-3);
    EXPECT_NEAR(k[0].x, 450, 1e-3);
    EXPECT_NEAR(child->lossyScale().x, 0.5f, 1e-6);

    child->SetPosition(Vec2(200, 150)); // moves the pivot there on screen
    EXPECT_NEAR(child->position().x, 200, 1e-3);
    EXPECT_NEAR(child->position().y, 150, 1e-3);
    child->SetLocalPosition(Vec3(0, 0, 0)); // onto the parent's pivot
    EXPECT_NEAR(child->position().x, panel->position().x, 1e-3);

    child->SetSizeWithCurrentAnchors(0, 60);
    EXPECT_NEAR(child->size().x, 60, 1e-4);
}

TEST_F(UIFixture, ScreenPointsToLocalPointsAndBack) {
    Screen::SetSize(1280, 720);
    auto* r = Rect("R", {300, 300}, {600, 300});
    r->pivot = Vec2(0.5f, 0.5f); // the rectangle now sits half its size lower and left
    Vec2 local;
    Vec4 s = r->screenRect();
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*r, Vec2(s.x + s.z / 2, s.y + s.w / 2), nullptr, local));
    EXPECT_NEAR(local.x, 0, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*r, Vec2(s.x, s.y), nullptr, local));
    EXPECT_NEAR(local.x, -300, 1e-3) << "local units are reference pixels";
    EXPECT_NEAR(local.y, -150, 1e-3);
    EXPECT_TRUE(RectangleContainsScreenPoint(*r, Vec2(s.x + 1, s.y + 1)));
    EXPECT_FALSE(RectangleContainsScreenPoint(*r, Vec2(s.x - 1, s.y + 1)));

    // A camera-space canvas fills its camera's viewport.
    Entity* camE = Entity::Create("Cam");
    auto* cam = camE->AddComponent<Camera>();
    cam->rect = Vec4(0.5f, 0.f, 0.5f, 1.f);
    auto* canvas = canvasEntity->GetComponent<Canvas>();
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    auto* full = Rect("Full", {0, 0}, {0, 0});
    full->anchorMax = Vec2(1.f);
    EXPECT_NEAR(full->screenRect().x, 640, 1e-3);
    EXPECT_NEAR(full->screenRect().z, 640, 1e-3);
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*full, Vec2(640, 0), cam, local));
    EXPECT_NEAR(local.x, 0, 1e-3);
}

TEST_F(UIFixture, ScalerMatchesWidthHeightOrConstant) {
    auto* scaler = canvasEntity->GetComponent<CanvasScaler>();
    auto* canvas = canvasEntity->GetComponent<Canvas>();
    Screen::SetSize(960, 1080);
    scaler->matchWidthOrHeight = 0;
    EXPECT_NEAR(canvas->scaleFactor(), 0.5f, 1e-5);
    scaler->matchWidthOrHeight = 1;
    EXPECT_NEAR(canvas->scaleFactor(), 1.f, 1e-5);
    scaler->matchWidthOrHeight = 0.5f;
    EXPECT_NEAR(canvas->scaleFactor(), std::sqrt(0.5f), 1e-5);
    scaler->uiScaleMode = ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 2;
    EXPECT_NEAR(canvas->scaleFactor(), 2.f, 1e-6);
}

// Turns about the view axis: a bar on its centre pivot, stood up by a quarter turn.
TEST_F(UIFixture, ATurnedRectangleTurnsItsCornersAboutThePivot) {
    auto* bar = Rect("Bar", {500, 300}, {200, 20});
    bar->pivot = Vec2(0.5f);
    bar->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
    EXPECT_NEAR(bar->screenAngle(), 90, 1e-3);
    auto k = bar->GetWorldCorners();
    // Counter-clockwise: the bar's own lower left goes to the lower right of the stood-up bar.
    Vec2 want[4] = {{510, 200}, {490, 200}, {490, 400}, {510, 400}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(k[i].x, want[i].x, 1e-3) << "corner " << i;
        EXPECT_NEAR(k[i].y, want[i].y, 1e-3) << "corner " << i;
    }
    Vec4 s = bar->screenRect();
    EXPECT_NEAR(s.x, 490, 1e-3);
    EXPECT_NEAR(s.y, 200, 1e-3);
    EXPECT_NEAR(s.z, 20, 1e-3);
    EXPECT_NEAR(s.w, 200, 1e-3);
    EXPECT_NEAR(bar->position().x, 500, 1e-4) << "the pivot stays put";
    Vec4 u = bar->unrotatedScreenRect();
    EXPECT_NEAR(u.z, 200, 1e-3);
    EXPECT_NEAR(u.x, 400, 1e-3);

    // Any angle: the bottom edge runs along the quaternion's turned x axis, a world rotation set
    // under an unturned canvas reads the same, and the corners keep their distances.
    bar->transform().SetRotation(Quaternion::Euler(0, 0, -30));
    EXPECT_NEAR(bar->screenAngle(), -30, 1e-3);
    k = bar->GetWorldCorners();
    Vec3 x = Quaternion::Euler(0, 0, -30) * Vec3(1, 0, 0);
    Vec2 bottom = Vec2(k[3]) - Vec2(k[0]), side = Vec2(k[1]) - Vec2(k[0]);
    EXPECT_NEAR(bottom.x, 200 * x.x, 1e-3);
    EXPECT_NEAR(bottom.y, 200 * x.y, 1e-3);
    EXPECT_NEAR(glm::dot(bottom, side), 0, 1e-2);
    EXPECT_NEAR(glm::length(side), 20, 1e-3);
    Vec2 centre = (Vec2(k[0]) + Vec2(k[2])) * 0.5f;
    EXPECT_NEAR(centre.x, 500, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);

    // A tilt about x alone does not turn it on screen.
    bar->transform().SetLocalRotation(Quaternion::Euler(40, 0, 0));
    EXPECT_EQ(bar->screenAngle(), 0.f);
    EXPECT_NEAR(bar->screenRect().z, 200, 1e-3);
}

TEST_F(UIFixture, ChildrenTurnWithTheirParentAboutItsPivot) {
    Screen::SetSize(1280, 720); // canvas scale 2/3: the turn and the scale compose
    const float k = 2 / 3.f;
    auto* panel = Rect("Panel", {600, 450}, {400, 200});
    panel->pivot = Vec2(0.5f);
    auto* badge = Rect("Badge", {0, 0}, {100, 50}, &panel->entity());
    badge->anchorMin = badge->anchorMax = Vec2(1.f); // the panel's upper right corner
    badge->pivot = Vec2(1.f);
    panel->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));

    // Unturned the badge's pivot is (200, 100) from the panel's; a quarter turn takes it to (-100, 200).
    Vec2 pp = panel->position();
    EXPECT_NEAR(pp.x, 600 * k, 1e-3);
    EXPECT_NEAR(pp.y, 450 * k, 1e-3);
    EXPECT_NEAR(badge->position().x, pp.x - 100 * k, 1e-3);
    EXPECT_NEAR(badge->position().y, pp.y + 200 * k, 1e-3);
    EXPECT_NEAR(badge->screenAngle(), 90, 1e-3);
    auto c = badge->GetWorldCorners();
    // The badge's lower left, (-100, -50) from its pivot, turns to (50, -100).
    EXPECT_NEAR(c[0].x, badge->position().x + 50 * k, 1e-3);
    EXPECT_NEAR(c[0].y, badge->position().y - 100 * k, 1e-3);
    EXPECT_NEAR(badge->screenRect().z, 50 * k, 1e-3);
    EXPECT_NEAR(badge->screenRect().w, 100 * k, 1e-3);

    // Its own turn adds to the parent's: turned back, it is upright again where it was.
    badge->transform().SetLocalRotation(Quaternion::Euler(0, 0, -90));
    EXPECT_NEAR(badge->screenAngle(), 0, 1e-3);
    c = badge->GetWorldCorners();
    EXPECT_NEAR(c[2].x, pp.x - 100 * k, 1e-3);
    EXPECT_NEAR(c[2].y, pp.y + 200 * k, 1e-3);
    EXPECT_NEAR(c[0].x, pp.x - 200 * k, 1e-3);
    EXPECT_NEAR(c[0].y, pp.y + 150 * k, 1e-3);

    // Placing on screen under a turned parent lands where asked; local points come back.
    badge->SetPosition(Vec2(300, 200));
    EXPECT_NEAR(badge->position().x, 300, 1e-3);
    EXPECT_NEAR(badge->position().y, 200, 1e-3);
    Vec2 local;
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*panel, pp + Vec2(-10, 150) * k, nullptr, local));
    EXPECT_NEAR(local.x, 150, 1e-3) << "the panel's +x points up the screen";
    EXPECT_NEAR(local.y, 10, 1e-3);
}

} // namespace
} // namespace vel
