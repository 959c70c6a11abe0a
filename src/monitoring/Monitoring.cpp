/*
 * Switches motion detection on and off per camera and carries out the alarm when a camera reports
 * motion. AttachCamera wires the camera's events; a motion event then runs through
 * GatherAlarmInputs and DecideAlarm, and Apply performs the resulting steps one by one. The
 * delayed start commands only arm the camera's MonitoringStarter, and MonitoringOnTimer does the
 * actual switching on. Two times on the main form are shared by all cameras:
 * MinTimeOfNextSoundAlarm holds back the next siren, and StopCurrentSoundAlarm_Time ends the
 * repetition of the current one.
 */
#include "monitoring/Monitoring.h"

#include "core/Translate.h"

#include "core/Log.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"

#include <QObject>

namespace {
// The overlay slots the commands and the alarm touch.
constexpr int kTimer = 1, kAlertText = 3;

// The state is read from the component itself rather than from a flag kept here; a camera without
// a component counts as not monitored.
bool Monitoring(const TCamera& camera)
{
    return camera.Grabber && camera.Grabber->MotionDetector_Enabled();
}
}  // namespace

TMonitoring::TMonitoring(TAppContext& app, TMonitoringDisplay& display)
    : FApp(app), FDisplay(display), FAudioPlayer(std::make_unique<TCameraEngine>())
{
    FAudioPlayer->OnPlayerStateChanged = [this](TCameraEngine*, TPlayerState oldState,
                                                TPlayerState newState) {
        AudioPlayerPlayerStateChanged(oldState, newState);
    };
}

// The handler is removed before the player closes, so that a state change raised by closing cannot
// call back into an object that is being destroyed.
TMonitoring::~TMonitoring()
{
    FAudioPlayer->OnPlayerStateChanged = nullptr;
    FAudioPlayer->ClosePlayer();
}

