#pragma once
// Visits the graphics of a canvas in draw order with the state the tree above them
// gives (group alpha, raycast blocking, mask clipping). Nested canvases that sort on
// their own are left to their own walk.
#include <algorithm>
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

namespace detail {
// What an entity holds that the walk looks at, found in one pass over its components.
struct WalkParts {
    Canvas* canvas = nullptr;
    CanvasGroup* group = nullptr;
    Mask* mask = nullptr;
    RectTransform* rect = nullptr;
    bool graphics = false;
};
WalkParts PartsOf(const Entity& e);

template <class Visit>
void Walk(Entity& e, Canvas& root, GraphicVisit state, Visit& visit) {
    if (!e.activeSelf()) return;
    const WalkParts parts = PartsOf(e);
    if constexpr (requires { visit.Parts(parts); }) visit.Parts(parts);
    if (&e != &root.entity() && parts.canvas && parts.canvas->enabled() && parts.canvas->overrideSorting) return;
    if (CanvasGroup* g = parts.group; g && g->enabled()) {
        if (g->ignoreParentGroups) {
            state.alpha = 1.f;
            state.blocksRaycasts = true;
        }
        state.alpha *= g->alpha;
        state.blocksRaycasts = state.blocksRaycasts && g->blocksRaycasts;
    }
    GraphicVisit inner = state;
    Mask* mask = parts.mask && parts.mask->enabled() ? parts.mask : nullptr;
    if (mask && parts.rect) {
        // Clips are upright screen rectangles: a turned mask clips to the box around it.
        Vec4 r = parts.rect->screenRect();
        if (state.clipped) {
            float x0 = std::max(state.clip.x, r.x), y0 = std::max(state.clip.y, r.y);
            float x1 = std::min(state.clip.x + state.clip.z, r.x + r.z), y1 = std::min(state.clip.y + state.clip.w, r.y + r.w);
            inner.clip = Vec4(x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0));
        } else {
            inner.clip = r;
        }
        inner.clipped = true;
    }
    if (parts.graphics && !(mask && !mask->showMaskGraphic)) {
        const TypeInfo& graphicType = Graphic::StaticType();
        for (auto& c : e.components()) {
            if (!c->GetType().IsA(graphicType)) continue;
            auto* g = static_cast<Graphic*>(c.get());
            if (g->IsDestroyed() || !g->enabled()) continue;
            GraphicVisit v = mask ? state : inner;
            v.graphic = g;
            visit(v);
        }
    }
    for (auto& child : e.children()) Walk(*child, root, inner, visit);
}
} // namespace detail

// The same walk with any callable, without the cost of a std::function per graphic.
template <class Visit>
void WalkCanvasWith(Canvas& canvas, Visit&& visit) {
    if (!canvas.entity().activeInHierarchy()) return;
    GraphicVisit start;
    // Groups above a nested canvas still apply to it.
    if (Entity* p = canvas.entity().parent()) {
        GroupState gs = GroupStateOf(*p);
        start.alpha = gs.alpha;
        start.blocksRaycasts = gs.blocksRaycasts;
    }
    detail::Walk(canvas.entity(), canvas, start, visit);
}

} // namespace vel
