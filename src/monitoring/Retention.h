#pragma once
// Keeping the recording folders in bounds: the automatic clean-up of old
// recordings and snapshots (DeleteOldRecordings, by age, on a worker thread)
// and the free-space guard the recording code calls before it opens a file
// and while it records (EnsureFreeSpace, by the free space of the output
// folder's file system). Neither ever deletes a file this run has open.
// Thread: main thread; the clean-up's file work runs on its own worker thread.

#include "core/AppContext.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

// What EnsureFreeSpace found: enough space, enough after deleting old
// recordings, or too little even with nothing left to delete.
enum class TFreeSpaceResult { Enough, Freed, Full };

class TRetention {
public:
    // The context must outlive the controller. The free-space threshold is
    // read from the registry here.
    explicit TRetention(TAppContext& app);
    // Stops a running clean-up at its next file and waits for its thread.
    ~TRetention();
    TRetention(const TRetention&) = delete;
    TRetention& operator=(const TRetention&) = delete;

    // The files being written besides the cameras' recordings (snapshots under
    // way); called on the main thread before any file is deleted.
    std::function<QStringList()> OpenFiles;
    // On the main thread after each clean-up run, with the files it deleted.
    std::function<void(const QStringList& deleted)> OnOldRecordingsDeleted;
    // On the worker thread as a clean-up run begins (a test holds the run there).
    std::function<void()> OnCleanUpStarted;

    // Deletes, for every camera in list order, every ordinary "*.avi" and then
    // "*.jpg" file of its output folder modified before now minus
    // AutoDeleteOlderThen_Days days, whoever made it. A file that cannot be
    // deleted stays, a missing folder is skipped, any other error ends the run.
    // Does nothing unless AutoDeleteOldRecordings is set. The folders, the
    // cut-off and the open files are taken here; the files are deleted on the
    // worker. A call during a run starts one more run after it. Returns
    // whether a run was started or arranged.
    bool DeleteOldRecordings();
    bool CleanUpRunning() const { return FWorker.joinable(); }

    // Keeps at least MinFreeBytes() free on the file system of the camera's
    // output folder by deleting that camera's oldest recordings and snapshots
    // (its own names only: title, "_alert_" or "_rec_", the number, ".avi" or
    // ".jpg"), oldest first, never an open file. Logs each deletion, and once
    // until space returns that the disk is full. The recording code calls it
    // before it opens a file and every minute while it records; on Full it
    // opens no file (and closes the one it writes) until a later call says
    // otherwise. Lists the folder only when space is short, then once.
    TFreeSpaceResult EnsureFreeSpace(TCamera& camera);
    // A camera that leaves the list.
    void ForgetCamera(const TCamera& camera) { FFullCameras.remove(&camera); }

    // The free-space threshold in bytes; 0 switches the guard off.
    qint64 MinFreeBytes() const { return FMinFreeBytes; }
    void SetMinFreeBytes(qint64 bytes) { FMinFreeBytes = bytes < 0 ? 0 : bytes; }

    // The registry value "recording_MinFreeSpaceGB" of the program's key:
    // gigabytes (2^30 bytes) to keep free, 2 when it is not stored, 0 = off.
    static int ReadMinFreeSpaceGB();
    static void WriteMinFreeSpaceGB(int gigabytes);
    static constexpr int kDefaultMinFreeSpaceGB = 2;
    static constexpr qint64 kBytesPerGB = qint64(1) << 30;

    // The bytes an unprivileged writer may still use on the folder's file
    // system, read afresh; -1 when the folder cannot be examined.
    static qint64 FreeBytes(const QString& folder);

private:
    struct TCleanUpRun;
    // The worker's part: lists and deletes, touching nothing of the program.
    static void RunCleanUp(TCleanUpRun& run, const std::atomic<bool>& cancel);
    QSet<QString> GatherOpenFiles() const;
    void CleanUpDone();
    QString Tr(const char* text) const;

    TAppContext& FApp;
    qint64 FMinFreeBytes = 0;
    QSet<const TCamera*> FFullCameras;  // "disk is full" was logged and space has not returned

    std::unique_ptr<QObject> FContext;  // receives the worker's end on the main thread
    std::unique_ptr<TCleanUpRun> FRun;  // the running clean-up's plan and result
    std::atomic<bool> FCancel{false};
    std::thread FWorker;
    bool FRunAgain = false;
};
