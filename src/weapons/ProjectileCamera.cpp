/*
 * Runs a missile camera's viewport and position through timed routines, one step per frame. Awake
 * records the starting rect, from which the expansion runs and to which an activation or a new
 * launch returns. An impact stops a running expansion, then backs the camera off, waits, ends
 * manual guidance and shrinks the view, after which the entity switches itself off.
 */
#include "weapons/ProjectileCamera.h"

#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "weapons/SmartProjectile.h"

namespace vel {

float ProjectileCamera::EaseOutQuad(float t) { return t * (2 - t); }

// Halfway in time e is 0.5 * 1.5 = 0.75, so the change is quick at first and slow at the end.
Vec4 ProjectileCamera::EaseRect(Vec4 from, Vec4 to, float t) {
    float e = Mathf::Clamp01(EaseOutQuad(t));
    return from + (to - from) * e;
}

void ProjectileCamera::Awake() {
    cam = GetComponent<Camera>();
    if (Camera* c = cam.Get()) defaultCamRect = c->rect;
    parentProj = GetComponentInParent<SmartProjectile>();
}

void ProjectileCamera::OnEnable() {
    if (Camera* c = cam.Get()) c->rect = defaultCamRect;
}

// Stops the impact sequence too: a Contract left over from the last flight would deactivate the
// entity during the new one.
void ProjectileCamera::ResetForLaunch() {
    StopAllRoutines();
    expand_ = {};
    if (Camera* c = cam.Get()) c->rect = defaultCamRect;
}

void ProjectileCamera::ExpandViewPortToFullScreen(float duration) { expand_ = StartRoutine(Expand(duration)); }

void ProjectileCamera::OnProjEndOfLife() {
    // The expansion may still be running when the missile strikes; the impact sequence takes over.
    if (expand_) StopRoutine(expand_);
    expand_ = {};
    StartRoutine(LookAtImpactPoint());
}

void ProjectileCamera::ContractViewPort(float duration) { StartRoutine(Contract(duration)); }

Routine ProjectileCamera::Expand(float duration) {
    const double start = Time::time();
    while (true) {
        float t = duration > 0 ? static_cast<float>(Time::time() - start) / duration : 1.f;
        if (Camera* c = cam.Get()) c->rect = EaseRect(defaultCamRect, Vec4(0, 0, 1, 1), t);
        co_await NextFrame();
        if (t >= 1) break;
    }
    if (!mainCam) mainCam = Camera::main();
    // Comes after the full rect has had a frame. The main camera may be this very one, which must
    // stay on.
    if (Camera* m = mainCam.Get(); m && m != cam.Get()) m->SetEnabled(false);
    expand_ = {};
}

Routine ProjectileCamera::LookAtImpactPoint() {
    // Both ends are fixed at the start, so each step is measured from the impact point: with 500
    // m, half a second in, the camera is 375 m back.
    const Vec3 from = transform().position();
    const Vec3 to = from - transform().forward() * impactLookDist;
    const double start = Time::time();
    while (true) {
        float t = static_cast<float>(Time::time() - start); // over one second
        transform().SetPosition(from + (to - from) * Mathf::Clamp01(EaseOutQuad(t)));
        co_await NextFrame();
        if (t >= 1) break;
    }
    co_await Seconds(impactLookTime);
    if (SmartProjectile* p = parentProj.Get()) p->StopManualGuidance();
    co_await Contract(1.f);
}

Routine ProjectileCamera::Contract(float duration) {
    const double start = Time::time();
    // Starts from the current rect, which a stopped expansion may have left part-way. From the
    // full screen, halfway in time gives (0.75, 0.75, 0.25, 0.25).
    const Vec4 from = cam ? cam->rect : defaultCamRect;
    while (true) {
        float t = duration > 0 ? static_cast<float>(Time::time() - start) / duration : 1.f;
        if (Camera* c = cam.Get()) c->rect = EaseRect(from, Vec4(1, 1, 0, 0), t);
        co_await NextFrame();
        if (t >= 1) break;
    }
    if (SmartProjectile* p = parentProj.Get()) p->EnableFireButton();
    entity().SetActive(false);
}

VEL_REGISTER(ProjectileCamera) {
    VEL_FIELD(impactLookDist);
    VEL_FIELD(impactLookTime);
    VEL_FIELD(cam);
    VEL_FIELD(defaultCamRect);
    VEL_FIELD(parentProj);
    VEL_FIELD(mainCam);
    t.Operation("OnProjEndOfLife", &ProjectileCamera::OnProjEndOfLife);
    t.Operation("ExpandViewPortToFullScreen", &ProjectileCamera::ExpandViewPortToFullScreen);
    t.Operation("ContractViewPort", &ProjectileCamera::ContractViewPort);
}

} // namespace vel
