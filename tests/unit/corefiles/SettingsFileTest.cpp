// settings.dat: every field survives at its offset, each older layout reads
// with the values it implies, a cut file keeps what was read, and the secrets
// never reach the file in clear.

#include "FilesSupport.h"
#include "TestHome.h"

#include "core/SettingsFile.h"
#include "core/StoredSettings.h"
#include "platform/Autostart.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"
#include "ui/FormPosition.h"

#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// The tests append the full path of settings.dat to this prefix, even where the bytes came from
// set.dat.
const QString kLoadError =
    QStringLiteral("Could not load settings. Please check the possibility to read from file ");
}

// Saves once, checks the raw bytes against fixed offsets, then loads the same bytes into a second
// context. A field moved in both writer and reader would still pass the round trip, so the offsets
// are what catch a layout change.
TEST(SettingsFile, EveryFieldSurvivesSaveAndLoadAtItsOffset)
{
    const TGlobalSettings full = FullSettings();
    TFilesEnv env;
    env.Context.Settings = full;
    ASSERT_TRUE(SaveSettings(env.Context));
    const QByteArray bytes = FileBytes(env.DataPath(QStringLiteral("settings.dat")));
    // The fixed offsets below need a file at least this long, so a short one ends the test here.
    ASSERT_GT(bytes.size(), 40);
    EXPECT_EQ(Int32At(bytes, 0), 49);
    EXPECT_EQ(Int32At(bytes, 4), full.Language);
    EXPECT_EQ(bytes.mid(8, 5), QByteArray("\1\0\1\1\0", 5));  // autostart, hide, maximise, the 1, auto-delete
    EXPECT_EQ(Int32At(bytes, 13), 15);
    EXPECT_EQ(Int32At(bytes, 17), full.AutoDeleteOlderThen_Days);
    EXPECT_EQ(Int32At(bytes, 21), 0);  // the former output folder, always empty
    EXPECT_EQ(bytes[25], '\1');        // version 49: no extra byte before the title overlay
    EXPECT_EQ(Int32At(bytes, 26), full.MinimumDelayBetweenEmailSMSAndRecording_min);
    // The delay fills bytes 26 to 29 and one more byte sits at 30, so the length starts at 31.
    // Strings are stored as a 32-bit count of UTF-16 units followed by two bytes per unit: a name
    // of 5 units would fill bytes 35 to 44.
    EXPECT_EQ(Int32At(bytes, 31), full.SMS_Username.size());
    EXPECT_EQ(bytes.mid(35, 2 * full.SMS_Username.size()), Utf16(full.SMS_Username));
    // Counted from the end, because the strings and accounts before it vary in length: four bytes
    // for the split time, then the two flags, make 6.
    EXPECT_EQ(Int32At(bytes, bytes.size() - 6), full.VideoSplit_min);
    EXPECT_EQ(bytes.right(2), QByteArray("\0\0", 2));  // tool bar and log hidden
    // Strings are stored as UTF-16, so the search must use that form; a search for the 8-bit text
    // would find nothing even in an unprotected file.
    for (const QString& secret : {full.SMS_APIKey, full.LimitedUsers[0].Password,
                                  full.LimitedUsers[1].Password, full.AdminUser.Password})
        EXPECT_FALSE(bytes.contains(Utf16(secret))) << qPrintable(secret);

    // A second context starts without the values of the first, so whatever matches below was read
    // from the bytes.
    TFilesEnv fresh;
    WriteBytes(fresh.DataPath(QStringLiteral("settings.dat")), bytes);
    EXPECT_TRUE(LoadSettings(fresh.Context));
    ExpectSameSettings(full, fresh.Context.Settings);
    EXPECT_TRUE(fresh.Dialogs.Shown.empty());
}

