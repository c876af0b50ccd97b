#pragma once
// Synthetic faces for the face-change tests: 68 landmarks of a plain face around a centre, with
// the points the change reads (jaw, brow ends, nose, outer eye corners) where a face has them.
#include <vector>

#include "platform/math/Math.h"

namespace vel::test {

// The face fills about s × 1.2 s around (cx, cy); y grows downwards as in images.
inline std::vector<Vec2> FaceLandmarks(float cx, float cy, float s) {
    std::vector<Vec2> L(68, Vec2(cx, cy));
    auto at = [&](int i, float x, float y) { L[i] = Vec2(cx + x * s, cy + y * s); };
    at(0, -0.5f, -0.1f);
    at(3, -0.45f, 0.25f);
    at(5, -0.3f, 0.45f);
    at(8, 0.f, 0.55f);
    at(11, 0.3f, 0.45f);
    at(13, 0.45f, 0.25f);
    at(16, 0.5f, -0.1f);
    at(17, -0.4f, -0.3f);
    at(26, 0.4f, -0.3f);
    at(27, 0.f, -0.2f);
    at(30, 0.f, 0.1f); // nose length 0.3 s: the brow ends move up to -0.6 s
    at(36, -0.3f, -0.15f);
    at(45, 0.3f, -0.15f);
    return L;
}

} // namespace vel::test
