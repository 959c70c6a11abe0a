#pragma once
// The video component: one per camera (its grid cell) and one invisible one
// that plays the alarm sound.
//
// A camera cell opens a source (network stream, capture device or test source)
// on a source thread of its own, which demuxes, decodes, applies the picture
// effects and converts each picture once to BGRA. That one frame feeds the
// display, the motion detector, GetLastFrameAsTBitmap and the frame taps.
// Every event is raised on the UI thread.
//
// Connection events, precisely:
//  - OnPreviewStarted: once per StartPreview, when the first frame has arrived
//    (CurrentState becomes cs_Preview at the same moment).
//  - OnDeviceReconnecting: the source was delivering and then stalled for longer
//    than ips_ReceiveTimeout with the connection up; the component re-opens it
//    once, at once, within ips_ConnectionTimeout. CurrentState stays as it was.
//  - OnDeviceReconnected: that re-open delivered its first frame.
//  - A peer that ends the stream or drops the connection is re-opened once
//    quietly; when that delivers, nothing is raised.
//  - OnDeviceLost: a re-open failed (or ended again before a picture), or the
//    very first open failed (refused, not answering within
//    ips_ConnectionTimeout, no video). The source is closed;
//    the handler sees CurrentState as the loss found it (cs_Recording tells a
//    recording from a preview), and a preview is cs_Down once the handler returns.
//  - OnAuthenticationNeeded: the source refused the credentials, or asked for
//    some and none were given; the source is closed, no OnDeviceLost follows.
// Stop/StopPreview raise none of these.
//
// Threads: every public method is called on the UI thread, except where a line
// says otherwise. Lock order: FStateMutex, then FOverlayMutex, then FTapMutex;
// none is held while an event handler runs.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "media/Effects.h"
#include "media/MediaPlayer.h"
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
enum TAspectRatio { ar_Stretch, ar_Box, ar_NoResize };
enum TDragKind { dkDrag, dkDock };
enum TDragMode { dmManual, dmAutomatic };
enum TBevelCut { bvNone, bvLowered, bvRaised };

// The panel look of a cell: what shows around and instead of the picture.
struct TPanelLook {
    QColor Color = QColor(0x22, 0x22, 0x22);  // the panel around the display
    QColor FontColor = Qt::white;
    bool ShowCaption = true;                   // the caption while no picture shows
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    TBevelCut BevelOuter = bvNone;
    int BorderWidth = 0;
    int Margin = 0;                            // on all four sides, inside the cell
};

class TVideoGrabber : public QWidget {
    Q_OBJECT
public:
    explicit TVideoGrabber(QWidget* parent = nullptr);
    ~TVideoGrabber() override;

    // ---- Events (raised on the UI thread) ----
    std::function<void(TVideoGrabber* Sender)> OnPreviewStarted;
    std::function<void(TVideoGrabber* Sender)> OnDeviceLost;
    std::function<void(TVideoGrabber* Sender)> OnDeviceReconnecting;
    std::function<void(TVideoGrabber* Sender)> OnDeviceReconnected;
    std::function<void(TVideoGrabber* Sender)> OnAuthenticationNeeded;
    // Key is the character typed; Escape arrives as QChar(27). A handler may change it.
    std::function<void(TVideoGrabber* Sender, QChar& Key)> OnKeyPress;
    // Mouse on the video, X and Y in video pixels (the picture's own size, before
    // zoom and rotation to the screen); VideoWindow is the display number (0).
    std::function<void(TVideoGrabber* Sender, int VideoWindow, Qt::MouseButton Button,
                       Qt::KeyboardModifiers Shift, int X, int Y)>
        OnMouseDown_Video, OnMouseMove_Video, OnMouseUp_Video;
    // Mouse anywhere on the cell, in widget pixels.
    std::function<void(TVideoGrabber* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                       int X, int Y)>
        OnMouseUp;
    // GlobalMotionRatio 0..1; MaxMotionCellX/Y the cell with the most changed pixels.
    // FrameBitmap is always null. FrameTime in 100-ns units. CaptureFrame is false on entry.
    std::function<void(TVideoGrabber* Sender, double GlobalMotionRatio, int MaxMotionCellX,
                       int MaxMotionCellY, void* FrameBitmap, uint32_t FrameNumber, int64_t FrameTime,
                       int FrameId, bool& CaptureFrame)>
        OnMotionDetected;
    std::function<void(TVideoGrabber* Sender, void* FrameBitmap, uint32_t FrameNumber, int64_t FrameTime,
                       int FrameId, bool& CaptureFrame)>
        OnMotionNotDetected;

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
    // Milliseconds; connection 15000 and receive 30000 unless set.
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
    QStringList VideoDevices() const;
    int VideoDevicesCount() const { return static_cast<int>(VideoDevices().size()); }
    int VideoDevice() const { return FVideoDevice; }
    void SetVideoDevice(int index);
    int VideoDeviceIndex(const QString& name) const;  // -1 when not present
    QStringList VideoSizes() const;                   // of the current device, "640x480"
    int VideoSize() const { return FVideoSize; }
    void SetVideoSize(int index) { FVideoSize = index; }

