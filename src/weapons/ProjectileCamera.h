#pragma once
// The camera a guided missile carries. On the player's own missiles it shows the missile's
// view in a small viewport over the main view; for a hand-steered missile it grows to the full
// screen and the main camera goes off. After an impact it stays at the impact point, backs off
// along its line of sight, watches, gives control back and shrinks into the top-right corner.
#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace vel {

class Camera;
class SmartProjectile;

class ProjectileCamera : public Component {
    VEL_OBJECT(ProjectileCamera, Component)
public:
    float impactLookDist = 500; // metres backed off from the impact
    float impactLookTime = 2;   // seconds watching the impact
    Ref<Camera> cam;
    Vec4 defaultCamRect{0.f, 0.f, 1.f, 1.f}; // x, y, width, height in screen fractions
    Ref<SmartProjectile> parentProj;
    Ref<Camera> mainCam;

    // e(t) = t (2 - t), the ease-out curve of every transition.
    static float EaseOutQuad(float t);
    // The viewport `t` of the way from `from` to `to` along the ease curve (e clamped to 0..1).
    static Vec4 EaseRect(Vec4 from, Vec4 to, float t);

    void ExpandViewPortToFullScreen(float duration);
    void OnProjEndOfLife();
    void ContractViewPort(float duration);
    // A new launch of the missile: whatever the camera was still showing of the last one stops.
    void ResetForLaunch();

    void Awake() override;
    void OnEnable() override;

private:
    Routine Expand(float duration);
    Routine LookAtImpactPoint();
    Routine Contract(float duration);
    RoutineId expand_;
};

} // namespace vel
