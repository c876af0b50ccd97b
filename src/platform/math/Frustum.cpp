/*
 * Turns a view-projection matrix into inward-facing planes and tests boxes against them by centre
 * and half size. IntersectsBox takes world values, so a local box goes through TransformBox first.
 */
#include "platform/math/Frustum.h"

namespace vel {

Frustum Frustum::FromMatrix(const Mat4& m) {
    // Rows of the matrix (GLM is column-major: m[column][row]).
    auto row = [&](int r) { return Vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    const Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    // Inside means -w <= x, which is dot(r3 + r0, p) >= 0; the other planes follow alike.
    f.planes[0] = r3 + r0;
    f.planes[1] = r3 - r0;
    f.planes[2] = r3 + r1;
    f.planes[3] = r3 - r1;
    f.planes[4] = r3 + r2;
    f.planes[5] = r3 - r2;
    for (Vec4& p : f.planes) {
        float len = glm::length(Vec3(p));
        if (len > 0.f) p /= len;
    }
    return f;
}

bool Frustum::IntersectsBox(Vec3 c, Vec3 e) const {
    for (const Vec4& p : planes) {
        Vec3 n(p);
        // Half the box's width along the normal, which reaches its most inward corner.
        float reach = e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z);
        if (glm::dot(n, c) + p.w + reach < 0.f) return false;
    }
    return true;
}

void TransformBox(const Mat4& m, Vec3 lc, Vec3 le, Vec3& wc, Vec3& we) {
    wc = Vec3(m * Vec4(lc, 1.f));
    for (int i = 0; i < 3; ++i)
        we[i] = std::fabs(m[0][i]) * le.x + std::fabs(m[1][i]) * le.y + std::fabs(m[2][i]) * le.z;
}

float DistanceToBox(Vec3 p, Vec3 c, Vec3 e) {
    Vec3 d = glm::max(glm::abs(p - c) - e, Vec3(0.f));
    return glm::length(d);
}

} // namespace vel
