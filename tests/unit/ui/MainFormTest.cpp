/*
 * Builds the complete main window in one process and checks what it shows, stores and asks at
 * start, on close, when view, language or branding change, and when cameras are added or edited. A
 * test creates its TTestHome first and a TStart after it, which joins the program parts to a form
 * made from a command line and an optional program folder. Registry values and files left under
 * one home are what a later TStart with the same home finds. Message boxes take answers queued
 * beforehand, while modal windows are handled by zero-delay timers that must be queued before the
 * call that opens the window.
 */
#include "ui/MainForm.h"
#include "cameras/CameraConnection.h"
#include "monitoring/Monitoring.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "monitoring/MonitoringDisplay.h"

#include "core/SettingsFile.h"
#include "platform/Registry.h"
#include "ui/MessageList.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"

#include "BrowserCatcher.h"
#include "FirewallLog.h"
#include "ProgramParts.h"
#include "TestHome.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// The form is a member and the program parts are the base, so C++ builds the parts first and
// destroys the form before them.
struct TStart : TProgramParts {
    std::unique_ptr<TMainForm> form;
    explicit TStart(const QStringList& args = {}, const QString& programFolder = {})
    {
        // The folder has to be in place before MakeForm, because branding and translations are
        // already loaded when the form is ready. An empty argument leaves the folder that the
        // program parts set themselves.
        if (!programFolder.isEmpty()) app.ProgramFolder = programFolder;
        form = MakeForm(ParseCommandLine(args));
    }
};

}  // namespace

