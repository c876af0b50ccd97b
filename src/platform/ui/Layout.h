#pragma once
// Automatic layout: a grid that places the active children of its entity in rows of cells,
// so a list that grows from a template (mission buttons, aircraft toggles) needs no hand
// placement. One column makes a vertical list, one row a horizontal one.
#include "platform/core/Entity.h"
#include "platform/math/Math.h"

namespace vel {

class GridLayoutGroup final : public Component {
    VEL_OBJECT(GridLayoutGroup, Component)
public:
    Vec2 cellSize{100.f, 100.f}; // canvas units
    Vec2 spacing{0.f, 0.f};      // canvas units between cells
    Vec4 padding{0.f};           // left, right, top, bottom, canvas units
    int columns = 1;             // cells per row; 0 or less: as many as the width holds
    // Grows or shrinks the entity's height to its rows (for the content of a scroll view).
    bool fitHeight = false;

    // Places the children now (it also does so after every frame's updates).
    void SetLayoutNow();
    // The cells per row the current width gives.
    int ColumnCount() const;

    void OnEnable() override { SetLayoutNow(); }
    void LateUpdate() override { SetLayoutNow(); }
};

} // namespace vel
