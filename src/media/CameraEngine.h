#pragma once
// The camera engine: everything a camera does without a screen. One per camera, shown by
// its cell (TVideoGrabber), and one on its own that plays the alarm sound.
//
// The engine opens a source (network stream, capture device or test source) on a source
// thread of its own, which demuxes, decodes and applies the picture effects. Each frame
// feeds the motion detector, GetLastFrameAsTBitmap, the frame taps and the display
// listener. It reports through one event sink, always called on the thread that made the
// engine (the owner's thread).
//
// Connection events, precisely:
//  - ee_PreviewStarted: once per StartPreview, when the first frame has arrived
//    (CurrentState becomes cs_Preview at the same moment).
//  - ee_DeviceReconnecting: the source was delivering and then stalled for longer
//    than ips_ReceiveTimeout with the connection up; the engine re-opens it
//    once, at once, within ips_ConnectionTimeout. CurrentState stays as it was.
//  - ee_DeviceReconnected: that re-open delivered its first frame.
//  - A peer that ends the stream or drops the connection is re-opened once
//    quietly; when that delivers, nothing is raised.
//  - ee_DeviceLost: a re-open failed (or ended again before a picture), or the
//    very first open failed (refused, not answering within
//    ips_ConnectionTimeout, no video). The source is closed;
//    the handler sees CurrentState as the loss found it (cs_Recording tells a
//    recording from a preview), and a preview is cs_Down once the handler returns.
//  - ee_AuthenticationNeeded: the source refused the credentials, or asked for
//    some and none were given; the source is closed, no ee_DeviceLost follows.
// Stop/StopPreview raise none of these.
//
// Threads: every public method is called on the owner's thread, except where a line
// says otherwise. Lock order: FStateMutex, then FOverlayMutex, then FTapMutex;
// none is held while the event sink runs.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "media/Effects.h"
#include "media/MediaPlayer.h"
#include "media/NetworkTimeouts.h"
#include "media/Overlays.h"
#include "media/RecorderTypes.h"
#include "media/VideoFrame.h"

class TStreamSource;
class TAudioRenderer;
class TPtzWorker;
class TMotionStage;
struct TSourceEvent;

enum TCurrentState { cs_Down, cs_Preview, cs_Recording, cs_Playback };
enum TVideoSource { vs_VideoCaptureDevice, vs_IPCamera, vs_TestSource };
enum TIPCameraSetting { ips_ConnectionTimeout, ips_ReceiveTimeout };
enum TAuthenticationType { at_IPCamera };

struct TEngineEvent {
    enum TKind {
        ee_PreviewStarted,
        ee_DeviceLost,
        ee_DeviceReconnecting,
        ee_DeviceReconnected,
        ee_AuthenticationNeeded,
        ee_MotionDetected,
        ee_MotionNotDetected,
        ee_RecordingStarted,       // FileName, for every file, splits included
        ee_RecordingCompleted,     // FileName, Success
        ee_RecordingFailed,        // FileName, Error: a write or encode error stopped the recording
        ee_FrameCaptureCompleted,  // FileName, Success, Error
        ee_PlayerStateChanged,     // OldPlayerState, NewPlayerState
        ee_StateChanged,           // the state, a setting or an overlay changed what a display shows
    };
    TKind Kind = ee_StateChanged;
    // Motion: GlobalMotionRatio 0..1; MaxMotionCellX/Y the cell with the most changed pixels;
    // FrameTime in 100-ns units. CaptureFrame is false on entry; a handler may set it.
    double GlobalMotionRatio = 0;
    int MaxMotionCellX = 0, MaxMotionCellY = 0;
    uint32_t FrameNumber = 0;
    int64_t FrameTime = 0;
    bool CaptureFrame = false;
    QString FileName;
    bool Success = false;
    // Why, for ee_DeviceLost, ee_DeviceReconnecting, ee_AuthenticationNeeded,
    // ee_RecordingFailed and an ee_FrameCaptureCompleted without Success.
    QString Error;
    TPlayerState OldPlayerState = ps_Closed, NewPlayerState = ps_Closed;
};