    // ---- State ----
    TCurrentState CurrentState() const { return FCurrentState; }
    // For the recording and player code of the component: the state it puts the component in.
    void SetCurrentState(TCurrentState state) { FCurrentState = state; }
    // Opens the source and shows the picture; false when no source is set.
    // While an open is under way, or the source runs (preview or recording), it changes nothing.
    bool StartPreview();
    // Both close the source (frame taps see no further frames) and return to cs_Down.
    bool StopPreview();
    bool Stop();
    // True from StartPreview until the source is down again (opening included).
    bool IsSourceRunning() const { return FSource != nullptr; }

    // ---- Frames ----
    int VideoWidth() const;
    int VideoHeight() const;
    // Newest frame; null before the first. Any thread.
    TVideoFramePtr LastFrame() const;
    // The newest frame as a picture, at its own size and depth; with WithOverlays the
    // overlays of every output and of the live display are drawn in. Width/Height 0 keep
    // the frame's size, otherwise the picture is scaled. Null picture before the first frame.
    QImage GetLastFrameAsTBitmap(int BufferIndex = 0, bool WithOverlays = false, int Left = 0, int Top = 0,
                                 int Width = 0, int Height = 0, int BitmapColorDepth = 0) const;

    // Frame taps for the recorder and other consumers: called on the source thread for
    // every frame (after effects) and every piece of sound, in arrival order. A tap must
    // return quickly (queue and go). RemoveTap waits until a running call has returned.
    using TFrameTap = std::function<void(const TVideoFramePtr&)>;
    using TAudioTap = std::function<void(const TAudioChunkPtr&)>;
    int AddFrameTap(TFrameTap tap);  // any thread
    int AddAudioTap(TAudioTap tap);  // any thread
    void RemoveTap(int id);          // any thread
    // A copy of the frame with the overlays of every output (target display -1) drawn in;
    // the frame itself when there are none. Any thread.
    TVideoFramePtr BurnInOverlays(const TVideoFramePtr& frame) const;

