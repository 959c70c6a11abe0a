#pragma once
// A plain grid of cells for tests of the model and the connection, which sit
// below the main window's grid.

#include "core/CameraGrid.h"

#include <QWidget>
#include <vector>

class TTestGrid : public TCameraGrid {
public:
    TTestGrid(int cols = 2, int rows = 2) { SetColumnsAndRows(std::vector<double>(cols, 100.0 / cols), std::vector<double>(rows, 100.0 / rows)); }

    int ColumnCount() const override { return static_cast<int>(FCols.size()); }
    int RowCount() const override { return static_cast<int>(FRows.size()); }
    double ColumnPercent(int col) const override { return FCols.at(static_cast<size_t>(col)); }
    double RowPercent(int row) const override { return FRows.at(static_cast<size_t>(row)); }
    void SetColumnsAndRows(const std::vector<double>& cols, const std::vector<double>& rows) override
    {
        FCols = cols;
        FRows = rows;
        FCells.clear();
    }
    void RealignGrid(int cols, int rows) override
    {
        if (cols == 0 && rows == 0) return;
        SetColumnsAndRows(std::vector<double>(static_cast<size_t>(cols), 100.0 / cols),
                          std::vector<double>(static_cast<size_t>(rows), 100.0 / rows));
    }
    bool Place(QWidget* component, int col, int row) override
    {
        if (col < 0 || row < 0 || col >= ColumnCount() || row >= RowCount() || At(col, row)) {
            for (int r = 0; r < RowCount(); ++r)
                for (int c = 0; c < ColumnCount(); ++c)
                    if (!At(c, r)) {
                        FCells.push_back({component, c, r});
                        return true;
                    }
            return false;
        }
        FCells.push_back({component, col, row});
        return true;
    }
    bool CellOf(const QWidget* component, int& col, int& row) const override
    {
        for (const Cell& c : FCells)
            if (c.W == component) {
                col = c.Col;
                row = c.Row;
                return true;
            }
        col = row = -1;
        return false;
    }
    void Remove(QWidget* component) override
    {
        std::erase_if(FCells, [component](const Cell& c) { return c.W == component; });
    }

private:
    struct Cell {
        QWidget* W;
        int Col, Row;
    };
    QWidget* At(int col, int row) const
    {
        for (const Cell& c : FCells)
            if (c.Col == col && c.Row == row) return c.W;
        return nullptr;
    }
    std::vector<double> FCols, FRows;
    std::vector<Cell> FCells;
};
