/*
 * Shows one camera, capture device or test source in a widget and hands its frames to the motion
 * detector, the taps, snapshots and the full-screen window. StartPreview builds a TStreamSource
 * whose sinks call HandleFrame and HandleAudio directly, while its events are queued to the
 * widget's thread and checked against FGeneration. Two helper threads keep slow work away from the
 * UI: TMotionStage compares frames and TPtzWorker makes the ONVIF calls. FStateMutex guards the
 * last frame and the audio renderer, FTapMutex the taps and FOverlayMutex the overlays. Painting
 * of all kinds goes through PaintCell.
 */
#include "media/VideoGrabber.h"

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "media/AudioRenderer.h"
#include "media/MediaLog.h"
#include "media/StreamAddress.h"
#include "media/StreamSource.h"
#include "media/V4L2Devices.h"
#include "monitoring/motion/MotionFramePipeline.h"
#include "net/OnvifClient.h"

using namespace orvanta::motion;

// ---- the frame thread of the motion detector ----

// The source thread offers every frame; the frame thread takes only the newest, so
// frames that arrive while a notification is pending are skipped, never queued.
class TMotionStage {
public:
    // FDetector is declared before FPipeline because the pipeline is constructed with it. The
    // thread starts last, in the body, so Run cannot reach the pipeline before both handlers are
    // set.
    explicit TMotionStage(TVideoGrabber* owner) : FOwner(owner), FPipeline(FDetector, [this] { Post(); })
    {
        FPipeline.SetOnMotionDetected(
            [this](double ratio, int x, int y, uint32_t number, int64_t time, bool& capture) {
                // The owner's handler is looked up at each detection, so it may be assigned or
                // changed after construction.
                if (FOwner->OnMotionDetected)
                    FOwner->OnMotionDetected(FOwner, ratio, x, y, nullptr, number, time, 0, capture);
            });
        FPipeline.SetOnMotionNotDetected([this](uint32_t number, int64_t time, bool& capture) {
            if (FOwner->OnMotionNotDetected)
                FOwner->OnMotionNotDetected(FOwner, nullptr, number, time, 0, capture);
        });
        FThread = std::thread([this] { Run(); });
    }
    ~TMotionStage()
    {
        {
            // FStop is set under the mutex so that the change cannot fall between Run's test of
            // the condition and its going to sleep, where the wake-up would be lost. The join then
            // keeps the members alive until Run has returned.
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void Offer(const TVideoFramePtr& frame)  // source thread
    {
        {
            std::lock_guard lock(FMutex);
            // Overwrites a frame that Run has not fetched yet; the old one is released, so at most
            // one frame waits here.
            FNewest = frame;
        }
        FWake.notify_one();
    }

private:
    TVideoGrabber* FOwner;

public:
    TImplMotionDetector FDetector;
    TMotionFramePipeline FPipeline;

private:
    // Called by the pipeline through the callback given in the constructor. The queued call moves
    // HandleFrameNotification to the owner's thread and returns at once, so the frame thread does
    // not wait for the UI.
    void Post()  // frame thread
    {
        QMetaObject::invokeMethod(
            FOwner, [this] { FPipeline.HandleFrameNotification(); }, Qt::QueuedConnection);
    }

    void Run()
    {
        for (;;) {
            TVideoFramePtr frame;
            {
                std::unique_lock lock(FMutex);
                FWake.wait(lock, [this] { return FStop || FNewest; });
                // Stop is tested before the frame is taken, so a frame still waiting at shutdown
                // is not examined.
                if (FStop) return;
                frame = std::move(FNewest);
                FNewest.reset();
            }
            // The frame has already left FNewest here, so it is dropped and the loop sleeps until
            // a newer one is offered.
            if (FPipeline.NotificationPending()) continue;
            TMotionFrame m;
            // An unconverted frame is compared in the decoder's planes; its pixels may be
            // made meanwhile on another thread, so they are not read here.
            if (frame->Lazy)
                m.View.Yuv = &frame->Lazy->Yuv;
            else
                m.View.Data = frame->Pixels.data();
            m.View.Width = frame->Width;
            m.View.Height = frame->Height;
            m.View.BytesPerPixel = 4;
            m.View.Stride = frame->Stride;
            m.FrameNumber = frame->FrameNumber;
            // Microseconds become units of 100 ns: one second is 1,000,000 in PtsUs and 10,000,000
            // in FrameTime.
            m.FrameTime = frame->PtsUs * 10;
            // The view holds bare pointers into the frame, so the motion frame carries a share of
            // it to keep those pointers valid for as long as the view is used.
            m.Owner = frame;
            FPipeline.ExamineFrame(std::move(m));
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    TVideoFramePtr FNewest;
    bool FStop = false;
    // Declared last, so it is constructed after the mutex, the condition and the flag that Run
    // uses.
    std::thread FThread;
};

// ---- the PTZ thread ----

// ONVIF calls take a network round trip; they run here so that a press on the pad
// never waits. Requests run in order; a stop queued behind a start is kept.
class TPtzWorker {
public:
    // Starting the thread in the initialiser works because FThread is the last member: the queue,
    // the mutex and FStop already exist when Run begins.
    TPtzWorker() : FThread([this] { Run(); }) {}
    // Jobs still queued are dropped, since Run tests FStop before it takes one. A job already
    // under way is finished first, so the join can last as long as its network call.
    ~TPtzWorker()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    // Run copies the target when it takes a job, not when the job was queued, so waiting jobs go
    // out with the newest address, login and clock offset.
    void SetTarget(const TSourceEvent& e, const QString& user, const QString& password, int timeoutMs)
    {
        std::lock_guard lock(FMutex);
        FPtzUrl = e.PtzUrl;
        FToken = e.ProfileToken;
        FClockOffsetMs = e.ClockOffsetMs;
        FUser = user;
        FPassword = password;
        FTimeoutMs = timeoutMs;
    }
    void ClearTarget()
    {
        std::lock_guard lock(FMutex);
        // An empty address or token is the mark for "no PTZ": Available turns false and Enqueue
        // discards requests until the next SetTarget. The login may stay, as SetTarget replaces it
        // together with the address.
        FPtzUrl.clear();
        FToken.clear();
    }
    bool Available() const
    {
        std::lock_guard lock(FMutex);
        return !FPtzUrl.isEmpty() && !FToken.isEmpty();
    }
    // The job runs later on the worker thread, so it must own what it uses; the callers in this
    // class capture plain numbers by value.
    void Enqueue(std::function<void(TOnvifClient&, const QString&)> job)
    {
        {
            std::lock_guard lock(FMutex);
            if (FPtzUrl.isEmpty() || FToken.isEmpty()) return;  // not an ONVIF pan/tilt camera
            // With 16 jobs waiting the oldest goes, not the new one. The latest request, often the
            // stop that ends a movement, therefore still gets in.
            if (FJobs.size() >= 16) FJobs.pop_front();
            FJobs.push_back(std::move(job));
        }
        FWake.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void(TOnvifClient&, const QString&)> job;
            QString url, token, user, password;
            qint64 offset = 0;
            int timeout = 5000;
            {
                // The job and its target are copied out under the lock and the call is made after
                // the lock is released. Enqueue and Available, called from the UI, thus never wait
                // for the camera.
                std::unique_lock lock(FMutex);
                FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
                if (FStop) return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
                url = FPtzUrl;
                token = FToken;
                user = FUser;
                password = FPassword;
                offset = FClockOffsetMs;
                timeout = FTimeoutMs;
            }
            // A client of its own for each job, so no login or address carries over from an
            // earlier camera. The timeout is capped: 3000 stays 3000, 10000 becomes 5000, so that
            // one dead camera does not hold up the queue for longer per wait.
            TOnvifClient client(QString(), user, password, std::min(timeout, 5000));
            client.SetServiceUrls(QString(), url);
            client.SetClockOffsetMs(offset);
            job(client, token);
        }
    }

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void(TOnvifClient&, const QString&)>> FJobs;
    QString FPtzUrl, FToken, FUser, FPassword;
    qint64 FClockOffsetMs = 0;
    int FTimeoutMs = 5000;
    bool FStop = false;
    std::thread FThread;
};

// ---- full screen ----

class TFullScreenWindow : public QWidget {
public:
    explicit TFullScreenWindow(TVideoGrabber* owner) : QWidget(nullptr, Qt::Window), FOwner(owner)
    {
        // Closing deletes the window, so leaving full screen ends its life and
        // SetDisplay_FullScreen makes a new one next time.
        setAttribute(Qt::WA_DeleteOnClose);
        setCursor(Qt::BlankCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (FOwner) FOwner->PaintCell(p, size());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Keys go to the grabber first, so its OnKeyPress handler works in full screen as it does
        // in the cell.
        if (FOwner) FOwner->keyPressEvent(e);
        if (e->key() == Qt::Key_Escape) close();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { close(); }

private:
    // The window has no parent and is not tied to the grabber's lifetime by Qt; the pointer turns
    // null when the grabber goes, and painting and keys then do nothing with it.
    QPointer<TVideoGrabber> FOwner;
};

// ---- TVideoGrabber ----

TVideoGrabber::TVideoGrabber(QWidget* parent)
    : QWidget(parent), FMotion(std::make_unique<TMotionStage>(this)), FPtz(std::make_unique<TPtzWorker>())
{
    // PaintCell fills the whole cell itself, so Qt need not clear the background first, which
    // would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    // Without tracking, Qt reports moves only while a button is held, and OnMouseMove_Video would
    // miss plain hovering.
    setMouseTracking(true);
}

TVideoGrabber::~TVideoGrabber()
{
    // The source goes before the members are destroyed, because its sinks hold a bare this and use
    // the motion stage, the taps and the mutexes.
    DestroySource();
    // A top-level window without a parent: Qt would not delete it along with this widget.
    if (FFullScreenWindow) delete FFullScreenWindow.data();
}

// Values below 100 ms are raised to 100, and settings other than these two are ignored.
// StartPreview copies both values into the source's configuration, so a running source keeps the
// old ones.
void TVideoGrabber::SetIPCameraSetting(TIPCameraSetting setting, int value)
{
    if (setting == ips_ConnectionTimeout)
        FConnectionTimeoutMs = std::max(100, value);
    else if (setting == ips_ReceiveTimeout)
        FReceiveTimeoutMs = std::max(100, value);
}

int TVideoGrabber::IPCameraSetting(TIPCameraSetting setting) const
{
    return setting == ips_ConnectionTimeout ? FConnectionTimeoutMs : FReceiveTimeoutMs;
}

// The authentication type is not used. The login is read by the next StartPreview and by the next
// PTZ event, so changing it does not touch a running source.
void TVideoGrabber::SetAuthentication(TAuthenticationType, const QString& userName, const QString& password)
{
    FUserName = userName;
    FPassword = password;
}

// Names, paths and sizes are parallel lists: one index means the same device in all three, so they
// must be cleared and filled together.
void TVideoGrabber::RefreshDevicesAndCompressorsLists()
{
    FDeviceNames.clear();
    FDevicePaths.clear();
    FDeviceSizes.clear();
    for (const TCaptureDevice& d : ListCaptureDevices()) {
        FDeviceNames << d.Name;
        FDevicePaths << d.Path;
        QStringList sizes;
        for (QSize s : d.Sizes) sizes << QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
        FDeviceSizes << sizes;
    }
    // An index past the new end becomes -1, "no device", and StartPreview then returns false for a
    // capture device.
    if (FVideoDevice >= FDeviceNames.size()) FVideoDevice = -1;
}

QStringList TVideoGrabber::VideoDevices() const
{
    return FDeviceNames;
}

void TVideoGrabber::SetVideoDevice(int index)
{
    FVideoDevice = index >= 0 && index < FDeviceNames.size() ? index : -1;
}

int TVideoGrabber::VideoDeviceIndex(const QString& name) const
{
    // Gives -1 for an unknown name, which SetVideoDevice takes as no selection.
    return static_cast<int>(FDeviceNames.indexOf(name));
}

QStringList TVideoGrabber::VideoSizes() const
{
    return FVideoDevice >= 0 && FVideoDevice < FDeviceSizes.size() ? FDeviceSizes[FVideoDevice]
                                                                   : QStringList();
}

// ---- state ----

bool TVideoGrabber::StartPreview()
{
    // An open under way, a preview or a recording that runs: nothing to do.
    if (FSource) return true;
    // There is no source here, but the call still moves the generation on and clears what may be
    // left of the last one, such as the audio renderer. True at the end of this method means that
    // the open has begun; its outcome arrives later as an event.
    DestroySource();
    TSourceConfig config;
    if (FVideoSource == vs_VideoCaptureDevice) {
        if (FVideoDevice < 0 || FVideoDevice >= FDevicePaths.size()) return false;
        config.Kind = TSourceConfig::ks_Device;
        config.DevicePath = FDevicePaths[FVideoDevice];
        const QStringList sizes = VideoSizes();
        if (FVideoSize >= 0 && FVideoSize < sizes.size()) {
            // Reads back the text made in RefreshDevicesAndCompressorsLists: "640x480" gives 640
            // and 480. An FVideoSize outside the list skips this and leaves DeviceSize at its
            // default.
            const QStringList wh = sizes[FVideoSize].split(QLatin1Char('x'));
            config.DeviceSize = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        }
    } else {
        if (FIPCameraURL.trimmed().isEmpty()) return false;
        // The address is classified without its options, but the source gets the full text,
        // options included.
        config.Kind = ClassifyAddress(SplitStreamOptions(FIPCameraURL).Address) == ak_Test
                          ? TSourceConfig::ks_Test
                          : TSourceConfig::ks_Network;
        config.Url = FIPCameraURL;
    }
    config.UserName = FUserName;
    config.Password = FPassword;
    config.ConnectionTimeoutMs = FConnectionTimeoutMs;
    config.ReceiveTimeoutMs = FReceiveTimeoutMs;
    config.ForcedCodec = FPlayerForcedCodec;
    config.WantAudio = FAudioDeviceRendering;

    const uint64_t generation = ++FGeneration;
    QPointer<TVideoGrabber> self(this);
    TSourceSink sink;
    // Frames and sound are handled directly on the thread that delivers them. Events are queued to
    // the widget's thread instead, because their handling may destroy the source that sent them.
    sink.Frame = [this](const TVideoFramePtr& f) { HandleFrame(f); };
    sink.Audio = [this](const TAudioChunkPtr& a) { HandleAudio(a); };
    sink.Event = [this, generation](const TSourceEvent& e) {
        QMetaObject::invokeMethod(
            this, [this, generation, e] { HandleSourceEvent(generation, e); }, Qt::QueuedConnection);
    };
    FPreviewStartedRaised = false;
    FReconnecting = false;
    // The previous camera must not receive moves meant for the new one; PTZ is available again
    // once the new source reports se_Ptz.
    FPtz->ClearTarget();
    FSource = std::make_unique<TStreamSource>(config, std::move(sink), FEffects);
    {
        // Taps can be added while no source exists, so the new one is told here what they need,
        // before it starts.
        std::lock_guard lock(FTapMutex);
        FSource->SetWantNative(!FFrameTaps.empty() || !FAudioTaps.empty());
        FSource->SetWantAudio(FAudioDeviceRendering || !FAudioTaps.empty());
    }
    UpdateAudioRenderer();
    // Started last: the sinks may be called from this point on, and the renderer and the tap
    // wishes are already in place.
    FSource->Start();
    update();
    return true;
}

bool TVideoGrabber::StopPreview()
{
    return Stop();
}

bool TVideoGrabber::Stop()
{
    // A running recording is finished first, so that its file is complete and reported now.
    if (FCurrentState == cs_Recording) StopRecording();
    DestroySource();
    FCurrentState = cs_Down;
    update();
    return true;
}

// Leaves FCurrentState alone, since the callers differ: Stop sets it down, while a loss lets the
// handler see the old state first. The source is released before the renderer because its audio
// sink feeds FAudio.
void TVideoGrabber::DestroySource()
{
    ++FGeneration;  // events still queued from the old source are ignored
    FSource.reset();
    FAudio.reset();
    FReconnecting = false;
}

void TVideoGrabber::HandleSourceEvent(uint64_t generation, const TSourceEvent& e)
{
    if (generation != FGeneration) return;
    switch (e.Kind) {
        case TSourceEvent::se_Started:
            // Only the down state moves to preview, so a source that starts while a recording is
            // on does not end the recording state.
            if (FCurrentState == cs_Down) FCurrentState = cs_Preview;
            update();
            // OnPreviewStarted is raised once for each StartPreview, even if the source reports
            // se_Started again.
            if (!FPreviewStartedRaised) {
                FPreviewStartedRaised = true;
                if (OnPreviewStarted) OnPreviewStarted(this);
            }
            break;
        case TSourceEvent::se_Reconnecting:
            FReconnecting = true;
            if (OnDeviceReconnecting) OnDeviceReconnecting(this);
            break;
        case TSourceEvent::se_Reconnected:
            FReconnecting = false;
            if (OnDeviceReconnected) OnDeviceReconnected(this);
            break;
        case TSourceEvent::se_Lost: {
            // The thread has ended; the source goes so that the next StartPreview opens afresh.
            // The handler still sees the state the loss found (it resumes a recording
            // differently from a preview); a preview left without source is down afterwards.
            DestroySource();
            // The handler may call StartPreview or Stop, or delete the grabber. With the number at
            // 3 after the loss, a StartPreview in the handler makes it 5, so the check below
            // leaves the new source's state untouched.
            const uint64_t afterLoss = FGeneration;
            QPointer<TVideoGrabber> self(this);
            if (OnDeviceLost) OnDeviceLost(this);
            if (!self) return;
            if (afterLoss == FGeneration && !FSource && FCurrentState == cs_Preview) FCurrentState = cs_Down;
            update();
            break;
        }
        case TSourceEvent::se_AuthNeeded:
            // The source is gone and a preview is down before the handler runs, so the handler can
            // set a new login and call StartPreview at once. Nothing after the handler touches
            // this object.
            DestroySource();
            if (FCurrentState == cs_Preview) FCurrentState = cs_Down;
            update();
            if (OnAuthenticationNeeded) OnAuthenticationNeeded(this);
            break;
        case TSourceEvent::se_Ptz:
            FPtz->SetTarget(e, FUserName, FPassword, FConnectionTimeoutMs);
            break;
    }
}

namespace {

// A steady clock, so setting the system time does not disturb the one-second test in HandleFrame.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Runs on the source thread and stores the frame first, so that a repaint or a tap that follows
// finds it as the last one.
void TVideoGrabber::HandleFrame(const TVideoFramePtr& frame)
{
    {
        std::lock_guard lock(FStateMutex);
        FLastFrame = frame;
    }
    FMotion->Offer(frame);
    // Converts here only if something was painted within the last second: after a paint 300 ms ago
    // the work is done on this thread and spared the UI, after 5 s it is left undone until
    // somebody asks for the pixels.
    if (SteadyMs() - FLastPaintMs.load(std::memory_order_relaxed) < 1000) frame->EnsurePixels();
    {
        std::lock_guard lock(FTapMutex);
        if (!FFrameTaps.empty()) frame->EnsurePixels();
        // The taps run under the mutex on the source thread, so a slow tap holds up the frames
        // that follow as well as AddFrameTap and RemoveTap.
        for (const auto& [id, tap] : FFrameTaps) tap(frame);
    }
    RequestRepaint();
}

void TVideoGrabber::RequestRepaint()
{
    // One repaint request at a time: a busy UI thread shows fewer frames, it does not queue them.
    if (!FRepaintPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the update, so a frame that arrives from now on posts a request
                // of its own instead of being left unpainted.
                FRepaintPending = false;
                update();
                if (FFullScreenWindow) FFullScreenWindow->update();
            },
            Qt::QueuedConnection);
    }
}

// The taps get the sound whether or not it is played. Their lock is released before FStateMutex is
// taken, because UpdateAudioRenderer nests the two the other way round.
void TVideoGrabber::HandleAudio(const TAudioChunkPtr& chunk)
{
    {
        std::lock_guard lock(FTapMutex);
        for (const auto& [id, tap] : FAudioTaps) tap(chunk);
    }
    std::lock_guard lock(FStateMutex);
    if (FAudio) FAudio->Feed(chunk);
}

void TVideoGrabber::SetAudioDeviceRendering(bool value)
{
    FAudioDeviceRendering = value;
    UpdateAudioRenderer();
}

void TVideoGrabber::UpdateAudioRenderer()
{
    // A renderer exists just while playing is wanted and a source is there, so this must run again
    // after either changes. FStateMutex keeps HandleAudio from feeding a renderer that is being
    // replaced or released.
    const bool want = FAudioDeviceRendering && FSource;
    std::lock_guard lock(FStateMutex);
    if (want && !FAudio)
        FAudio = std::make_unique<TAudioRenderer>();
    else if (!want)
        FAudio.reset();
    if (FSource) {
        std::lock_guard tapLock(FTapMutex);
        // With playing switched off the source must still deliver sound as long as an audio tap is
        // registered.
        FSource->SetWantAudio(FAudioDeviceRendering || !FAudioTaps.empty());
    }
}

// ---- frames ----

TVideoFramePtr TVideoGrabber::LatestFrame() const
{
    // The frame may still be unconverted, which suffices for its size and saves the conversion;
    // callers that need Pixels use LastFrame. It is null until the first frame and stays set after
    // Stop.
    std::lock_guard lock(FStateMutex);
    return FLastFrame;
}

TVideoFramePtr TVideoGrabber::LastFrame() const
{
    TVideoFramePtr f = LatestFrame();
    if (f) f->EnsurePixels();
    return f;
}

int TVideoGrabber::VideoWidth() const
{
    auto f = LatestFrame();
    return f ? f->Width : 0;
}

int TVideoGrabber::VideoHeight() const
{
    auto f = LatestFrame();
    return f ? f->Height : 0;
}

namespace {

// The image does not copy: it points into the frame, so the frame must be converted already and
// must outlive the image.
QImage FrameImage(const TVideoFramePtr& f)
{
    // BGRA bytes are QImage's ARGB32 on a little-endian machine; the alpha byte of
    // decoded pictures is opaque, so RGB32 draws them without blending.
    return QImage(f->Pixels.data(), f->Width, f->Height, f->Stride, QImage::Format_RGB32);
}

}  // namespace

QImage TVideoGrabber::GetLastFrameAsTBitmap(int, bool WithOverlays, int, int, int Width, int Height,
                                            int BitmapColorDepth) const
{
    const TVideoFramePtr f = LastFrame();
    if (!f) return QImage();
    // The copy is needed twice over: the overlays must not be painted into the shared frame, and
    // the result outlives the local pointer to it.
    QImage img = FrameImage(f).copy();
    if (WithOverlays) {
        TOverlaySet overlays;
        {
            // The set is copied under the lock and painted without it, so that painting text and
            // pictures does not hold up other threads that use the overlays.
            std::lock_guard lock(FOverlayMutex);
            overlays = FOverlays;
        }
        QPainter p(&img);
        overlays.Paint(p, img.size(), true, QDateTime::currentDateTime());
    }
    // Scaled after the overlays are painted, so their coordinates stay in video pixels and they
    // shrink with the picture. If either size is zero or negative, the video size is kept.
    if (Width > 0 && Height > 0 && (Width != img.width() || Height != img.height()))
        img = img.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (BitmapColorDepth == 24) img = img.convertToFormat(QImage::Format_RGB888);
    return img;
}

int TVideoGrabber::AddFrameTap(TFrameTap tap)
{
    std::lock_guard lock(FTapMutex);
    // Frame and audio taps draw their numbers from one counter, so a number belongs to one tap and
    // RemoveTap can erase it from both maps without knowing its kind.
    const int id = FNextTapId++;
    FFrameTaps[id] = std::move(tap);
    if (FSource) FSource->SetWantNative(true);
    return id;
}

int TVideoGrabber::AddAudioTap(TAudioTap tap)
{
    std::lock_guard lock(FTapMutex);
    const int id = FNextTapId++;
    FAudioTaps[id] = std::move(tap);
    if (FSource) {
        FSource->SetWantNative(true);
        FSource->SetWantAudio(true);
    }
    return id;
}

void TVideoGrabber::RemoveTap(int id)
{
    // Taps are called under this mutex, so once another thread returns from RemoveTap, the removed
    // tap is not running and will not be called again.
    std::lock_guard lock(FTapMutex);
    FFrameTaps.erase(id);
    FAudioTaps.erase(id);
    // The native pictures are given up just when the last tap of both kinds has gone; the sound
    // then stays on only if it is being played.
    if (FSource && FFrameTaps.empty() && FAudioTaps.empty()) {
        FSource->SetWantNative(false);
        FSource->SetWantAudio(FAudioDeviceRendering);
    }
}

TVideoFramePtr TVideoGrabber::BurnInOverlays(const TVideoFramePtr& frame) const
{
    if (!frame) return frame;
    TOverlaySet overlays;
    {
        std::lock_guard lock(FOverlayMutex);
        // The common case without a matching overlay returns the frame itself and costs neither a
        // copy nor a conversion.
        if (!FOverlays.HasTarget(false)) return frame;
        overlays = FOverlays;
    }
    // Copying a TVideoFrame converts it if needed, so the new frame has its own BGRA bytes and may
    // be painted on while others read the original.
    auto copy = std::make_shared<TVideoFrame>(*frame);
    copy->Native.reset();  // the native picture no longer shows what the copy shows
    // The image wraps the copy's bytes, so painting into it changes copy->Pixels directly and
    // nothing has to be written back.
    QImage img(copy->Pixels.data(), copy->Width, copy->Height, copy->Stride, QImage::Format_RGB32);
    {
        QPainter p(&img);
        overlays.Paint(p, img.size(), false, QDateTime::currentDateTime());
    }
    return copy;
}

// ---- display ----

void TVideoGrabber::SetPanelLook(const TPanelLook& look)
{
    FPanelLook = look;
    setCursor(look.Cursor);
    update();
}

void TVideoGrabber::SetBackgroundColor(const QColor& color)
{
    FBackgroundColor = color;
    update();
}

void TVideoGrabber::SetCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TVideoGrabber::SetDisplayAspectRatio(TAspectRatio value)
{
    FAspectRatio = value;
    update();
}

void TVideoGrabber::SetZoomCoeff(int value)
{
    // 1000 is the natural size. With less, ZoomedSourceRect would reach beyond the edges of the
    // picture.
    FZoomCoeff = std::max(1000, value);
    update();
}

void TVideoGrabber::SetDisplay_Visible(bool value)
{
    FDisplayVisible = value;
    update();
}

int TVideoGrabber::MonitorsCount() const
{
    return static_cast<int>(QGuiApplication::screens().size());
}

void TVideoGrabber::SetDisplay_Monitor(int monitor)
{
    // With three screens 5 becomes 2 and -1 becomes 0; the inner max keeps the range valid even
    // with no screen at all.
    FMonitor = std::clamp(monitor, 0, std::max(0, MonitorsCount() - 1));
    if (FFullScreenWindow) {
        QScreen* screen = QGuiApplication::screens().value(FMonitor);
        if (screen) {
            FFullScreenWindow->setGeometry(screen->geometry());
            FFullScreenWindow->showFullScreen();
        }
    }
}

bool TVideoGrabber::Display_FullScreen() const
{
    return FFullScreenWindow && FFullScreenWindow->isVisible();
}

void TVideoGrabber::SetDisplay_FullScreen(bool value)
{
    if (!value) {
        if (FFullScreenWindow) FFullScreenWindow->close();
        return;
    }
    if (!FFullScreenWindow) FFullScreenWindow = new TFullScreenWindow(this);
    QScreen* screen = QGuiApplication::screens().value(FMonitor);
    // The chosen monitor may have been unplugged since it was set, hence the fallback to the
    // primary one.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        FFullScreenWindow->setGeometry(screen->geometry());
        // A new widget has no window handle until it is first shown or given a native window; then
        // the geometry alone selects the screen.
        if (FFullScreenWindow->windowHandle()) FFullScreenWindow->windowHandle()->setScreen(screen);
    }
    FFullScreenWindow->showFullScreen();
    FFullScreenWindow->activateWindow();
}

// A 1920x1080 picture in a 400x300 cell with margin and border of 5 together: inner is 390x290 at
// (5, 5), the picture shrinks to 390x219, and centring puts it at (5, 40). Without a frame the
// whole inner area is returned.
QRect TVideoGrabber::VideoRectFor(QSize cell) const
{
    const int m = FPanelLook.Margin + FPanelLook.BorderWidth;
    const QRect inner = QRect(QPoint(0, 0), cell).adjusted(m, m, -m, -m);
    const TVideoFramePtr f = LatestFrame();
    if (!f || inner.isEmpty()) return inner;
    if (FAspectRatio == ar_Stretch) return inner;
    QSize s(f->Width, f->Height);
    // This mode never enlarges: a small picture keeps its size and is centred, a larger one is
    // shrunk to fit.
    if (FAspectRatio == ar_NoResize) {
        if (s.width() > inner.width() || s.height() > inner.height())
            s.scale(inner.size(), Qt::KeepAspectRatio);
    } else {
        s.scale(inner.size(), Qt::KeepAspectRatio);
    }
    return QRect(inner.x() + (inner.width() - s.width()) / 2, inner.y() + (inner.height() - s.height()) / 2,
                 s.width(), s.height());
}

QRect TVideoGrabber::VideoRect() const
{
    return VideoRectFor(size());
}

QRectF TVideoGrabber::ZoomedSourceRect() const
{
    const TVideoFramePtr f = LatestFrame();
    if (!f) return QRectF();
    // ZoomCoeff/1000 is the enlargement; the visible part stays centred.
    const double k = 1000.0 / FZoomCoeff;
    // With FZoomCoeff 2000 k is 0.5, so of 1920x1080 the 960x540 at (480, 270) remain visible.
    const double w = f->Width * k, h = f->Height * k;
    return QRectF((f->Width - w) / 2, (f->Height - h) / 2, w, h);
}

bool TVideoGrabber::WidgetToVideo(QPoint p, QPoint& video) const
{
    const TVideoFramePtr f = LatestFrame();
    const QRect r = VideoRect();
    if (!f || r.isEmpty() || !r.contains(p)) return false;
    const QRectF src = ZoomedSourceRect();
    // The half pixel aims at the centre of the widget pixel. Unzoomed, with the picture 390 wide
    // at x = 5 and the video 1920 wide, a click at 200 gives 195.5 * 1920 / 390 = 962.
    const double x = src.x() + (p.x() - r.x() + 0.5) * src.width() / r.width();
    const double y = src.y() + (p.y() - r.y() + 0.5) * src.height() / r.height();
    // The clamp keeps the result a valid pixel index even if rounding reaches the far edge. On the
    // false paths above, video is left unchanged.
    video = QPoint(std::clamp(int(x), 0, f->Width - 1), std::clamp(int(y), 0, f->Height - 1));
    return true;
}

void TVideoGrabber::PaintCell(QPainter& p, QSize cell) const
{
    // HandleFrame reads this stamp to decide whether to convert ahead. RenderCell and the
    // full-screen window pass here too, so they count as viewers.
    FLastPaintMs.store(SteadyMs(), std::memory_order_relaxed);
    const QRect all(QPoint(0, 0), cell);
    p.fillRect(all, FPanelLook.Color);
    if (FPanelLook.BevelOuter != bvNone && cell.width() > 2 && cell.height() > 2) {
        const QColor light = FPanelLook.Color.lighter(160), dark = FPanelLook.Color.darker(200);
        // Raised has light on the top and left and dark on the bottom and right; other bevels swap
        // the two, which makes the cell look sunken.
        const bool raised = FPanelLook.BevelOuter == bvRaised;
        p.setPen(raised ? light : dark);
        p.drawLine(all.topLeft(), all.topRight());
        p.drawLine(all.topLeft(), all.bottomLeft());
        p.setPen(raised ? dark : light);
        p.drawLine(all.bottomLeft(), all.bottomRight());
        p.drawLine(all.topRight(), all.bottomRight());
    }
    const int m = FPanelLook.Margin + FPanelLook.BorderWidth;
    const QRect inner = all.adjusted(m, m, -m, -m);
    p.fillRect(inner, FBackgroundColor);
    const TVideoFramePtr f = LastFrame();
    // The last frame survives Stop, so the state must be tested as well, or a stopped cell would
    // go on showing its old picture.
    const bool showPicture = f && FDisplayVisible && FCurrentState != cs_Down;
    if (showPicture) {
        const QRect target = VideoRectFor(cell);
        const QRectF src = ZoomedSourceRect();
        p.save();
        // The clip keeps overlays that reach beyond the visible part of a zoomed picture off the
        // border.
        p.setClipRect(target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(target), FrameImage(f), src);
        // Overlays in video pixels, through the same mapping as the picture.
        QTransform t;
        // The calls apply to a point in reverse order: subtract the source corner, scale, then
        // move to the target. With source 960x540 at (480, 270) and target 390x219 at (5, 40),
        // video point (960, 540) lands on (200, 149.5).
        t.translate(target.x(), target.y());
        t.scale(target.width() / src.width(), target.height() / src.height());
        t.translate(-src.x(), -src.y());
        // Combined with the painter's present transform rather than replacing it, so the cell
        // keeps its place.
        p.setTransform(t, true);
        TOverlaySet overlays;
        {
            std::lock_guard lock(FOverlayMutex);
            overlays = FOverlays;
        }
        overlays.Paint(p, QSize(f->Width, f->Height), true, QDateTime::currentDateTime());
        p.restore();
    } else if (FPanelLook.ShowCaption && !FCaption.isEmpty()) {
        p.setPen(FPanelLook.FontColor);
        p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, FCaption);
    }
}

QImage TVideoGrabber::RenderCell(QSize s) const
{
    // An empty or invalid size means the widget's present size. The new image is not initialised,
    // which is fine because PaintCell fills all of it.
    if (!s.isValid() || s.isEmpty()) s = size();
    QImage img(s, QImage::Format_RGB32);
    QPainter p(&img);
    PaintCell(p, s);
    return img;
}

void TVideoGrabber::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintCell(p, size());
}

// ---- mouse, keys, drag ----

void TVideoGrabber::MouseVideo(QMouseEvent* e, int kind)
{
    QPoint v;
    // Presses, moves and releases outside the picture, on the border or before the first frame,
    // raise no video event.
    if (!WidgetToVideo(e->position().toPoint(), v)) return;
    const auto& handler = kind == 0 ? OnMouseDown_Video : kind == 1 ? OnMouseMove_Video : OnMouseUp_Video;
    if (handler) handler(this, 0, kind == 1 ? Qt::NoButton : e->button(), e->modifiers(), v.x(), v.y());
}

void TVideoGrabber::mousePressEvent(QMouseEvent* e)
{
    FPressed = true;
    FPressPos = e->position().toPoint();
    // The handler may delete this widget, so the pointer is checked before any member is used
    // again.
    QPointer<TVideoGrabber> self(this);
    MouseVideo(e, 0);
    if (!self) return;
    // A handler may have started a drag already (the grid does on any press).
    if (FDragMode == dmAutomatic && FPressed && e->button() == Qt::LeftButton) BeginDrag(false);
}

void TVideoGrabber::mouseMoveEvent(QMouseEvent* e)
{
    MouseVideo(e, 1);
    if (FDragMode == dmAutomatic && FPressed && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance())
        BeginDrag(true);
}

void TVideoGrabber::mouseReleaseEvent(QMouseEvent* e)
{
    FPressed = false;
    QPointer<TVideoGrabber> self(this);
    MouseVideo(e, 2);
    if (!self) return;
    // Unlike the video event above, this one is raised outside the picture too and reports widget
    // coordinates.
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TVideoGrabber::keyPressEvent(QKeyEvent* e)
{
    // Escape is mapped to character 27 explicitly; keys that produce no text, such as the arrows,
    // have no character and go on to QWidget.
    QChar key = e->key() == Qt::Key_Escape ? QChar(27) : e->text().isEmpty() ? QChar() : e->text().at(0);
    if (key.isNull()) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (OnKeyPress) OnKeyPress(this, key);
    if (e->key() == Qt::Key_Escape && FFullScreenWindow) FFullScreenWindow->close();
}

namespace {
const char* const GrabberMime = "application/x-orvanta-video-grabber";
}

TVideoGrabber* TVideoGrabber::DraggedGrabber(const QMimeData* mime)
{
    // A null result tells the drag handlers below that the drag came from elsewhere, and they
    // refuse it.
    if (!mime || !mime->hasFormat(QString::fromLatin1(GrabberMime))) return nullptr;
    const quintptr address = mime->data(QString::fromLatin1(GrabberMime)).toULongLong();
    // Only a drag that one of ours started in this process carries the format, and the
    // dragged component lives for as long as its drag runs.
    return reinterpret_cast<TVideoGrabber*>(address);
}

void TVideoGrabber::BeginDrag(bool)
{
    if (FDragKind != dkDrag) return;
    // The drag takes over the mouse and the release may never reach this widget, so the press is
    // ended here.
    FPressed = false;
    if (FOnStartDrag) FOnStartDrag(this);
    auto* mime = new QMimeData;
    // The address travels as decimal text, which DraggedGrabber turns back into a pointer.
    mime->setData(QString::fromLatin1(GrabberMime), QByteArray::number(reinterpret_cast<quintptr>(this)));
    QPointer<TVideoGrabber> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // exec runs an event loop of its own and returns when the drag is over. The grabber may have
    // been deleted meanwhile, hence the check before FOnEndDrag, which is told whether the drop
    // was accepted.
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    if (self && FOnEndDrag) FOnEndDrag(this, action != Qt::IgnoreAction);
}

void TVideoGrabber::dragEnterEvent(QDragEnterEvent* e)
{
    TVideoGrabber* source = DraggedGrabber(e->mimeData());
    // Refusal is the default, so without an FOnDragOver handler nothing can be dropped here.
    bool accept = false;
    if (source && FOnDragOver)
        FOnDragOver(this, source, int(e->position().x()), int(e->position().y()), accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TVideoGrabber::dragMoveEvent(QDragMoveEvent* e)
{
    TVideoGrabber* source = DraggedGrabber(e->mimeData());
    // Asked afresh at each move, because the answer may depend on the position within the cell.
    bool accept = false;
    if (source && FOnDragOver)
        FOnDragOver(this, source, int(e->position().x()), int(e->position().y()), accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TVideoGrabber::dropEvent(QDropEvent* e)
{
    TVideoGrabber* source = DraggedGrabber(e->mimeData());
    if (!source) return;
    // Accepting makes exec in the dragging grabber return an action other than Qt::IgnoreAction,
    // so its FOnEndDrag hears of success.
    e->acceptProposedAction();
    if (FOnDragDrop) FOnDragDrop(this, source, int(e->position().x()), int(e->position().y()));
}

// ---- overlays ----

void TVideoGrabber::SetImageOverlay(int slot, const TImageOverlay& overlay)
{
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o = overlay; });
}

TImageOverlay TVideoGrabber::ImageOverlay(int slot) const
{
    std::lock_guard lock(FOverlayMutex);
    // find instead of the index operator, so asking for an unknown slot returns a default overlay
    // and does not create an entry.
    auto it = FOverlays.Images.find(slot);
    return it == FOverlays.Images.end() ? TImageOverlay() : it->second;
}

void TVideoGrabber::SetImageOverlay_Enabled(int slot, bool value)
{
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.Enabled = value; });
}

void TVideoGrabber::SetImageOverlay_Picture(int slot, const QImage& picture)
{
    // A copy: the caller goes on painting its own.
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.Picture = picture.copy(); });
}

