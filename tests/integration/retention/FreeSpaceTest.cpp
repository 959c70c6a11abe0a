// The free-space guard on a real, small file system: the case runs again in a
// private mount namespace (unshare -rm) holding a 16 MiB tmpfs, where the
// space the guard reads is exactly what the files leave.

#include "monitoring/Retention.h"

#include "media/StreamSource.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"

#include "Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kTmpfsBytes = 16 * kMiB;
const char* const kMountEnv = "ORVANTA_RETENTION_TMPFS";

// Runs the current test again inside a private mount namespace with a 16 MiB
// tmpfs at a fresh folder (named by kMountEnv); skips when no such namespace
// can be made here.
void RunInsidePrivateTmpfs()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) GTEST_SKIP() << "unshare (util-linux) is not installed";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMountEnv), mountPoint.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // 77: the namespace or the mount is not allowed here.
    child.start(unshare,
                {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=%1 orvanta-test \"$1\" || exit 77; shift; "
                                "exec \"$@\"")
                     .arg(kTmpfsBytes),
                 QStringLiteral("sh"), mountPoint.path(), QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(child.waitForStarted(10000)) << "unshare did not start";
    ASSERT_TRUE(child.waitForFinished(100000)) << "the test inside the tmpfs did not end";
    const QByteArray output = child.readAll();
    std::cout << output.toStdString();
    // unshare itself answers 1 when the kernel refuses the namespaces.
    if (child.exitCode() == 77 || (child.exitCode() == 1 && output.startsWith("unshare:")))
        GTEST_SKIP() << "no private tmpfs on this machine: " << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the case failed inside the tmpfs (output above)";
}

void MakeFile(const QString& path, qint64 bytes, int ageHours)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(QByteArray(bytes, 'r')), bytes) << path.toStdString();
    f.close();
    using namespace std::chrono;
    const qint64 ms = QDateTime::currentDateTime().addSecs(-3600LL * ageHours).toMSecsSinceEpoch();
    fs::last_write_time(QFile::encodeName(path).toStdString(),
                        file_clock::from_sys(sys_time<milliseconds>(milliseconds(ms))));
}

QString Deleted(const QString& path)
{
    return QStringLiteral("Low disk space: deleted old recording ") + path;
}
}  // namespace

