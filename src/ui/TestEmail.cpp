/*
 * Sends one test message with the settings as typed and tells the user how it went. SendTestEmail
 * converts the ports, builds the server and message records, and has the given send function run
 * by SendOffTheUiThread. A failure is logged with its error text passed through WithoutSecrets,
 * while the user gets a general message. For a Google host a further hint follows, once per run,
 * remembered in TestEmailHooks.
 */
#include "ui/TestEmail.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/Translate.h"
#include "platform/Shell.h"
#include "ui/WaitOffUiThread.h"

#include <QApplication>
#include <QWidget>

#include <exception>

// The dots on both sides make it match a whole part of the host name: "smtp.gmail.com" contains
// it, "mail.mygmail.com" does not.
const char* const kGoogleMailHostLabel = ".gmail.";
const char* const kGoogleAppPasswordsHelpUrl = "https://support.google.com/accounts/answer/185833";

TTestEmailHooks& TestEmailHooks()
{
    // The one static object lives until the program ends and is handed out by reference, so a
    // replaced OpenUrl or a set GoogleHintShown holds for later calls too.
    static TTestEmailHooks hooks{[](const QUrl& url) { return ShellOpen(url.toString()); }, false};
    return hooks;
}

namespace {
QString Tr(const TAppContext& app, const char* text)
{
    return app.Translate(QString::fromUtf8(text));
}

// The transfer on a worker thread while the windows go on; any error it raises is its result.
TMailResult SendOffTheUiThread(const TMailSendFn& send, const TMailServer& server,
                               const TMailMessage& message, QObject* loopParent)
{
    TMailResult result;
    // The lambda uses the result and the arguments by reference, so this relies on
    // RunOffTheUiThread returning only once the lambda has finished.
    RunOffTheUiThread(loopParent, [&] {
        try {
            result = send(server, message);
        } catch (const std::exception& e) {
            result = {false, QString::fromUtf8(e.what()), {}};
        } catch (...) {
            result = {false, QStringLiteral("unknown error"), {}};
        }
    });
    return result;
}

// A sender's error text with every password taken out, for the log.
QString WithoutSecrets(QString text, const TTestEmailInput& input)
{
    // An empty password is skipped because replacing an empty string would put "***" between all
    // the characters.
    for (const QString& secret : {input.Password, input.Proxy.Password})
        if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
    return text;
}
}  // namespace

bool SendTestEmail(TAppContext& app, const TTestEmailInput& input, QWidget* parent, const TMailSendFn& send)
{
    TWaitCursor cursor;
    const std::optional<int> port = TextToInt(input.PortText);
    // A direct connection takes 0 without reading the proxy port, so a bad text left in that field
    // does not stop the test.
    const std::optional<int> proxyPort =
        input.Proxy.Type > 0 ? TextToInt(input.Proxy.PortText) : std::optional<int>(0);
    if (!port || !proxyPort) {
        cursor.Restore();
        // If both ports are bad, the mail server's is the one reported.
        app.Dialogs->Message(TDialogKind::Error,
                             NotAnIntegerText(app, !port ? input.PortText : input.Proxy.PortText));
        return false;
    }

    TMailServer server;
    server.Host = input.Host;
    server.Port = *port;
    server.Security = input.Security;
    server.Authentication = input.Authentication;
    server.Username = input.Username;
    server.Password = input.Password;
    server.ProxyType = input.Proxy.Type;
    server.ProxyHost = input.Proxy.Host;
    server.ProxyPort = *proxyPort;
    server.ProxyAuthentication = input.Proxy.Authentication;
    server.ProxyUsername = input.Proxy.Username;
    server.ProxyPassword = input.Proxy.Password;
    // Connecting and reading each get a limit of ten seconds.
    server.ConnectTimeoutMs = 10000;
    server.ReadTimeoutMs = 10000;

    const QString title = app.Branding.AppTitle;
    TMailMessage message;
    message.FromAddress = input.Sender;
    message.FromName = title;
    message.Recipients = input.Recipient;
    message.Subject = FormatS(Tr(app, "Test Alert from %s"), {title});
    message.Body = FormatS(Tr(app, "This is a test message sent from %s."), {title});

    const TMailResult result = SendOffTheUiThread(send, server, message, parent);
    cursor.Restore();
    if (result.Ok) {
        app.Dialogs->Message(TDialogKind::Information, Tr(app, "Email has been sent successfully!"));
        return true;
    }

    qCInfo(lcCore, "test e-mail to %s through %s:%d failed: %s", qUtf8Printable(input.Recipient),
           qUtf8Printable(input.Host), *port, qUtf8Printable(WithoutSecrets(result.Error, input)));
    app.Dialogs->Message(TDialogKind::Error,
                         FormatS(Tr(app, "%s failed to send email to %s"), {title, input.Recipient}) +
                             QLatin1Char('\n') + Tr(app, "Verify the SMTP settings."));

    TTestEmailHooks& hooks = TestEmailHooks();
    if (!hooks.GoogleHintShown && input.Host.toLower().contains(QString::fromLatin1(kGoogleMailHostLabel))) {
        // Set before the box is shown, so a later failure in the same run brings neither the hint
        // nor the web page again.
        hooks.GoogleHintShown = true;
        app.Dialogs->Message(
            TDialogKind::Warning,
            Tr(app,
               "It looks like Google is your email provider. By default, Google blocks access to email "
               "account from desktop applications.") +
                QStringLiteral("\n\n") +
                Tr(app,
                   "You have to login to your account, and \"Turn on\" access for \"less secure apps\"."));
        if (hooks.OpenUrl) hooks.OpenUrl(QUrl(QString::fromLatin1(kGoogleAppPasswordsHelpUrl)));
    }
    return false;
}
