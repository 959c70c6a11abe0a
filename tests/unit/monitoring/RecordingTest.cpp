// The recording controller: the snapshot series and the alert recording's end
// (timers called as the clock would), the recording start sequence on a camera
// fed frame by frame (a manual file cut into an alert one, splits, the lines and
// the icon), waiting for disk space, and the list of snapshots.

#include "monitoring/Recording.h"

#include "media/StreamSource.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Schedule.h"
#include "platform/Clock.h"

#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

namespace {
constexpr int kRec = 2;
const QString kCaptureError = QStringLiteral("ERROR: could not capture snapshot from camera Garage");

struct TRecordingFixture : ::testing::Test {
    TAppContext app;
    TMonitoringDisplay display{app};
    TRecordingControl recording{app, display};
    TCamera& camera = *app.CameraList.AddNew();
    QStringList log;
    QTemporaryDir folder;

    void SetUp() override
    {
        app.MessageSink = [this](const QString& t) { log << t; };
        camera.CustomTitle = QStringLiteral("Garage");
        camera.recording_OutputFolderForVideosAndSnapshots = folder.path();
        camera.Snapshot_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.Video_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.TimerReconnect = std::make_unique<TCameraTimer>(1000, false);
        camera.Grabber = std::make_unique<TCameraEngine>();
        app.Settings.VideoSplit_min = 120;
        recording.AttachCamera(camera);
    }
    void TearDown() override
    {
        if (camera.Grabber) camera.Grabber->Stop();
        TTestSourceHub::Reset(QStringLiteral("rec-garage"));
    }

    // The camera previews test://push/rec-garage; frames are pushed by the test.
    void Preview()
    {
        TTestSourceHub::Reset(QStringLiteral("rec-garage"));
        TCameraEngine& g = *camera.Grabber;
        g.SetVideoSource(vs_IPCamera);
        g.SetIPCameraURL(QStringLiteral("test://push/rec-garage"));
        g.SetIPCameraSetting(ips_ReceiveTimeout, 60000);
        g.SetRecordingQueueFrames(100000);
        g.SetStoragePath(folder.path());
        g.SetAutoFileName(fn_Sequential);
        ASSERT_TRUE(g.StartPreview());
        Push(0, 1);
        ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview && g.LastFrame(); }));
    }
    // Frames [first, first + count) at 5 per second of stream time; waits until the
    // source has taken them all.
    void Push(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            auto f = MakeSolidFrame(160, 120, 0xFF000000u | static_cast<uint32_t>((i * 37) & 0xFF) << 8);
            f->PtsUs = static_cast<int64_t>(i) * 200000;
            TTestSourceHub::Push(QStringLiteral("rec-garage"), f);
        }
        ASSERT_TRUE(WaitFor([] { return TTestSourceHub::Pending(QStringLiteral("rec-garage")) == 0; }));
    }
    QStringList Files(const QString& pattern) const
    {
        return QDir(folder.path()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    int Lines(const QString& start) const
    {
        int n = 0;
        for (const QString& l : log) n += l.startsWith(start);
        return n;
    }
};
}  // namespace

// Which calls of a series take a snapshot (a camera without pictures: each attempt
// logs the capture error) and at which call the series' timer goes off.
TEST_F(TRecordingFixture, SnapshotSeriesFollowsIntervalAndDuration)
{
    struct {
        int Interval, Duration;
        std::vector<int> Captures;  // call numbers, 0 = the alarm's own call
        int LastCall;               // the call that switches the timer off
    } cases[] = {
        {0, 4, {0, 1, 2, 3, 4}, 4},
        {1, 4, {0, 1, 2, 3, 4}, 4},
        {5, 12, {0, 5, 10}, 12},
        {5, 0, {0}, 0},
    };
    camera.recording_TakeSnapshots = true;
    for (const auto& c : cases) {
        camera.recording_TakeSnapshotsInterval_sec = c.Interval;
        camera.recording_DurationOfCapture_sec = c.Duration;
        // As the alarm starts a series.
        camera.Snapshot_Timer->SetEnabled(true);
        camera.Snapshot_Counter = INT_MAX;
        camera.Snapshot_SecondsSinceLastDetection = 0;
        std::vector<int> captures;
        int lastCall = -1;
        for (int call = 0; call < 30 && camera.Snapshot_Timer->Enabled(); ++call) {
            log.clear();
            recording.SnapshotOnTimer(camera, camera.Snapshot_Timer.get());
            if (log == QStringList{kCaptureError}) captures.push_back(call);
            lastCall = call;
        }
        EXPECT_EQ(captures, c.Captures) << c.Interval << "/" << c.Duration;
        EXPECT_EQ(lastCall, c.LastCall) << c.Interval << "/" << c.Duration;
    }

    // Busy, or snapshots switched off: nothing is taken; off also stops the series.
    camera.Snapshot_Timer->SetEnabled(true);
    camera.Snapshot_Counter = INT_MAX;
    camera.Snapshot_Timer->Tag = 1;
    log.clear();
    recording.SnapshotOnTimer(camera, camera.Snapshot_Timer.get());
    EXPECT_TRUE(log.isEmpty());
    camera.Snapshot_Timer->Tag = 0;
    camera.recording_TakeSnapshots = false;
    recording.SnapshotOnTimer(camera, camera.Snapshot_Timer.get());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(camera.Snapshot_Timer->Enabled());
}

