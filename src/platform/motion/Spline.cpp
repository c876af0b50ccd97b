/*
 * Turns a list of points into a curve that can be travelled by distance, and moves an entity along
 * it frame by frame. Sampled walks the curve once and stores positions with the length covered so
 * far; Length, Evaluate and Tangent read that table, which is kept until the world points differ.
 * SplineController::Update turns its speed into a fraction of the length, applies the rule for the
 * end of the path and lets Place set position and rotation.
 */
#include "platform/motion/Spline.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/core/Time.h"


namespace vel {

namespace {
constexpr int kSamplesPerSegment = 24;
}

// ---------------------------------------------------------------- SplinePath

std::vector<Vec3> SplinePath::WorldPoints() const {
    std::vector<Vec3> out;
    const Transform& t = transform();
    if (!points.empty()) {
        for (const Vec3& p : points) out.push_back(t.TransformPoint(p));
        return out;
    }
    for (auto& c : entity().children())
        if (!c->IsDestroyed()) out.push_back(c->transform().position());
    return out;
}

Vec3 SplinePath::Curve(const std::vector<Vec3>& p, float u) const {
    const int n = static_cast<int>(p.size());
    const int segments = Segments(p.size());
    // Needs at least one segment, which Sampled ensures. The clamp lets u equal the segment count:
    // with 4 open points u = 3 gives i = 2 and f = 1, the last point.
    int i = std::clamp(static_cast<int>(std::floor(u)), 0, segments - 1);
    float f = u - static_cast<float>(i);
    auto at = [&](int k) {
        // The double modulo keeps negative indices in range: k = -1 with n = 4 gives 3.
        if (closed) return p[static_cast<size_t>(((k % n) + n) % n)];
        return p[static_cast<size_t>(std::clamp(k, 0, n - 1))];
    };
    // Catmull-Rom through p1 and p2; the ends repeat their point.
    Vec3 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    float f2 = f * f, f3 = f2 * f;
    return 0.5f * ((2.f * p1) + (-p0 + p2) * f + (2.f * p0 - 5.f * p1 + 4.f * p2 - p3) * f2 +
                   (-p0 + 3.f * p1 - 3.f * p2 + p3) * f3);
}

const SplinePath::Table& SplinePath::Sampled() const {
    std::vector<Vec3> world = WorldPoints();
    // An exact comparison, so moving the entity or a child by any amount rebuilds the table on the
    // next query.
    if (world == table_.world && !table_.at.empty()) return table_;
    table_ = {};
    table_.world = world;
    if (world.size() < 2) {
        if (!world.empty()) {
            table_.at = {world[0]};
            table_.arc = {0.f};
        }
        return table_;
    }
    // Four open points give 3 * 24 = 72 steps and 73 samples, both ends included.
    const int samples = Segments(world.size()) * kSamplesPerSegment;
    float arc = 0.f;
    for (int s = 0; s <= samples; ++s) {
        Vec3 p = Curve(world, static_cast<float>(s) / kSamplesPerSegment);
        if (s > 0) arc += glm::length(p - table_.at.back());
        table_.at.push_back(p);
        table_.arc.push_back(arc);
    }
    return table_;
}

float SplinePath::Length() const {
    const Table& t = Sampled();
    return t.arc.empty() ? 0.f : t.arc.back();
}

Vec3 SplinePath::Evaluate(float relative) const {
    const Table& t = Sampled();
    if (t.at.empty()) return transform().position();
    if (t.at.size() == 1 || t.arc.back() <= 0.f) return t.at.front();
    const float want = Mathf::Clamp01(relative) * t.arc.back();
    size_t hi = static_cast<size_t>(std::lower_bound(t.arc.begin(), t.arc.end(), want) - t.arc.begin());
    // A want of 0 finds index 0, and hi - 1 would then wrap around, so the search result is held
    // at 1 or more.
    hi = std::clamp<size_t>(hi, 1, t.at.size() - 1);
    const float span = t.arc[hi] - t.arc[hi - 1];
    // Repeated points make a span of zero length; f = 0 avoids the division.
    const float f = span > 0.f ? (want - t.arc[hi - 1]) / span : 0.f;
    return t.at[hi - 1] + (t.at[hi] - t.at[hi - 1]) * f;
}

Vec3 SplinePath::Tangent(float relative) const {
    const float len = Length();
    if (len <= 0.f) return transform().forward();
    // Half a metre to either side, at most 1% of the path: 0.005 on 100 m, 0.01 on 20 m.
    const float step = std::min(0.5f / len, 0.01f);
    const float a = std::clamp(relative - step, 0.f, 1.f), b = std::clamp(relative + step, 0.f, 1.f);
    Vec3 d = Evaluate(b) - Evaluate(a);
    float l = glm::length(d);
    return l > 1e-6f ? d / l : transform().forward();
}

// ---------------------------------------------------------------- SplineController

float SplineController::WorldSpeed() const {
    if (moveMode == SplineMoveMode::AbsolutePrecise) return speed;
    return spline ? speed * spline->Length() : 0.f;
}

bool SplineController::atEnd() const {
    if (clampMode != SplineClampMode::Stop) return false;
    return moveDirection == SplineMoveDirection::Forward ? relativePosition >= 1.f : relativePosition <= 0.f;
}

void SplineController::SetRelativePosition(float relative) {
    relativePosition = Mathf::Clamp01(relative);
    Place();
}

void SplineController::Start() { Place(); }

void SplineController::Update() {
    if (!moving || !spline) return;
    const float len = spline->Length();
    float step = moveMode == SplineMoveMode::AbsolutePrecise ? (len > 0.f ? speed / len : 0.f) : speed;
    step *= Time::deltaTime();
    if (moveDirection == SplineMoveDirection::Backward) step = -step;
    float r = relativePosition + step;
    switch (clampMode) {
    case SplineClampMode::Stop: r = Mathf::Clamp01(r); break;
    // Works in both directions: 1.03 becomes 0.03 and -0.02 becomes 0.98.
    case SplineClampMode::Loop: r -= std::floor(r); break;
    case SplineClampMode::PingPong:
        if (r > 1.f) {
            // The overshoot is travelled back: 1.03 becomes 0.97.
            r = 2.f - r;
            moveDirection = SplineMoveDirection::Backward;
        } else if (r < 0.f) {
            r = -r;
            moveDirection = SplineMoveDirection::Forward;
        }
        // A step longer than the path can still land outside after one reflection: 2.4 becomes
        // -0.4, then 0.
        r = Mathf::Clamp01(r);
        break;
    }
    relativePosition = r;
    Place();
}

void SplineController::Place() {
    if (!spline) return;
    transform().SetPosition(spline->Evaluate(relativePosition));
    if (!followRotation) return;
    Vec3 dir = spline->Tangent(relativePosition);
    // Tangent points toward the end of the path, so a follower going backward turns it round.
    if (moveDirection == SplineMoveDirection::Backward) dir = -dir;
    transform().SetRotation(Quaternion::LookRotation(dir));
}

VEL_REGISTER(SplinePath) {
    VEL_FIELD(points);
    VEL_FIELD(closed);
}

VEL_REGISTER(SplineController) {
    VEL_FIELD(spline);
    VEL_FIELD(speed);
    VEL_FIELD(moveMode);
    VEL_FIELD(clampMode);
    VEL_FIELD(moveDirection);
    VEL_FIELD(followRotation);
    VEL_FIELD(moving);
    VEL_FIELD(relativePosition);
    t.Operation("SetRelativePosition", &SplineController::SetRelativePosition);
}

} // namespace vel
