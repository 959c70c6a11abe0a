// The About window: what the program is built on and where it keeps its files.

#include "ui/AboutForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Checks the list from UsedLibraries first, then a form filled through Prepare and SetFolders,
// whose labels, button text and library list are read back. A click on a folder button ends in the
// OpenFolder callback, which the test replaces with one that collects the paths, so the clicks can
// be checked by what they passed on.
TEST(AboutForm, ListsTheLibrariesWithLicencesAndOpensBothFolders)
{
    const QStringList libraries = UsedLibraries();
    for (const char* name :
         {"Qt", "FFmpeg", "libcurl", "OpenSSL", "SDL", "libjpeg-turbo", "civetweb", "miniupnpc"}) {
        const auto line = std::find_if(libraries.begin(), libraries.end(), [&](const QString& l) {
            return l.startsWith(QString::fromLatin1(name));
        });
        // An assertion that ends the test, because the iterator is dereferenced next. A line
        // without the dash gives an empty section of size 0 and fails the length check.
        ASSERT_NE(line, libraries.end()) << name;
        // Every line names its licence after the dash.
        EXPECT_GT(line->section(QStringLiteral("\u2014"), 1).trimmed().size(), 3) << line->toStdString();
    }
    // The Qt entry has to come first and carry the version of the Qt library loaded at run time,
    // which is what qVersion() returns.
    EXPECT_TRUE(libraries.first().contains(QString::fromLatin1(qVersion())));

    TAboutForm about;
    QStringList opened;
    about.OpenFolder = [&](const QString& f) { opened << f; };
    about.Prepare(QStringLiteral("About..."), QStringLiteral("Orvanta"), QStringLiteral("Version 4.8"),
                  QString(), QIcon());
    about.SetFolders(QStringLiteral("Data:"), QStringLiteral("/home/u/.local/share/Orvanta"),
                     QStringLiteral("Settings:"), QStringLiteral("/home/u/.config/Dravik"),
                     QStringLiteral("Open"));
    EXPECT_EQ(about.LabelDataFolder->text(), QStringLiteral("Data: /home/u/.local/share/Orvanta"));
    EXPECT_EQ(about.btnOpenConfigFolder->text(), QStringLiteral("Open"));
    EXPECT_TRUE(about.Libraries->toPlainText().contains(QStringLiteral("miniupnpc")));
    // With ORVANTA_SCREENSHOT_DIR set, the window as it shows is saved there.
    if (const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        about.show();
        EXPECT_TRUE(about.grab().save(dir + QStringLiteral("/about.png")));
    }
    about.btnOpenDataFolder->click();
    about.btnOpenConfigFolder->click();
    // The two paths differ, so swapped buttons or a click reported twice would fail here.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/home/u/.local/share/Orvanta"),
                                   QStringLiteral("/home/u/.config/Dravik")}));
}
}  // namespace
