/*
 * Turns one motion event into an ordered list of steps and carries none of them out itself.
 * DecideAlarm first looks for a reason to ignore the event and then answers with HideCaption
 * alone; otherwise it shows the caption and adds siren, recording, e-mail, snapshots and SMS, each
 * under its own condition. A step that prepares something or sets a next-allowed time stands
 * before the step that acts, so the list has to be worked through from front to back.
 */
#include "monitoring/AlarmDecision.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
}  // namespace

// Rounding is decided on the integer remainder, so no floating-point error can tip a half: volume
// 5 gives 327675, that is 32767 remainder 5, and the odd quotient goes up to 32768; volume 3 gives
// 19660 remainder 5 and stays.
int SirenVolume(int alarmVolume)
{
    const long long scaled = static_cast<long long>(alarmVolume) * 65535;
    long long q = scaled / 10;
    const long long r = scaled % 10;
    if (r > 5 || (r == 5 && (q % 2) != 0)) ++q;
    return static_cast<int>(q);
}

// An interval of 2 s gives 4300 ms; 3 s would give 6300 ms, so it falls back to a single interval
// and gives 3300 ms.
int EmailTimerIntervalMs(int takeSnapshotsInterval_sec)
{
    const int twice = takeSnapshotsInterval_sec * 2000 + 300;
    return twice > 5000 ? takeSnapshotsInterval_sec * 1000 + 300 : twice;
}

long long WholeSecondsBetween(double a, double b)
{
    return std::llround(std::fabs(a - b) * kSecondsPerDay * 1000.0) / 1000;
}

std::vector<TAlarmAction> DecideAlarm(const TAlarmInputs& in, const QString& alertText,
                                      const TTranslateFn& translate)
{
    const auto tr = [&](const char* text) {
        const QString s = QString::fromUtf8(text);
        return translate ? translate(s) : s;
    };
    std::vector<TAlarmAction> out;
    // A ratio equal to the limit already counts as an alarm. Whole seconds are cut, not rounded,
    // so an event 5.9 s from the possible false alert is still ignored, while one 6 s away passes.
    if (in.GlobalMotionRatio < kAlarmMotionRatio || in.PTZCommandIsSendingNow ||
        WholeSecondsBetween(in.Now, in.PossibleFalseAlertDateTime) <= 5) {
        out.push_back({TAlarmStep::HideCaption, {}});
        return out;
    }

    // Each action line goes to the log and, when the window stays in the tray, to the balloon.
    const bool bringUp = in.MaximizeAppOnDetection && in.WindowInTray;
    const bool balloon = in.WindowInTray && !bringUp;
    const QString prefix =
        tr("ALARM on camera %s").replace(QStringLiteral("%s"), in.CustomTitle) + QStringLiteral(": ");
    const auto line = [&](const QString& action) {
        out.push_back({TAlarmStep::LogLine, prefix + action});
        if (balloon) out.push_back({TAlarmStep::ShowBalloon, prefix + action});
    };
    const double minimumDelay = in.MinimumDelayBetweenEmailSMSAndRecording_min / kMinutesPerDay;

    out.push_back({TAlarmStep::ShowCaption, alertText});
    if (bringUp) out.push_back({TAlarmStep::BringWindowUp, {}});

    // A siren that is still playing is left alone: neither its stop time nor the next-allowed time
    // moves.
    if (in.alarm_PlayAudioAlarm && in.Now > in.MinTimeOfNextSoundAlarm && !in.AudioPlayerPlaying) {
        TAlarmAction siren{TAlarmStep::PrepareSiren, {}};
        siren.Time = in.Now + in.alarm_DelayBetweenSoundAlarms_min / kMinutesPerDay;
        siren.StopTime = in.Now + in.alarm_DurationOfAlarm_sec / kSecondsPerDay;
        siren.Value = SirenVolume(in.alarm_Volume);
        siren.SoundIndex = in.alarm_SoundIndex;
        out.push_back(siren);
        line(tr("Sirene is enabled"));
        out.push_back({TAlarmStep::PlaySiren, {}});
    }

    // Stands outside the condition below, so continued motion resets the counter even while a
    // recording is running.
    out.push_back({TAlarmStep::ResetVideoCounter, {}});

    if (in.recording_RecordVideo && in.Now > in.Recording_NextMinTimeToStartRecording &&
        !in.VideoTimerEnabled) {
        TAlarmAction arm{TAlarmStep::ArmRecording, {}};
        arm.Time = in.Now + minimumDelay;
        out.push_back(arm);
        line(tr("Recording video"));
        out.push_back({TAlarmStep::StartRecording, {}});
    }

    if (in.notification_SendToEmail && in.Now > in.Email_NextMinTimeToSend) {
        TAlarmAction arm{TAlarmStep::ArmEmail, {}};
        arm.Time = in.Now + minimumDelay;
        out.push_back(arm);
        line(tr("Sending email to %s").replace(QStringLiteral("%s"), in.notification_SMTPRecipient));
        // Waiting is useful only when snapshots are both taken and attached; otherwise the mail
        // goes at once.
        if (in.notification_AttachSnapshotsToEmail && in.recording_TakeSnapshots) {
            TAlarmAction timer{TAlarmStep::StartEmailTimer, {}};
            timer.Value = EmailTimerIntervalMs(in.recording_TakeSnapshotsInterval_sec);
            out.push_back(timer);
        } else {
            out.push_back({TAlarmStep::SendEmailNow, {}});
        }
    }

    out.push_back({TAlarmStep::ResetSnapshotCounter, {}});

    // No next-allowed time applies here; only a running snapshot timer holds back a new series.
    if (in.recording_TakeSnapshots && !in.SnapshotTimerEnabled) {
        out.push_back({TAlarmStep::StartSnapshots, {}});
        line(tr("Capturing snapshots"));
        out.push_back({TAlarmStep::TakeSnapshot, {}});
    }

    if (in.notification_SendSMS && in.Now > in.SMS_NextMinTimeToSend) {
        TAlarmAction arm{TAlarmStep::ArmSms, {}};
        arm.Time = in.Now + minimumDelay;
        out.push_back(arm);
        line(tr("Sending sms to %s").replace(QStringLiteral("%s"), in.notification_SMSMobilePhoneNumber));
        out.push_back({TAlarmStep::SendSms, {}});
    }
    return out;
}
