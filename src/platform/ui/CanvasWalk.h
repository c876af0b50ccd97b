#pragma once
// Visits the graphics of a canvas in draw order with the state the tree above them
// gives (group alpha, raycast blocking, mask clipping). Nested canvases that sort on
// their own are left to their own walk.
#include <functional>

#include "platform/ui/Graphics.h"

namespace vel {

struct GraphicVisit {
    Graphic* graphic = nullptr;
    float alpha = 1.f;
    bool blocksRaycasts = true;
    bool clipped = false;
    Vec4 clip{0.f}; // screen rectangle x, y, w, h
};

void WalkCanvas(Canvas& canvas, const std::function<void(const GraphicVisit&)>& visit);

} // namespace vel
