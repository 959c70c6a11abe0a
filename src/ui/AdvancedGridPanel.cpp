/*
 * Lays out child widgets in a grid whose column and row sizes are relative shares, and lets the
 * user drag the borders between them. FCells records which widget sits in which cell, while
 * FCameraCells separately remembers the widget made for each camera, so clearing the grid does not
 * lose it. Edges are computed from the shares on demand, and layout, painting and hit tests all
 * use them. A grid needs columns and rows before anything can be placed. Mouse and drop events are
 * handled here first and then passed to the optional callbacks.
 */
#include "ui/AdvancedGridPanel.h"

#include "core/AppContext.h"
#include "ui/widget/VideoGrabber.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <numeric>

namespace {
constexpr int kGrabZone = 5;     // pixels either side of a border
constexpr int kCellMargin = 10;  // the component sits this far inside its cell
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
}  // namespace

const std::vector<std::pair<int, int>>& LayoutPresets()
{
    // The cell counts rise strictly from 1 to 64. LayoutButtonChoice takes the first match in each
    // pass and depends on that order.
    static const std::vector<std::pair<int, int>> presets = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3},
                                                             {4, 3}, {4, 4}, {5, 4}, {5, 5}, {6, 5},
                                                             {6, 6}, {7, 6}, {7, 7}, {8, 7}, {8, 8}};
    return presets;
}

// Repeated presses step through ever larger grids: with 4 cells the first larger preset is 3 x 2,
// index 3. Once nothing is larger, the choice wraps to the smallest preset that holds the cameras,
// so 64 cells and 10 cameras give 4 x 3, index 5. More than 64 cameras get the last preset.
int LayoutButtonChoice(int cellCount, int cameraCount)
{
    const auto& presets = LayoutPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].first * presets[i].second > cellCount) return static_cast<int>(i);
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].first * presets[i].second >= cameraCount) return static_cast<int>(i);
    return static_cast<int>(presets.size()) - 1;
}

bool DragShares(double startShare, double startNeighbourShare, double d, double& share,
                double& neighbourShare)
{
    // What one side loses the other gains, so their sum stays the same. From 50 and 50, d = 10
    // gives 40 and 60. With d = 49 one share would be 1, not above the limit of 2, so both outputs
    // keep their last values and the border stops there.
    if (startShare - d > 2 && startNeighbourShare + d > 2) {
        share = startShare - d;
        neighbourShare = startNeighbourShare + d;
        return true;
    }
    return false;
}

