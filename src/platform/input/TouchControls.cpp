/*
 * On-screen joysticks and buttons that turn pointers into action values for player 0. The router
 * offers a new pointer to the controls under it, last registered first, and the one that accepts
 * captures it and gets its moves and release wherever it goes. Controls register while enabled and
 * feed the Touch source under their own instance id. Fed values hold, so letting go has to feed
 * zero.
 */
#include "platform/input/TouchControls.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"

namespace vel {

// ---------------------------------------------------------------- TouchControl

float TouchControl::ScreenScale(Vec2 screenSize) {
    Vec2 ref = ReferenceScreen();
    // The smaller ratio keeps proportions and fits both directions: twice the reference width but
    // 1.5 times its height gives 1.5.
    return std::min(screenSize.x / ref.x, screenSize.y / ref.y);
}

ScreenRect TouchControl::RectOn(Vec2 screenSize) const {
    float s = ScreenScale(screenSize);
    // The anchor is a fraction of the screen, while the offset and size are in reference units and
    // need scaling.
    Vec2 centre = anchor * screenSize + position * s;
    Vec2 half = size * s * 0.5f;
    return {centre - half, centre + half};
}

ScreenRect TouchControl::Rect() const {
    InputModule* m = Input::Module();
    ScreenRect drawn;
    // A layout hook may supply the rectangle actually drawn; if it returns false, the control's
    // own anchor layout is used.
    if (m && m->touchLayout() && m->touchLayout()(*this, drawn)) return drawn;
    return RectOn(Input::screenSize());
}

// Taken from the drawn rectangle, so joystick travel follows a layout hook as well. A zero width
// falls back to height, then to the screen scale.
float TouchControl::layoutScale() const {
    Vec2 s = Rect().Size();
    if (size.x > 0.f) return s.x / size.x;
    if (size.y > 0.f) return s.y / size.y;
    return ScreenScale(Input::screenSize());
}

void TouchControl::Awake() { entity().SetTag(kTouchControlTag); }

void TouchControl::OnEnable() {
    if (InputModule* m = Input::Module()) m->touchControls().Register(this);
}

void TouchControl::OnDisable() {
    // Released before unregistering, so a control disabled mid-touch does not leave its action
    // held.
    ReleaseAll();
    if (InputModule* m = Input::Module()) m->touchControls().Unregister(this);
}

void TouchControl::FeedAction(const std::string& action, float value) {
    if (action.empty()) return;
    Player* p = Input::GetPlayer(0);
    if (p && p->Feed(InputSource::Touch, action, value, InstanceId())) return;
    // Each failing action name is reported once per control.
    if (std::find(warned_.begin(), warned_.end(), action) != warned_.end()) return;
    warned_.push_back(action);
    Log::Warning(p ? "Touch control cannot feed '" + action + "': player 0 has no such action"
                   : "Touch control cannot feed '" + action + "': no input module",
                 &entity());
}

// ---------------------------------------------------------------- TouchJoystick

bool TouchJoystick::PointerDown(int pointerId, Vec2 screenPos) {
    // Refusing a second finger lets the router offer it to a control below.
    if (held_ || !Contains(screenPos)) return false;
    held_ = true;
    pointer_ = pointerId;
    Track(screenPos);
    return true;
}

void TouchJoystick::PointerMove(int pointerId, Vec2 screenPos) {
    if (HasPointer(pointerId)) Track(screenPos);
}

void TouchJoystick::PointerUp(int pointerId, Vec2 screenPos) {
    if (HasPointer(pointerId)) ReleaseAll();
}

void TouchJoystick::ReleaseAll() {
    // An idle joystick skips publishing, so repeated releases feed nothing.
    bool wasHeld = held_ || value_ != Vec2(0.f);
    held_ = false;
    knob_ = Vec2(0.f);
    value_ = Vec2(0.f);
    if (wasHeld) Publish();
}

void TouchJoystick::Track(Vec2 screenPos) {
    const float travel = radius * layoutScale();
    if (!(travel > 0.f)) {
        knob_ = value_ = Vec2(0.f);
        Publish();
        return;
    }
    // Clamped as a vector, so the knob stays within a circle of `travel` pixels.
    knob_ = Vector2::ClampMagnitude(screenPos - Rect().Center(), travel);
    Vec2 v = knob_ / travel;
    // The upper bound keeps the division by 1 - dz away from zero.
    float dz = Mathf::Clamp(deadZone, 0.f, 0.99f);
    auto axis = [dz](float x) {
        float m = std::fabs(x);
        // Rescaled so output starts from 0 at the dead zone's edge and still reaches 1: with a
        // dead zone of 0.2, 0.6 gives 0.5.
        return m <= dz ? 0.f : std::copysign((m - dz) / (1.f - dz), x);
    };
    value_ = Vec2(axis(v.x), axis(v.y));
    Publish();
}

void TouchJoystick::Publish() {
    FeedAction(axisX, value_.x);
    FeedAction(axisY, value_.y);
}

// ---------------------------------------------------------------- TouchButton

bool TouchButton::PointerDown(int pointerId, Vec2 screenPos) {
    if (captured_ || !Contains(screenPos)) return false;
    captured_ = true;
    pointer_ = pointerId;
    SetPressed(true);
    return true;
}

void TouchButton::PointerMove(int pointerId, Vec2 screenPos) {
    // Sliding off the button releases it but keeps the capture, so sliding back presses it again.
    if (HasPointer(pointerId)) SetPressed(Contains(screenPos));
}

void TouchButton::PointerUp(int pointerId, Vec2 screenPos) {
    if (HasPointer(pointerId)) ReleaseAll();
}

void TouchButton::ReleaseAll() {
    captured_ = false;
    SetPressed(false);
}

void TouchButton::SetPressed(bool on) {
    // Feeds only on a change; the fed value holds in between.
    if (on == pressed_) return;
    pressed_ = on;
    FeedAction(buttonName, on ? 1.f : 0.f);
}

// ---------------------------------------------------------------- TouchControlRouter

void TouchControlRouter::Register(TouchControl* control) {
    if (!control) return;
    // Registering again moves the control to the end, making it topmost, without a duplicate.
    Unregister(control);
    controls_.emplace_back(control);
}

void TouchControlRouter::Unregister(TouchControl* control) {
    // Also sweeps out references whose control is gone. Dropping the capture means later events of
    // that pointer are ignored.
    std::erase_if(controls_, [&](const Ref<TouchControl>& c) { return !c || c.Get() == control; });
    std::erase_if(captured_, [&](const auto& kv) { return !kv.second || kv.second.Get() == control; });
}

TouchControl* TouchControlRouter::HitTest(Vec2 screenPos) const {
    // Unlike PointerDown, this ignores whether the control is already busy.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TouchControl* c = it->Get();
        if (c && c->IsActiveAndEnabled() && c->Contains(screenPos)) return c;
    }
    return nullptr;
}

