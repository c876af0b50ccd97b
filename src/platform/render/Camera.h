#pragma once
// Cameras: a view of the world into the screen (or a render texture). Several
// cameras compose one frame, lower depth first, each inside its viewport rect.
// Camera space looks down +z with +x to the right and +y up.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Ray.h"
#include "platform/render/Texture.h"

namespace vel {

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

struct RectInt {
    int x = 0, y = 0, width = 0, height = 0; // pixels, origin at the lower left
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const RectInt&) const = default;
};

class Camera final : public Component {
    VEL_OBJECT(Camera, Component)
public:
    float fieldOfView = 60.f; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 5000.f;
    Vec4 rect{0.f, 0.f, 1.f, 1.f}; // viewport x, y, width, height in screen fractions
    int cullingMask = -1;           // bit per layer
    float depth = 0.f;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.f};
    bool orthographic = false;
    float orthographicSize = 5.f; // half the view height in metres
    std::shared_ptr<RenderTexture> targetTexture;

    // The first enabled camera tagged "MainCamera"; null when none.
    static Camera* main();
    // Enabled cameras, in depth order.
    static std::vector<Camera*> allCameras();
    // Every registered camera, enabled or not (renderers also draw on-demand ones).
    static const std::vector<Camera*>& Registered();

    // Draws this camera once in the coming frame, even while disabled (render on demand).
    void Render() { renderRequested_ = true; }
    bool renderRequested() const { return renderRequested_; }
    void ClearRenderRequest() { renderRequested_ = false; }

    // Size of what the camera draws into: the target texture or the screen.
    int targetWidth() const;
    int targetHeight() const;
    RectInt pixelRect() const;
    int pixelWidth() const { return pixelRect().width; }
    int pixelHeight() const { return pixelRect().height; }
    float aspect() const;

    Mat4 worldToCameraMatrix() const;
    Mat4 projectionMatrix() const;
    Mat4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

    // Screen points are pixels from the lower left; z is the distance in front of the camera.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    Vec3 WorldToViewportPoint(Vec3 world) const;
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    Vec3 ViewportToWorldPoint(Vec3 viewport) const;
    Vec3 ScreenToViewportPoint(Vec3 screen) const;
    Vec3 ViewportToScreenPoint(Vec3 viewport) const;
    Ray ScreenPointToRay(Vec3 screen) const;
    Ray ViewportPointToRay(Vec3 viewport) const;

    bool SeesLayer(int layer) const { return (cullingMask >> layer) & 1; }

    void OnEnable() override;
    void OnDisable() override;
    void Awake() override;
    void OnDestroy() override;

private:
    bool renderRequested_ = false;
    // The matrices last worked out and what they were worked out from; asked again with the
    // same inputs (several projections a frame), they are not built again.
    struct ViewMemo {
        bool valid = false;
        Vec3 position{0.f};
        Quat rotation{1.f, 0.f, 0.f, 0.f};
        Mat4 matrix{1.f};
    };
    struct ProjectionMemo {
        bool valid = false, orthographic = false;
        float near = 0.f, far = 0.f, fieldOfView = 0.f, aspect = 0.f, size = 0.f;
        Mat4 matrix{1.f};
    };
    mutable ViewMemo viewMemo_;
    mutable ProjectionMemo projectionMemo_;
};

// A full-screen pass after a camera has drawn: a named shader from content/shaders/effects
// with float, vector and texture parameters. Effects on one camera run in component order.
class ImageEffect final : public Component {
    VEL_OBJECT(ImageEffect, Component)
public:
    std::string shader = "Grayscale";
    std::map<std::string, float> floats;
    std::map<std::string, Vec4> vectors;
    std::map<std::string, std::string> textures; // parameter -> texture name

    void SetFloat(const std::string& name, float v) { floats[name] = v; }
    void SetVector(const std::string& name, Vec4 v) { vectors[name] = v; }
    void SetTexture(const std::string& name, const std::string& textureName) { textures[name] = textureName; }
    float GetFloat(const std::string& name, float def = 0.f) const;
};

} // namespace vel
