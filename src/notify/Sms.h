#pragma once
// The alarm SMS of the cameras through the SMS service library. The request runs
// on a worker thread (the library waits for the gateway), the failure line comes
// back to the main thread. The camera's SMS_Timer is only the busy flag of the step.
// Thread: main thread, except the request.

#include "core/AppContext.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct TSmsResult {
    bool Ok = false;
    QString Error;  // the library's text, up to its terminator
};

// SendSMS of the library with a 50-character error buffer (any thread).
TSmsResult SendSmsThroughLibrary(const QString& username, const QString& apiKey, const QString& phone,
                                 const QString& text);

// GetSMS of the library with a buffer of bufferChars characters filled with spaces;
// the text trimmed into buffer, true on success (any thread).
bool GetSmsThroughLibrary(const QString& username, const QString& apiKey, int bufferChars, QString& buffer);

class TSmsNotifier {
public:
    using TSendFn = std::function<TSmsResult(const QString& username, const QString& apiKey,
                                             const QString& phone, const QString& text)>;

    explicit TSmsNotifier(TAppContext& app);
    ~TSmsNotifier();  // waits for the requests under way
    TSmsNotifier(const TSmsNotifier&) = delete;
    TSmsNotifier& operator=(const TSmsNotifier&) = delete;

    TSendFn Send;  // the library unless a test gives another; runs on a worker thread
    std::function<void(bool ok)> OnSendFinished;  // after the result has been handled

    // The alarm's SMS (the timer is the busy flag: it stays set until the request ends).
    void SMSOnTimer(TCamera& camera, TCameraTimer* Sender);

private:
    TAppContext& FApp;
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TWorker> FWorkers;
    std::unique_ptr<QObject> FContext;  // queued calls back to the main thread
};