TEST(TFreeSpaceGuard, DeletesTheCamerasOldestOwnFilesUntilSpaceReturnsAndSaysOnceWhenFull)
{
    const QString mount = qEnvironmentVariable(kMountEnv);
    if (mount.isEmpty()) return RunInsidePrivateTmpfs();

    ASSERT_EQ(static_cast<qint64>(fs::space(QFile::encodeName(mount).toStdString()).capacity), kTmpfsBytes)
        << "the tmpfs is not mounted at " << mount.toStdString();
    const QString folder = mount + QStringLiteral("/video");
    ASSERT_TRUE(QDir().mkpath(folder));

    TAppContext app;
    QStringList log;
    app.MessageSink = [&log](const QString& t) { log << t; };
    TCamera* camera = app.CameraList.AddNew();
    camera->CustomTitle = QStringLiteral("Garage");
    camera->recording_OutputFolderForVideosAndSnapshots = folder + QLatin1Char('/');
    TRetention retention(app);
    retention.SetMinFreeBytes(5 * kMiB);
    const QString open = folder + QStringLiteral("/Garage_alert_000001.avi");
    retention.OpenFiles = [&open] { return QStringList{open}; };

    // 15 MiB of files, 1 MiB free; the camera's own names, oldest first, are
    // 000002 (10 h), 000003 (8 h), 000004 with its time stamp (6 h), 000005 (4 h).
    struct TFile {
        const char* Name;
        qint64 Bytes;
        int AgeHours;
    };
    const TFile files[] = {
        {"holiday.avi", 2 * kMiB, 30},              // not made by this program
        {"Garage_notes.txt", 1 * kMiB, 30},         // not a recording
        {"Other_alert_000001.avi", 1 * kMiB, 25},   // another camera's
        {"Garage_alert_00001.avi", 1 * kMiB, 40},   // five digits: not this program's name
        {"Garage_alert_000001.avi", 2 * kMiB, 20},  // being written
        {"Garage_rec_000002.avi", 2 * kMiB, 10},
        {"Garage_alert_000003.jpg", 2 * kMiB, 8},
        {"Garage_alert_000004_260105_110000_000.avi", 2 * kMiB, 6},
        {"Garage_alert_000005.avi", 2 * kMiB, 4},
    };
    for (const TFile& f : files)
        MakeFile(folder + QLatin1Char('/') + QString::fromLatin1(f.Name), f.Bytes, f.AgeHours);
    const auto path = [&folder](const char* name) {
        return folder + QLatin1Char('/') + QString::fromLatin1(name);
    };
    ASSERT_EQ(TRetention::FreeBytes(folder), 1 * kMiB);

    // 1 MiB free of the 5 wanted: the two oldest own files go (3, then 5 MiB free).
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Freed);
    EXPECT_EQ(
        log, (QStringList{Deleted(path("Garage_rec_000002.avi")), Deleted(path("Garage_alert_000003.jpg"))}));
    EXPECT_EQ(TRetention::FreeBytes(folder), 5 * kMiB);
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Enough);
    EXPECT_EQ(log.size(), 2);

    // Another 4.5 MiB written: the last two own files are not enough, and the disk is full.
    MakeFile(path("filler.bin"), 4 * kMiB + kMiB / 2, 0);
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Full);
    const QString full =
        QStringLiteral("Disk is full: recording on camera Garage is paused until space is freed.");
    EXPECT_EQ(log.mid(2), (QStringList{Deleted(path("Garage_alert_000004_260105_110000_000.avi")),
                                       Deleted(path("Garage_alert_000005.avi")), full}));
    EXPECT_EQ(TRetention::FreeBytes(folder), 4 * kMiB + kMiB / 2);
    // Said once: later calls while the disk stays full add nothing.
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Full);
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Full);
    EXPECT_EQ(log.size(), 5);

    // The user frees space: enough again; when it runs short once more, it is said again.
    ASSERT_TRUE(QFile::remove(path("filler.bin")));
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Enough);
    MakeFile(path("filler2.bin"), 5 * kMiB, 0);
    EXPECT_EQ(retention.EnsureFreeSpace(*camera), TFreeSpaceResult::Full);
    EXPECT_EQ(log.size(), 6);
    EXPECT_EQ(log.last(), full);

    // What stays: everything not named by this program for this camera, and the open file.
    QStringList left = QDir(folder).entryList(QDir::Files);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QStringList{"Garage_alert_000001.avi", "Garage_alert_00001.avi", "Garage_notes.txt",
                                 "Other_alert_000001.avi", "filler2.bin", "holiday.avi"}));
    const auto deletions = std::count_if(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Low disk space"));
    });
    std::cout << "tmpfs " << kTmpfsBytes / kMiB << " MiB, threshold 5 MiB: " << deletions
              << " own files deleted, " << TRetention::FreeBytes(folder) << " bytes free at the end\n";
}

