#pragma once
// The recording engine of one video component: BGRA frames and PCM sound go
// into a bounded queue, a thread of its own encodes them into AVI files
// (MPEG-4 Part 2 tagged XVID, or uncompressed) and splits the files by time,
// by size and on request. Every packet is flushed to the file, so that a
// recording cut short by a crash stays playable up to its last moments.
//
// Threads: Start, RecordToNewFileNow, Stop and the getters from the owner's
// thread (the UI thread); PushVideo and PushAudio from any thread (the source
// thread); the events run on the encoder thread. Lock order: FLock only.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/FileNaming.h"
#include "media/RecorderTypes.h"

struct TRecorderSettings {
    QString StoragePath;
    QString AutoFilePrefix;
    QString FileName;  // a given name for the first file; empty for an automatic one
    TCompressionMode CompressionMode = cm_CompressOnTheFly;
    TCompressorSettings Codec;
    QString EncoderName = QStringLiteral("mpeg4");  // FFmpeg encoder of the compressed mode
    double FrameRate = 25.0;      // time base of the video track; 0 = measured from the first frames,
                                  // which are written at once all the same
    int64_t SplitIntervalMs = 0;  // rt_RecordToNewFile interval; 0 = never by time
    int64_t MaxFileBytes = 1000LL * 1024 * 1024;  // below the 1 GiB where AVI turns OpenDML
    bool AudioRecording = false;
    int AudioSampleRate = 0;  // of the pushed sound; 0 = taken from the first sound pushed
    int AudioChannels = 0;
    int EncoderThreads = 1;
    size_t QueueBytes = size_t{128} * 1024 * 1024;  // bound of the frame queue
    int QueueFrames = 50;                           // and its length: two seconds at 25 fps
    TOverlayBurner BurnOverlays;                    // applied on the encoder thread; may be empty
    TFileNamer* Namer = nullptr;                    // nullptr = TFileNamer::Shared()
};

struct TRecorderStats {
    int64_t FramesEncoded = 0;
    int64_t FramesDropped = 0;
    int64_t FilesWritten = 0;
};

class TRecorder {
public:
    TRecorder();
    ~TRecorder();  // stops a running recording
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    // Begins a recording; the first file is created when the first frame
    // arrives. Throws TRecorderError when the folder cannot be made or written,
    // when no encoder is available, or when already recording.
    void Start(const TRecorderSettings& settings);
    // Closes the current file after the frames queued so far and goes on in a
    // new one (an empty name: the next automatic name). Its time starts at 0.
    // A prefix names this file and the later automatic ones (an alarm taking
    // over a manual recording); empty keeps the one the recording began with.
    void RecordToNewFileNow(const QString& fileName = QString(), const QString& prefix = QString());
    // Encodes what is queued, closes the file and ends the thread.
    void Stop();

    // False after Stop, and as soon as a write or encode error ended the recording.
    bool IsRecording() const { return FRunning.load(); }
    // The file being written, or the one that will be written next.
    QString CurrentFileName() const;
    TRecorderStats Stats() const;

    // Never blocks: when the queue is full the frame is dropped and counted.
    void PushVideo(const TVideoFramePtr& frame);
    // Interleaved signed 16-bit samples, written one after the other in the order pushed.
    // Sound of another format than the file's is left out until the next file.
    void PushAudio(const int16_t* samples, int sampleFrames, int sampleRate, int channels);

    std::function<void(const QString& fileName)> OnFileStarted;
    std::function<void(const QString& fileName, bool success)> OnFileCompleted;
    // The recording ended by itself after a write or encode error.
    std::function<void(const QString& error)> OnFailed;

private:
    struct TItem;
    class TFileWriter;
    void Run();
    void Post(TItem&& item, bool bounded);
    QString NextName(const QString& given);

    TRecorderSettings FSettings;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TItem> FQueue;
    size_t FQueuedBytes = 0;
    QString FCurrentFile;
    TRecorderStats FStats;
    int64_t FDroppedSinceReport = 0;
    int64_t FLastDropReportMs = 0;
    std::atomic<bool> FRunning{false};
    std::thread FThread;
};