class TCameraEngine {
public:
    TCameraEngine();
    virtual ~TCameraEngine();
    TCameraEngine(const TCameraEngine&) = delete;
    TCameraEngine& operator=(const TCameraEngine&) = delete;

    // The one event sink (owner's thread), for a display that shows this engine: it sees
    // every event, ee_StateChanged included, before the named handler below. The handler
    // may destroy the engine.
    void SetEventSink(std::function<void(TEngineEvent&)> sink) { FEventSink = std::move(sink); }
    // Lives exactly as long as the engine: a display that may outlive the engine watches it.
    QObject* Context() const { return FContext.get(); }

    // ---- Events (owner's thread; see the connection events above). A handler may destroy
    // the engine. ----
    std::function<void(TCameraEngine* Sender)> OnPreviewStarted;
    std::function<void(TCameraEngine* Sender)> OnDeviceLost;
    std::function<void(TCameraEngine* Sender)> OnDeviceReconnecting;
    std::function<void(TCameraEngine* Sender)> OnDeviceReconnected;
    std::function<void(TCameraEngine* Sender)> OnAuthenticationNeeded;
    // GlobalMotionRatio 0..1; MaxMotionCellX/Y the cell with the most changed pixels.
    // FrameBitmap is always null. FrameTime in 100-ns units. CaptureFrame is false on entry.
    std::function<void(TCameraEngine* Sender, double GlobalMotionRatio, int MaxMotionCellX,
                       int MaxMotionCellY, void* FrameBitmap, uint32_t FrameNumber, int64_t FrameTime,
                       int FrameId, bool& CaptureFrame)>
        OnMotionDetected;
    std::function<void(TCameraEngine* Sender, void* FrameBitmap, uint32_t FrameNumber, int64_t FrameTime,
                       int FrameId, bool& CaptureFrame)>
        OnMotionNotDetected;
    // For every file, splits included.
    std::function<void(TCameraEngine* Sender, const QString& FileName)> OnRecordingStarted;
    std::function<void(TCameraEngine* Sender, const QString& FileName, bool Success)> OnRecordingCompleted;
    // A write error ended the recording of FileName; the engine is back in preview.
    std::function<void(TCameraEngine* Sender, const QString& FileName)> OnRecordingFailed;
    std::function<void(TCameraEngine* Sender, const QString& FileName, bool Success)> OnFrameCaptureCompleted;
    std::function<void(TCameraEngine* Sender, TPlayerState OldPlayerState, TPlayerState NewPlayerState)>
        OnPlayerStateChanged;
    // Every new frame of the source or the player, on the thread that made it, after the
    // last frame was updated. For the display: it must return quickly. Setting another
    // (or none) waits until a call under way has returned.
    void SetFrameListener(std::function<void(const TVideoFramePtr&)> listener);

    // ---- Source ----
    TVideoSource VideoSource() const { return FVideoSource; }
    void SetVideoSource(TVideoSource value) { FVideoSource = value; }
    // Network address (http://, rtsp://, onvif://host:port, test://...), optionally
    // ending with >buffer=0>lowdelay=1>vidsync=0.
    QString IPCameraURL() const { return FIPCameraURL; }
    void SetIPCameraURL(const QString& value) { FIPCameraURL = value; }
    // Opening always happens on the source thread; the property is kept for callers
    // that set it, and StartPreview never waits for the network either way.
    bool OpenURLAsync() const { return FOpenURLAsync; }
    void SetOpenURLAsync(bool value) { FOpenURLAsync = value; }
    // Milliseconds; kIPCameraConnectionTimeoutMs and kIPCameraReceiveTimeoutMs unless set.
    void SetIPCameraSetting(TIPCameraSetting setting, int value);
    int IPCameraSetting(TIPCameraSetting setting) const;
    void SetAuthentication(TAuthenticationType type, const QString& userName, const QString& password);
    // "HTTP_TVG" for http addresses. Kept as set: http sources are always probed, so
    // multipart MJPEG, one picture per request (polled) and any other stream the
    // demuxer knows open with or without it.
    QString PlayerForcedCodec() const { return FPlayerForcedCodec; }
    void SetPlayerForcedCodec(const QString& value) { FPlayerForcedCodec = value; }

