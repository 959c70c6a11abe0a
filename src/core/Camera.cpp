/*
 * Manages the cameras' timers, starting values, ownership and titles. TCameraList owns the
 * cameras, and the pointers handed out by it and by the timer lists are borrowed, so none of a
 * camera's may be used after FreeCamera. A timer's Tag is the busy mark with which RunTimerHandler
 * keeps a handler from running inside itself.
 */
#include "core/Camera.h"

#include "core/Log.h"

#include <exception>

TCameraTimer::TCameraTimer(int intervalMs, bool enabled, QObject* parent) : QTimer(parent)
{
    setInterval(intervalMs);
    if (enabled) start();
}

void TCameraTimer::SetEnabled(bool on)
{
    // Starting a QTimer that is already running restarts it, so enabling it twice begins the
    // interval again.
    if (on)
        start();
    else
        stop();
}

// Timers that were not created are left out, so the result holds no null pointers. ZoomTimer is
// not in this list; AllTimers adds it.
std::vector<TCameraTimer*> TCamera::RemovalTimers() const
{
    std::vector<TCameraTimer*> out;
    for (TCameraTimer* t : {Snapshot_Timer.get(), Video_Timer.get(), TimerReconnect.get(),
                            MonitoringAndRecordingTriggerTimer.get(), Email_Timer.get(), SMS_Timer.get(),
                            MonitoringStarter.get()})
        if (t) out.push_back(t);
    return out;
}

// The same timers as RemovalTimers except TimerReconnect, so a wait on this list does not cover a
// reconnect.
std::vector<TCameraTimer*> TCamera::ShutdownWaitTimers() const
{
    std::vector<TCameraTimer*> out;
    for (TCameraTimer* t : {Snapshot_Timer.get(), Video_Timer.get(), MonitoringAndRecordingTriggerTimer.get(),
                            Email_Timer.get(), SMS_Timer.get(), MonitoringStarter.get()})
        if (t) out.push_back(t);
    return out;
}

std::vector<TCameraTimer*> TCamera::AllTimers() const
{
    std::vector<TCameraTimer*> out = RemovalTimers();
    if (ZoomTimer) out.push_back(ZoomTimer.get());
    return out;
}

// Sets only the fields named here and leaves the others as they are. The caller supplies now, and
// the recording, email and SMS times all start from that same value.
void ApplyNewCameraDefaults(TCamera& c, const QString& defaultOutputFolder, double now)
{
    c.Kind = TCamera::kNetworkCamera;
    c.ipcam_Port = QStringLiteral("80");
    c.detector_Sensitivity = 5;
    c.detector_MaskDetectionEnabled = false;
    c.detector_ShowMaskArea = true;
    c.detector_MaskPrivacyEnabled = false;
    c.recording_RecordVideo = false;
    c.recording_ContinueVideoRecordingAfterLastMotion_sec = 10;
    c.recording_TakeSnapshots = false;
    c.recording_SnapshotQuality = 10;
    c.recording_TakeSnapshotsInterval_sec = 2;
    c.recording_DurationOfCapture_sec = 30;
    c.recording_RecordSound = false;
    c.recording_OutputFolderForVideosAndSnapshots = defaultOutputFolder;
    c.recording_DisplayTime = false;
    c.recording_DisplayTimeSize = 24;
    c.recording_DisplayTimeLocation = TCamera::kTimeStampLeftTop;
    c.Recording_NextMinTimeToStartRecording = now;
    c.alarm_PlayAudioAlarm = true;
    c.alarm_SoundIndex = 0;
    c.alarm_DurationOfAlarm_sec = 20;
    c.alarm_DelayBetweenSoundAlarms_min = 1;
    c.alarm_Volume = 10;
    c.notification_SendToEmail = false;
    c.notification_AttachSnapshotsToEmail = false;
    c.notification_SMTPPort = 25;
    c.notification_SMTPAuthentication = true;
    c.notification_SMTPSecurity = 0;
    c.notification_PROXYPort = 80;
    c.notification_PROXYType = 0;
    c.notification_PROXYAuthentication = false;
    c.notification_SendSMS = false;
    c.effects_Brightness = 0;
    c.effects_Contrast = 0;
    c.effects_Saturation = 0;
    c.effects_Hue = 0;
    c.effects_Rotation = rt_0_deg;
    c.effects_Deinterlacing = di_Disabled;
    c.effects_Pixellization = 1;
    c.Email_NextMinTimeToSend = now;
    c.SMS_NextMinTimeToSend = now;
}

