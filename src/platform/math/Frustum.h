#pragma once
// The volume a camera sees, as six planes taken from its view-projection matrix, and the
// box tests renderers cull with.
#include "platform/math/Math.h"

namespace vel {

struct Frustum {
    // Planes as (normal, d) with the inside where dot(normal, p) + d >= 0: left, right, bottom,
    // top, near, far.
    Vec4 planes[6];

    // The frustum of a view-projection matrix (GL clip space, z from -w to w).
    static Frustum FromMatrix(const Mat4& viewProjection);
    // Whether an axis-aligned box (world centre and half size) is at least partly inside;
    // a box near a corner may pass though it is just outside, never the other way round.
    bool IntersectsBox(Vec3 center, Vec3 extents) const;
};

// The world box around a local box (centre and half size) carried by a transform matrix.
void TransformBox(const Mat4& m, Vec3 localCenter, Vec3 localExtents, Vec3& worldCenter, Vec3& worldExtents);

// Distance from a point to the nearest point of a box; 0 inside.
float DistanceToBox(Vec3 point, Vec3 center, Vec3 extents);

} // namespace vel