TEST(MainForm, StartsConfiguredWithItsShell)
{
    TTestHome home;
    TStart s;
    TMainForm& f = *s.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_FALSE(s.app.QuickExit);
    // One row exactly: a normal start logs nothing besides this message. ASSERT stops the test
    // before row 0 is read from an empty list.
    ASSERT_EQ(f.sgMessages->rowCount(), 1);
    EXPECT_EQ(f.sgMessages->MessageAt(0), QStringLiteral("Program is started and configured"));
    EXPECT_EQ(f.ToolButton10->toolTip(), QStringLiteral("  Add Camera..."));
    EXPECT_EQ(f.ToolButton2->toolTip(), QStringLiteral("  Edit Selected...  "));
    EXPECT_EQ(f.ToolButton4->toolTip(), QStringLiteral("Full Screen [ENTER]"));
    EXPECT_EQ(f.ToolButton8->toolTip(), QStringLiteral("  Reconnect  "));
    EXPECT_FALSE(f.ToolButton10->icon().isNull());
    // Actions count from 0 and captions from 1, so position 7 carries number 8.
    EXPECT_EQ(f.PopupMonitors->actions().at(7)->text(), QStringLiteral("Monitor #8"));
    EXPECT_EQ(f.PopupLayout->actions().last()->text(), QStringLiteral("Other..."));
    EXPECT_TRUE(f.MenuLanguage->actions().isEmpty());  // no transl.dt
    EXPECT_TRUE(f.ActCheckForUpdate->isVisible());     // not branded: an update address exists
    EXPECT_FALSE(f.ActStopMonitoring->isVisible());
    EXPECT_EQ(f.ActMinimizeToTray->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    // -1 means that no camera is selected.
    EXPECT_EQ(f.SelCamIndex, -1);
    // The application keeps the form through its TMainFormState base, so the address is converted
    // to that base before the comparison.
    EXPECT_EQ(s.app.MainForm, static_cast<TMainFormState*>(&f));
    EXPECT_EQ(s.app.AlertText, QStringLiteral("Alert! Motion is detected!"));
}

TEST(MainForm, OnlyTheFirstStartAsksForTheFirewallEntry)
{
    TTestHome home;
    // The log has to exist before the first start so that it catches the request made there. One
    // home serves both starts, and the count staying at 1 shows that the second start found the
    // first one's trace.
    TFirewallLog log;
    {
        // The block ends the first start completely, form included, before the second begins.
        TStart first;
        EXPECT_TRUE(QFileInfo(first.app.DataFolder + QStringLiteral("/snapshots_video")).isDir());
    }
    EXPECT_EQ(log.Lines.size(), 1);
    {
        TStart second;
    }
    EXPECT_EQ(log.Lines.size(), 1);
}

TEST(MainForm, ViewTogglesAreStoredInTheSettings)
{
    TTestHome home;
    {
        TStart s;
        // The action begins checked, so a single trigger switches it off, and the setting must
        // follow in the same call.
        s.form->ActShowMessages->trigger();
        EXPECT_FALSE(s.app.Settings.LogVisible);
        EXPECT_FALSE(s.form->ActShowMessages->isChecked());
    }
    // A second start in the same home knows the choice only from what the first one stored.
    TStart again;
    EXPECT_FALSE(again.app.Settings.LogVisible);
    // The form is never shown here, so isVisible() would be false for any panel. isHidden() tells
    // whether the panel itself was hidden.
    EXPECT_TRUE(again.form->PanelMessages->isHidden());
    // A toggle that nobody touched keeps its value, so storing one view option does not disturb
    // the other.
    EXPECT_TRUE(again.app.Settings.ToolbarVisible);
}

TEST(MainForm, ExitSkipsTheTrayQuestionAndTheShutdown)
{
    TTestHome home;
    TStart s;
    s.form->show();
    // With the window shown and the icon in the tray, an ordinary close would ask its question.
    // That makes the empty dialog list below a real check of ExitProgram.
    s.form->TrayIcon1->setVisible(true);
    s.form->ExitProgram();
    EXPECT_TRUE(s.app.QuickExit);
    EXPECT_TRUE(s.dialogs.Shown.empty());
    // IsClosing marks the regular shutdown, which this way out does not enter; QuickExit is set
    // instead.
    EXPECT_FALSE(s.app.MainForm->IsClosing);
}

TEST(MainForm, CloseAsksAboutTheTrayWhenTheIconShows)
{
    TTestHome home;
    TStart s;
    s.form->show();
    s.form->TrayIcon1->setVisible(true);
    // The answer is queued first because close() asks the question before it returns.
    s.dialogs.Answer(true);  // Yes: hide instead of closing
    s.form->close();
    ASSERT_EQ(s.dialogs.Shown.size(), 1u);
    EXPECT_EQ(s.dialogs.Shown[0].Text,
              QStringLiteral("Minimize application to tray?\nClick \"Yes to hide, or \"No\" to close."));
    // Hidden in the tray, or minimised where there is no notification area.
    EXPECT_TRUE(!s.form->isVisible() || s.form->isMinimized());
    EXPECT_FALSE(s.app.MainForm->IsClosing);

    // The first close hid or minimised the window, so it is shown again to give the second close
    // the same starting point.
    s.form->show();
    s.dialogs.Answer(false);  // No: the shutdown runs
    s.form->close();
    EXPECT_TRUE(s.app.MainForm->IsClosing);
}

TEST(MainForm, LanguageMenuFromTheTranslationTable)
{
    TTestHome home;
    QFile table(home.Path() + QStringLiteral("/transl.dt"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The first line is the number of languages, then come their names and their codes, one line
    // per language. After that each text takes two lines here, the English one followed by its
    // German translation.
    table.write("2\nEnglish\nDeutsch\nen\nde\nRestart it now?\nJetzt neu starten?\n");
    table.close();
    // The home folder doubles as the program folder, since the table is looked up beside the
    // program.
    TStart s({}, home.Path());
    ASSERT_EQ(s.form->MenuLanguage->actions().size(), 2);
    EXPECT_EQ(s.form->MenuLanguage->actions()[1]->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(s.form->MenuLanguage->actions()[0]->isChecked());
    // No declines the restart, which is why QuickExit must still be false at the end although the
    // language has changed.
    s.dialogs.Answer(false);
    s.form->MenuLanguage->actions()[1]->trigger();
    // Languages count from 0 in table order, so the second one, Deutsch, is 1.
    EXPECT_EQ(s.app.Settings.Language, 1);
    EXPECT_TRUE(s.form->MenuLanguage->actions()[1]->isChecked());
    EXPECT_FALSE(s.form->MenuLanguage->actions()[0]->isChecked());
    ASSERT_FALSE(s.dialogs.Shown.empty());
    // The question already speaks the chosen language.
    EXPECT_TRUE(s.dialogs.Shown.back().Text.endsWith(QStringLiteral("\nJetzt neu starten?")));
    EXPECT_FALSE(s.app.QuickExit);
}

namespace {
// Creates the file or replaces its content, and the QFile destructor closes it, so the data is on
// disk when the helper returns. A failed ASSERT leaves this helper only; the calling test is
// marked as failed but goes on.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The defaulted comparison covers all five values, so one differing number makes two positions
// unequal.
struct TFormPosition {
    int Left, Top, Width, Height, Maximized;
    bool operator==(const TFormPosition&) const = default;
};

// Reads the values through a registry object of its own, so the result is what was stored and not
// what the form holds in memory. It uses EXPECT because ASSERT works only in functions that return
// void.
TFormPosition StoredFormPosition()
{
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
    return {reg.ReadInteger(QStringLiteral("formpos_left")), reg.ReadInteger(QStringLiteral("formpos_top")),
            reg.ReadInteger(QStringLiteral("formpos_width")),
            reg.ReadInteger(QStringLiteral("formpos_height")),
            reg.ReadInteger(QStringLiteral("formpos_maximized"))};
}
}  // namespace

TEST(MainForm, OnlyAWindowThatWasShownStoresItsPosition)
{
    // These numbers differ from the geometry set further down, so an unwanted store by a window
    // that was never shown would be noticed.
    const TFormPosition stored{40, 50, 700, 500, 0};
    struct Case {
        const char* name;
        QStringList args;
        bool dataFolderFails;
        bool show;
    } cases[] = {
        {"no data folder", {}, true, false},
        {"no data folder, hidden start", {QStringLiteral("/hide")}, true, false},
        {"hidden start, exit from the tray", {QStringLiteral("/hide")}, false, false},
        {"shown and moved", {}, false, true},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps the position stored by one case out of the next.
        TTestHome home;
        {
            // The position is planted before the start, as an earlier session would have left it.
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
            reg.WriteInteger(QStringLiteral("formpos_left"), stored.Left);
            reg.WriteInteger(QStringLiteral("formpos_top"), stored.Top);
            reg.WriteInteger(QStringLiteral("formpos_width"), stored.Width);
            reg.WriteInteger(QStringLiteral("formpos_height"), stored.Height);
            reg.WriteInteger(QStringLiteral("formpos_maximized"), stored.Maximized);
        }
        // "plain" is an ordinary file, so no folder can be made below it and creating the data
        // folder fails. The variable must be set before TStart, which works out its data folder
        // while starting.
        if (c.dataFolderFails) {
            WriteFile(home.Path() + QStringLiteral("/plain"), "x");
            qputenv("XDG_DATA_HOME", QFile::encodeName(home.Path() + QStringLiteral("/plain/data")));
        }
        TStart s(c.args);
        if (c.show) {
            s.form->show();
            s.form->setGeometry(60, 70, 640, 480);
        }
        // A failed start closes the window from the event loop.
        QCoreApplication::processEvents();
        s.form->ExitProgram();
        // Width and height are the ones that were set, but x and y are read back from the form:
        // setGeometry places the client area while x() and y() include the window frame, so 60 and
        // 70 need not come back. The cases without a shown window must still find 40, 50, 700, 500
        // and 0.
        const TFormPosition expected = c.show ? TFormPosition{s.form->x(), s.form->y(), 640, 480, 0} : stored;
        EXPECT_TRUE(StoredFormPosition() == expected) << c.name;
    }
}

TEST(MainForm, ShowOnlyCamerasKeepsTheWindowState)
{
    // The maximized window shows that the state survives the border change, and the normal one
    // that the change does not maximize it.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowNoState}) {
        TTestHome home;
        TStart s;
        TMainForm& f = *s.form;
        f.setWindowState(state);
        // The native window exists once the form has been shown; before that windowHandle() may be
        // null.
        f.show();
        // The desktop forgets the maximized state of a window that is hidden
        // even for a moment: the border changes on the window as it stands.
        QWindow* window = f.windowHandle();
        ASSERT_NE(window, nullptr);
        int visibilityChanges = 0;
        // The signal reports hiding as well as showing, so a hide followed at once by a show would
        // count 2, although isVisible() looks the same before and after.
        QObject::connect(window, &QWindow::visibleChanged, [&visibilityChanges] { ++visibilityChanges; });
        f.ActShowOnlyCameras->trigger();
        EXPECT_EQ(visibilityChanges, 0) << state;
        EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint)) << state;
        // The flag is checked on the widget and on the native window, since a changed widget flag
        // alone would not prove that the border on screen is gone.
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint)) << state;
        EXPECT_TRUE(f.isVisible()) << state;
        EXPECT_TRUE(f.menuBar()->isHidden()) << state;
        EXPECT_TRUE(f.ToolBar1->isHidden()) << state;
        EXPECT_EQ(window->windowStates().testFlag(Qt::WindowMaximized), state == Qt::WindowMaximized)
            << state;

        // Escape leaves the view again. The events go straight to the form, so the test does not
        // depend on which window has the keyboard focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&f, &press);
        QApplication::sendEvent(&f, &release);
        EXPECT_EQ(visibilityChanges, 0) << state;
        EXPECT_FALSE(f.windowFlags().testFlag(Qt::FramelessWindowHint)) << state;
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint)) << state;
        EXPECT_TRUE(f.isVisible()) << state;
        EXPECT_FALSE(f.menuBar()->isHidden()) << state;
        EXPECT_FALSE(f.ToolBar1->isHidden()) << state;
        EXPECT_EQ(window->windowStates().testFlag(Qt::WindowMaximized), state == Qt::WindowMaximized)
            << state;
        // The widget's own idea of its state must agree with the native window's after the way
        // back.
        EXPECT_EQ(f.isMaximized(), state == Qt::WindowMaximized) << state;
    }
}

