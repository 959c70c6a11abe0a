#pragma once
// The PTZ thread of a camera engine. ONVIF calls take a network round trip; they run here
// so that a press on the pad never waits. Requests run in order; a stop queued behind a
// start is kept. Destroying the worker cancels a request under way.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TOnvifClient;

class TPtzWorker {
public:
    using TJob = std::function<void(TOnvifClient&, const QString& profileToken)>;

    TPtzWorker();
    ~TPtzWorker();
    TPtzWorker(const TPtzWorker&) = delete;
    TPtzWorker& operator=(const TPtzWorker&) = delete;

    void SetTarget(const QString& ptzUrl, const QString& profileToken, qint64 clockOffsetMs,
                   const QString& user, const QString& password, int timeoutMs);
    void ClearTarget();
    bool Available() const;
    // Dropped when the camera has no ONVIF pan/tilt; at most 16 wait.
    void Enqueue(TJob job);

private:
    void Run();

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TJob> FJobs;
    QString FPtzUrl, FToken, FUser, FPassword;
    qint64 FClockOffsetMs = 0;
    int FTimeoutMs = 5000;
    bool FStop = false;
    std::atomic<bool> FCancel{false};
    std::thread FThread;
};
