/*
 * Gives each camera its video engine and keeps it connected. GrabberCreate builds the engine, its
 * grid cell, overlays and timers and then applies the stored settings; GrabberConnect chooses the
 * source and GrabberPlay starts the picture. When the source is lost, the engine's events lead to
 * OnLoss, which stops the engine and starts TimerReconnect; its handler retries until
 * VGOnPreviewStarted switches the timer off. ReconnectionUnderWay and
 * StartRecordingAfterReconnection carry the state between these steps.
 */
#include "cameras/CameraConnection.h"

#include "cameras/IPCamAddress.h"
#include "core/Log.h"
#include "motion/MotionMasks.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

// The minutes are nn here, because mm is the month.
const char* const kTimeStampPattern = "%sys_time[dd/mm/yy hh:nn:ss]%";

namespace {
// A lost camera is tried again this often.
constexpr int kReconnectIntervalMs = 10000;

QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

// The format is translated before the title goes in, so the lookup sees the fixed text and not a
// camera's name.
QString WithTitle(const TProgramServices& services, const char* format, const QString& title)
{
    return Tr(services, format).replace(QStringLiteral("%s"), title);
}

// False as long as no main window is set, so timers that fire during the start-up are not held
// back.
bool IsClosing(const TAppContext& app)
{
    return app.MainForm && app.MainForm->IsClosing;
}

// Transparent colour 0 is black, the background of the icon files, so only the drawn shape shows.
// Nothing here switches the overlay on.
TImageOverlay IconOverlay(const QImage& picture, TOverlayPosition position)
{
    TImageOverlay o;
    o.Picture = picture;
    o.Position = position;
    o.Width = 64;
    o.Height = 64;
    o.UseTransparentColor = true;
    o.TransparentColor = 0;
    o.AlphaBlend = true;
    o.AlphaBlendValue = 170;
    o.TargetDisplay = OverlayTarget_LiveOnly;
    return o;
}

// Sets the look only; the text and the enabled state are left to GrabberUpdateSettings and the
// other users of the slot.
TTextOverlay TextSlot(const QString& font, int size, const QColor& color, TTextAlign align,
                      TOverlayPosition position, int target)
{
    TTextOverlay t;
    t.FontName = font;
    t.FontSize = size;
    t.Bold = true;
    t.FontColor = color;
    t.Shadow = true;
    t.ShadowColor = Qt::black;
    t.HighResFont = true;
    t.Align = align;
    t.Position = position;
    t.TargetDisplay = target;
    return t;
}

// Wraps a camera timer handler in the busy-flag rule.
void ConnectTimer(const TAppContext& app, TCameraTimer* timer, std::function<void(TCameraTimer*)> handler)
{
    // The timer is also the context object, so the connection ends with it. IsClosing is asked at
    // each tick, not once at connection time; app is held by reference and must outlive the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [&app, timer, handler = std::move(handler)] {
        RunTimerHandler(timer, IsClosing(app), [&] { handler(timer); });
    });
}

// Draws the grid string into the camera's mask picture (cells the string does
// not reach keep what they showed).
void DrawMaskFromGrid(const QString& grid, bool privacy, QImage& picture)
{
    orvanta::motion::TMaskBitmap bitmap(picture.width(), picture.height());
    // The conversion guarantees 32 bits per pixel, which the cast to uint32_t below relies on. The
    // old pixels are copied in first because the grid functions may leave cells untouched.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height; ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y)), bitmap.Width,
                    bitmap.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.Width);
    const std::string text = grid.toStdString();
    if (privacy)
        orvanta::motion::GridToPrivacyMask(text, bitmap);
    else
        orvanta::motion::GridToDetectionMask(text, bitmap);
    QImage out(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height; ++y)
        std::copy_n(bitmap.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.Width, bitmap.Width,
                    reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    // The picture is replaced by a new image, so an overlay that was given the old one does not
    // change. Callers must pass it on with SetImageOverlay_Picture.
    picture = out;
}
}  // namespace

