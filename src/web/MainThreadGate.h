#pragma once
// Hands work from another thread to the main thread and waits for it, until the
// program begins to shut down: from then on new work is refused and work still
// waiting is dropped, so that no thread waits for a main thread that is itself
// waiting for that thread to end.
// Thread: RunOnMainThread on any thread but the main one; BeginShutdown on the main thread.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TMainThreadGate {
public:
    TMainThreadGate();
    ~TMainThreadGate();  // begins the shutdown
    TMainThreadGate(const TMainThreadGate&) = delete;
    TMainThreadGate& operator=(const TMainThreadGate&) = delete;

    // Runs fn on the main thread and returns once it has run: true. False, without
    // running it, once the shutdown has begun. What fn throws is thrown here. Called
    // on the main thread, runs fn at once.
    bool RunOnMainThread(const std::function<void()>& fn);
    void BeginShutdown();
    bool ShuttingDown() const;

private:
    struct TJob;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FShuttingDown = false;
    std::vector<std::shared_ptr<TJob>> FWaiting;
    std::unique_ptr<QObject> FContext;  // lives on the main thread
};
