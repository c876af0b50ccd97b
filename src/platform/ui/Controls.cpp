/*
 * Runs the interactive UI controls: pointer, key, text and drag events become state, the state is
 * pushed onto graphics, labels and rectangles, and listeners are told. Buttons, toggles, sliders,
 * drop-downs and input fields share the checks and looks of Selectable, which picks one state from
 * its hover, press and selection flags. A change is stored and shown before its event goes out, so
 * listeners see the finished control. Toggles and their group call back into each other, and a
 * drop-down builds its open list from ordinary entities with buttons. The blocks at the end
 * register fields, properties and operations by name.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/core/Entity.h"
#include "platform/render/Codecs.h"
#include "platform/ui/UIEnums.h"

namespace vel {

namespace {
// Picks the byte count from the size of the code point: the first byte carries the length mark and
// the top bits, each later byte six more bits. U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
std::string EncodeUtf8(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) s += static_cast<char>(c);
        else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}
} // namespace

// ---------------------------------------------------------------- selectable

bool Selectable::IsInteractable() const { return interactable && GroupStateOf(entity()).interactable; }

// The order of the tests is the priority. A control that is both pressed and hovered shows as
// Pressed, and one that cannot be used shows as Disabled whatever the other flags say.
SelectionState Selectable::currentState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (pressed_) return SelectionState::Pressed;
    if (hovered_) return SelectionState::Highlighted;
    if (selected_) return SelectionState::Selected;
    return SelectionState::Normal;
}

// An assigned targetGraphic wins; otherwise the graphic on the same entity shows the state.
Graphic* Selectable::graphic() const {
    if (targetGraphic) return targetGraphic.Get();
    return GetComponent<Graphic>();
}

uint32_t Selectable::handledEvents() const {
    return kPointerEnter | kPointerExit | kPointerDown | kPointerUp | kSelect | kDeselect;
}

void Selectable::OnPointerEnter(PointerEventData&) {
    hovered_ = true;
    ApplyState();
}
void Selectable::OnPointerExit(PointerEventData&) {
    hovered_ = false;
    ApplyState();
}
void Selectable::OnPointerDown(PointerEventData&) {
    // Only a usable control can become pressed, and subclasses rely on this: Slider reads pressed_
    // to learn whether the press was taken.
    if (IsInteractable()) pressed_ = true;
    ApplyState();
}
void Selectable::OnPointerUp(PointerEventData&) {
    // Cleared without asking IsInteractable, so a control disabled in the middle of a press does
    // not stay pressed.
    pressed_ = false;
    ApplyState();
}

void Selectable::Awake() { ApplyState(); }
// Interactability also depends on the groups above, and colours and flags can change without any
// event reaching this control, so the look is worked out again on each LateUpdate.
void Selectable::LateUpdate() { ApplyState(); }

void Selectable::ApplyState() {
    Graphic* g = graphic();
    if (!g) return;
    SelectionState s = currentState();
    if (transition == Transition::ColorTint) {
        Color c = s == SelectionState::Pressed       ? pressedColor
                  : s == SelectionState::Highlighted ? highlightedColor
                  : s == SelectionState::Selected    ? selectedColor
                  : s == SelectionState::Disabled    ? disabledColor
                                                     : normalColor;
        // The multiplier can push a channel past 1, so the product is limited: 0.5 times a
        // multiplier of 3 gives 1.5 and is stored as 1.
        g->tint = glm::clamp(c * colorMultiplier, Color(0.f), Color(1.f));
    } else if (transition == Transition::SpriteSwap) {
        if (auto* img = dynamic_cast<Image*>(g)) {
            // Only overrideSprite is written, so the image's own sprite is left alone; the Normal
            // state clears the override with null.
            img->overrideSprite = s == SelectionState::Pressed       ? pressedSprite
                                  : s == SelectionState::Highlighted ? highlightedSprite
                                  : s == SelectionState::Selected    ? selectedSprite
                                  : s == SelectionState::Disabled    ? disabledSprite
                                                                     : nullptr;
        }
    }
}

// ---------------------------------------------------------------- button

void Button::OnPointerClick(PointerEventData&) { Press(); }
// Pointer clicks and the registered "Press" operation both come through here, so a call from code
// obeys the same active and interactable checks as a click.
void Button::Press() {
    if (IsActiveAndEnabled() && IsInteractable()) onClick.Invoke();
}

// ---------------------------------------------------------------- toggle

void Toggle::SetIsOn(bool on) { Set(on, true); }
void Toggle::SetIsOnWithoutNotify(bool on) { Set(on, false); }

// Shared by both public setters and by the group. It may refuse to switch off, and a call that
// changes nothing raises no event.
void Toggle::Set(bool on, bool notify) {
    if (isOn_ == on) return;
    ToggleGroup* g = group.Get();
    // Switching off is refused only when an active group demands that one toggle stays on and no
    // other member is on.
    if (!on && g && g->IsActiveAndEnabled() && !g->allowSwitchOff) {
        bool otherOn = false;
        for (auto& t : g->toggles())
            if (t && t.Get() != this && t->isOn_) otherOn = true;
        if (!otherOn) return; // the last one on stays on
    }
    // Must be stored before the group is told. The group then calls Set(false) on the others, and
    // each of them looks for another toggle that is on; finding this one is what lets them switch
    // off.
    isOn_ = on;
    if (on && g) g->NotifyToggleOn(this, notify);
    ShowCheck();
    if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::ShowCheck() {
    if (Graphic* c = graphic.Get()) c->SetEnabled(isOn_);
}

// Leaves the old group first, then joins the new one only while active; an inactive toggle joins
// later through OnEnable. A toggle that is already on silences its new neighbours without raising
// their events.
void Toggle::SetGroup(ToggleGroup* g) {
    if (group) group->UnregisterToggle(this);
    group = g;
    if (g && IsActiveAndEnabled()) {
        g->RegisterToggle(this);
        if (isOn_) g->NotifyToggleOn(this, false);
    }
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
    if (group) group->RegisterToggle(this);
}
void Toggle::OnDisable() {
    if (group) group->UnregisterToggle(this);
}
// Settles toggles that begin switched on: the first one to get here turns off the other registered
// ones, without events. ShowCheck then runs even if nothing changed, so the check mark matches the
// starting value.
void Toggle::Start() {
    if (group && isOn_) group->NotifyToggleOn(this, false);
    ShowCheck();
}

void ToggleGroup::RegisterToggle(Toggle* t) {
    // SetGroup and OnEnable can both register the same toggle, so a second entry is ignored.
    for (auto& r : toggles_)
        if (r.Get() == t) return;
    toggles_.emplace_back(t);
}
void ToggleGroup::UnregisterToggle(Toggle* t) {
    // Entries whose toggle no longer exists are dropped in the same pass.
    std::erase_if(toggles_, [&](const Ref<Toggle>& r) { return !r || r.Get() == t; });
}
// Expects that the given toggle already counts as on; otherwise the last other member would refuse
// to switch off while allowSwitchOff is false.
void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
    for (auto& r : toggles_)
        if (r && r.Get() != on && r->isOn_) r->Set(false, notify);
}
bool ToggleGroup::AnyTogglesOn() const {
    for (auto& r : toggles_)
        if (r && r->isOn_) return true;
    return false;
}
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (auto& r : toggles_)
        if (r && r->isOn_) out.push_back(r.Get());
    return out;
}
void ToggleGroup::SetAllTogglesOff(bool notify) {
    bool saved = allowSwitchOff;
    // Lifted for the length of the loop, because Set would otherwise keep the last toggle on. The
    // saved rule is put back afterwards.
    allowSwitchOff = true;
    for (auto& r : toggles_)
        if (r) r->Set(false, notify);
    allowSwitchOff = saved;
}
// Repairs the group after outside changes. With none on and allowSwitchOff false, the first toggle
// is switched on; with A, B and C all on, A stays and the other two go off. Both repairs raise
// events.
void ToggleGroup::EnsureValidState() {
    std::erase_if(toggles_, [](const Ref<Toggle>& r) { return !r; });
    if (toggles_.empty()) return;
    auto on = ActiveToggles();
    if (!allowSwitchOff && on.empty()) {
        toggles_.front()->Set(true, true);
    } else if (on.size() > 1) {
        NotifyToggleOn(on.front(), true);
    }
}

// ---------------------------------------------------------------- slider

float Slider::Clamp(float v) const {
    // Sorting the two limits lets minValue be larger than maxValue, which std::clamp does not
    // permit for its bounds.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    // Limited before the comparison, so pushing further against an end raises no event: in a range
    // of 0 to 10 holding 10, setting 15 becomes 10 and returns.
    v = Clamp(v);
    if (v == value_) return;
    value_ = v;
    UpdateVisuals();
    onValueChanged.Invoke(value_);
}

// Refreshes the visuals even when the value is the same, which also brings them up to date after
// the limits or the direction changed.
void Slider::SetValueWithoutNotify(float v) {
    value_ = Clamp(v);
    UpdateVisuals();
}

float Slider::normalizedValue() const {
    // A range with no width has no meaningful fraction, so it counts as 0.
    if (Mathf::Approximately(minValue, maxValue)) return 0.f;
    return Mathf::InverseLerp(minValue, maxValue, value_);
}

void Slider::SetNormalizedValue(float n) { SetValue(Mathf::Lerp(minValue, maxValue, n)); }

void Slider::Awake() {
    Selectable::Awake();
    // The limits are plain fields that can change without touching value_, so the value is brought
    // into range again here, without an event.
    value_ = Clamp(value_);
    UpdateVisuals();
}

// Places the fill and the handle through their anchors, as fractions of their parent, so they
// follow when it is resized. At a fraction of 0.25 the fill spans 0 to 0.25 with the handle at
// 0.25; reversed, it spans 0.75 to 1 with the handle at 0.75.
void Slider::UpdateVisuals() {
    float n = normalizedValue();
    bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
    bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    // Index 0 is x and 1 is y, so the same lines serve both axes and the other axis keeps its
    // anchors.
    int a = vertical ? 1 : 0;
    if (RectTransform* f = fillRect.Get()) {
        f->anchorMin[a] = reverse ? 1.f - n : 0.f;
        f->anchorMax[a] = reverse ? 1.f : n;
    }
    if (RectTransform* h = handleRect.Get()) h->anchorMin[a] = h->anchorMax[a] = reverse ? 1.f - n : n;
}

void Slider::SetFromPointer(Vec2 screen) {
    // The track is the parent of the handle, or else of the fill, since those are the rectangles
    // the anchors are fractions of. The slider's own rectangle is the last resort.
    RectTransform* area = nullptr;
    if (handleRect) area = handleRect->parentRect();
    if (!area && fillRect) area = fillRect->parentRect();
    if (!area) area = GetComponent<RectTransform>();
    if (!area) return;
    Vec2 local;
    if (!ScreenPointToLocalPointInRectangle(*area, screen, nullptr, local)) return;
    Vec4 r = area->rect();
    bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
    bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    // r holds x, y, width and height. With r.x -100, a width of 200 and local.x -50, t is 0.25; a
    // reversed slider takes 0.75. The lower bound on the size avoids dividing by zero.
    float t = vertical ? (local.y - r.y) / std::max(r.w, 1e-6f) : (local.x - r.x) / std::max(r.z, 1e-6f);
    t = Mathf::Clamp01(t);
    SetNormalizedValue(reverse ? 1.f - t : t);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // The base leaves pressed_ false when the control is not interactable, and then neither the
    // value nor the event follows.
    if (!pressed_) return;
    SetFromPointer(e.position);
    onPointerDown.Invoke();
}

void Slider::OnPointerUp(PointerEventData& e) {
    // Read before the base call, which clears it. onPointerUp thus goes out only after a press
    // that was accepted.
    bool was = pressed_;
    Selectable::OnPointerUp(e);
    if (was) onPointerUp.Invoke();
}

void Slider::OnDrag(PointerEventData& e) {
    if (IsInteractable()) SetFromPointer(e.position);
}

// ---------------------------------------------------------------- drop-down

void Dropdown::SetValue(int v) {
    // Without options the index is 0; otherwise it is limited to the list, so 7 among three
    // options becomes 2.
    if (options.empty()) v = 0;
    else v = std::clamp(v, 0, static_cast<int>(options.size()) - 1);
    if (v == value_) return;
    value_ = v;
    RefreshShownValue();
    onValueChanged.Invoke(value_);
}

// The index is limited by the options present at the time of the call, so fill them in first; with
// an empty list every value becomes 0.
void Dropdown::SetValueWithoutNotify(int v) {
    value_ = options.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options.size()) - 1);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    // With no options the index 0 lies past the end, and the caption is emptied.
    if (Text* t = captionText.Get()) t->text = value_ < static_cast<int>(options.size()) ? options[value_] : "";
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    if (expanded()) Hide();
    else Show();
}

// Builds the open list under the root canvas: a holder filling it, a blocker, and a list with one
// button per option. Nothing happens when it is already open, has no options or stands on no
// canvas. Later changes to the options do not reach an open list.
void Dropdown::Show() {
    if (expanded() || options.empty()) return;
    auto* rt = GetComponent<RectTransform>();
    Canvas* root = rt ? rt->canvas() : nullptr;
    if (!root) return;
    Vec4 r = rt->screenRect();
    float s = root->scaleFactor();
    Entity* holder = Entity::Create("Dropdown List", &root->entity());
    auto* hrt = holder->AddComponent<RectTransform>();
    // Anchors at opposite corners with no extra size make the holder exactly as large as the
    // canvas.
    hrt->anchorMin = Vec2(0.f);
    hrt->anchorMax = Vec2(1.f);
    hrt->sizeDelta = Vec2(0.f);

    // A see-through blocker over everything: a click beside the list closes it.
    Entity* blocker = Entity::Create("Blocker", holder);
    auto* brt = blocker->AddComponent<RectTransform>();
    brt->anchorMin = Vec2(0.f);
    brt->anchorMax = Vec2(1.f);
    brt->sizeDelta = Vec2(0.f);
    auto* bc = blocker->AddComponent<Canvas>();
    bc->overrideSorting = true;
    // One below the list's 30000, so the blocker lies over canvases with lower orders but under
    // the items.
    bc->sortingOrder = 29999;
    blocker->AddComponent<Image>()->color = Color(0.f);
    // The listeners hold a reference that can be tested, so a click after the drop-down is gone
    // does nothing.
    Ref<Dropdown> self(this);
    blocker->AddComponent<Button>()->onClick.AddListener([self]() {
        if (self) self->Hide();
    });

    Entity* list = Entity::Create("List", holder);
    auto* lrt = list->AddComponent<RectTransform>();
    const int n = static_cast<int>(options.size());
    lrt->anchorMin = lrt->anchorMax = Vec2(0.f);
    // The pivot is the list's top left corner, placed on the lower left corner of the control, so
    // the list hangs down from it.
    lrt->pivot = Vec2(0.f, 1.f);
    Vec4 area = root->screenArea();
    // Screen positions are measured from the canvas area and divided by its scale: at a scale of
    // 2, a control 300 pixels from the left gives 150.
    lrt->anchoredPosition = Vec2(r.x - area.x, r.y - area.y) / s;
    lrt->sizeDelta = Vec2(r.z / s, itemHeight * n);
    auto* lc = list->AddComponent<Canvas>();
    lc->overrideSorting = true;
    lc->sortingOrder = 30000;
    auto* bg = list->AddComponent<Image>();
    bg->sprite = Textures::GetSprite("UISprite");
    bg->type = ImageType::Sliced;
    bg->color = Color(0.12f, 0.14f, 0.18f, 0.96f);
    for (int i = 0; i < n; ++i) {
        Entity* item = Entity::Create("Item " + std::to_string(i) + ": " + options[i], list);
        auto* irt = item->AddComponent<RectTransform>();
        irt->anchorMin = Vec2(0.f, 1.f);
        irt->anchorMax = Vec2(1.f, 1.f);
        irt->pivot = Vec2(0.5f, 1.f);
        irt->sizeDelta = Vec2(-8.f, itemHeight - 4.f);
        // Rows are counted down from the top edge. With an itemHeight of 30, item 2 starts at -62
        // and is 26 high, which leaves a gap of 4 between rows.
        irt->anchoredPosition = Vec2(0.f, -i * itemHeight - 2.f);
        auto* img = item->AddComponent<Image>();
        img->color = i == value_ ? Color(0.3f, 0.45f, 0.7f, 1.f) : Color(0.2f, 0.22f, 0.27f, 1.f);
        item->AddComponent<Button>()->onClick.AddListener([self, i]() {
            if (!self) return;
            self->SetValue(i);
            self->Hide();
        });
        Entity* label = Entity::Create("Label", item);
        auto* trt = label->AddComponent<RectTransform>();
        trt->anchorMin = Vec2(0.f);
        trt->anchorMax = Vec2(1.f);
        trt->sizeDelta = Vec2(-20.f, 0.f);
        auto* t = label->AddComponent<Text>();
        t->text = options[i];
        t->fontSize = itemFontSize;
        t->alignment = TextAnchor::MiddleLeft;
        // Option texts are shown as written, with no markup read from them.
        t->richText = false;
    }
    list_ = holder;
}

// Does nothing harmful when closed, as the reference is then empty. The list is switched off
// before Destroy, and the canvas walk skips inactive entities, so it stops being drawn.
void Dropdown::Hide() {
    if (Entity* l = list_.Get()) {
        l->SetActive(false);
        Destroy(l);
    }
    list_ = nullptr;
}

// Finds the rows by the name "List" that Show gives their parent; renaming it there would make
// this return nothing. The blocker is a sibling and is not included.
std::vector<Entity*> Dropdown::items() const {
    std::vector<Entity*> out;
    Entity* holder = list_.Get();
    if (!holder) return out;
    if (Entity* list = holder->FindChild("List"))
        for (auto& c : list->children()) out.push_back(c.get());
    return out;
}

// ---------------------------------------------------------------- input field

void InputField::SetText(const std::string& t) {
    auto cps = DecodeUtf8(t);
    if (characterLimit > 0 && static_cast<int>(cps.size()) > characterLimit) cps.resize(characterLimit);
    std::string s = EncodeUtf8(cps);
    if (s == text_) return;
    text_ = s;
    caret_ = std::min(caret_, static_cast<int>(cps.size()));
    Changed();
}

void InputField::SetCaretPosition(int p) {
    // caret_ counts code points, not bytes, and stays between 0 and the length of the text; the
    // inserts and erases below index with it directly.
    caret_ = std::clamp(p, 0, static_cast<int>(DecodeUtf8(text_).size()));
}

void InputField::ActivateInputField() {
    if (!IsInteractable()) return;
    focused_ = true;
    caret_ = static_cast<int>(DecodeUtf8(text_).size());
    // OnSelect calls this method too, so selection is asked for only when this entity does not
    // already hold it.
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() != &entity())
        es->SetSelectedGameObject(&entity());
    UpdateLabel();
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before the event, so a listener that deactivates the field again returns at once and
    // onEndEdit is not repeated.
    focused_ = false;
    UpdateLabel();
    onEndEdit.Invoke(text_);
}

void InputField::OnSelect() {
    Selectable::OnSelect();
    ActivateInputField();
}

void InputField::OnDeselect() {
    Selectable::OnDeselect();
    DeactivateInputField();
}

bool InputField::Accepts(uint32_t cp) const {
    // Control characters such as tab and line feed are refused for every content type.
    if (cp < 32 || cp == 127) return false;
    switch (contentType) {
    case ContentType::IntegerNumber: return (cp >= '0' && cp <= '9') || (cp == '-' && caret_ == 0);
    case ContentType::DecimalNumber:
        return (cp >= '0' && cp <= '9') || (cp == '-' && caret_ == 0) || (cp == '.' && text_.find('.') == std::string::npos);
    case ContentType::Alphanumeric:
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    default: return true;
    }
}

// Takes a whole chunk of input, which may hold several characters, and raises one change event for
// all of it. A refused character is skipped, while a full field ends the loop: with a limit of 5
// and "abcd" present, typing "xyz" adds only the x.
void InputField::OnTextInput(const std::string& utf8) {
    if (!focused_ || !IsInteractable()) return;
    auto cps = DecodeUtf8(text_);
    bool changed = false;
    for (uint32_t cp : DecodeUtf8(utf8)) {
        if (characterLimit > 0 && static_cast<int>(cps.size()) >= characterLimit) break;
        if (!Accepts(cp)) continue;
        cps.insert(cps.begin() + caret_, cp);
        ++caret_;
        changed = true;
    }
    if (!changed) return;
    text_ = EncodeUtf8(cps);
    Changed();
}

void InputField::OnKey(UIKey key) {
    if (!focused_) return;
    auto cps = DecodeUtf8(text_);
    int n = static_cast<int>(cps.size());
    switch (key) {
    case UIKey::Backspace:
        if (caret_ > 0) {
            // The caret stands between characters, so Backspace removes the one before it and
            // Delete the one at its index.
            cps.erase(cps.begin() + caret_ - 1);
            --caret_;
            text_ = EncodeUtf8(cps);
            Changed();
        }
        break;
    case UIKey::Delete:
        if (caret_ < n) {
            cps.erase(cps.begin() + caret_);
            text_ = EncodeUtf8(cps);
            Changed();
        }
        break;
    case UIKey::Left: caret_ = std::max(0, caret_ - 1); break;
    case UIKey::Right: caret_ = std::min(n, caret_ + 1); break;
    case UIKey::Home: caret_ = 0; break;
    case UIKey::End: caret_ = n; break;
    case UIKey::Return:
    // Both keys end the edit and keep the text as it stands; Escape does not bring back the
    // earlier text.
    case UIKey::Escape: DeactivateInputField(); break;
    default: break;
    }
}

std::string InputField::displayedText() const {
    // One star per code point, so a two-byte letter shows as a single star.
    if (contentType == ContentType::Password) return std::string(DecodeUtf8(text_).size(), '*');
    return text_;
}

void InputField::UpdateLabel() {
    if (Text* t = textComponent.Get()) {
        // Keeps typed markup visible as plain characters.
        t->richText = false;
        t->text = displayedText();
    }
    // The placeholder hides as soon as the field gains focus, even before anything is typed.
    if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty() && !focused_);
}

void InputField::Changed() {
    UpdateLabel();
    onValueChanged.Invoke(text_);
}

// ---------------------------------------------------------------- scroll view

RectTransform* ScrollRect::View() const { return viewport ? viewport.Get() : GetComponent<RectTransform>(); }

// Tells how far the view has moved across the part of the content that does not fit. With content
// 1000 wide, a view of 400 and the content starting 150 to the left of it, x is 150 / 600 = 0.25.
// For y, 0 is the bottom and 1 the top. An axis that fits gives 0.
Vec2 ScrollRect::normalizedPosition() const {
    RectTransform* v = View();
    if (!content || !v) return Vec2(0.f);
    Vec4 c = content->screenRect(), r = v->screenRect();
    float x = c.z > r.z ? Mathf::Clamp01((r.x - c.x) / (c.z - r.z)) : 0.f;
    float y = c.w > r.w ? Mathf::Clamp01((r.y - c.y) / (c.w - r.w)) : 0.f;
    return Vec2(x, y);
}

void ScrollRect::SetNormalizedPosition(Vec2 p) {
    RectTransform* v = View();
    if (!content || !v) return;
    Vec4 c = content->screenRect(), r = v->screenRect();
    Vec2 scale = content->parentRect() ? content->parentRect()->lossyScale() : Vec2(1.f);
    Vec2 shift(0.f);
    // The inverse of normalizedPosition, as a shift from the present place. In a view starting at
    // 0 with 600 to spare, x = 0.5 wants the content at -300; from -150 that is a shift of -150.
    if (horizontal && c.z > r.z) shift.x = (r.x - Mathf::Clamp01(p.x) * (c.z - r.z)) - c.x;
    if (vertical && c.w > r.w) shift.y = (r.y - Mathf::Clamp01(p.y) * (c.w - r.w)) - c.y;
    // The shift is in screen units and anchoredPosition in those of the parent, hence the division
    // by the parent's scale: -150 at a scale of 2 moves it by -75.
    content->anchoredPosition += shift / scale;
    onValueChanged.Invoke(normalizedPosition());
}

// Moves the content back so that no gap shows between its edges and the view's. Larger content is
// pulled only when an edge has come inside the view; content that fits is lined up with the left
// and top edges.
void ScrollRect::Clamp() {
    RectTransform* v = View();
    if (!content || !v) return;
    Vec4 c = content->screenRect(), r = v->screenRect();
    Vec2 shift(0.f);
    if (c.z > r.z) {
        if (c.x > r.x) shift.x = r.x - c.x;
        else if (c.x + c.z < r.x + r.z) shift.x = (r.x + r.z) - (c.x + c.z);
    } else {
        shift.x = r.x - c.x;
    }
    if (c.w > r.w) {
        if (c.y > r.y) shift.y = r.y - c.y;
        else if (c.y + c.w < r.y + r.w) shift.y = (r.y + r.w) - (c.y + c.w);
    } else {
        shift.y = (r.y + r.w) - (c.y + c.w); // short content sits at the top
    }
    Vec2 scale = content->parentRect() ? content->parentRect()->lossyScale() : Vec2(1.f);
    content->anchoredPosition += shift / scale;
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    if (!content) return;
    dragStartContent_ = content->anchoredPosition;
    dragStartPointer_ = e.pressPosition; // the threshold distance counts too
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!content) return;
    Vec2 scale = content->parentRect() ? content->parentRect()->lossyScale() : Vec2(1.f);
    // The whole distance since the press is applied to the starting position, rather than steps
    // being added up. After dragging past an end, the content therefore stays put until the
    // pointer has come back the same distance.
    Vec2 d = (e.position - dragStartPointer_) / scale;
    Vec2 p = dragStartContent_;
    if (horizontal) p.x += d.x;
    if (vertical) p.y += d.y;
    content->anchoredPosition = p;
    Clamp();
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!content) return;
    // The signs differ by axis: a positive scrollDelta.y lowers the content and brings the part
    // above into view.
    if (vertical) content->anchoredPosition.y -= e.scrollDelta.y * scrollSensitivity;
    if (horizontal) content->anchoredPosition.x += e.scrollDelta.x * scrollSensitivity;
    Clamp();
    onValueChanged.Invoke(normalizedPosition());
}

// ---------------------------------------------------------------- reflection

VEL_REGISTER(Selectable) {
    VEL_FIELD(interactable);
    VEL_FIELD(transition);
    VEL_FIELD(targetGraphic);
    t.FieldAs<ColorCodec>("normalColor", &Selectable::normalColor);
    t.FieldAs<ColorCodec>("highlightedColor", &Selectable::highlightedColor);
    t.FieldAs<ColorCodec>("pressedColor", &Selectable::pressedColor);
    t.FieldAs<ColorCodec>("selectedColor", &Selectable::selectedColor);
    t.FieldAs<ColorCodec>("disabledColor", &Selectable::disabledColor);
    VEL_FIELD(colorMultiplier);
    VEL_FIELD(highlightedSprite);
    VEL_FIELD(pressedSprite);
    VEL_FIELD(selectedSprite);
    VEL_FIELD(disabledSprite);
    t.Operation("SetInteractable", &Selectable::SetInteractable);
}
VEL_REGISTER(Button) {
    VEL_FIELD(onClick);
    t.Operation("Press", &Button::Press);
}
VEL_REGISTER(Toggle) {
    // Writing the property goes through the setter without an event, while the "SetIsOn" operation
    // notifies. Slider and Dropdown split "value" and "SetValue" the same way.
    t.Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
    VEL_FIELD(group);
    VEL_FIELD(graphic);
    VEL_FIELD(onValueChanged);
    t.Operation("SetIsOn", &Toggle::SetIsOn);
}
VEL_REGISTER(ToggleGroup) {
    VEL_FIELD(allowSwitchOff);
    t.Operation("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff);
    t.Operation("AnyTogglesOn", &ToggleGroup::AnyTogglesOn);
}
VEL_REGISTER(Slider) {
    VEL_FIELD(minValue);
    VEL_FIELD(maxValue);
    VEL_FIELD(wholeNumbers);
    VEL_FIELD(direction);
    t.Property("value", &Slider::value, &Slider::SetValueWithoutNotify);
    VEL_FIELD(fillRect);
    VEL_FIELD(handleRect);
    VEL_FIELD(onValueChanged);
    VEL_FIELD(onPointerDown);
    VEL_FIELD(onPointerUp);
    t.Operation("SetValue", &Slider::SetValue);
}
VEL_REGISTER(Dropdown) {
    VEL_FIELD(options);
    t.Property("value", &Dropdown::value, &Dropdown::SetValueWithoutNotify);
    VEL_FIELD(captionText);
    VEL_FIELD(itemFontSize);
    VEL_FIELD(itemHeight);
    VEL_FIELD(onValueChanged);
    t.Operation("SetValue", &Dropdown::SetValue);
    t.Operation("Show", &Dropdown::Show);
    t.Operation("Hide", &Dropdown::Hide);
}
VEL_REGISTER(InputField) {
    VEL_FIELD(contentType);
    VEL_FIELD(characterLimit);
    VEL_FIELD(textComponent);
    VEL_FIELD(placeholder);
    VEL_FIELD(onValueChanged);
    VEL_FIELD(onEndEdit);
    // This property writes through SetText, so unlike the toggle and slider values it raises
    // onValueChanged when the text changes.
    t.Property("text", &InputField::text, &InputField::SetText);
    t.Operation("ActivateInputField", &InputField::ActivateInputField);
    t.Operation("DeactivateInputField", &InputField::DeactivateInputField);
}
VEL_REGISTER(ScrollRect) {
    VEL_FIELD(content);
    VEL_FIELD(viewport);
    VEL_FIELD(horizontal);
    VEL_FIELD(vertical);
    VEL_FIELD(scrollSensitivity);
    VEL_FIELD(onValueChanged);
}

} // namespace vel
