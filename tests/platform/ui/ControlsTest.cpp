// Toggles and groups, sliders, drop-downs, input fields and scroll views.
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

// Three toggles share a group, and clicks and direct calls try to break its rule that one stays
// on. The rule is then lifted with allowSwitchOff and the same click is tried again.
TEST_F(UIFixture, TogglesInAGroupKeepOneOn) {
    Entity* groupE = Entity::Create("Group", canvasEntity);
    auto* groupRect = groupE->AddComponent<RectTransform>();
    // Anchors from 0 to 1 with no extra size stretch the group over the whole canvas, so the
    // children's positions are canvas positions: the toggles cover x 0 to 100, 200 to 300 and 400
    // to 500, and the clicks at 50, 250 and 450 hit one each.
    groupRect->anchorMin = Vec2(0.f);
    groupRect->anchorMax = Vec2(1.f);
    groupRect->sizeDelta = Vec2(0.f);
    auto* group = groupE->AddComponent<ToggleGroup>();
    Toggle* t[3];
    Image* checks[3];
    for (int i = 0; i < 3; ++i) {
        auto* img = ImageAt(("T" + std::to_string(i)).c_str(), {i * 200.f, 0}, {100, 100}, groupE);
        checks[i] = ImageAt("Check", {10, 10}, {20, 20}, &img->entity());
        t[i] = img->entity().AddComponent<Toggle>();
        t[i]->graphic = checks[i];
        t[i]->SetGroup(group);
    }
    int changes = 0;
    t[0]->onValueChanged.AddListener([&](bool) { ++changes; });
    Frame();
    EXPECT_TRUE(t[0]->isOn()) << "a group that cannot be all off starts with one on";
    EXPECT_EQ(group->ActiveToggles().size(), 1u);

    Click({250, 50});
    EXPECT_TRUE(t[1]->isOn());
    EXPECT_FALSE(t[0]->isOn());
    EXPECT_FALSE(checks[0]->enabled());
    EXPECT_TRUE(checks[1]->enabled());
    Click({250, 50}); // the one that is on stays on
    EXPECT_TRUE(t[1]->isOn());
    // Switching off from code is refused just like the click, as long as the group must keep one
    // on.
    t[1]->SetIsOn(false);
    EXPECT_TRUE(t[1]->isOn());
    EXPECT_EQ(group->ActiveToggles().size(), 1u);
    EXPECT_EQ(changes, 2); // on at the start, off at the click

    group->allowSwitchOff = true;
    Click({250, 50});
    EXPECT_FALSE(group->AnyTogglesOn());
    // Toggle 2 goes on from an all-off group, then toggle 0 goes on and pushes it off again, so
    // exactly one is left although all off is now allowed.
    Click({450, 50});
    Click({50, 50});
    EXPECT_EQ(group->ActiveToggles(), std::vector<Toggle*>{t[0]});
}

