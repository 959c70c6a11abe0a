/*
 * Starts, splits and stops camera recordings, takes alarm snapshots and resumes recordings that a
 * full disk held up. Alarm hooks, the recording button and the minute's check all go through
 * StartCameraRecording, which either records or enters the camera in FWaitingForSpace. Engine
 * events and timer ticks come back through the handlers AttachCamera installs, where messages are
 * written and the buttons refreshed. The maps hold raw camera pointers, so DetachCamera has to run
 * before a camera is destroyed.
 */
#include "monitoring/Recording.h"

#include "core/Log.h"
#include "media/CameraEngine.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"

#include <QDir>

namespace {
// The same slot as kRec in the display update, which also sets it for the selected camera; the two
// numbers must stay equal.
constexpr int kRecOverlay = 2;
constexpr int kSpaceCheckMs = 60 * 1000;

QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

QString WithTitle(const TProgramServices& services, const char* text, const QString& title)
{
    return Tr(services, text).replace(QStringLiteral("%s"), title);
}

QString FolderWithSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))
               ? folder
               : folder + QLatin1Char('/');
}
}  // namespace

TRecordingControl::TRecordingControl(TAppContext& app, TMonitoringDisplay& display)
    : FApp(app), FDisplay(display)
{
    FSpaceTimer.setInterval(kSpaceCheckMs);
    // The timer is a member, so the connection ends with this object and the captured pointer
    // stays valid.
    QObject::connect(&FSpaceTimer, &QTimer::timeout, [this] { CheckSpaceOnTimer(); });
    FSpaceTimer.start();
}

TRecordingControl::~TRecordingControl() = default;

void TRecordingControl::InstallAlarmHooks(TAlarmHooks& hooks)
{
    hooks.StartCameraRecording = [this](TCamera& c, const QString& kind) { StartCameraRecording(c, kind); };
    hooks.SnapshotOnTimer = [this](TCamera& c, TCameraTimer* t) { SnapshotOnTimer(c, t); };
    hooks.UpdateListOfAvailableSnaphots = [this](TCamera& c, QStringList& list) {
        UpdateListOfAvailableSnaphots(c, list);
    };
}

void TRecordingControl::AttachCamera(TCamera& camera)
{
    DetachCamera(camera);  // nothing of a camera that lived here before
    TCamera* c = &camera;
    if (TCameraEngine* g = camera.Grabber.get()) {
        g->OnRecordingStarted = [this, c](TCameraEngine*, const QString& file) {
            VGOnRecordingStarted(*c, file);
        };
        g->OnRecordingCompleted = [this, c](TCameraEngine*, const QString& file, bool ok) {
            VGOnRecordingCompleted(*c, file, ok);
        };
        // The result is ignored: written or failed, the file is no longer pending and the
        // clean-ups need not spare it.
        g->OnFrameCaptureCompleted = [this](TCameraEngine*, const QString& file, bool) {
            FPendingSnapshots.erase(file);
        };
        // The connection reports the write error; a full disk then waits for room here.
        auto reported = std::move(g->OnRecordingFailed);
        // The earlier handler is kept in the capture, since the assignment replaces it, and is
        // called first.
        g->OnRecordingFailed = [this, c, reported](TCameraEngine* sender, const QString& file) {
            if (reported) reported(sender, file);
            RecordingFailed(*c);
        };
    }
    auto connect = [this, c](TCameraTimer* timer,
                             void (TRecordingControl::*handler)(TCamera&, TCameraTimer*)) {
        if (!timer) return;
        // The timer is also the context object, so the connection goes when the timer does; the
        // camera and this object must live at least as long.
        QObject::connect(timer, &QTimer::timeout, timer,
                         [this, c, timer, handler] { (this->*handler)(*c, timer); });
    };
    connect(camera.Video_Timer.get(), &TRecordingControl::VideoOnTimer);
    connect(camera.Snapshot_Timer.get(), &TRecordingControl::SnapshotOnTimer);
}

void TRecordingControl::DetachCamera(TCamera& camera)
{
    FWaitingForSpace.erase(&camera);
    FKinds.erase(&camera);
    // This map has the file as its key, so its entries must be searched for the camera; a
    // completion that arrives later simply finds nothing to erase.
    std::erase_if(FPendingSnapshots, [&](const auto& p) { return p.second == &camera; });
}

QStringList TRecordingControl::SnapshotsBeingWritten() const
{
    QStringList files;
    for (const auto& p : FPendingSnapshots) files << p.first;
    return files;
}

bool TRecordingControl::IsSelected(const TCamera& camera) const
{
    const int sel = FApp.MainForm ? FApp.MainForm->SelCamIndex : -1;
    return sel >= 0 && sel < FApp.CameraList.Count() && FApp.CameraList[sel] == &camera;
}

