/*
 * Builds a camera's alert or snapshot e-mail and passes it to a single worker thread. FBusy is the
 * gate: SendEmail sets it, Finished clears it, and both run on the main thread, so it needs no
 * lock. The worker gets copies of the server settings, message, title and recipient, and its
 * result returns through a call queued on FContext. AttachCamera ties a camera's Email_Timer to
 * EmailOnTimer, which starts the alert.
 */
#include "notify/Email.h"

#include "core/Log.h"
#include "core/Translate.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QLocale>

namespace {
QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

TMailResult Failed(const QString& error)
{
    TMailResult r;
    r.Error = error;
    return r;
}

// The local date and time as the system writes them: short date, long time.
QString NowText()
{
    // The clock is read once for both parts; two readings around midnight could pair the old date
    // with the new time.
    const QDateTime now = TClock::Current().Now();
    const QLocale locale = QLocale::system();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), QLocale::LongFormat);
}
}  // namespace

TMailServer MailServerOf(const TCamera& c)
{
    // A copy by value, so that the transfer on the worker thread reads nothing of the camera.
    // SendEmail adds ExtraCaFile, which is no camera setting.
    TMailServer s;
    s.Host = c.notification_SMTPHost;
    s.Port = c.notification_SMTPPort;
    s.Security = c.notification_SMTPSecurity;
    s.Authentication = c.notification_SMTPAuthentication;
    s.Username = c.notification_SMTPUsername;
    s.Password = c.notification_SMTPPassword;
    s.ProxyType = c.notification_PROXYType;
    s.ProxyHost = c.notification_PROXYHost;
    s.ProxyPort = c.notification_PROXYPort;
    s.ProxyAuthentication = c.notification_PROXYAuthentication;
    s.ProxyUsername = c.notification_PROXYUsername;
    s.ProxyPassword = c.notification_PROXYPassword;
    return s;
}

TEmailNotifier::TEmailNotifier(TAppContext& app) : FApp(app), FContext(std::make_unique<QObject>())
{
    Send = [](const TMailServer& server, const TMailMessage& message, const std::atomic<bool>* cancel) {
        return SendMail(server, message, cancel);
    };
}

// FCancel is handed to Send, and a worker that sees it set posts no result. The join comes before
// the members go, as the worker uses FCancel and FContext; a std::thread destroyed while joinable
// would end the program.
TEmailNotifier::~TEmailNotifier()
{
    FCancel.store(true);
    if (FWorker.joinable()) FWorker.join();
}

void TEmailNotifier::AttachCamera(TCamera& camera)
{
    TCamera* c = &camera;
    if (TCameraTimer* timer = camera.Email_Timer.get())
        QObject::connect(timer, &QTimer::timeout, timer, [this, c, timer] { EmailOnTimer(*c, timer); });
}

void TEmailNotifier::EmailOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    // Stopped first, even when no e-mail follows, so that one alarm does not fire again.
    if (camera.Email_Timer) camera.Email_Timer->SetEnabled(false);
    if (!camera.notification_SendToEmail) return;
    if (FBusy) return;  // this alarm's e-mail is dropped
    RunTimerHandler(Sender, FApp.MainForm->IsClosing, [&] { SendEmail(camera, etAlert); });
}

