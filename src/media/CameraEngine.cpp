/*
 * Runs one camera's source and turns what it delivers into stored frames, tap and listener calls,
 * sound and engine events. Frames and sound are handled directly on the source thread, through
 * HandleFrame and HandleAudio; source events are posted to the owner's thread, where
 * HandleSourceEvent changes the state and Emit tells the sink and then the named handler.
 * FGeneration ties each posted event to the source that sent it, so events from a closed source
 * are dropped. Settings are plain members that StartPreview copies into the next source. A handler
 * may destroy the engine, so nothing here may touch a member after Emit returns false.
 */
#include "media/CameraEngine.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>

#include "media/AudioRenderer.h"
#include "media/MediaLog.h"
#include "media/MotionStage.h"
#include "media/PtzWorker.h"
#include "media/StreamAddress.h"
#include "media/StreamSource.h"
#include "media/V4L2Devices.h"
#include "net/OnvifClient.h"

// FContext is the first member declared, so it is destroyed last: the motion stage can still call
// Post while it is being destroyed itself. Post is also the stage's way onto the owner's thread,
// which Emit needs.
TCameraEngine::TCameraEngine()
    : FContext(std::make_unique<QObject>()),
      FMotion(std::make_unique<TMotionStage>([this](std::function<void()> job) { Post(std::move(job)); })),
      FPtz(std::make_unique<TPtzWorker>())
{
    FMotion->Pipeline().SetOnMotionDetected(
        [this](double ratio, int x, int y, uint32_t number, int64_t time, bool& capture) {
            // The event is a local that Emit passes by reference, so the sink and the named
            // handler share one CaptureFrame and the later one can overwrite it. The answer is
            // then read from the local, not from an engine member the handler may have destroyed.
            TEngineEvent e;
            e.Kind = TEngineEvent::ee_MotionDetected;
            e.GlobalMotionRatio = ratio;
            e.MaxMotionCellX = x;
            e.MaxMotionCellY = y;
            e.FrameNumber = number;
            e.FrameTime = time;
            Emit(e);
            capture = e.CaptureFrame;
        });
    FMotion->Pipeline().SetOnMotionNotDetected([this](uint32_t number, int64_t time, bool& capture) {
        TEngineEvent e;
        e.Kind = TEngineEvent::ee_MotionNotDetected;
        e.FrameNumber = number;
        e.FrameTime = time;
        Emit(e);
        capture = e.CaptureFrame;
    });
}

TCameraEngine::~TCameraEngine()
{
    // Nothing is raised while the engine goes.
    FDestroying = true;
    FEventSink = nullptr;
    // The source must go here and not with the other members. Members are destroyed in reverse
    // order of declaration, so the tap map, the listener and their mutexes would go before
    // FSource, while its thread could still be calling HandleFrame.
    DestroySource();
}

bool TCameraEngine::Emit(TEngineEvent& event)
{
    // True means that the engine still exists, not that anything was raised; the caller simply
    // carries on.
    if (FDestroying) return true;
    // The guard is a local, so it can still be asked after the engine has gone. It turns null when
    // the engine's destructor deletes FContext.
    QPointer<QObject> alive(FContext.get());
    if (FEventSink) {
        // A copy: the handler may replace the sink or destroy the engine.
        const auto sink = FEventSink;
        sink(event);
        // After the sink has destroyed the engine, the named handlers are gone too, so this
        // returns before RaiseNamedEvent reads them.
        if (alive.isNull()) return false;
    }
    RaiseNamedEvent(event);
    return !alive.isNull();
}

