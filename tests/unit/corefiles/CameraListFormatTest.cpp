// The camera list format: every stored field survives, the bytes sit where the
// format puts them, older versions read with the values they imply, and a cut
// file keeps the cameras before the cut.

#include "FilesSupport.h"

#include "core/CameraListFile.h"
#include "core/StoredCameraList.h"
#include "platform/Secrets.h"

#include <gtest/gtest.h>

namespace {
// Only Kind differs from FullCamera(n). The network fields stay filled too, and the round trip
// expects them back.
TCamera Webcam(int n)
{
    TCamera c = FullCamera(n);
    c.Kind = 1;
    return c;
}
}  // namespace

TEST(CameraListFile, EveryFieldSurvivesSaveAndLoadAtItsOffset)
{
    const TCamera first = Webcam(1);  // Kind 1 so that every field differs from a fresh camera
    const TCamera second = FullCamera(2);
    QByteArray bytes;
    {
        TFilesEnv env;
        // Unequal shares and different counts, so that columns and rows cannot be swapped or
        // reordered without a check failing.
        env.Grid.SetColumnsAndRows({50, 30, 20}, {60, 40});
        env.AddCamera(first, 2, 1);
        env.AddCamera(second);  // first free cell: column 0, row 0
        ASSERT_TRUE(SaveCameraList(env.Context));
        bytes = FileBytes(env.DataPath(QStringLiteral("cameras.dat")));
    }
    // Header: version, C, R, the shares, N.
    ASSERT_GT(bytes.size(), 60);
    EXPECT_EQ(Int32At(bytes, 0), 49);
    EXPECT_EQ(Int32At(bytes, 4), 3);
    EXPECT_EQ(Int32At(bytes, 8), 2);
    double share = 0;
    // The third column share starts at 12 + 16 = 28, which is no multiple of 8, so the double is
    // copied out rather than read through a cast pointer.
    std::memcpy(&share, bytes.constData() + 12 + 8 * 2, 8);
    EXPECT_EQ(share, 20.0);
    std::memcpy(&share, bytes.constData() + 12 + 8 * 3 + 8, 8);
    EXPECT_EQ(share, 40.0);
    // Version, two counts, five shares and N fill 12 + 40 + 4 = 56 bytes, so the first record
    // begins there and N sits just before it.
    const qsizetype records = 12 + 8 * 5 + 4;
    EXPECT_EQ(Int32At(bytes, records - 4), 2);
    // First record: the title's count and code units, then the actual name, then Kind.
    EXPECT_EQ(Int32At(bytes, records), first.CustomTitle.size());
    EXPECT_EQ(bytes.mid(records + 4, 2 * first.CustomTitle.size()), Utf16(first.CustomTitle));
    // Strings have no terminator: the next field follows the last code unit, so each offset
    // depends on the length of the text before it.
    const qsizetype afterTitle = records + 4 + 2 * first.CustomTitle.size();
    const qsizetype kindAt = afterTitle + 4 + 2 * first.ActualName.size();
    EXPECT_EQ(Int32At(bytes, kindAt), 1);
    EXPECT_EQ(Int32At(bytes, kindAt + 4), first.webcam_resolutionindex);
    // The file ends with the second camera's fixed tail: five effect numbers,
    // four flags, rotation, deinterlacing, column, row.
    const qsizetype end = bytes.size();
    // The tail is 5 * 4 + 4 + 4 * 4 = 40 bytes long and is counted from the end, because the
    // strings before it vary in length. Column and row are both 0 here, the free cell this camera
    // was given.
    EXPECT_EQ(Int32At(bytes, end - 8), 0);
    EXPECT_EQ(Int32At(bytes, end - 4), 0);
    EXPECT_EQ(Int32At(bytes, end - 12), di_FullSize);
    EXPECT_EQ(Int32At(bytes, end - 16), rt_270_deg_mirror);
    EXPECT_EQ(bytes.mid(end - 20, 4), QByteArray("\1\1\1\1", 4));
    EXPECT_EQ(Int32At(bytes, end - 24), second.effects_Pixellization);
    EXPECT_EQ(Int32At(bytes, end - 40), second.effects_Brightness);
    // The secrets are not in the file in clear.
    for (const QString& secret : {first.ipcam_Password, first.notification_SMTPPassword,
                                  first.notification_PROXYPassword, first.notification_SMSAPIKey})
        EXPECT_FALSE(bytes.contains(Utf16(secret))) << qPrintable(secret);

    TFilesEnv env;
    WriteBytes(env.DataPath(QStringLiteral("cameras.dat")), bytes);
    LoadCameraList(env.Context, TLoadMode::Startup);
    ASSERT_EQ(env.Context.CameraList.Count(), 2);
    ExpectSameStoredFields(first, *env.Context.CameraList[0]);
    ExpectSameStoredFields(second, *env.Context.CameraList[1]);
    EXPECT_EQ(env.Grid.Cols, (std::vector<double>{50, 30, 20}));
    EXPECT_EQ(env.Grid.Rows, (std::vector<double>{60, 40}));
    int col = -1, row = -1;
    ASSERT_TRUE(env.Grid.CellOf(*env.Context.CameraList[0], col, row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(2, 1));
    ASSERT_TRUE(env.Grid.CellOf(*env.Context.CameraList[1], col, row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(0, 0));
    EXPECT_EQ(env.Connects, 2);
    EXPECT_TRUE(env.Dialogs.Shown.empty());
}

// One fixture per version threshold; the fields a version lacks read as the
// values the format gives for older files.
TEST(CameraListFile, OlderVersionsReadWithTheirImpliedValues)
{
    const TCamera full = FullCamera(5);
    // Each "version < n" step below has n - 1 and n in this list, 40 and 41 for instance, so both
    // sides of a threshold are tried. 33 is the oldest version that is read. 50 and 1000 lie above
    // the 49 that a save writes and must read just as 49 does.
    for (int version : {33, 34, 35, 36, 37, 39, 40, 41, 45, 46, 47, 48, 49, 50, 1000}) {
        SCOPED_TRACE(version);
        TFilesEnv env;
        const QByteArray fixture =
            LegacyCameraList(version, {70, 30}, {25, 50, 25}, {{&full, 1, 2}, {&full, -1, -1}});
        WriteBytes(env.DataPath(QStringLiteral("cameras.dat")), fixture);
        LoadCameraList(env.Context, TLoadMode::Startup);
        EXPECT_TRUE(env.Dialogs.Shown.empty());
        ASSERT_EQ(env.Context.CameraList.Count(), 2);

        // The expectation starts as the full camera and is cut back step by step. The conditions
        // are independent, so version 33 passes through all of them and version 47 only through
        // the last two.
        TCamera expected;
        CopyStoredFields(full, expected);
        if (version < 34) expected.ipcam_prefix = QStringLiteral("http://");
        if (version < 35) expected.ipcam_StreamURLisSetManually = false;
        if (version < 37) {
            expected.detector_MaskDetectionEnabled = false;
            expected.detector_ShowMaskArea = false;
            expected.detector_MaskDetectionGrid.clear();
        }
        if (version < 41) {
            expected.detector_MaskPrivacyEnabled = false;
            expected.detector_MaskPrivacyGrid.clear();
            expected.effects_Brightness = expected.effects_Contrast = expected.effects_Saturation = 0;
            expected.effects_Hue = expected.effects_Pixellization = 0;
            expected.effects_Other_FlipVertical = expected.effects_Other_FlipHorizontal = false;
            expected.effects_Other_InvertColors = expected.effects_Other_Grayscale = false;
            expected.effects_Rotation = rt_0_deg;
            expected.effects_Deinterlacing = di_Disabled;
        }
        if (version < 46) expected.recording_RecordSound = false;
        if (version < 48)
            expected.recording_OutputFolderForVideosAndSnapshots = QStringLiteral("/legacy/output");
        if (version < 49) {
            expected.recording_DisplayTime = false;
            expected.recording_DisplayTimeSize = 24;
            expected.recording_DisplayTimeLocation = 0;
        }
        ExpectSameStoredFields(expected, *env.Context.CameraList[0]);
        ExpectSameStoredFields(expected, *env.Context.CameraList[1]);
        // Up to version 40 the file holds only the two counts, so 70/30 is lost and the space is
        // divided evenly: 2 columns get 50 each, 3 rows a third each.
        if (version < 41) {
            EXPECT_EQ(env.Grid.Cols, (std::vector<double>{50, 50}));
            // Parentheses give three equal elements, where braces would make a list of two. The
            // comparison is exact, so the loader has to arrive at the same double as 100.0 / 3.
            EXPECT_EQ(env.Grid.Rows, (std::vector<double>(3, 100.0 / 3)));
        } else {
            EXPECT_EQ(env.Grid.Cols, (std::vector<double>{70, 30}));
            EXPECT_EQ(env.Grid.Rows, (std::vector<double>{25, 50, 25}));
        }
        int col = -1, row = -1;
        ASSERT_TRUE(env.Grid.CellOf(*env.Context.CameraList[0], col, row));
        EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 2));
        ASSERT_TRUE(env.Grid.CellOf(*env.Context.CameraList[1], col, row));
        EXPECT_EQ(std::make_pair(col, row), std::make_pair(0, 0));  // -1/-1: the first free cell
    }
}

