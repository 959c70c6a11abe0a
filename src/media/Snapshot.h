#pragma once
// JPEG snapshots of frames. A snapshot appears under its name only when it is
// complete (written beside it and renamed), so that a reader listing the
// folder never picks up half a picture.
//
// Threads: Write from any thread; WriteAsync and WaitIdle from the owner's
// thread; the done callback runs on the writer thread. Lock order: FLock only.

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "media/RecorderTypes.h"

class TSnapshotWriter {
public:
    TSnapshotWriter() = default;
    ~TSnapshotWriter();  // writes what is queued
    TSnapshotWriter(const TSnapshotWriter&) = delete;
    TSnapshotWriter& operator=(const TSnapshotWriter&) = delete;

    // Burns the overlays in, encodes and writes path; throws TRecorderError.
    static void Write(const TVideoFramePtr& frame, const QString& path, int quality,
                      const TOverlayBurner& burn = {});

    using TDone = std::function<void(const QString& path, bool success, const QString& error)>;
    // The same on the writer thread; done (may be empty) reports the outcome.
    void WriteAsync(TVideoFramePtr frame, QString path, int quality, TOverlayBurner burn, TDone done);
    // Returns once every queued snapshot is written.
    void WaitIdle();

private:
    struct TJob {
        TVideoFramePtr Frame;
        QString Path;
        int Quality = 90;
        TOverlayBurner Burn;
        TDone Done;
    };
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TJob> FJobs;
    bool FBusy = false;
    bool FQuit = false;
    std::thread FThread;
};