void TVideoGrabber::SetImageOverlay_StretchToVideoSize(int slot, bool value)
{
    // The stretch follows the video size at every paint, so telling it again is enough
    // to fit a changed size.
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.StretchToVideoSize = value; });
}

void TVideoGrabber::SetTextOverlay(int slot, const TTextOverlay& overlay)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o = overlay; });
}

TTextOverlay TVideoGrabber::TextOverlay(int slot) const
{
    std::lock_guard lock(FOverlayMutex);
    auto it = FOverlays.Texts.find(slot);
    return it == FOverlays.Texts.end() ? TTextOverlay() : it->second;
}

void TVideoGrabber::SetTextOverlay_Enabled(int slot, bool value)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.Enabled = value; });
}

void TVideoGrabber::SetTextOverlay_String(int slot, const QString& value)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.String = value; });
}

void TVideoGrabber::SetTextOverlay_FontSize(int slot, int value)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.FontSize = std::max(1, value); });
}

void TVideoGrabber::SetTextOverlay_Align(int slot, TTextAlign align, TOverlayPosition position)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) {
        o.Align = align;
        o.Position = position;
    });
}

void TVideoGrabber::SetShapeOverlay(const TShapeOverlay& shape)
{
    {
        std::lock_guard lock(FOverlayMutex);
        // There is one shape for the whole component and no slot, so this replaces the earlier
        // one.
        FOverlays.Shape = shape;
    }
    update();
}