QString GetCameraStreamURL(const TCamera& c)
{
    return GetCameraStreamURL(TIPCamAddressFields{c.ipcam_IP, c.ipcam_Port, c.ipcam_StreamURL, c.ipcam_prefix,
                                                  c.ipcam_Username, c.ipcam_Password});
}

TCameraConnection::TCameraConnection(TAppContext& app) : FApp(app) {}

QString TCameraConnection::Tr(const char* text) const
{
    // The :: is needed: a plain Tr would find this member again instead of the free function.
    return ::Tr(FApp, text);
}

QString TCameraConnection::WithTitle(const char* format, const QString& title) const
{
    return ::WithTitle(FApp, format, title);
}

// A missing or unreadable file gives a null image and no message.
QImage TCameraConnection::LoadOverlayPicture(const QString& fileName) const
{
    const QString path = FApp.ProgramFolder + QLatin1Char('/') + fileName;
    QImage picture;
    if (QFileInfo::exists(path)) picture.load(path);
    return picture;
}

TCamera* TCameraConnection::CameraOfGrabber(const TCameraEngine* grabber) const
{
    // Without this check a null pointer would match the first camera that has no engine.
    if (!grabber) return nullptr;
    for (const auto& c : FApp.CameraList)
        if (c->Grabber.get() == grabber) return c.get();
    return nullptr;
}

