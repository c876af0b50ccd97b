/*
 * Declares the widgets that turn events delivered by EventSystem into state changes and bound
 * events. Each widget that takes pointer or key input reports the kinds it wants through
 * handledEvents(), and delivery tests that mask before it calls a handler. Selectable keeps the
 * hover, press and selection flags for the controls derived from it, and those add their own bits
 * to its mask. ToggleGroup and ScrollRect stand apart from Selectable: the one ties toggles
 * together, the other takes drags and scrolling.
 */
#pragma once
// Interactive controls: button, toggle and toggle group, slider, drop-down, input
// field and scroll view. Their events are bound events, so scenes wire them in data.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphics.h"

namespace vel {

enum class Transition { None, ColorTint, SpriteSwap };
enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

class Selectable : public UIBehaviour {
    VEL_OBJECT(Selectable, UIBehaviour)
public:
    bool interactable = true;
    Transition transition = Transition::ColorTint;
    Ref<Graphic> targetGraphic; // null: the graphic on this entity
    Color normalColor{1.f};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1.f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.f};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1.f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1.f;
    std::shared_ptr<Sprite> highlightedSprite, pressedSprite, selectedSprite, disabledSprite;

    // Interactable and not turned off by a canvas group above it.
    bool IsInteractable() const;
    SelectionState currentState() const;
    Graphic* graphic() const;
    void SetInteractable(bool on) { interactable = on; }

    // An override has to keep these bits, as the derived controls here do by or-ing their own onto
    // them. EventSystem::Execute() tests the mask of the final class, so a dropped bit silently
    // stops the matching handler.
    uint32_t handledEvents() const override;
    void OnPointerEnter(PointerEventData&) override;
    void OnPointerExit(PointerEventData&) override;
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    // Selection arrives as kSelect and kDeselect from EventSystem::SetSelectedGameObject(). The
    // base only records the flag, so an override that does more has to call this one or set
    // selected_ itself.
    void OnSelect() override { selected_ = true; }
    void OnDeselect() override { selected_ = false; }
    void LateUpdate() override;
    void Awake() override;
    // Applies the look of the current state to the target graphic now.
    void ApplyState();

protected:
    // The flags are independent and may all be true at once; currentState() reduces them to a
    // single SelectionState.
    bool hovered_ = false, pressed_ = false, selected_ = false;
};

class Button final : public Selectable {
    VEL_OBJECT(Button, Selectable)
public:
    BoundEvent<> onClick;
    // Without the click bit, EventSystem::GetEventHandler() would pass this entity by and offer
    // the click to an ancestor.
    uint32_t handledEvents() const override { return Selectable::handledEvents() | kPointerClick; }
    void OnPointerClick(PointerEventData&) override;
    // Clicks from code (keyboard or pad navigation).
    void Press();
};

class ToggleGroup;

class Toggle final : public Selectable {
    VEL_OBJECT(Toggle, Selectable)
public:
    Ref<ToggleGroup> group;
    Ref<Graphic> graphic; // the check mark, shown while on
    BoundEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    // Sets the state without raising onValueChanged.
    void SetIsOnWithoutNotify(bool on);
    // Use this rather than assigning group at run time: the field is a plain reference, and
    // writing it changes no group's list of toggles.
    void SetGroup(ToggleGroup* g);

    uint32_t handledEvents() const override { return Selectable::handledEvents() | kPointerClick; }
    void OnPointerClick(PointerEventData&) override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    // Opens the private Set() to the group, whose own NotifyToggleOn() and SetAllTogglesOff() take
    // the same notify choice.
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowCheck();
    bool isOn_ = false;
};

class ToggleGroup final : public UIBehaviour {
    VEL_OBJECT(ToggleGroup, UIBehaviour)
public:
    bool allowSwitchOff = false;

    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    void NotifyToggleOn(Toggle* t, bool notify = true);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool notify = true);
    // With switching off disallowed, exactly one registered toggle ends up on.
    void EnsureValidState();
    // This is the live list, so registering or unregistering a toggle while walking it can
    // invalidate the iterators. Entries may also read as null once their toggle is destroyed.
    const std::vector<Ref<Toggle>>& toggles() const { return toggles_; }
    void Start() override { EnsureValidState(); }

