/*
 * Asks for a user name and password and checks them against the accounts held in the settings. The
 * outcome leaves only through Tag: showEvent sets it to 0, a match stores the account's number and
 * closes the window, and a failed check shows a warning and leaves it open. The same window object
 * can be shown again, so each show starts with empty fields, and the caller reads Tag after exec
 * returns.
 */
#include "ui/LoginForm.h"

#include "core/Login.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TLoginForm::TLoginForm(TAppContext& app, QWidget* parent) : QDialog(parent), FApp(app)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(FApp.Translate(QStringLiteral("Switch User")));
    auto* layout = new QVBoxLayout(this);
    Label1 =
        new QLabel(FApp.Translate(QStringLiteral("Please enter User name and Password to continue:")), this);
    layout->addWidget(Label1);
    auto* fields = new QFormLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setEchoMode(QLineEdit::Password);
    // "*" for each character, whatever the style's own mark.
    Edit2->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    fields->addRow(FApp.Translate(QStringLiteral("User Name:")), Edit1);
    fields->addRow(FApp.Translate(QStringLiteral("Password:")), Edit2);
    layout->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(FApp.Translate(QStringLiteral("OK")), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(FApp.Translate(QStringLiteral("Exit")), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Without this, Exit would answer Enter while it has the focus; now Enter goes to the default
    // button, OK.
    Button2->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TLoginForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TLoginForm::Button2Click);
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising; what
    // was typed so far must survive it.
    if (event->spontaneous()) return;
    Edit1->clear();
    Edit2->clear();
    Tag = 0;
    Edit1->setFocus();
}

void TLoginForm::Button1Click()
{
    const TLoginResult r =
        CheckLogin(FApp.Settings.AdminUser, FApp.Settings.LimitedUsers, Edit1->text(), Edit2->text());
    if (r.Account == TLoginAccount::None) {
        FApp.Dialogs->Message(
            TDialogKind::Warning,
            FApp.Translate(QStringLiteral("Invalid username or password. Please try again.")));
        return;
    }
    // ApplyLogin compares Tag with the same enum values, so no real account may have the number 0,
    // which means no login.
    Tag = static_cast<int>(r.Account);
    close();
}

void TLoginForm::Button2Click()
{
    Tag = 0;
    close();
}
