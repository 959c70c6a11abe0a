// The clean-up of old recordings: which files of the cameras' folders go, that
// the work runs on a worker thread while the window stays free, and the
// free-space threshold's registry value. The free-space guard itself is tested
// on a small real file system in tests/integration/retention.

#include "monitoring/Retention.h"
#include "platform/Clock.h"

#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <semaphore>
#include <thread>

namespace fs = std::filesystem;

namespace {
void SetModified(const QString& path, const QDateTime& when)
{
    using namespace std::chrono;
    fs::last_write_time(QFile::encodeName(path).toStdString(),
                        file_clock::from_sys(sys_time<milliseconds>(milliseconds(when.toMSecsSinceEpoch()))));
}

struct TRetentionFixture : ::testing::Test {
    // The real date, so that files made without a set time count as new.
    TManualClock clock{QDateTime::currentDateTime()};
    TAppContext app;
    QTemporaryDir root;
    QStringList log;
    std::vector<QStringList> runs;  // what each clean-up run reported

    void SetUp() override
    {
        TClock::Install(&clock);
        app.MessageSink = [this](const QString& t) { log << t; };
        app.Settings.AutoDeleteOldRecordings = true;
        app.Settings.AutoDeleteOlderThen_Days = 1;
        ASSERT_TRUE(root.isValid());
    }
    void TearDown() override { TClock::Install(nullptr); }

    QString Folder(const QString& name)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    TCamera& AddCamera(const QString& title, const QString& folder)
    {
        TCamera* c = app.CameraList.AddNew();
        c->CustomTitle = title;
        c->recording_OutputFolderForVideosAndSnapshots = folder;
        return *c;
    }
    // A file last modified the given number of hours before the clock's now.
    QString MakeFile(const QString& folder, const QString& name, int ageHours)
    {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        SetModified(path, clock.Now().addSecs(-3600LL * ageHours));
        return path;
    }
    void Watch(TRetention& retention)
    {
        retention.OnOldRecordingsDeleted = [this](const QStringList& deleted) { runs.push_back(deleted); };
    }
};

bool Exists(const QString& path)
{
    return QFileInfo::exists(path);
}
}  // namespace

TEST_F(TRetentionFixture, DeletesOldAviAndJpgFilesOfEveryCameraFolder)
{
    const QString garage = Folder("garage");
    const QString porch = Folder("porch");
    struct TCase {
        QString Folder;
        const char* Name;
        int AgeHours;
        bool Goes;
    };
    const TCase cases[] = {
        {garage, "Garage_alert_000001.jpg", 23, false},  // younger than a day
        {garage, "Garage_alert_000002.jpg", 25, true},
        {garage, "holiday.jpg", 25, true},  // not made by this program: the whole folder is cleaned
        {garage, "Garage_rec_000003.avi", 25, true},
        {garage, "old clip.AVI", 48, true},
        {garage, "notes.txt", 400, false},               // neither a video nor a picture
        {garage, "Garage_rec_000004.avi", 30, false},    // being written (given as open)
        {garage, "Garage_alert_000005.jpg", 30, false},  // a snapshot being written
        {porch, "Porch_alert_000001.jpg", 26, true},
        {porch, "Porch_rec_000001.avi", 22, false},
    };
    for (const TCase& c : cases) MakeFile(c.Folder, QString::fromLatin1(c.Name), c.AgeHours);
    // A folder is an ordinary file only by its name: it stays, old and empty as it is.
    const QString folderNamedAvi = Folder("garage/archive.avi");
    SetModified(folderNamedAvi, clock.Now().addDays(-10));

    // The list order: a camera without its folder is skipped; a folder given with a
    // trailing slash is joined as the engine joins it; a shared folder is cleaned once.
    AddCamera("Gone", root.filePath("missing"));
    AddCamera("Garage", garage);
    AddCamera("Porch", porch + QLatin1Char('/'));
    AddCamera("Garage 2", garage);

    TRetention retention(app);
    Watch(retention);
    int askedForOpenFiles = 0;
    retention.OpenFiles = [&] {
        ++askedForOpenFiles;
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        // Written in another spelling of the same path: the file is still recognised.
        return QStringList{garage + QStringLiteral("/./Garage_rec_000004.avi"),
                           garage + QStringLiteral("/Garage_alert_000005.jpg")};
    };
    ASSERT_TRUE(retention.DeleteOldRecordings());
    ASSERT_TRUE(WaitFor([&] { return !runs.empty(); }));
    EXPECT_EQ(askedForOpenFiles, 1);
    EXPECT_FALSE(retention.CleanUpRunning());

    QStringList expected;
    for (const TCase& c : cases) {
        const QString path = QDir(c.Folder).filePath(QString::fromLatin1(c.Name));
        EXPECT_EQ(Exists(path), !c.Goes) << c.Name;
        if (c.Goes) expected << path;
    }
    EXPECT_TRUE(Exists(folderNamedAvi));
    QStringList reported = runs.front();
    // Per folder the videos go first, then the pictures; the porch's camera comes after the garage's.
    ASSERT_EQ(reported.size(), expected.size()) << reported.join(QLatin1Char('\n')).toStdString();
    const auto position = [&](const QString& name) { return reported.indexOf(name); };
    EXPECT_LT(position(garage + "/old clip.AVI"), position(garage + "/holiday.jpg"));
    EXPECT_LT(position(garage + "/Garage_rec_000003.avi"), position(garage + "/Garage_alert_000002.jpg"));
    EXPECT_EQ(position(porch + "/Porch_alert_000001.jpg"), reported.size() - 1);
    std::sort(reported.begin(), reported.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);
    EXPECT_TRUE(log.isEmpty());  // the clean-up is silent

    // Switched off, the clean-up does nothing at all.
    app.Settings.AutoDeleteOldRecordings = false;
    const QString older = MakeFile(garage, "Garage_alert_000009.jpg", 100);
    EXPECT_FALSE(retention.DeleteOldRecordings());
    EXPECT_FALSE(retention.CleanUpRunning());
    EXPECT_TRUE(Exists(older));
}

