#pragma once
// The real message boxes of the program, over the given parent window.
// Thread: main thread.

#include "core/Dialogs.h"

class QWidget;

class TQtDialogs : public TDialogs {
public:
    explicit TQtDialogs(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }
    void Message(TDialogKind kind, const QString& text) override;
    bool Ask(TDialogKind kind, const QString& text) override;
    bool Attended() const override { return true; }

private:
    QWidget* FParent;
};
