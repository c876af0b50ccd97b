// A grid places the active children of its entity in rows of cells.
#include "platform/ui/Layout.h"
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

// Lays out five cells, one of them inactive, in a list 1000 wide and checks positions, sizes and
// the fitted height, first with the column count worked out from the width, then with one fixed
// column. SetLayoutNow runs after each change of fields, before anything is checked.
TEST_F(UIFixture, GridLayoutPlacesActiveChildrenInRowsAndFitsItsHeight) {
    RectTransform* list = Rect("List", Vec2(0, 0), Vec2(1000, 10));
    auto* grid = list->entity().AddComponent<GridLayoutGroup>();
    grid->cellSize = Vec2(300, 100);
    grid->spacing = Vec2(20, 10);
    grid->padding = Vec4(10, 10, 5, 5);
    grid->columns = 0; // as many as fit: (1000 - 20 + 20) / 320 = 3
    grid->fitHeight = true;
    std::vector<RectTransform*> cells;
    // Start values far from any expected result, so a match shows the grid wrote both position and
    // size.
    for (int i = 0; i < 5; ++i) cells.push_back(Rect("Cell", Vec2(999, 999), Vec2(1, 1), &list->entity()));
    cells[1]->entity().SetActive(false); // skipped: the others close up
    EXPECT_EQ(grid->ColumnCount(), 3);
    grid->SetLayoutNow();
    struct Want {
        int cell;
        Vec2 position;
    } wants[] = {{0, {10, -5}}, {2, {330, -5}}, {3, {650, -5}}, {4, {10, -115}}};
    for (const Want& w : wants) {
        EXPECT_EQ(cells[w.cell]->anchoredPosition, w.position) << "cell " << w.cell;
        EXPECT_EQ(cells[w.cell]->sizeDelta, Vec2(300, 100));
    }
    EXPECT_FLOAT_EQ(list->size().y, 5 + 5 + 2 * 100 + 10) << "two rows";
    grid->columns = 1;
    grid->SetLayoutNow();
    // Cell 4 is the fourth active child, so three rows of 100 + 10 lie above it: y = -335.
    EXPECT_EQ(cells[4]->anchoredPosition, Vec2(10, -5 - 3 * 110));
}

} // namespace
} // namespace vel
