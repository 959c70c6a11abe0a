/*
 * Runs PTZ jobs one after another on a thread of its own. Enqueue puts a job into a short queue,
 * and Run takes it out together with a copy of the target, then calls it with a fresh client.
 * FMutex guards queue, target and FStop, and is free during the network call.
 */
#include "media/PtzWorker.h"

#include <algorithm>

#include "net/OnvifClient.h"

TPtzWorker::TPtzWorker() : FThread([this] { Run(); }) {}

TPtzWorker::~TPtzWorker()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    // Aborts the request under way, so that join() need not sit out its time-out. Jobs still
    // queued are dropped.
    FCancel = true;
    FWake.notify_all();
    FThread.join();
}

void TPtzWorker::SetTarget(const QString& ptzUrl, const QString& profileToken, qint64 clockOffsetMs,
                           const QString& user, const QString& password, int timeoutMs)
{
    std::lock_guard lock(FMutex);
    FPtzUrl = ptzUrl;
    FToken = profileToken;
    FClockOffsetMs = clockOffsetMs;
    FUser = user;
    FPassword = password;
    FTimeoutMs = timeoutMs;
}

void TPtzWorker::ClearTarget()
{
    std::lock_guard lock(FMutex);
    FPtzUrl.clear();
    FToken.clear();
}

bool TPtzWorker::Available() const
{
    std::lock_guard lock(FMutex);
    return !FPtzUrl.isEmpty() && !FToken.isEmpty();
}

void TPtzWorker::Enqueue(TJob job)
{
    {
        std::lock_guard lock(FMutex);
        if (FPtzUrl.isEmpty() || FToken.isEmpty()) return;
        // When full, the oldest job gives way to the new one.
        if (FJobs.size() >= 16) FJobs.pop_front();
        FJobs.push_back(std::move(job));
    }
    FWake.notify_one();
}

void TPtzWorker::Run()
{
    for (;;) {
        TJob job;
        QString url, token, user, password;
        qint64 offset = 0;
        int timeout = 5000;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
            if (FStop) return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
            // Waiting jobs use the target set when they are taken, not when they were queued.
            url = FPtzUrl;
            token = FToken;
            user = FUser;
            password = FPassword;
            offset = FClockOffsetMs;
            timeout = FTimeoutMs;
        }
        TOnvifClient client(QString(), user, password, std::min(timeout, 5000));
        client.SetServiceUrls(QString(), url);
        client.SetClockOffsetMs(offset);
        client.SetCancelFlag(&FCancel);
        job(client, token);
    }
}
