/*
 * Each test hands its request to one helper, which waits for it, and then reports the outcome in a
 * single box and as the return value. The request writes into the caller's locals by reference.
 * That works because the helper returns only after the worker has been joined, so the locals
 * outlive it and are read on the main thread afterwards.
 */
#include "ui/TestSms.h"

#include "core/Translate.h"
#include "ui/WaitOffUiThread.h"

#include <QWidget>

namespace {
QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

// The request on a worker thread with the wait cursor; an error it raises leaves the failure.
template <class TWork>
void OffTheUiThread(QWidget* parent, TWork&& work)
{
    // Lives until this function returns, so the callers' boxes open with the normal cursor.
    TWaitCursor cursor;
    // The catch is needed because an exception leaving a std::thread's function ends the process.
    RunOffTheUiThread(parent, [&] {
        try {
            work();
        } catch (...) {
        }
    });
}
}  // namespace

bool SendTestSms(TAppContext& app, const QString& username, const QString& apiKey, const QString& phone,
                 QWidget* parent, const TSmsNotifier::TSendFn& send)
{
    const QString title = app.Branding.AppTitle;
    const QString text = FormatS(Tr(app, "This is a test message sent from %s."), {title});
    TSmsResult result;
    // Preset for a send that throws: the assignment never happens, and this text ends the error
    // box.
    result.Error = QStringLiteral("no answer");
    OffTheUiThread(parent, [&] { result = send(username, apiKey, phone, text); });
    if (result.Ok) {
        app.Dialogs->Message(TDialogKind::Information, Tr(app, "SMS has been sent successfully!"));
        return true;
    }
    app.Dialogs->Message(
        TDialogKind::Error,
        FormatS(Tr(app, "%s failed to send sms to %s."), {title, phone}) + QLatin1Char(' ') + result.Error);
    return false;
}

bool TestSmsConnection(TAppContext& app, const QString& username, const QString& apiKey, QWidget* parent,
                       const TSmsGetFn& get)
{
    bool ok = false;
    QString buffer;
    // If get throws, ok stays false and the failure box is shown.
    OffTheUiThread(parent, [&] { ok = get(username, apiKey, 50, buffer); });
    if (ok) {
        app.Dialogs->Message(TDialogKind::Information, Tr(app, "Connected successfully!"));
        return true;
    }
    app.Dialogs->Message(TDialogKind::Error, Tr(app, "Failed to connect to your account on ") +
                                                 QString::fromLatin1(kSmsServiceAddress) +
                                                 Tr(app, ", and to receive inbound sms.") + QLatin1Char(' ') +
                                                 buffer.trimmed());
    return false;
}