TEST_F(TRecordingFixture, AlertRecordingEndsAfterTheQuietPeriod)
{
    for (const int quiet : {0, 3}) {
        camera.recording_ContinueVideoRecordingAfterLastMotion_sec = quiet;
        camera.Video_Timer->SetEnabled(true);
        camera.Video_SecondsSinceLastDetection = 0;  // the last motion event
        int ticks = 0;
        while (camera.Video_Timer->Enabled() && ticks < 10) {
            recording.VideoOnTimer(camera, camera.Video_Timer.get());
            ++ticks;
        }
        // The tick that stops comes C + 1 ticks after the motion: between C and C + 1 s.
        EXPECT_EQ(ticks, quiet + 1) << quiet;
    }
}

// A manual recording, an alarm that cuts it into an alert file, the quiet period
// that ends it, and the lines and the icon of each file.
TEST_F(TRecordingFixture, AlarmDuringManualRecordingContinuesIntoAlertFileThenPreview)
{
    Preview();
    TCameraEngine& g = *camera.Grabber;
    recording.ToggleRecording(camera);  // the recording button
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    Push(1, 10);
    recording.StartCameraRecording(camera, QStringLiteral("_alert_"));
    Push(11, 10);
    camera.recording_ContinueVideoRecordingAfterLastMotion_sec = 0;
    camera.Video_Timer->SetEnabled(true);
    recording.VideoOnTimer(camera, camera.Video_Timer.get());
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    ASSERT_TRUE(WaitFor([&] { return Lines(QStringLiteral("Video recording is complete")) == 2; }));

    EXPECT_EQ(Files("*.avi"), (QStringList{"Garage_alert_000001.avi", "Garage_rec_000001.avi"}));
    for (const QString& f : Files("*.avi"))
        EXPECT_GT(QFileInfo(folder.filePath(f)).size(), 1000) << f.toStdString();
    const QString sep = folder.path().endsWith('/') ? QString() : QStringLiteral("/");
    EXPECT_EQ(log, (QStringList{
                       "Video recording is started on camera Garage",
                       "Video recording is complete on camera Garage. Output file: " + folder.path() + sep +
                           "Garage_rec_000001.avi",
                       "Video recording is started on camera Garage",
                       "Video recording is complete on camera Garage. Output file: " + folder.path() + sep +
                           "Garage_alert_000001.avi",
                   }));
    EXPECT_FALSE(g.ImageOverlay(kRec).Enabled);
    EXPECT_TRUE(g.IsSourceRunning());  // the live view goes on
}

// Continuous motion longer than the split: one recording in consecutive files.
TEST_F(TRecordingFixture, SplitGivesConsecutiveNumbers)
{
    Preview();
    app.Settings.VideoSplit_min = 1;
    recording.StartCameraRecording(camera, QStringLiteral("_alert_"));
    Push(1, 5 * 130);  // 130 s of stream time
    camera.Grabber->StopRecording();
    ASSERT_TRUE(WaitFor([&] { return Lines(QStringLiteral("Video recording is complete")) == 3; }));
    EXPECT_EQ(Files("*.avi"),
              (QStringList{"Garage_alert_000001.avi", "Garage_alert_000002.avi", "Garage_alert_000003.avi"}));
    EXPECT_EQ(Lines(QStringLiteral("Video recording is started")), 3);
}