void TCameraEngine::RaiseNamedEvent(TEngineEvent& e)
{
    // Each handler is copied before the call: it may replace itself or destroy the engine.
    auto raise = [](auto handler, auto&&... args) {
        // An unset handler is skipped. Forwarding keeps e.CaptureFrame an lvalue, so the handler's
        // bool reference binds to the event's own field and its answer travels back to the code
        // that raised it.
        if (handler) handler(std::forward<decltype(args)>(args)...);
    };
    switch (e.Kind) {
        case TEngineEvent::ee_StateChanged:
            // Only the sink hears of a state change; it has no named handler.
            break;
        case TEngineEvent::ee_PreviewStarted:
            raise(OnPreviewStarted, this);
            break;
        case TEngineEvent::ee_DeviceLost:
            raise(OnDeviceLost, this);
            break;
        case TEngineEvent::ee_DeviceReconnecting:
            raise(OnDeviceReconnecting, this);
            break;
        case TEngineEvent::ee_DeviceReconnected:
            raise(OnDeviceReconnected, this);
            break;
        case TEngineEvent::ee_AuthenticationNeeded:
            raise(OnAuthenticationNeeded, this);
            break;
        case TEngineEvent::ee_MotionDetected:
            raise(OnMotionDetected, this, e.GlobalMotionRatio, e.MaxMotionCellX, e.MaxMotionCellY, nullptr,
                  e.FrameNumber, e.FrameTime, 0, e.CaptureFrame);
            break;
        case TEngineEvent::ee_MotionNotDetected:
            raise(OnMotionNotDetected, this, nullptr, e.FrameNumber, e.FrameTime, 0, e.CaptureFrame);
            break;
        case TEngineEvent::ee_RecordingStarted:
            raise(OnRecordingStarted, this, e.FileName);
            break;
        case TEngineEvent::ee_RecordingCompleted:
            raise(OnRecordingCompleted, this, e.FileName, e.Success);
            break;
        case TEngineEvent::ee_RecordingFailed:
            raise(OnRecordingFailed, this, e.FileName);
            break;
        case TEngineEvent::ee_FrameCaptureCompleted:
            raise(OnFrameCaptureCompleted, this, e.FileName, e.Success);
            break;
        case TEngineEvent::ee_PlayerStateChanged:
            raise(OnPlayerStateChanged, this, e.OldPlayerState, e.NewPlayerState);
            break;
    }
}

bool TCameraEngine::Emit(TEngineEvent::TKind kind, const QString& error)
{
    TEngineEvent e;
    e.Kind = kind;
    e.Error = error;
    return Emit(e);
}

// The call is queued even when made on the owner's thread, so fn never runs inside Post. Qt drops
// calls still queued for FContext when that object is destroyed, which is why fn may capture the
// engine's plain pointer.
void TCameraEngine::Post(std::function<void()> fn) const
{
    // The release and acquire pair orders the call's captures, made on this thread, before
    // the owning thread runs it, in a way ThreadSanitizer sees: Qt's queue does the same
    // inside its own (uninstrumented) code. The queued call holds the only reference, so the
    // captures are also freed on the owning thread.
    struct TPosted {
        std::function<void()> Fn;
        std::atomic<bool> Ready{false};
    };
    auto posted = std::make_shared<TPosted>();
    posted->Fn = std::move(fn);
    posted->Ready.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(
        FContext.get(),
        [posted = std::move(posted)] {
            // Ready is set before the call is queued, so this test passes each time; it is there
            // for the acquire load, which pairs with the release store above.
            if (posted->Ready.load(std::memory_order_acquire)) posted->Fn();
        },
        Qt::QueuedConnection);
}

void TCameraEngine::SetFrameListener(std::function<void(const TVideoFramePtr&)> listener)
{
    // PublishFrame holds this mutex while the listener runs, and it is not recursive, so a
    // listener must not call SetFrameListener itself.
    std::lock_guard lock(FListenerMutex);
    FFrameListener = std::move(listener);
}

// ---- source settings ----

void TCameraEngine::SetIPCameraSetting(TIPCameraSetting setting, int value)
{
    // Values below 100 ms are raised to 100, so 0 or a negative number cannot switch a timeout
    // off. A source already open keeps the values it was given; StartPreview hands over the new
    // ones.
    if (setting == ips_ConnectionTimeout)
        FConnectionTimeoutMs = std::max(100, value);
    else if (setting == ips_ReceiveTimeout)
        FReceiveTimeoutMs = std::max(100, value);
}

int TCameraEngine::IPCameraSetting(TIPCameraSetting setting) const
{
    return setting == ips_ConnectionTimeout ? FConnectionTimeoutMs : FReceiveTimeoutMs;
}