TEST(SettingsFile, OlderVersionsReadWithTheirImpliedValues)
{
    TGlobalSettings stored = FullSettings();
    // Written before secrets were protected: in clear, and read as such.
    for (int version : {33, 35, 36, 39, 40, 41, 45, 46, 47, 48, 49, 50}) {
        SCOPED_TRACE(version);
        TFilesEnv env;
        WriteBytes(env.DataPath(QStringLiteral("settings.dat")),
                   LegacySettings(version, stored, QStringLiteral("C:\\old\\output")));
        // Version 50 is one above the 49 that SaveSettings writes and must still load like 49,
        // without a message.
        EXPECT_TRUE(LoadSettings(env.Context));
        EXPECT_TRUE(env.Dialogs.Shown.empty());
        TGlobalSettings expected = stored;
        // Applies to 33 and 35 in the list: their port comes from the default, while 36 and later
        // give the stored one.
        if (version < 36) expected.WebAccess_Port = 8099;
        // 33, 35, 36 and 39 yield an admin with an empty password, no limited users and a split of
        // 120, whatever the stored settings hold.
        if (version < 40) {
            expected.AdminUser = {QStringLiteral("admin"), QString()};
            expected.LimitedUsers.clear();
            expected.VideoSplit_min = 120;
        }
        // The stored flags are both false, so true here can only be the implied value; 46 is the
        // first version in the list whose own flags count.
        if (version <= 45) expected.ToolbarVisible = expected.LogVisible = true;
        ExpectSameSettings(expected, env.Context.Settings);
        // The old output folder is no longer a setting: loading hands it over in the context,
        // apart from Settings.
        EXPECT_EQ(env.Context.LegacyOutputFolder, QStringLiteral("C:\\old\\output"));
    }
}

TEST(SettingsFile, Version40TakesTheOldAccountUntilTheAccountFieldsReplaceIt)
{
    TGlobalSettings stored = FullSettings();
    // The password "pw1" is three UTF-16 units, six bytes, so adding 6 to its position ends the
    // file exactly behind it. The account fields that would replace this pair are cut off, and the
    // old pair must remain as the admin.
    const QByteArray whole =
        LegacySettings(40, stored, QString(), QStringLiteral("first"), QStringLiteral("pw1"));
    TFilesEnv env;
    // Cut right after the two old strings (and before the port).
    WriteBytes(env.DataPath(QStringLiteral("settings.dat")),
               whole.left(whole.indexOf(Utf16(QStringLiteral("pw1"))) + 6));
    EXPECT_TRUE(LoadSettings(env.Context));
    EXPECT_EQ(env.Context.Settings.AdminUser, (TUser{QStringLiteral("first"), QStringLiteral("pw1")}));
    EXPECT_TRUE(env.ErrorShown(kLoadError + env.DataPath(QStringLiteral("settings.dat"))));
}

TEST(SettingsFile, MinimumDelayIsNeverBelowOne)
{
    // Zero and a negative number are both raised to 1 on loading, not rejected.
    for (int stored : {0, -3}) {
        TGlobalSettings s = FullSettings();
        s.MinimumDelayBetweenEmailSMSAndRecording_min = stored;
        TFilesEnv env;
        WriteBytes(env.DataPath(QStringLiteral("settings.dat")), LegacySettings(49, s, QString()));
        LoadSettings(env.Context);
        EXPECT_EQ(env.Context.Settings.MinimumDelayBetweenEmailSMSAndRecording_min, 1) << stored;
    }
}

TEST(SettingsFile, FirstStartAndTheOlderFileName)
{
    TFilesEnv env;
    // With neither file present the result is false, which tells a first start from a file that
    // could be opened.
    EXPECT_FALSE(LoadSettings(env.Context));
    EXPECT_EQ(env.Context.Settings.WebAccess_Port, 8099);  // defaults untouched

    TGlobalSettings s = FullSettings();
    // settings.dat does not exist yet, so the load falls back to set.dat. Loading must not create
    // settings.dat either, or the broken set.dat written below would never be looked at.
    WriteBytes(env.DataPath(QStringLiteral("set.dat")), LegacySettings(45, s, QString()));
    EXPECT_TRUE(LoadSettings(env.Context));
    EXPECT_EQ(env.Context.Settings.WebAccess_Port, s.WebAccess_Port);

    // An unreadable file exists and was opened: true, and reported under settings.dat.
    WriteBytes(env.DataPath(QStringLiteral("set.dat")), QByteArray("\x31\0\0", 3));
    // The byte 0x31 is 49, the low byte of a version number, but that number takes four bytes and
    // only three are there, so not even the first field can be read.
    EXPECT_TRUE(LoadSettings(env.Context));
    EXPECT_TRUE(env.ErrorShown(kLoadError + env.DataPath(QStringLiteral("settings.dat"))));
}

