#pragma once
// The e-mail alerts of the cameras: one shared sender for the whole program.
// SendEmail builds the message on the main thread (texts, the alarm's new
// snapshots newest first) and hands the transfer to a worker thread, so that
// neither the window nor the other cameras wait for the mail server; the result
// comes back to the main thread for its line in the message list. While one
// message is on its way, any other is dropped without a line.
// Thread: main thread, except the transfer.

#include "core/AppContext.h"
#include "net/MailSender.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The camera's SMTP and proxy settings as the sender takes them.
TMailServer MailServerOf(const TCamera& camera);

class TEmailNotifier {
public:
    using TSendFn =
        std::function<TMailResult(const TMailServer&, const TMailMessage&, const std::atomic<bool>*)>;

    explicit TEmailNotifier(TAppContext& app);
    ~TEmailNotifier();  // a transfer under way is cancelled and waited for
    TEmailNotifier(const TEmailNotifier&) = delete;
    TEmailNotifier& operator=(const TEmailNotifier&) = delete;

    // The camera's snapshot files (the recording controller's list).
    std::function<void(TCamera&, QStringList&)> UpdateListOfAvailableSnaphots;
    // The transfer (SendMail unless a test gives another); runs on the worker thread.
    TSendFn Send;
    // Trusted besides the system's certificates (tests give their own CA).
    QString ExtraCaFile;
    // After each message's result has been handled on the main thread.
    std::function<void(bool ok)> OnSendFinished;

    // Connects the camera's Email_Timer.
    void AttachCamera(TCamera& camera);
    // The alarm's e-mail (the timer fires once per alarm).
    void EmailOnTimer(TCamera& camera, TCameraTimer* Sender);
    // Builds and sends one message; false when it was dropped (another is on its way).
    bool SendEmail(TCamera& camera, TEmailType EmailType);
    bool Busy() const { return FBusy; }

private:
    // The camera may be gone by then: only its title is kept.
    void Finished(const QString& title, TEmailType type, bool attached, const QString& recipient,
                  const TMailResult& result);

    TAppContext& FApp;
    bool FBusy = false;
    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    std::unique_ptr<QObject> FContext;  // queued calls back to the main thread
};