    // Capture devices (V4L2). The lists are read by RefreshDevicesAndCompressorsLists.
    void RefreshDevicesAndCompressorsLists();
    QStringList VideoDevices() const { return FDeviceNames; }
    int VideoDevicesCount() const { return static_cast<int>(VideoDevices().size()); }
    int VideoDevice() const { return FVideoDevice; }
    void SetVideoDevice(int index);
    int VideoDeviceIndex(const QString& name) const;  // -1 when not present
    QStringList VideoSizes() const;                   // of the current device, "640x480"
    int VideoSize() const { return FVideoSize; }
    void SetVideoSize(int index) { FVideoSize = index; }

    // ---- State ----
    TCurrentState CurrentState() const { return FCurrentState; }
    // For the recording and player code: the state it puts the engine in.
    void SetCurrentState(TCurrentState state);
    // Opens the source; false when no source is set. While an open is under way, or the
    // source runs (preview or recording), it changes nothing.
    bool StartPreview();
    // Both close the source (frame taps see no further frames) and return to cs_Down.
    bool StopPreview();
    bool Stop();
    // True from StartPreview until the source is down again (opening included).
    bool IsSourceRunning() const { return FSource != nullptr; }

    // ---- Frames ----
    int VideoWidth() const;
    int VideoHeight() const;
    // Newest frame, converted to BGRA; null before the first. Any thread.
    TVideoFramePtr LastFrame() const;
    // The newest frame as it is, possibly unconverted: for its size, number and planes. Any thread.
    TVideoFramePtr LatestFrame() const;
    // The newest frame as a picture, at its own size and depth; with WithOverlays the
    // overlays of every output and of the live display are drawn in. Width/Height 0 keep
    // the frame's size, otherwise the picture is scaled. Null picture before the first frame.
    QImage GetLastFrameAsTBitmap(int BufferIndex = 0, bool WithOverlays = false, int Left = 0, int Top = 0,
                                 int Width = 0, int Height = 0, int BitmapColorDepth = 0) const;

    // Frame taps for the recorder and other consumers: called on the source thread for
    // every frame (after effects, converted) and every piece of sound, in arrival order.
    // A tap must return quickly (queue and go). RemoveTap waits until a running call has returned.
    using TFrameTap = std::function<void(const TVideoFramePtr&)>;
    using TAudioTap = std::function<void(const TAudioChunkPtr&)>;
    int AddFrameTap(TFrameTap tap);  // any thread
    int AddAudioTap(TAudioTap tap);  // any thread
    void RemoveTap(int id);          // any thread
    // A copy of the frame with the overlays of every output (target display -1) drawn in;
    // the frame itself when there are none. Any thread.
    TVideoFramePtr BurnInOverlays(const TVideoFramePtr& frame) const;

    // ---- Overlays (slot numbers from 0) ----
    void SetImageOverlay(int slot, const TImageOverlay& overlay);
    TImageOverlay ImageOverlay(int slot) const;
    void SetImageOverlay_Enabled(int slot, bool value);
    void SetImageOverlay_Picture(int slot, const QImage& picture);
    void SetImageOverlay_StretchToVideoSize(int slot, bool value);
    void SetTextOverlay(int slot, const TTextOverlay& overlay);
    TTextOverlay TextOverlay(int slot) const;
    void SetTextOverlay_Enabled(int slot, bool value);
    void SetTextOverlay_String(int slot, const QString& value);
    void SetTextOverlay_FontSize(int slot, int value);
    void SetTextOverlay_Align(int slot, TTextAlign align, TOverlayPosition position);
    void SetShapeOverlay(const TShapeOverlay& shape);
    TShapeOverlay ShapeOverlay() const;
    TOverlaySet Overlays() const;  // a copy, any thread