TEST_F(TRetentionFixture, RunsOnAWorkerWhileTheWindowStaysFree)
{
    const QString folder = Folder("video");
    const QString first = MakeFile(folder, "Garage_alert_000001.jpg", 30);
    AddCamera("Garage", folder);

    std::binary_semaphore release{0};
    std::atomic<int> started{0};
    std::atomic<bool> workerWasUiThread{false};
    const std::thread::id uiThread = std::this_thread::get_id();
    auto retention = std::make_unique<TRetention>(app);
    Watch(*retention);
    retention->OnCleanUpStarted = [&] {
        if (std::this_thread::get_id() == uiThread) workerWasUiThread = true;
        ++started;
        release.acquire();
    };

    ASSERT_TRUE(retention->DeleteOldRecordings());
    ASSERT_TRUE(WaitFor([&] { return started.load() == 1; }));
    // The run is held on its thread: the window's thread is back and nothing is deleted yet.
    EXPECT_TRUE(retention->CleanUpRunning());
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(runs.empty());

    // Calls during the run (the settings saved, say) give one more run after it.
    EXPECT_TRUE(retention->DeleteOldRecordings());
    EXPECT_TRUE(retention->DeleteOldRecordings());
    release.release();
    ASSERT_TRUE(WaitFor([&] { return started.load() == 2; }));
    EXPECT_EQ(runs.size(), 1u);
    const QString second = MakeFile(folder, "Garage_alert_000002.jpg", 30);
    release.release();
    ASSERT_TRUE(WaitFor([&] { return runs.size() == 2 && !retention->CleanUpRunning(); }));
    EXPECT_FALSE(workerWasUiThread.load());
    EXPECT_EQ(runs[0], QStringList{first});
    EXPECT_EQ(runs[1], QStringList{second});

    // Going away during a run: the destructor waits for the worker, and the
    // report of the run it cut short never arrives.
    MakeFile(folder, "Garage_alert_000003.jpg", 30);
    ASSERT_TRUE(retention->DeleteOldRecordings());
    ASSERT_TRUE(WaitFor([&] { return started.load() == 3; }));
    release.release();
    retention.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(TRetentionFixture, FreeSpaceThresholdComesFromTheRegistry)
{
    // Not stored: 2 GB.
    EXPECT_EQ(TRetention::ReadMinFreeSpaceGB(), 2);
    EXPECT_EQ(TRetention(app).MinFreeBytes(), 2 * TRetention::kBytesPerGB);
    TRetention::WriteMinFreeSpaceGB(7);
    EXPECT_EQ(TRetention(app).MinFreeBytes(), 7 * TRetention::kBytesPerGB);

    // 0 switches the guard off: even a folder on a full disk is enough.
    TRetention::WriteMinFreeSpaceGB(0);
    TRetention retention(app);
    EXPECT_EQ(retention.MinFreeBytes(), 0);
    const QString folder = Folder("video");
    const QString file = MakeFile(folder, "Garage_alert_000001.jpg", 30);
    TCamera& camera = AddCamera("Garage", folder);
    EXPECT_EQ(retention.EnsureFreeSpace(camera), TFreeSpaceResult::Enough);
    EXPECT_TRUE(Exists(file));

    // A threshold beyond any disk with the camera's only file open: nothing goes.
    retention.SetMinFreeBytes(std::numeric_limits<qint64>::max());
    retention.OpenFiles = [&] { return QStringList{file}; };
    EXPECT_EQ(retention.EnsureFreeSpace(camera), TFreeSpaceResult::Full);
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "Disk is full: recording on camera Garage is paused until space is freed.")});
    TRetention::WriteMinFreeSpaceGB(TRetention::kDefaultMinFreeSpaceGB);
}
