// Export and import between installations, and what a failed save or a
// damaged file leaves behind.

#include "FilesSupport.h"
#include "TestHome.h"

#include "core/CameraListFile.h"
#include "core/SettingsFile.h"
#include "core/StoredCameraList.h"
#include "platform/Secrets.h"

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {
TChooseFile Choose(const QString& path, int* calls = nullptr, QString* proposed = nullptr,
                   QString* filter = nullptr)
{
    return [=](const QString& f, const QString& suffix, const QString& name) {
        if (calls) ++*calls;
        if (proposed) *proposed = name;
        if (filter) *filter = f + QLatin1Char('|') + suffix;
        return path;
    };
}

QStringList SecretsOf(const TCamera& c)
{
    return {c.ipcam_Password, c.notification_SMTPPassword, c.notification_PROXYPassword,
            c.notification_SMSAPIKey};
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes beyond the given size fail with EFBIG (a full disk, as far as the writer can tell).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit lower = FOld;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};
}  // namespace

TEST(CameraExchange, ExportThenImportIntoAnotherInstallation)
{
    TCamera network = FullCamera(1);
    TCamera webcam = FullCamera(2);
    webcam.Kind = 1;
    TCamera door = FullCamera(3);
    door.CustomTitle = QStringLiteral("Door");
    QTemporaryDir exchange;
    const QString cams = exchange.path() + QStringLiteral("/settings.cams");

    {
        TFilesEnv env;
        env.Grid.SetColumnsAndRows({50, 50}, {50, 50});
        env.AddCamera(network);
        env.AddCamera(webcam);
        env.AddCamera(door);
        int calls = 0;
        ExportCameraSettings(env.Context, Choose(cams, &calls));
        EXPECT_EQ(calls, 0);  // no cameras.dat yet: nothing happens
        ASSERT_TRUE(SaveCameraList(env.Context));

        QString proposed, filter;
        ExportCameraSettings(env.Context, Choose(cams, &calls, &proposed, &filter));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(proposed, QStringLiteral("settings.cams"));
        EXPECT_EQ(filter, QStringLiteral("IP Camera Settings (*.cams)|cams"));
        EXPECT_TRUE(env.Dialogs.Shown.empty());
        const QByteArray exported = FileBytes(cams);
        const QByteArray dat = FileBytes(env.DataPath(QStringLiteral("cameras.dat")));
        for (const TCamera* c : {&network, &door})
            for (const QString& secret : SecretsOf(*c)) {
                EXPECT_TRUE(exported.contains(Utf16(secret))) << qPrintable(secret);
                EXPECT_FALSE(dat.contains(Utf16(secret))) << qPrintable(secret);
            }

        // The second export to the same file asks; No leaves the file as it was.
        env.Context.CameraList[0]->CustomTitle = QStringLiteral("Renamed");
        env.Dialogs.Answer(false);
        ExportCameraSettings(env.Context, Choose(cams));
        ASSERT_EQ(env.Dialogs.Shown.size(), 1u);
        EXPECT_EQ(env.Dialogs.Shown[0].Text, QStringLiteral("File already exists. Rewrite?"));
        EXPECT_EQ(FileBytes(cams), exported);
    }

    // Another home: another secret key, another data folder.
    TTestHome otherHome;
    ResetSecretKeyCache();
    TFilesEnv env;
    TCamera existing = FullCamera(9);
    existing.CustomTitle = QStringLiteral("door");
    env.Grid.SetColumnsAndRows({100}, {100});
    env.AddCamera(existing);
    env.Dialogs.Answer(true);
    env.Dialogs.Answer(true);
    ImportCameras(env.Context, Choose(cams));
    ASSERT_EQ(env.Dialogs.Shown.size(), 2u);  // the webcam is not asked about
    EXPECT_EQ(env.Dialogs.Shown[0].Text,
              QStringLiteral("Import camera ") + network.CustomTitle + QStringLiteral(" ?"));
    EXPECT_EQ(env.Dialogs.Shown[1].Text, QStringLiteral("Import camera Door ?"));
    ASSERT_EQ(env.Context.CameraList.Count(), 3);
    TCamera expected;
    CopyStoredFields(network, expected);
    ExpectSameStoredFields(expected, *env.Context.CameraList[1]);
    EXPECT_EQ(env.Context.CameraList[2]->CustomTitle, QStringLiteral("Door (2)"));
    EXPECT_EQ(env.Context.CameraList[2]->notification_SMSAPIKey, door.notification_SMSAPIKey);
    EXPECT_EQ(env.Connects, 2);
    for (const auto& c : env.Context.CameraList) EXPECT_NE(c->Grabber, nullptr);
    EXPECT_EQ(env.Grid.ColumnCount() * env.Grid.RowCount(), 4);  // re-laid for three cameras
    EXPECT_NE(
        std::find(env.Messages.begin(), env.Messages.end(), QStringLiteral("Added new camera Door (2)")),
        env.Messages.end());
    EXPECT_FALSE(QFileInfo::exists(env.DataPath(QStringLiteral("cameras.dat"))));  // the import does not save

    ASSERT_TRUE(SaveCameraList(env.Context));
    const QByteArray dat = FileBytes(env.DataPath(QStringLiteral("cameras.dat")));
    for (const QString& secret : SecretsOf(door)) EXPECT_FALSE(dat.contains(Utf16(secret)));
}

