#pragma once
// The settings dialog of the Xvid compressor ("Configure Codec..."): constant
// quality or a target bit rate. The choice lives in the registry key
// Software\Dravik and applies to every recording started afterwards.
// Thread: main thread.

#include <QDialog>
#include <functional>

#include "media/RecorderTypes.h"

class QRadioButton;
class QSpinBox;

class TCompressorDialog : public QDialog {
    Q_OBJECT
public:
    // The program's translation of the dialog's texts (the layer above gives it;
    // without one the texts stay English).
    using TTranslateText = std::function<QString(const QString&)>;
    explicit TCompressorDialog(const TTranslateText& translate = {}, QWidget* parent = nullptr);

    void SetSettings(const TCompressorSettings& settings);
    TCompressorSettings Settings() const;

    // Shows the dialog with the stored settings and stores them on OK.
    // Returns true when the user confirmed.
    static bool Edit(QWidget* parent, const TTranslateText& translate = {});

private:
    void UpdateEnabled();
    QRadioButton* FQuality = nullptr;
    QRadioButton* FBitRate = nullptr;
    QSpinBox* FQuantizer = nullptr;
    QSpinBox* FKbps = nullptr;
};