// Cut at every length: reported, true, the fields before the cut stored.
TEST(SettingsFile, TruncatedFileKeepsTheFieldsBeforeTheCut)
{
    const TGlobalSettings full = FullSettings();
    // "/legacy" adds 14 bytes after its length at offset 21, so the checks below use only offsets
    // up to 21 or positions counted from the end.
    const QByteArray whole = LegacySettings(49, full, QStringLiteral("/legacy"));
    // The full length is left out, since an uncut file loads without a message.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TFilesEnv env;
        WriteBytes(env.DataPath(QStringLiteral("settings.dat")), whole.left(cut));
        ASSERT_TRUE(LoadSettings(env.Context));
        ASSERT_TRUE(env.ErrorShown(kLoadError + env.DataPath(QStringLiteral("settings.dat"))));
        // Must stop the test on failure, because the next line indexes the first entry.
        ASSERT_EQ(env.Dialogs.Shown.size(), 1u);
        EXPECT_TRUE(env.Dialogs.Shown[0].Question);
        // Language fills bytes 4 to 7: a cut at 7 leaves the default 0, a cut at 8 gives the
        // stored value.
        EXPECT_EQ(env.Context.Settings.Language, cut >= 8 ? full.Language : 0);
        // This field fills bytes 17 to 20, so 21 bytes are the least that hold it; below that the
        // default 3 stays.
        EXPECT_EQ(env.Context.Settings.AutoDeleteOlderThen_Days,
                  cut >= 21 ? full.AutoDeleteOlderThen_Days : 3);
        // Only the two flag bytes follow the split time. A cut at size - 2 therefore keeps it,
        // though the file is still reported as incomplete.
        EXPECT_EQ(env.Context.Settings.VideoSplit_min, cut >= whole.size() - 2 ? full.VideoSplit_min : 120);
        EXPECT_GE(env.Context.Settings.MinimumDelayBetweenEmailSMSAndRecording_min, 1);
    }
}

TEST(SettingsFile, ClearPasswordsAreReadAndSavedProtected)
{
    TFilesEnv env;
    const TGlobalSettings full = FullSettings();
    WriteBytes(env.DataPath(QStringLiteral("settings.dat")), LegacySettings(49, full, QString()));
    ASSERT_TRUE(LoadSettings(env.Context));
    EXPECT_EQ(env.Context.Settings.AdminUser.Password, full.AdminUser.Password);
    EXPECT_EQ(env.Context.Settings.SMS_APIKey, full.SMS_APIKey);
    // Nothing is changed between loading and saving: the save alone replaces the clear secrets
    // with protected ones.
    ASSERT_TRUE(SaveSettings(env.Context));
    const QByteArray saved = FileBytes(env.DataPath(QStringLiteral("settings.dat")));
    EXPECT_FALSE(saved.contains(Utf16(full.AdminUser.Password)));
    EXPECT_FALSE(saved.contains(Utf16(full.SMS_APIKey)));
    EXPECT_FALSE(saved.contains(Utf16(full.LimitedUsers[1].Password)));
}