TEST(CameraListFile, EmptyListKeepsTheStoredGrid)
{
    TFilesEnv env;
    env.Grid.SetColumnsAndRows({40, 60}, {100});
    ASSERT_TRUE(SaveCameraList(env.Context));
    // Version, two counts, three shares and a camera count of 0: 40 bytes with no record behind
    // them.
    EXPECT_EQ(FileBytes(env.DataPath(QStringLiteral("cameras.dat"))).size(), 12 + 3 * 8 + 4);
    // A different grid, so that the 40/60 split below can only come from the file.
    env.Grid.SetColumnsAndRows({100}, {100});
    LoadCameraList(env.Context, TLoadMode::Startup);
    EXPECT_EQ(env.Context.CameraList.Count(), 0);
    EXPECT_EQ(env.Grid.Cols, (std::vector<double>{40, 60}));
    EXPECT_EQ(env.Grid.Rows, (std::vector<double>{100}));
}

// Which file start-up reads: a ".cams" first parameter (exactly that
// extension), else cameras.dat, else the older cam.dat, which a save leaves alone.
TEST(CameraListFile, StartupChoosesTheFile)
{
    TFilesEnv env;
    const TCamera a = FullCamera(1), b = FullCamera(2), c = FullCamera(3);
    const QByteArray camDat = LegacyCameraList(49, {100}, {100}, {{&a, 0, 0}});
    WriteBytes(env.DataPath(QStringLiteral("cam.dat")), camDat);
    LoadCameraList(env.Context, TLoadMode::Startup);
    ASSERT_EQ(env.Context.CameraList.Count(), 1);
    EXPECT_EQ(env.Context.CameraList[0]->CustomTitle, a.CustomTitle);
    ASSERT_TRUE(SaveCameraList(env.Context));
    EXPECT_EQ(FileBytes(env.DataPath(QStringLiteral("cam.dat"))), camDat);
    EXPECT_TRUE(QFileInfo::exists(env.DataPath(QStringLiteral("cameras.dat"))));

    const QString cams = env.Dir.path() + QStringLiteral("/given.cams");
    WriteBytes(cams, LegacyCameraList(49, {100}, {100}, {{&b, 0, 0}}));
    // The two names differ only in letter case, so the test needs a file system that keeps them
    // apart.
    const QString upper = env.Dir.path() + QStringLiteral("/given.CAMS");
    WriteBytes(upper, LegacyCameraList(49, {100}, {100}, {{&c, 0, 0}}));
    {
        TFilesEnv other;
        QDir().rmdir(other.Context.DataFolder);
        // Uses the first environment's folder, where cameras.dat now exists with camera a: finding
        // b in the list proves that the parameter goes first. The rmdir before it removes the
        // unused folder only if that is empty.
        other.Context.DataFolder = env.Context.DataFolder;
        LoadCameraList(other.Context, TLoadMode::Startup, cams);
        ASSERT_EQ(other.Context.CameraList.Count(), 1);
        EXPECT_EQ(other.Context.CameraList[0]->CustomTitle, b.CustomTitle);
    }
    {
        TFilesEnv other;
        other.Context.DataFolder = env.Context.DataFolder;
        LoadCameraList(other.Context, TLoadMode::Startup, upper);  // not ".cams": cameras.dat is read
        ASSERT_EQ(other.Context.CameraList.Count(), 1);
        EXPECT_EQ(other.Context.CameraList[0]->CustomTitle, a.CustomTitle);
    }
    {
        TFilesEnv empty;
        LoadCameraList(empty.Context, TLoadMode::Startup);  // no file at all: nothing, no error
        EXPECT_EQ(empty.Context.CameraList.Count(), 0);
        EXPECT_TRUE(empty.Dialogs.Shown.empty());
    }
}