void TCameraEngine::SetAuthentication(TAuthenticationType, const QString& userName, const QString& password)
{
    // The credentials are read at two moments: when StartPreview fills the source's config, and
    // when a PTZ target arrives from the source. The type argument is ignored.
    FUserName = userName;
    FPassword = password;
}

void TCameraEngine::RefreshDevicesAndCompressorsLists()
{
    // The three lists run in parallel: one index selects a device's name, path and sizes, so they
    // must be cleared and filled together. Sizes are kept as text such as "640x480", which
    // StartPreview splits again.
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
    // The selection is a position in the lists, so it is dropped when the new list is too short:
    // index 2 with two devices left becomes -1.
    if (FVideoDevice >= FDeviceNames.size()) FVideoDevice = -1;
}

void TCameraEngine::SetVideoDevice(int index)
{
    // The range is that of the last refresh. Before the first one the lists are empty and any
    // index is stored as -1.
    FVideoDevice = index >= 0 && index < FDeviceNames.size() ? index : -1;
}

int TCameraEngine::VideoDeviceIndex(const QString& name) const
{
    // Of devices with equal names the first is found, so the second of two identical cameras can
    // only be chosen by its index.
    return static_cast<int>(FDeviceNames.indexOf(name));
}

QStringList TCameraEngine::VideoSizes() const
{
    return FVideoDevice >= 0 && FVideoDevice < FDeviceSizes.size() ? FDeviceSizes[FVideoDevice]
                                                                   : QStringList();
}

// ---- state ----

void TCameraEngine::SetCurrentState(TCurrentState state)
{
    // Raises nothing; the code that sets the state emits its own events.
    FCurrentState = state;
}