QString TMonitoring::Tr(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

void TMonitoring::AttachCamera(TCamera& camera)
{
    if (camera.Grabber) {
        TCameraEngine* g = camera.Grabber.get();
        // An error of an alarm action ends that event's handling here, at the
        // component's event, so that it does not run through the event loop.
        g->OnMotionDetected = [this, &camera](TCameraEngine*, double ratio, int, int, void*, uint32_t,
                                              int64_t, int, bool&) {
            try {
                VGOnMotionDetected(camera, ratio);
            } catch (const std::exception& e) {
                qCWarning(lcCore, "alarm on \"%s\" ended early: %s", qUtf8Printable(camera.CustomTitle),
                          e.what());
            }
        };
        g->OnMotionNotDetected = [this, &camera](TCameraEngine*, void*, uint32_t, int64_t, int, bool&) {
            VGOnMotionNotDetected(camera);
        };
    }
    // The starter is also the context object of the connection, so the connection ends when the
    // timer is destroyed.
    if (TCameraTimer* starter = camera.MonitoringStarter.get())
        QObject::connect(starter, &QTimer::timeout, starter,
                         [this, &camera, starter] { MonitoringOnTimer(camera, starter); });
}

// Takes a copy of everything the decision needs, so that steps applied later cannot change the
// conditions they were chosen by.
TAlarmInputs TMonitoring::GatherAlarmInputs(const TCamera& c, double GlobalMotionRatio, double now) const
{
    TAlarmInputs in;
    in.Now = now;
    in.GlobalMotionRatio = GlobalMotionRatio;
    in.PTZCommandIsSendingNow = c.PTZCommandIsSendingNow;
    in.PossibleFalseAlertDateTime = c.PossibleFalseAlertDateTime;
    in.CustomTitle = c.CustomTitle;
    in.alarm_PlayAudioAlarm = c.alarm_PlayAudioAlarm;
    in.alarm_SoundIndex = c.alarm_SoundIndex;
    in.alarm_DurationOfAlarm_sec = c.alarm_DurationOfAlarm_sec;
    in.alarm_DelayBetweenSoundAlarms_min = c.alarm_DelayBetweenSoundAlarms_min;
    in.alarm_Volume = c.alarm_Volume;
    in.recording_RecordVideo = c.recording_RecordVideo;
    in.recording_TakeSnapshots = c.recording_TakeSnapshots;
    in.recording_TakeSnapshotsInterval_sec = c.recording_TakeSnapshotsInterval_sec;
    in.notification_SendToEmail = c.notification_SendToEmail;
    in.notification_AttachSnapshotsToEmail = c.notification_AttachSnapshotsToEmail;
    in.notification_SMTPRecipient = c.notification_SMTPRecipient;
    in.notification_SendSMS = c.notification_SendSMS;
    in.notification_SMSMobilePhoneNumber = c.notification_SMSMobilePhoneNumber;
    in.Recording_NextMinTimeToStartRecording = c.Recording_NextMinTimeToStartRecording;
    in.Email_NextMinTimeToSend = c.Email_NextMinTimeToSend;
    in.SMS_NextMinTimeToSend = c.SMS_NextMinTimeToSend;
    // A camera without the timer counts as one whose timer is off.
    in.VideoTimerEnabled = c.Video_Timer && c.Video_Timer->Enabled();
    in.SnapshotTimerEnabled = c.Snapshot_Timer && c.Snapshot_Timer->Enabled();
    in.AudioPlayerPlaying = FAudioPlayer->PlayerState() == ps_Playing;
    // Belongs to the main form, not to the camera: a siren started for one camera also delays the
    // siren of the others.
    in.MinTimeOfNextSoundAlarm = FApp.MainForm->MinTimeOfNextSoundAlarm;
    in.MaximizeAppOnDetection = FApp.Settings.MaximizeAppOnDetection;
    // Without the hook the window counts as not in the tray, so the decision asks neither for
    // bringing it up nor for a balloon.
    in.WindowInTray = Hooks.WindowInTray && Hooks.WindowInTray();
    in.MinimumDelayBetweenEmailSMSAndRecording_min =
        FApp.Settings.MinimumDelayBetweenEmailSMSAndRecording_min;
    return in;
}

// The clock is read once, so all next-allowed times of the event are counted from the same moment.
// The whole list is decided before the first step is applied.
void TMonitoring::VGOnMotionDetected(TCamera& camera, double GlobalMotionRatio)
{
    const std::vector<TAlarmAction> actions =
        DecideAlarm(GatherAlarmInputs(camera, GlobalMotionRatio, NowDays()), FApp.AlertText,
                    [this](const QString& text) { return FApp.Translate(text); });
    for (const TAlarmAction& a : actions) Apply(camera, a);
}

// Performs one step. Component, timers and hooks may each be absent; the part that needs them is
// then skipped while the remaining state is still updated.
void TMonitoring::Apply(TCamera& c, const TAlarmAction& a)
{
    TCameraEngine* g = c.Grabber.get();
    switch (a.Step) {
        case TAlarmStep::HideCaption:
            // Events below the motion limit end here too, so the overlay is touched only when it
            // is really on.
            if (g && g->TextOverlay(kAlertText).Enabled) g->SetTextOverlay_Enabled(kAlertText, false);
            break;
        case TAlarmStep::ShowCaption:
            if (g) {
                // The text is set before the overlay is enabled, so that it does not come up with
                // the text of an earlier alarm.
                g->SetTextOverlay_String(kAlertText, a.Text);
                g->SetTextOverlay_Enabled(kAlertText, true);
            }
            break;
        case TAlarmStep::BringWindowUp:
            if (Hooks.BringWindowUp) Hooks.BringWindowUp();
            break;
        case TAlarmStep::PrepareSiren:
            // Sound index 3 plays "3.wav" from the program folder.
            FAudioPlayer->SetPlayerFileName(FApp.ProgramFolder + QLatin1Char('/') +
                                            QString::number(a.SoundIndex) + QStringLiteral(".wav"));
            FAudioPlayer->SetAudioVolume(a.Value);
            // Both times are set before PlaySiren opens the file, because
            // AudioPlayerPlayerStateChanged compares against the stop time. They also hold when
            // the file does not open, so the next attempt waits for the full delay.
            FApp.MainForm->MinTimeOfNextSoundAlarm = a.Time;
            FApp.MainForm->StopCurrentSoundAlarm_Time = a.StopTime;
            break;
        case TAlarmStep::PlaySiren:
            // A siren file that does not open plays nothing; the alarm goes on.
            if (!FAudioPlayer->OpenPlayer())
                qCWarning(lcCore, "the siren %s does not play",
                          qUtf8Printable(FAudioPlayer->PlayerFileName()));
            break;
        case TAlarmStep::ResetVideoCounter:
            c.Video_SecondsSinceLastDetection = 0;
            break;
        case TAlarmStep::ArmRecording:
            // Set before the recording starts, so the waiting time applies even if starting it
            // fails.
            c.Recording_NextMinTimeToStartRecording = a.Time;
            if (c.Video_Timer) c.Video_Timer->SetEnabled(true);
            break;
        case TAlarmStep::StartRecording:
            if (Hooks.StartCameraRecording) Hooks.StartCameraRecording(c, QStringLiteral("_alert_"));
            break;
        case TAlarmStep::ArmEmail:
            c.Email_NextMinTimeToSend = a.Time;
            break;
        case TAlarmStep::StartEmailTimer:
            // The list is created on first use and refilled for each mail. In the order
            // DecideAlarm gives, this comes before TakeSnapshot, so the list holds the files from
            // before this event's first snapshot.
            if (!c.Email_InitialListOfSnapshots)
                c.Email_InitialListOfSnapshots = std::make_unique<QStringList>();
            c.Email_InitialListOfSnapshots->clear();
            if (Hooks.UpdateListOfAvailableSnaphots)
                Hooks.UpdateListOfAvailableSnaphots(c, *c.Email_InitialListOfSnapshots);
            if (c.Email_Timer) {
                c.Email_Timer->setInterval(a.Value);
                c.Email_Timer->SetEnabled(true);
            }
            break;
        case TAlarmStep::SendEmailNow:
            if (Hooks.EmailOnTimer) Hooks.EmailOnTimer(c, c.Email_Timer.get());
            break;
        case TAlarmStep::ResetSnapshotCounter:
            c.Snapshot_SecondsSinceLastDetection = 0;
            break;
        case TAlarmStep::StartSnapshots:
            if (c.Snapshot_Timer) c.Snapshot_Timer->SetEnabled(true);
            // Must precede TakeSnapshot, which relies on the counter being at its maximum to take
            // the first picture without waiting.
            c.Snapshot_Counter = kSnapshotCounterAtAlarm;
            break;
        case TAlarmStep::TakeSnapshot:
            if (Hooks.SnapshotOnTimer) Hooks.SnapshotOnTimer(c, c.Snapshot_Timer.get());
            break;
        case TAlarmStep::ArmSms:
            c.SMS_NextMinTimeToSend = a.Time;
            break;
        case TAlarmStep::SendSms:
            if (Hooks.SMSOnTimer) Hooks.SMSOnTimer(c, c.SMS_Timer.get());
            break;
        case TAlarmStep::LogLine:
            FApp.AddMessage(a.Text);
            break;
        case TAlarmStep::ShowBalloon:
            if (Hooks.ShowAlartOnBaloonIfNeeded) Hooks.ShowAlartOnBaloonIfNeeded(a.Text);
            break;
    }
}

void TMonitoring::VGOnMotionNotDetected(TCamera& camera)
{
    if (camera.Grabber) camera.Grabber->SetTextOverlay_Enabled(kAlertText, false);
}

// A null Sender stands for the camera's own starter. The timer is turned off outside the guarded
// handler, so it stays off whether or not the body runs.
void TMonitoring::MonitoringOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    if (!Sender) Sender = camera.MonitoringStarter.get();
    if (Sender) Sender->SetEnabled(false);  // it fires once
    RunTimerHandler(Sender, FApp.MainForm->IsClosing, [&] {
        FDisplay.SwitchMotionDetector(camera, true);
        // Drops a delay left by an earlier siren, so the first alarm after the start can sound; as
        // the time is shared, this holds for every camera.
        FApp.MainForm->MinTimeOfNextSoundAlarm = NowDays();
        FDisplay.UpdateDetectionButtonAndPostMessage(camera, true);
    });
}

