#pragma once
// The login window of File > Switch User: a user name and a password open the
// administrator's or a standard user's commands (CheckLogin). Tag tells the
// result when it closes: 0 no login, 1 administrator, 2 standard user.
// Thread: main thread.

#include "core/AppContext.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(TAppContext& app, QWidget* parent = nullptr);

    // OK: the accounts of the settings are checked; no match keeps the window open.
    void Button1Click();
    // Exit: closes without a login.
    void Button2Click();

    int Tag = 0;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // user name
    QLineEdit* Edit2 = nullptr;  // password
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& FApp;
};
