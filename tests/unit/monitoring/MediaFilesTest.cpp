// The media player's file list: which files of the cameras' folders are loaded (each path
// once), which pass the player's filters and in what order, the date range choices and
// the step buttons.

#include "monitoring/MediaFiles.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Midnight as a day count, so whole numbers added to it move by days and fractions set the time of
// day: + 0.25 is 06:00, + 0.5 is noon.
const double kToday = DateTimeToDays(QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
const double kMinute = 1.0 / 1440;

TMediaFilter Everything()
{
    TMediaFilter f;
    // The same span that mdrAllTime gives. The type and kind switches keep their defaults, which
    // the "everything on" case relies on being on. Gate is left out of the cameras so that its
    // file must be filtered away.
    f.DateTimeStart = kToday - 20000;
    f.DateTimeEnd = kToday + 1;
    f.Cameras = {QStringLiteral("Door"), QStringLiteral("Yard")};
    return f;
}

QStringList Names(const TMediaFiles& files)
{
    QStringList names;
    for (const TMediaFile& f : files) names << f.FileName;
    return names;
}
}  // namespace

TEST(MediaFiles, FilterRules)
{
    // All stamps are equal, so the results keep the order of this list and the expected names can
    // be written in that order. The names mix upper and lower case extensions, titles that contain
    // one another, and a .jpg with neither _rec_ nor _alert_, which passes whether common
    // recordings or alerts are switched off.
    const TMediaFiles loaded = {
        {"/v/Door_rec_000001.avi", kToday},  {"/v/Door_alert_000002.AVI", kToday},
        {"/v/Door_000003.jpg", kToday},      {"/v/Door_alert_000004.Jpg", kToday},
        {"/v/Door_rec_000005.wav", kToday},  {"/v/Back Door_alert_000006.avi", kToday},
        {"/v/Yard_rec_000007.avi", kToday},  {"/v/Gate_rec_000008.avi", kToday},
        {"/v/Door2_rec_000009.avi", kToday},
    };
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(TMediaFilter&);
        QStringList expected;
    } cases[] = {
        {"everything on",
         [](TMediaFilter&) {},
         {"/v/Door_rec_000001.avi", "/v/Door_alert_000002.AVI", "/v/Door_000003.jpg",
          "/v/Door_alert_000004.Jpg", "/v/Door_rec_000005.wav", "/v/Back Door_alert_000006.avi",
          "/v/Yard_rec_000007.avi"}},
        {"no video files: other extensions still pass",
         [](TMediaFilter& f) { f.VideoFiles = false; },
         {"/v/Door_000003.jpg", "/v/Door_alert_000004.Jpg", "/v/Door_rec_000005.wav"}},
        {"no snapshots",
         [](TMediaFilter& f) { f.Snapshots = false; },
         {"/v/Door_rec_000001.avi", "/v/Door_alert_000002.AVI", "/v/Door_rec_000005.wav",
          "/v/Back Door_alert_000006.avi", "/v/Yard_rec_000007.avi"}},
        {"neither type: only other extensions",
         [](TMediaFilter& f) {
             // The .wav is neither a video nor a snapshot to the filter, so these two switches
             // can't remove it. The switch for common recordings can, because its name contains
             // _rec_.
             f.VideoFiles = false;
             f.Snapshots = false;
         },
         {"/v/Door_rec_000005.wav"}},
        {"no common recordings",
         [](TMediaFilter& f) { f.Common = false; },
         {"/v/Door_alert_000002.AVI", "/v/Door_000003.jpg", "/v/Door_alert_000004.Jpg",
          "/v/Back Door_alert_000006.avi"}},
        {"no alerts",
         [](TMediaFilter& f) { f.Alerts = false; },
         {"/v/Door_rec_000001.avi", "/v/Door_000003.jpg", "/v/Door_rec_000005.wav",
          "/v/Yard_rec_000007.avi"}},
        {"one camera: a title also matches a longer title ending in it",
         [](TMediaFilter& f) { f.Cameras = {QStringLiteral("Door")}; },
         {"/v/Door_rec_000001.avi", "/v/Door_alert_000002.AVI", "/v/Door_000003.jpg",
          "/v/Door_alert_000004.Jpg", "/v/Door_rec_000005.wav", "/v/Back Door_alert_000006.avi"}},
        {"the title must be followed by an underscore",
         [](TMediaFilter& f) { f.Cameras = {QStringLiteral("Door2")}; },
         {"/v/Door2_rec_000009.avi"}},
        {"no ticked camera", [](TMediaFilter& f) { f.Cameras.clear(); }, {}},
    };
    for (const Case& c : cases) {
        // Starts from the full filter each time, so a case shows the effect of its own change
        // only.
        TMediaFilter f = Everything();
        c.set(f);
        EXPECT_EQ(Names(FilterMediaFiles(loaded, f)), c.expected) << c.what;
    }
}