// Once the engine exists, a failure leaves it in camera.Grabber with whatever was set up so far,
// and the error is shown rather than thrown. The handlers hold the camera by reference, so the
// TCamera object must stay at its address as long as its engine and timers live. A negative ACol
// means that there is no stored cell to go to.
void TCameraConnection::GrabberCreate(TCamera& camera, int ACol, int ARow)
{
    TAppContext& app = FApp;
    try {
        // The engine, then its cell in the grid: its first free cell, then its stored cell.
        // A full grid is reported once the engine is complete, so that the camera can still
        // be selected and removed once a larger layout gives it a cell. The grid's cell
        // carries what is the window's: its look, dragging, mouse and keys.
        camera.Grabber = std::make_unique<TCameraEngine>();
        // Without a grid, placed is false too, and the creation ends in the same error as with a
        // full grid.
        const bool placed = app.Grid && app.Grid->Place(camera, -1, -1);
        int col = -1, row = -1;
        // Example: the first free cell is (0, 0) and the stored one is (2, 1). The camera leaves
        // (0, 0) and tries (2, 1); had it landed on (2, 1) at once, nothing would move.
        if (placed && ACol >= 0 && app.Grid->CellOf(camera, col, row) && (col != ACol || row != ARow)) {
            // Only into a free cell: no other camera is moved.
            app.Grid->Remove(camera);
            // The camera has just given up its cell, so when the stored one is refused it must be
            // placed again. The cell it left is free, so there is room for it.
            if (!app.Grid->Place(camera, ACol, ARow)) app.Grid->Place(camera, -1, -1);
        }

        // The engine's events that the connection handles.
        TCameraEngine* g = camera.Grabber.get();
        g->OnAuthenticationNeeded = [this, &camera](TCameraEngine*) { VGOnAuthenticationNeeded(camera); };
        g->OnDeviceLost = [this, &camera](TCameraEngine*) { VGOnDeviceLost(camera); };
        g->OnDeviceReconnecting = [this, &camera](TCameraEngine*) { VGOnDeviceReconnecting(camera); };
        g->OnDeviceReconnected = [this, &camera](TCameraEngine*) { VGOnDeviceReconnected(camera); };
        g->OnPreviewStarted = [this, &camera](TCameraEngine*) { VGOnPreviewStarted(camera); };
        g->OnRecordingFailed = [this, &camera](TCameraEngine*, const QString& file) {
            VGOnRecordingFailed(camera, file);
        };

        // The radar, timer and recording icons, disabled until monitoring or recording shows them.
        g->SetImageOverlay(ovRadar,
                           IconOverlay(LoadOverlayPicture(QStringLiteral("radar.png")), op_LeftBottom));
        g->SetImageOverlay(ovTimer,
                           IconOverlay(LoadOverlayPicture(QStringLiteral("timer.png")), op_LeftBottom));
        g->SetImageOverlay(ovRec, IconOverlay(LoadOverlayPicture(QStringLiteral("rec.png")), op_LeftTop));

        // The detection and privacy mask pictures: the detection mask shows on the live picture
        // only, the privacy mask is burned into every output.
        camera.detector_MaskDetectionBitmapOverlay = std::make_unique<QImage>(320, 240, QImage::Format_RGB32);
        // Black is the overlay's transparent colour, so a mask that has not been drawn yet covers
        // nothing.
        camera.detector_MaskDetectionBitmapOverlay->fill(Qt::black);
        TImageOverlay detection;
        detection.Picture = *camera.detector_MaskDetectionBitmapOverlay;
        detection.StretchToVideoSize = true;
        detection.UseTransparentColor = true;
        detection.TransparentColor = 0;
        detection.AlphaBlend = true;
        detection.AlphaBlendValue = 170;
        detection.TargetDisplay = OverlayTarget_LiveOnly;
        g->SetImageOverlay(ovDetectionMask, detection);
        // The same 320 x 240 as the mask pictures.
        g->MotionDetector_SetGridSize(320, 240);
        camera.PTZCommandIsSendingNow = false;
        camera.PossibleFalseAlertDateTime = 0;
        camera.detector_MaskPrivacyBitmapOverlay = std::make_unique<QImage>(320, 240, QImage::Format_RGB32);
        camera.detector_MaskPrivacyBitmapOverlay->fill(Qt::black);
        // The copy keeps the stretching and the transparent black. Only the blending changes: the
        // privacy mask must hide what is under it, so it is fully opaque.
        TImageOverlay privacy = detection;
        privacy.Picture = *camera.detector_MaskPrivacyBitmapOverlay;
        privacy.AlphaBlend = false;
        privacy.AlphaBlendValue = 255;
        privacy.TargetDisplay = OverlayTarget_Everywhere;
        g->SetImageOverlay(ovPrivacyMask, privacy);

        // The title, time stamp and alert text slots, disabled until the settings enable them.
        g->SetTextOverlay(0, TTextOverlay{});
        TTextOverlay title =
            TextSlot(QStringLiteral("Arial"), 14, Qt::white, ta_Center, op_CenterTop, OverlayTarget_LiveOnly);
        title.Top = 5;
        g->SetTextOverlay(txTitle, title);
        g->SetTextOverlay(txTimeStamp, TextSlot(QStringLiteral("Courier New"), 24, Qt::white, ta_Left,
                                                op_LeftTop, OverlayTarget_Everywhere));
        g->SetTextOverlay(txAlert, TextSlot(QStringLiteral("Courier New"), 18, Qt::red, ta_Center, op_Center,
                                            OverlayTarget_LiveOnly));

        // The eight timers; only the monitoring and recording trigger runs from the start.
        camera.Snapshot_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.Video_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.TimerReconnect = std::make_unique<TCameraTimer>(kReconnectIntervalMs, false);
        // The only timer whose handler is connected here. The others are merely created, so that
        // the modules called through OnGrabberCreated find them.
        ConnectTimer(FApp, camera.TimerReconnect.get(),
                     [this, &camera](TCameraTimer* t) { TimerReconnectOnTimer(camera, t); });
        camera.StartRecordingAfterReconnection = false;
        g->SetMotionDetector_Enabled(false);
        camera.MonitoringAndRecordingTriggerTimer = std::make_unique<TCameraTimer>(1000, true);
        camera.IsMonitoringScheduledNow = false;
        camera.Email_Timer =
            std::make_unique<TCameraTimer>(camera.recording_TakeSnapshotsInterval_sec + 1, false);
        camera.SMS_Timer =
            std::make_unique<TCameraTimer>(camera.recording_TakeSnapshotsInterval_sec + 1, false);
        camera.MonitoringStarter = std::make_unique<TCameraTimer>(1000, false);
        camera.Email_InitialListOfSnapshots = std::make_unique<QStringList>();
        camera.RecordingStartDateTime = 0;
        camera.ZoomTimer = std::make_unique<TCameraTimer>(200, false);
        // Comes after the timers and overlays, since the modules attach themselves to a finished
        // camera. It also runs for a camera that got no cell.
        if (OnGrabberCreated) OnGrabberCreated(camera);
        // Caught just below. The engine stays in place, but GrabberConnect refuses it until the
        // grid has a cell for it.
        if (!placed) throw std::runtime_error("the camera grid has no free cell");
    } catch (const std::exception& e) {
        qCWarning(lcCore, "creating the component of \"%s\" failed: %s", qUtf8Printable(camera.CustomTitle),
                  e.what());
        FApp.ShowError(WithTitle("Could not create the Capture component of camera %s", camera.CustomTitle),
                       true);
    }
    // Runs after a failure as well. If not even the engine could be created, this call reports an
    // error of its own.
    GrabberUpdateSettings(camera);
}