    // ---- Display ----
    TPanelLook PanelLook() const { return FPanelLook; }
    void SetPanelLook(const TPanelLook& look);
    QColor BackgroundColor() const { return FBackgroundColor; }  // bars around the picture
    void SetBackgroundColor(const QColor& color);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TAspectRatio DisplayAspectRatio() const { return FAspectRatio; }
    void SetDisplayAspectRatio(TAspectRatio value);
    // Digital zoom in thousandths: 1000 the whole picture, 2000 the middle half of
    // width and height. Values below 1000 become 1000.
    int ZoomCoeff() const { return FZoomCoeff; }
    void SetZoomCoeff(int value);
    // Display 0 embedded in the cell (true) or in a window of its own.
    bool Display_Embedded() const { return FDisplayEmbedded; }
    void SetDisplay_Embedded(bool value) { FDisplayEmbedded = value; }
    bool Display_Visible() const { return FDisplayVisible; }
    void SetDisplay_Visible(bool value);
    int MonitorsCount() const;
    int Display_Monitor() const { return FMonitor; }
    void SetDisplay_Monitor(int monitor);  // clamped to the screens present
    bool Display_FullScreen() const;
    void SetDisplay_FullScreen(bool value);
    // Where the picture is drawn inside the cell, widget pixels (aspect box, margins).
    QRect VideoRect() const;
    // Widget point to video pixel; false outside the picture or before the first frame.
    bool WidgetToVideo(QPoint widgetPoint, QPoint& videoPoint) const;
    // The cell as it would be painted now, at the given size (default: the widget's).
    QImage RenderCell(QSize size = QSize()) const;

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

    // ---- Picture effects ----
    int VideoProcessing_Brightness() const { return FEffects.Brightness; }
    void SetVideoProcessing_Brightness(int v) { FEffects.Brightness = v; EffectsChanged(); }
    int VideoProcessing_Contrast() const { return FEffects.Contrast; }
    void SetVideoProcessing_Contrast(int v) { FEffects.Contrast = v; EffectsChanged(); }
    int VideoProcessing_Saturation() const { return FEffects.Saturation; }
    void SetVideoProcessing_Saturation(int v) { FEffects.Saturation = v; EffectsChanged(); }
    int VideoProcessing_Hue() const { return FEffects.Hue; }
    void SetVideoProcessing_Hue(int v) { FEffects.Hue = v; EffectsChanged(); }
    TVideoRotation VideoProcessing_Rotation() const { return FEffects.Rotation; }
    void SetVideoProcessing_Rotation(TVideoRotation v) { FEffects.Rotation = v; EffectsChanged(); }
    TVideoDeinterlacing VideoProcessing_Deinterlacing() const { return FEffects.Deinterlacing; }
    void SetVideoProcessing_Deinterlacing(TVideoDeinterlacing v) { FEffects.Deinterlacing = v; EffectsChanged(); }
    int VideoProcessing_Pixellization() const { return FEffects.Pixellization; }
    void SetVideoProcessing_Pixellization(int v) { FEffects.Pixellization = v; EffectsChanged(); }
    bool VideoProcessing_FlipHorizontal() const { return FEffects.FlipHorizontal; }
    void SetVideoProcessing_FlipHorizontal(bool v) { FEffects.FlipHorizontal = v; EffectsChanged(); }
    bool VideoProcessing_FlipVertical() const { return FEffects.FlipVertical; }
    void SetVideoProcessing_FlipVertical(bool v) { FEffects.FlipVertical = v; EffectsChanged(); }
    bool VideoProcessing_InvertColors() const { return FEffects.InvertColors; }
    void SetVideoProcessing_InvertColors(bool v) { FEffects.InvertColors = v; EffectsChanged(); }
    bool VideoProcessing_GrayScale() const { return FEffects.GrayScale; }
    void SetVideoProcessing_GrayScale(bool v) { FEffects.GrayScale = v; EffectsChanged(); }
    TVideoEffects VideoProcessing() const { return FEffects; }
    void SetVideoProcessing(const TVideoEffects& effects) { FEffects = effects; EffectsChanged(); }

    // ---- Motion detector ----
    void MotionDetector_SetGridSize(int X, int Y);
    QString MotionDetector_Grid() const;
    void SetMotionDetector_Grid(const QString& grid);
    void MotionDetector_ResetGlobalSensitivity(int Value);
    bool MotionDetector_Enabled() const;
    void SetMotionDetector_Enabled(bool value);

    // ---- ONVIF pan/tilt (onvif:// sources) ----
    // Asynchronous: the request goes out on the component's PTZ thread. PTZType is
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

