/*
 * Turns frames into JPEG files, either on the caller's thread or through a queue drained by one
 * worker thread. Both ways end in the static Write, which reports failure by throwing; the worker
 * catches that and hands it to the job's callback instead. FLock guards the queue and the two
 * flags, and is released while a picture is encoded.
 */
#include "media/Snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "media/Jpeg.h"

void TSnapshotWriter::Write(const TVideoFramePtr& frame, const QString& path, int quality,
                            const TOverlayBurner& burn)
{
    if (!frame) throw TRecorderError("no frame to capture");
    const TVideoFramePtr burned = burn ? burn(frame) : frame;
    // A burner may return null; the unburned frame is then written.
    const std::vector<uint8_t> jpeg = EncodeJpeg(burned ? *burned : *frame, quality);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw TRecorderError(("cannot create the folder " + folder).toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw TRecorderError(("cannot create " + path).toStdString());
    // Only commit gives the file its final name; leaving before it discards the partial data.
    if (file.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<qint64>(jpeg.size())) !=
            static_cast<qint64>(jpeg.size()) ||
        !file.commit())
        throw TRecorderError(("cannot write " + path + ": " + file.errorString()).toStdString());
}

TSnapshotWriter::~TSnapshotWriter()
{
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TSnapshotWriter::WriteAsync(TVideoFramePtr frame, QString path, int quality, TOverlayBurner burn,
                                 TDone done)
{
    {
        std::lock_guard lock(FLock);
        FJobs.push_back(TJob{std::move(frame), std::move(path), quality, std::move(burn), std::move(done)});
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    }
    FWake.notify_one();
}

void TSnapshotWriter::WaitIdle()
{
    std::unique_lock lock(FLock);
    FIdle.wait(lock, [&] { return FJobs.empty() && !FBusy; });
}

void TSnapshotWriter::Run()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [&] { return FQuit || !FJobs.empty(); });
            if (FJobs.empty()) return;  // quitting with nothing left
            job = std::move(FJobs.front());
            FJobs.pop_front();
            // Set under the same lock as the pop, or WaitIdle could see an empty queue while this
            // job is still being written.
            FBusy = true;
        }
        bool ok = true;
        QString error;
        try {
            Write(job.Frame, job.Path, job.Quality, job.Burn);
        } catch (const std::exception& e) {
            ok = false;
            error = QString::fromUtf8(e.what());
            qCWarning(lcRecording) << "snapshot" << job.Path << "failed:" << error;
        }
        // Runs without FLock, so it may queue another snapshot, but with FBusy still set: WaitIdle
        // waits for it too, and calling WaitIdle from here would never return.
        if (job.Done) job.Done(job.Path, ok, error);
        {
            std::lock_guard lock(FLock);
            FBusy = false;
        }
        FIdle.notify_all();
    }
}
