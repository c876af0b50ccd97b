#pragma once
// The scene side of drawing: mesh filters and renderers, the sun, and the scene's
// lighting settings (ambient, fog, sky gradient).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace vel {

class Camera;
struct DrawSink;

// Anything the renderer draws. Registered while enabled; the enabled flag hides it.
class RendererComponent : public Component {
    VEL_OBJECT(RendererComponent, Component)
public:
    Material material;
    int sortingOrder = 0;

    // Per-instance material: changes affect this renderer only.
    Material& GetMaterial() { return material; }
    void SetColor(const Color& c) { material.color = c; }
    Color GetColor() const { return material.color; }
    void SetEmissionColor(const Color& c) { material.emission = c; }
    bool isVisible() const { return IsActiveAndEnabled(); }

    // Adds what this renderer draws as seen from the camera.
    virtual void Collect(const Camera& camera, DrawSink& sink) = 0;

    static const std::vector<RendererComponent*>& All();
    void OnEnable() override;
    void OnDisable() override;
};

class MeshFilter final : public Component {
    VEL_OBJECT(MeshFilter, Component)
public:
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Mesh> sharedMesh() const { return mesh; }
    void SetMesh(std::shared_ptr<Mesh> m) { mesh = std::move(m); }
};

class MeshRenderer : public RendererComponent {
    VEL_OBJECT(MeshRenderer, RendererComponent)
public:
    void Collect(const Camera& camera, DrawSink& sink) override;
};

enum class LightType { Directional, Point };

class Light final : public Component {
    VEL_OBJECT(Light, Component)
public:
    LightType type = LightType::Directional;
    Color color{1.f, 0.96f, 0.9f, 1.f};
    float intensity = 1.f;
    float range = 10.f;

    // The light that lights the scene: the brightest enabled directional light.
    static Light* Sun();
    void OnEnable() override;
    void OnDisable() override;
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

// Scene-wide lighting and sky. The first active one counts; defaults without one.
class RenderSettings final : public Component {
    VEL_OBJECT(RenderSettings, Component)
public:
    Color ambientLight{0.45f, 0.5f, 0.58f, 1.f};
    bool fog = false;
    FogMode fogMode = FogMode::Linear;
    Color fogColor{0.7f, 0.78f, 0.86f, 1.f};
    float fogStartDistance = 200.f;
    float fogEndDistance = 1500.f;
    float fogDensity = 0.002f;
    Color skyTopColor{0.18f, 0.36f, 0.72f, 1.f};
    Color skyHorizonColor{0.68f, 0.8f, 0.92f, 1.f};
    Color skyGroundColor{0.35f, 0.36f, 0.33f, 1.f};

    static RenderSettings* Active();
    // The values in force (the active component's, or the defaults).
    static const RenderSettings& Current();
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace vel
