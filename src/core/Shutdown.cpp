/*
 * Winds the program down in a fixed order: save, stop the web side and the sound, release the
 * cameras one by one, then empty the shared state. The outside steps come in as hooks, and an
 * empty hook is skipped. While a camera's timer handlers are still at work, the wait loop keeps
 * processing events so that they can finish. A camera that stays busy too long ends the sequence
 * early with Terminated.
 */
#include "core/Shutdown.h"

#include "core/Log.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QThread>

namespace {
constexpr qint64 kCameraWaitMs = 30000;

void Call(const std::function<void()>& f)
{
    if (f) f();
}

bool AnyBusy(const TCamera& camera)
{
    // A non-zero Tag marks a timer whose handler has not finished.
    for (const TCameraTimer* t : camera.ShutdownWaitTimers())
        if (t->Tag != 0) return true;
    return false;
}
}  // namespace

void SleepAndProcessEvents(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
    QCoreApplication::processEvents();
}

TShutdownResult RunShutdownSequence(TAppContext& app, const TShutdownHooks& hooks)
{
    app.MainForm->IsClosing = true;
    // Has to come before the camera loop, which empties titles, passwords and schedules.
    Call(hooks.SaveCameraList);
    Call(hooks.StopRoutingTimer);
    try {
        Call(hooks.StopWebPictureTimer);
        // The inner guard keeps a failing web server from skipping the alarm sound stop.
        try {
            Call(hooks.DeactivateWebServer);
        } catch (...) {
        }
        Call(hooks.StopAlarmSoundPlayer);
    } catch (...) {
    }

    const auto pause = hooks.SleepAndProcessEvents ? hooks.SleepAndProcessEvents : SleepAndProcessEvents;
    for (int i = 0; i < app.CameraList.Count(); ++i) {
        TCamera& camera = *app.CameraList[i];
        // The timers are switched off before the wait so that they start no new work, and
        // destroyed only once none is busy. The deadline is set anew for each camera, so three
        // slow cameras can take about 90 seconds together.
        for (TCameraTimer* t : camera.AllTimers()) t->SetEnabled(false);
        const QDateTime deadline = TClock::Current().Now().addMSecs(kCameraWaitMs);
        while (AnyBusy(camera)) {
            if (TClock::Current().Now() > deadline) {
                qCWarning(lcCore, "camera \"%s\" stayed busy for 30 s; ending at once",
                          qUtf8Printable(camera.CustomTitle));
                Call(hooks.TerminateApplication);
                return TShutdownResult::Terminated;
            }
            pause(10);
        }
        if (app.CameraOps.GrabberDelete && camera.Grabber) app.CameraOps.GrabberDelete(camera);
        for (auto* timer : {&camera.Snapshot_Timer, &camera.Video_Timer, &camera.TimerReconnect,
                            &camera.MonitoringAndRecordingTriggerTimer, &camera.Email_Timer,
                            &camera.SMS_Timer, &camera.MonitoringStarter, &camera.ZoomTimer})
            timer->reset();
        camera.CustomTitle.clear();
        camera.ActualName.clear();
        camera.ipcam_Username.clear();
        camera.ipcam_Password.clear();
        camera.notification_SMTPPassword.clear();
        camera.notification_PROXYPassword.clear();
        camera.notification_SMSAPIKey.clear();
        camera.Email_InitialListOfSnapshots.reset();
        camera.scheduler_MonitoringTasks.clear();
        camera.scheduler_RecordingTasks.clear();
    }

    app.CameraList.Clear();
    Call(hooks.ReleaseCatalogue);
    Call(hooks.ClearGrid);
    Call(hooks.FreeMailComponents);
    Call(hooks.ReleaseWebShared);
    Call(hooks.RemovePortMapping);

    // From here on Settings lack their accounts and SMS data, so they must not be saved after
    // this.
    TGlobalSettings& s = app.Settings;
    s.SMS_Username.clear();
    s.SMS_APIKey.clear();
    s.SMS_Command_DisableDetection.clear();
    s.SMS_Command_EnableDetection.clear();
    s.SMS_Command_CheckStatus.clear();
    s.SMS_Command_MakeSnapshot.clear();
    s.AdminUser = TUser{};
    s.LimitedUsers.clear();
    return TShutdownResult::Completed;
}
