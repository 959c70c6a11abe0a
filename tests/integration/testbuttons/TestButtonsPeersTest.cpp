// The camera window's test buttons, and the general settings' "Test Connection", as a user presses them:
// values typed into the Notifications tab, the button clicked, the real e-mail sender and the real SMS
// library underneath, talking to our SMTP server and our SMS gateway on loopback.
// What the peers received is read back from their records.

#include "ui/CameraProperties.h"
#include "ui/GenSettingsForm.h"

#include "core/AppContext.h"
#include "platform/Registry.h"

#include "Peer.h"
#include "SilentPeer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestPrograms.h"

#include "TestCertificates.h"
#include <memory>

namespace {

// Presses the test buttons of the camera window and the settings window with simulated keys and
// clicks, then checks both ends: the message box the user gets and the records of a local mail
// server or SMS gateway. Tools and certificates are prepared once for the suite, while each test
// has its own application context and scripted dialogs. A table row types its values, clicks,
// takes exactly one box and then reads the records. The SMS library finds its gateway through
// registry values, so these are written before the click.
const QString kSmtpUser = QStringLiteral("cam");
const QString kSmtpPassword = QStringLiteral("Smtp-Pw-4711");
const QString kSmsUser = QStringLiteral("orvanta-test");
const QString kSmsKey = QStringLiteral("Tm-Key-8d1f0c77");
const QString kFrom = QStringLiteral("yard-cam@example.com");
const QString kTo = QStringLiteral("ann@example.com, bob@example.com");
const QString kPhone = QStringLiteral("+4915112345678");

// A loopback port that nobody listens on (free a moment ago).
int ClosedPort()
{
    // Port 0 lets the system choose a free port. The listener goes away on return, so a later
    // connection to that port is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void WriteSetting(const QString& name, const QString& value)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Dravik"), true));
    // A null string deletes the value, while an empty but non-null one is written as an empty
    // value.
    if (value.isNull())
        registry.DeleteValue(name);
    else
        registry.WriteString(name, value);
}

// Replaces a line edit's text by typing, as a user does.
void Type(QLineEdit* edit, const QString& text)
{
    // Simulated keys do nothing in a disabled field. A failed assertion leaves only this helper:
    // the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    edit->setFocus();
    edit->selectAll();
    // The old text goes even when the new one is empty, since typing nothing would leave it there.
    // The rows without a log-in rely on this to clear the user name and password of the row
    // before.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // Catches characters that a validator or a length limit kept out of the field.
    ASSERT_EQ(edit->text(), text) << edit->objectName().toStdString();
}

class TTestButtons : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist first, because the certificates are written into it.
        FDir = std::make_unique<QTemporaryDir>();
        FSmtpPython = PythonWithAiosmtpd();
        // Only /usr/bin is searched, so another python3 earlier in the PATH is not taken.
        FPython = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        FOpenssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Stays false both when openssl is absent and when it fails. The tests tell the two apart:
        // an absent tool skips them, a failure to make certificates fails them.
        FCertsOk = !FOpenssl.isEmpty() && MakeCertificates();
    }
    // Removes the folder with the test keys at the end of the suite instead of leaving it to the
    // destruction of statics at program exit.
    static void TearDownTestSuite() { FDir.reset(); }

    void SetUp() override
    {
        // Boxes are collected in dialogs.Shown, where TakeOneBox reads them, so no click waits for
        // a person.
        app.SetDialogs(&dialogs);
        app.Branding.AppTitle = QStringLiteral("Orvanta");
        app.Branding.ManualURL = QStringLiteral("https://manual.example.com/");
        props = std::make_unique<TCameraProperties>(app);
        // Links report success without opening a browser.
        props->OpenUrl = [](const QString&) { return true; };
        props->ClearCameraControls();
        props->setCurrentIndex(TCameraProperties::tabNotifications);
        props->show();
        // Focus and mouse events need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(props.get()));
    }

    static QString Path(const char* name) { return FDir->filePath(QString::fromLatin1(name)); }
    // The SMS gateway on loopback with the test account, its records in the folder, and the
    // SMS library pointed at it.
    static bool StartSmsGateway(TPeer& gateway, const QString& records)
    {
        if (!gateway.Start(FPython, {Fixture(QStringLiteral("sms_gateway.py")), QStringLiteral("--cert"),
                                     Path("server.pem"), QStringLiteral("--key"), Path("server.key"),
                                     QStringLiteral("--records"), records, QStringLiteral("--username"),
                                     kSmsUser, QStringLiteral("--api-key"), kSmsKey}))
            return false;
        // The gateway's port is known only once it has started, so the address is written after
        // Start.
        WriteSetting(QStringLiteral("sms_GatewayURL"),
                     QStringLiteral("https://127.0.0.1:%1").arg(gateway.Port));
        // The gateway's certificate comes from the test's own authority, which the library has to
        // be told about to accept the connection.
        WriteSetting(QStringLiteral("sms_CAFile"), Path("ca.pem"));
        // Ample for loopback; the case of the gateway that never answers lowers it to 1500.
        WriteSetting(QStringLiteral("sms_TimeoutMs"), QStringLiteral("10000"));
        return true;
    }

    static bool MakeCertificates() { return MakeTestCertificates(FDir->path(), FOpenssl); }

    // The one box shown since the last call.
    TScriptedDialogs::TShown TakeOneBox()
    {
        EXPECT_EQ(dialogs.Shown.size(), 1u);
        const TScriptedDialogs::TShown shown =
            dialogs.Shown.empty() ? TScriptedDialogs::TShown{TDialogKind::Information, QString(), false}
                                  : dialogs.Shown.back();
        // Cleared even after a wrong count, so that a surplus box does not fail the next case too.
        dialogs.Shown.clear();
        return shown;
    }

    // Clicks the button with the mouse; the timer counts the event loop's turns meanwhile.
    int Click(QPushButton* button)
    {
        EXPECT_TRUE(button->isEnabled());
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        // The button's handler runs inside this call, so its box is already recorded on return.
        // The timer can fire only if the handler turns the event loop: a handler that blocks the
        // thread leaves ticks at 0.
        QTest::mouseClick(button, Qt::LeftButton);
        return ticks;
    }

    static inline std::unique_ptr<QTemporaryDir> FDir;
    static inline QString FSmtpPython, FPython, FOpenssl;
    static inline bool FCertsOk = false;

    TAppContext app;
    TScriptedDialogs dialogs;
    // Declared last and therefore destroyed first, while the context and the dialogs still exist.
    std::unique_ptr<TCameraProperties> props;
};

