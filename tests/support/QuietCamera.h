#pragma once
// A network camera on a loopback stream, as the tests and benchmarks put it into a camera
// list: its alarm only shows its caption (no siren, recording, snapshots, e-mail or SMS) and
// no schedule switches it. The fixtures ask for no password, so none is stored.
// Header only, so that the benchmarks use it without the test support library.

#include "core/Camera.h"

#include <QString>

inline TCamera QuietStreamCamera(const QString& title, const QString& outputFolder, const QString& scheme,
                                 const QString& port, const QString& path)
{
    TCamera c;
    ApplyNewCameraDefaults(c, outputFolder, 0);
    c.CustomTitle = title;
    c.Kind = 0;
    c.ipcam_prefix = scheme;
    c.ipcam_IP = QStringLiteral("127.0.0.1");
    c.ipcam_Port = port;
    c.ipcam_StreamURL = path;
    c.ipcam_StreamURLisSetManually = true;
    c.ipcam_Authentication = false;
    c.alarm_PlayAudioAlarm = false;
    c.recording_RecordVideo = false;
    c.recording_RecordSound = false;
    c.recording_TakeSnapshots = false;
    c.notification_SendToEmail = false;
    c.notification_AttachSnapshotsToEmail = false;
    c.notification_SendSMS = false;
    c.scheduler_MonitoringEnabled = false;
    c.scheduler_RecordingEnabled = false;
    return c;
}