// A pending delayed start is cancelled first, otherwise it would switch detection on again after
// the user turned it off. Toggling during the countdown starts monitoring at once, since the
// detector is still off then.
void TMonitoring::ToggleMonitoring(TCamera& camera)
{
    if (camera.MonitoringStarter) camera.MonitoringStarter->SetEnabled(false);
    const bool on = !Monitoring(camera);
    FDisplay.SwitchMotionDetector(camera, on);
    if (on)
        FApp.MainForm->MinTimeOfNextSoundAlarm = NowDays();
    else
        FApp.MainForm->StopCurrentSoundAlarm_Time = NowDays();
    FDisplay.UpdateDetectionButtonAndPostMessage(camera, true);
}

// Detection is off during the countdown, so motion raises no alarm until MonitoringOnTimer
// switches it on. Setting the stop time to now keeps a sounding siren from being repeated.
void TMonitoring::StartMonitoringWithDelay(TCamera& camera, int delaySec)
{
    FApp.MainForm->StopCurrentSoundAlarm_Time = NowDays();
    if (Monitoring(camera)) {
        FDisplay.SwitchMotionDetector(camera, false);
        FDisplay.UpdateDetectionButtonAndPostMessage(camera, true);
    }
    if (camera.MonitoringStarter) {
        // Turning the timer off and on restarts the countdown, so a second command replaces the
        // first delay instead of adding to it.
        camera.MonitoringStarter->SetEnabled(false);
        camera.MonitoringStarter->setInterval(delaySec * 1000);
        camera.MonitoringStarter->SetEnabled(true);
    }
    // Of the delays in kMonitoringDelays only the 1 s one passes without message and overlay.
    if (delaySec > 2) {
        FApp.AddMessage(FormatS(Tr("Monitoring on camera %s will begin in %s seconds."),
                                {camera.CustomTitle, QString::number(delaySec)}));
        if (camera.Grabber) camera.Grabber->SetImageOverlay_Enabled(kTimer, true);
    }
}