TEST(CameraExchange, ImportOfOnlyAWebcamAddsAndAsksNothing)
{
    TCamera webcam = FullCamera(1);
    webcam.Kind = 1;
    TFilesEnv env;
    const QString cams = env.Dir.path() + QStringLiteral("/cam.cams");
    WriteBytes(cams, LegacyCameraList(49, {100}, {100}, {{&webcam, 0, 0}}));
    ImportCameras(env.Context, Choose(cams));
    EXPECT_EQ(env.Context.CameraList.Count(), 0);
    EXPECT_TRUE(env.Dialogs.Shown.empty());
    EXPECT_EQ(env.Connects, 0);
}

// A save that fails half-way leaves the previous file byte for byte, and no
// temporary file beside it.
TEST(SaveFailure, PreviousFilesStayWhole)
{
    TFilesEnv env;
    env.Grid.SetColumnsAndRows({100}, {100});
    env.AddCamera(FullCamera(1));
    env.Context.Settings = FullSettings();
    ASSERT_TRUE(SaveCameraList(env.Context));
    ASSERT_TRUE(SaveSettings(env.Context));
    const QByteArray cameras = FileBytes(env.DataPath(QStringLiteral("cameras.dat")));
    const QByteArray settings = FileBytes(env.DataPath(QStringLiteral("settings.dat")));
    const QStringList before = FolderEntries(env.Context.DataFolder);

    for (int i = 2; i < 8; ++i) env.AddCamera(FullCamera(i));
    for (int i = 0; i < 40; ++i)
        env.Context.Settings.LimitedUsers.push_back({QStringLiteral("user%1").arg(i), QStringLiteral("pw")});
    {
        TFileSizeLimit limit(static_cast<rlim_t>(std::max(cameras.size(), settings.size()) + 64));
        EXPECT_FALSE(SaveCameraList(env.Context));
        EXPECT_FALSE(SaveSettings(env.Context));
    }
    EXPECT_EQ(FileBytes(env.DataPath(QStringLiteral("cameras.dat"))), cameras);
    EXPECT_EQ(FileBytes(env.DataPath(QStringLiteral("settings.dat"))), settings);
    EXPECT_TRUE(env.ErrorShown(
        QStringLiteral("Could not save settings. Please check the possibility to write to file ") +
        env.DataPath(QStringLiteral("cameras.dat"))));
    EXPECT_TRUE(env.ErrorShown(
        QStringLiteral("Could not save settings. Please check the possibility to write to file ") +
        env.DataPath(QStringLiteral("settings.dat"))));
    QStringList after = FolderEntries(env.Context.DataFolder);
    after.removeAll(QStringLiteral("cameras.dat.bak"));
    after.removeAll(QStringLiteral("settings.dat.bak"));
    QStringList expectedEntries = before;
    expectedEntries.removeAll(QStringLiteral("cameras.dat.bak"));
    expectedEntries.removeAll(QStringLiteral("settings.dat.bak"));
    EXPECT_EQ(after, expectedEntries);
    // Without the limit the same saves go through.
    EXPECT_TRUE(SaveCameraList(env.Context));
    EXPECT_TRUE(SaveSettings(env.Context));
}

// The last whole file is kept as ".bak" and read when the main file is damaged;
// a damaged main file never replaces a whole backup.
TEST(SaveFailure, DamagedFileFallsBackToTheBackup)
{
    const QString datName = QStringLiteral("cameras.dat");
    QByteArray firstSave;
    TFilesEnv env;
    env.Grid.SetColumnsAndRows({100}, {100});
    env.AddCamera(FullCamera(1));
    env.Context.Settings.WebAccess_Port = 9001;
    ASSERT_TRUE(SaveCameraList(env.Context));
    ASSERT_TRUE(SaveSettings(env.Context));
    firstSave = FileBytes(env.DataPath(datName));
    env.AddCamera(FullCamera(2));
    env.Context.Settings.WebAccess_Port = 9002;
    ASSERT_TRUE(SaveCameraList(env.Context));
    ASSERT_TRUE(SaveSettings(env.Context));
    EXPECT_EQ(FileBytes(env.DataPath(datName + QStringLiteral(".bak"))), firstSave);

    const QByteArray second = FileBytes(env.DataPath(datName));
    WriteBytes(env.DataPath(datName), second.left(second.size() - 3));
    const QByteArray settings = FileBytes(env.DataPath(QStringLiteral("settings.dat")));
    WriteBytes(env.DataPath(QStringLiteral("settings.dat")), settings.left(10));
    {
        TFilesEnv reader;
        reader.Context.DataFolder = env.Context.DataFolder;
        LoadCameraList(reader.Context, TLoadMode::Startup);
        EXPECT_TRUE(LoadSettings(reader.Context));
        EXPECT_TRUE(reader.Dialogs.Shown.empty());
        EXPECT_EQ(reader.Context.CameraList.Count(), 1);  // the backup's one camera, not a cut second
        EXPECT_EQ(reader.Context.Settings.WebAccess_Port, 9001);
        // Each fallback is told in the message list, and where the damaged camera list is kept.
        EXPECT_EQ(reader.Messages.size(), 3u);
        // Saving now keeps the whole backup rather than the damaged file.
        ASSERT_TRUE(SaveCameraList(reader.Context));
        EXPECT_EQ(FileBytes(env.DataPath(datName + QStringLiteral(".bak"))), firstSave);
    }
}

