/*
 * Runs a function on the thread that made the gate and keeps the calling thread waiting for the
 * outcome. A job sits in FWaiting until the queued call starts it or BeginShutdown drops it; both
 * decide under FMutex, so a job is never both run and dropped. FChanged wakes the waiting callers.
 */
#include "web/MainThreadGate.h"

#include <QThread>
#include <algorithm>
#include <exception>

struct TMainThreadGate::TJob {
    std::function<void()> Fn;
    bool Started = false;
    bool Finished = false;
    bool Dropped = false;
    std::exception_ptr Error;  // what fn threw, thrown again on the waiting thread
};

TMainThreadGate::TMainThreadGate() : FContext(std::make_unique<QObject>()) {}

TMainThreadGate::~TMainThreadGate()
{
    BeginShutdown();
}

bool TMainThreadGate::ShuttingDown() const
{
    std::lock_guard lock(FMutex);
    return FShuttingDown;
}

void TMainThreadGate::BeginShutdown()
{
    std::lock_guard lock(FMutex);
    FShuttingDown = true;
    // On the main thread nothing of the jobs runs now: every waiting one is dropped.
    for (const auto& job : FWaiting) job->Dropped = true;
    FWaiting.clear();
    FChanged.notify_all();
}

bool TMainThreadGate::RunOnMainThread(const std::function<void()>& fn)
{
    // Queueing from the gate's own thread would wait for an event loop that this very call blocks,
    // so fn runs directly.
    if (QThread::currentThread() == FContext->thread()) {
        if (ShuttingDown()) return false;
        fn();
        return true;
    }
    auto job = std::make_shared<TJob>();
    job->Fn = fn;
    {
        std::lock_guard lock(FMutex);
        if (FShuttingDown) return false;
        FWaiting.push_back(job);
    }
    QMetaObject::invokeMethod(
        FContext.get(),
        [this, job] {
            {
                std::lock_guard lock(FMutex);
                if (job->Dropped) return;
                job->Started = true;
                FWaiting.erase(std::remove(FWaiting.begin(), FWaiting.end(), job), FWaiting.end());
            }
            try {
                // FMutex is not held here, so other threads can queue jobs meanwhile and the job
                // may itself call the gate.
                job->Fn();
            } catch (...) {
                job->Error = std::current_exception();
            }
            std::lock_guard lock(FMutex);
            job->Finished = true;
            FChanged.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return job->Finished || job->Dropped; });
    if (job->Error) std::rethrow_exception(job->Error);
    return job->Finished;
}
