/*
 * Lets the user edit a camera's SOCKS proxy settings as plain control values and moves them to and
 * from a TCamera. LoadFromCamera fills the controls, Values takes them out as typed, and
 * StoreToCamera converts that copy and writes it to the camera. UpdateControls derives what is
 * enabled from the connection type and the log-in box, so it runs after each change of either. The
 * port stays text until TextToInt converts it, and NotAnIntegerText gives the message for a text
 * that fails.
 */
#include "ui/ProxyForm.h"

#include "core/AppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {
// The connection types, in the order of notification_PROXYType.
const char* const kConnectionTypes[] = {"Direct connection", "Proxy Socks 4", "Proxy Socks 5"};
}  // namespace

// Base 10 is fixed, so "010" gives 10 and "0x10" gives none. " 1080 " gives 1080, while an empty
// text, "10a" or a number too big for an int gives none.
std::optional<int> TextToInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// The phrase is translated with its %s still in place and the typed text goes in afterwards, so a
// translation has to keep the %s. The text "abc" gives "'abc' is not a valid integer value".
QString NotAnIntegerText(const TProgramServices& services, const QString& text)
{
    return services.Translate(QStringLiteral("'%s' is not a valid integer value"))
        .replace(QStringLiteral("%s"), text);
}

TProxyForm::TProxyForm(const TProgramServices& services, QWidget* parent)
    : QDialog(parent), FServices(services)
{
    setObjectName(QStringLiteral("ProxyForm"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    Label1 = new QLabel(this);
    cmbConnectionType = new QComboBox(this);
    // An entry's position is the number stored in notification_PROXYType, so the order of
    // kConnectionTypes must not change. The English texts are replaced by TranslateCaptions.
    for (int i = 0; i < static_cast<int>(std::size(kConnectionTypes)); ++i)
        cmbConnectionType->addItem(QString::fromUtf8(kConnectionTypes[i]));
    Label2 = new QLabel(this);
    edtProxyHost = new QLineEdit(this);
    Label3 = new QLabel(this);
    edtProxyPort = new QLineEdit(QStringLiteral("1080"), this);
    chtProxyAuthentication = new QCheckBox(this);
    Label4 = new QLabel(this);
    edtProxyUsername = new QLineEdit(this);
    Label5 = new QLabel(this);
    edtProxyPassword = new QLineEdit(this);
    // Password mode changes only what is drawn; text() still returns what was typed.
    edtProxyPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(cmbConnectionType, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtProxyHost, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(edtProxyPort, 2, 1);
    grid->addWidget(chtProxyAuthentication, 3, 0, 1, 2);
    grid->addWidget(Label4, 4, 0);
    grid->addWidget(edtProxyUsername, 4, 1);
    grid->addWidget(Label5, 5, 0);
    grid->addWidget(edtProxyPassword, 5, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(this);
    ButtonOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    layout->addLayout(buttons);

    connect(cmbConnectionType, &QComboBox::currentIndexChanged, this, &TProxyForm::UpdateControls);
    connect(chtProxyAuthentication, &QCheckBox::toggled, this, &TProxyForm::UpdateControls);
    // OK closes the window without looking at the port; a bad one comes to light when
    // StoreToCamera returns false.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    cmbConnectionType->setCurrentIndex(0);
    TranslateCaptions();
    // The first entry added already made the index 0, so setCurrentIndex(0) signals no change and
    // the first enabled state has to be set here.
    UpdateControls();
}

void TProxyForm::TranslateCaptions()
{
    // This local tr stands in for QObject::tr, so the captions go through the program's own
    // translation.
    auto tr = [this](const char* text) { return FServices.Translate(QString::fromUtf8(text)); };
    setWindowTitle(tr("Proxy Settings"));
    Label1->setText(tr("Connection type:"));
    Label2->setText(tr("Host:"));
    Label3->setText(tr("Port:"));
    chtProxyAuthentication->setText(tr("Login to proxy:"));
    Label4->setText(tr("User name:"));
    Label5->setText(tr("Password:"));
    ButtonOK->setText(tr("OK"));
    // Changing an entry's text leaves the current index alone.
    for (int i = 0; i < cmbConnectionType->count(); ++i)
        cmbConnectionType->setItemText(i, tr(kConnectionTypes[i]));
}

// With "Proxy Socks 5" (index 2) and the log-in box clear, host, port and the box are enabled but
// user name and password are not. Index 0, or -1 for no selection, disables them all. Disabled
// controls keep their contents, and Values still reads them.
void TProxyForm::UpdateControls()
{
    const bool proxy = cmbConnectionType->currentIndex() > 0;
    const bool login = proxy && chtProxyAuthentication->isChecked();
    // The casts give the list one element type; the compiler cannot deduce one from different
    // widget pointers.
    for (QWidget* w :
         {static_cast<QWidget*>(Label2), static_cast<QWidget*>(edtProxyHost), static_cast<QWidget*>(Label3),
          static_cast<QWidget*>(edtProxyPort), static_cast<QWidget*>(chtProxyAuthentication)})
        w->setEnabled(proxy);
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(edtProxyUsername),
                       static_cast<QWidget*>(Label5), static_cast<QWidget*>(edtProxyPassword)})
        w->setEnabled(login);
}

void TProxyForm::showEvent(QShowEvent* event)
{
    // Captions are set again at each showing, so a language changed since the last one is picked
    // up.
    TranslateCaptions();
    UpdateControls();
    QDialog::showEvent(event);
}

void TProxyForm::LoadFromCamera(const TCamera& camera)
{
    const int type = camera.notification_PROXYType;
    // A stored type outside the list, such as -1 or 3, is shown as 0, a direct connection, and a
    // later StoreToCamera writes that 0 back.
    cmbConnectionType->setCurrentIndex(type >= 0 && type < cmbConnectionType->count() ? type : 0);
    edtProxyHost->setText(camera.notification_PROXYHost);
    edtProxyPort->setText(QString::number(camera.notification_PROXYPort));
    chtProxyAuthentication->setChecked(camera.notification_PROXYAuthentication);
    edtProxyUsername->setText(camera.notification_PROXYUsername);
    edtProxyPassword->setText(camera.notification_PROXYPassword);
    // The setters above signal only when a value really changes, so the enabled state is brought
    // up to date explicitly.
    UpdateControls();
}

TProxyValues TProxyForm::Values() const
{
    TProxyValues values;
    // A combo box without a selection reports -1, which becomes 0 here.
    values.Type = std::max(0, cmbConnectionType->currentIndex());
    values.Host = edtProxyHost->text();
    values.PortText = edtProxyPort->text();
    values.Authentication = chtProxyAuthentication->isChecked();
    values.Username = edtProxyUsername->text();
    values.Password = edtProxyPassword->text();
    return values;
}

bool TProxyForm::StoreToCamera(TCamera& camera) const
{
    const TProxyValues values = Values();
    const std::optional<int> port = TextToInt(values.PortText);
    // The port is converted before the first assignment, so a bad one leaves the camera wholly
    // unchanged instead of half updated.
    if (!port) return false;
    camera.notification_PROXYType = values.Type;
    camera.notification_PROXYHost = values.Host;
    camera.notification_PROXYPort = *port;
    camera.notification_PROXYAuthentication = values.Authentication;
    camera.notification_PROXYUsername = values.Username;
    camera.notification_PROXYPassword = values.Password;
    return true;
}
