// An alarm on a live camera, end to end: ffmpeg serves MJPEG over HTTP on loopback
// with a picture that is still, then moves for a known time, then is still again.
// Monitoring with recording and snapshots on must give one alert recording that
// lasts the motion plus the quiet period, a series of numbered snapshots, and the
// camera back in preview; the recording button then gives a manual recording.

#include "Wait.h"
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

#include "Peer.h"
#include "media/CameraEngine.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"

namespace {

constexpr double kStillSec = 3, kMovingSec = 3;
constexpr int kQuietSec = 2;

// A grey picture; a white block crosses it between kStillSec and kStillSec + kMovingSec.
QStringList MovingMjpegPeerArgs(int port)
{
    const QString graph = QString(
                              "color=c=0x404040:s=320x240:r=25[bg];color=c=white:s=40x40:r=25[box];"
                              "[bg][box]overlay=x='if(between(t,%1,%2),(t-%1)*80,0)':y=100:shortest=1")
                              .arg(kStillSec)
                              .arg(kStillSec + kMovingSec);
    return {"-loglevel", "error",   "-re", "-f",
            "lavfi",     "-i",      graph, "-c:v",
            "mjpeg",     "-q:v",    "3",   "-f",
            "mpjpeg",    "-listen", "1",   QString("http://127.0.0.1:%1/video.mjpg").arg(port)};
}

double DurationSec(const QString& file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "json", file});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
    return QJsonDocument::fromJson(p.readAllStandardOutput())
        .object()["format"]
        .toObject()["duration"]
        .toString("-1")
        .toDouble();
}

}  // namespace

TEST(AlertRecording, MovingPictureGivesOneAlertRecordingAndNumberedSnapshotsThenPreview)
{
    TPeer peer;
    ASSERT_TRUE(peer.StartListening("ffmpeg", MovingMjpegPeerArgs));
    QTemporaryDir dir;

    TAppContext app;
    QStringList log;
    app.MessageSink = [&](const QString& t) { log << t; };
    app.Settings.VideoSplit_min = 120;
    app.Settings.MinimumDelayBetweenEmailSMSAndRecording_min = 0;
    TMonitoringDisplay display(app);
    TMonitoring monitoring(app, display);
    TRecordingControl recording(app, display);
    recording.InstallAlarmHooks(monitoring.Hooks);

    TCamera& cam = *app.CameraList.AddNew();
    cam.CustomTitle = QStringLiteral("Garage");
    cam.recording_OutputFolderForVideosAndSnapshots = dir.path();
    cam.recording_RecordVideo = true;
    cam.recording_ContinueVideoRecordingAfterLastMotion_sec = kQuietSec;
    cam.recording_TakeSnapshots = true;
    cam.recording_TakeSnapshotsInterval_sec = 1;
    cam.recording_DurationOfCapture_sec = 1;
    for (auto* t : {&cam.Snapshot_Timer, &cam.Video_Timer, &cam.TimerReconnect, &cam.MonitoringStarter})
        *t = std::make_unique<TCameraTimer>(1000, false);
    cam.Email_Timer = std::make_unique<TCameraTimer>(2000, false);
    cam.SMS_Timer = std::make_unique<TCameraTimer>(2000, false);
    cam.Grabber = std::make_unique<TCameraEngine>();
    TCameraEngine& g = *cam.Grabber;
    g.SetVideoSource(vs_IPCamera);
    g.SetIPCameraURL(QString("http://127.0.0.1:%1/video.mjpg").arg(peer.Port));
    g.SetIPCameraSetting(ips_ConnectionTimeout, 5000);
    g.SetIPCameraSetting(ips_ReceiveTimeout, 5000);
    g.SetVideoCompressor(g.VideoCompressorIndex(QStringLiteral("Xvid MPEG-4 Codec")));
    g.SetCompressionMode(cm_CompressOnTheFly);
    g.SetStoragePath(dir.path());
    g.SetAutoFileName(fn_Sequential);
    g.SetJPEGQuality(80);
    g.MotionDetector_SetGridSize(320, 240);
    monitoring.AttachCamera(cam);
    recording.AttachCamera(cam);

    ASSERT_TRUE(g.StartPreview());
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview && g.LastFrame(); }, 15000));
    monitoring.ToggleMonitoring(cam);
    ASSERT_TRUE(g.MotionDetector_Enabled());

    // The alarm starts the recording; the quiet period after the last motion ends it.
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Recording; }, 20000))
        << log.join('\n').toStdString();
    QElapsedTimer recordingTime;
    recordingTime.start();
    ASSERT_TRUE(
        WaitFor([&] { return g.CurrentState() == cs_Preview && !cam.Video_Timer->Enabled(); }, 30000));
    ASSERT_TRUE(WaitFor([&] {
        return log.filter(QStringLiteral("Video recording is complete on camera Garage")).size() == 1 &&
               !cam.Snapshot_Timer->Enabled();
    }));
    EXPECT_TRUE(g.IsSourceRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("ALARM on camera Garage: Recording video")))
        << log.join('\n').toStdString();

    const QString alert = dir.filePath(QStringLiteral("Garage_alert_000001.avi"));
    ASSERT_TRUE(QFileInfo::exists(alert)) << QDir(dir.path()).entryList().join(' ').toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({"*.avi"}, QDir::Files), QStringList{"Garage_alert_000001.avi"});
    const double duration = DurationSec(alert);
    // The motion, then the quiet period counted by a one-second timer (C to C + 1 s after the
    // last motion); half a second more for a timer that fires late on a loaded machine.
    EXPECT_GE(duration, kMovingSec + kQuietSec - 1.0);
    EXPECT_LE(duration, kMovingSec + kQuietSec + 1.5);

    // One snapshot a second from the alarm to a second after the last motion, numbered on.
    ASSERT_TRUE(WaitFor([&] { return recording.SnapshotsBeingWritten().isEmpty(); }));
    const QStringList shots = QDir(dir.path()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    std::printf("alert recording %.2f s (motion %.0f s, quiet period %d s), %d snapshots\n", duration,
                kMovingSec, kQuietSec, static_cast<int>(shots.size()));
    EXPECT_GE(shots.size(), static_cast<int>(kMovingSec));
    EXPECT_LE(shots.size(), static_cast<int>(kMovingSec) + 3);
    for (int i = 0; i < shots.size(); ++i)
        EXPECT_EQ(shots[i], QString("Garage_alert_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0')));

    // The recording button: a manual recording, then preview again.
    monitoring.ToggleMonitoring(cam);
    recording.ToggleRecording(cam);
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    const uint32_t shown = g.LastFrame() ? g.LastFrame()->FrameNumber : 0;
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame() && g.LastFrame()->FrameNumber >= shown + 25; }));
    recording.ToggleRecording(cam);
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    ASSERT_TRUE(
        WaitFor([&] { return log.filter(QStringLiteral("Video recording is complete")).size() == 2; }));
    EXPECT_GT(DurationSec(dir.filePath(QStringLiteral("Garage_rec_000001.avi"))), 0.5);
    g.Stop();
}
