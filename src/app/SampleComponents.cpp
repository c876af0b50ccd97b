// Small behaviours for the sample scene that shows the engine running headless.
#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/core/Time.h"

namespace vel {

// Two reflected components move their entity by game time, one turning it in proportion to each
// frame's length and the other swinging it about its starting position.
class Rotator : public Component {
    VEL_OBJECT(Rotator, Component)
public:
    Vec3 degreesPerSecond{0, 45, 0};
    void Update() override { transform().Rotate(degreesPerSecond * Time::deltaTime()); }
};

class Bobber : public Component {
    VEL_OBJECT(Bobber, Component)
public:
    float amplitude = 1;
    float frequency = 0.5f;
    void Start() override { base_ = transform().localPosition(); }
    void Update() override {
        // With amplitude 1 and frequency 0.5, a swing takes 2 s and y peaks at 1 after 0.5 s.
        float y = amplitude * std::sin(static_cast<float>(Time::time()) * frequency * 2.f * Mathf::PI);
        transform().SetLocalPosition(base_ + Vec3(0, y, 0));
    }

private:
    Vec3 base_{0.f};
};

VEL_REGISTER(Rotator) { VEL_FIELD(degreesPerSecond); }
VEL_REGISTER(Bobber) {
    VEL_FIELD(amplitude);
    VEL_FIELD(frequency);
}

} // namespace vel