void TRecordingControl::UpdateButtons(TCamera& camera)
{
    // The tool bar follows the selected camera only; the display update knows how.
    if (IsSelected(camera)) FDisplay.UpdateDetectionButtonAndPostMessage(camera, false);
}

void TRecordingControl::StartCameraRecording(TCamera& camera, const QString& kind)
{
    TCameraEngine* g = camera.Grabber.get();
    if (!g) return;
    g->SetAutoFilePrefix(camera.CustomTitle + kind);
    g->SetRecordingTimer(rt_RecordToNewFile);
    // Minutes to seconds: a VideoSplit_min of 10 is passed as 600.
    g->SetRecordingTimerInterval(FApp.Settings.VideoSplit_min * 60);
    g->SetRecordingInNativeFormat(false);
    g->SetAudioDeviceRendering(camera.recording_RecordSound);
    g->SetAudioRecording(camera.recording_RecordSound);
    g->SetStoragePath(camera.recording_OutputFolderForVideosAndSnapshots);
    if (HasRoomToRecord && !HasRoomToRecord(camera)) {
        // No file is opened on a full disk; the minute's check resumes it when there is room.
        if (g->CurrentState() == cs_Recording) g->StopRecording();
        // The kind is kept so the resumed recording gets the same prefix; a new request while
        // waiting replaces it.
        FWaitingForSpace[&camera] = kind;
        UpdateButtons(camera);
        return;
    }
    FWaitingForSpace.erase(&camera);
    // Noted before the start, so that after a write error or a lack of space the recording can
    // resume with the same kind.
    FKinds[&camera] = kind;
    // Only an alert during a running recording cuts over to a new file; an alert on an idle camera
    // takes the ordinary start below.
    if (kind == QLatin1String(kAlertKind) && g->CurrentState() == cs_Recording) {
        g->RecordToNewFileNow(QString(), true);
    } else if (!g->StartRecording()) {
        qCWarning(lcCore, "recording on \"%s\" did not start: %s", qUtf8Printable(camera.CustomTitle),
                  qUtf8Printable(g->LastError()));
    }
}

void TRecordingControl::StopCameraRecording(TCamera& camera)
{
    if (camera.Video_Timer) camera.Video_Timer->SetEnabled(false);
    if (camera.TimerReconnect) camera.TimerReconnect->SetEnabled(false);
    // Without this the minute's check would start the recording again once there is room.
    FWaitingForSpace.erase(&camera);
    if (camera.Grabber) camera.Grabber->StopRecording();
}

void TRecordingControl::ToggleRecording(TCamera& camera)
{
    TCameraEngine* g = camera.Grabber.get();
    if (!g) return;
    // A camera waiting for space counts as recording, so one press cancels the wait instead of
    // trying to start again.
    if (g->CurrentState() == cs_Recording || FWaitingForSpace.count(&camera)) {
        StopCameraRecording(camera);
        g->SetAudioDeviceRendering(false);
        g->StartPreview();
        UpdateButtons(camera);
    } else {
        StartCameraRecording(camera, QString::fromLatin1(kRecKind));
    }
}

void TRecordingControl::VideoOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    RunTimerHandler(Sender, FApp.MainForm->IsClosing, [&] {
        // The count is compared before it is raised: with a limit of 10 and a count of 0, ten
        // ticks bring it to 10 and the eleventh stops the recording.
        if (camera.Video_SecondsSinceLastDetection >=
            camera.recording_ContinueVideoRecordingAfterLastMotion_sec) {
            // An alert still waiting for room is dropped too, or it would resume after the quiet
            // period has ended it.
            FWaitingForSpace.erase(&camera);
            if (camera.Grabber) {
                camera.Grabber->StopRecording();
                camera.Grabber->StartPreview();
            }
            if (camera.Video_Timer) camera.Video_Timer->SetEnabled(false);
        } else {
            ++camera.Video_SecondsSinceLastDetection;
        }
    });
}

