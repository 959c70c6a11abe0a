#pragma once
// The camera window's "Send Test Email": one message with the window's own
// SMTP and proxy values (nothing from the saved camera), the outcome in a box.
// The transfer runs on a worker thread while the window keeps painting.
// Thread: main thread.

#include "net/MailSender.h"
#include "ui/ProxyForm.h"

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;
class TAppContext;

// The camera window's controls as typed.
struct TTestEmailInput {
    QString Host;
    QString PortText;
    QString Username;
    QString Password;
    int Security = 0;  // the security list's index: 0 None, 1 SSL, 2 TLS
    bool Authentication = false;
    QString Recipient;
    QString Sender;
    TProxyValues Proxy;  // the proxy window's controls
};

// Sends one message; called on a worker thread.
using TMailSendFn = std::function<TMailResult(const TMailServer&, const TMailMessage&)>;

// What the test does outside its boxes, for the whole process.
struct TTestEmailHooks {
    // Opens an address in the default browser (the desktop's handler by default).
    std::function<bool(const QUrl&)> OpenUrl;
    // The Google hint is shown once per run.
    bool GoogleHintShown = false;
};
TTestEmailHooks& TestEmailHooks();

// The hint is for hosts of Google's mail service (smtp.gmail.com).
extern const char* const kGoogleMailHostLabel;  // ".gmail."
extern const char* const kGoogleAppPasswordsHelpUrl;

// Runs the test: true when the message was sent. parent (the camera window, may
// be null) owns the wait loop; every window keeps painting and every timer runs
// while the caller waits, user input waits until the outcome. The boxes go
// through app.Dialogs, after the wait cursor is gone.
bool SendTestEmail(TAppContext& app, const TTestEmailInput& input, QWidget* parent, const TMailSendFn& send);
