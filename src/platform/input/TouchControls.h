#pragma once
// On-screen touch controls: a virtual stick and a button that own a screen
// rectangle, take pointer down / move / up and feed named actions of player 0.
//
// Screen positions are pixels from the bottom-left corner, y up. A control listens
// where it is drawn: the input module's touch layout (the UI's rectangle of the
// control's entity, installed by the app) gives its screen rectangle. A control that
// nothing draws is laid out on a 1920x1080 reference screen (an anchor on the screen,
// the control's centre offset from it, its size) and scaled by
// min(width / 1920, height / 1080) to the current screen.
//
// The input module routes mouse and touch events to the control under the pointer
// through its TouchControlRouter. A UI layer that finds controls itself can call
// PointerDown / PointerMove / PointerUp on them directly instead.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/math/Math.h"

namespace vel {

// Every touch control's entity carries this tag; the fire button's entity is "b_Fire".
inline constexpr const char* kTouchControlTag = "TouchControl";

struct ScreenRect {
    Vec2 min{0.f};
    Vec2 max{0.f};
    bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    Vec2 Center() const { return (min + max) * 0.5f; }
    Vec2 Size() const { return max - min; }
};

class TouchControl;

// Fills in where a control is drawn on the screen, or returns false when it is not drawn.
using TouchLayout = std::function<bool(const TouchControl& control, ScreenRect& drawn)>;

class TouchControl : public Component {
    VEL_OBJECT(TouchControl, Component)
public:
    static Vec2 ReferenceScreen() { return {1920.f, 1080.f}; }
    // Factor from reference pixels to pixels of a screen of this size.
    static float ScreenScale(Vec2 screenSize);

    Vec2 anchor{0.f, 0.f};     // point of the screen the control hangs from: (0,0) bottom-left, (1,1) top-right
    Vec2 position{0.f, 0.f};   // the control's centre relative to the anchor, reference pixels
    Vec2 size{200.f, 200.f};   // reference pixels

    ScreenRect Rect() const;               // on the current screen: where it is drawn
    ScreenRect RectOn(Vec2 screenSize) const; // laid out from the reference screen
    // Screen pixels per reference pixel as the control is now laid out.
    float layoutScale() const;
    bool Contains(Vec2 screenPos) const { return Rect().Contains(screenPos); }

    // PointerDown returns whether the control took the pointer; a taken pointer's moves
    // and release go to the same control wherever they happen.
    virtual bool PointerDown(int pointerId, Vec2 screenPos) = 0;
    virtual void PointerMove(int pointerId, Vec2 screenPos) = 0;
    virtual void PointerUp(int pointerId, Vec2 screenPos) = 0;
    virtual bool HasPointer(int pointerId) const = 0;
    // Lets go of every pointer and feeds zero (on disable, focus loss).
    virtual void ReleaseAll() = 0;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    // Feeds player 0 as this control; logs once when the action does not exist.
    void FeedAction(const std::string& action, float value);

private:
    std::vector<std::string> warned_;
};

class TouchJoystick final : public TouchControl {
    VEL_OBJECT(TouchJoystick, TouchControl)
public:
    std::string axisX;        // action fed with the stick's x (right positive); empty: none
    std::string axisY;        // action fed with the stick's y (up positive); empty: none
    float radius = 100.f;     // travel from the centre to full deflection, reference pixels (scaled like size)
    float deadZone = 0.1f;    // per axis, the fraction of the travel that reads 0

    Vec2 value() const { return value_; }      // -1..1 per axis, after the dead zone
    Vec2 knobOffset() const { return knob_; }  // where to draw the knob, screen pixels from the centre
    bool held() const { return held_; }

    bool PointerDown(int pointerId, Vec2 screenPos) override;
    void PointerMove(int pointerId, Vec2 screenPos) override;
    void PointerUp(int pointerId, Vec2 screenPos) override;
    bool HasPointer(int pointerId) const override { return held_ && pointer_ == pointerId; }
    void ReleaseAll() override;

private:
    void Track(Vec2 screenPos);
    void Publish();
    int pointer_ = 0;
    bool held_ = false;
    Vec2 value_{0.f};
    Vec2 knob_{0.f};
};

class TouchButton final : public TouchControl {
    VEL_OBJECT(TouchButton, TouchControl)
public:
    std::string buttonName;   // action held while pressed

    // Held while the pointer that went down on it stays inside; sliding off lets go,
    // sliding back on presses again.
    bool pressed() const { return pressed_; }

    bool PointerDown(int pointerId, Vec2 screenPos) override;
    void PointerMove(int pointerId, Vec2 screenPos) override;
    void PointerUp(int pointerId, Vec2 screenPos) override;
    bool HasPointer(int pointerId) const override { return captured_ && pointer_ == pointerId; }
    void ReleaseAll() override;

private:
    void SetPressed(bool on);
    int pointer_ = 0;
    bool captured_ = false;
    bool pressed_ = false;
};

// Hands pointers to the controls under them. Controls register while enabled.
class TouchControlRouter {
public:
    void Register(TouchControl* control);
    void Unregister(TouchControl* control);
    // The topmost enabled control under the point (the most recently enabled wins), or null.
    TouchControl* HitTest(Vec2 screenPos) const;
    // True when a control took the pointer.
    bool PointerDown(int pointerId, Vec2 screenPos);
    void PointerMove(int pointerId, Vec2 screenPos);
    void PointerUp(int pointerId, Vec2 screenPos);
    void ReleaseAll();
    // The control holding a pointer, or null.
    TouchControl* Captor(int pointerId) const;
    std::vector<TouchControl*> Controls() const;

private:
    std::vector<Ref<TouchControl>> controls_;
    std::map<int, Ref<TouchControl>> captured_;
};

} // namespace vel