    // ==== Recording, snapshots and player (VideoGrabberRecording.cpp) ====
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
    // Closes the current file and goes on in FileName (empty: the next automatic name);
    // each file's time starts at 0 whatever ResetStreamTime says.
    bool RecordToNewFileNow(const QString& FileName, bool ResetStreamTime);
    QString RecordingFileName() const;  // the file being written
    // For every file, splits included; UI thread.
    std::function<void(TVideoGrabber* Sender, const QString& FileName)> OnRecordingStarted;
    std::function<void(TVideoGrabber* Sender, const QString& FileName, bool Success)> OnRecordingCompleted;
    // The newest frame, with the overlays of every output, to a JPEG file (fc_JpegFile).
    // An empty FileName takes the next automatic name. Returns the name; the file is
    // written in the background and OnFrameCaptureCompleted reports it. Throws
    // TRecorderError when there is no frame or no name.
    QString CaptureFrameTo(TFrameCaptureDest Dest, const QString& FileName = QString());
    // The same, returning once the file is written; throws TRecorderError on failure.
    QString CaptureFrameToAndWait(TFrameCaptureDest Dest, const QString& FileName = QString());
    std::function<void(TVideoGrabber* Sender, const QString& FileName, bool Success)> OnFrameCaptureCompleted;
    // dlg_VideoCompressor: the compressor's settings dialog; true when confirmed.
    bool ShowDialog(TDialog Dialog);

    // File player (a video file, a sound file or a JPEG picture). Times in milliseconds.
    QString PlayerFileName() const;
    void SetPlayerFileName(const QString& value);
    bool OpenPlayer();  // opens and starts playing; cs_Playback
    bool RunPlayer();   // resumes; after the end of the file, plays it again
    bool PausePlayer();
    bool StopPlayer();
    bool ClosePlayer();
    TPlayerState PlayerState() const;
    std::function<void(TVideoGrabber* Sender, TPlayerState OldPlayerState, TPlayerState NewPlayerState)>
        OnPlayerStateChanged;
    double PlayerSpeedRatio() const;
    void SetPlayerSpeedRatio(double value);
    int64_t PlayerDuration() const;
    int64_t PlayerTimePosition() const;
    void SetPlayerTimePosition(int64_t ms);  // frame-accurate
    void PlayerFrameStep(int frames);
    // A slider that follows the position and seeks when the user moves it.
    void SetPlayerTrackBar(class QAbstractSlider* bar);
    int AudioVolume() const;  // 0..65535
    void SetAudioVolume(int value);
    // ==== end of recording, snapshots and player ====

protected:
    // Drag support; TAdvancedVideoGrabber makes these public.
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    // Starts dragging this component (with dmAutomatic a left press does it too).
    void BeginDrag(bool Immediate = true);
    std::function<void(TVideoGrabber* Sender)> FOnStartDrag;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y, bool& Accept)> FOnDragOver;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y)> FOnDragDrop;
    std::function<void(TVideoGrabber* Sender, bool Dropped)> FOnEndDrag;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // The component being dragged when mime data comes from one of ours, else null.
    static TVideoGrabber* DraggedGrabber(const class QMimeData* mime);