// The track runs from x = 100 to 1100, so a pointer at x gives (x - 100) / 1000 of the range: 350
// gives 25 and 850 gives 75 out of 100.
TEST_F(UIFixture, SliderReportsPointerDownAndUpAndFollowsThePointer) {
    auto* rt = Rect("Slider", {100, 100}, {1000, 40});
    auto* fill = Rect("Fill", {0, 0}, {0, 0}, &rt->entity());
    // The slider shows its value by moving the fill's right anchor, which starts at 0 here; the
    // upper anchor of 1 keeps the fill as high as the track.
    fill->anchorMax = Vec2(0.f, 1.f);
    ImageAt("Background", {0, 0}, {1000, 40}, &rt->entity());
    auto* slider = rt->entity().AddComponent<Slider>();
    slider->minValue = 0;
    slider->maxValue = 100;
    slider->fillRect = fill;
    int downs = 0, ups = 0;
    std::vector<float> values;
    slider->onPointerDown.AddListener([&] { ++downs; });
    slider->onPointerUp.AddListener([&] { ++ups; });
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    Frame();

    events->ProcessPointer({350, 120}, false);
    events->ProcessPointer({350, 120}, true);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_NEAR(slider->value(), 25, 1e-3);
    EXPECT_NEAR(fill->anchorMax.x, 0.25f, 1e-5);
    events->ProcessPointer({850, 300}, true); // dragging keeps following along x
    EXPECT_NEAR(slider->value(), 75, 1e-3);
    // Far past the right end the value stops at the maximum. The release at the same place reports
    // no further value, which is why the list below has three entries.
    events->ProcessPointer({5000, 300}, true);
    EXPECT_FLOAT_EQ(slider->value(), 100);
    events->ProcessPointer({5000, 300}, false);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(values, (std::vector<float>{25, 75, 100}));

    slider->wholeNumbers = true;
    slider->maxValue = 10;
    // With whole numbers asked for, 3.6 is rounded to the nearest one and not cut down to 3.
    slider->SetValue(3.6f);
    EXPECT_FLOAT_EQ(slider->value(), 4);
    slider->interactable = false;
    // This click would set 5 on the new range of 0 to 10 if the slider still took input, so the
    // old 4 shows that it was ignored.
    Click({600, 120});
    EXPECT_EQ(downs, 1);
    EXPECT_FLOAT_EQ(slider->value(), 4);
}

// Opens the list with a click, picks an entry by clicking the middle of its rectangle, then opens
// it again and clicks elsewhere, which has to close it and keep the value.
TEST_F(UIFixture, DropdownOpensPicksAndCloses) {
    auto* img = ImageAt("Drop", {100, 800}, {300, 60});
    auto* caption = Rect("Caption", {0, 0}, {300, 60}, &img->entity())->entity().AddComponent<Text>();
    auto* drop = img->entity().AddComponent<Dropdown>();
    drop->options = {"Low", "Medium", "High"};
    drop->captionText = caption;
    int picked = -1;
    drop->onValueChanged.AddListener([&](int v) { picked = v; });
    Frame();
    EXPECT_EQ(caption->text, "Low");

    Click({150, 830});
    ASSERT_TRUE(drop->expanded());
    auto items = drop->items();
    ASSERT_EQ(items.size(), 3u);
    // The list opens below the drop-down; pick the third item by clicking it.
    Vec4 r = items[2]->GetComponent<RectTransform>()->screenRect();
    // A screen rectangle holds x, y, width and height from the lower left, so y + w is the item's
    // top edge. It may not lie above the drop-down's lower edge at 800, give or take a pixel.
    EXPECT_LT(r.y + r.w, 800.f + 1);
    Click({r.x + r.z / 2, r.y + r.w / 2});
    EXPECT_EQ(picked, 2);
    EXPECT_EQ(drop->value(), 2);
    EXPECT_EQ(caption->text, "High");
    EXPECT_FALSE(drop->expanded());
    Frame();

    Click({150, 830});
    ASSERT_TRUE(drop->expanded());
    Click({1500, 200}); // beside the list
    EXPECT_FALSE(drop->expanded());
    EXPECT_EQ(drop->value(), 2);
}

