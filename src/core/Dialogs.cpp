#include "core/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace {
QMessageBox::Icon IconOf(TDialogKind kind)
{
    switch (kind) {
        case TDialogKind::Information: return QMessageBox::Information;
        case TDialogKind::Warning: return QMessageBox::Warning;
        case TDialogKind::Error: return QMessageBox::Critical;
        case TDialogKind::Confirmation: return QMessageBox::Question;
    }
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
    return box.exec() == QMessageBox::Yes;
}

void TUnattendedDialogs::Message(TDialogKind, const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

bool TUnattendedDialogs::Ask(TDialogKind, const QString& text)
{
    std::fprintf(stderr, "%s [No]\n", qUtf8Printable(text));
    return false;
}

void TScriptedDialogs::Message(TDialogKind kind, const QString& text) { Shown.push_back({kind, text, false}); }

bool TScriptedDialogs::Ask(TDialogKind kind, const QString& text)
{
    Shown.push_back({kind, text, true});
    if (FAnswers.empty()) return false;
    const bool yes = FAnswers.front();
    FAnswers.pop_front();
    return yes;
}