TAdvancedGridPanel::TAdvancedGridPanel(const TCameraList& cameras, TProgramServices& services,
                                       QWidget* parent)
    : QWidget(parent), FCameras(cameras), FServices(services)
{
    setObjectName(QStringLiteral("CameraGrid"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // Tracking delivers moves with no button held, which GridMouseMove needs to change the cursor
    // over a border.
    setMouseTracking(true);
    setAcceptDrops(true);
}

TAdvancedGridPanel::~TAdvancedGridPanel() = default;

// The returned pointer leads into FCells and is valid only until a cell is added or removed there.
TAdvancedGridPanel::TCell* TAdvancedGridPanel::Find(const QWidget* component)
{
    for (TCell& c : FCells)
        if (c.Component == component) return &c;
    return nullptr;
}

const TAdvancedGridPanel::TCell* TAdvancedGridPanel::Find(const QWidget* component) const
{
    for (const TCell& c : FCells)
        if (c.Component == component) return &c;
    return nullptr;
}

void TAdvancedGridPanel::ClearGrid()
{
    // The widgets are forgotten but neither hidden nor deleted, and the camera map is untouched.
    // Place can later put the same camera widget into a new grid.
    FCells.clear();
    FColumns.clear();
    FRows.clear();
    update();
}

void TAdvancedGridPanel::SetColumnsAndRows(const std::vector<double>& columnPercents,
                                           const std::vector<double>& rowPercents)
{
    // Every placement is dropped, since the old cells may not exist in the new grid, so callers
    // place their widgets again afterwards. The shares need not add up to 100, because the edge
    // functions divide by their total.
    FCells.clear();
    FColumns = columnPercents;
    FRows = rowPercents;
    LayoutCells();
}

void TAdvancedGridPanel::RealignGrid(int cols, int rows)
{
    try {
        // Zero for both asks for a size to suit the number of cameras, and this path can only grow
        // the grid. Any other pair replaces the columns and rows outright.
        if (cols == 0 && rows == 0) {
            const auto [c, r] = AutoGridSize(FCameras.Count());
            cols = c;
            rows = r;
            // Present columns and rows count as present; only missing ones are added.
            while (ColumnCount() < cols) FColumns.push_back(0);
            while (RowCount() < rows) FRows.push_back(0);
        } else {
            FColumns.assign(static_cast<size_t>(cols), 0);
            FRows.assign(static_cast<size_t>(rows), 0);
        }
        // Stops before the divisions below. A negative count never gets this far: as a size_t it
        // is so large that assign throws, and the same handler reports it.
        if (cols <= 0 || rows <= 0) throw std::invalid_argument("empty grid");
        // Equal shares keep the cells equal even if the grid has more rows or columns than
        // requested. Four present columns with cols = 2 get 50 each, a total of 200, so each still
        // takes a quarter of the width.
        for (double& r : FRows) r = 100.0 / rows;
        for (double& c : FColumns) c = 100.0 / cols;
        LayoutCells();
    } catch (...) {
        FServices.ShowError(FServices.Translate(QStringLiteral("Could not realign grid.")), true);
    }
}

QWidget* TAdvancedGridPanel::ComponentAt(int col, int row) const
{
    for (const TCell& c : FCells)
        if (c.Col == col && c.Row == row) return c.Component;
    return nullptr;
}

bool TAdvancedGridPanel::PlaceWidget(QWidget* component, int col, int row)
{
    // A widget may occupy one cell at most, so placing it a second time is refused. SetColumn and
    // SetRow are the way to move it.
    if (!component || Find(component)) return false;
    const bool inGrid = col >= 0 && row >= 0 && col < ColumnCount() && row < RowCount();
    // A cell that is taken or outside the grid is a wish, not an error: the widget goes to the
    // first free cell instead. Only a full or empty grid returns false, and then nothing has
    // changed.
    if (!inGrid || ComponentAt(col, row)) {
        // The first free cell, rows from the top, columns from the left.
        bool found = false;
        for (int r = 0; r < RowCount() && !found; ++r)
            for (int c = 0; c < ColumnCount() && !found; ++c)
                if (!ComponentAt(c, r)) {
                    col = c;
                    row = r;
                    found = true;
                }
        if (!found) return false;
    }
    component->setParent(this);
    FCells.push_back({component, col, row});
    LayoutCells();
    // Changing the parent hides a widget, so it has to be shown again. Doing so after LayoutCells
    // makes it appear at its final place.
    component->show();
    return true;
}

bool TAdvancedGridPanel::CellOfWidget(const QWidget* component, int& col, int& row) const
{
    const TCell* c = component ? Find(component) : nullptr;
    col = c ? c->Col : -1;
    row = c ? c->Row : -1;
    return c != nullptr;
}

void TAdvancedGridPanel::RemoveWidget(QWidget* component)
{
    // The widget itself stays alive and visible, so hiding or deleting it is up to the caller. The
    // selection is dropped with it, to leave no pointer to a widget that may be deleted next.
    std::erase_if(FCells, [component](const TCell& c) { return c.Component == component; });
    if (FSelected == component) FSelected = nullptr;
    update();
}

bool TAdvancedGridPanel::Place(TCamera& camera, int col, int row)
{
    TAdvancedVideoGrabber* cell = CellWidget(camera);
    // A camera keeps one widget across layouts, and it is made at the first placement. Without a
    // Grabber there is nothing to show and the call fails. If the camera is still in the grid,
    // PlaceWidget refuses it and the result is false.
    if (!cell) {
        if (!camera.Grabber) return false;
        cell = new TAdvancedVideoGrabber(*camera.Grabber, this);
        FCameraCells[&camera] = cell;
        // An engine that goes without the camera's removal takes its cell with it.
        connect(camera.Grabber->Context(), &QObject::destroyed, cell, [this, key = &camera, cell] {
            // The camera pointer serves here purely as a map key and is not dereferenced. The cell
            // is the connection's context object, so once Remove has deleted the cell this handler
            // can no longer run.
            FCameraCells.erase(key);
            RemoveWidget(cell);
            cell->deleteLater();
        });
        // Runs once for each widget created, before it has a cell, so a handler cannot yet ask
        // CellOf for its position.
        if (OnCellCreated) OnCellCreated(camera, *cell);
    }
    return PlaceWidget(cell, col, row);
}

bool TAdvancedGridPanel::CellOf(const TCamera& camera, int& col, int& row) const
{
    return CellOfWidget(CellWidget(camera), col, row);
}

void TAdvancedGridPanel::Remove(TCamera& camera)
{
    TAdvancedVideoGrabber* cell = CellWidget(camera);
    if (!cell) return;
    // Both records are erased before the delete, so no lookup or repaint can reach the destroyed
    // widget.
    FCameraCells.erase(&camera);
    RemoveWidget(cell);
    delete cell;
}

TAdvancedVideoGrabber* TAdvancedGridPanel::CellWidget(const TCamera& camera) const
{
    const auto it = FCameraCells.find(&camera);
    return it == FCameraCells.end() ? nullptr : it->second;
}

TCamera* TAdvancedGridPanel::CameraOfCell(const QWidget* cell) const
{
    // The map is keyed by camera, so the reverse lookup is a scan. The keys are const pointers,
    // but Place took each from a non-const TCamera, which makes the cast valid.
    for (const auto& [camera, widget] : FCameraCells)
        if (widget == cell) return const_cast<TCamera*>(camera);
    return nullptr;
}

void TAdvancedGridPanel::SetColumn(QWidget* component, int col)
{
    TCell* me = Find(component);
    if (!me || col < 0 || col >= ColumnCount() || me->Col == col) return;
    // A widget already in the target cell takes the vacated column, so the two swap and no cell
    // holds two. Moving A from column 0 to 2 sends B from 2 to 0 in the same row. This must happen
    // while me->Col still holds the old value.
    for (TCell& other : FCells)
        if (&other != me && other.Col == col && other.Row == me->Row) other.Col = me->Col;
    me->Col = col;
    LayoutCells();
}

void TAdvancedGridPanel::SetRow(QWidget* component, int row)
{
    TCell* me = Find(component);
    if (!me || row < 0 || row >= RowCount() || me->Row == row) return;
    // The same swap along a column: the widget in the target row moves to the row being left,
    // before me->Row is overwritten.
    for (TCell& other : FCells)
        if (&other != me && other.Row == row && other.Col == me->Col) other.Row = me->Row;
    me->Row = row;
    LayoutCells();
}

std::vector<int> TAdvancedGridPanel::ColumnEdges() const
{
    std::vector<int> edges{0};
    const double total = std::accumulate(FColumns.begin(), FColumns.end(), 0.0);
    double acc = 0;
    for (double c : FColumns) {
        acc += c;
        // Rounding the running sum, not each share, keeps the errors from piling up. Three equal
        // shares over 100 pixels give edges 0, 33, 67 and 100, so the last edge meets the panel's
        // border. There is one edge more than there are columns, and a total of zero puts them all
        // at 0.
        edges.push_back(total > 0 ? static_cast<int>(std::lround(acc / total * width())) : 0);
    }
    return edges;
}

std::vector<int> TAdvancedGridPanel::RowEdges() const
{
    std::vector<int> edges{0};
    const double total = std::accumulate(FRows.begin(), FRows.end(), 0.0);
    double acc = 0;
    for (double r : FRows) {
        acc += r;
        // Rows use the same running sum against the height, giving one edge more than there are
        // rows.
        edges.push_back(total > 0 ? static_cast<int>(std::lround(acc / total * height())) : 0);
    }
    return edges;
}

QRect TAdvancedGridPanel::CellRect(int col, int row) const
{
    const auto xs = ColumnEdges();
    const auto ys = RowEdges();
    if (col < 0 || row < 0 || col >= ColumnCount() || row >= RowCount()) return {};
    // A QRect built from two points includes both, hence the - 1. Edges 0 and 33 give pixels 0 to
    // 32, and the next cell begins at 33, so neighbours neither overlap nor leave a gap.
    return QRect(QPoint(xs[static_cast<size_t>(col)], ys[static_cast<size_t>(row)]),
                 QPoint(xs[static_cast<size_t>(col) + 1] - 1, ys[static_cast<size_t>(row) + 1] - 1));
}

bool TAdvancedGridPanel::CellAt(const QPoint& pos, int& col, int& row) const
{
    // Cells do not overlap, so the order of the search does not matter. A point outside the grid
    // leaves col and row as they were.
    for (int c = 0; c < ColumnCount(); ++c)
        for (int r = 0; r < RowCount(); ++r)
            if (CellRect(c, r).contains(pos)) {
                col = c;
                row = r;
                return true;
            }
    return false;
}

void TAdvancedGridPanel::LayoutCells()
{
    for (const TCell& c : FCells)
        c.Component->setGeometry(
            CellRect(c.Col, c.Row).adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin));
    update();
    // Listeners are told after every widget has its new geometry, so they can read final sizes.
    if (OnCellsResized) OnCellsResized();
}

void TAdvancedGridPanel::SetSelectedComponent(QWidget* component)
{
    FSelected = component;
    update();
}

void TAdvancedGridPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The selection is looked up among the placed cells, so a component that has left the grid
    // highlights nothing. Find merely compares pointers and does not touch the widget.
    const TCell* selected = FSelected ? Find(FSelected) : nullptr;
    for (int c = 0; c < ColumnCount(); ++c)
        for (int r = 0; r < RowCount(); ++r) {
            // The frame lies 5 pixels inside the cell and the widget 10, so the outline shows in
            // the gap around the widget.
            const QRect frame = CellRect(c, r).adjusted(5, 5, -5, -5);
            const bool isSelected = selected && selected->Col == c && selected->Row == r;
            p.setPen(QPen(isSelected ? kSkyBlue : QColor(Qt::black), 5, Qt::SolidLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(frame);
            p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1, Qt::DotLine));
            p.drawRect(frame);
        }
}

void TAdvancedGridPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutCells();
}

void TAdvancedGridPanel::GridMouseDown(const QPoint& pos)
{
    FGridCursorDownX = pos.x();
    FGridCursorDownY = pos.y();
    FGridDownColInd = -1;
    FGridDownRowInd = -1;
    const auto xs = ColumnEdges();
    // Only inner borders can be dragged, so the scan starts at 1 and stops before the outer edge.
    // Both comparisons are strict: a border at 200 is caught from 196 to 204. Columns come first
    // and return, so a press where two borders cross drags the column.
    for (int i = 1; i < ColumnCount(); ++i) {
        const int x = xs[static_cast<size_t>(i)];
        if (x - kGrabZone < pos.x() && pos.x() < x + kGrabZone) {
            FGridDownColInd = i;
            // The first share belongs to the column right of the border and the second to the one
            // left of it. Both are kept as they were at the press, because each move is worked out
            // from the start and not from the previous move.
            FGridCol1StartWidth_Percent = FColumns[static_cast<size_t>(i)];
            FGridCol2StartWidth_Percent = FColumns[static_cast<size_t>(i) - 1];
            return;
        }
    }
    const auto ys = RowEdges();
    for (int j = 1; j < RowCount(); ++j) {
        const int y = ys[static_cast<size_t>(j)];
        if (y - kGrabZone < pos.y() && pos.y() < y + kGrabZone) {
            FGridDownRowInd = j;
            FGridRow1StartHeight_Percent = FRows[static_cast<size_t>(j)];
            FGridRow2StartHeight_Percent = FRows[static_cast<size_t>(j) - 1];
            return;
        }
    }
}

