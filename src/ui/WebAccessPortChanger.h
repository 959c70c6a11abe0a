#pragma once
// The port dialog of the web server: a whole number, any whole number (a port that
// cannot be bound shows up when the server starts); "Default" puts 8099.
// Thread: main thread.

#include "core/AppContext.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TWebAccessPortChanger : public QDialog {
    Q_OBJECT
public:
    explicit TWebAccessPortChanger(TAppContext& app, QWidget* parent = nullptr);

    // Shows the dialog with the port in Edit1; the port typed, or none on Cancel.
    std::optional<int> Execute(int currentPort);
    // The captions, and no result yet.
    void PrepareShowing();
    std::optional<int> Result() const { return FResult; }

    QLabel* Label1 = nullptr;  // the warning
    QLabel* Label2 = nullptr;  // "Port:"
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnDefault = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnDefaultClick();
    void btnOKClick();

private:
    TAppContext& FApp;
    std::optional<int> FResult;
};