// Used at creation and by RefreshCamera, so each setting is written in both directions, on and
// off, and nothing from earlier settings lingers. An exception skips the remaining settings, is
// reported and does not reach the caller.
void TCameraConnection::GrabberUpdateSettings(TCamera& camera)
{
    try {
        // Sends a missing engine down the same error path as a failing setting.
        if (!camera.Grabber) throw std::runtime_error("no component");
        TCameraEngine* g = camera.Grabber.get();
        // The picture effects, as stored.
        TVideoEffects fx;
        fx.Brightness = camera.effects_Brightness;
        fx.Contrast = camera.effects_Contrast;
        fx.Deinterlacing = camera.effects_Deinterlacing;
        fx.FlipHorizontal = camera.effects_Other_FlipHorizontal;
        fx.FlipVertical = camera.effects_Other_FlipVertical;
        fx.Hue = camera.effects_Hue;
        fx.InvertColors = camera.effects_Other_InvertColors;
        fx.Pixellization = camera.effects_Pixellization;
        fx.Saturation = camera.effects_Saturation;
        fx.Rotation = camera.effects_Rotation;
        fx.GrayScale = camera.effects_Other_Grayscale;
        g->SetVideoProcessing(fx);

        // Title and time stamp; an unknown location keeps the alignment it had.
        g->SetTextOverlay_String(txTitle, camera.CustomTitle);
        g->SetTextOverlay_FontSize(txTimeStamp, camera.recording_DisplayTimeSize);
        g->SetTextOverlay_String(txTimeStamp, QString::fromLatin1(kTimeStampPattern));
        g->SetTextOverlay_Enabled(txTimeStamp, camera.recording_DisplayTime);
        switch (camera.recording_DisplayTimeLocation) {
            case TCamera::kTimeStampLeftTop:
                g->SetTextOverlay_Align(txTimeStamp, ta_Left, op_LeftTop);
                break;
            case TCamera::kTimeStampRightTop:
                g->SetTextOverlay_Align(txTimeStamp, ta_Right, op_RightTop);
                break;
            case TCamera::kTimeStampRightBottom:
                g->SetTextOverlay_Align(txTimeStamp, ta_Right, op_RightBottom);
                break;
            case TCamera::kTimeStampLeftBottom:
                g->SetTextOverlay_Align(txTimeStamp, ta_Left, op_LeftBottom);
                break;
            default:
                break;  // an unknown location keeps the alignment it had
        }

        // The detection mask when it is in force, else one sensitivity over the whole picture.
        if (camera.detector_MaskDetectionEnabled) {
            // The grid string drives the detection; the picture drawn from it is only for the eye.
            // With detector_ShowMaskArea off, the mask is still in force but not visible.
            g->SetMotionDetector_Grid(camera.detector_MaskDetectionGrid);
            DrawMaskFromGrid(camera.detector_MaskDetectionGrid, false,
                             *camera.detector_MaskDetectionBitmapOverlay);
            g->SetImageOverlay_Picture(ovDetectionMask, *camera.detector_MaskDetectionBitmapOverlay);
            g->SetImageOverlay_Enabled(ovDetectionMask, camera.detector_ShowMaskArea);
        } else {
            // Takes the place of the grid, so that a mask that was switched off no longer limits
            // the detection.
            g->MotionDetector_ResetGlobalSensitivity(camera.detector_Sensitivity);
            g->SetImageOverlay_Enabled(ovDetectionMask, false);
        }

        // The privacy mask.
        if (camera.detector_MaskPrivacyEnabled) {
            DrawMaskFromGrid(camera.detector_MaskPrivacyGrid, true,
                             *camera.detector_MaskPrivacyBitmapOverlay);
            // DrawMaskFromGrid made a new image, so the engine has to be given it before the
            // overlay is enabled.
            g->SetImageOverlay_Picture(ovPrivacyMask, *camera.detector_MaskPrivacyBitmapOverlay);
            g->SetImageOverlay_Enabled(ovPrivacyMask, true);
        } else {
            g->SetImageOverlay_Enabled(ovPrivacyMask, false);
        }

        // New settings start the alert and recording pauses afresh.
        const double now = NowDays();
        camera.Email_NextMinTimeToSend = now;
        camera.SMS_NextMinTimeToSend = now;
        camera.Recording_NextMinTimeToStartRecording = now;

        // Recording format: Xvid when it is installed, else uncompressed.
        const int xvid = g->VideoCompressorIndex(QStringLiteral("Xvid MPEG-4 Codec"));
        g->SetRecordingMethod(rm_AVI);
        g->SetRecordingInNativeFormat(false);
        g->SetVideoRendererPriority(vrp_Auto);
        if (xvid < 0) {
            g->SetCompressionMode(cm_NoCompression);
        } else {
            // The index is set only on this branch, where it is known to be valid.
            g->SetVideoCompressor(xvid);
            g->SetCompressionMode(cm_CompressOnTheFly);
        }
        g->SetStoragePath(camera.recording_OutputFolderForVideosAndSnapshots);
        g->SetAutoFileName(fn_Sequential);
        // The stored quality is a tenth of the JPEG value: 8 becomes 80.
        g->SetJPEGQuality(10 * camera.recording_SnapshotQuality);
    } catch (const std::exception& e) {
        qCWarning(lcCore, "applying the settings of \"%s\" failed: %s", qUtf8Printable(camera.CustomTitle),
                  e.what());
        FApp.ShowError(WithTitle("Could not update the settings of camera %s", camera.CustomTitle), false);
    }
}