void TAdvancedGridPanel::GridMouseMove(const QPoint& pos)
{
    // Guards against re-entry, should setting the cursor or geometry lead back here before the
    // current move is finished.
    if (FMouseProcessing) return;
    FMouseProcessing = true;
    Qt::CursorShape shape = Qt::ArrowCursor;
    const auto ys = RowEdges();
    for (int j = 1; j < RowCount(); ++j)
        if (std::abs(pos.y() - ys[static_cast<size_t>(j)]) < kGrabZone) shape = Qt::SplitVCursor;
    // Columns are checked after rows so that their cursor wins at a crossing, matching the border
    // GridMouseDown would grab.
    const auto xs = ColumnEdges();
    for (int i = 1; i < ColumnCount(); ++i)
        if (std::abs(pos.x() - xs[static_cast<size_t>(i)]) < kGrabZone) shape = Qt::SplitHCursor;
    setCursor(shape);

    bool changed = false;
    if (FGridDownColInd > 0 && width() > 0) {
        // The distance since the press as a percentage of the panel's width: 80 pixels to the
        // right in a panel of 800 is d = 10. The column right of the border shrinks by 10 and the
        // left one grows by 10.
        const double d = (pos.x() - FGridCursorDownX) * 100.0 / width();
        changed = DragShares(FGridCol1StartWidth_Percent, FGridCol2StartWidth_Percent, d,
                             FColumns[static_cast<size_t>(FGridDownColInd)],
                             FColumns[static_cast<size_t>(FGridDownColInd) - 1]);
    } else if (FGridDownRowInd > 0 && height() > 0) {
        const double d = (pos.y() - FGridCursorDownY) * 100.0 / height();
        changed = DragShares(FGridRow1StartHeight_Percent, FGridRow2StartHeight_Percent, d,
                             FRows[static_cast<size_t>(FGridDownRowInd)],
                             FRows[static_cast<size_t>(FGridDownRowInd) - 1]);
    }
    if (changed) {
        // The cells are moved here without LayoutCells, so OnCellsResized is not called on every
        // mouse move. GridMouseUp reports the final sizes once.
        for (const TCell& c : FCells)
            c.Component->setGeometry(
                CellRect(c.Col, c.Row).adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin));
        update();
    }
    FMouseProcessing = false;
}