// Cut at every length: the error text of the format, the cameras read
// completely before the cut and nothing of the one being read.
TEST(CameraListFile, TruncatedFileKeepsTheCamerasBeforeTheCut)
{
    const TCamera a = FullCamera(1), b = FullCamera(2);
    const QByteArray whole = LegacyCameraList(49, {50, 50}, {100}, {{&a, 0, 0}, {&b, 1, 0}});
    const qsizetype header = 12 + 3 * 8 + 4;
    // The header is as long for one camera as for two, since N takes four bytes either way, so the
    // size of this one-camera file is the offset at which the second record of whole starts.
    const qsizetype firstEnd = LegacyCameraList(49, {50, 50}, {100}, {{&a, 0, 0}}).size();
    // cut stays below the full size, so every round has to fail. At 0 the file exists but is
    // empty, which is an error too, unlike a missing file.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TFilesEnv env;
        WriteBytes(env.DataPath(QStringLiteral("cameras.dat")), whole.left(cut));
        LoadCameraList(env.Context, TLoadMode::Startup);
        const QString text =
            QStringLiteral("Could not load settings. Please check the possibility to read from file ") +
            env.DataPath(QStringLiteral("cameras.dat"));
        ASSERT_TRUE(env.ErrorShown(text));
        ASSERT_EQ(env.Dialogs.Shown.size(), 1u);
        EXPECT_TRUE(env.Dialogs.Shown[0].Question);  // with the offer to restart
        EXPECT_TRUE(env.Dialogs.Shown[0].Text.contains(text));
        // At cut == firstEnd the first record is complete while N still announces two, so one
        // camera stays and the error is shown all the same.
        const int expected = cut >= firstEnd ? 1 : 0;
        ASSERT_EQ(env.Context.CameraList.Count(), expected);
        for (const auto& camera : env.Context.CameraList) EXPECT_NE(camera->Grabber, nullptr);
        EXPECT_EQ(env.Connects, expected);
        // Once the header is complete its grid is applied, even if no camera could be read.
        if (cut >= header) {
            EXPECT_EQ(env.Grid.Cols, (std::vector<double>{50, 50}));
        }
    }
}