const QString kEmailSent = QStringLiteral("Email has been sent successfully!");
// Built from kTo, which has to stand above it: globals of one source file are initialized in the
// order of their definition.
const QString kEmailFailed =
    QStringLiteral("Orvanta failed to send email to ") + kTo + QStringLiteral("\nVerify the SMTP settings.");

TEST_F(TTestButtons, SendTestEmailThroughTheRealSender)
{
    if (FSmtpPython.isEmpty()) GTEST_SKIP() << "needs python3 with aiosmtpd (python3-aiosmtpd)";
    // The window's authentication box is hidden and on: it logs in whenever a user name
    // is typed.
    const struct {
        const char* name;
        bool peer;          // false: nobody listens on the port
        bool requireLogIn;  // the server takes mail only after a log-in
        QString user, password;
        // This text also decides the kind of box and whether a stored message has to exist, so a
        // row has no separate field for success.
        QString expected;
    } cases[] = {
        {"log-in accepted", true, true, kSmtpUser, kSmtpPassword, kEmailSent},
        {"log-in refused", true, true, kSmtpUser, QStringLiteral("wrong-pw"), kEmailFailed},
        {"no log-in typed, the server wants one", true, true, {}, {}, kEmailFailed},
        {"no log-in typed, none needed", true, false, {}, {}, kEmailSent},
        {"closed port", false, true, kSmtpUser, kSmtpPassword, kEmailFailed},
    };

    auto& p = *props;
    p.chSendEmail->click();
    // The click toggles the box, so this makes sure it ended up ticked before the fields are typed
    // into.
    ASSERT_TRUE(p.chSendEmail->isChecked());
    p.cmbSMTPSecurity->setCurrentIndex(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and server for each row start the message numbers at 1 again, so no row can
        // find the mail of an earlier one. The folder is declared first and so outlives the server
        // that writes to it.
        QTemporaryDir out;
        TPeer server;
        int port = 0;
        if (c.peer) {
            QStringList args{Fixture(QStringLiteral("smtp_server.py")), QStringLiteral("--out"), out.path(),
                             QStringLiteral("--lifetime"), QStringLiteral("60")};
            if (c.requireLogIn)
                args << QStringLiteral("--user") << kSmtpUser << QStringLiteral("--password")
                     << kSmtpPassword;
            ASSERT_TRUE(server.Start(FSmtpPython, args));
            port = server.Port;
        } else {
            port = ClosedPort();
        }
        Type(p.edSMTPFrom, kFrom);
        Type(p.edSMTPRecipient, kTo);
        Type(p.edSMTPHost, QStringLiteral("127.0.0.1"));
        Type(p.edSMTPPort, QString::number(port));
        Type(p.edSMTPUsername, c.user);
        Type(p.edSMTPPassword, c.password);

        Click(p.btnSendTestEmail);
        const auto box = TakeOneBox();
        EXPECT_EQ(box.Text, c.expected);
        EXPECT_EQ(box.Kind, c.expected == kEmailSent ? TDialogKind::Information : TDialogKind::Error);

        // The server stores a message before it answers its data.
        const QString base = out.filePath(QStringLiteral("1"));
        if (c.expected != kEmailSent) {
            // Covers refusals as well as the closed port: an error box together with a stored
            // message would be a wrong report to the user.
            EXPECT_FALSE(QFile::exists(base + QStringLiteral(".env")));
            continue;
        }
        QByteArray json;
        // The message is decoded by Python's code and not by the program's own, so a mistake in
        // the program's encoding cannot cancel itself out.
        ASSERT_TRUE(RunProgram(
            FSmtpPython, {SourceDir() + QStringLiteral("/tests/integration/mail/read_message.py"), base},
            &json));
        const QJsonObject m = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(m.value("envelope_from").toString(), kFrom);
        // The typed text has a comma and a space between the addresses; the envelope must hold two
        // separate recipients without that space.
        EXPECT_EQ(m.value("envelope_rcpt").toArray(), (QJsonArray{"ann@example.com", "bob@example.com"}));
        EXPECT_EQ(m.value("from_address").toString(), kFrom);
        EXPECT_EQ(m.value("to").toArray(), (QJsonArray{"ann@example.com", "bob@example.com"}));
        EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Test Alert from Orvanta"));
        // Two recipients share one message, so there must be no second one.
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("2.env"))));
    }
}

