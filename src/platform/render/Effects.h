#pragma once
// Particles, trails, lines and 3D text.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/math/Curve.h"
#include "platform/render/Components.h"
#include "platform/render/Font.h"

namespace vel {

enum class SimulationSpace { Local, World };
enum class EmitShape { Point, Sphere, Cone };

struct Particle {
    Vec3 position{0.f}; // in the simulation space
    Vec3 velocity{0.f};
    float age = 0.f;
    float lifetime = 1.f;
    float size = 1.f;
    Color color{1.f};
};

class ParticleSystem final : public RendererComponent {
    VEL_OBJECT(ParticleSystem, RendererComponent)
public:
    ParticleSystem();

    float duration = 5.f;
    bool looping = true;
    bool prewarm = false;
    bool playOnAwake = true;
    float startDelay = 0.f;
    float startLifetime = 2.f;
    float startSpeed = 5.f;
    float startSize = 1.f;
    Color startColor{1.f};
    float gravityModifier = 0.f;
    float emissionRate = 10.f; // particles per second
    int burstCount = 0;        // emitted at once when the system starts
    int maxParticles = 1000;
    SimulationSpace simulationSpace = SimulationSpace::Local;
    EmitShape shape = EmitShape::Cone;
    float shapeAngle = 25.f;   // cone half angle, degrees
    float shapeRadius = 0.f;
    bool sizeOverLifetimeEnabled = false;
    AnimationCurve sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0);
    bool colorOverLifetimeEnabled = false;
    Gradient colorOverLifetime;
    int randomSeed = 0; // 0: from the instance

    // Play and Stop include child systems unless told otherwise. Stop ends emission and lets
    // the live particles finish; Clear removes them.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true);
    void Pause(bool withChildren = true);
    void Clear(bool withChildren = true);
    void Emit(int count);
    // Advances the simulation by t seconds at once (what prewarm does).
    void Simulate(float t, bool withChildren = true);

    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isStopped() const { return !playing_ && particles_.empty(); }
    bool isEmitting() const { return playing_ && !paused_ && emitting_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    bool IsAlive(bool withChildren = true) const;
    float time() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }

    void Start() override;
    void Update() override;
    void Collect(const Camera& camera, DrawSink& sink) override;

private:
    std::vector<ParticleSystem*> Children();
    void Step(float dt);
    // Spawns n particles; in world space, spread evenly back along the emitter's path from
    // `from` (its position the step before), so a fast emitter leaves a line, not dots.
    void Spawn(int n, const Vec3* from = nullptr);
    std::vector<Particle> particles_;
    std::mt19937 rng_;
    bool playing_ = false, paused_ = false, emitting_ = false, started_ = false;
    float time_ = 0.f, emitAccumulator_ = 0.f;
    Vec3 lastEmitPos_{0.f};
    bool haveLastEmitPos_ = false; // false after a (re)start: a reused emitter draws no line from its old place
    std::shared_ptr<Mesh> mesh_;
};

// A ribbon left behind a moving transform.
class TrailRenderer final : public RendererComponent {
    VEL_OBJECT(TrailRenderer, RendererComponent)
public:
    TrailRenderer();
    float time = 1.f;
    float startWidth = 1.f;
    float endWidth = 0.f;
    Color startColor{1.f};
    Color endColor{1.f, 1.f, 1.f, 0.f};
    float minVertexDistance = 0.1f;
    bool emitting = true;

    void Clear() { points_.clear(); }
    int positionCount() const { return static_cast<int>(points_.size()); }
    Vec3 GetPosition(int i) const { return points_[i].position; }

    void LateUpdate() override;
    void OnEnable() override;
    void Collect(const Camera& camera, DrawSink& sink) override;

private:
    struct Point {
        Vec3 position;
        double time;
    };
    std::vector<Point> points_;
    std::shared_ptr<Mesh> mesh_;
};

class LineRenderer final : public RendererComponent {
    VEL_OBJECT(LineRenderer, RendererComponent)
public:
    LineRenderer();
    std::vector<Vec3> positions;
    bool useWorldSpace = true;
    bool loop = false;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor{1.f};
    Color endColor{1.f};

    int positionCount() const { return static_cast<int>(positions.size()); }
    void SetPositionCount(int n) { positions.resize(std::max(0, n)); }
    void SetPosition(int i, Vec3 p) {
        if (i >= 0 && i < positionCount()) positions[i] = p;
    }
    Vec3 GetPosition(int i) const { return i >= 0 && i < positionCount() ? positions[i] : Vec3(0.f); }
    void SetPositions(const std::vector<Vec3>& p) { positions = p; }

    void Collect(const Camera& camera, DrawSink& sink) override;

private:
    std::shared_ptr<Mesh> mesh_;
};

// Text in the world: glyph quads in the entity's space, facing -z (readable from a camera
// looking down +z at it).
class TextMesh final : public RendererComponent {
    VEL_OBJECT(TextMesh, RendererComponent)
public:
    TextMesh();
    std::string text;
    std::string font = "DejaVuSans";
    int fontSize = 32;
    float characterSize = 0.1f; // metres per 10 font pixels
    TextAnchor anchor = TextAnchor::MiddleCenter;
    TextAnchor alignment = TextAnchor::UpperLeft;
    Color color{1.f};
    bool richText = true;

    const TextLayout& layout();
    void Collect(const Camera& camera, DrawSink& sink) override;

private:
    void Rebuild();
    // What the meshes were built from; they are built again only when any of it differs.
    struct BuiltFrom {
        std::string text, font;
        int fontSize = 0;
        float characterSize = 0.f;
        Color color{0.f};
        int anchor = 0, alignment = 0;
        bool richText = false;
        uint64_t fontGeneration = 0;
        bool operator==(const BuiltFrom&) const = default;
    };
    BuiltFrom builtFrom_;
    bool built_ = false;
    TextLayout layout_;
    std::vector<std::pair<const Texture*, std::shared_ptr<Mesh>>> meshes_;
    std::vector<std::unique_ptr<Material>> materials_;
};

} // namespace vel
