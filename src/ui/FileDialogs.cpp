/*
 * Shows Qt's modal file dialog and returns the one path chosen, or an empty string on cancel.
 */
#include "ui/FileDialogs.h"

#include <QFileDialog>

QString DialogSaveFile(QWidget* parent, const QString& filter, const QString& suffix, const QString& proposed)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // Used when the typed name has no extension: with suffix "txt", "home" comes back as
    // "home.txt".
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposed);
    // The overwrite question is the program's own, asked after the list is saved.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogOpenFile(QWidget* parent, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Restricts the choice to one existing file, so the first selected entry is the whole answer.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
