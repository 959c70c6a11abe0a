#pragma once
// The SMS command processor: every 30 seconds one poll on a worker thread fetches
// the inbound messages, the main thread carries out each command with the ordinary
// camera operations, and the worker sends the replies afterwards, in order. No
// command is carried out once the main window has begun to close.
// Thread: main thread, except the poll.

#include "core/AppContext.h"
#include "notify/SmsCommands.h"
#include "notify/Sms.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TEmailNotifier;

class TSmsCommander {
public:
    // GetSMS of the library: true and the buffer's text, or false (any thread).
    using TGetFn =
        std::function<bool(const QString& username, const QString& apiKey, int bufferChars, QString& buffer)>;

    TSmsCommander(TAppContext& app, TEmailNotifier& email);
    ~TSmsCommander();  // a poll under way ends without carrying out anything more
    TSmsCommander(const TSmsCommander&) = delete;
    TSmsCommander& operator=(const TSmsCommander&) = delete;

    TGetFn Get;                  // the library unless a test gives another
    TSmsNotifier::TSendFn Send;  // the replies; the library unless a test gives another
    // Monitoring of one camera switched as the window's commands do it (the delayed
    // start cancelled, the display and its line updated).
    std::function<void(TCamera&, bool on)> SwitchMonitoring;
    // The camera's snapshot files (the recording controller's list).
    std::function<void(TCamera&, QStringList&)> UpdateListOfAvailableSnaphots;
    // Numbers allowed to command besides the cameras' SMS numbers (the registry
    // value "sms_AllowedNumbers" of the program's key, comma-separated, at creation).
    QStringList AllowedNumbers;
    static QStringList ReadAllowedNumbers();
    std::function<void()> OnPollFinished;  // after CheckingSMSCommands is cleared

    QTimer SMSCommanderTimer;  // 30 s; started with the main window
    // The timer's handler: starts a poll unless polling is off, there are no cameras,
    // the window is closing or a poll runs.
    void SMSCommanderTimerTimer();

private:
    // Main thread: the decisions of one poll carried out; their replies.
    std::vector<TSMS> CarryOut(const std::vector<TSMS>& messages);
    void Poll(const QString& user, const QString& key);  // worker thread
    void WaitUntilEmailIdle();                           // main thread; the window goes on meanwhile

    TAppContext& FApp;
    TEmailNotifier& FEmail;
    std::thread FWorker;
    std::atomic<bool> FStopping{false};
    std::unique_ptr<QObject> FContext;  // queued calls back to the main thread
};