private:
    void EffectsChanged();
    // Changes one overlay slot under the overlay lock, then repaints.
    template <class TOverlayMap, class TEdit>
    void EditOverlay(TOverlayMap& overlays, int slot, TEdit edit)
    {
        {
            std::lock_guard lock(FOverlayMutex);
            edit(overlays[slot]);
        }
        update();
    }
    void HandleSourceEvent(uint64_t generation, const TSourceEvent& event);
    // The newest frame as it is, possibly unconverted: for its size and number only.
    TVideoFramePtr LatestFrame() const;
    void HandleFrame(const TVideoFramePtr& frame);  // source thread
    void RequestRepaint();                          // any thread
    void HandleAudio(const TAudioChunkPtr& chunk);  // source thread
    void DestroySource();
    void PaintCell(QPainter& painter, QSize size) const;
    QRect VideoRectFor(QSize cellSize) const;
    QRectF ZoomedSourceRect() const;
    void MouseVideo(QMouseEvent* event, int kind);
    void UpdateAudioRenderer();

    // Source settings (UI thread).
    TVideoSource FVideoSource = vs_IPCamera;
    QString FIPCameraURL;
    bool FOpenURLAsync = true;
    int FConnectionTimeoutMs = 15000;
    int FReceiveTimeoutMs = 30000;
    QString FUserName, FPassword;
    QString FPlayerForcedCodec;
    int FVideoDevice = -1;
    int FVideoSize = -1;
    QStringList FDeviceNames, FDevicePaths;
    QList<QStringList> FDeviceSizes;

    // State (UI thread).
    TCurrentState FCurrentState = cs_Down;
    std::unique_ptr<TStreamSource> FSource;
    uint64_t FGeneration = 0;
    bool FPreviewStartedRaised = false;
    bool FReconnecting = false;

    // Frames: written by the source thread, read anywhere.
    mutable std::mutex FStateMutex;
    TVideoFramePtr FLastFrame;
    std::atomic<bool> FRepaintPending{false};
    // When the cell was last painted (steady clock, ms): while it is being shown, frames are
    // converted on the camera's own thread instead of at paint time on the UI thread.
    mutable std::atomic<int64_t> FLastPaintMs{-1000000};

    // Overlays: written on the UI thread, read by the source thread for burn-in.
    mutable std::mutex FOverlayMutex;
    TOverlaySet FOverlays;

    // Taps.
    mutable std::mutex FTapMutex;
    std::map<int, TFrameTap> FFrameTaps;
    std::map<int, TAudioTap> FAudioTaps;
    int FNextTapId = 1;

    // Display.
    TPanelLook FPanelLook;
    QColor FBackgroundColor = QColor(0x22, 0x22, 0x22);
    QString FCaption;
    TAspectRatio FAspectRatio = ar_Box;
    int FZoomCoeff = 1000;
    bool FDisplayEmbedded = true;
    bool FDisplayVisible = true;
    int FMonitor = 0;
    QPointer<QWidget> FFullScreenWindow;
    TDragKind FDragKind = dkDrag;
    TDragMode FDragMode = dmManual;
    QPoint FPressPos;
    bool FPressed = false;

    TVideoEffects FEffects;
    std::unique_ptr<TMotionStage> FMotion;
    std::unique_ptr<TPtzWorker> FPtz;
    bool FAudioDeviceRendering = false;
    std::unique_ptr<TAudioRenderer> FAudio;

    friend class TFullScreenWindow;
    friend class TMotionStage;

    // ==== Recording, snapshots and player: private state ====
    struct TRecordingPart;
    struct TRecordingPartDeleter {
        void operator()(TRecordingPart* part) const;
    };
    mutable std::unique_ptr<TRecordingPart, TRecordingPartDeleter> FRecording;  // made on first use
    TRecordingPart& Recording() const;
    // ==== end ====
};

// The component with its drag properties public, so that a camera cell can be
// dragged onto another cell.
class TAdvancedVideoGrabber : public TVideoGrabber {
    Q_OBJECT
public:
    using TVideoGrabber::TVideoGrabber;
    using TVideoGrabber::BeginDrag;
    using TVideoGrabber::DragKind;
    using TVideoGrabber::DragMode;
    using TVideoGrabber::SetDragKind;
    using TVideoGrabber::SetDragMode;
    std::function<void(TVideoGrabber* Sender)>& OnStartDrag = FOnStartDrag;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y, bool& Accept)>& OnDragOver =
        FOnDragOver;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y)>& OnDragDrop = FOnDragDrop;
    std::function<void(TVideoGrabber* Sender, bool Dropped)>& OnEndDrag = FOnEndDrag;
};