// No room on the disk: no file is opened, the camera waits, and the minute's
// check resumes the same kind of recording once there is room.
TEST_F(TRecordingFixture, RecordingWaitsForDiskSpaceAndResumes)
{
    Preview();
    bool room = false;
    recording.HasRoomToRecord = [&](TCamera&) { return room; };
    recording.StartCameraRecording(camera, QStringLiteral("_alert_"));
    EXPECT_EQ(camera.Grabber->CurrentState(), cs_Preview);
    EXPECT_TRUE(recording.WaitsForSpace(camera));
    recording.CheckSpaceOnTimer();
    EXPECT_TRUE(recording.WaitsForSpace(camera));
    room = true;
    recording.CheckSpaceOnTimer();
    EXPECT_FALSE(recording.WaitsForSpace(camera));
    EXPECT_EQ(camera.Grabber->CurrentState(), cs_Recording);
    EXPECT_EQ(camera.Grabber->AutoFilePrefix(), QStringLiteral("Garage_alert_"));
    // A disk that fills while recording: the recording stops, the live view goes on.
    room = false;
    recording.CheckSpaceOnTimer();
    EXPECT_EQ(camera.Grabber->CurrentState(), cs_Preview);
    EXPECT_TRUE(recording.WaitsForSpace(camera));
    // The recording button stops the waiting too.
    recording.ToggleRecording(camera);
    EXPECT_FALSE(recording.WaitsForSpace(camera));
}

TEST_F(TRecordingFixture, ListOfSnapshotsIsTheCamerasJpegFiles)
{
    for (const char* name :
         {"Garage_alert_000001.jpg", "Garage_x.jpg", "Other_alert_000001.jpg", "Garage_1.avi"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(folder.path()).mkdir(QStringLiteral("Garage_dir.jpg"));
    QStringList list{QStringLiteral("stale")};
    recording.UpdateListOfAvailableSnaphots(camera, list);
    list.sort();
    const QString base = folder.path() + QLatin1Char('/');
    EXPECT_EQ(list, (QStringList{base + "Garage_alert_000001.jpg", base + "Garage_x.jpg"}));
    EXPECT_TRUE(log.isEmpty());

    camera.recording_OutputFolderForVideosAndSnapshots = folder.filePath(QStringLiteral("gone"));
    recording.UpdateListOfAvailableSnaphots(camera, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(log, QStringList{"ERROR: Could not update the list of available snapshots in directory " +
                               folder.filePath(QStringLiteral("gone")) + "/"});
}

// A daily recording window of one minute through the scheduler and this
// controller: "_rec_" from the first second after Begin to End, on a camera
// fed frame by frame; a camera that is down at Begin catches up once it is up.
TEST_F(TRecordingFixture, RecordingScheduleRecordsOnTheMinuteAndCatchesUpAfterReconnecting)
{
    TManualClock clock(QDateTime(QDate(2026, 12, 21), QTime(11, 59, 59)));
    TClock::Install(&clock);
    struct TUninstall {
        ~TUninstall() { TClock::Install(nullptr); }
    } uninstall;  // also when an assertion ends the test early
    TScheduler scheduler(app, display);
    scheduler.Hooks.StopRecording = [&](TCamera& c) { recording.StopCameraRecording(c); };
    scheduler.Hooks.StartCameraRecording = [&](TCamera& c, const QString& kind) {
        recording.StartCameraRecording(c, kind);
    };
    camera.MonitoringAndRecordingTriggerTimer = std::make_unique<TCameraTimer>(1000, false);
    TCameraTimer* trigger = camera.MonitoringAndRecordingTriggerTimer.get();
    camera.scheduler_RecordingEnabled = true;
    TShedulerTask task;
    task.Frequency = sfEveryDay;
    task.Start = 12.0 / 24;
    task.Finish = (12.0 + 1.0 / 60) / 24;
    camera.scheduler_RecordingTasks = {task};
    Preview();
    TCameraEngine& g = *camera.Grabber;
    auto at = [&](int h, int m, int sec) {
        clock.Set(QDateTime(QDate(2026, 12, 21), QTime(h, m, sec)));
        scheduler.MonitoringTriggerOnTimer(camera, trigger);
    };
    at(11, 59, 59);
    at(12, 0, 0);  // Begin itself is outside the window
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    at(12, 0, 1);
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    Push(1, 10);
    at(12, 0, 59);
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    at(12, 1, 0);  // End: the recording stops, the live view goes on
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    ASSERT_TRUE(WaitFor([&] { return Lines(QStringLiteral("Video recording is complete")) == 1; }));
    EXPECT_EQ(Files("*.avi"), QStringList{"Garage_rec_000001.avi"});

    // The next day's window begins while the camera is down: nothing happens until it is up.
    g.Stop();
    clock.Set(QDateTime(QDate(2026, 12, 22), QTime(12, 0, 10)));
    scheduler.MonitoringTriggerOnTimer(camera, trigger);
    EXPECT_EQ(g.CurrentState(), cs_Down);
    Preview();
    scheduler.MonitoringTriggerOnTimer(camera, trigger);
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    Push(1, 10);
    g.StopRecording();
    ASSERT_TRUE(WaitFor([&] { return Lines(QStringLiteral("Video recording is complete")) == 2; }));
    EXPECT_EQ(Files("*.avi"), (QStringList{"Garage_rec_000001.avi", "Garage_rec_000002.avi"}));
}
