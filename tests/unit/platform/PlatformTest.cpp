/*
 * Checks the platform layer by writing through its calls and reading back the raw file text, the
 * file's absence or the values seen by a second object. All but the clock test build a TTestHome
 * first, because the paths follow the XDG folders it reports. Registry failures are provoked by
 * putting a plain file where a folder is needed. The clock test replaces the clock shared by the
 * whole process and has to put the former state back.
 */
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(Folders, FollowTheXdgDataHome)
{
    TTestHome home;
    EXPECT_EQ(DataFolderFor(QStringLiteral("Orvanta")), home.DataHome() + QStringLiteral("/Orvanta"));
    EXPECT_EQ(DefaultOutputFolderFor(QStringLiteral("/d")), QStringLiteral("/d/snapshots_video"));
}

TEST(Autostart, WritesQuotedExecWithHideAndRemovesIt)
{
    TTestHome home;
    const QString exe = QStringLiteral("/opt/my apps/orvanta");
    ASSERT_TRUE(SetAutostart(QStringLiteral("Orvanta"), true, true, exe));
    const QString path = AutostartFilePath(QStringLiteral("Orvanta"));
    EXPECT_EQ(path, home.ConfigHome() + QStringLiteral("/autostart/Orvanta.desktop"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The quotes enclose only the path, which has a space in it; /hide stays outside as an
    // argument of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my apps/orvanta\" /hide\n"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    f.close();

    // Writing again replaces the entry: the line now ends right after the closing quote.
    ASSERT_TRUE(SetAutostart(QStringLiteral("Orvanta"), true, false, exe));
    f.open(QIODevice::ReadOnly);
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("Exec=\"/opt/my apps/orvanta\"\n")));
    f.close();

    ASSERT_TRUE(SetAutostart(QStringLiteral("Orvanta"), false, false, exe));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(Registry, KeepsValuesAndFailsWhereItCannotWrite)
{
    TTestHome home;
    {
        // This object goes out of scope without CloseKey, and the next one must still find its
        // values.
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\Dravik")));
        // With false a missing key is not created, so opening fails; with true it is made.
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Dravik"), false));
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
        reg.WriteString(QStringLiteral("Language"), QStringLiteral("Deutsch"));
        reg.WriteBool(QStringLiteral("ia"), false);
        reg.WriteInteger(QStringLiteral("formpos_left"), -12);
    }
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\Dravik")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Language")), QStringLiteral("Deutsch"));
    // Asked first, so that a stored false is not confused with a value that is missing.
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("ia")));
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("ia")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_left")), -12);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("formpos_top")));

    // A configuration home below a plain file cannot hold the key, even for root.
    QFile blocker(home.Path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName() + QStringLiteral("/config")));
    // Opening the same key worked earlier in this process, so the changed variable must be looked
    // up anew.
    TRegistry broken;
    EXPECT_FALSE(broken.OpenKey(QStringLiteral("Software\\Dravik"), true));
}

TEST(Registry, ClosingTellsWhetherTheValuesWereWritten)
{
    TTestHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
    reg.WriteBool(QStringLiteral("ia"), true);
    EXPECT_TRUE(reg.CloseKey());
    EXPECT_TRUE(reg.CloseKey());  // nothing open, nothing lost

    // The store's folder replaced by a plain file while the key is open.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), false));
    const QString folder = QFileInfo(TRegistry::StorePath()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The value differs from the stored true, so there is something to write. The loss shows only
    // when the key is closed.
    reg.WriteBool(QStringLiteral("ia"), false);
    EXPECT_FALSE(reg.CloseKey());
}

TEST(Clock, DayCountsMatchTheStoredDateTimeForm)
{
    // Days count from 30 December 1899 with the time as a fraction: 1 January 1900 at 18:00 is 2
    // days plus 18/24, so 2.75.
    struct Case {
        QDateTime time;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(18, 0)), 2.75},
        {QDateTime(QDate(2026, 12, 20), QTime(6, 0)), 46376.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToDays(c.time), c.days) << c.time.toString().toStdString();
        EXPECT_EQ(DaysToDateTime(c.days), c.time);
    }
    TManualClock clock;
    TClock::Install(&clock);
    clock.AdvanceMs(1500);
    // The manual clock starts at 12:00:00 on 5 January 2026; 1500 ms later it reads 12:00:01.500.
    EXPECT_EQ(TClock::Current().Now(), QDateTime(QDate(2026, 1, 5), QTime(12, 0, 1, 500)));
    // Must come before the local clock is destroyed, or TClock would keep a pointer to it.
    TClock::Install(nullptr);
}
