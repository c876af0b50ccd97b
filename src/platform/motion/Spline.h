#pragma once
// Paths through points and the follower that moves an entity along one: a convoy on its
// road, a target towed on a circuit. The path is a Catmull-Rom curve through its points,
// travelled at an even speed (positions along it are fractions of its length).
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/math/Math.h"

namespace vel {

class SplinePath final : public Component {
    VEL_OBJECT(SplinePath, Component)
public:
    // The points in the entity's own space; with none, the positions of its children in order.
    std::vector<Vec3> points;
    bool closed = false; // the last point leads back to the first

    // World position and direction of travel at a fraction (0..1, clamped) of the length.
    Vec3 Evaluate(float relative) const;
    Vec3 Tangent(float relative) const;
    // Metres, along the curve in world space.
    float Length() const;
    // The world points the curve passes through.
    std::vector<Vec3> WorldPoints() const;

private:
    struct Table {
        std::vector<Vec3> world; // the points it was made from
        std::vector<float> arc;  // arc length at each sample, metres
        std::vector<Vec3> at;    // sample positions
    };
    const Table& Sampled() const;
    Vec3 Curve(const std::vector<Vec3>& p, float u) const; // u: 0..segments
    int Segments(size_t n) const { return closed ? static_cast<int>(n) : static_cast<int>(n) - 1; }
    mutable Table table_;
};

// What a follower does at the end of its path.
enum class SplineClampMode { Stop, Loop, PingPong };
enum class SplineMoveDirection { Forward, Backward };
// AbsolutePrecise: `speed` in metres per second along the curve; PercentOfSpline: the
// fraction of the path per second.
enum class SplineMoveMode { AbsolutePrecise, PercentOfSpline };

class SplineController final : public Component {
    VEL_OBJECT(SplineController, Component)
public:
    Ref<SplinePath> spline;
    float speed = 10.f; // m/s, or fraction per second (see moveMode)
    SplineMoveMode moveMode = SplineMoveMode::AbsolutePrecise;
    SplineClampMode clampMode = SplineClampMode::Stop;
    SplineMoveDirection moveDirection = SplineMoveDirection::Forward;
    bool followRotation = true; // the nose along the direction of travel
    bool moving = true;
    // Where the entity is along the path, 0 (start) to 1 (end).
    float relativePosition = 0.f;

    // Puts the entity there at once.
    void SetRelativePosition(float relative);
    void SetClampMode(SplineClampMode mode) { clampMode = mode; }
    void SetMoveDirection(SplineMoveDirection direction) { moveDirection = direction; }
    // Metres per second along the path, whichever the mode.
    float WorldSpeed() const;
    // True once a Stop follower has reached the end it was heading for.
    bool atEnd() const;

    void Start() override;
    void Update() override;

private:
    void Place();
};

} // namespace vel

VEL_ENUM(vel::SplineClampMode, {{"Stop", 0}, {"Loop", 1}, {"PingPong", 2}})
VEL_ENUM(vel::SplineMoveDirection, {{"Forward", 0}, {"Backward", 1}})
VEL_ENUM(vel::SplineMoveMode, {{"AbsolutePrecise", 0}, {"PercentOfSpline", 1}})