    // ---- Picture effects ----
    int VideoProcessing_Brightness() const { return FEffects.Brightness; }
    void SetVideoProcessing_Brightness(int v)
    {
        FEffects.Brightness = v;
        EffectsChanged();
    }
    int VideoProcessing_Contrast() const { return FEffects.Contrast; }
    void SetVideoProcessing_Contrast(int v)
    {
        FEffects.Contrast = v;
        EffectsChanged();
    }
    int VideoProcessing_Saturation() const { return FEffects.Saturation; }
    void SetVideoProcessing_Saturation(int v)
    {
        FEffects.Saturation = v;
        EffectsChanged();
    }
    int VideoProcessing_Hue() const { return FEffects.Hue; }
    void SetVideoProcessing_Hue(int v)
    {
        FEffects.Hue = v;
        EffectsChanged();
    }
    TVideoRotation VideoProcessing_Rotation() const { return FEffects.Rotation; }
    void SetVideoProcessing_Rotation(TVideoRotation v)
    {
        FEffects.Rotation = v;
        EffectsChanged();
    }
    TVideoDeinterlacing VideoProcessing_Deinterlacing() const { return FEffects.Deinterlacing; }
    void SetVideoProcessing_Deinterlacing(TVideoDeinterlacing v)
    {
        FEffects.Deinterlacing = v;
        EffectsChanged();
    }
    int VideoProcessing_Pixellization() const { return FEffects.Pixellization; }
    void SetVideoProcessing_Pixellization(int v)
    {
        FEffects.Pixellization = v;
        EffectsChanged();
    }
    bool VideoProcessing_FlipHorizontal() const { return FEffects.FlipHorizontal; }
    void SetVideoProcessing_FlipHorizontal(bool v)
    {
        FEffects.FlipHorizontal = v;
        EffectsChanged();
    }
    bool VideoProcessing_FlipVertical() const { return FEffects.FlipVertical; }
    void SetVideoProcessing_FlipVertical(bool v)
    {
        FEffects.FlipVertical = v;
        EffectsChanged();
    }
    bool VideoProcessing_InvertColors() const { return FEffects.InvertColors; }
    void SetVideoProcessing_InvertColors(bool v)
    {
        FEffects.InvertColors = v;
        EffectsChanged();
    }
    bool VideoProcessing_GrayScale() const { return FEffects.GrayScale; }
    void SetVideoProcessing_GrayScale(bool v)
    {
        FEffects.GrayScale = v;
        EffectsChanged();
    }
    TVideoEffects VideoProcessing() const { return FEffects; }
    void SetVideoProcessing(const TVideoEffects& effects)
    {
        FEffects = effects;
        EffectsChanged();
    }

    // ---- Motion detector ----
    void MotionDetector_SetGridSize(int X, int Y);
    QString MotionDetector_Grid() const;
    void SetMotionDetector_Grid(const QString& grid);
    void MotionDetector_ResetGlobalSensitivity(int Value);
    bool MotionDetector_Enabled() const;
    void SetMotionDetector_Enabled(bool value);
    // Frames the detector skipped, newer ones having replaced them or a notification being
    // pending (for tests and diagnostics).
    uint64_t MotionFramesSkipped() const;

    // ---- ONVIF pan/tilt (onvif:// sources) ----
    // Asynchronous: the request goes out on the engine's PTZ thread. PTZType is
    // "Pan", "Tilt" or "Zoom"; SpeedRatio 0..1 of the camera's speed; the camera stops by
    // itself after DurationMs. No effect on a camera without ONVIF PTZ.
    void ONVIFPTZStartMove(const QString& PTZType, bool OppositeDirection, int DurationMs, double SpeedRatio);
    void ONVIFPTZStopMove(const QString& PTZType);
    // True once an onvif:// source reported a PTZ service with a profile token.
    bool ONVIFPTZAvailable() const;