// A camera list that did not decode whole is never kept as the backup, and the
// first save does not destroy it either: it is kept as "cameras.dat.damaged"
// (the newest such file), and the message list says where, so that the
// cameras after the damage can still be recovered.
TEST(SaveFailure, FileThatDidNotDecodeWholeIsKeptAsDamagedNeverAsBackup)
{
    const TCamera a = FullCamera(1), b = FullCamera(2), c = FullCamera(3);
    const QByteArray three = LegacyCameraList(49, {50, 50}, {50, 50}, {{&a, 0, 0}, {&b, 1, 0}, {&c, 0, 1}});
    const qsizetype secondRecord = LegacyCameraList(49, {50, 50}, {50, 50}, {{&a, 0, 0}}).size();
    auto versionLabelled = [&](int32_t version) {
        QByteArray bytes = three;
        qToLittleEndian<int32_t>(version, bytes.data());
        return bytes;
    };
    QByteArray secondTitleDamaged = three;
    qToLittleEndian<int32_t>(0x7ffffff0, secondTitleDamaged.data() + secondRecord);
    const QByteArray whole = LegacyCameraList(49, {100}, {100}, {{&c, 0, 0}});

    struct TCase {
        const char* Name;
        QByteArray Damaged;
        bool WithBackup;
        int CamerasAfterLoad;
    };
    const TCase cases[] = {
        {"version 1, no backup", versionLabelled(1), false, 0},
        {"version -1, whole backup", versionLabelled(-1), true, 1},
        {"version INT_MIN, whole backup", versionLabelled(INT32_MIN), true, 1},
        {"second record damaged, no backup", secondTitleDamaged, false, 1},
        {"second record damaged, whole backup", secondTitleDamaged, true, 1},
        {"trailing bytes, no backup", three + QByteArray(3, '\7'), false, 3},
    };
    const QString dat = QStringLiteral("cameras.dat");
    const QString bak = QStringLiteral("cameras.dat.bak");
    const QString damaged = QStringLiteral("cameras.dat.damaged");
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        TFilesEnv env;
        WriteBytes(env.DataPath(dat), t.Damaged);
        if (t.WithBackup) WriteBytes(env.DataPath(bak), whole);
        WriteBytes(env.DataPath(damaged), "an older damaged file");
        LoadCameraList(env.Context, TLoadMode::Startup);
        EXPECT_EQ(env.Context.CameraList.Count(), t.CamerasAfterLoad);
        const QString keptAs = QDir::toNativeSeparators(env.DataPath(damaged));
        auto toldKeptAs = [&] {
            return std::count_if(env.Messages.begin(), env.Messages.end(),
                                 [&](const QString& m) { return m.contains(keptAs); });
        };
        EXPECT_EQ(toldKeptAs(), 1);  // told when the damage is found

        ASSERT_TRUE(SaveCameraList(env.Context));  // a clean exit
        EXPECT_EQ(FileBytes(env.DataPath(damaged)), t.Damaged);
        EXPECT_NE(FileBytes(env.DataPath(bak)), t.Damaged);
        if (t.WithBackup) {
            EXPECT_EQ(FileBytes(env.DataPath(bak)), whole);
        }
        const QByteArray saved = FileBytes(env.DataPath(dat));
        EXPECT_TRUE(CameraListDecodesWhole(saved));
        EXPECT_EQ(Int32At(saved, 12 + 8 * Int32At(saved, 4) + 8 * Int32At(saved, 8)), t.CamerasAfterLoad);

        // The next save replaces a whole file: the damaged copy stays as it is.
        ASSERT_TRUE(SaveCameraList(env.Context));
        EXPECT_EQ(FileBytes(env.DataPath(damaged)), t.Damaged);
        EXPECT_EQ(FileBytes(env.DataPath(bak)), saved);
    }
}
