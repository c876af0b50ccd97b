// Pointer events through the event system: raycasts, clicks, hover, drags, groups.
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

// Counts the listener's calls through full clicks, through presses and releases that happen in
// different places, and with the button turned off by itself or by a group above it.
TEST_F(UIFixture, AClickOnAButtonCallsItsListenerOnce) {
    auto* img = ImageAt("Button", {100, 100}, {200, 80});
    auto* button = img->entity().AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Frame();

    Click({150, 140});
    EXPECT_EQ(clicks, 1);

    // Pressed on it, released beside it: no click.
    events->ProcessPointer({150, 140}, true);
    events->ProcessPointer({600, 600}, false);
    EXPECT_EQ(clicks, 1);

    // Pressed beside it, released on it: no click either.
    events->ProcessPointer({600, 600}, true);
    events->ProcessPointer({150, 140}, false);
    EXPECT_EQ(clicks, 1);

    button->interactable = false;
    Click({150, 140});
    EXPECT_EQ(clicks, 1);
    button->interactable = true;
    // The group sits on the canvas, an ancestor of the button, so the button's own flag stays true
    // and the block comes from above.
    auto* group = canvasEntity->AddComponent<CanvasGroup>();
    group->interactable = false;
    Click({150, 140});
    EXPECT_EQ(clicks, 1) << "a non-interactable group above turns the button off";
    group->interactable = true;
    Click({150, 140});
    EXPECT_EQ(clicks, 2);
}

// Builds the whole path from data: a pointer sample goes into the module, the frame turns it into
// a click on the button, and the binding in the scene text calls SetValue on the slider named by
// its path.
TEST_F(UIFixture, ClicksThroughTheUIModuleAndBindingsFromData) {
    UIModule ui;
    engine.AddModule(&ui);
    const char* scene = R"({"entities": [
      {"name": "C", "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}], "children": [
        {"name": "Go", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
           "anchoredPosition": [0, 0], "sizeDelta": [100, 100]},
          {"type": "Image"},
          {"type": "Button", "onClick": [{"target": "C/Bar", "type": "Slider", "op": "SetValue", "arg": 0.75}]}]},
        {"name": "Bar", "components": [{"type": "RectTransform"}, {"type": "Slider"}]}]},
      {"name": "ES", "components": [{"type": "EventSystem", "pixelDragThreshold": 5}]}]})";
    Scene* s = engine.scenes().LoadSceneText("Data", scene, LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    for (auto& i : s->issues()) ADD_FAILURE() << i.ToText();
    auto* bar = FindEntity("C/Bar")->GetComponent<Slider>();
    // Hover, press and release get a frame each, so the click is complete after the third.
    for (bool down : {false, true, false}) {
        ui.SetPointer({50, 50}, down);
        Frame();
    }
    EXPECT_FLOAT_EQ(bar->value(), 0.75f);
    EXPECT_TRUE(EventSystem::current()->IsPointerOverGameObject());
    engine.RemoveModule(&ui);
}

// Lays out images that overlap on two canvases and asks which one a point hits, then takes them
// out of the running one by one, each in a different way.
TEST_F(UIFixture, RaycastsFollowSortingGroupsAndTargets) {
    auto* low = ImageAt("Low", {0, 0}, {400, 400});
    Entity* topCanvas = Entity::Create("Top");
    topCanvas->AddComponent<RectTransform>();
    topCanvas->AddComponent<Canvas>()->sortingOrder = 5;
    auto* high = ImageAt("High", {100, 100}, {100, 100}, topCanvas);
    // A later sibling draws over an earlier one.
    auto* overlay = ImageAt("Over", {300, 300}, {50, 50});
    Frame();
    events->ProcessPointer({150, 150}, false);
    EXPECT_EQ(events->Raycast({150, 150}), &high->entity()) << "the higher sorting order wins";
    EXPECT_EQ(events->Raycast({320, 320}), &overlay->entity());
    EXPECT_EQ(events->Raycast({50, 50}), &low->entity());
    // The point lies in the low image (0 to 400) and in the high one (100 to 200) but not in the
    // one at 300 to 350, hence two hits.
    EXPECT_EQ(events->RaycastAll({150, 150}).size(), 2u);
    EXPECT_TRUE(events->IsPointerOverGameObject());

    events->ProcessPointer({1000, 1000}, false);
    EXPECT_FALSE(events->IsPointerOverGameObject());

    high->raycastTarget = false;
    EXPECT_EQ(events->Raycast({150, 150}), &low->entity());
    topCanvas->AddComponent<CanvasGroup>();
    high->raycastTarget = true;
    // The image's own flag is on again, so it is the group on its canvas that lets the ray through
    // to the low image.
    topCanvas->GetComponent<CanvasGroup>()->blocksRaycasts = false;
    EXPECT_EQ(events->Raycast({150, 150}), &low->entity());
    low->SetEnabled(false);
    overlay->entity().SetActive(false);
    // The three images are now out in three ways: one through its group, one as a disabled
    // component, one as an inactive entity. Nothing is left under the pointer.
    events->ProcessPointer({150, 150}, false);
    EXPECT_FALSE(events->IsPointerOverGameObject());
}

