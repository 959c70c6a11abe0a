#pragma once
// What the model needs of the camera grid: its percent-sized columns and rows
// and the cell list that maps each camera to a cell. The main window's grid
// implements it and owns the widget that shows each placed camera's engine.
// Thread: main thread.

#include <utility>
#include <vector>

class TCamera;

// The automatic grid size for n cameras: the first c with c x c >= n gives
// c x c; before that the first c with c x (c + 1) >= n gives (c + 1) x c.
std::pair<int, int> AutoGridSize(int cameraCount);

class TCameraGrid {
public:
    virtual ~TCameraGrid() = default;

    virtual int ColumnCount() const = 0;
    virtual int RowCount() const = 0;
    virtual double ColumnPercent(int col) const = 0;
    virtual double RowPercent(int row) const = 0;
    // Removes every column and row (the cell list is emptied too) and adds the
    // given ones with their percent shares.
    virtual void SetColumnsAndRows(const std::vector<double>& columnPercents,
                                   const std::vector<double>& rowPercents) = 0;
    // Sizes the grid for the camera count (0, 0) or to exactly cols x rows.
    virtual void RealignGrid(int cols, int rows) = 0;

    // Puts the camera (its engine shown in a cell) into the cell, or the first free
    // cell for -1, -1 (rows from the top, columns from the left). False when the
    // grid has no room.
    virtual bool Place(TCamera& camera, int col, int row) = 0;
    // The camera's cell; false when it is not in the cell list.
    virtual bool CellOf(const TCamera& camera, int& col, int& row) const = 0;
    // Takes the camera out of the cell list; its cell no longer shows its engine.
    virtual void Remove(TCamera& camera) = 0;
};