// Prepares the source without starting it; callers go on to GrabberPlay only when this returns
// true. It returns false for a camera without a cell, a webcam that is not found, or an exception,
// and only the exception shows an error here.
bool TCameraConnection::GrabberConnect(TCamera& camera)
{
    try {
        if (!camera.Grabber) throw std::runtime_error("no component");
        // A component without a cell (the grid was full) stays disconnected; its
        // creation error has been shown.
        int col = -1, row = -1;
        if (FApp.Grid && !FApp.Grid->CellOf(camera, col, row)) return false;
        TCameraEngine* g = camera.Grabber.get();
        bool result = true;
        if (camera.Kind == TCamera::kNetworkCamera) {
            g->SetVideoSource(vs_IPCamera);
            g->SetIPCameraURL(GetCameraStreamURL(camera));
            g->SetPlayerForcedCodec(g->IPCameraURL().startsWith(QStringLiteral("http://"))
                                        ? QStringLiteral("HTTP_TVG")
                                        : QString());
            // The opening happens later, so true for a network camera means only that the source
            // is set. A camera that does not answer shows up through the loss events.
            g->SetOpenURLAsync(true);
            g->SetIPCameraSetting(ips_ConnectionTimeout, kIPCameraConnectionTimeoutMs);
            g->SetIPCameraSetting(ips_ReceiveTimeout, kIPCameraReceiveTimeoutMs);
            // The engine is reused from one connection to the next, so credentials that are no
            // longer wanted must be cleared, not just left unset.
            if (camera.ipcam_Authentication && !camera.ipcam_Username.isEmpty())
                g->SetAuthentication(at_IPCamera, camera.ipcam_Username, camera.ipcam_Password);
            else
                g->SetAuthentication(at_IPCamera, QString(), QString());
        } else if (camera.Kind == TCamera::kWebcam) {
            // Must come before the lookup: a webcam plugged in since the last refresh is found
            // only in a fresh list, and the index belongs to that list.
            g->RefreshDevicesAndCompressorsLists();
            g->SetVideoSource(vs_VideoCaptureDevice);
            const int device = g->VideoDeviceIndex(camera.ActualName);
            g->SetVideoDevice(device);
            // A picture size makes sense only for a device that exists; with index -1 the result
            // below is false.
            if (device >= 0) g->SetVideoSize(camera.webcam_resolutionindex);
            result = device >= 0;
        }
        camera.RecordingStartDateTime = 0;
        return result;
    } catch (const std::exception& e) {
        qCWarning(lcCore, "connecting \"%s\" failed: %s", qUtf8Printable(camera.CustomTitle), e.what());
        FApp.ShowError(WithTitle("Could not connect to camera %s", camera.CustomTitle), false);
        return false;
    }
}