bool TCameraEngine::StartPreview()
{
    // An open under way, a preview or a recording that runs: nothing to do.
    if (FSource) return true;
    // There is no source to close at this point, but the call also moves the generation on and
    // drops a leftover sound renderer.
    DestroySource();
    TSourceConfig config;
    if (FVideoSource == vs_VideoCaptureDevice) {
        if (FVideoDevice < 0 || FVideoDevice >= FDevicePaths.size()) return false;
        config.Kind = TSourceConfig::ks_Device;
        config.DevicePath = FDevicePaths[FVideoDevice];
        const QStringList sizes = VideoSizes();
        // With no valid size chosen, -1 included, DeviceSize keeps its default. Otherwise
        // "640x480" splits into 640 and 480; a missing part would read as 0.
        if (FVideoSize >= 0 && FVideoSize < sizes.size()) {
            const QStringList wh = sizes[FVideoSize].split(QLatin1Char('x'));
            config.DeviceSize = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        }
    } else {
        // Both remaining source types come here: the address decides between a test and a network
        // source, not FVideoSource. The options are cut off only to classify the address; the
        // source receives the URL with them.
        if (FIPCameraURL.trimmed().isEmpty()) return false;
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

    // The event callback keeps this number by value. A later start or stop moves FGeneration on,
    // and HandleSourceEvent then recognises what this source still has in the queue as out of
    // date.
    const uint64_t generation = ++FGeneration;
    TSourceSink sink;
    sink.Frame = [this](const TVideoFramePtr& f) { HandleFrame(f); };
    sink.Audio = [this](const TAudioChunkPtr& a) { HandleAudio(a); };
    sink.Event = [this, generation](const TSourceEvent& e) {
        Post([this, generation, e] { HandleSourceEvent(generation, e); });
    };
    FPreviewStartedRaised = false;
    FReconnecting = false;
    FPtz->ClearTarget();
    FSource = std::make_unique<TStreamSource>(config, std::move(sink), FEffects);
    {
        // Taps may have been added while no source existed, so the new source is told here what
        // they need. Any tap asks for native data; sound is wanted for an audio tap or for playing
        // it.
        std::lock_guard lock(FTapMutex);
        FSource->SetWantNative(!FFrameTaps.empty() || !FAudioTaps.empty());
        FSource->SetWantAudio(FAudioDeviceRendering || !FAudioTaps.empty());
    }
    // The renderer is made before the source starts, so that the first piece of sound already
    // finds it.
    UpdateAudioRenderer();
    // Starting comes last because frames and sound may arrive on the source thread from here on.
    // Returning true means that the open has begun; success or failure follows as an event.
    FSource->Start();
    Emit(TEngineEvent::ee_StateChanged);
    return true;
}

bool TCameraEngine::StopPreview()
{
    return Stop();
}

bool TCameraEngine::Stop()
{
    // A running recording is finished first, so that its file is complete and reported now.
    if (FCurrentState == cs_Recording) StopRecording();
    // The source is closed and the state set before the event goes out, so a handler sees cs_Down
    // and may start again or destroy the engine: no member is touched after the Emit.
    DestroySource();
    FCurrentState = cs_Down;
    Emit(TEngineEvent::ee_StateChanged);
    return true;
}

void TCameraEngine::DestroySource()
{
    // The number moves before the source is closed, so events it posts while closing are ignored
    // as well. A source started as 6 finds 7 here, and its queued se_Started is dropped.
    // FLastFrame is not cleared, so the last picture can still be read after a stop.
    ++FGeneration;  // events still queued from the old source are ignored
    FSource.reset();
    FAudio.reset();
    FReconnecting = false;
}

void TCameraEngine::HandleSourceEvent(uint64_t generation, const TSourceEvent& e)
{
    if (generation != FGeneration) return;
    switch (e.Kind) {
        case TSourceEvent::se_Started:
            // Only cs_Down becomes cs_Preview. A recording whose source was opened again stays
            // cs_Recording.
            if (FCurrentState == cs_Down) FCurrentState = cs_Preview;
            if (!Emit(TEngineEvent::ee_StateChanged)) return;
            // The flag is cleared only by StartPreview, so a further se_Started from the same
            // source does not announce the preview twice.
            if (!FPreviewStartedRaised) {
                FPreviewStartedRaised = true;
                Emit(TEngineEvent::ee_PreviewStarted);
            }
            break;
        case TSourceEvent::se_Reconnecting:
            FReconnecting = true;
            Emit(TEngineEvent::ee_DeviceReconnecting, e.Text);
            break;
        case TSourceEvent::se_Reconnected:
            FReconnecting = false;
            Emit(TEngineEvent::ee_DeviceReconnected);
            break;
        case TSourceEvent::se_Lost: {
            // The thread has ended; the source goes so that the next StartPreview opens afresh.
            // The handler still sees the state the loss found (it resumes a recording
            // differently from a preview); a preview left without source is down afterwards.
            DestroySource();
            // This tells whether the handler opened a new source. Say the loss left 7: a
            // StartPreview in the handler makes it 8 in DestroySource and 9 for the new source,
            // and the state is then left to that one. If the handler did nothing, 7 still matches
            // and a preview goes to cs_Down.
            const uint64_t afterLoss = FGeneration;
            if (!Emit(TEngineEvent::ee_DeviceLost, e.Text)) return;
            if (afterLoss == FGeneration && !FSource && FCurrentState == cs_Preview) FCurrentState = cs_Down;
            Emit(TEngineEvent::ee_StateChanged);
            break;
        }
        case TSourceEvent::se_AuthNeeded:
            DestroySource();
            // Unlike after a loss, the state goes down before the handlers run, so they find a
            // preview already at cs_Down and can set new credentials and call StartPreview at
            // once. A recording keeps its state.
            if (FCurrentState == cs_Preview) FCurrentState = cs_Down;
            if (!Emit(TEngineEvent::ee_StateChanged)) return;
            Emit(TEngineEvent::ee_AuthenticationNeeded, e.Text);
            break;
        case TSourceEvent::se_Ptz:
            // The PTZ worker gets the credentials and timeout as they are set now, which may
            // differ from those the source was opened with.
            FPtz->SetTarget(e.PtzUrl, e.ProfileToken, e.ClockOffsetMs, FUserName, FPassword,
                            FConnectionTimeoutMs);
            break;
    }
}

void TCameraEngine::PublishFrame(const TVideoFramePtr& frame)
{
    {
        // The frame is stored before the listener hears of it, so a listener that asks for the
        // latest frame gets this one or a newer one. The state lock is released first, because
        // LatestFrame takes it again.
        std::lock_guard lock(FStateMutex);
        FLastFrame = frame;
    }
    std::lock_guard lock(FListenerMutex);
    if (FFrameListener) FFrameListener(frame);
}

void TCameraEngine::HandleFrame(const TVideoFramePtr& frame)
{
    FMotion->Offer(frame);
    {
        // The lock is held while the taps run, which is what makes RemoveTap wait for them. A tap
        // must therefore not add or remove taps itself: the mutex is not recursive.
        std::lock_guard lock(FTapMutex);
        // Conversion is paid for here only when a tap needs the pixels; otherwise it is left to
        // whoever calls LastFrame.
        if (!FFrameTaps.empty()) frame->EnsurePixels();
        for (const auto& [id, tap] : FFrameTaps) tap(frame);
    }
    PublishFrame(frame);
}

void TCameraEngine::HandleAudio(const TAudioChunkPtr& chunk)
{
    {
        // The tap lock is released before the state lock is taken. UpdateAudioRenderer takes the
        // state lock first and then the tap lock, so holding both here in the opposite order could
        // deadlock.
        std::lock_guard lock(FTapMutex);
        for (const auto& [id, tap] : FAudioTaps) tap(chunk);
    }
    std::lock_guard lock(FStateMutex);
    if (FAudio) FAudio->Feed(chunk);
}

void TCameraEngine::SetAudioDeviceRendering(bool value)
{
    FAudioDeviceRendering = value;
    UpdateAudioRenderer();
}

void TCameraEngine::UpdateAudioRenderer()
{
    // The renderer exists only while sound is switched on and there is a source. Switching sound
    // off drops the renderer, but the source goes on delivering sound as long as an audio tap is
    // present.
    const bool want = FAudioDeviceRendering && FSource;
    std::lock_guard lock(FStateMutex);
    if (want && !FAudio)
        FAudio = std::make_unique<TAudioRenderer>();
    else if (!want)
        FAudio.reset();
    if (FSource) {
        std::lock_guard tapLock(FTapMutex);
        FSource->SetWantAudio(FAudioDeviceRendering || !FAudioTaps.empty());
    }
}

// ---- frames ----

TVideoFramePtr TCameraEngine::LatestFrame() const
{
    std::lock_guard lock(FStateMutex);
    return FLastFrame;
}

TVideoFramePtr TCameraEngine::LastFrame() const
{
    // The conversion runs after LatestFrame has released the state lock, so a slow one does not
    // hold up the source thread in PublishFrame.
    TVideoFramePtr f = LatestFrame();
    if (f) f->EnsurePixels();
    return f;
}

int TCameraEngine::VideoWidth() const
{
    auto f = LatestFrame();
    return f ? f->Width : 0;
}

int TCameraEngine::VideoHeight() const
{
    auto f = LatestFrame();
    return f ? f->Height : 0;
}

QImage TCameraEngine::GetLastFrameAsTBitmap(int, bool WithOverlays, int, int, int Width, int Height,
                                            int BitmapColorDepth) const
{
    // The buffer index, Left and Top are ignored. The QImage is first laid over the frame's bytes
    // without owning them; copy() gives it its own, so the result outlives the frame and the
    // overlays are not painted into a picture that others share.
    const TVideoFramePtr f = LastFrame();
    if (!f) return QImage();
    // BGRA bytes are QImage's RGB32 on a little-endian machine.
    QImage img = QImage(f->Pixels.data(), f->Width, f->Height, f->Stride, QImage::Format_RGB32).copy();
    if (WithOverlays) {
        const TOverlaySet overlays = Overlays();
        // The painter ends with this block, as it must before img is replaced by a scaled or
        // converted picture.
        QPainter p(&img);
        overlays.Paint(p, img.size(), true, QDateTime::currentDateTime());
    }
    // Scaling follows the overlays, so they shrink or grow with the picture. Both sides must be
    // given: 320 by 0 keeps the frame's size. The shape is not kept: 1920x1080 asked for as
    // 400x400 comes out squeezed.
    if (Width > 0 && Height > 0 && (Width != img.width() || Height != img.height()))
        img = img.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Only 24 changes the format; any other depth, 0 included, leaves 32 bits per pixel.
    if (BitmapColorDepth == 24) img = img.convertToFormat(QImage::Format_RGB888);
    return img;
}

int TCameraEngine::AddFrameTap(TFrameTap tap)
{
    std::lock_guard lock(FTapMutex);
    // Frame and audio taps draw on one counter, so a number is in at most one of the two maps and
    // RemoveTap can erase it from both without asking which kind it was.
    const int id = FNextTapId++;
    FFrameTaps[id] = std::move(tap);
    if (FSource) FSource->SetWantNative(true);
    return id;
}

int TCameraEngine::AddAudioTap(TAudioTap tap)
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

void TCameraEngine::RemoveTap(int id)
{
    std::lock_guard lock(FTapMutex);
    FFrameTaps.erase(id);
    FAudioTaps.erase(id);
    // The demands on the source are lowered only when the last tap of either kind has gone; with
    // one left they stay as they were. Sound is then still wanted if it is being played. An
    // unknown id erases nothing.
    if (FSource && FFrameTaps.empty() && FAudioTaps.empty()) {
        FSource->SetWantNative(false);
        FSource->SetWantAudio(FAudioDeviceRendering);
    }
}

TVideoFramePtr TCameraEngine::BurnInOverlays(const TVideoFramePtr& frame) const
{
    // EnsurePixels is not called here, so the caller must pass a converted frame, such as a tap
    // receives or LastFrame returns. The result may be the very frame passed in, so treat it as
    // shared.
    if (!frame) return frame;
    TOverlaySet overlays;
    {
        std::lock_guard lock(FOverlayMutex);
        if (!FOverlays.HasTarget(false)) return frame;
        // The overlays are copied so that painting runs without the lock and a change on the
        // owner's thread need not wait for it.
        overlays = FOverlays;
    }
    auto copy = std::make_shared<TVideoFrame>(*frame);
    copy->Native.reset();  // the native picture no longer shows what the copy shows
    // This image only wraps the copy's bytes, so what is painted lands in the copied frame itself.
    QImage img(copy->Pixels.data(), copy->Width, copy->Height, copy->Stride, QImage::Format_RGB32);
    {
        QPainter p(&img);
        overlays.Paint(p, img.size(), false, QDateTime::currentDateTime());
    }
    return copy;
}

// ---- overlays ----

TOverlaySet TCameraEngine::Overlays() const
{
    std::lock_guard lock(FOverlayMutex);
    return FOverlays;
}

void TCameraEngine::SetImageOverlay(int slot, const TImageOverlay& overlay)
{
    // EditOverlay makes a slot that does not exist yet, so setting a single property, Enabled for
    // instance, on a new slot starts from a default overlay.
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o = overlay; });
}