// A camera recording into the small file system: the guard makes room from its
// old files before the file opens, a disk that fills stops the recording while
// the live view goes on, and the recording resumes once space is freed.
TEST(TFreeSpaceGuard, RecordingPausesOnAFullDiskWithTheLiveViewRunningAndResumes)
{
    const QString mount = qEnvironmentVariable(kMountEnv);
    if (mount.isEmpty()) return RunInsidePrivateTmpfs();
    const QString folder = mount + QStringLiteral("/video");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto path = [&folder](const char* name) {
        return folder + QLatin1Char('/') + QString::fromLatin1(name);
    };

    TAppContext app;
    QStringList log;
    app.MessageSink = [&log](const QString& t) { log << t; };
    app.Settings.VideoSplit_min = 120;
    TMonitoringDisplay display(app);
    TRecordingControl recording(app, display);
    TRetention retention(app);
    retention.SetMinFreeBytes(4 * kMiB);
    recording.HasRoomToRecord = [&](TCamera& c) {
        return retention.EnsureFreeSpace(c) != TFreeSpaceResult::Full;
    };
    TCamera& camera = *app.CameraList.AddNew();
    camera.CustomTitle = QStringLiteral("Garage");
    camera.recording_OutputFolderForVideosAndSnapshots = folder;
    camera.Video_Timer = std::make_unique<TCameraTimer>(1000, false);
    camera.TimerReconnect = std::make_unique<TCameraTimer>(1000, false);
    camera.Grabber = std::make_unique<TCameraEngine>();
    TCameraEngine& g = *camera.Grabber;
    recording.AttachCamera(camera);

    const QString channel = QStringLiteral("tmpfs-garage");
    TTestSourceHub::Reset(channel);
    g.SetVideoSource(vs_IPCamera);
    g.SetIPCameraURL(QStringLiteral("test://push/") + channel);
    g.SetIPCameraSetting(ips_ReceiveTimeout, 60000);
    g.SetRecordingQueueFrames(100000);
    g.SetAutoFileName(fn_Sequential);
    int pushed = 0;
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i, ++pushed) {
            auto f = MakeSolidFrame(160, 120, 0xFF000000u | static_cast<uint32_t>((pushed * 37) & 0xFF) << 8);
            f->PtsUs = static_cast<int64_t>(pushed) * 200000;
            TTestSourceHub::Push(channel, f);
        }
        return WaitFor([&] { return TTestSourceHub::Pending(channel) == 0; });
    };
    ASSERT_TRUE(g.StartPreview());
    ASSERT_TRUE(push(1));
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview && g.LastFrame(); }));

    // 3 MiB free of the 4 wanted: the old recording goes before the new file opens.
    MakeFile(path("Garage_rec_000001.avi"), 3 * kMiB, 30);
    MakeFile(path("filler.bin"), kTmpfsBytes - 6 * kMiB, 0);
    ASSERT_LT(TRetention::FreeBytes(folder), 4 * kMiB);
    recording.StartCameraRecording(camera, QStringLiteral("_rec_"));
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    EXPECT_FALSE(QFileInfo::exists(path("Garage_rec_000001.avi")));
    ASSERT_TRUE(push(10));

    // The disk fills with nothing of ours left to delete: the recording stops, the picture goes on.
    MakeFile(path("filler2.bin"), TRetention::FreeBytes(folder) - 2 * kMiB, 0);
    recording.CheckSpaceOnTimer();
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    EXPECT_TRUE(recording.WaitsForSpace(camera));
    const QString full =
        QStringLiteral("Disk is full: recording on camera Garage is paused until space is freed.");
    EXPECT_EQ(log.filter(full).size(), 1);
    const TVideoFramePtr before = g.LastFrame();
    ASSERT_TRUE(push(5));
    EXPECT_TRUE(WaitFor([&] { return g.LastFrame() != before; }));

    // Space freed: the recording resumes by itself at the next check, into a new file.
    ASSERT_TRUE(QFile::remove(path("filler2.bin")));
    recording.CheckSpaceOnTimer();
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    EXPECT_FALSE(recording.WaitsForSpace(camera));
    ASSERT_TRUE(push(10));
    ASSERT_TRUE(
        WaitFor([&] { return log.filter(QStringLiteral("Video recording is started")).size() == 2; }));
    g.StopRecording();
    ASSERT_TRUE(
        WaitFor([&] { return log.filter(QStringLiteral("Video recording is complete")).size() == 2; }));
    // The old file made room for the first; the first and the resumed one are numbered on.
    QStringList files = QDir(folder).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"Garage_rec_000001.avi", "Garage_rec_000002.avi"}));
    g.Stop();
    TTestSourceHub::Reset(channel);
}