// The event system raycasts again only when something it looked at changed; a pointer that
// stays still still sees every change under it.
TEST_F(UIFixture, APointerThatStaysStillSeesEveryChangeUnderIt) {
    const Vec2 at(150, 150); // reference pixels and screen pixels alike at 1920x1080
    Entity* holder = &Rect("Holder", {0, 0}, {1000, 1000})->entity();
    auto* a = ImageAt("A", {100, 100}, {100, 100}, holder);
    auto* group = holder->AddComponent<CanvasGroup>();
    Entity* top = Entity::Create("Top");
    top->AddComponent<RectTransform>();
    auto* topCanvas = top->AddComponent<Canvas>();
    // The second canvas starts below the first, so its image can later grow under the point
    // without being hit, until the sorting order is raised.
    topCanvas->sortingOrder = -1;
    auto* cover = ImageAt("Cover", {0, 0}, {100, 100}, top); // clear of the point for now
    Frame();
    // Sends the same position each time, so a new answer can come only from a change in the scene
    // and not from a moved pointer.
    auto seen = [&] {
        events->ProcessPointer(at, false);
        return events->pointer().pointerCurrentRaycast.Get();
    };
    ASSERT_EQ(seen(), &a->entity());
    EXPECT_EQ(seen(), &a->entity()) << "nothing changed";
    struct Step {
        const char* what;
        std::function<void()> change;
        Entity* expected;
    } steps[] = {
        {"the image moves away", [&] { a->rectTransform()->anchoredPosition = {600, 600}; }, nullptr},
        {"its parent brings it back", [&] { holder->GetComponent<RectTransform>()->anchoredPosition = {-500, -500}; },
         &a->entity()},
        {"it stops taking raycasts", [&] { a->raycastTarget = false; }, nullptr},
        {"it takes them again", [&] { a->raycastTarget = true; }, &a->entity()},
        {"its group lets raycasts through", [&] { group->blocksRaycasts = false; }, nullptr},
        {"its group blocks them again", [&] { group->blocksRaycasts = true; }, &a->entity()},
        {"the lower canvas's image grows under the point", [&] { cover->rectTransform()->sizeDelta = {400, 400}; },
         &a->entity()},
        {"its canvas sorts above", [&] { topCanvas->sortingOrder = 5; }, &cover->entity()},
        {"and the image shrinks", [&] { cover->rectTransform()->sizeDelta = {100, 100}; }, &a->entity()},
        {"the image turns away from the point",
         [&] {
             // The pivot is the image's lower left corner, at (100, 100) on the screen. A quarter
             // turn counter-clockwise about it swings the image to x 0 to 100, clear of the point
             // at 150.
             a->rectTransform()->pivot = Vec2(0.f);
             a->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
         },
         nullptr},
        {"the screen halves", [&] {
             // The turn is undone first, so the smaller screen alone is what takes the image away
             // from the point.
             a->transform().SetLocalRotation(Quat(1, 0, 0, 0));
             Screen::SetSize(960, 540); // the canvas scales by half: the image covers 50..100
         },
         nullptr},
    };
    // The steps build on each other: each one starts from what the one before left behind, so
    // their order matters and a new step must suit the state at its place.
    for (auto& step : steps) {
        step.change();
        EXPECT_EQ(seen(), step.expected) << step.what;
    }

    // Changes to the trees themselves: what is added, switched off or destroyed under a still pointer.
    Screen::SetSize(1920, 1080);
    a->transform().SetLocalRotation(Quat(1, 0, 0, 0));
    a->rectTransform()->pivot = Vec2(0.5f);
    topCanvas->sortingOrder = -1;
    ASSERT_EQ(seen(), &a->entity());
    Entity* other = Entity::Create("Elsewhere"); // a tree with no canvas changes nothing
    EXPECT_EQ(seen(), &a->entity());
    auto* added = ImageAt("Added", {600, 600}, {100, 100}, holder); // where A is, in the moved holder
    EXPECT_EQ(seen(), &added->entity()) << "a later sibling added on top";
    added->entity().SetActive(false);
    EXPECT_EQ(seen(), &a->entity()) << "and switched off";
    Entity* third = Entity::Create("Third");
    third->AddComponent<RectTransform>();
    third->AddComponent<Canvas>()->sortingOrder = 9;
    auto* front = ImageAt("Front", {100, 100}, {100, 100}, third);
    EXPECT_EQ(seen(), &front->entity()) << "a new canvas sorted above";
    Destroy(third);
    // The destroyed canvas is checked for only after a frame has run.
    Frame();
    EXPECT_EQ(seen(), &a->entity()) << "and destroyed";
    other->SetActive(false);
    EXPECT_EQ(seen(), &a->entity());
}