TEST_F(TTestButtons, SendTestSmsThroughTheRealLibrary)
{
    if (FPython.isEmpty() || FOpenssl.isEmpty()) GTEST_SKIP() << "needs openssl and python3";
    ASSERT_TRUE(FCertsOk) << "openssl could not make the test certificates";
    QTemporaryDir records;
    TPeer gateway;
    ASSERT_TRUE(StartSmsGateway(gateway, records.path()));

    const QString failed = QStringLiteral("Orvanta failed to send sms to ") + kPhone + QStringLiteral(". ");
    const struct {
        const char* name;
        QString key;
        bool silent;  // the address is a port that accepts and never answers
        bool sent;
        // The refused row includes the HTTP status in its beginning. The silent row fixes only the
        // common part, as the reason after it is left open.
        QString expected;  // the whole text when sent, its beginning when not
    } cases[] = {
        {"key accepted", kSmsKey, false, true, QStringLiteral("SMS has been sent successfully!")},
        {"key refused", QStringLiteral("Wrong-Key-31337"), false, false, failed + QStringLiteral("HTTP 401")},
        {"gateway never answers", kSmsKey, true, false, failed},
    };

    auto& p = *props;
    p.chSendSMS->click();  // its warning box about learning to send SMS
    ASSERT_TRUE(p.chSendSMS->isChecked());
    // Drops that warning, or TakeOneBox would count it with the first case's box.
    dialogs.Shown.clear();
    // The number of records before the current case: the accepted key must bring the file to one
    // line, the refused key to two.
    qsizetype seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSilentPeer silent;
        if (c.silent) {
            ASSERT_GT(silent.Port(), 0);
            // These two values are not set back, so this row stands last: a row after it would
            // still be sent to the silent port.
            WriteSetting(QStringLiteral("sms_GatewayURL"),
                         QStringLiteral("https://127.0.0.1:%1").arg(silent.Port()));
            WriteSetting(QStringLiteral("sms_TimeoutMs"), QStringLiteral("1500"));
        }
        Type(p.edSMSUsername, kSmsUser);
        Type(p.edSMSAPIKey, c.key);
        Type(p.edSMSPhone, kPhone);

        const int ticks = Click(p.btnSendTestSMS);
        const auto box = TakeOneBox();
        if (c.sent) {
            EXPECT_EQ(box.Text, c.expected);
            EXPECT_EQ(box.Kind, TDialogKind::Information);
        } else {
            EXPECT_TRUE(box.Text.startsWith(c.expected)) << box.Text.toStdString();
            // The typed key must not be shown to whoever reads the error.
            EXPECT_FALSE(box.Text.contains(c.key)) << box.Text.toStdString();
            EXPECT_EQ(box.Kind, TDialogKind::Error);
        }
        if (c.silent) {
            // The window's timers ran while the request waited for its limit.
            EXPECT_GT(ticks, 0);
            // One connection means the request was not tried again after its time limit. The
            // gateway itself received nothing, so the records are not read for this row.
            EXPECT_EQ(silent.Accepted(), 1);
            continue;
        }

        // The gateway records every request before it answers.
        QFile f(records.filePath(QStringLiteral("requests.jsonl")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Without trimming, the newline at the end would give an empty last element and a count
        // one too high.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        ASSERT_EQ(lines.size(), seen + 1);
        seen = lines.size();
        const QJsonObject r = QJsonDocument::fromJson(lines.back()).object();
        EXPECT_EQ(r.value("method").toString(), QStringLiteral("POST"));
        EXPECT_EQ(r.value("path").toString(), QStringLiteral("/api/v2/messages"));
        EXPECT_EQ(r.value("username").toString(), kSmsUser);
        // Holds for the refused row too: the wrong key must arrive as typed, which shows that the
        // refusal came from the gateway.
        EXPECT_EQ(r.value("key").toString(), c.key);
        const QJsonObject fields = r.value("fields").toObject();
        EXPECT_EQ(fields.value("phones").toString(), kPhone);
        EXPECT_EQ(fields.value("text").toString(),
                  QStringLiteral("This is a test message sent from Orvanta."));
    }
}

TEST_F(TTestButtons, SettingsTestConnectionThroughTheRealLibrary)
{
    if (FPython.isEmpty() || FOpenssl.isEmpty()) GTEST_SKIP() << "needs openssl and python3";
    ASSERT_TRUE(FCertsOk) << "openssl could not make the test certificates";
    QTemporaryDir records;
    TPeer gateway;
    ASSERT_TRUE(StartSmsGateway(gateway, records.path()));

    TGenSettingsForm settings(app);
    settings.Hooks.OpenUrl = [](const QString&) { return true; };
    // On before editing begins; Type below stops at a field that is disabled.
    app.Settings.SMS_ControlEnabled = true;
    settings.BeginEditing(false);
    settings.PageControl1->setCurrentWidget(settings.TabSms);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    // Leaves only the boxes that the clicks below bring up.
    dialogs.Shown.clear();

    // The text names the service's public address although the request goes to the loopback
    // gateway, so it does not follow the sms_GatewayURL value.
    const QString failed = QStringLiteral(
        "Failed to connect to your account on https://www.textmagic.com, and to receive inbound sms. ");
    const struct {
        const char* name;
        QString key;
        bool connected;
    } cases[] = {
        {"key accepted", kSmsKey, true},
        {"key refused", QStringLiteral("Wrong-Key-31337"), false},
    };
    qsizetype seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(settings.Edit3, kSmsUser);
        Type(settings.Edit6, c.key);
        Click(settings.BitBtn6);
        const auto box = TakeOneBox();
        if (c.connected) {
            EXPECT_EQ(box.Text, QStringLiteral("Connected successfully!"));
            EXPECT_EQ(box.Kind, TDialogKind::Information);
        } else {
            EXPECT_TRUE(box.Text.startsWith(failed)) << box.Text.toStdString();
            EXPECT_FALSE(box.Text.contains(c.key)) << box.Text.toStdString();
            EXPECT_EQ(box.Kind, TDialogKind::Error);
        }
        // The inbound messages were asked for with the account as typed.
        QFile f(records.filePath(QStringLiteral("requests.jsonl")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        // One click may cause several requests, so this asks for at least one new record and looks
        // at the first of them. If the first click wrote two lines, seen becomes 2 and the next
        // case reads the line at index 2.
        ASSERT_GT(lines.size(), seen);
        const QJsonObject r = QJsonDocument::fromJson(lines[seen]).object();
        seen = lines.size();
        EXPECT_EQ(r.value("method").toString(), QStringLiteral("GET"));
        // Only the beginning is compared, which leaves room for query parameters.
        EXPECT_TRUE(r.value("path").toString().startsWith(QStringLiteral("/api/v2/replies")));
        EXPECT_EQ(r.value("username").toString(), kSmsUser);
        EXPECT_EQ(r.value("key").toString(), c.key);
    }
    settings.BitBtn2->click();
    settings.FinishEditing();
    // The account was typed and even connected, but testing it must not store it: the settings
    // still have no user name after the window is left this way.
    EXPECT_TRUE(app.Settings.SMS_Username.isEmpty());
}

}  // namespace
