#pragma once
// The file dialogs that choose the files of File > Export and Import.
// Thread: main thread.

#include <QString>

class QWidget;

// The chosen path, empty when cancelled. The overwrite question is not asked here.
QString DialogSaveFile(QWidget* parent, const QString& filter, const QString& suffix,
                       const QString& proposed);
QString DialogOpenFile(QWidget* parent, const QString& filter, const QString& suffix);
