/*
 * Checks how the grid chooses its size, places widgets and answers border drags, without rendering
 * pictures. The free functions for sizes, layout presets and drag shares are tested alone; the
 * panel tests share a fixture with an 800 x 600 panel and plain widgets in place of camera
 * components. The panel is realigned before widgets are placed or borders dragged, and cells are
 * read back as column, then row. Drags call the panel's mouse handlers directly, in the order
 * down, move, up.
 */
#include "ui/AdvancedGridPanel.h"

#include "core/AppContext.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(Grid, AutomaticSizeFromTheCameraCount)
{
    // Camera count, then columns and rows. Columns grow before rows: 5 cameras take a third column
    // in two rows, 7 also need a third row. An empty list still gives one cell.
    const std::pair<int, std::pair<int, int>> cases[] = {
        {1, {1, 1}}, {2, {2, 1}}, {3, {2, 2}},  {4, {2, 2}},  {5, {3, 2}},  {6, {3, 2}},
        {7, {3, 3}}, {9, {3, 3}}, {10, {4, 3}}, {12, {4, 3}}, {13, {4, 4}}, {0, {1, 1}}};
    for (const auto& [n, size] : cases) EXPECT_EQ(AutoGridSize(n), size) << n << " cameras";
}

TEST(Grid, LayoutButtonStepsThroughLargerPresetsThenStartsOver)
{
    const auto& presets = LayoutPresets();
    // The arguments are the present number of cells and the number of cameras, the result an index
    // into the presets. After 64 cells the choice starts over at the smallest preset that holds
    // the cameras.
    EXPECT_EQ(presets[static_cast<size_t>(LayoutButtonChoice(9, 4))],
              std::make_pair(4, 3));  // 3 x 3, 4 cameras
    EXPECT_EQ(presets[static_cast<size_t>(LayoutButtonChoice(64, 4))],
              std::make_pair(2, 2));  // 8 x 8, 4 cameras
    EXPECT_EQ(presets[static_cast<size_t>(LayoutButtonChoice(1, 0))], std::make_pair(2, 1));
    EXPECT_EQ(presets[static_cast<size_t>(LayoutButtonChoice(64, 0))], std::make_pair(1, 1));
}

TEST(Grid, BorderDragStopsAtTwoPercent)
{
    double a = 0, b = 0;
    EXPECT_TRUE(DragShares(50, 50, 10, a, b));
    EXPECT_DOUBLE_EQ(a, 40);
    EXPECT_DOUBLE_EQ(b, 60);
    EXPECT_FALSE(DragShares(50, 50, 48, a, b));  // exactly 2 % is refused
    // A negative shift takes from the second share, so here b is the one that would fall to 2.
    EXPECT_FALSE(DragShares(50, 50, -48, a, b));
    EXPECT_TRUE(DragShares(50, 50, 47.9, a, b));
}

namespace {
struct TGridFixture : ::testing::Test {
    TAppContext app;
    TScriptedDialogs dialogs;
    TAdvancedGridPanel grid{app.CameraList, app};
    // Declared after the panel, so the widgets are destroyed first; a widget that is still a child
    // of the panel then leaves it instead of being deleted twice.
    std::vector<std::unique_ptr<QWidget>> cams;
    void SetUp() override
    {
        app.SetDialogs(&dialogs);
        grid.resize(800, 600);
    }
    QWidget* NewCam()
    {
        cams.push_back(std::make_unique<QWidget>());
        return cams.back().get();
    }
    std::pair<int, int> Cell(QWidget* w)
    {
        // -2 is no answer the panel gives here, so a -1 read back was really written by
        // CellOfWidget.
        int c = -2, r = -2;
        grid.CellOfWidget(w, c, r);
        return {c, r};
    }
};
}  // namespace

TEST_F(TGridFixture, PlacesIntoFreeCellsAndFailsWhenFull)
{
    // Each cell is 400 x 600, so cell (1,0) starts at x = 400; the margin on both sides leaves 380
    // x 580 for the widget.
    grid.RealignGrid(2, 1);
    QWidget* a = NewCam();
    QWidget* b = NewCam();
    QWidget* c = NewCam();
    EXPECT_TRUE(grid.PlaceWidget(a, 1, 0));
    EXPECT_TRUE(grid.PlaceWidget(b, -1, -1));
    EXPECT_EQ(Cell(b), std::make_pair(0, 0));
    EXPECT_FALSE(grid.PlaceWidget(c, -1, -1));  // fixed size: no cell is added
    EXPECT_EQ(Cell(c), std::make_pair(-1, -1));
    // The component sits inside its cell with a 10-pixel margin.
    EXPECT_EQ(a->geometry(), QRect(410, 10, 380, 580));
}