// Counts that the remaining bytes cannot hold are read errors, not allocations.
TEST(CameraListFile, ImpossibleCountsAreReadErrors)
{
    const TCamera a = FullCamera(1);
    const QByteArray good = LegacyCameraList(49, {100}, {100}, {{&a, 0, 0}});
    struct TCase {
        const char* Name;
        qsizetype Offset;
        int32_t Value;
    };
    // One column and one row give 12 + 2 * 8 + 4 = 32. The camera count is at 28 and the title
    // length of the first record at 32.
    const qsizetype record = 12 + 16 + 4;
    // 0x40000000 code units would be 2^31 bytes, one more than a signed 32-bit number holds, so
    // the length must not be doubled in 32 bits before it is compared with what remains.
    const TCase cases[] = {
        {"huge column count", 4, 0x7fffffff},      {"negative row count", 8, -1},
        {"negative camera count", record - 4, -5}, {"huge title length", record, 0x40000000},
        {"negative title length", record, -2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray bad = good;
        qToLittleEndian<int32_t>(c.Value, bad.data() + c.Offset);
        EXPECT_FALSE(CameraListDecodesWhole(bad));
    }
    // An old file announces columns without their shares; an absurd count is refused.
    QByteArray old = LegacyCameraList(40, {100}, {100}, {});
    // Without shares the count cannot be measured against the bytes that should follow, so it
    // takes a fixed limit to refuse it.
    qToLittleEndian<int32_t>(5000000, old.data() + 4);
    EXPECT_FALSE(CameraListDecodesWhole(old));
    // Shows that the refusals came from the altered counts and not from the fixture itself.
    EXPECT_TRUE(CameraListDecodesWhole(good));
}

// A header the reader cannot trust, or bytes after the last record, make the
// whole file a read error: no camera from a misread body, the grid untouched.
// The grid may be as large as the layout window makes it, and no larger.
TEST(CameraListFile, UnknownVersionsOversizedGridsAndTrailingBytesAreReadErrors)
{
    const TCamera a = FullCamera(1), b = FullCamera(2);
    const QByteArray good = LegacyCameraList(49, {50, 50}, {100}, {{&a, 0, 0}, {&b, 1, 0}});
    // Only the first four bytes change. The body remains that of version 49, so a reader going by
    // another layout would misread it.
    auto labelled = [&](int32_t version) {
        QByteArray bytes = good;
        qToLittleEndian<int32_t>(version, bytes.data());
        return bytes;
    };
    auto bareGrid = [](int32_t version, int32_t cols, int32_t rows) {
        return LegacyCameraList(version, std::vector<double>(static_cast<size_t>(cols), 100.0 / cols),
                                std::vector<double>(static_cast<size_t>(rows), 100.0 / rows), {});
    };
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        bool Whole;
        int Cameras;  // read before the error
    };
    // The limits are tried from both sides: version 32 is refused and 33 read, 65 columns are
    // refused and 64 read. Trailing bytes are noticed only after both records, which is why two
    // cameras stay although the result is an error.
    const TCase cases[] = {
        {"version 1", labelled(1), false, 0},
        {"version -1", labelled(-1), false, 0},
        {"version INT_MIN", labelled(INT32_MIN), false, 0},
        {"version 0", labelled(0), false, 0},
        {"version 32", labelled(32), false, 0},
        {"one byte after the last record", good + QByteArray(1, '\0'), false, 2},
        {"a record's worth after the last record", good + good.mid(good.size() / 2), false, 2},
        {"version 40, 1000 x 1000", bareGrid(40, 1000, 1000), false, 0},
        {"version 40, 65 columns", bareGrid(40, 65, 1), false, 0},
        {"version 49, 65 rows", bareGrid(49, 1, 65), false, 0},
        {"version 40, 64 x 64", bareGrid(40, 64, 64), true, 0},
        {"version 49, 64 x 64", bareGrid(49, 64, 64), true, 0},
        {"version 33", LegacyCameraList(33, {100}, {100}, {{&a, 0, 0}}), true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CameraListDecodesWhole(c.Bytes), c.Whole);
        TFilesEnv env;
        // Set before the load, so that an untouched grid can be told from one that was read.
        env.Grid.SetColumnsAndRows({100}, {100});
        WriteBytes(env.DataPath(QStringLiteral("cameras.dat")), c.Bytes);
        LoadCameraList(env.Context, TLoadMode::Startup);
        const QString text =
            QStringLiteral("Could not load settings. Please check the possibility to read from file ") +
            env.DataPath(QStringLiteral("cameras.dat"));
        EXPECT_EQ(env.ErrorShown(text), !c.Whole);
        EXPECT_EQ(env.Context.CameraList.Count(), c.Cameras);
        // The trailing-byte cases are left out, as their header is valid, and so are the whole
        // files, whose grid may replace this one.
        if (!c.Whole && c.Cameras == 0) {
            EXPECT_EQ(env.Grid.Cols, (std::vector<double>{100}));
            EXPECT_EQ(env.Grid.Rows, (std::vector<double>{100}));
        }
    }
}

