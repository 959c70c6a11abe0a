/*
 * Builds a small modal dialog that asks for a column and a row count. Ask resets the fields and
 * Tag, runs exec(), then reads Tag to learn how the window was closed; OKClick and the Cancel
 * handler set Tag before closing it.
 */
#include "ui/FormGridLayout.h"

#include "core/AppContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TFormGridLayout::TFormGridLayout(const TProgramServices& services, QWidget* parent)
    : QDialog(parent), FServices(services)
{
    setObjectName(QStringLiteral("FormGridLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    LabelLayout = new QLabel(this);
    row->addWidget(LabelLayout);
    EditCols = new QSpinBox(this);
    EditRows = new QSpinBox(this);
    for (QSpinBox* box : {EditCols, EditRows}) {
        // Bounds both counts, so Ask hands back values from 1 to 64.
        box->setRange(1, 64);
        box->setValue(1);
    }
    row->addWidget(EditCols);
    row->addWidget(new QLabel(QStringLiteral("X"), this));
    row->addWidget(EditRows);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = ButtonOK = new QPushButton(this);
    auto* cancel = ButtonCancel = new QPushButton(this);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFormGridLayout::OKClick);
    connect(cancel, &QPushButton::clicked, this, [this] {
        Tag = 0;
        reject();
    });
    TranslateCaptions();
}

void TFormGridLayout::TranslateCaptions()
{
    setWindowTitle(FServices.Translate(QStringLiteral("Other")));
    LabelLayout->setText(FServices.Translate(QStringLiteral("Camera Layout")) + QLatin1Char(':'));
    ButtonOK->setText(FServices.Translate(QStringLiteral("OK")));
    ButtonCancel->setText(FServices.Translate(QStringLiteral("Cancel")));
}

void TFormGridLayout::OKClick()
{
    // The spin boxes never go below 1, so "0" cannot be confirmed.
    if (EditCols->text() == QStringLiteral("0") || EditRows->text() == QStringLiteral("0")) return;
    Tag = 1;
    accept();
}

bool TFormGridLayout::Ask(int& cols, int& rows)
{
    EditCols->setValue(1);
    EditRows->setValue(1);
    // Escape closes the dialog without the Cancel button's handler, so Tag starts at 0; a 1 left
    // from an earlier OK would otherwise count again.
    Tag = 0;
    exec();
    if (Tag == 0) return false;
    // Written after OK alone; on cancel the caller's cols and rows keep their values.
    cols = EditCols->value();
    rows = EditRows->value();
    return true;
}