// A move is two exchanges, one along each axis. A diagonal move can therefore shift three widgets:
// b goes from (0,0) over (1,0) to (1,1), which pushes a to (0,0) and c to (1,0).
TEST_F(TGridFixture, MovingExchangesPlacesColumnFirstThenRow)
{
    grid.RealignGrid(2, 2);
    QWidget* a = NewCam();
    QWidget* b = NewCam();
    QWidget* c = NewCam();
    grid.PlaceWidget(a, 0, 0);
    grid.PlaceWidget(b, 1, 0);
    grid.PlaceWidget(c, 1, 1);
    // a dropped on b (same row): the two exchange cells.
    grid.SetColumn(a, 1);
    grid.SetRow(a, 0);
    EXPECT_EQ(Cell(a), std::make_pair(1, 0));
    EXPECT_EQ(Cell(b), std::make_pair(0, 0));
    // b dropped on c: the column step exchanges with the empty (0,1)... no one, then the row step with c.
    grid.SetColumn(b, 1);  // (1,0) holds a: a goes to (0,0)
    EXPECT_EQ(Cell(a), std::make_pair(0, 0));
    grid.SetRow(b, 1);  // (1,1) holds c: c goes to (1,0)
    EXPECT_EQ(Cell(b), std::make_pair(1, 1));
    EXPECT_EQ(Cell(c), std::make_pair(1, 0));
}

TEST_F(TGridFixture, BorderDragResizesNeighboursWithinTheLimit)
{
    grid.RealignGrid(2, 2);
    grid.GridMouseDown(QPoint(402, 100));  // within 5 px of the inner column border at x = 400
    EXPECT_EQ(grid.FGridDownColInd, 1);
    grid.GridMouseMove(QPoint(482, 100));  // 80 px = 10 %
    EXPECT_DOUBLE_EQ(grid.ColumnPercent(0), 60);
    EXPECT_DOUBLE_EQ(grid.ColumnPercent(1), 40);
    grid.GridMouseMove(QPoint(800, 100));  // would leave column 1 at 2 % or less: refused
    EXPECT_DOUBLE_EQ(grid.ColumnPercent(1), 40);
    grid.GridMouseUp(QPoint(800, 100));
    EXPECT_EQ(grid.FGridDownColInd, -1);
    EXPECT_EQ(grid.FGridCursorDownX, -1);

    grid.GridMouseDown(QPoint(100, 297));  // the row border at y = 300
    EXPECT_EQ(grid.FGridDownRowInd, 1);
    EXPECT_EQ(grid.FGridDownColInd, -1);
    // 60 px up on a height of 600 is 10 %, taken from the upper row and given to the lower.
    grid.GridMouseMove(QPoint(100, 237));
    EXPECT_DOUBLE_EQ(grid.RowPercent(0), 40);
    EXPECT_DOUBLE_EQ(grid.RowPercent(1), 60);
    grid.GridMouseUp(QPoint(100, 237));

    grid.GridMouseDown(QPoint(200, 100));  // far from any border
    EXPECT_EQ(grid.FGridDownColInd, -1);
    EXPECT_EQ(grid.FGridDownRowInd, -1);
}

TEST_F(TGridFixture, AutomaticRealignKeepsWhatIsThereAndSetsEqualShares)
{
    for (int i = 0; i < 5; ++i) app.CameraList.AddNew();
    grid.RealignGrid(0, 0);
    EXPECT_EQ(grid.ColumnCount(), 3);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_DOUBLE_EQ(grid.ColumnPercent(2), 100.0 / 3);
    EXPECT_DOUBLE_EQ(grid.RowPercent(0), 50);

    int cellHit = -1, rowHit = -1;
    // Columns are about 266.7 px wide and rows 300 px high, so x = 790 is in the third column and
    // y = 590 in the second row.
    EXPECT_TRUE(grid.CellAt(QPoint(790, 590), cellHit, rowHit));
    EXPECT_EQ(std::make_pair(cellHit, rowHit), std::make_pair(2, 1));
    EXPECT_FALSE(grid.CellAt(QPoint(900, 10), cellHit, rowHit));
}