TEST(MediaFiles, DateRangeEndsAreIncluded)
{
    // Midnight is the end of yesterday and the start of today, and with both ends included this
    // file appears under both choices.
    const TMediaFile midnight{"/v/Door_rec_1.avi", kToday};
    const TMediaFile lateYesterday{"/v/Door_2.jpg", kToday - kMinute};
    const TMediaFile eightDaysAgo{"/v/Door_3.jpg", kToday - 8};
    // Lies exactly on the end of the ranges that run to kToday + 1, so it counts as today.
    const TMediaFile tomorrowMidnight{"/v/Door_4.jpg", kToday + 1};
    // Deliberately not in order of time, so the expected lists check the sorting too.
    const TMediaFiles loaded = {midnight, lateYesterday, eightDaysAgo, tomorrowMidnight};
    struct Case {
        TMediaDateRange choice;
        TMediaFiles expected;  // oldest first
    } cases[] = {
        {mdrToday, {midnight, tomorrowMidnight}},
        {mdrYesterday, {lateYesterday, midnight}},
        {mdrLastWeek, {lateYesterday, midnight, tomorrowMidnight}},
        {mdrLastMonth, {eightDaysAgo, lateYesterday, midnight, tomorrowMidnight}},
    };
    for (const Case& c : cases) {
        TMediaFilter f = Everything();
        // Replaces the wide range from Everything(). The two zeros stand for the pickers' dates,
        // which matter only for mdrCustom.
        MediaDateRange(c.choice, kToday, 0, 0, f.DateTimeStart, f.DateTimeEnd);
        EXPECT_EQ(FilterMediaFiles(loaded, f), c.expected) << c.choice;
    }
}

TEST(MediaFiles, SortedOldestFirstEqualStampsKeepTheirOrder)
{
    // c, b and e share one stamp and are not in alphabetical order. A sort that isn't stable, or
    // one that falls back on the name, could put b before c.
    const TMediaFiles loaded = {
        {"/v/Door_c.avi", kToday + 0.5}, {"/v/Door_a.avi", kToday + 0.25}, {"/v/Door_b.jpg", kToday + 0.5},
        {"/v/Door_d.jpg", kToday - 3},   {"/v/Door_e.avi", kToday + 0.5},
    };
    EXPECT_EQ(
        Names(FilterMediaFiles(loaded, Everything())),
        QStringList({"/v/Door_d.jpg", "/v/Door_a.avi", "/v/Door_c.avi", "/v/Door_b.jpg", "/v/Door_e.avi"}));
}

TEST(MediaFiles, DateRangeChoices)
{
    // The custom range covers whole days: the start drops its time of day, giving kToday - 12, and
    // the end goes to the midnight after its day, so kToday - 2 + 0.3 becomes kToday - 1.
    const double from = kToday - 12 + 0.75;  // the pickers' dates carry a time of day
    const double to = kToday - 2 + 0.3;
    struct Case {
        TMediaDateRange choice;
        double start, end;
    } cases[] = {
        {mdrAllTime, kToday - 20000, kToday + 1}, {mdrToday, kToday, kToday + 1},
        {mdrYesterday, kToday - 1, kToday},       {mdrLastWeek, kToday - 7, kToday + 1},
        {mdrLastMonth, kToday - 30, kToday + 1},  {mdrLastYear, kToday - 365, kToday + 1},
        {mdrCustom, kToday - 12, kToday - 1},
    };
    for (const Case& c : cases) {
        // No expected value is -1, so a choice that leaves either end unset fails.
        double start = -1, end = -1;
        MediaDateRange(c.choice, kToday, from, to, start, end);
        EXPECT_DOUBLE_EQ(start, c.start) << c.choice;
        EXPECT_DOUBLE_EQ(end, c.end) << c.choice;
    }
}