void TAdvancedGridPanel::GridMouseUp(const QPoint&)
{
    // Read before the indices are reset below. It is true when a border was grabbed, even if the
    // mouse did not move. Either branch ends in one OnCellsResized call, so a plain click reports
    // as well.
    const bool dragged = FGridDownColInd > 0 || FGridDownRowInd > 0;
    FGridCursorDownX = FGridCursorDownY = -1;
    FGridDownColInd = FGridDownRowInd = -1;
    if (dragged)
        LayoutCells();
    else if (OnCellsResized)
        OnCellsResized();
}

void TAdvancedGridPanel::mousePressEvent(QMouseEvent* event)
{
    // The grid's own state is updated before the callback runs, so a handler sees the border
    // already grabbed. The move and release handlers keep the same order.
    GridMouseDown(event->position().toPoint());
    if (OnGridMouseDown) OnGridMouseDown(this, event->position().toPoint());
}

void TAdvancedGridPanel::mouseMoveEvent(QMouseEvent* event)
{
    GridMouseMove(event->position().toPoint());
    if (OnGridMouseMove) OnGridMouseMove(this, event->position().toPoint());
}

void TAdvancedGridPanel::mouseReleaseEvent(QMouseEvent* event)
{
    GridMouseUp(event->position().toPoint());
    if (OnGridMouseUp) OnGridMouseUp(this, event->position().toPoint());
}

void TAdvancedGridPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // DraggedComponent decides whether a drag carries a widget this grid can take. Without it, or
    // when it returns null, the event is not accepted here.
    if (DraggedComponent && DraggedComponent(event)) event->acceptProposedAction();
}

void TAdvancedGridPanel::dragMoveEvent(QDragMoveEvent* event)
{
    if (DraggedComponent && DraggedComponent(event)) event->acceptProposedAction();
}

void TAdvancedGridPanel::dropEvent(QDropEvent* event)
{
    // The grid moves nothing itself. It passes the dragged widget and the drop position to
    // OnGridDragDrop, whose handler decides what the drop does.
    QWidget* source = DraggedComponent ? DraggedComponent(event) : nullptr;
    if (!source) return;
    event->acceptProposedAction();
    if (OnGridDragDrop) OnGridDragDrop(this, source, event->position().toPoint());
}
