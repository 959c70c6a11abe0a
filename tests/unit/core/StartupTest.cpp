/*
 * Checks the rules for starting the program and reporting errors: translation table, branding
 * values, command line, registry, data folders. Tests that need program state make their own
 * TAppContext, call one start-up step and read the result from its fields. Folder and registry
 * failures are provoked by environment variables that point below a plain file. The scripted
 * dialogs and the message sink record what was shown and logged, so they are attached before the
 * call they observe.
 */
#include "core/AppContext.h"
#include "core/Startup.h"
#include "platform/Registry.h"

#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The file is closed, and so flushed, when f goes out of scope. A failed open ends only this
// helper, not the calling test.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}
}  // namespace

TEST(Translate, TableLookupAndFallbacks)
{
    TTranslations t;
    EXPECT_EQ(t.Translate(QStringLiteral("Refresh"), 1), QStringLiteral("Refresh"));  // no file

    // Two languages, nine lines after the count: four rows, the ninth line ignored.
    t.LoadFromText(QByteArray("\xEF\xBB\xBF") +
                   "2\nEnglish\nDeutsch\nen\nde\nRefresh\nAktualisieren\n"
                   "Exit\n\nleftover\n");
    // The display names and the registry names count as rows too: with Refresh and Exit that makes
    // 4. Fatal, because the checks below index language 1.
    ASSERT_EQ(t.LanguageCount(), 2);
    EXPECT_EQ(t.RowCount(), 4);
    EXPECT_EQ(t.DisplayName(1), QStringLiteral("Deutsch"));
    EXPECT_EQ(t.IndexOfRegistryName(QStringLiteral("de")), 1);
    struct Case {
        const char* text;
        int language;
        const char* expected;
    } cases[] = {
        {"Refresh", 1, "Aktualisieren"}, {"Refresh", 0, "Refresh"}, {"Exit", 1, "Exit"},  // empty cell
        {"refresh", 1, "refresh"},                                                        // exact match only
        {"leftover", 1, "leftover"},  // incomplete last row
        {"Refresh", 2, "Refresh"},    // index outside the table
        {"Refresh", -1, "Refresh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Translate(QString::fromUtf8(c.text), c.language), QString::fromUtf8(c.expected))
            << c.text;

    // The first line is no number, so nothing is loaded, and the table from before must be gone as
    // well.
    t.LoadFromText("zero\nA\nB\n");
    EXPECT_TRUE(t.IsEmpty());
}

TEST(Branding, CndIniValues)
{
    TBranding b = TBranding::Defaults();
    EXPECT_EQ(b.AppTitle, QStringLiteral("Orvanta"));
    EXPECT_EQ(b.PublisherName, QStringLiteral("Orvanta Software"));
    EXPECT_EQ(b.UpdateURL, b.HomePageURL + QStringLiteral("/download/version.html"));
    EXPECT_EQ(b.ManualURL, b.HomePageURL + QStringLiteral("/go/manual/"));

    // Values stand in quotes and lines end in CRLF. The blank line and the unknown key are skipped
    // without ending the read: the support address after them still arrives.
    b.ApplyCndIni(
        "AppName=\"Acme Watch\"\r\nAppPubURL=\"https://acme.example/cams/index.html\"\r\n"
        "\r\nAppName=\"Acme Guard\"\r\nbogus=\"x\"\r\nAppSupportEmail=\"help@acme.example\"\r\n");
    EXPECT_TRUE(b.IsBranded);
    EXPECT_EQ(b.AppTitle, QStringLiteral("Acme Guard"));  // the last of two
    EXPECT_EQ(b.PublisherName, QString());                // dropped, no AppPub line
    EXPECT_EQ(b.AppPubURLFull, QStringLiteral("https://acme.example/cams/index.html"));
    EXPECT_EQ(b.HomePageURL, QStringLiteral("https://acme.example"));
    EXPECT_EQ(b.SupportEmail, QStringLiteral("help@acme.example"));
    EXPECT_TRUE(b.UpdateURL.isEmpty());  // no UpdateURL line: no update check

    // The two slashes of the scheme do not start a path, so this address comes back whole. Without
    // a scheme the first slash ends the host.
    EXPECT_EQ(CutAfterHost(QStringLiteral("http://acme.example")), QStringLiteral("http://acme.example"));
    EXPECT_EQ(CutAfterHost(QStringLiteral("acme.example/x")), QStringLiteral("acme.example"));
}

TEST(Branding, ToolbarBitmapIsCutOnlyAtItsExactSize)
{
    QImage strip(624, 48, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    // 624 is 13 * 48, so the last picture covers x = 576 to 623. The square starts at 586, which
    // is 10 inside that picture, and the probe at 11, 11 hits it. The unnamed painter is gone
    // before the strip is cut.
    QPainter(&strip).fillRect(48 * 12 + 10, 10, 5, 5, Qt::blue);
    const auto pictures = SplitToolbarBitmap(strip);
    ASSERT_EQ(pictures.size(), 13u);
    EXPECT_EQ(pictures[12].size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(pictures[12].pixel(0, 0)), 0);  // the top-left colour is transparent
    // rgb() carries full alpha, so this also proves the square stayed opaque.
    EXPECT_EQ(pictures[12].pixel(11, 11), QColor(Qt::blue).rgb());
    EXPECT_TRUE(SplitToolbarBitmap(QImage(625, 48, QImage::Format_RGB32)).empty());
    EXPECT_TRUE(SplitToolbarBitmap(QImage()).empty());
}

TEST(Startup, BrandingFilesBesideTheExecutable)
{
    TAppContext app;
    QTemporaryDir dir;
    InitProgramValues(app);
    TBrandingFiles none = ApplyBrandingFiles(app, dir.path());
    EXPECT_FALSE(app.Branding.IsBranded);
    EXPECT_FALSE(none.HasToolbarBitmap);

    WriteFile(dir.path() + QStringLiteral("/cnd.ini"), "AppName=\"Acme\"\n");
    QImage(100, 48, QImage::Format_RGB32).save(dir.path() + QStringLiteral("/toolbar.bmp"));
    TBrandingFiles files = ApplyBrandingFiles(app, dir.path());
    EXPECT_TRUE(app.Branding.IsBranded);
    EXPECT_EQ(app.Branding.AppTitle, QStringLiteral("Acme"));
    // Presence and usability are told apart: the 100 x 48 bitmap is found, but it is not 624 x 48
    // and yields no pictures.
    EXPECT_TRUE(files.HasToolbarBitmap);
    EXPECT_TRUE(files.ToolbarPictures.empty());
    EXPECT_TRUE(files.IconPath.isEmpty());
}

// The switch takes exactly one leading slash or hyphen and the whole word, without regard to
// letter case. The list begins with the first parameter, not the program path, and the extension
// must be lower case.
TEST(Startup, HideSwitchAndCamsParameter)
{
    struct Case {
        QStringList args;
        bool hide;
        const char* cams;
    } cases[] = {
        {{QStringLiteral("/hide")}, true, ""},
        {{QStringLiteral("-HIDE")}, true, ""},
        {{QStringLiteral("/Hide")}, true, ""},
        {{QStringLiteral("hide")}, false, ""},
        {{QStringLiteral("--hide")}, false, ""},
        {{QStringLiteral("/hidden")}, false, ""},
        {{QStringLiteral("site.cams"), QStringLiteral("-hide")}, true, "site.cams"},
        {{QStringLiteral("-hide"), QStringLiteral("site.cams")}, true, ""},  // only the first parameter
        {{QStringLiteral("site.CAMS")}, false, ""},
        {{QStringLiteral("site.cams.bak")}, false, ""},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.Hide, c.hide) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(cl.CamsFile, QString::fromLatin1(c.cams)) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(Startup, RegistryFailureEndsWithQuickExit)
{
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    QStringList log;
    app.MessageSink = [&](const QString& t) { log << t; };

    // Not a valid index, so the 0 below proves the call wrote it.
    int language = -1;
    ASSERT_TRUE(ReadRegistryAtStart(app, language));
    EXPECT_EQ(language, 0);
    EXPECT_TRUE(app.AdminMode);
    EXPECT_FALSE(app.QuickExit);

    // No directory can be made below a regular file, whatever rights the user has, so this fails
    // even when the tests run as root.
    WriteFile(home.Path() + QStringLiteral("/plainfile"), "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.Path() + QStringLiteral("/plainfile/config")));
    EXPECT_FALSE(ReadRegistryAtStart(app, language));
    EXPECT_TRUE(app.QuickExit);
    const QString text =
        QStringLiteral("Make sure you have the rights to write to Registry. Then restart the program.");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("ERROR: ") + text);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, text);
    EXPECT_FALSE(dialogs.Shown[0].Question);
}

TEST(Startup, RegistryLanguageAndAdminMode)
{
    TTestHome home;
    TAppContext app;
    // Has to be loaded before the registry is read: the stored name de becomes an index through
    // the second row.
    app.Translations.LoadFromText("2\nEnglish\nDeutsch\nen\nde\n");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
        reg.WriteString(QStringLiteral("Language"), QStringLiteral("de"));
        reg.WriteBool(QStringLiteral("ia"), false);
    }
    int language = 0;
    ASSERT_TRUE(ReadRegistryAtStart(app, language));
    // 1 and false both differ from the 0 and true an empty registry gives, so neither can pass as
    // a default.
    EXPECT_EQ(language, 1);
    EXPECT_FALSE(app.AdminMode);
}

TEST(Startup, DataFoldersAndTheirFailure)
{
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    ASSERT_TRUE(PrepareDataFolders(app));
    EXPECT_EQ(app.DataFolder, home.DataHome() + QStringLiteral("/Orvanta"));
    EXPECT_TRUE(QDir(app.DataFolder + QStringLiteral("/snapshots_video")).exists());

    WriteFile(home.Path() + QStringLiteral("/plain"), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.Path() + QStringLiteral("/plain/data")));
    EXPECT_FALSE(PrepareDataFolders(app));
    // Counts both calls, so the successful one must have stayed silent.
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_TRUE(
        dialogs.Shown[0].Text.startsWith(QStringLiteral("Could not create application directory:\n")));
}

TEST(Errors, ShowErrorWithAndWithoutRestartOffer)
{
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    QStringList log;
    app.MessageSink = [&](const QString& t) { log << t; };
    int closed = 0;
    app.CloseMainWindow = [&] { ++closed; };

    // No answer is set here, as a plain message asks nothing. Each Answer below comes before the
    // call it is meant for.
    app.ShowError(QStringLiteral("Could not realign grid."), false);
    dialogs.Answer(false);
    app.ShowError(QStringLiteral("Could not remove selected camera"), true);
    dialogs.Answer(true);
    app.ShowError(QStringLiteral("Could not remove selected camera"), true);
    EXPECT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], QStringLiteral("ERROR: Could not realign grid."));
    ASSERT_EQ(dialogs.Shown.size(), 3u);
    EXPECT_FALSE(dialogs.Shown[0].Question);
    EXPECT_EQ(dialogs.Shown[1].Text,
              QStringLiteral("The following error occured:\nCould not remove selected camera\n"
                             "We recommend to restart the program. Do it now?"));
    // Only the accepted offer closes the window, not the plain message or the refusal.
    EXPECT_EQ(closed, 1);
}

