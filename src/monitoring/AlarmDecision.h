#pragma once
// The alarm of one motion event as a pure decision: from the camera's
// settings, its next-allowed times, the state of its timers and of the sound
// player, the ordered list of what the event does. The monitoring controller
// gathers the inputs and carries the actions out in this order.

#include <QString>

#include <functional>
#include <vector>

struct TAlarmInputs {
    double Now = 0;  // day count
    double GlobalMotionRatio = 0;
    bool PTZCommandIsSendingNow = false;
    double PossibleFalseAlertDateTime = 0;

    QString CustomTitle;
    bool alarm_PlayAudioAlarm = false;
    int alarm_SoundIndex = 0;
    int alarm_DurationOfAlarm_sec = 0;
    int alarm_DelayBetweenSoundAlarms_min = 0;
    int alarm_Volume = 0;
    bool recording_RecordVideo = false;
    bool recording_TakeSnapshots = false;
    int recording_TakeSnapshotsInterval_sec = 0;
    bool notification_SendToEmail = false;
    bool notification_AttachSnapshotsToEmail = false;
    QString notification_SMTPRecipient;
    bool notification_SendSMS = false;
    QString notification_SMSMobilePhoneNumber;

    double Recording_NextMinTimeToStartRecording = 0;
    double Email_NextMinTimeToSend = 0;
    double SMS_NextMinTimeToSend = 0;
    bool VideoTimerEnabled = false;
    bool SnapshotTimerEnabled = false;

    bool AudioPlayerPlaying = false;
    double MinTimeOfNextSoundAlarm = 0;
    bool MaximizeAppOnDetection = false;
    bool WindowInTray = false;
    int MinimumDelayBetweenEmailSMSAndRecording_min = 0;
};

enum class TAlarmStep {
    HideCaption,           // text overlay 3 off (no alarm)
    ShowCaption,           // text overlay 3 shows the alert text
    BringWindowUp,         // the main window comes up from the tray
    PrepareSiren,          // file and volume; MinTimeOfNextSoundAlarm, StopCurrentSoundAlarm_Time
    PlaySiren,             // opens the file in the player
    ResetVideoCounter,     // Video_SecondsSinceLastDetection := 0
    ArmRecording,          // Recording_NextMinTimeToStartRecording; Video_Timer on
    StartRecording,        // StartCameraRecording (camera, "_alert_")
    ArmEmail,              // Email_NextMinTimeToSend
    StartEmailTimer,       // the snapshot list of now, Email_Timer interval, on
    SendEmailNow,          // EmailOnTimer at once
    ResetSnapshotCounter,  // Snapshot_SecondsSinceLastDetection := 0
    StartSnapshots,        // Snapshot_Timer on, Snapshot_Counter := 2147483647
    TakeSnapshot,          // SnapshotOnTimer at once
    ArmSms,                // SMS_NextMinTimeToSend
    SendSms,               // SMSOnTimer at once
    LogLine,               // Text to the message list
    ShowBalloon,           // Text in the tray balloon
};

struct TAlarmAction {
    TAlarmStep Step;
    QString Text;         // LogLine, ShowBalloon, ShowCaption: the text
    double Time = 0;      // PrepareSiren: MinTimeOfNextSoundAlarm; Arm*: the next-allowed time
    double StopTime = 0;  // PrepareSiren: StopCurrentSoundAlarm_Time
    int Value = 0;        // PrepareSiren: volume 0..65535; StartEmailTimer: interval in ms
    int SoundIndex = 0;   // PrepareSiren: the siren file's number
    bool operator==(const TAlarmAction&) const = default;
};

// Largest signed 32-bit value: the first snapshot of a series is taken at once.
inline constexpr int kSnapshotCounterAtAlarm = 2147483647;
// Smaller motion ratios are no alarm.
inline constexpr double kAlarmMotionRatio = 0.001;

// The player volume of an alarm volume 0..10: v x 65535 / 10, halves to the even neighbour.
int SirenVolume(int alarmVolume);
// The e-mail delay that lets the first snapshots exist: x x 2000 + 300 ms, or
// x x 1000 + 300 ms when that is more than 5000 ms.
int EmailTimerIntervalMs(int takeSnapshotsInterval_sec);
// Whole seconds between two day counts (rounded to the millisecond first, so
// that 6 s is not 5.999 s).
long long WholeSecondsBetween(double a, double b);

using TTranslateFn = std::function<QString(const QString&)>;

// The actions of one motion event, in order. translate turns the built-in texts
// into the current language (identity when empty).
std::vector<TAlarmAction> DecideAlarm(const TAlarmInputs& in, const QString& alertText,
                                      const TTranslateFn& translate = {});
