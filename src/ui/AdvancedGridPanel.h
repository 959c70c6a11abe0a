#pragma once
// The camera grid: percent-sized columns and rows, a cell list that maps each
// camera's cell widget (the widget that shows its engine, owned by the grid) to a cell, framed cells (sky
// blue for the selected camera), inner borders dragged with the mouse, and drops of a dragged camera onto the
// grid's own surface. Thread: main thread.

#include "core/CameraGrid.h"

#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The layout presets of the layout menu, columns first.
const std::vector<std::pair<int, int>>& LayoutPresets();
// The layout button: the first preset with more cells than the grid has now;
// when none, the first preset holding every camera. Returns the preset index.
int LayoutButtonChoice(int cellCount, int cameraCount);

// The shares after dragging a border by d percent, or false when either
// neighbour would be 2 percent or less.
bool DragShares(double startShare, double startNeighbourShare, double d, double& share,
                double& neighbourShare);

class TAdvancedVideoGrabber;
class TCameraList;
class TProgramServices;

class TAdvancedGridPanel : public QWidget, public TCameraGrid {
    Q_OBJECT
public:
    // The grid sizes itself to the camera list and reports a failure through the services.
    TAdvancedGridPanel(const TCameraList& cameras, TProgramServices& services, QWidget* parent = nullptr);
    ~TAdvancedGridPanel() override;

    // TCameraGrid
    int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
    int RowCount() const override { return static_cast<int>(FRows.size()); }
    double ColumnPercent(int col) const override { return FColumns.at(static_cast<size_t>(col)); }
    double RowPercent(int row) const override { return FRows.at(static_cast<size_t>(row)); }
    void SetColumnsAndRows(const std::vector<double>& columnPercents,
                           const std::vector<double>& rowPercents) override;
    void RealignGrid(int cols, int rows) override;
    // A camera's cell widget is made on its first placement and deleted when the camera
    // is removed or its engine goes.
    bool Place(TCamera& camera, int col, int row) override;
    bool CellOf(const TCamera& camera, int& col, int& row) const override;
    void Remove(TCamera& camera) override;

    // The widget that shows the camera's engine, or null while it has none.
    TAdvancedVideoGrabber* CellWidget(const TCamera& camera) const;
    // The camera whose engine a cell widget shows, or null.
    TCamera* CameraOfCell(const QWidget* cell) const;
    // Called for each new cell widget before it is placed: the window gives it its look
    // and its handlers.
    std::function<void(TCamera& camera, TAdvancedVideoGrabber& cell)> OnCellCreated;

    // The cell list of widgets. Place puts a component into the cell, or the first free
    // cell for -1, -1 (rows from the top, columns from the left); false when the grid
    // has no room. Remove takes it out of the cell list.
    bool PlaceWidget(QWidget* component, int col, int row);
    bool CellOfWidget(const QWidget* component, int& col, int& row) const;
    void RemoveWidget(QWidget* component);

    // Removes every column and row and empties the cell list.
    void ClearGrid();
    // Moves the component to another column, then to another row; each step
    // exchanges places with the component already in the cell it moves into.
    void SetColumn(QWidget* component, int col);
    void SetRow(QWidget* component, int row);
    // The component in the cell, or nullptr.
    QWidget* ComponentAt(int col, int row) const;
    // The cell rectangle in grid coordinates.
    QRect CellRect(int col, int row) const;
    // The cell that contains the point (columns outer, rows inner); false when none.
    bool CellAt(const QPoint& pos, int& col, int& row) const;

    // The selected camera's component, framed sky blue.
    void SetSelectedComponent(QWidget* component);
    QWidget* SelectedComponent() const { return FSelected; }

    // Grid mouse state, public for the window's handlers and tests.
    int FGridCursorDownX = -1;
    int FGridCursorDownY = -1;
    int FGridDownColInd = -1;
    int FGridDownRowInd = -1;
    double FGridCol1StartWidth_Percent = 0;
    double FGridRow1StartHeight_Percent = 0;
    double FGridCol2StartWidth_Percent = 0;
    double FGridRow2StartHeight_Percent = 0;
    bool FMouseProcessing = false;

    // The window's handlers.
    std::function<void(TAdvancedGridPanel* Sender, const QPoint& pos)> OnGridMouseDown;
    std::function<void(TAdvancedGridPanel* Sender, const QPoint& pos)> OnGridMouseMove;
    std::function<void(TAdvancedGridPanel* Sender, const QPoint& pos)> OnGridMouseUp;
    // A camera component dropped on the grid surface at the point.
    std::function<void(TAdvancedGridPanel* Sender, QWidget* source, const QPoint& pos)> OnGridDragDrop;
    // The camera component a drag event carries (one of ours, from this process), else null.
    std::function<QWidget*(const class QDropEvent* event)> DraggedComponent;
    // After any change of cell sizes (layout, border drag): overlays re-fit.
    std::function<void()> OnCellsResized;

    // The grid's own mouse handling (called by the events; public for tests).
    void GridMouseDown(const QPoint& pos);
    void GridMouseMove(const QPoint& pos);
    void GridMouseUp(const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct TCell {
        QWidget* Component;
        int Col;
        int Row;
    };
    void LayoutCells();
    std::vector<int> ColumnEdges() const;  // x of each column's left edge, plus the right edge
    std::vector<int> RowEdges() const;
    TCell* Find(const QWidget* component);
    const TCell* Find(const QWidget* component) const;

    const TCameraList& FCameras;
    TProgramServices& FServices;
    std::vector<double> FColumns;
    std::vector<double> FRows;
    std::vector<TCell> FCells;
    QWidget* FSelected = nullptr;
    std::map<const TCamera*, TAdvancedVideoGrabber*> FCameraCells;
};