    // ---- Sound ----
    // Plays the stream's sound through SDL2 while the source runs.
    bool AudioDeviceRendering() const { return FAudioDeviceRendering; }
    void SetAudioDeviceRendering(bool value);

    // ==== Recording, snapshots and player (CameraEngineRecording.cpp) ====
    // Recording settings apply at the next StartRecording (or split).
    QStringList VideoCompressors() const;
    int VideoCompressorsCount() const { return static_cast<int>(VideoCompressors().size()); }
    int VideoCompressorIndex(const QString& name) const;  // -1 when not present
    int VideoCompressor() const;
    void SetVideoCompressor(int index);
    TCompressionMode CompressionMode() const;
    void SetCompressionMode(TCompressionMode value);
    TRecordingMethod RecordingMethod() const;
    void SetRecordingMethod(TRecordingMethod value);
    bool RecordingInNativeFormat() const;  // kept; frames are always recorded after effects
    void SetRecordingInNativeFormat(bool value);
    TVideoRendererPriority VideoRendererPriority() const;
    void SetVideoRendererPriority(TVideoRendererPriority value);
    QString StoragePath() const;
    void SetStoragePath(const QString& value);
    QString AutoFilePrefix() const;
    void SetAutoFilePrefix(const QString& value);
    TAutoFileName AutoFileName() const;
    void SetAutoFileName(TAutoFileName value);
    TRecordingTimer RecordingTimer() const;
    void SetRecordingTimer(TRecordingTimer value);
    int RecordingTimerInterval() const;  // seconds
    void SetRecordingTimerInterval(int seconds);
    bool AudioRecording() const;
    void SetAudioRecording(bool value);
    // Frames that may wait for the encoder before newer ones are dropped (never fewer than 1);
    // the default, 50, is two seconds at 25 fps: a live camera must never wait for the disk.
    int RecordingQueueFrames() const;
    void SetRecordingQueueFrames(int frames);
    int JPEGQuality() const;  // 1..100
    void SetJPEGQuality(int value);
    // Starts the source when it is down; cs_Recording while it runs, the preview goes on.
    // False (with a diagnostic) when the folder cannot be written.
    bool StartRecording();
    bool StopRecording();
    // Closes the current file and goes on in FileName (empty: the next automatic name,
    // with the AutoFilePrefix of now, as are the later splits); each file's time starts
    // at 0 whatever ResetStreamTime says.
    bool RecordToNewFileNow(const QString& FileName, bool ResetStreamTime);
    QString RecordingFileName() const;  // the file being written
    // The newest frame, with the overlays of every output, to a JPEG file (fc_JpegFile).
    // An empty FileName takes the next automatic name. Returns the name; the file is
    // written in the background and ee_FrameCaptureCompleted reports it. Throws
    // TRecorderError when there is no frame or no name.
    QString CaptureFrameTo(TFrameCaptureDest Dest, const QString& FileName = QString());
    // The same, returning once the file is written; throws TRecorderError on failure.
    QString CaptureFrameToAndWait(TFrameCaptureDest Dest, const QString& FileName = QString());

