#pragma once
// The media player's file grid as a model: one row per shown file, "Date" in the
// system's short date format, "Time" as hh:mm:ss, "File Name" the full path. A new
// list replaces the old one in one reset, so a list of 100,000 files fills at once.

#include "monitoring/MediaFiles.h"

#include <QAbstractTableModel>

class TMediaFilesModel : public QAbstractTableModel {
public:
    explicit TMediaFilesModel(QObject* parent = nullptr);
    void SetFiles(TMediaFiles files);
    const TMediaFiles& Files() const { return FFiles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The translated column titles ("Date", "Time", "File Name").
    QStringList Titles;

private:
    TMediaFiles FFiles;
};