// Rotation and deinterlacing are enumerations: a stored number outside them
// reads as the default, never as a value the type cannot hold.
TEST(CameraListFile, EnumerationsOutOfRangeReadAsTheirDefaults)
{
    struct TCase {
        // Plain integers as they stand in the file, because the table also needs numbers outside
        // the enumerations.
        int32_t Rotation;
        int32_t Deinterlacing;
        TVideoRotation ExpectedRotation;
        TVideoDeinterlacing ExpectedDeinterlacing;
    };
    // 8 and 3 are the first numbers past the end, 7 and 2 the last valid ones.
    const TCase cases[] = {
        {10, 256, rt_0_deg, di_Disabled},       {-1, -1, rt_0_deg, di_Disabled},
        {8, 3, rt_0_deg, di_Disabled},          {INT32_MIN, INT32_MAX, rt_0_deg, di_Disabled},
        {7, 2, rt_270_deg_mirror, di_FullSize}, {1, 1, rt_90_deg, di_HalfSize},
    };
    const TCamera a = FullCamera(1);
    const QByteArray good = LegacyCameraList(49, {100}, {100}, {{&a, 0, 0}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Rotation) + " " + std::to_string(c.Deinterlacing));
        // With a single camera the end of the record is the end of the file, so its fields can be
        // found by counting back.
        QByteArray bytes = good;
        // The record ends with rotation, deinterlacing, column, row.
        qToLittleEndian<int32_t>(c.Rotation, bytes.data() + bytes.size() - 16);
        qToLittleEndian<int32_t>(c.Deinterlacing, bytes.data() + bytes.size() - 12);
        TFilesEnv env;
        WriteBytes(env.DataPath(QStringLiteral("cameras.dat")), bytes);
        LoadCameraList(env.Context, TLoadMode::Startup);
        // A bad number costs only that setting: the camera is kept and no error is shown.
        ASSERT_EQ(env.Context.CameraList.Count(), 1);
        EXPECT_TRUE(env.Dialogs.Shown.empty());
        const TCamera& read = *env.Context.CameraList[0];
        EXPECT_EQ(static_cast<int>(read.effects_Rotation), static_cast<int>(c.ExpectedRotation));
        EXPECT_EQ(static_cast<int>(read.effects_Deinterlacing), static_cast<int>(c.ExpectedDeinterlacing));
    }
}