TImageOverlay TCameraEngine::ImageOverlay(int slot) const
{
    std::lock_guard lock(FOverlayMutex);
    // Looked up with find, not by index, so that asking for an unused slot returns a default
    // overlay without creating one.
    auto it = FOverlays.Images.find(slot);
    return it == FOverlays.Images.end() ? TImageOverlay() : it->second;
}

void TCameraEngine::SetImageOverlay_Enabled(int slot, bool value)
{
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.Enabled = value; });
}

void TCameraEngine::SetImageOverlay_Picture(int slot, const QImage& picture)
{
    // A copy: the caller goes on painting its own.
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.Picture = picture.copy(); });
}

void TCameraEngine::SetImageOverlay_StretchToVideoSize(int slot, bool value)
{
    // The stretch follows the video size at every paint, so telling it again is enough
    // to fit a changed size.
    EditOverlay(FOverlays.Images, slot, [&](auto& o) { o.StretchToVideoSize = value; });
}

void TCameraEngine::SetTextOverlay(int slot, const TTextOverlay& overlay)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o = overlay; });
}

TTextOverlay TCameraEngine::TextOverlay(int slot) const
{
    std::lock_guard lock(FOverlayMutex);
    auto it = FOverlays.Texts.find(slot);
    return it == FOverlays.Texts.end() ? TTextOverlay() : it->second;
}