// Logs the events of one drag from the source to the target and compares their order as a whole.
TEST_F(UIFixture, EnterExitDragAndDropReachTheirHandlers) {
    auto* source = ImageAt("Source", {0, 0}, {100, 100});
    auto* target = ImageAt("Target", {500, 0}, {100, 100});
    auto* st = source->entity().AddComponent<EventTrigger>();
    auto* tt = target->entity().AddComponent<EventTrigger>();
    std::vector<std::string> log;
    st->pointerEnter.AddListener([&] { log.push_back("enter"); });
    st->pointerExit.AddListener([&] { log.push_back("exit"); });
    st->pointerDown.AddListener([&] { log.push_back("down"); });
    st->beginDrag.AddListener([&] { log.push_back("begin"); });
    st->drag.AddListener([&] { log.push_back("drag"); });
    st->endDrag.AddListener([&] { log.push_back("end"); });
    st->pointerUp.AddListener([&] { log.push_back("up"); });
    st->pointerClick.AddListener([&] { log.push_back("click"); });
    // Only the drop is recorded for the target, so its own enter event does not appear in the log.
    tt->drop.AddListener([&] { log.push_back("drop"); });
    Frame();

    events->ProcessPointer({50, 50}, false);
    events->ProcessPointer({50, 50}, true);
    events->ProcessPointer({53, 50}, true); // under the drag threshold
    events->ProcessPointer({200, 50}, true);
    events->ProcessPointer({550, 50}, true);
    events->ProcessPointer({550, 50}, false);
    // The 3 pixel move adds nothing. The move to x = 200 leaves the source, which gives the exit
    // before the drag begins, and both far moves count as drags. The release gives up, drop and
    // end, with no click, since the press became a drag.
    std::vector<std::string> want = {"enter", "down", "exit", "begin", "drag", "drag", "up", "drop", "end"};
    EXPECT_EQ(log, want);
}

// Turns a 200 by 40 button about its centre at (600, 400) and checks that hits follow the turned
// shape and not the upright box around it.
TEST_F(UIFixture, ATurnedButtonIsHitInsideItsTurnedRectangleOnly) {
    auto* rt = Rect("Lever", {600, 400}, {200, 40});
    rt->pivot = Vec2(0.5f);
    rt->entity().AddComponent<Image>();
    auto* button = rt->entity().AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    rt->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
    Frame();

    // Stood up, the lever covers x 580 to 620 and y 300 to 500, so (600, 480) is on it and (680,
    // 400) is not.
    Click({600, 480}); // on the stood-up lever, well above where it lay
    EXPECT_EQ(clicks, 1);
    Click({680, 400}); // where it lay, beside it now
    EXPECT_EQ(clicks, 1);

    // At 45 degrees: along its length it is hit, across it not, though both points lie inside
    // the box around it.
    rt->transform().SetLocalRotation(Quaternion::Euler(0, 0, 45));
    // Both points are about 99 from the centre. The first lies along the bar, within its half
    // length of 100; the second lies across it, far beyond its half height of 20. The box reaches
    // about 85 each way, so an offset of 70 is inside it.
    Vec2 along(670, 470), across(670, 330);
    Vec4 box = rt->screenRect();
    for (Vec2 p : {along, across})
        ASSERT_TRUE(p.x > box.x && p.y > box.y && p.x < box.x + box.z && p.y < box.y + box.w);
    EXPECT_TRUE(RectangleContainsScreenPoint(*rt, along));
    EXPECT_FALSE(RectangleContainsScreenPoint(*rt, across));
    Vec2 local;
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*rt, along, nullptr, local));
    // In the bar's own axes the point lies on the length axis, 70 times the root of 2 from the
    // pivot, with nothing across.
    EXPECT_NEAR(local.x, 70 * std::sqrt(2.f), 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    EXPECT_EQ(events->Raycast(across), nullptr);
    Click(along);
    EXPECT_EQ(clicks, 2);
    Click(across);
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace vel