TEST(MainForm, BrandingFilesBesideTheProgram)
{
    TTestHome home;
    // A strip 48 pixels high and 624 wide has room for 624 / 48 = 13 square pictures, so a button
    // that asks for picture 14 ends up without an icon.
    QImage strip(624, 48, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    struct Case {
        const char* name;
        bool cndReadable;
        QByteArray icon;  // icon.ico content, none when empty
        bool toolbar;
    } cases[] = {
        {"branded strip", true, {}, true},
        {"broken icon", true, "not an icon at all", false},
        {"unreadable cnd.ini", false, {}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString cnd = folder.path() + QStringLiteral("/cnd.ini");
        if (c.cndReadable)
            WriteFile(cnd, "AppName=\"Acme\"\r\n");
        else
            QDir().mkpath(cnd);  // a folder in its place: it exists but cannot be read
        if (!c.icon.isEmpty()) WriteFile(folder.path() + QStringLiteral("/icon.ico"), c.icon);
        if (c.toolbar) strip.save(folder.path() + QStringLiteral("/toolbar.bmp"));
        TStart s({}, folder.path());
        TMainForm& f = *s.form;
        f.show();
        // This holds for the unreadable cnd.ini too: that something of this name lies beside the
        // program is enough to count as branded.
        EXPECT_TRUE(s.app.Branding.IsBranded) << c.name;
        EXPECT_TRUE(s.app.Branding.PublisherName.isEmpty()) << c.name;  // dropped before cnd.ini is read
        EXPECT_FALSE(f.windowIcon().isNull()) << c.name;
        // A QIcon made from a broken or missing file can be non-null and still have nothing to
        // draw, so a pixmap is requested as well. It must exist in all three cases, whether
        // icon.ico is absent or damaged.
        EXPECT_FALSE(f.windowIcon().pixmap(32, 32).isNull()) << c.name;
        EXPECT_FALSE(f.TrayIcon1->icon().pixmap(32, 32).isNull()) << c.name;
        // The branded pad over the logo instead of the plain pad, never both.
        EXPECT_EQ(f.PanelPTZ->isVisible(), !c.toolbar) << c.name;
        EXPECT_EQ(f.PanelBrandedPTZ->isVisible(), c.toolbar) << c.name;
        if (c.toolbar) {
            EXPECT_TRUE(f.ToolButton8->icon().isNull()) << c.name;  // a branded strip has no picture 14
            EXPECT_FALSE(f.ToolButton7->icon().isNull()) << c.name;
        }
        f.ExitProgram();
    }
}

TEST(MainForm, AboutWindowIsWideEnoughForItsWholeTitle)
{
    // The empty title stands for a start without cnd.ini; the long one makes the caption wider
    // than a short name would need.
    for (const char* title : {"", "Acme Guard Professional Surveillance Centre"}) {
        TTestHome home;
        QTemporaryDir folder;
        if (*title)
            WriteFile(folder.path() + QStringLiteral("/cnd.ini"), QByteArray("AppName=\"") + title + "\"\n");
        TStart s({}, folder.path());
        QString shownTitle, text;
        int width = 0;
        // ActAbout runs a modal loop and returns only after the window is closed. The timer is
        // queued beforehand and fires inside that loop, where it reads what it needs and then
        // closes the window.
        QTimer::singleShot(0, [&] {
            QWidget* about = QApplication::activeModalWidget();
            // A failed ASSERT leaves just the lambda. The width then stays 0, so the comparison
            // after the trigger fails as well.
            ASSERT_NE(about, nullptr);
            // The desktop adds the program's name to the caption of every window.
            shownTitle =
                about->windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
            width = about->width();
            for (QLabel* l : about->findChildren<QLabel*>()) text += l->text() + QLatin1Char('\n');
            about->close();
        });
        s.form->ActAbout->trigger();
        // The caption is measured in the application font made bold, and the 4 * 32 adds 128
        // pixels to that width.
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The caption with room for the title bar's icon and its three buttons.
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(shownTitle) + 4 * 32) << title;
        EXPECT_TRUE(text.contains(s.app.Branding.AppTitle)) << title;
        EXPECT_TRUE(text.contains(QStringLiteral("4.8"))) << title;
        s.form->ExitProgram();
    }
}

TEST(MainForm, OtherLayoutWindowSpeaksTheChosenLanguage)
{
    TTestHome home;
    QTemporaryDir folder;
    WriteFile(folder.path() + QStringLiteral("/transl.dt"),
              "2\nEnglish\nDeutsch\nen\nde\nOther\nAndere\nCamera "
              "Layout\nKameraanordnung\nOK\nGut\nCancel\nAbbrechen\n");
    {
        // The language is stored by its code and has to be there before the start. "de" is the
        // second code in the table, which gives index 1.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
        reg.WriteString(QStringLiteral("Language"), QStringLiteral("de"));
    }
    TStart s({}, folder.path());
    ASSERT_EQ(s.app.Settings.Language, 1);
    QStringList texts;
    // Queued before the trigger because the layout window is modal. The texts are copied out
    // before close(), as the window may be gone afterwards.
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        texts << window->windowTitle();
        for (QLabel* l : window->findChildren<QLabel*>()) texts << l->text();
        for (QPushButton* b : window->findChildren<QPushButton*>()) texts << b->text();
        window->close();
    });
    s.form->PopupLayout->actions().last()->trigger();
    // The menu adds the three dots to the translated word; the table holds "Andere" without them.
    EXPECT_EQ(s.form->PopupLayout->actions().last()->text(), QStringLiteral("Andere..."));
    // The list is searched for whole entries, so "Andere..." would not pass for "Andere". The
    // colon after "Kameraanordnung" is not in the table either and comes from the window.
    for (const char* expected : {"Andere", "Kameraanordnung:", "Gut", "Abbrechen"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
            << expected << " in " << texts.join('|').toStdString();
}

TEST(MainForm, WebAccessButtonOpensThePageOnThisComputerOrOffersTheSettings)
{
    TTestHome home;
    TStart s;
    // Must exist before the click, so that the address lands in Opened instead of in a real
    // browser.
    TBrowserCatcher browser;
    s.app.Settings.WebAccess_Port = 8123;
    s.app.Settings.WebAccess_AllowAccessFromLAN = true;
    s.form->ToolButton7Click();
    // The address is always this computer's own with the port from the settings, even though
    // access from the network is allowed.
    EXPECT_EQ(browser.Opened, QStringList{QStringLiteral("http://127.0.0.1:8123")});
    EXPECT_TRUE(s.dialogs.Shown.empty());

    // The server is off: the question, and Yes opens the settings on their web tab.
    s.app.Settings.WebAccess_AllowAccessFromLAN = false;
    int settingsOpened = 0;
    // A counter takes the place of the settings window, which would otherwise need an answer of
    // its own.
    s.form->OpenWebAccessSettings = [&] { ++settingsOpened; };
    s.dialogs.Answer(true);
    s.form->ToolButton7Click();
    ASSERT_EQ(s.dialogs.Shown.size(), 1u);
    EXPECT_EQ(s.dialogs.Shown[0].Text,
              QStringLiteral("Cannot connect because the server is not started. Would you "
                             "like to open the Web Access settings to start it?"));
    EXPECT_EQ(settingsOpened, 1);
    // Still the one page from the first click: the second click opened none.
    EXPECT_EQ(browser.Opened.size(), 1);
}

namespace {
// Answers the camera window once it is up: the given entries, then OK or Cancel.
void WhenTheCameraWindowOpens(TMainForm& form, std::function<void(TDevForm&)> fill, bool ok)
{
    // The form is the timer's context, so the call is dropped if the form goes first. The fill
    // function is captured by value because the caller's lambda is a temporary that no longer
    // exists when the timer fires.
    QTimer::singleShot(0, &form, [&form, fill, ok] {
        TDevForm& f = form.CameraWindow().Form();
        // Without the window there is nothing to answer, so the failure is reported and neither OK
        // nor Cancel is pressed.
        if (!f.isVisible()) {
            ADD_FAILURE() << "the camera window is not showing";
            return;
        }
        // The entries come first because OK takes over what the window holds at that moment.
        fill(f);
        if (ok)
            f.ButtonOKClick();
        else
            f.reject();
    });
}

// Compares whole messages, so a part of a text is not found; an empty list gives false.
bool HasMessage(const TMainForm& form, const QString& text)
{
    for (int i = 0; i < form.sgMessages->rowCount(); ++i)
        if (form.sgMessages->MessageAt(i) == text) return true;
    return false;
}
}  // namespace

TEST(MainForm, AddCameraPutsTheConfirmedCameraInTheListAndTheFile)
{
    TTestHome home;
    TStart s;
    // Cancel adds nothing.
    WhenTheCameraWindowOpens(
        *s.form, [](TDevForm&) {}, false);
    // The click returns after the camera window has been answered, so the result can be checked on
    // the next line.
    s.form->AddCameraClick();
    EXPECT_EQ(s.app.CameraList.Count(), 0);

    WhenTheCameraWindowOpens(
        *s.form,
        [](TDevForm& f) {
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Add Camera"));
            EXPECT_EQ(f.CurrentPage(), QStringLiteral("1"));
            // The stream path is chosen first, then its parts are entered one by one: protocol,
            // address, port and path.
            f.rbStreamPath->setChecked(true);
            f.ComboBox2->setCurrentText(QStringLiteral("http"));
            f.Edit10->setText(QStringLiteral("127.0.0.1"));
            f.Edit11->setText(QStringLiteral("9"));
            f.Edit7->setText(QStringLiteral("video.mjpg"));
            f.edTitle->setText(QStringLiteral("Porch"));
        },
        true);
    s.form->AddCameraClick();
    ASSERT_EQ(s.app.CameraList.Count(), 1);
    const TCamera& c = *s.app.CameraList[0];
    EXPECT_EQ(c.CustomTitle, QStringLiteral("Porch"));
    EXPECT_EQ(c.ipcam_prefix + c.ipcam_IP, QStringLiteral("http://127.0.0.1"));
    EXPECT_TRUE(c.Grabber != nullptr) << "the camera joins the grid";
    EXPECT_TRUE(HasMessage(*s.form, QStringLiteral("Added new camera Porch")));
    // The list is written as soon as the camera is confirmed and does not wait for the program to
    // end.
    EXPECT_TRUE(QFileInfo::exists(s.app.DataFolder + QStringLiteral("/cameras.dat")));
}

TEST(MainForm, EditCameraChangesTheCameraOnlyOnOkAndReconnectsItEitherWay)
{
    TTestHome home;
    TStart s;
    WhenTheCameraWindowOpens(
        *s.form,
        [](TDevForm& f) {
            f.rbStreamPath->setChecked(true);
            f.Edit10->setText(QStringLiteral("127.0.0.1"));
            f.Edit11->setText(QStringLiteral("9"));
            f.edTitle->setText(QStringLiteral("Porch"));
        },
        true);
    s.form->AddCameraClick();
    ASSERT_EQ(s.app.CameraList.Count(), 1);

    // The flag is true only while the window is open, so its value is taken inside the window and
    // checked afterwards.
    bool editing = false;
    WhenTheCameraWindowOpens(
        *s.form,
        [&](TDevForm& f) {
            editing = s.form->CameraIsEditing;
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Edit Camera Settings"));
            // Editing opens on page 5, while adding a camera opens on page 1.
            EXPECT_EQ(f.CurrentPage(), QStringLiteral("5"));
            EXPECT_EQ(f.edTitle->text(), QStringLiteral("Porch"));
            // This entry is followed by Cancel and must not reach the camera.
            f.edTitle->setText(QStringLiteral("Not kept"));
        },
        false);
    s.form->EditCameraClick();  // the only camera is chosen
    EXPECT_TRUE(editing);
    EXPECT_FALSE(s.form->CameraIsEditing);
    EXPECT_EQ(s.app.CameraList[0]->CustomTitle, QStringLiteral("Porch"));

    WhenTheCameraWindowOpens(
        *s.form, [](TDevForm& f) { f.edTitle->setText(QStringLiteral("Gate")); }, true);
    // The second edit is confirmed, so the new title is stored and the log message already uses
    // it.
    s.form->EditCameraClick();
    EXPECT_EQ(s.app.CameraList[0]->CustomTitle, QStringLiteral("Gate"));
    EXPECT_TRUE(HasMessage(*s.form, QStringLiteral("Configured camera Gate")));
    // The camera still has a capture component after the edit and has not dropped out of the grid.
    EXPECT_TRUE(s.app.CameraList[0]->Grabber != nullptr);
}
