/*
 * Asks for a port in a modal dialog that can be shown repeatedly. Execute fills the edit field,
 * clears the previous result and blocks until the dialog closes. The OK handler is the one place
 * that stores a port, so every other way of closing leaves the result empty. Text that is not a
 * number keeps the dialog open.
 */
#include "ui/WebAccessPortChanger.h"

#include "ui/ProxyForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TWebAccessPortChanger::TWebAccessPortChanger(TAppContext& app, QWidget* parent)
    : QDialog(parent, Qt::Tool), FApp(app)
{
    setObjectName(QStringLiteral("WebAccessPortChanger"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Lets a mnemonic in the translated caption move the focus to the edit field.
    Label2->setBuddy(Edit1);
    btnDefault = new QPushButton(this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in the edit field acts as OK.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(btnDefault, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    connect(btnDefault, &QPushButton::clicked, this, &TWebAccessPortChanger::btnDefaultClick);
    connect(btnOK, &QPushButton::clicked, this, &TWebAccessPortChanger::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    PrepareShowing();
    resize(340, 130);
}

// Runs in the constructor and again before each showing, so the captions follow the current
// translation and a port from an earlier showing cannot come back after Cancel. It leaves Edit1
// alone, which is why Execute may fill the field first.
void TWebAccessPortChanger::PrepareShowing()
{
    FResult.reset();
    auto t = [this](const char* text) { return FApp.Translate(QString::fromUtf8(text)); };
    setWindowTitle(t("Change Port"));
    Label1->setText(
        t("Warning! Make sure new port is not blocked by firewall and is not used by other applications."));
    Label2->setText(t("Port:"));
    btnDefault->setText(t("Default"));
    btnOK->setText(t("OK"));
    btnCancel->setText(t("Cancel"));
}

std::optional<int> TWebAccessPortChanger::Execute(int currentPort)
{
    Edit1->setText(QString::number(currentPort));
    PrepareShowing();
    // Centred on the window that opened it.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - rect().center());
    exec();
    return FResult;
}

// Changes the field only; the user still has to confirm with OK.
void TWebAccessPortChanger::btnDefaultClick()
{
    Edit1->setText(QStringLiteral("8099"));
}

void TWebAccessPortChanger::btnOKClick()
{
    // Only the conversion is checked, not the range.
    const std::optional<int> port = TextToInt(Edit1->text());
    if (!port) {
        FApp.Dialogs->Message(TDialogKind::Error,
                              FApp.Translate(QStringLiteral("Incorrect numeric value. Please correct.")));
        return;
    }
    // Must be set before accept, which ends the exec call that Execute is waiting in.
    FResult = *port;
    accept();
}