void TRecordingControl::SnapshotOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    RunTimerHandler(Sender, FApp.MainForm->IsClosing, [&] {
        if (!camera.recording_TakeSnapshots) {
            if (camera.Snapshot_Timer) camera.Snapshot_Timer->SetEnabled(false);
            return;
        }
        // With an interval of 5 and the counter at 0, the sixth tick takes the first snapshot. The
        // counter is reset to 0 and raised to 1 in the same tick, so the next ones follow every 5
        // ticks.
        if (camera.Snapshot_Counter >= camera.recording_TakeSnapshotsInterval_sec) {
            // Reset before the attempt, so a failed capture waits a whole interval before the next
            // try.
            camera.Snapshot_Counter = 0;
            try {
                if (!camera.Grabber) throw TRecorderError("no component");
                camera.Grabber->SetAutoFilePrefix(camera.CustomTitle + QLatin1String(kAlertKind));
                FPendingSnapshots[camera.Grabber->CaptureFrameTo(fc_JpegFile)] = &camera;
            } catch (const std::exception& e) {
                qCWarning(lcCore, "snapshot of \"%s\" failed: %s", qUtf8Printable(camera.CustomTitle),
                          e.what());
                FApp.AddMessage(
                    WithTitle(FApp, "ERROR: could not capture snapshot from camera %s", camera.CustomTitle));
            }
        }
        // Checked after the capture, so the closing tick can still take a picture.
        if (camera.Snapshot_SecondsSinceLastDetection >= camera.recording_DurationOfCapture_sec &&
            camera.Snapshot_Timer)
            camera.Snapshot_Timer->SetEnabled(false);
        ++camera.Snapshot_SecondsSinceLastDetection;
        ++camera.Snapshot_Counter;
    });
}

void TRecordingControl::UpdateListOfAvailableSnaphots(TCamera& camera, QStringList& List)
{
    // Cleared first, so the caller gets an empty list when the folder is missing.
    List.clear();
    const QString folder = camera.recording_OutputFolderForVideosAndSnapshots;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        FApp.AddMessage(Tr(FApp, "ERROR: Could not update the list of available snapshots in directory ") +
                        FolderWithSeparator(folder));
        return;
    }
    const QString base = FolderWithSeparator(folder);
    // In name order, so that the numbered snapshots come oldest first, as the e-mail expects.
    for (const QString& name :
         dir.entryList({camera.CustomTitle + QStringLiteral("_*.jpg")}, QDir::Files, QDir::Name))
        List << base + name;
}

void TRecordingControl::VGOnRecordingStarted(TCamera& camera, const QString& FileName)
{
    Q_UNUSED(FileName);
    FApp.AddMessage(WithTitle(FApp, "Video recording is started on camera %s", camera.CustomTitle));
    if (camera.TimerReconnect) camera.TimerReconnect->SetEnabled(false);
    if (camera.Grabber) camera.Grabber->SetImageOverlay_Enabled(kRecOverlay, true);
    UpdateButtons(camera);
}

void TRecordingControl::VGOnRecordingCompleted(TCamera& camera, const QString& FileName, bool Success)
{
    Q_UNUSED(Success);
    FApp.AddMessage(WithTitle(FApp, "Video recording is complete on camera %s", camera.CustomTitle) +
                    QStringLiteral(". ") + Tr(FApp, "Output file:") + QLatin1Char(' ') + FileName);
    // A split goes on into the next file: the icon stays while the camera records.
    if (camera.Grabber && camera.Grabber->CurrentState() != cs_Recording)
        camera.Grabber->SetImageOverlay_Enabled(kRecOverlay, false);
    UpdateButtons(camera);
}

void TRecordingControl::RecordingFailed(TCamera& camera)
{
    // A write error with room left on the disk does not put the camera in the wait, and a camera
    // already waiting keeps its kind.
    if (FWaitingForSpace.count(&camera) || !HasRoomToRecord || !camera.Grabber) return;
    if (!HasRoomToRecord(camera)) FWaitingForSpace[&camera] = KindOf(camera);
}

QString TRecordingControl::KindOf(const TCamera& camera) const
{
    auto it = FKinds.find(&camera);
    // A camera with no start on record resumes as "_rec_".
    return it != FKinds.end() ? it->second : QString::fromLatin1(kRecKind);
}

void TRecordingControl::CheckSpaceOnTimer()
{
    if (!HasRoomToRecord || (FApp.MainForm && FApp.MainForm->IsClosing)) return;
    for (int i = 0; i < FApp.CameraList.Count(); ++i) {
        TCamera& camera = *FApp.CameraList[i];
        TCameraEngine* g = camera.Grabber.get();
        if (!g) continue;
        auto waiting = FWaitingForSpace.find(&camera);
        if (waiting != FWaitingForSpace.end()) {
            if (HasRoomToRecord(camera)) {
                // Copied before the erase, which destroys the stored string.
                const QString kind = waiting->second;
                FWaitingForSpace.erase(waiting);
                // This checks the room once more and puts the camera back in the wait if it has
                // gone again.
                StartCameraRecording(camera, kind);
            }
        } else if (g->CurrentState() == cs_Recording && !HasRoomToRecord(camera)) {
            g->StopRecording();
            FWaitingForSpace[&camera] = KindOf(camera);
            UpdateButtons(camera);
        }
    }
}
