/*
 * Sends a camera's alarm SMS through the library, with a worker thread for each request, and wraps
 * the library's two buffer-based calls. SMSOnTimer marks the timer with Tag 1, starts the worker
 * and returns; the result comes back through a call queued on FContext, which resets Tag to 0.
 * Different cameras can therefore send at the same time, while a second alarm on the same timer is
 * dropped until the first request ends.
 */
#include "notify/Sms.h"

#include "core/Log.h"
#include "smsengine/SmsEngine.h"

#include <QPointer>

#include <vector>

#include <atomic>

namespace {
constexpr int kErrorBufferChars = 50;

QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}
}  // namespace

TSmsResult SendSmsThroughLibrary(const QString& username, const QString& apiKey, const QString& phone,
                                 const QString& text)
{
    // Zeroed, so that a failure for which the library writes no text gives an empty Error.
    char16_t error[kErrorBufferChars] = {};
    const int ok = SendSMS(reinterpret_cast<const char16_t*>(username.utf16()),
                           reinterpret_cast<const char16_t*>(apiKey.utf16()),
                           reinterpret_cast<const char16_t*>(phone.utf16()),
                           reinterpret_cast<const char16_t*>(text.utf16()), error, kErrorBufferChars);
    TSmsResult r;
    r.Ok = ok != 0;
    error[kErrorBufferChars - 1] = 0;  // whatever the library did, the text ends in the buffer
    if (!r.Ok) r.Error = QString::fromUtf16(error);
    return r;
}

bool GetSmsThroughLibrary(const QString& username, const QString& apiKey, int bufferChars, QString& buffer)
{
    // For bufferChars = 500 the vector has 501 elements: spaces at 0 to 499 and a zero at 500.
    // After the call element 499 is zeroed too, so at most 499 characters are read. bufferChars
    // must be at least 1, or that index would lie before the start.
    std::vector<char16_t> b(static_cast<size_t>(bufferChars) + 1, u' ');
    b[static_cast<size_t>(bufferChars)] = 0;
    const int ok = GetSMS(reinterpret_cast<const char16_t*>(username.utf16()),
                          reinterpret_cast<const char16_t*>(apiKey.utf16()), b.data(), bufferChars);
    b[static_cast<size_t>(bufferChars) - 1] = 0;  // the text ends inside the buffer whatever happened
    buffer = QString::fromUtf16(b.data()).trimmed();
    return ok == 1;
}

TSmsNotifier::TSmsNotifier(TAppContext& app) : FApp(app), FContext(std::make_unique<QObject>())
{
    Send = SendSmsThroughLibrary;
}

TSmsNotifier::~TSmsNotifier()
{
    // There is no cancel flag for a request, so this waits for the slowest. FContext still exists
    // during the joins, as a worker posts to it before it ends.
    for (TWorker& w : FWorkers)
        if (w.Thread.joinable()) w.Thread.join();
}

void TSmsNotifier::SMSOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    if (camera.SMS_Timer) camera.SMS_Timer->SetEnabled(false);
    if (!camera.notification_SendSMS || !Sender || Sender->Tag == 1 || FApp.MainForm->IsClosing) return;
    Sender->Tag = 1;
    const QString phone = camera.notification_SMSMobilePhoneNumber;
    const QString text = Tr(FApp, "A movement has been detected by camera %s")
                             .replace(QStringLiteral("%s"), camera.CustomTitle);
    const QString user = camera.notification_SMSUsername, key = camera.notification_SMSAPIKey;
    // The camera may go while the request runs: the flag is cleared only on a timer that still exists.
    QPointer<TCameraTimer> timer(Sender);
    // Finished workers are removed at the next alarm, which keeps the list short; each must be
    // joined before its std::thread is destroyed.
    std::erase_if(FWorkers, [](TWorker& w) {
        if (!w.Done->load()) return false;
        w.Thread.join();  // it has posted its result already
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([this, user, key, phone, text, timer, done, send = Send] {
        TSmsResult result;
        try {
            result = send(user, key, phone, text);
        } catch (...) {
            result.Ok = true;  // an error of the request is ignored, as a success would be
        }
        QMetaObject::invokeMethod(
            FContext.get(),
            [this, phone, result, timer] {
                if (!result.Ok)
                    FApp.AddMessage(
                        Tr(FApp, "ERROR: Could not send sms to %s").replace(QStringLiteral("%s"), phone) +
                        QStringLiteral(". ") + result.Error);
                if (timer) timer->Tag = 0;
                if (OnSendFinished) OnSendFinished(result.Ok);
            },
            Qt::QueuedConnection);
        // Set last, after the result is posted, so that the join above waits for little more than
        // the thread's return.
        done->store(true);
    });
    FWorkers.push_back(TWorker{std::move(worker), done});
}
