/*
 * Keeps column and row sizes in percent and, apart from them, a map from camera address to cell.
 * Place fills the map, CellOf reads it, and a cell is free when no map entry names it. Setting
 * explicit sizes empties the map, while RealignGrid changes the sizes alone, so cameras keep their
 * cells.
 */
#pragma once
// A plain grid of cells for tests of the model and the connection, which sit
// below the main window's grid. With a camera list, RealignGrid(0, 0) sizes it
// for the camera count as the real grid does.

#include "core/Camera.h"
#include "core/CameraGrid.h"

#include <map>
#include <vector>

class TTestGrid : public TCameraGrid {
public:
    explicit TTestGrid(int cols = 2, int rows = 2, const TCameraList* cameras = nullptr) : FCameras(cameras)
    {
        RealignGrid(cols, rows);
    }
    // Starts with no columns or rows, so Place fails until RealignGrid or SetColumnsAndRows gives
    // the grid a size.
    explicit TTestGrid(const TCameraList& cameras) : FCameras(&cameras) {}

    int ColumnCount() const override { return static_cast<int>(Cols.size()); }
    int RowCount() const override { return static_cast<int>(Rows.size()); }
    double ColumnPercent(int col) const override { return Cols.at(static_cast<size_t>(col)); }
    double RowPercent(int row) const override { return Rows.at(static_cast<size_t>(row)); }
    void SetColumnsAndRows(const std::vector<double>& cols, const std::vector<double>& rows) override
    {
        Cols = cols;
        Rows = rows;
        FCells.clear();
    }
    void RealignGrid(int cols, int rows) override
    {
        if (cols == 0 && rows == 0) {
            if (!FCameras) return;
            std::tie(cols, rows) = AutoGridSize(FCameras->Count());
        }
        // Equal shares: 4 columns get 25.0 each.
        Cols.assign(static_cast<size_t>(cols), 100.0 / cols);
        Rows.assign(static_cast<size_t>(rows), 100.0 / rows);
    }
    // An explicit cell must be free; -1, -1 takes the first free cell.
    bool Place(TCamera& component, int col, int row) override
    {
        // A camera that already has a cell moves, as its single map entry is overwritten; asking
        // for the cell it holds fails, because its own entry counts as taken.
        if (col >= 0 && row >= 0) {
            if (col >= ColumnCount() || row >= RowCount() || !Free(col, row)) return false;
            FCells[&component] = {col, row};
            return true;
        }
        // Row by row: in a 2x2 grid with only (0, 0) taken, the next camera gets column 1, row 0.
        for (int r = 0; r < RowCount(); ++r)
            for (int c = 0; c < ColumnCount(); ++c)
                if (Free(c, r)) {
                    FCells[&component] = {c, r};
                    return true;
                }
        return false;
    }
    bool CellOf(const TCamera& component, int& col, int& row) const override
    {
        const auto it = FCells.find(&component);
        col = it == FCells.end() ? -1 : it->second.first;
        row = it == FCells.end() ? -1 : it->second.second;
        return it != FCells.end();
    }
    void Remove(TCamera& component) override { FCells.erase(&component); }

    std::vector<double> Cols;
    std::vector<double> Rows;

private:
    bool Free(int col, int row) const
    {
        for (const auto& [w, cell] : FCells)
            if (cell.first == col && cell.second == row) return false;
        return true;
    }
    // Not owned; the list must outlive the grid's use of it.
    const TCameraList* FCameras;
    std::map<const TCamera*, std::pair<int, int>> FCells;
};