TShapeOverlay TVideoGrabber::ShapeOverlay() const
{
    std::lock_guard lock(FOverlayMutex);
    return FOverlays.Shape;
}

void TVideoGrabber::EffectsChanged()
{
    // Without a source nothing needs to be told: StartPreview hands FEffects to the next one.
    if (FSource) FSource->SetEffects(FEffects);
}

// ---- motion detector ----

void TVideoGrabber::MotionDetector_SetGridSize(int X, int Y)
{
    // The detector belongs to the motion stage, which lives as long as the grabber, so grid and
    // sensitivity outlast a change of source.
    FMotion->FDetector.MotionDetector_SetGridSize(X, Y);
}

QString TVideoGrabber::MotionDetector_Grid() const
{
    return QString::fromStdString(FMotion->FDetector.GridString());
}

void TVideoGrabber::SetMotionDetector_Grid(const QString& grid)
{
    FMotion->FDetector.MotionDetector_Grid(grid.toStdString());
}

void TVideoGrabber::MotionDetector_ResetGlobalSensitivity(int Value)
{
    FMotion->FDetector.MotionDetector_ResetGlobalSensitivity(Value);
}

bool TVideoGrabber::MotionDetector_Enabled() const
{
    return FMotion->FPipeline.MotionDetectorEnabled();
}