private:
    std::vector<Ref<Toggle>> toggles_;
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider final : public Selectable {
    VEL_OBJECT(Slider, Selectable)
public:
    float minValue = 0.f;
    float maxValue = 1.f;
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    BoundEvent<float> onValueChanged;
    BoundEvent<> onPointerDown;
    BoundEvent<> onPointerUp;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float n);

    uint32_t handledEvents() const override {
        // kEndDrag is not claimed. When the slider is both pressed and dragged, ProcessPointer()
        // keeps it as pointerPress, so the release still reaches it as OnPointerUp().
        return Selectable::handledEvents() | kInitializePotentialDrag | kBeginDrag | kDrag;
    }
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    // The mark lasts for one pointer sample, as ProcessPointer() clears used at the start of the
    // next.
    void OnInitializePotentialDrag(PointerEventData& e) override { e.used = true; }
    // No start position is recorded here. If the pointer moved, ProcessPointer() sends kDrag right
    // after kBeginDrag in the same sample.
    void OnBeginDrag(PointerEventData&) override {}
    void OnDrag(PointerEventData&) override;
    void Awake() override;
    void UpdateVisuals();

private:
    float Clamp(float v) const;
    void SetFromPointer(Vec2 screen);
    float value_ = 0.f;
    friend struct SliderReflect;
};

class Dropdown final : public Selectable {
    VEL_OBJECT(Dropdown, Selectable)
public:
    std::vector<std::string> options;
    Ref<Text> captionText;
    int itemFontSize = 24;
    float itemHeight = 44.f;
    BoundEvent<int> onValueChanged;

    int value() const { return value_; }
    void SetValue(int v);
    void SetValueWithoutNotify(int v);
    void AddOptions(const std::vector<std::string>& more);
    void ClearOptions();
    void RefreshShownValue();
    // There is no separate open flag: list_ alone decides, so a list entity destroyed elsewhere
    // reads as closed too.
    bool expanded() const { return static_cast<bool>(list_); }
    // Opens the list of options above everything else; a click on one picks it.
    void Show();
    void Hide();
    // The option items of the open list (their buttons), for tests and navigation.
    std::vector<Entity*> items() const;

    uint32_t handledEvents() const override { return Selectable::handledEvents() | kPointerClick; }
    void OnPointerClick(PointerEventData&) override;
    void Start() override { RefreshShownValue(); }
    // The open list is an entity of its own, so disabling this component would not close it by
    // itself.
    void OnDisable() override { Hide(); }

private:
    int value_ = 0;
    Ref<Entity> list_;
};

enum class ContentType { Standard, Password, IntegerNumber, DecimalNumber, Alphanumeric };

class InputField final : public Selectable {
    VEL_OBJECT(InputField, Selectable)
public:
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0; // 0: no limit
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    BoundEvent<std::string> onValueChanged;
    BoundEvent<std::string> onEndEdit;

    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    int caretPosition() const { return caret_; }
    void SetCaretPosition(int p);
    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    // What the text component shows (stars in password mode).
    std::string displayedText() const;

    // kKeyboard is what lets ProcessText() and ProcessKey() through, and they look at the selected
    // entity only.
    uint32_t handledEvents() const override { return Selectable::handledEvents() | kPointerClick | kKeyboard; }
    void OnPointerClick(PointerEventData&) override { ActivateInputField(); }
    void OnSelect() override;
    void OnDeselect() override;
    void OnTextInput(const std::string& utf8) override;
    void OnKey(UIKey key) override;
    void Start() override { UpdateLabel(); }

private:
    bool Accepts(uint32_t cp) const;
    void UpdateLabel();
    void Changed();
    std::string text_;
    // Convert before indexing text_, which counts bytes: in the UTF-8 text "é1", caret 1 stands
    // before the digit, at byte 2.
    int caret_ = 0; // in code points
    bool focused_ = false;
    friend struct InputFieldReflect;
};

class ScrollRect final : public UIBehaviour {
    VEL_OBJECT(ScrollRect, UIBehaviour)
public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport; // null: this entity's rectangle
    bool horizontal = true;
    bool vertical = true;
    float scrollSensitivity = 20.f;
    BoundEvent<Vec2> onValueChanged;

    // 0..1 along each axis (0: left and bottom).
    Vec2 normalizedPosition() const;
    void SetNormalizedPosition(Vec2 p);

    // Drags are claimed but presses are not, so a button inside the content can be pressed while
    // this view is the drag target. Once the pointer passes the drag threshold, the button gets
    // its OnPointerUp() early and loses the click. A slider inside takes the drag itself, being
    // nearer to the hit.
    uint32_t handledEvents() const override { return kInitializePotentialDrag | kBeginDrag | kDrag | kEndDrag | kScroll; }
    void OnInitializePotentialDrag(PointerEventData& e) override { e.used = true; }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    // The class adds no motion after release; the content stays where dragging left it.
    void OnEndDrag(PointerEventData&) override {}
    void OnScroll(PointerEventData& e) override;

private:
    RectTransform* View() const;
    void Clamp();
    Vec2 dragStartContent_{0.f}, dragStartPointer_{0.f};
};

} // namespace vel