void TCameraConnection::GrabberPlay(TCamera& camera)
{
    if (!camera.Grabber) return;
    // An alert text from before must not stand over the newly started picture.
    camera.Grabber->SetTextOverlay_Enabled(txAlert, false);
    camera.Grabber->StartPreview();
}

void TCameraConnection::GrabberDelete(TCamera& camera)
{
    if (!camera.Grabber) return;
    // The cell goes before the engine, so that nothing shows an engine that is gone.
    const std::unique_ptr<TCameraEngine> g = std::move(camera.Grabber);
    // From here on camera.Grabber is null, so handlers that run while the player closes find no
    // engine to act on. The engine itself is freed when g goes out of scope, after the cell is
    // removed.
    g->StopPreview();
    g->ClosePlayer();
    if (FApp.Grid) FApp.Grid->Remove(camera);
}

namespace {
// reopening: the component announced that it re-opens the stalled source by itself.
void OnLoss(TProgramServices& services, TCamera& c, const QString& message, bool reopening)
{
    // One line per outage: a reconnection that fails before it brought a picture is part of
    // the loss already written. Any other loss event, even while the timer runs, is a loss.
    const bool failedRetry = c.ReconnectionUnderWay && c.TimerReconnect && c.TimerReconnect->isActive();
    // Cleared only after failedRetry has read it. Example: a source is lost and a line is written;
    // ten seconds later a retry sets the flag, and its failure arrives with the flag and the timer
    // both on, so no second line appears.
    c.ReconnectionUnderWay = false;
    if (!failedRetry) services.AddMessage(message);
    c.RecordingStartDateTime = 0;
    // The engine was already stopped at the first loss. Going on would find it no longer
    // recording, set StartRecordingAfterReconnection to false and so forget the recording that was
    // cut off.
    if (c.TimerReconnect && c.TimerReconnect->isActive()) return;
    if (c.Grabber) {
        // The state has to be read before anything is stopped, since it decides whether the
        // retries start a recording or only a preview.
        if (c.Grabber->CurrentState() == cs_Recording) {
            if (c.Video_Timer) c.Video_Timer->SetEnabled(false);
            c.Grabber->SetAudioDeviceRendering(false);
            c.Grabber->StopRecording();
            // TimerReconnectOnTimer reads this to choose between StartRecording and StartPreview.
            c.StartRecordingAfterReconnection = true;
        } else {
            c.Grabber->Stop();
            c.StartRecordingAfterReconnection = false;
        }
        // A recording's stalled source goes on re-opening; a stopped one does not.
        c.ReconnectionUnderWay = reopening && c.Grabber->IsSourceRunning();
    }
    if (c.TimerReconnect) {
        // The first retry comes a full interval, ten seconds, after the loss.
        c.TimerReconnect->setInterval(kReconnectIntervalMs);
        c.TimerReconnect->SetEnabled(true);
    }
}
}  // namespace

