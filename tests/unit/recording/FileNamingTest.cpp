/*
 * Tests how a file namer picks the next free numbered name from a folder, a prefix and an
 * extension. The table cases fill a fresh temporary folder with empty files and compare
 * consecutive names from one namer. The separate tests cover files that appear between calls, a
 * reset, a long run of taken names and a folder that does not exist. The names handed out are
 * never written by these tests, so a rising number comes from the namer's own counter and not from
 * the folder.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/FileNaming.h"
#include "platform/Clock.h"

namespace {
// ASSERT_TRUE needs a void function and leaves only this helper when it fails, so the calling test
// records the failure and carries on.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Expected is an ordered sequence: entry two is the answer to the second call on the same namer,
// with entry one still absent from the folder.
struct TNamingCase {
    const char* Label;
    std::vector<const char*> Existing;  // files already in the folder
    const char* Prefix;
    const char* Ext;
    std::vector<const char*> Expected;  // consecutive names handed out
};

class FileNamingTable : public ::testing::TestWithParam<TNamingCase> {};

// The namer is created after the files and kept for the whole loop. With 41 and 7 present the
// first call gives 42, and the second gives 43 although 42 was never created; a new namer per call
// would give 42 twice.
TEST_P(FileNamingTable, HandsOutTheRuleNames)
{
    const TNamingCase& c = GetParam();
    QTemporaryDir dir;
    for (const char* name : c.Existing) Touch(dir.filePath(QString::fromUtf8(name)));
    TFileNamer namer;
    for (const char* expected : c.Expected) {
        EXPECT_EQ(namer.NextFileName(dir.path(), QString::fromUtf8(c.Prefix), QString::fromUtf8(c.Ext)),
                  dir.filePath(QString::fromUtf8(expected)));
    }
}

// Tests are named by index because the labels contain spaces, which gtest does not accept in
// names; inserting a case in the middle therefore renames those after it. In the Cam.2 case the
// existing numbers 1, 2 and 4 do not raise the starting number, so counting begins at 1 and steps
// over taken names, giving 3 and then 5. Where 999999 is followed by 1000000, six digits prove to
// be a minimum width, not a limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNamingTable,
    ::testing::Values(TNamingCase{"Garage snapshot after 41 and 7",
                                  {"Garage_alert_000041.jpg", "Garage_alert_000007.jpg"},
                                  "Garage_alert_",
                                  "jpg",
                                  {"Garage_alert_000042.jpg", "Garage_alert_000043.jpg"}},
                      TNamingCase{"Garage recording counts its own extension",
                                  {"Garage_alert_000041.jpg", "Garage_alert_000007.jpg"},
                                  "Garage_alert_",
                                  "avi",
                                  {"Garage_alert_000001.avi"}},
                      TNamingCase{"manual and alert prefixes count apart",
                                  {"Garage_alert_000009.avi"},
                                  "Garage_rec_",
                                  "avi",
                                  {"Garage_rec_000001.avi"}},
                      TNamingCase{
                          "a dot in the title hides the files from the counter, taken names are skipped",
                          {"Cam.2_alert_000001.jpg", "Cam.2_alert_000002.jpg", "Cam.2_alert_000004.jpg"},
                          "Cam.2_alert_",
                          "jpg",
                          {"Cam.2_alert_000003.jpg", "Cam.2_alert_000005.jpg"}},
                      TNamingCase{"only the part after the first dot is the extension",
                                  {"Garage_rec_000050.avi.part", "Garage_rec_000040.avi",
                                   "Garage_rec_00004x.avi", "Garage_rec_12.avi"},
                                  "Garage_rec_",
                                  "avi",
                                  {"Garage_rec_000041.avi"}},
                      TNamingCase{"the extension matches whatever its case",
                                  {"Garage_alert_000020.JPG"},
                                  "Garage_alert_",
                                  "jpg",
                                  {"Garage_alert_000021.jpg"}},
                      TNamingCase{"six digits grow into seven",
                                  {"Garage_rec_999998.avi"},
                                  "Garage_rec_",
                                  "avi",
                                  {"Garage_rec_999999.avi", "Garage_rec_1000000.avi"}},
                      TNamingCase{"a seven-digit number is read back whole",
                                  {"Garage_rec_1000000.avi"},
                                  "Garage_rec_",
                                  "avi",
                                  {"Garage_rec_1000001.avi"}}),
    [](const ::testing::TestParamInfo<TNamingCase>& p) { return "case" + std::to_string(p.index); });

// Name 1 stays free on disk throughout, so a namer that looked only for the first gap would return
// it again.
TEST(FileNaming, NamesTakenDuringTheRunAreSkippedAndTheCounterIsKept)
{
    QTemporaryDir dir;
    TFileNamer namer;
    EXPECT_EQ(namer.NextFileName(dir.path(), "Door_rec_", "avi"), dir.filePath("Door_rec_000001.avi"));
    // Someone else writes the next two names; the first name is never written.
    Touch(dir.filePath("Door_rec_000002.avi"));
    Touch(dir.filePath("Door_rec_000003.avi"));
    // The trailing slash must lead to the same counter and must not show up as a double slash in
    // the result. Counting on from 1, names 2 and 3 are taken, which leaves 4.
    EXPECT_EQ(namer.NextFileName(dir.path() + "/", "Door_rec_", "avi"), dir.filePath("Door_rec_000004.avi"));
    // A restart reads the folder again.
    namer.Reset();
    // Name 4 was handed out but not written, so after the reset the highest number in the folder
    // is 3 and 4 comes again; without the reset it would be 5.
    EXPECT_EQ(namer.NextFileName(dir.path(), "Door_rec_", "avi"), dir.filePath("Door_rec_000004.avi"));
}

TEST(FileNaming, TheFiveHundredthTryCarriesTheTime)
{
    QTemporaryDir dir;
    // The dot in the prefix keeps these files from raising the starting number, so all 499 names
    // have to be tried and found taken before the 500th try.
    for (int i = 1; i <= 499; ++i)
        Touch(dir.filePath(QStringLiteral("Cam.2_alert_%1.jpg").arg(i, 6, 10, QLatin1Char('0'))));
    // The fixed time makes the suffix predictable: 7 March 2026, 09:04:05.067 becomes
    // 260307_090405_067. The clock is a local object, so it is uninstalled before the test ends.
    TManualClock clock(QDateTime(QDate(2026, 3, 7), QTime(9, 4, 5, 67)));
    TClock::Install(&clock);
    TFileNamer namer;
    const QString name = namer.NextFileName(dir.path(), "Cam.2_alert_", "jpg");
    TClock::Install(nullptr);
    EXPECT_EQ(name, dir.filePath("Cam.2_alert_000500_260307_090405_067.jpg"));
    // And the counting goes on after it.
    EXPECT_EQ(namer.NextFileName(dir.path(), "Cam.2_alert_", "jpg"), dir.filePath("Cam.2_alert_000501.jpg"));
}

// A folder that cannot be listed counts as empty: the namer still returns a full path with number
// 1 and reports no error.
TEST(FileNaming, MissingFolderStartsAtOne)
{
    TFileNamer namer;
    EXPECT_EQ(namer.NextFileName("/nonexistent/orvanta", "X_rec_", "avi"),
              "/nonexistent/orvanta/X_rec_000001.avi");
}
}  // namespace