// Sends text and keys through the event system, which hands them to the focused field, and
// compares the stored text, the shown label and the text reported at the end of an edit.
TEST_F(UIFixture, InputFieldTakesTextKeysPasswordsAndEndsEditing) {
    auto* img = ImageAt("Field", {100, 100}, {400, 60});
    auto* label = Rect("Text", {0, 0}, {400, 60}, &img->entity())->entity().AddComponent<Text>();
    auto* hint = ImageAt("Hint", {0, 0}, {400, 60}, &img->entity());
    auto* field = img->entity().AddComponent<InputField>();
    field->textComponent = label;
    field->placeholder = hint;
    std::vector<std::string> ended;
    field->onEndEdit.AddListener([&](std::string s) { ended.push_back(s); });
    Frame();
    EXPECT_TRUE(hint->enabled());

    events->ProcessText("ignored before focus");
    EXPECT_EQ(field->text(), "");
    Click({200, 130});
    EXPECT_TRUE(field->isFocused());
    EXPECT_FALSE(hint->enabled());
    events->ProcessText("pilot");
    // Two steps left from the end of "pilot" put the caret at 3, between "l" and "o", so the next
    // letter goes in there.
    events->ProcessKey(UIKey::Left);
    events->ProcessKey(UIKey::Left);
    events->ProcessText("ö");
    EXPECT_EQ(field->text(), "pilöot");
    // The caret counts characters, not bytes: "ö" takes two bytes in UTF-8 but moves it from 3 to
    // 4. Backspace then removes the "ö" before the caret and Delete the "o" after it.
    EXPECT_EQ(field->caretPosition(), 4);
    events->ProcessKey(UIKey::Backspace);
    events->ProcessKey(UIKey::Delete);
    EXPECT_EQ(field->text(), "pilt");
    EXPECT_EQ(label->text, "pilt");

    field->contentType = ContentType::Password;
    events->ProcessKey(UIKey::End);
    events->ProcessText("42");
    // The label masks each of the six characters, while the end of the edit below reports the real
    // text.
    EXPECT_EQ(label->text, "******");
    events->ProcessKey(UIKey::Return);
    EXPECT_EQ(ended, std::vector<std::string>{"pilt42"});
    EXPECT_FALSE(field->isFocused());

    field->contentType = ContentType::IntegerNumber;
    field->characterLimit = 8;
    field->SetText("");
    Click({200, 130});
    // The letter and the point are dropped, which leaves "-1234567890"; the limit of 8 then keeps
    // "-1234567", the minus sign counted.
    events->ProcessText("-12a3.4567890");
    EXPECT_EQ(field->text(), "-1234567");
    Click({1500, 900}); // clicking elsewhere ends the edit too
    EXPECT_EQ(ended.back(), "-1234567");
}

TEST_F(UIFixture, ScrollRectDragsWithinItsBoundsAndMasksClip) {
    auto* view = ImageAt("View", {100, 100}, {400, 300});
    view->entity().AddComponent<Mask>();
    auto* content = Rect("Content", {0, 0}, {400, 900}, &view->entity());
    // Anchor and pivot at the upper left pin the content's top to the view's top at y = 400. Being
    // 900 high, it reaches down to -500, with the item on its lowest 100.
    content->anchorMin = content->anchorMax = Vec2(0.f, 1.f);
    content->pivot = Vec2(0.f, 1.f);
    auto* item = ImageAt("Item", {0, 0}, {400, 100}, &content->entity()); // the bottom of the content
    auto* scroll = view->entity().AddComponent<ScrollRect>();
    scroll->content = content;
    scroll->horizontal = false;
    Frame();
    EXPECT_NEAR(scroll->normalizedPosition().y, 1.f, 1e-4) << "starts at the top";
    EXPECT_NE(events->Raycast({200, 150}), &item->entity()) << "outside the mask";

    events->ProcessPointer({200, 150}, false);
    events->ProcessPointer({200, 150}, true);
    events->ProcessPointer({200, 450}, true); // drag the content up by 300
    events->ProcessPointer({200, 450}, false);
    // The content is 600 higher than the view, so a drag of 300 covers half the way and the
    // position falls from 1 to 0.5.
    EXPECT_NEAR(scroll->normalizedPosition().y, 0.5f, 1e-3);
    events->ProcessPointer({200, 150}, true);
    events->ProcessPointer({200, 1000}, true); // far past the end: clamped at the bottom
    events->ProcessPointer({200, 1000}, false);
    // At the bottom the content has moved up by 600 and starts at y = 100, so the item now covers
    // 100 to 200 and the point at 150 hits it.
    EXPECT_NEAR(scroll->normalizedPosition().y, 0.f, 1e-3);
    EXPECT_EQ(events->Raycast({200, 150}), &item->entity()) << "scrolled into view";
    scroll->SetNormalizedPosition(Vec2(0.f, 1.f));
    EXPECT_NEAR(content->screenRect().y + content->screenRect().w, 400, 1e-3);
}

} // namespace
} // namespace vel