// A key file that others could read is closed again, and the user is told in the message list.
TEST(SettingsFile, KeyFileOpenToOthersIsToldInTheMessageList)
{
    TFilesEnv env;
    env.Context.Settings = FullSettings();
    ASSERT_TRUE(SaveSettings(env.Context));
    const QByteArray key = QFile::encodeName(SecretKeyPath());
    ASSERT_EQ(::chmod(key.constData(), 0644), 0);
    // Without this the next save could use the key held in memory and not look at the file, whose
    // new mode would go unnoticed.
    ResetSecretKeyCache();
    // The count below must cover the second save alone.
    env.Messages.clear();
    ASSERT_TRUE(SaveSettings(env.Context));
    ASSERT_EQ(env.Messages.size(), 1u);
    EXPECT_TRUE(env.Messages[0].contains(SecretKeyPath())) << qPrintable(env.Messages[0]);
}

TEST(SettingsFile, FewerAccountsLeaveNoTrailingBytes)
{
    TFilesEnv env;
    env.Context.Settings = FullSettings();
    ASSERT_TRUE(SaveSettings(env.Context));
    env.Context.Settings.LimitedUsers.pop_back();
    // This file is shorter than the one it replaces, so overwriting in place without truncation
    // would leave the end of the old one behind.
    ASSERT_TRUE(SaveSettings(env.Context));
    const QByteArray saved = FileBytes(env.DataPath(QStringLiteral("settings.dat")));
    TGlobalSettings read;
    QString legacy;
    DecodeSettings(saved, read, legacy, {});
    EXPECT_EQ(read.LimitedUsers.size(), 1u);
    // Re-encoding what was read gives the file exactly: nothing follows.
    EXPECT_EQ(EncodeSettings(read, {}).size(), saved.size());
}

TEST(SettingsFile, WindowPositionOnlyWithTheProgramKey)
{
    // Declared first, so it is destroyed last, after the context and the widget.
    TTestHome home;
    TFilesEnv env;
    QWidget form;
    form.setGeometry(100, 120, 640, 480);
    // Saving must not create the key: without it nothing is stored and reading gives false.
    SaveFormPosition(&form);
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("Software\\Dravik")));
    EXPECT_FALSE(ReadAndSetFormPosition(&form));

    {
        // Passing true creates the key. The block ends the registry object's life before the
        // position functions open the key themselves.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
    }
    EXPECT_FALSE(ReadAndSetFormPosition(&form));  // key without values: the caller maximises
    form.move(33, 44);
    form.resize(700, 500);
    SaveFormPosition(&form);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_left")), 33);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_top")), 44);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_width")), 700);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_height")), 500);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("formpos_maximized")), 0);
        // Turned on by hand, so the maximised state is tested without maximising a window.
        reg.WriteInteger(QStringLiteral("formpos_maximized"), 1);
    }
    QWidget other;
    // A new widget has none of the saved geometry, so position and size must come from the stored
    // values, which stay the normal ones beside the maximised state.
    EXPECT_TRUE(ReadAndSetFormPosition(&other));
    EXPECT_EQ(other.pos(), QPoint(33, 44));
    EXPECT_EQ(other.size(), QSize(700, 500));
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
}

TEST(SettingsFile, AutostartFollowsTheSettings)
{
    TFilesEnv env;
    env.Context.Settings.AutostartWithWindows = true;
    env.Context.Settings.HideToTrayOnAutostart = false;
    ApplyAutostartSetting(env.Context);
    const QByteArray entry = FileBytes(AutostartFilePath(QStringLiteral("Orvanta")));
    EXPECT_TRUE(entry.contains("Exec=\"")) << entry.constData();
    EXPECT_FALSE(entry.contains("/hide"));
    env.Context.Settings.HideToTrayOnAutostart = true;
    ApplyAutostartSetting(env.Context);
    // The switch must stand behind the closing quote of the program path; inside the quotes it
    // would be part of the file name.
    EXPECT_TRUE(FileBytes(AutostartFilePath(QStringLiteral("Orvanta"))).contains("\" /hide\n"));
    env.Context.Settings.AutostartWithWindows = false;
    ApplyAutostartSetting(env.Context);
    // Turning the setting off removes the entry file.
    EXPECT_FALSE(QFileInfo::exists(AutostartFilePath(QStringLiteral("Orvanta"))));
    EXPECT_TRUE(env.Dialogs.Shown.empty());
}
