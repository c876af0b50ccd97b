#pragma once
// Draws an on-screen stick's knob where the finger holds it: the knob image follows the
// stick's offset from its centre and springs back with it.
#include "platform/core/Entity.h"

namespace vel {

class TouchJoystick;

class TouchStickKnob : public Component {
    VEL_OBJECT(TouchStickKnob, Component)
public:
    Ref<TouchJoystick> stick; // the stick on this entity or a parent when not set

    void Start() override;
    void LateUpdate() override;
};

} // namespace vel