bool TEmailNotifier::SendEmail(TCamera& camera, TEmailType EmailType)
{
    if (FBusy) return false;
    FBusy = true;
    const QString recipient = camera.notification_SMTPRecipient;
    const QString title = camera.CustomTitle;
    const QString app = FApp.Branding.AppTitle;
    bool attached = false;
    TMailMessage m;
    try {
        // The snapshots that appeared since the alarm (or the command) began, newest first.
        if ((camera.notification_AttachSnapshotsToEmail && camera.recording_TakeSnapshots) ||
            EmailType == etSnapshot) {
            QStringList files;
            if (UpdateListOfAvailableSnaphots) UpdateListOfAvailableSnaphots(camera, files);
            // Email_InitialListOfSnapshots holds the files known before the event: with {a, b}
            // there and {a, b, c, d} now, d and then c are attached. Without such a list each
            // existing file counts as new.
            const QStringList* before = camera.Email_InitialListOfSnapshots.get();
            for (auto it = files.crbegin(); it != files.crend(); ++it) {
                if (before && before->contains(*it)) continue;
                if (!QFileInfo(*it).isFile()) continue;  // gone meanwhile
                m.Attachments << *it;
            }
            attached = !m.Attachments.isEmpty();
        }
        m.FromAddress = camera.notification_SMTPFrom;
        m.FromName = app;
        m.Recipients = recipient;
        if (EmailType == etAlert) {
            m.Subject = Tr(FApp, "ALERT from %s").replace(QStringLiteral("%s"), app);
            m.Body =
                NowText() + QStringLiteral(" - ") +
                Tr(FApp, "A movement has been detected by camera %s").replace(QStringLiteral("%s"), title);
        } else {
            m.Subject = Tr(FApp, "Snapshot from %s").replace(QStringLiteral("%s"), app);
            m.Body =
                NowText() + QStringLiteral(" - ") +
                (attached
                     ? Tr(FApp, "Here is snapshot made with camera %s").replace(QStringLiteral("%s"), title)
                     : FormatS(Tr(FApp, "%s was not able to make a snapshot with camera %s"), {app, title}));
        }
    } catch (const std::exception& e) {
        qCWarning(lcCore, "the e-mail of \"%s\" could not be built: %s", qUtf8Printable(title), e.what());
        // No worker was started, so Finished is called directly; it clears FBusy, without which
        // later messages would be dropped. True is returned because the message was taken and its
        // failure reported.
        Finished(title, EmailType, attached, recipient, Failed(QString::fromUtf8(e.what())));
        return true;
    }
    TMailServer server = MailServerOf(camera);
    server.ExtraCaFile = ExtraCaFile;
    // FBusy was clear on entry, so the last worker has little more than its return left and the
    // join is short. It is needed: assigning to a joinable std::thread ends the program.
    if (FWorker.joinable()) FWorker.join();  // the last one has reported already
    FWorker = std::thread([this, server, m, title, EmailType, attached, recipient, send = Send] {
        TMailResult result;
        try {
            result = send(server, m, &FCancel);
        } catch (const std::exception& e) {
            // An exception leaving a thread function would end the program, so it becomes an
            // ordinary failed result.
            result = Failed(QString::fromUtf8(e.what()));
        }
        if (FCancel.load()) return;  // the notifier is going away: nobody to tell
        QMetaObject::invokeMethod(
            FContext.get(),
            [this, title, EmailType, attached, recipient, result] {
                Finished(title, EmailType, attached, recipient, result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TEmailNotifier::Finished(const QString& title, TEmailType type, bool attached, const QString& recipient,
                              const TMailResult& result)
{
    if (!result.Ok) {
        qCWarning(lcCore, "e-mail from \"%s\" to %s failed: %s", qUtf8Printable(title),
                  qUtf8Printable(recipient), qUtf8Printable(result.Error));
        FApp.AddMessage(
            Tr(FApp, "ERROR: Could not send email to %s").replace(QStringLiteral("%s"), recipient));
    } else if (type == etSnapshot) {
        // A sent alert leaves no line; a snapshot command gets one, also when the mail went out
        // with no picture.
        FApp.AddMessage(
            attached
                ? Tr(FApp, "Email with snapshot has been sent to %s").replace(QStringLiteral("%s"), recipient)
                : FormatS(Tr(FApp, "%s was not able to make a snapshot with camera %s"),
                          {FApp.Branding.AppTitle, title}));
    }
    // Cleared before the handler runs, so that OnSendFinished may start the next message at once.
    FBusy = false;
    if (OnSendFinished) OnSendFinished(result.Ok);
}
