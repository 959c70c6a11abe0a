/*
 * Edits the compressor settings as a choice between two modes, each with its own number. Edit
 * loads the stored settings into the controls, runs the dialog and saves what the controls hold,
 * but only after OK. The radio button for constant quality is the single source for the mode: the
 * enabled state of both spin boxes and the returned settings are read from it.
 */
#include "ui/widget/CompressorDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <algorithm>
#include <QFormLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TCompressorDialog::TCompressorDialog(const TTranslateText& translate, QWidget* parent) : QDialog(parent)
{
    // An empty translate function leaves the English text. The reference is used only while the
    // constructor runs.
    const auto Tr = [&translate](const QString& text) { return translate ? translate(text) : text; };
    setWindowTitle(Tr(kXvidCompressorName));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FQuality = new QRadioButton(Tr(QStringLiteral("Constant quality")), this);
    FQuality->setObjectName(QStringLiteral("ConstantQuality"));
    FQuantizer = new QSpinBox(this);
    FQuantizer->setObjectName(QStringLiteral("Quantizer"));
    // The spin box clamps values set from code too, so stored settings outside the range are
    // changed on loading.
    FQuantizer->setRange(2, 31);
    FQuantizer->setToolTip(Tr(QStringLiteral("2 is the best picture and the largest file")));
    FBitRate = new QRadioButton(Tr(QStringLiteral("Target bit rate (kbit/s)")), this);
    FBitRate->setObjectName(QStringLiteral("TargetBitRate"));
    FKbps = new QSpinBox(this);
    FKbps->setObjectName(QStringLiteral("BitRate"));
    FKbps->setRange(100, 50000);
    FKbps->setSingleStep(100);
    form->addRow(FQuality, FQuantizer);
    form->addRow(FBitRate, FKbps);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr(QStringLiteral("Cancel")));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // One connection is enough: the two radio buttons share a parent and exclude each other, so
    // choosing either one toggles this one.
    connect(FQuality, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    SetSettings(TCompressorSettings{});
}

void TCompressorDialog::SetSettings(const TCompressorSettings& settings)
{
    // Qt refuses to uncheck the checked button of an exclusive pair, so it is the call that passes
    // true that switches the mode.
    FQuality->setChecked(settings.ConstantQuality);
    FBitRate->setChecked(!settings.ConstantQuality);
    FQuantizer->setValue(settings.Quantizer);
    FKbps->setValue(settings.BitRateKbps);
    // Needed as well as the signal, which is not sent when the mode stays the same.
    UpdateEnabled();
}

// Both numbers are returned, including the one in the disabled box, so the unused mode keeps its
// value.
TCompressorSettings TCompressorDialog::Settings() const
{
    return TCompressorSettings{FQuality->isChecked(), FQuantizer->value(), FKbps->value()};
}

void TCompressorDialog::UpdateEnabled()
{
    FQuantizer->setEnabled(FQuality->isChecked());
    FKbps->setEnabled(!FQuality->isChecked());
}

bool TCompressorDialog::Edit(QWidget* parent, const TTranslateText& translate)
{
    TCompressorDialog dialog(translate, parent);
    dialog.SetSettings(LoadCompressorSettings());
    // Cancel returns before the save, so the stored settings stay as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    SaveCompressorSettings(dialog.Settings());
    return true;
}
