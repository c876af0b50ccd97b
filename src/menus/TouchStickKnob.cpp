#include "menus/TouchStickKnob.h"

#include "platform/core/Reflect.h"
#include "platform/input/TouchControls.h"
#include "platform/ui/RectTransform.h"

namespace vel {

void TouchStickKnob::Start() {
    if (!stick) stick = GetComponentInParent<TouchJoystick>();
}

void TouchStickKnob::LateUpdate() {
    auto* rect = GetComponent<RectTransform>();
    if (!stick || !rect) return;
    // The stick works in screen pixels; the knob sits in canvas units.
    Canvas* canvas = rect->canvas();
    float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.f;
    rect->anchoredPosition = stick->knobOffset() / scale;
}

VEL_REGISTER(TouchStickKnob) { VEL_FIELD(stick); }

} // namespace vel