bool TouchControlRouter::PointerDown(int pointerId, Vec2 screenPos) {
    // A pointer has one captor at a time; a repeated down is refused.
    if (Captor(pointerId)) return false;
    // The topmost control that takes the pointer; a busy one lets it through to those below.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TouchControl* c = it->Get();
        if (!c || !c->IsActiveAndEnabled() || !c->Contains(screenPos)) continue;
        if (c->PointerDown(pointerId, screenPos)) {
            captured_[pointerId] = c;
            return true;
        }
    }
    return false;
}

void TouchControlRouter::PointerMove(int pointerId, Vec2 screenPos) {
    if (TouchControl* c = Captor(pointerId)) c->PointerMove(pointerId, screenPos);
}

void TouchControlRouter::PointerUp(int pointerId, Vec2 screenPos) {
    TouchControl* c = Captor(pointerId);
    // The capture is dropped before the control is told, so the pointer is already free during its
    // release.
    captured_.erase(pointerId);
    if (c) c->PointerUp(pointerId, screenPos);
}

void TouchControlRouter::ReleaseAll() {
    // Works on a copy, so a control that unregisters while being released cannot disturb the loop.
    auto held = captured_;
    captured_.clear();
    for (auto& [id, c] : held)
        if (c) c->ReleaseAll();
}

TouchControl* TouchControlRouter::Captor(int pointerId) const {
    auto it = captured_.find(pointerId);
    // Null for an unknown pointer.
    return it != captured_.end() ? it->second.Get() : nullptr;
}

std::vector<TouchControl*> TouchControlRouter::Controls() const {
    // Keeps registration order, so the topmost control comes last.
    std::vector<TouchControl*> out;
    for (auto& c : controls_)
        if (c) out.push_back(c.Get());
    return out;
}

VEL_REGISTER(TouchControl) {
    VEL_FIELD(anchor);
    VEL_FIELD(position);
    VEL_FIELD(size);
    t.Operation("ReleaseAll", &TouchControl::ReleaseAll);
}

VEL_REGISTER(TouchJoystick) {
    VEL_FIELD(axisX);
    VEL_FIELD(axisY);
    VEL_FIELD(radius);
    VEL_FIELD(deadZone);
}

VEL_REGISTER(TouchButton) { VEL_FIELD(buttonName); }

} // namespace vel
