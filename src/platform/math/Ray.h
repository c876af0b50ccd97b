#pragma once
// A half-line: an origin and a unit direction (camera rays, physics queries).
#include "platform/math/Math.h"

namespace vel {

struct Ray {
    Vec3 origin{0.f};
    Vec3 direction{0.f, 0.f, 1.f}; // unit
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

} // namespace vel