void TVideoGrabber::SetMotionDetector_Enabled(bool value)
{
    // HandleFrame offers frames to the stage regardless of this switch; it is held by the
    // pipeline, not by the thread.
    FMotion->FPipeline.SetMotionDetectorEnabled(value);
}

// ---- PTZ ----

void TVideoGrabber::ONVIFPTZStartMove(const QString& PTZType, bool OppositeDirection, int DurationMs,
                                      double SpeedRatio)
{
    // Trimmed and in lower case, so " Pan " is accepted; an unknown axis ends the call without a
    // request. For the speed below, a ratio of 0.5 gives -0.5, or 0.5 in the opposite direction,
    // and 1.7 is cut to 1.
    const QString axis = PTZType.trimmed().toLower();
    // The pad's "normal" directions are down and left; the opposite ones up and right.
    const double speed = std::clamp(SpeedRatio, 0.0, 1.0) * (OppositeDirection ? 1.0 : -1.0);
    double pan = 0, tilt = 0, zoom = 0;
    if (axis == QLatin1String("pan"))
        pan = speed;
    else if (axis == QLatin1String("tilt"))
        tilt = speed;
    else if (axis == QLatin1String("zoom"))
        zoom = speed;
    else
        return;
    const int duration = std::max(0, DurationMs);
    // The call returns before the camera has answered, so a failure reaches the log but not the
    // caller.
    FPtz->Enqueue([pan, tilt, zoom, duration](TOnvifClient& client, const QString& token) {
        if (!client.ContinuousMove(token, pan, tilt, zoom, duration))
            qCInfo(lcMedia) << "PTZ move failed:" << client.LastErrorText();
    });
}

void TVideoGrabber::ONVIFPTZStopMove(const QString& PTZType)
{
    const QString axis = PTZType.trimmed().toLower();
    // Pan and tilt are stopped together whichever of the two is named; zoom is stopped on its own.
    const bool panTilt = axis == QLatin1String("pan") || axis == QLatin1String("tilt");
    const bool zoom = axis == QLatin1String("zoom");
    if (!panTilt && !zoom) return;
    FPtz->Enqueue([panTilt, zoom](TOnvifClient& client, const QString& token) {
        if (!client.Stop(token, panTilt, zoom))
            qCInfo(lcMedia) << "PTZ stop failed:" << client.LastErrorText();
    });
}

bool TVideoGrabber::ONVIFPTZAvailable() const
{
    // Turns true only after the source has reported both a PTZ address and a profile token, so it
    // is still false right after StartPreview.
    return FPtz->Available();
}