void TCameraEngine::SetTextOverlay_Enabled(int slot, bool value)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.Enabled = value; });
}

void TCameraEngine::SetTextOverlay_String(int slot, const QString& value)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.String = value; });
}

void TCameraEngine::SetTextOverlay_FontSize(int slot, int value)
{
    // At least 1: a size of 0 or below is stored as 1.
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) { o.FontSize = std::max(1, value); });
}

void TCameraEngine::SetTextOverlay_Align(int slot, TTextAlign align, TOverlayPosition position)
{
    EditOverlay(FOverlays.Texts, slot, [&](auto& o) {
        o.Align = align;
        o.Position = position;
    });
}

void TCameraEngine::SetShapeOverlay(const TShapeOverlay& shape)
{
    {
        // The lock ends with this block, before the event: a handler that repaints calls Overlays,
        // which takes the same mutex.
        std::lock_guard lock(FOverlayMutex);
        FOverlays.Shape = shape;
    }
    Emit(TEngineEvent::ee_StateChanged);
}

TShapeOverlay TCameraEngine::ShapeOverlay() const
{
    std::lock_guard lock(FOverlayMutex);
    return FOverlays.Shape;
}

void TCameraEngine::EffectsChanged()
{
    // With no source the effects just stay in FEffects, which StartPreview passes to the next one.
    if (FSource) FSource->SetEffects(FEffects);
}

