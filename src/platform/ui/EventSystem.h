#pragma once
// Pointer and keyboard events for the UI: the event system raycasts against the UI
// graphics, tracks what the pointer is over, pressed and dragging, and delivers
// events to the nearest handler on the hit entity or its ancestors.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"

namespace vel {

class Graphic;

enum class UIKey { Backspace, Delete, Left, Right, Home, End, Return, Escape, Tab, Up, Down };

struct PointerEventData {
    Vec2 position{0.f};
    Vec2 delta{0.f};
    Vec2 pressPosition{0.f};
    Vec2 scrollDelta{0.f};
    Ref<Entity> pointerEnter;          // what the pointer is over (the hit entity)
    Ref<Entity> pointerPress;          // the entity that handled the press
    Ref<Entity> rawPointerPress;       // the hit entity at the press
    Ref<Entity> pointerDrag;           // the entity that handles dragging
    Ref<Entity> pointerCurrentRaycast; // the hit entity now
    bool pressed = false;
    bool dragging = false;
    bool eligibleForClick = false;
    int clickCount = 0;
    bool used = false;
};

// Event kinds a handler takes, as bits.
enum UIEvents : uint32_t {
    kPointerEnter = 1u << 0,
    kPointerExit = 1u << 1,
    kPointerDown = 1u << 2,
    kPointerUp = 1u << 3,
    kPointerClick = 1u << 4,
    kInitializePotentialDrag = 1u << 5,
    kBeginDrag = 1u << 6,
    kDrag = 1u << 7,
    kEndDrag = 1u << 8,
    kDrop = 1u << 9,
    kScroll = 1u << 10,
    kSelect = 1u << 11,
    kDeselect = 1u << 12,
    kKeyboard = 1u << 13, // text and keys while selected
};

// A component that takes UI events. Override handledEvents() to say which.
class UIBehaviour : public Component {
    VEL_OBJECT(UIBehaviour, Component)
public:
    virtual uint32_t handledEvents() const { return 0; }
    virtual void OnPointerEnter(PointerEventData&) {}
    virtual void OnPointerExit(PointerEventData&) {}
    virtual void OnPointerDown(PointerEventData&) {}
    virtual void OnPointerUp(PointerEventData&) {}
    virtual void OnPointerClick(PointerEventData&) {}
    virtual void OnInitializePotentialDrag(PointerEventData&) {}
    virtual void OnBeginDrag(PointerEventData&) {}
    virtual void OnDrag(PointerEventData&) {}
    virtual void OnEndDrag(PointerEventData&) {}
    virtual void OnDrop(PointerEventData&) {}
    virtual void OnScroll(PointerEventData&) {}
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
    virtual void OnTextInput(const std::string&) {}
    virtual void OnKey(UIKey) {}
};

// Pointer events wired in data: each kind a bound event.
class EventTrigger final : public UIBehaviour {
    VEL_OBJECT(EventTrigger, UIBehaviour)
public:
    BoundEvent<> pointerEnter, pointerExit, pointerDown, pointerUp, pointerClick, beginDrag, drag, endDrag, drop, scroll;
    uint32_t handledEvents() const override;
    void OnPointerEnter(PointerEventData&) override { pointerEnter.Invoke(); }
    void OnPointerExit(PointerEventData&) override { pointerExit.Invoke(); }
    void OnPointerDown(PointerEventData&) override { pointerDown.Invoke(); }
    void OnPointerUp(PointerEventData&) override { pointerUp.Invoke(); }
    void OnPointerClick(PointerEventData&) override { pointerClick.Invoke(); }
    void OnBeginDrag(PointerEventData&) override { beginDrag.Invoke(); }
    void OnDrag(PointerEventData&) override { drag.Invoke(); }
    void OnEndDrag(PointerEventData&) override { endDrag.Invoke(); }
    void OnDrop(PointerEventData&) override { drop.Invoke(); }
    void OnScroll(PointerEventData&) override { scroll.Invoke(); }
};

class EventSystem final : public Component {
    VEL_OBJECT(EventSystem, Component)
public:
    float pixelDragThreshold = 10.f;

    // The first enabled event system.
    static EventSystem* current();

    // One pointer sample: where it is, whether the (left) button or touch is down, and the wheel.
    // The UI module calls this every frame; tests and scripted runs call it directly.
    void ProcessPointer(Vec2 screenPosition, bool pressed, Vec2 scroll = Vec2(0.f));
    // Keyboard input for the selected object (an input field).
    void ProcessText(const std::string& utf8);
    void ProcessKey(UIKey key);

    // Whether the pointer is over a UI graphic that takes raycasts.
    bool IsPointerOverGameObject() const;
    // Graphics under a screen point, topmost first.
    std::vector<Graphic*> RaycastAll(Vec2 screenPoint) const;
    Entity* Raycast(Vec2 screenPoint) const;

    Entity* currentSelectedGameObject() const { return selected_.Get(); }
    void SetSelectedGameObject(Entity* e);
    const PointerEventData& pointer() const { return pointer_; }

    void OnEnable() override;
    void OnDisable() override;

    // Handler lookup and delivery, shared with the controls.
    static Entity* GetEventHandler(Entity* start, uint32_t kind);
    static bool Execute(Entity* target, uint32_t kind, PointerEventData& data);

private:
    // The topmost hit under a point; the last one again while neither the point nor anything
    // the raycast looked at has changed.
    Entity* RaycastChanged(Vec2 screenPoint);
    PointerEventData pointer_;
    Ref<Entity> selected_;
    bool havePointer_ = false;
    struct RaycastMemo;
    std::shared_ptr<RaycastMemo> memo_;
};

} // namespace vel
