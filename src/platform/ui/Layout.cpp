/*
 * Places a grid's active children by overwriting their anchors, pivot, size and position from a
 * running index, so values set on them by hand do not survive a pass. The column count comes
 * first, since rows, positions and the fitted height all derive from it.
 */
#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/ui/RectTransform.h"

namespace vel {

int GridLayoutGroup::ColumnCount() const {
    if (columns > 0) return columns;
    auto* rect = GetComponent<RectTransform>();
    if (!rect) return 1;
    float inner = rect->size().x - padding.x - padding.y;
    float step = cellSize.x + spacing.x;
    // The last cell in a row has no gap after it, so one spacing is added back: inner 320, cells
    // 100, spacing 10 gives 330 / 110 = 3.
    return step > 0.f ? std::max(1, static_cast<int>(std::floor((inner + spacing.x) / step))) : 1;
}

void GridLayoutGroup::SetLayoutNow() {
    const int cols = ColumnCount();
    int placed = 0;
    for (auto& child : entity().children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        auto* rect = child->GetComponent<RectTransform>();
        if (!rect) continue;
        const int row = placed / cols, col = placed % cols;
        rect->anchorMin = rect->anchorMax = Vec2(0.f, 1.f);
        rect->pivot = Vec2(0.f, 1.f);
        rect->sizeDelta = cellSize;
        // Offsets run from the parent's upper left corner, and y is negated because it points up.
        rect->anchoredPosition = Vec2(padding.x + static_cast<float>(col) * (cellSize.x + spacing.x),
                                      -(padding.z + static_cast<float>(row) * (cellSize.y + spacing.y)));
        ++placed;
    }
    if (!fitHeight) return;
    auto* own = GetComponent<RectTransform>();
    if (!own) return;
    // Rounds up so a part-filled row counts: 7 children in 3 columns give 9 / 3 = 3 rows.
    const int rows = (placed + cols - 1) / cols;
    float height = padding.z + padding.w + static_cast<float>(rows) * cellSize.y +
                   static_cast<float>(std::max(0, rows - 1)) * spacing.y;
    own->SetSizeWithCurrentAnchors(1, height);
}

VEL_REGISTER(GridLayoutGroup) {
    VEL_FIELD(cellSize);
    VEL_FIELD(spacing);
    VEL_FIELD(padding);
    VEL_FIELD(columns);
    VEL_FIELD(fitHeight);
    t.Operation("SetLayoutNow", &GridLayoutGroup::SetLayoutNow);
}

} // namespace vel