void TCameraConnection::VGOnDeviceLost(TCamera& camera)
{
    // The false says that the engine does not re-open the source by itself, so only the timer
    // brings the camera back.
    OnLoss(FApp, camera, Tr("CONNECTION ERROR: Device is lost: ") + camera.CustomTitle + QLatin1Char('!'),
           false);
}

void TCameraConnection::VGOnDeviceReconnecting(TCamera& camera)
{
    // The true lets OnLoss treat a source that is still running as a reconnection under way, which
    // the timer then leaves alone.
    OnLoss(FApp, camera, Tr("CONNECTION ERROR: Device is lost: ") + camera.CustomTitle, true);
}

void TCameraConnection::TimerReconnectOnTimer(TCamera& camera, TCameraTimer*)
{
    // The handler does not switch its timer off; that is left to VGOnPreviewStarted. A tick that
    // finds the camera working falls through both branches below and does nothing.
    if (!camera.Grabber) return;
    // An open under way ends by itself within the connection time-out (15 s, longer than a
    // turn of this timer): stopping it would cut a camera that answers late at every turn.
    // A preview that is down with its source running is such an open too.
    if (camera.Grabber->IsSourceRunning() &&
        (camera.ReconnectionUnderWay || camera.Grabber->CurrentState() == cs_Down))
        return;
    // A recording whose source was lost records nothing, whatever the state says.
    const bool recording =
        camera.Grabber->CurrentState() == cs_Recording && camera.Grabber->IsSourceRunning();
    // Example: a recording camera lost its source, so the flag is true. With no source running,
    // recording is false even if the state still says cs_Recording, and the recording is started
    // again.
    if (camera.StartRecordingAfterReconnection && !recording) {
        camera.Grabber->Stop();
        camera.Grabber->StartRecording();
        // If the source did not start, the flag stays false and the next tick tries again.
        camera.ReconnectionUnderWay = camera.Grabber->IsSourceRunning();
    } else if (!camera.StartRecordingAfterReconnection && camera.Grabber->CurrentState() == cs_Down) {
        camera.Grabber->Stop();
        camera.Grabber->StartPreview();
        // Set after StartPreview, as above: a running source marks an open in progress that the
        // next tick must not cut.
        camera.ReconnectionUnderWay = camera.Grabber->IsSourceRunning();
    }
}

void TCameraConnection::VGOnDeviceReconnected(TCamera& camera)
{
    // A loss after this point belongs to a new outage and gets its own line in the log. The timer
    // is left running until a preview has started.
    camera.ReconnectionUnderWay = false;
    FApp.AddMessage(Tr("Connected successfully!") + QLatin1Char(' ') + camera.CustomTitle);
}

void TCameraConnection::VGOnPreviewStarted(TCamera& camera)
{
    // A picture has arrived, so the outage is over: the flag goes and the retries stop.
    camera.ReconnectionUnderWay = false;
    if (camera.TimerReconnect) camera.TimerReconnect->SetEnabled(false);
}

void TCameraConnection::VGOnAuthenticationNeeded(TCamera& camera)
{
    FApp.AddMessage(WithTitle("Authentication needed for camera %s", camera.CustomTitle));
}

