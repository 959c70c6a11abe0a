/*
 * Serves a list of media files to a Qt view, computing the cell text on request from the stored
 * list. SetFiles swaps the list inside a model reset, and the date and time columns are two views
 * of one creation timestamp.
 */
#include "ui/MediaFilesModel.h"

#include "platform/Clock.h"

#include <QLocale>

TMediaFilesModel::TMediaFilesModel(QObject* parent) : QAbstractTableModel(parent) {}

void TMediaFilesModel::SetFiles(TMediaFiles files)
{
    // The swap must lie between begin and end, because views drop their indexes and selection on a
    // reset and then ask for the new row count.
    beginResetModel();
    FFiles = std::move(files);
    endResetModel();
}

int TMediaFilesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(FFiles.size());
}

int TMediaFilesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TMediaFilesModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 ||
        index.row() >= static_cast<int>(FFiles.size()))
        return {};
    const TMediaFile& f = FFiles[static_cast<size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return QLocale::system().toString(DaysToDateTime(f.DateTimeOfCreation).date(),
                                              QLocale::ShortFormat);
        case 1:
            // A fixed format: the grid reads the same whatever the locale's time separator.
            return DaysToDateTime(f.DateTimeOfCreation).time().toString(QStringLiteral("hh:mm:ss"));
        case 2:
            return f.FileName;
        default:
            return {};
    }
}

QVariant TMediaFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Falls back title by title: with two entries in Titles, column 2 still reads "File Name".
    // Assigning Titles sends no signal to the view.
    if (section >= 0 && section < Titles.size()) return Titles[section];
    switch (section) {
        case 0:
            return QStringLiteral("Date");
        case 1:
            return QStringLiteral("Time");
        case 2:
            return QStringLiteral("File Name");
        default:
            return {};
    }
}