// A save interrupted by a crash can leave its temporary file ("<name>.XXXXXX")
// beside the data file; start-up removes those of our own files once they are
// old enough that no save can still be writing them, and nothing else.
TEST(Startup, StaleTemporaryFilesOfAnInterruptedSaveAreRemoved)
{
    TTestHome home;
    TAppContext app;
    // Made by hand, because the clean-up is part of PrepareDataFolders and must find the files
    // already there.
    const QString folder = home.DataHome() + QStringLiteral("/Orvanta");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    struct TCase {
        const char* Name;
        bool Old;
        bool Removed;
    };
    // Removal needs one of our names, a dot and exactly six Latin letters of mixed case. Among the
    // names that stay, abcde has five letters, abcdefg seven, ab-def a hyphen, a1B2c3 digits, and
    // mycameras.dat only ends like ours.
    const TCase cases[] = {
        {"cameras.dat.aBcDeF", true, true},
        {"settings.dat.QwErTy", true, true},
        {"cameras.dat.bak.XyZabc", true, true},
        {"settings.dat.bak.aQbWcE", true, true},
        {"cameras.dat.damaged.mNoPqR", true, true},
        {"cameras.dat.GhIjKl", false, false},  // a save of another instance may be writing it
        {"cameras.dat", true, false},
        {"cameras.dat.bak", true, false},
        {"cameras.dat.damaged", true, false},
        {"settings.dat.bak", true, false},
        {"cameras.dat.abcde", true, false},
        {"cameras.dat.abcdefg", true, false},
        {"cameras.dat.ab-def", true, false},
        {"cameras.dat.a1B2c3", true, false},
        {"cameras.dat.backup", true, false},  // one case only: the user's own copy
        {"cameras.dat.BEFORE", true, false},
        {"notes.txt.aBcDeF", true, false},
        {"mycameras.dat.aBcDeF", true, false},
    };
    for (const TCase& c : cases) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.Name);
        WriteFile(path, "x");
        // Done after the content is written, since writing would make the file new again.
        // setFileTime needs an open file, and ReadWrite does not truncate it.
        if (c.Old) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/cameras.dat.sUbDiR")));
    ASSERT_TRUE(PrepareDataFolders(app));
    for (const TCase& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.Name)), !c.Removed)
            << c.Name;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/cameras.dat.sUbDiR")).isDir());
}
