/*
 * Picks out the active cameras and converts points between world, viewport and screen pixels.
 * Viewport coordinates run from 0 to 1 across the camera's pixel rectangle, and z carries the
 * depth in front of the camera through the conversions. World to viewport goes through the view
 * and projection matrices, which are memoized per camera; the way back is computed directly from
 * the lens settings and the transform. The end of the code looks up image effect parameters and
 * registers the fields and operations of both types.
 */
#include "platform/render/Camera.h"

#include <glm/ext/matrix_clip_space.hpp>

#include <algorithm>

#include "platform/core/Entity.h"
#include "platform/core/Json.h"
#include "platform/render/Codecs.h"
#include "platform/render/Quality.h"
#include "platform/render/RenderEnums.h"
#include "platform/render/Screen.h"

namespace vel {

// With several active cameras tagged MainCamera, the first in Registered() order wins; callers
// must handle null when there is none.
Camera* Camera::main() {
    for (Camera* c : Registered())
        if (c->IsActiveAndEnabled() && c->CompareTag("MainCamera")) return c;
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Registered())
        if (c->IsActiveAndEnabled()) out.push_back(c);
    // The stable sort keeps cameras of equal depth in Registered() order, so their order does not
    // change from call to call.
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    return out;
}

int Camera::targetWidth() const { return targetTexture ? targetTexture->width() : Screen::width(); }
int Camera::targetHeight() const { return targetTexture ? targetTexture->height() : Screen::height(); }

// rect holds x, y, width and height in its x, y, z and w, as fractions of the target. Both edges
// are clamped, so x = -0.25 with width 0.5 on an 800 pixel target covers pixels 0 to 200.
RectInt Camera::pixelRect() const {
    int w = targetWidth(), h = targetHeight();
    float x0 = Mathf::Clamp01(rect.x), y0 = Mathf::Clamp01(rect.y);
    float x1 = Mathf::Clamp01(rect.x + rect.z), y1 = Mathf::Clamp01(rect.y + rect.w);
    RectInt r;
    r.x = Mathf::RoundToInt(x0 * w);
    r.y = Mathf::RoundToInt(y0 * h);
    // Subtracting rounded edges instead of rounding the width makes neighbours meet: on a 101
    // pixel target, two halves round the shared edge 50.5 the same way, leaving no gap or overlap.
    r.width = std::max(0, Mathf::RoundToInt(x1 * w) - r.x);
    r.height = std::max(0, Mathf::RoundToInt(y1 * h) - r.y);
    return r;
}

float Camera::aspect() const {
    RectInt r = pixelRect();
    // The fallback of 1 avoids dividing by zero for an empty rectangle.
    return r.height > 0 ? static_cast<float>(r.width) / r.height : 1.f;
}

Mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    const Vec3 p = t.position();
    const Quat q = t.rotation();
    ViewMemo& m = viewMemo_;
    // The matrix depends only on position and rotation, so comparing these two is enough to reuse
    // it. Scale is fixed at 1, so scaling the camera's object does not change the view.
    if (!m.valid || p != m.position || q != m.rotation) {
        m.matrix = glm::inverse(Matrix4x4::TRS(p, q, Vec3(1.f)));
        m.position = p;
        m.rotation = q;
        m.valid = true;
    }
    return m.matrix;
}

Mat4 Camera::projectionMatrix() const {
    float far = farClipPlane * QualitySettings::current().drawDistance;
    float near = std::max(1e-4f, nearClipPlane);
    // Keeps far beyond near even when the quality setting shrinks it, because the projection
    // divides by their difference.
    far = std::max(near * 1.001f, far);
    const float a = aspect();
    ProjectionMemo& m = projectionMemo_;
    if (m.valid && m.orthographic == orthographic && m.near == near && m.far == far && m.aspect == a &&
        (orthographic ? m.size == orthographicSize : m.fieldOfView == fieldOfView))
        return m.matrix;
    if (orthographic) {
        // orthographicSize is half the visible height: size 5 at aspect 2 shows 20 by 10 units.
        float h = orthographicSize, w = h * a;
        m.matrix = glm::orthoLH_NO(-w, w, -h, h, near, far);
    } else {
        m.matrix = glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 0.01f, 179.f)), a, near, far);
    }
    m = {true, orthographic, near, far, fieldOfView, a, orthographicSize, m.matrix};
    return m.matrix;
}