void TCameraConnection::VGOnKeyPress(TCamera& camera, QChar& Key)
{
    // 27 is the Escape key. The detection mask is stretched over the whole video again; the key
    // itself is passed on unchanged.
    if (Key == QChar(27) && camera.Grabber)
        camera.Grabber->SetImageOverlay_StretchToVideoSize(ovDetectionMask, true);
}

void TCameraConnection::VGOnRecordingFailed(TCamera& camera, const QString& FileName)
{
    // The component has stopped the recording already; the user must not believe it goes on.
    FApp.AddMessage(WithTitle("ERROR: Video recording is stopped on camera %s, could not write to file",
                              camera.CustomTitle) +
                    QLatin1Char(' ') + FileName);
    // The recording icon would otherwise go on claiming that the camera records.
    if (camera.Grabber) camera.Grabber->SetImageOverlay_Enabled(ovRec, false);
    // The hook may be unset, so it is tested before the call.
    if (FApp.MainWindowHooks.CameraStateChanged) FApp.MainWindowHooks.CameraStateChanged(camera);
}

// The operations hold this object's pointer, so it must outlive every call made through them.
void TCameraConnection::InstallCameraOperations(TCameraOperations& ops)
{
    ops.GrabberCreate = [this](TCamera& c, int col, int row) { GrabberCreate(c, col, row); };
    ops.GrabberConnect = [this](TCamera& c) { return GrabberConnect(c); };
    ops.GrabberPlay = [this](TCamera& c) { GrabberPlay(c); };
    ops.GrabberDelete = [this](TCamera& c) { GrabberDelete(c); };
}

void TCameraConnection::RefreshCamera(TCamera& camera)
{
    // The engine is stopped first, so that settings and source change while it is idle. If
    // GrabberConnect fails, the camera stays stopped; a failure in the settings is only reported,
    // and the connection is still tried.
    if (!camera.Grabber) return;
    camera.Grabber->Stop();
    GrabberUpdateSettings(camera);
    if (GrabberConnect(camera)) GrabberPlay(camera);
}

void TCameraConnection::ConnectOrDisconnectCamera(TCamera& camera, const QString& caption)
{
    // The button's text is the state: it must be the translated "Disconnect" exactly, and any
    // other caption connects.
    if (caption != Tr("Disconnect")) {
        if (GrabberConnect(camera)) GrabberPlay(camera);
    } else if (camera.Grabber) {
        camera.Grabber->Stop();
    }
}

QString TCameraConnection::SwitchCameraSound(TCamera& camera, const QString& caption)
{
    // The switch ends in RefreshCamera, which stops the engine and would cut off a recording or
    // scheduled monitoring. The unchanged caption tells the caller that nothing was switched.
    if (!camera.Grabber || camera.Grabber->CurrentState() == cs_Recording || camera.IsMonitoringScheduledNow)
        return caption;
    // The caption names the action: "Turn off sound" passes false, any other text passes true.
    camera.Grabber->SetAudioDeviceRendering(caption != Tr("Turn off sound"));
    // Read back from the engine, so the new caption follows the state it really took rather than
    // the one asked for.
    QString next = camera.Grabber->AudioDeviceRendering() ? Tr("Turn off sound") : Tr("Turn on sound");
    RefreshCamera(camera);
    return next;
}

void TCameraConnection::UpdateTitleOverlayOnCameras()
{
    try {
        // Changes only whether the title shows; its text comes from GrabberUpdateSettings.
        const bool on = FApp.Settings.CameraTitleOverlay;
        for (const auto& c : FApp.CameraList)
            if (c->Grabber) c->Grabber->SetTextOverlay_Enabled(txTitle, on);
    } catch (...) {
        // An exception ends the loop, so the cameras after the failing one keep their former title
        // state.
        FApp.ShowError(Tr("Could not update text overlays on cameras."), true);
    }
}
