// The proxy window: which controls the connection type and the log-in box
// enable, the texts translated again on every showing without losing the
// chosen entry, and a camera's proxy fields in and out.

#include "ui/ProxyForm.h"

#include "core/AppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Marks every translated text with the current language's prefix.
struct TMarkingServices : TProgramServices {
    // A test changes the prefix to switch language. Translate reads it at each call, so a text on
    // the form shows under which language it was last translated.
    QString Prefix = QStringLiteral("~");
    QString Translate(const QString& text) const override { return Prefix + text; }
    void AddMessage(const QString&) override {}
    void ShowError(const QString&, bool) override {}
};
}  // namespace

TEST(ProxyForm, DefaultsAndEnablingRules)
{
    // The services are declared before the form that is built on them, so they are destroyed after
    // it.
    TMarkingServices services;
    TProxyForm form(services);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("~Proxy Settings"));
    ASSERT_EQ(form.cmbConnectionType->count(), 3);
    EXPECT_EQ(form.cmbConnectionType->currentIndex(), 0);
    EXPECT_EQ(form.edtProxyPort->text(), QStringLiteral("1080"));
    EXPECT_EQ(form.edtProxyPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.chtProxyAuthentication->text(), QStringLiteral("~Login to proxy:"));

    struct TCase {
        int Type;
        bool Login;
        bool ProxyEnabled;  // host, port, log-in box
        bool LoginEnabled;  // user name, password
    };
    // The log-in fields need both a proxy type and a ticked box. With type 0 a ticked box enables
    // nothing, as the second row shows.
    const TCase cases[] = {{0, false, false, false}, {0, true, false, false}, {1, false, true, false},
                           {1, true, true, true},    {2, false, true, false}, {2, true, true, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " login " << c.Login);
        // Both orders of change, since each control's handler must look at the other.
        form.cmbConnectionType->setCurrentIndex(c.Type);
        form.chtProxyAuthentication->setChecked(c.Login);
        // The first pass checks the state after the type and then the box were set. The loop's end
        // disturbs both and restores them with the type last, which the second pass checks. For
        // type 2 with log-in, the box is ticked again while type 0 has it disabled, and choosing
        // type 2 must then enable the user name and password from the box's state.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(form.edtProxyHost->isEnabled(), c.ProxyEnabled);
            EXPECT_EQ(form.edtProxyPort->isEnabled(), c.ProxyEnabled);
            EXPECT_EQ(form.chtProxyAuthentication->isEnabled(), c.ProxyEnabled);
            EXPECT_EQ(form.edtProxyUsername->isEnabled(), c.LoginEnabled);
            EXPECT_EQ(form.edtProxyPassword->isEnabled(), c.LoginEnabled);
            form.chtProxyAuthentication->setChecked(!c.Login);
            form.cmbConnectionType->setCurrentIndex((c.Type + 1) % 3);
            form.chtProxyAuthentication->setChecked(c.Login);
            form.cmbConnectionType->setCurrentIndex(c.Type);
        }
    }

    // OK closes the window.
    form.show();
    ASSERT_TRUE(form.isVisible());
    form.ButtonOK->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(ProxyForm, ShowingTranslatesAndKeepsTheChosenEntry)
{
    TMarkingServices services;
    TProxyForm form(services);
    // The last entry is chosen because refilling the list during translation would easily fall
    // back to the first. The form was built under the prefix ~, so a text still carrying it below
    // was missed when the window was shown.
    form.cmbConnectionType->setCurrentIndex(2);
    services.Prefix = QStringLiteral("de:");
    form.show();
    EXPECT_EQ(form.cmbConnectionType->currentIndex(), 2);
    EXPECT_EQ(form.cmbConnectionType->currentText(), QStringLiteral("de:Proxy Socks 5"));
    EXPECT_EQ(form.cmbConnectionType->itemText(0), QStringLiteral("de:Direct connection"));
    EXPECT_EQ(form.cmbConnectionType->itemText(1), QStringLiteral("de:Proxy Socks 4"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("de:Proxy Settings"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("de:Host:"));
    EXPECT_EQ(form.Label5->text(), QStringLiteral("de:Password:"));
    EXPECT_EQ(form.chtProxyAuthentication->text(), QStringLiteral("de:Login to proxy:"));
    EXPECT_EQ(form.ButtonOK->text(), QStringLiteral("de:OK"));
    EXPECT_TRUE(form.edtProxyHost->isEnabled());
    form.close();
}

TEST(ProxyForm, CameraRoundTrip)
{
    TMarkingServices services;
    TProxyForm form(services);
    TCamera in;
    // The type and port differ from the form's defaults of 0 and 1080, so a field that was not
    // loaded would show up in the comparison.
    in.notification_PROXYType = 1;
    in.notification_PROXYHost = QStringLiteral("socks.example.net");
    in.notification_PROXYPort = 1085;
    in.notification_PROXYAuthentication = true;
    in.notification_PROXYUsername = QStringLiteral("ann");
    in.notification_PROXYPassword = QStringLiteral("s3cret");
    form.LoadFromCamera(in);
    EXPECT_EQ(form.edtProxyPort->text(), QStringLiteral("1085"));
    // Loading must also apply the enabling rules: type 1 with log-in ticked opens the password
    // field.
    EXPECT_TRUE(form.edtProxyPassword->isEnabled());

    TCamera out;
    ASSERT_TRUE(form.StoreToCamera(out));
    EXPECT_EQ(out.notification_PROXYType, 1);
    EXPECT_EQ(out.notification_PROXYHost, in.notification_PROXYHost);
    EXPECT_EQ(out.notification_PROXYPort, 1085);
    EXPECT_TRUE(out.notification_PROXYAuthentication);
    EXPECT_EQ(out.notification_PROXYUsername, in.notification_PROXYUsername);
    EXPECT_EQ(out.notification_PROXYPassword, in.notification_PROXYPassword);

    // A type the list does not have loads as a direct connection.
    in.notification_PROXYType = 7;
    form.LoadFromCamera(in);
    EXPECT_EQ(form.cmbConnectionType->currentIndex(), 0);
    EXPECT_FALSE(form.edtProxyHost->isEnabled());

    // A port that is not a whole number leaves the camera as it was.
    form.cmbConnectionType->setCurrentIndex(2);
    // Type and host are valid edits, and only the port is bad. Neither may reach the camera, which
    // keeps type 1 and the old host from the first store, so the port has to be checked before
    // anything is written.
    form.edtProxyHost->setText(QStringLiteral("other.example.net"));
    form.edtProxyPort->setText(QStringLiteral("10 80"));
    EXPECT_FALSE(form.StoreToCamera(out));
    EXPECT_EQ(out.notification_PROXYType, 1);
    EXPECT_EQ(out.notification_PROXYHost, in.notification_PROXYHost);
    EXPECT_EQ(out.notification_PROXYPort, 1085);
    EXPECT_EQ(NotAnIntegerText(services, form.edtProxyPort->text()),
              QStringLiteral("~'10 80' is not a valid integer value"));
}

// Spaces around the number are accepted and a sign is allowed, but the rest must be a whole
// decimal number. Hexadecimal, fractions, trailing letters and blank text give no value, and
// neither does 99999999999, which exceeds a 32-bit int and must not wrap to some other number.
TEST(ProxyForm, TextToInt)
{
    EXPECT_EQ(TextToInt(QStringLiteral("1080")), 1080);
    EXPECT_EQ(TextToInt(QStringLiteral(" 25 ")), 25);
    EXPECT_EQ(TextToInt(QStringLiteral("-1")), -1);
    for (const char* bad : {"", " ", "25x", "0x19", "1.5", "99999999999"})
        EXPECT_FALSE(TextToInt(QString::fromLatin1(bad)).has_value()) << bad;
}