TEST(MediaFiles, StepButtons)
{
    // A twentieth of 10,000 ms is 500; of 10,010 it rounds to 501 (500.5 rounds up).
    struct Case {
        // Forward stops 100 ms before the end and back stops at 0. From 9950 of 10,000 forward
        // therefore goes back to 9900. With a duration of 50 the step is 2.5, rounded to 3: back
        // from 48 gives 45, and forward would give -50, which is raised to 0.
        int64_t position, duration, forward, back;
    } cases[] = {
        {3000, 10000, 3500, 2500}, {9400, 10000, 9900, 8900},  // still short of the end
        {9500, 10000, 9900, 9000},                             // would reach the end: a little before it
        {9950, 10000, 9900, 9450}, {500, 10000, 1000, 0},      // would reach the start
        {200, 10000, 700, 0},      {1000, 10010, 1501, 499},  {0, 0, 0, 0},
        {48, 50, 0, 45},  // duration - 100 would be negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaStepForward(c.position, c.duration), c.forward) << c.position << " of " << c.duration;
        EXPECT_EQ(MediaStepBack(c.position, c.duration), c.back) << c.position << " of " << c.duration;
    }
}

namespace {
struct TMediaFolders : ::testing::Test {
    // Made anew for each test and deleted with its contents afterwards, so files from one test
    // can't turn up in another.
    QTemporaryDir root;

    QString Folder(const QString& name)
    {
        const QString path = root.filePath(name);
        // Creates missing parents as well and accepts a folder that already exists, so nested
        // names work.
        QDir().mkpath(path);
        return path;
    }
    // An ASSERT that fails in here leaves only this function. It marks the test as failed, but the
    // caller carries on.
    static void Touch(const QString& path, const QDateTime& modified)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        // The time can be set only while the file is open, so this has to come before f goes out
        // of scope and closes it.
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime)) << path.toStdString();
    }
};
}  // namespace

TEST_F(TMediaFolders, LoadsEachPathOnceWithItsTime)
{
    ASSERT_TRUE(root.isValid());
    const QString shared = Folder(QStringLiteral("shared"));
    const QString yard = Folder(QStringLiteral("yard"));
    // Two different times, so a file that was given another one's stamp would be noticed.
    const QDateTime t1(QDate(2026, 3, 9), QTime(23, 59, 0));
    const QDateTime t2(QDate(2026, 3, 10), QTime(8, 15, 30));
    Touch(shared + "/Door_rec_000001.avi", t1);
    Touch(shared + "/Gate_000002.jpg", t2);
    Touch(yard + "/Yard_alert_000003.avi", t2);
    // Not listed: no underscore, no dot, no dot after the underscore, a folder.
    Touch(shared + "/notes.txt", t1);
    Touch(shared + "/Door_rec", t1);
    Touch(shared + "/a.b_c", t1);
    // The folder's name has the underscore and the dot a listed file needs, so only its being a
    // folder keeps it out.
    Folder(QStringLiteral("shared/Door_sub.dir"));
    Touch(shared + "/Door_sub.dir/Door_rec_000009.avi", t1);  // not recursive

    // Door and Gate share a folder, named once with a trailing slash; yard is named twice.
    const QStringList folders = {shared, shared + "/", root.filePath(QStringLiteral("missing")), yard,
                                 yard + "//"};
    const TMediaFiles loaded = LoadMediaFiles(folders);
    // One slash between folder and name, however the folder was written, and the order in which
    // the folders were first named.
    const TMediaFiles expected = {
        {shared + "/Door_rec_000001.avi", DateTimeToDays(t1)},
        {shared + "/Gate_000002.jpg", DateTimeToDays(t2)},
        {yard + "/Yard_alert_000003.avi", DateTimeToDays(t2)},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(loaded.size(), expected.size()) << Names(loaded).join(' ').toStdString();
    // The tolerance of 1e-8 days is about 0.86 ms.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(loaded[i].FileName, expected[i].FileName) << i;
        // The file system keeps the time to the millisecond or better.
        EXPECT_NEAR(loaded[i].DateTimeOfCreation, expected[i].DateTimeOfCreation, 1e-8) << i;
    }
}

TEST_F(TMediaFolders, MissingFoldersAndCancelGiveNothing)
{
    ASSERT_TRUE(root.isValid());
    const QString door = Folder(QStringLiteral("door"));
    // The time is of no importance here, since loading applies no date range.
    Touch(door + "/Door_rec_000001.avi", QDateTime::currentDateTime());
    EXPECT_TRUE(LoadMediaFiles({root.filePath(QStringLiteral("missing")), QString()}).empty());
    // Set before the call, so the load has to notice it before it adds its first file.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(LoadMediaFiles({door}, &cancelled).empty());
    const std::atomic<bool> running{false};
    // The same folder with the flag down gives its one file, which shows that the empty result
    // above came from the flag and not from the folder.
    EXPECT_EQ(LoadMediaFiles({door}, &running).size(), 1u);
}