// Runs the same steps as StartMonitoringWithDelay for each camera, but writes one common message
// after the loop. Each camera counts down on its own starter, so a change to one of the two
// methods usually belongs in the other as well.
void TMonitoring::StartAllWithDelay(int delaySec)
{
    for (const auto& c : FApp.CameraList) {
        FApp.MainForm->StopCurrentSoundAlarm_Time = NowDays();
        if (Monitoring(*c)) {
            FDisplay.SwitchMotionDetector(*c, false);
            FDisplay.UpdateDetectionButtonAndPostMessage(*c, true);
        }
        if (c->MonitoringStarter) {
            c->MonitoringStarter->SetEnabled(false);
            c->MonitoringStarter->setInterval(delaySec * 1000);
            c->MonitoringStarter->SetEnabled(true);
        }
        if (delaySec > 2 && c->Grabber) c->Grabber->SetImageOverlay_Enabled(kTimer, true);
    }
    if (delaySec > 2)
        FApp.AddMessage(
            FormatS(Tr("Monitoring on all cameras will begin in %s seconds."), {QString::number(delaySec)}));
}

void TMonitoring::StopAll()
{
    FApp.MainForm->StopCurrentSoundAlarm_Time = NowDays();
    for (const auto& c : FApp.CameraList) {
        if (Monitoring(*c)) FDisplay.SwitchMotionDetector(*c, false);
        // Done for cameras that are not monitored too, because a countdown still running would
        // switch them on after the stop.
        if (c->MonitoringStarter) c->MonitoringStarter->SetEnabled(false);
        FDisplay.UpdateDetectionButtonAndPostMessage(*c, false);
    }
    FApp.AddMessage(Tr("Monitoring is stopped on all cameras."));
}

// The stop time is checked only when the file has ended, so the last pass is played out: with a 4
// s file and a 10 s limit the siren starts again at 4 s and 8 s and falls silent at about 12 s.
// The commands that set the stop time to now end the repetition in the same way.
void TMonitoring::AudioPlayerPlayerStateChanged(TPlayerState, TPlayerState NewPlayerState)
{
    // The player pauses at the end of the file: the siren plays again until its time is up.
    if (NewPlayerState == ps_Paused && NowDays() < FApp.MainForm->StopCurrentSoundAlarm_Time)
        FAudioPlayer->RunPlayer();
}