// True means that work ran to its end; false covers a skipped call as well as a failed one. The
// work must not destroy the timer, because Tag is written again afterwards.
bool RunTimerHandler(TCameraTimer* timer, bool isClosing, const std::function<void()>& work)
{
    if (!timer || timer->Tag == 1 || isClosing) return false;
    // If work runs an event loop, the timer can fire again before it ends; this mark makes the
    // nested call return at once.
    timer->Tag = 1;
    bool completed = false;
    try {
        work();
        completed = true;
    } catch (const std::exception& e) {
        qCWarning(lcCore, "camera timer handler failed: %s", e.what());
    } catch (...) {
        qCWarning(lcCore, "camera timer handler failed");
    }
    // Reached after an exception too, since both handlers above stop it. A Tag left at 1 would
    // block later calls for this timer.
    timer->Tag = 0;
    return completed;
}

// The returned pointer stays valid when the list grows, because only the owning pointers move, not
// the cameras.
TCamera* TCameraList::Add(std::unique_ptr<TCamera> camera)
{
    FItems.push_back(std::move(camera));
    return FItems.back().get();
}

void TCameraList::Delete(int index)
{
    // The index must be in range. Later cameras move down one place: after deleting 2, the camera
    // that was at 4 is at 3.
    FItems.erase(FItems.begin() + index);
}

int TCameraList::IndexOf(const TCamera* camera) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == camera) return static_cast<int>(i);
    return -1;
}

void FreeCamera(TCameraList& list, int index)
{
    TCamera* c = list[index];
    c->detector_MaskDetectionGrid.clear();
    c->detector_MaskPrivacyGrid.clear();
    c->detector_MaskDetectionBitmapOverlay.reset();
    c->detector_MaskPrivacyBitmapOverlay.reset();
    c->Snapshot_Timer.reset();
    c->Video_Timer.reset();
    c->TimerReconnect.reset();
    c->MonitoringAndRecordingTriggerTimer.reset();
    c->Email_Timer.reset();
    c->SMS_Timer.reset();
    c->MonitoringStarter.reset();
    c->CustomTitle.clear();
    c->ActualName.clear();
    for (QString* s :
         {&c->ipcam_Username, &c->ipcam_Password, &c->ipcam_Port, &c->ipcam_IP, &c->ipcam_StreamURL,
          &c->ipcam_prefix, &c->notification_SMTPFrom, &c->notification_SMTPRecipient,
          &c->notification_SMTPHost, &c->notification_SMTPUsername, &c->notification_SMTPPassword,
          &c->notification_PROXYHost, &c->notification_PROXYUsername, &c->notification_PROXYPassword})
        s->clear();
    if (c->Email_InitialListOfSnapshots) c->Email_InitialListOfSnapshots->clear();
    c->Email_InitialListOfSnapshots.reset();
    c->scheduler_MonitoringTasks.clear();
    c->scheduler_RecordingTasks.clear();
    c->ZoomTimer.reset();
    // This destroys the camera itself, so c must not be used after it.
    list.Delete(index);
}

// Expects the camera being named to be the last in the list already, and compares only with those
// before it, ignoring case. With "Gate" and "gate (2)" taken, "Gate" becomes "Gate (3)".
QString MakeUniqueTitle(const TCameraList& list, const QString& title)
{
    const int others = list.Count() - 1;
    auto taken = [&](const QString& candidate) {
        for (int i = 0; i < others; ++i)
            if (list[i]->CustomTitle.compare(candidate, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    if (!taken(title)) return title;
    // The loop ends because each other camera can block only one candidate.
    for (int n = 2;; ++n) {
        QString candidate = title + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!taken(candidate)) return candidate;
    }
}