// ---- motion detector ----

void TCameraEngine::MotionDetector_SetGridSize(int X, int Y)
{
    FMotion->Detector().MotionDetector_SetGridSize(X, Y);
}

QString TCameraEngine::MotionDetector_Grid() const
{
    return QString::fromStdString(FMotion->Detector().GridString());
}

void TCameraEngine::SetMotionDetector_Grid(const QString& grid)
{
    FMotion->Detector().MotionDetector_Grid(grid.toStdString());
}

void TCameraEngine::MotionDetector_ResetGlobalSensitivity(int Value)
{
    FMotion->Detector().MotionDetector_ResetGlobalSensitivity(Value);
}

uint64_t TCameraEngine::MotionFramesSkipped() const
{
    return FMotion->SkippedFrames();
}

bool TCameraEngine::MotionDetector_Enabled() const
{
    return FMotion->Pipeline().MotionDetectorEnabled();
}

void TCameraEngine::SetMotionDetector_Enabled(bool value)
{
    FMotion->Pipeline().SetMotionDetectorEnabled(value);
}

// ---- PTZ ----

void TCameraEngine::ONVIFPTZStartMove(const QString& PTZType, bool OppositeDirection, int DurationMs,
                                      double SpeedRatio)
{
    // Case and outer spaces do not matter, so " Pan " works; any other axis name is ignored
    // without an event. The sign carries the direction: a ratio of 0.5 gives -0.5, or 0.5 with
    // OppositeDirection, and 1.7 is first cut to 1.0.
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
    // The job runs later on the PTZ thread, so it captures plain values and nothing of the engine;
    // the worker supplies the client and the profile token. A failure is only logged.
    FPtz->Enqueue([pan, tilt, zoom, duration](TOnvifClient& client, const QString& token) {
        if (!client.ContinuousMove(token, pan, tilt, zoom, duration))
            qCInfo(lcMedia) << "PTZ move failed:" << client.LastErrorText();
    });
}

void TCameraEngine::ONVIFPTZStopMove(const QString& PTZType)
{
    const QString axis = PTZType.trimmed().toLower();
    // Pan and tilt share one flag in the stop request, so stopping either stops both; zoom is
    // stopped separately.
    const bool panTilt = axis == QLatin1String("pan") || axis == QLatin1String("tilt");
    const bool zoom = axis == QLatin1String("zoom");
    if (!panTilt && !zoom) return;
    FPtz->Enqueue([panTilt, zoom](TOnvifClient& client, const QString& token) {
        if (!client.Stop(token, panTilt, zoom))
            qCInfo(lcMedia) << "PTZ stop failed:" << client.LastErrorText();
    });
}

bool TCameraEngine::ONVIFPTZAvailable() const
{
    // The target arrives with se_Ptz and is cleared by the next StartPreview; Stop itself does not
    // clear it.
    return FPtz->Available();
}
