#pragma once
// The source thread of the video component: opens the source, demuxes, decodes,
// applies the picture effects, converts each picture once to BGRA and hands
// frames, sound and connection events to its sink. It re-opens a stalled source
// once by itself (see VideoGrabber.h for the events this gives).
// Threads: Create/SetEffects/SetWantNative/destructor on the owner's thread; the sink
// runs on the source thread. Lock order: FEffectsMutex only.

#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/Effects.h"
#include "media/NetworkTimeouts.h"
#include "media/VideoFrame.h"

struct TSourceEvent {
    enum TKind {
        se_Started,       // first frame after the first open
        se_Reconnecting,  // stalled, ended or failed after delivering; re-opening once
        se_Reconnected,   // the re-open delivered a frame
        se_Lost,          // open or re-open failed; the thread has ended
        se_AuthNeeded,    // credentials refused or missing; the thread has ended
        se_Ptz,           // ONVIF PTZ service found (onvif:// sources)
    };
    TKind Kind = se_Started;
    QString Text;  // diagnostic detail
    // se_Ptz: what the PTZ calls need.
    QString PtzUrl, ProfileToken;
    qint64 ClockOffsetMs = 0;
};

struct TSourceConfig {
    enum TKindOfSource { ks_Network, ks_Device, ks_Test };
    TKindOfSource Kind = ks_Network;
    QString Url;         // network or test address, options included
    QString DevicePath;  // /dev/videoN
    QSize DeviceSize;    // empty: the device's default
    QString UserName, Password;
    int ConnectionTimeoutMs = kIPCameraConnectionTimeoutMs;
    int ReceiveTimeoutMs = kIPCameraReceiveTimeoutMs;
    QString ForcedCodec;  // "HTTP_TVG": a stream of JPEG pictures over http
    bool WantAudio = false;
    int JpegPollIntervalMs = 100;  // cameras that answer one picture per request
};

struct TSourceSink {
    std::function<void(const TVideoFramePtr&)> Frame;
    std::function<void(const TAudioChunkPtr&)> Audio;
    std::function<void(const TSourceEvent&)> Event;
};

class TStreamSource {
public:
    TStreamSource(TSourceConfig config, TSourceSink sink, const TVideoEffects& effects);
    ~TStreamSource();  // asks the thread to stop and joins it
    TStreamSource(const TStreamSource&) = delete;
    TStreamSource& operator=(const TStreamSource&) = delete;

    void Start();
    void SetEffects(const TVideoEffects& effects);
    void SetWantAudio(bool value) { FWantAudio = value; }
    void SetWantNative(bool value) { FWantNative = value; }

    struct TShared;  // state the thread and its interrupt callback share

private:
    void Run();

    TSourceConfig FConfig;
    TSourceSink FSink;
    std::shared_ptr<TShared> FShared;
    std::atomic<bool> FWantAudio{false};
    std::atomic<bool> FWantNative{false};
    std::thread FThread;
};

// Test sources: "test://gen?w=320&h=240&fps=25" draws a moving pattern itself;
// "test://push/NAME" shows what a test pushes. Any thread.
class TTestSourceHub {
public:
    static void Push(const QString& name, const TVideoFramePtr& frame);
    // While unavailable, opening test://push/NAME fails (the device is gone).
    static void SetAvailable(const QString& name, bool available);
    static bool IsAvailable(const QString& name);
    // Number of frames pushed to NAME that no source has taken yet.
    static int Pending(const QString& name);
    // Number of times a source opened NAME (successfully or not) since the last Reset.
    static int Opens(const QString& name);
    // Waits up to timeoutMs for a pushed frame of NAME (source thread).
    static TVideoFramePtr Take(const QString& name, int timeoutMs, const std::atomic<bool>& stop);
    static void Reset(const QString& name);
};

// A solid or generated BGRA frame, for tests and the generator.
std::shared_ptr<TVideoFrame> MakeSolidFrame(int width, int height, uint32_t bgra);
