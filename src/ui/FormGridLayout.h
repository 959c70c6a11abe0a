#pragma once
// The "Other..." layout window: columns and rows, each at least 1.
// Thread: main thread.

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;
class TProgramServices;

class TFormGridLayout : public QDialog {
    Q_OBJECT
public:
    explicit TFormGridLayout(const TProgramServices& services, QWidget* parent = nullptr);
    // The caption, label and buttons in the current language (the window is
    // made before the translation table is read).
    void TranslateCaptions();
    // Resets the fields to 1 x 1 and shows the window modally; true for OK.
    bool Ask(int& cols, int& rows);

    QSpinBox* EditCols = nullptr;
    QSpinBox* EditRows = nullptr;
    QLabel* LabelLayout = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    int Tag = 0;  // 0 cancelled, 1 OK

    void OKClick();

private:
    const TProgramServices& FServices;
};