    // File player (a video file, a sound file or a JPEG picture). Times in milliseconds.
    QString PlayerFileName() const;
    void SetPlayerFileName(const QString& value);
    bool OpenPlayer();  // opens and starts playing; cs_Playback
    bool RunPlayer();   // resumes; after the end of the file, plays it again
    bool PausePlayer();
    bool StopPlayer();
    bool ClosePlayer();
    // Why the last StartRecording or OpenPlayer returned false; empty after a success.
    QString LastError() const { return FLastError; }
    TPlayerState PlayerState() const;
    double PlayerSpeedRatio() const;
    void SetPlayerSpeedRatio(double value);
    int64_t PlayerDuration() const;
    int64_t PlayerTimePosition() const;
    void SetPlayerTimePosition(int64_t ms);  // frame-accurate
    void PlayerFrameStep(int frames);
    int AudioVolume() const;  // 0..65535
    void SetAudioVolume(int value);
    // ==== end of recording, snapshots and player ====

protected:
    // Raises an event on the owner's thread; false when the handler destroyed the engine.
    bool Emit(TEngineEvent& event);
    bool Emit(TEngineEvent::TKind kind, const QString& error = QString());
    // Runs fn on the owner's thread later, unless the engine is gone by then. Any thread.
    void Post(std::function<void()> fn) const;
    // A recording or snapshot file's event, raised later on the owner's thread. Any thread.
    void PostFileEvent(TEngineEvent::TKind kind, const QString& fileName, bool success,
                       const QString& error = QString());

private:
    void RaiseNamedEvent(TEngineEvent& event);
    void EffectsChanged();
    // Changes one overlay slot under the overlay lock, then tells the display.
    template <class TOverlayMap, class TEdit>
    void EditOverlay(TOverlayMap& overlays, int slot, TEdit edit)
    {
        {
            std::lock_guard lock(FOverlayMutex);
            edit(overlays[slot]);
        }
        Emit(TEngineEvent::ee_StateChanged);
    }
    void HandleSourceEvent(uint64_t generation, const TSourceEvent& event);
    void PublishFrame(const TVideoFramePtr& frame);  // source or player thread
    void HandleFrame(const TVideoFramePtr& frame);   // source thread
    void HandleAudio(const TAudioChunkPtr& chunk);   // source thread
    void DestroySource();
    void UpdateAudioRenderer();

    // Lives on the owner's thread; events posted to it are dropped once the engine is gone.
    std::unique_ptr<QObject> FContext;
    std::function<void(TEngineEvent&)> FEventSink;
    bool FDestroying = false;

    // Source settings (owner's thread).
    TVideoSource FVideoSource = vs_IPCamera;
    QString FIPCameraURL;
    bool FOpenURLAsync = true;
    int FConnectionTimeoutMs = kIPCameraConnectionTimeoutMs;
    int FReceiveTimeoutMs = kIPCameraReceiveTimeoutMs;
    QString FUserName, FPassword;
    QString FPlayerForcedCodec;
    int FVideoDevice = -1;
    int FVideoSize = -1;
    QStringList FDeviceNames, FDevicePaths;
    QList<QStringList> FDeviceSizes;

    // State (owner's thread).
    TCurrentState FCurrentState = cs_Down;
    std::unique_ptr<TStreamSource> FSource;
    uint64_t FGeneration = 0;
    bool FPreviewStartedRaised = false;
    bool FReconnecting = false;
    QString FLastError;  // owner's thread

    // Frames: written by the source thread, read anywhere.
    mutable std::mutex FStateMutex;
    TVideoFramePtr FLastFrame;
    // Held while the listener runs, so that clearing it waits for a call under way.
    std::mutex FListenerMutex;
    std::function<void(const TVideoFramePtr&)> FFrameListener;

    // Overlays: written on the owner's thread, read by the source thread for burn-in.
    mutable std::mutex FOverlayMutex;
    TOverlaySet FOverlays;

    // Taps.
    mutable std::mutex FTapMutex;
    std::map<int, TFrameTap> FFrameTaps;
    std::map<int, TAudioTap> FAudioTaps;
    int FNextTapId = 1;

    TVideoEffects FEffects;
    std::unique_ptr<TMotionStage> FMotion;
    std::unique_ptr<TPtzWorker> FPtz;
    bool FAudioDeviceRendering = false;
    std::unique_ptr<TAudioRenderer> FAudio;

    // ==== Recording, snapshots and player: private state ====
    struct TRecordingPart;
    struct TRecordingPartDeleter {
        void operator()(TRecordingPart* part) const;
    };
    mutable std::unique_ptr<TRecordingPart, TRecordingPartDeleter> FRecording;  // made on first use
    TRecordingPart& Recording() const;
    // ==== end ====
};