Vec3 Camera::WorldToViewportPoint(Vec3 p) const {
    Vec4 view = worldToCameraMatrix() * Vec4(p, 1.f);
    Vec4 clip = projectionMatrix() * view;
    // Guards the division for points level with the camera. Points behind a perspective camera
    // have negative w and come out mirrored, so callers should check that z is positive.
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    return Vec3(clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z);
}

Vec3 Camera::ViewportToScreenPoint(Vec3 v) const {
    RectInt r = pixelRect();
    return Vec3(r.x + v.x * r.width, r.y + v.y * r.height, v.z);
}

Vec3 Camera::ScreenToViewportPoint(Vec3 s) const {
    RectInt r = pixelRect();
    return Vec3(r.width > 0 ? (s.x - r.x) / r.width : 0.f, r.height > 0 ? (s.y - r.y) / r.height : 0.f, s.z);
}

Vec3 Camera::WorldToScreenPoint(Vec3 p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }

Vec3 Camera::ViewportToWorldPoint(Vec3 v) const {
    float nx = v.x * 2.f - 1.f, ny = v.y * 2.f - 1.f;
    Vec3 local;
    if (orthographic) {
        local = Vec3(nx * orthographicSize * aspect(), ny * orthographicSize, v.z);
    } else {
        // th is half the view height at depth 1. With a field of view of 90 and aspect 2, th is 1,
        // so viewport (1, 0.5) at depth 10 gives local (20, 0, 10).
        float th = std::tan(glm::radians(fieldOfView) * 0.5f);
        local = Vec3(nx * th * aspect() * v.z, ny * th * v.z, v.z);
    }
    const Transform& t = transform();
    return t.position() + t.rotation() * local;
}

Vec3 Camera::ScreenToWorldPoint(Vec3 s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

Ray Camera::ViewportPointToRay(Vec3 v) const {
    Vec3 a = ViewportToWorldPoint(Vec3(v.x, v.y, nearClipPlane));
    // Two points one unit of depth apart give the direction in both modes: parallel rays for
    // orthographic, spreading ones for perspective. The ray starts on the near plane, not at the
    // camera.
    Vec3 b = ViewportToWorldPoint(Vec3(v.x, v.y, nearClipPlane + 1.f));
    Ray r;
    r.origin = a;
    r.direction = glm::normalize(b - a);
    return r;
}

Ray Camera::ScreenPointToRay(Vec3 s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }

// Uses find rather than operator[], so asking for an absent name does not add it to the map.
float ImageEffect::GetFloat(const std::string& name, float def) const {
    auto it = floats.find(name);
    return it == floats.end() ? def : it->second;
}

VEL_REGISTER(Camera) {
    VEL_FIELD(fieldOfView);
    VEL_FIELD(nearClipPlane);
    VEL_FIELD(farClipPlane);
    VEL_FIELD(rect);
    VEL_FIELD(cullingMask);
    VEL_FIELD(depth);
    VEL_FIELD(clearFlags);
    t.FieldAs<ColorCodec>("backgroundColor", &Camera::backgroundColor);
    VEL_FIELD(orthographic);
    VEL_FIELD(orthographicSize);
    VEL_FIELD(targetTexture);
    t.Operation("Render", &Camera::Render);
    t.Operation("WorldToScreenPoint", &Camera::WorldToScreenPoint);
    t.Operation("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
    t.Operation("WorldToViewportPoint", &Camera::WorldToViewportPoint);
}

VEL_REGISTER(ImageEffect) {
    VEL_FIELD(shader);
    t.FieldAs<MapCodec<>>("floats", &ImageEffect::floats);
    t.FieldAs<MapCodec<>>("vectors", &ImageEffect::vectors);
    t.FieldAs<MapCodec<>>("textures", &ImageEffect::textures);
    t.Operation("SetFloat", &ImageEffect::SetFloat);
    t.Operation("SetVector", &ImageEffect::SetVector);
    t.Operation("SetTexture", &ImageEffect::SetTexture);
}

} // namespace vel
