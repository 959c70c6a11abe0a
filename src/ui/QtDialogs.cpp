/*
 * Shows the program's messages and questions as modal QMessageBox windows, titled with the
 * application's display name and with an icon chosen from the dialog kind.
 */
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon IconOf(TDialogKind kind)
{
    switch (kind) {
        case TDialogKind::Information:
            return QMessageBox::Information;
        case TDialogKind::Warning:
            return QMessageBox::Warning;
        case TDialogKind::Error:
            return QMessageBox::Critical;
        case TDialogKind::Confirmation:
            return QMessageBox::Question;
    }
    // Reached only by a value outside the four kinds.
    return QMessageBox::NoIcon;
}
}  // namespace

void TQtDialogs::Message(TDialogKind kind, const QString& text)
{
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text, QMessageBox::Ok, FParent);
    box.exec();
}

bool TQtDialogs::Ask(TDialogKind kind, const QString& text)
{
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, FParent);
    // Closing the box or pressing Escape counts as No, so only the Yes button gives true.
    return box.exec() == QMessageBox::Yes;
}
