/*
 * Fills a camera with known, recognisable values so that a round trip through the tabs can be
 * compared field by field. A caller passes a camera to FillDistinctive, which overwrites the
 * fields listed there and leaves the others as they were. Schedule entries get their numbers from
 * the two small helpers: a date becomes a day number, a time of day a fraction of a day. Nothing
 * is shared or kept between calls, so two cameras filled this way hold equal values in those
 * fields.
 */
#pragma once
// A camera whose settings differ from a new camera's in every field of the camera
// window's tabs, for the round-trip tests of the tabs and of the whole window.

#include "core/Camera.h"
#include "platform/Clock.h"

#include <QDateTime>

// Midnight is used so that the date alone decides the value; the time of day travels separately,
// through DistinctiveTime.
inline double DistinctiveDay(int year, int month, int day)
{
    return DateTimeToDays(QDateTime(QDate(year, month, day), QTime(0, 0)));
}

inline double DistinctiveTime(int h, int m, int s)
{
    // Dividing by a double keeps the fraction: 8:15:01 is 29701 seconds, about 0.34376 of a day,
    // where integer division would give 0.
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// A value other than the new camera's in every field the properties tabs own.
inline void FillDistinctive(TCamera& c)
{
    c.detector_Sensitivity = 7;
    c.detector_MaskDetectionEnabled = true;
    c.detector_ShowMaskArea = false;
    c.detector_MaskPrivacyEnabled = true;
    c.scheduler_MonitoringEnabled = true;
    // The weekly entry has day 0, while the one-time entry carries a real date. The latter runs
    // from 22:00 to 2:30, so its end (about 0.104) is smaller than its start (about 0.917) and
    // must survive unsorted.
    c.scheduler_MonitoringTasks = {
        {sfEveryWednesday, 0, DistinctiveTime(8, 15, 1), DistinctiveTime(17, 0, 0)},
        {sfOneTime, DistinctiveDay(2031, 3, 5), DistinctiveTime(22, 0, 0), DistinctiveTime(2, 30, 0)}};
    c.scheduler_RecordingEnabled = true;
    // Both limits lie one second inside the day, so a control that drops seconds would change
    // them.
    c.scheduler_RecordingTasks = {{sfEveryDay, 0, DistinctiveTime(0, 0, 1), DistinctiveTime(23, 59, 59)}};
    c.recording_RecordVideo = true;
    c.recording_ContinueVideoRecordingAfterLastMotion_sec = 9876;
    c.recording_TakeSnapshots = true;
    c.recording_SnapshotQuality = 3;
    c.recording_TakeSnapshotsInterval_sec = 17;
    c.recording_DurationOfCapture_sec = 4321;
    c.recording_RecordSound = true;
    c.recording_OutputFolderForVideosAndSnapshots = QStringLiteral("/srv/cams/yard");
    c.recording_DisplayTime = true;
    c.recording_DisplayTimeSize = 5;
    c.recording_DisplayTimeLocation = TCamera::kTimeStampLeftBottom;
    c.alarm_PlayAudioAlarm = false;
    c.alarm_SoundIndex = 4;
    c.alarm_DurationOfAlarm_sec = 10000;
    c.alarm_DelayBetweenSoundAlarms_min = 0;
    c.alarm_Volume = 3;
    c.notification_SendToEmail = true;
    c.notification_AttachSnapshotsToEmail = true;
    c.notification_SMTPFrom = QStringLiteral("cam@example.com");
    // Two addresses in one string: the comma and the space after it must come back unchanged.
    c.notification_SMTPRecipient = QStringLiteral("ann@example.com, bob@example.com");
    c.notification_SMTPSecurity = 2;
    c.notification_SMTPHost = QStringLiteral("mail.example.com");
    c.notification_SMTPPort = 587;
    c.notification_SMTPUsername = QStringLiteral("ann");
    // Differs from the proxy password below, so a mix-up between the two password fields shows.
    c.notification_SMTPPassword = QStringLiteral("pw-Zq81");
    c.notification_SMTPAuthentication = false;
    c.notification_PROXYType = 2;
    c.notification_PROXYHost = QStringLiteral("socks.example.com");
    c.notification_PROXYPort = 1085;
    c.notification_PROXYUsername = QStringLiteral("proxyuser");
    c.notification_PROXYPassword = QStringLiteral("proxy-pw");
    c.notification_PROXYAuthentication = true;
    c.notification_SendSMS = true;
    c.notification_SMSUsername = QStringLiteral("smsuser");
    c.notification_SMSAPIKey = QStringLiteral("key-123");
    c.notification_SMSMobilePhoneNumber = QStringLiteral("+15550100");
    c.effects_Brightness = -40;
    c.effects_Contrast = 128;
    c.effects_Saturation = -64;
    c.effects_Hue = -180;
    c.effects_Rotation = rt_270_deg_mirror;
    c.effects_Deinterlacing = di_FullSize;
    c.effects_Pixellization = 6;
    c.effects_Other_FlipVertical = false;
    c.effects_Other_FlipHorizontal = true;
    c.effects_Other_InvertColors = true;
    c.effects_Other_Grayscale = true;
}
