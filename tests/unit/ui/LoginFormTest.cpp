// The login window and File > Switch User over the real main window: which commands a
// standard user keeps, the mode kept in the registry value "ia" for the next start.
//
// With ORVANTA_SCREENSHOT_DIR set, the main window is saved there as the administrator
// and as a standard user sees it, and the login window as each login is typed.

#include "ui/LoginForm.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"
#include "ui/GridController.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/MainForm.h"

#include "core/Login.h"
#include "platform/Clock.h"
#include "platform/Registry.h"

#include "ProgramParts.h"
#include "TestHome.h"
#include "Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// One start of the program with its main window. The mode is read from the registry while this is
// built, so a test prepares the registry first. The base is constructed before the window and
// outlives it.
struct TStart : TProgramParts {
    std::unique_ptr<TMainForm> form = MakeForm();
};

// Differs from the scripted dialogs only in reporting that somebody is there to answer; the wizard
// test installs it before it shows the main window.
struct TAttendedDialogs : TScriptedDialogs {
    bool Attended() const override { return true; }
};

// Does nothing unless the screenshot folder is set. The name comes without its extension, and a
// picture that cannot be saved fails the test.
void Shot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// File > Switch User with the login window answered from inside its own loop: once
// it shows, act() types and clicks. A window still open after act() or after 10
// seconds is closed, so that the test goes on (and fails on what it checks).
void SwitchUser(TMainForm& form, const std::function<void(TLoginForm&)>& act)
{
    bool acted = false;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    tick.setInterval(5);
    // The timer runs inside the event loop of the login window, while the trigger below has not
    // yet returned.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        TLoginForm& login = form.LoginForm();
        if (!acted && login.isVisible()) {
            // Set before act() runs, so that a tick arriving while act() handles events does not
            // type and click a second time.
            acted = true;
            act(login);
        }
        // A login that was accepted has already hidden the window and needs no click. A refused
        // one leaves it open, and Exit ends it here.
        if ((acted || since.elapsed() > 10000) && login.isVisible()) login.Button2->click();
    });
    // Must come before the trigger, which returns only when the login window is closed.
    tick.start();
    form.ActSwitchUser->trigger();
    EXPECT_TRUE(acted) << "the login window did not show";
}

// Types both fields and takes OK. It does not check the outcome: after a refusal SwitchUser leaves
// by Exit, so the caller has to check the mode or the dialogs.
void Login(TMainForm& form, const QString& name, const QString& password)
{
    SwitchUser(form, [&](TLoginForm& login) {
        login.Edit1->setText(name);
        login.Edit2->setText(password);
        login.Button1->click();
    });
}

// A tool bar holds each widget through an action, and that action decides whether the widget is
// shown. Gives null for a widget that is not in the bar.
QAction* BarAction(QToolBar* bar, QWidget* w)
{
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == w) return a;
    return nullptr;
}

// Reads the stored mode directly from the registry, not from the running program. The exists flag
// tells a stored false from a value that was never written.
bool RegistryAdminMode(bool& exists)
{
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), false));
    exists = reg.ValueExists(QStringLiteral("ia"));
    return reg.ReadBool(QStringLiteral("ia"));
}

// What the administrator alone has, then what every account keeps, each as a name
// and whether the window shows it.
struct TCommand {
    const char* Name;
    // Takes the window as an argument, so one static table serves every window that the tests
    // build.
    std::function<bool(TMainForm&)> Shown;
};
std::function<bool(TMainForm&)> Button(QToolButton* TMainForm::*b)
{
    // By its action: a button past the window's edge is hidden in the tool bar's extension.
    return [b](TMainForm& f) {
        QAction* a = BarAction(f.ToolBar1, f.*b);
        return a && a->isVisible();
    };
}
std::function<bool(TMainForm&)> Item(QAction* TMainForm::*a)
{
    return [a](TMainForm& f) { return (f.*a)->isVisible(); };
}
// Asks the menu's entry, since a QMenu itself is visible only while it is popped up.
std::function<bool(TMainForm&)> Menu(QMenu* TMainForm::*m)
{
    return [m](TMainForm& f) { return (f.*m)->menuAction()->isVisible(); };
}
// ExpectCommands wants these shown exactly when the account is the administrator. A command that
// becomes open to standard users moves from this table to the next one.
const std::vector<TCommand>& AdministratorCommands()
{
    static const std::vector<TCommand> commands{
        {"Add Camera", Button(&TMainForm::ToolButton10)},
        {"Remove Selected", Button(&TMainForm::ToolButton1)},
        {"Edit Selected", Button(&TMainForm::ToolButton2)},
        {"Start Monitoring", Button(&TMainForm::ToolButton3)},
        {"Start Recording", Button(&TMainForm::ToolButton11)},
        {"Web Access", Button(&TMainForm::ToolButton7)},
        {"General Settings", Button(&TMainForm::ToolButton5)},
        {"File > New Camera...", Item(&TMainForm::ActNewCamera)},
        {"Edit", Menu(&TMainForm::MenuEdit)},
        {"View", Menu(&TMainForm::MenuView)},
        {"Help > Home Page", Item(&TMainForm::ActHomePage)},
        {"Help > Support", Item(&TMainForm::ActSupport)},
        {"Help > Check for Update", Item(&TMainForm::ActCheckForUpdate)},
    };
    return commands;
}
// Expected to be shown for both kinds of account, so that a switch which hides too much fails as
// well.
const std::vector<TCommand>& EveryonesCommands()
{
    static const std::vector<TCommand> commands{
        {"Reconnect", Button(&TMainForm::ToolButton8)},
        {"Full Screen", Button(&TMainForm::ToolButton4)},
        {"Camera Layout", Button(&TMainForm::ToolButton9)},
        {"Media Player", Button(&TMainForm::ToolButton6)},
        {"Manual", Button(&TMainForm::ToolButton14)},
        {"pan/tilt/zoom pad", [](TMainForm& f) { return BarAction(f.ToolBar1, f.PanelPTZ)->isVisible(); }},
        {"File", Menu(&TMainForm::MenuFile)},
        {"File > Import", Item(&TMainForm::ActImport)},
        {"File > Export", Item(&TMainForm::ActExport)},
        {"File > Switch User", Item(&TMainForm::ActSwitchUser)},
        {"File > Exit", Item(&TMainForm::ActExit)},
        {"Help", Menu(&TMainForm::MenuHelp)},
        {"Help > Manual", Item(&TMainForm::ActManual)},
        {"Help > About", Item(&TMainForm::ActAbout)},
    };
    return commands;
}

// Compares the window with both tables; the account text only labels the failures. The check for
// updates is among the administrator's commands, so a test that calls this relies on an update
// address being set.
void ExpectCommands(TMainForm& f, bool admin, const char* account)
{
    for (const TCommand& c : AdministratorCommands())
        EXPECT_EQ(c.Shown(f), admin) << account << ": " << c.Name;
    for (const TCommand& c : EveryonesCommands()) EXPECT_TRUE(c.Shown(f)) << account << ": " << c.Name;
    // The buttons themselves are gone from the tool bar at once, not left there disabled.
    if (!admin) {
        // The seven buttons of the administrator's table. isHidden() is asked because it reports
        // an explicit hide, while isVisible() would also be false whenever the window around the
        // button is not shown.
        for (QToolButton* b : {f.ToolButton10, f.ToolButton1, f.ToolButton2, f.ToolButton3, f.ToolButton11,
                               f.ToolButton7, f.ToolButton5})
            EXPECT_TRUE(b->isHidden()) << account << ": " << b->objectName().toStdString();
    }
}

const TUser kGuard{QStringLiteral("guard"), QStringLiteral("night")};
}  // namespace

TEST(LoginForm, OpensEmptyAndChecksTheAccountsOfTheSettings)
{
    // The login window is used alone here, with show() instead of its own loop, so the test can
    // type, click and look at it step by step.
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    app.Settings.AdminUser = TUser{QStringLiteral("admin"), QStringLiteral("Pw")};
    app.Settings.LimitedUsers = {kGuard};
    TLoginForm login(app);
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Switch User"));
    EXPECT_EQ(login.Label1->text(), QStringLiteral("Please enter User name and Password to continue:"));
    EXPECT_EQ(login.Edit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login.Edit2->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, login.Edit2),
              '*');
    EXPECT_EQ(login.Button1->text(), QStringLiteral("OK"));
    EXPECT_TRUE(login.Button1->isDefault());
    EXPECT_EQ(login.Button2->text(), QStringLiteral("Exit"));
    QStringList labels;
    for (QLabel* l : login.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("User Name:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Password:")));

    // The last column is the Tag expected after OK: 1 for the administrator, 2 for a standard
    // user, 0 for a refusal. Names match in any case, and the blank before " Admin" and after
    // "night " does not count. The case of a password does: "pw" is refused where "Pw" is set.
    const struct {
        const char* What;
        QString Name, Password;
        int Tag;
    } cases[] = {
        {"administrator", QStringLiteral(" Admin"), QStringLiteral("Pw"), 1},
        {"standard user", QStringLiteral("GUARD"), QStringLiteral("night "), 2},
        {"wrong password", QStringLiteral("admin"), QStringLiteral("pw"), 0},
    };
    for (const auto& c : cases) {
        // The scripted dialogs collect what was shown, so the list is emptied to count the
        // warnings of this case alone.
        dialogs.Shown.clear();
        login.Tag = 7;  // left from an earlier opening
        login.Edit1->setText(QStringLiteral("left over"));
        login.Edit2->setText(QStringLiteral("left over"));
        login.show();
        EXPECT_TRUE(login.Edit1->text().isEmpty()) << c.What;
        EXPECT_TRUE(login.Edit2->text().isEmpty()) << c.What;
        EXPECT_EQ(login.Tag, 0) << c.What;
        // focusWidget() names the field that has the focus within this window, even if the window
        // is not the active one.
        EXPECT_TRUE(WaitFor([&] { return login.focusWidget() == login.Edit1; }, 5000)) << c.What;
        login.Edit1->setText(c.Name);
        login.Edit2->setText(c.Password);
        // Taken before OK, because an accepted login hides the window. Blanks in the case name
        // become hyphens, as in login-wrong-password.png.
        Shot(login, QStringLiteral("login-") +
                        QString::fromLatin1(c.What).replace(QLatin1Char(' '), QLatin1Char('-')));
        login.Button1->click();
        EXPECT_EQ(login.Tag, c.Tag) << c.What;
        if (c.Tag != 0) {
            EXPECT_FALSE(login.isVisible()) << c.What;
            EXPECT_TRUE(dialogs.Shown.empty()) << c.What;
            // An accepted login is finished here; the rest of the loop is for the refused one.
            continue;
        }
        // Refused: the warning, and the window stays open with what was typed.
        ASSERT_EQ(dialogs.Shown.size(), 1u) << c.What;
        EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Warning);
        EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Invalid username or password. Please try again."));
        EXPECT_TRUE(login.isVisible()) << c.What;
        EXPECT_EQ(login.Edit1->text(), c.Name) << c.What;
        EXPECT_EQ(login.Edit2->text(), c.Password) << c.What;
        // Leaving after a refusal must keep Tag at 0, so that the caller does not take it for a
        // login.
        login.Button2->click();
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(login.Tag, 0);
    }
}

TEST(SwitchUser, ExitKeepsTheModeAndWritesIt)
{
    TTestHome home;
    // The first round starts with no registry store and expects the administrator's mode as the
    // default. The second starts with a stored false.
    for (const bool admin : {true, false}) {
        if (!admin) {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
            reg.WriteBool(QStringLiteral("ia"), false);
        } else {
            QFile::remove(TRegistry::StorePath());
        }
        // Built only now, because the mode is taken from the registry prepared above.
        TStart s;
        ASSERT_EQ(s.app.AdminMode, admin);
        SwitchUser(*s.form, [](TLoginForm& login) {
            login.Edit1->setText(QStringLiteral("admin"));  // typed, then abandoned
            login.Button2->click();
        });
        EXPECT_EQ(s.form->LoginForm().Tag, 0);
        EXPECT_EQ(s.app.AdminMode, admin);
        bool exists = false;
        // The mode is unchanged, yet it has to be in the registry. In the first round the store
        // had been removed, so a value found now was written during this start.
        EXPECT_EQ(RegistryAdminMode(exists), admin);
        EXPECT_TRUE(exists) << admin;
        EXPECT_TRUE(s.dialogs.Shown.empty());
    }
}

// The window's keys of the hidden monitoring items (Ctrl+M, Ctrl+Alt+M, Ctrl+S) that work.
int MonitoringKeysEnabled(const TMainForm& form)
{
    const QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_M),
                                   QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M),
                                   QKeySequence(Qt::CTRL | Qt::Key_S)};
    int enabled = 0;
    // Searches all levels below the window. The tests expect 3 for the administrator and 0 for a
    // standard user, so a second shortcut on one of these keys would also change the count.
    for (const QShortcut* key : form.findChildren<QShortcut*>())
        if (keys.contains(key->key()) && key->isEnabled()) ++enabled;
    return enabled;
}

TEST(SwitchUser, AStandardUserLosesTheAdministratorsCommandsUntilTheNextAdministratorLogin)
{
    TTestHome home;
    {
        // Lives in its own block, so this first program is gone before the next start is built
        // below.
        TStart s;
        s.app.Settings.LimitedUsers = {kGuard};
        s.form->show();
        ExpectCommands(*s.form, true, "administrator at start");
        Shot(*s.form, QStringLiteral("main-administrator"));

        Login(*s.form, QStringLiteral("Guard"), QStringLiteral("night"));
        EXPECT_FALSE(s.app.AdminMode);
        ExpectCommands(*s.form, false, "standard user");
        Shot(*s.form, QStringLiteral("main-standard-user"));
        bool exists = false;
        EXPECT_FALSE(RegistryAdminMode(exists));
        // Nor do the hidden monitoring items' keys work for a standard user.
        EXPECT_EQ(MonitoringKeysEnabled(*s.form), 0);

        // Back to the administrator by the keyboard: Enter in the password takes OK.
        SwitchUser(*s.form, [](TLoginForm& login) {
            // No password is typed: this test sets up no administrator account, and the name
            // "admin" with an empty password is expected to log in.
            QTest::keyClicks(login.Edit1, QStringLiteral("admin"));
            QTest::keyClick(login.Edit2, Qt::Key_Return);
        });
        EXPECT_EQ(s.form->LoginForm().Tag, 1);
        EXPECT_TRUE(s.app.AdminMode);
        ExpectCommands(*s.form, true, "administrator again");
        EXPECT_TRUE(RegistryAdminMode(exists));
        EXPECT_EQ(MonitoringKeysEnabled(*s.form), 3);

        // Ends as the standard user, so that the value left in the registry is the one the next
        // start must read.
        Login(*s.form, QStringLiteral("guard"), QStringLiteral("night"));
        EXPECT_TRUE(s.dialogs.Shown.empty());
    }
    // The next start reads the standard user's mode back.
    TStart again;
    EXPECT_FALSE(again.app.AdminMode);
    again.form->show();
    ExpectCommands(*again.form, false, "standard user after a restart");
}

TEST(SwitchUser, CheckForUpdateStaysHiddenWithoutAnUpdateAddress)
{
    TTestHome home;
    TStart s;
    // The window is already built at this point, so the item is checked after the address has
    // gone: once when the window is shown and once after a login.
    s.app.Branding.UpdateURL.clear();
    s.form->show();
    EXPECT_FALSE(s.form->ActCheckForUpdate->isVisible());
    // Applies the administrator's login without the login window. It brings back the
    // administrator's commands and must not bring back this one.
    s.form->ApplyLogin(static_cast<int>(TLoginAccount::Administrator));
    EXPECT_FALSE(s.form->ActCheckForUpdate->isVisible());
    // Another item of the administrator in the same menu is still shown, so the empty address
    // hides only the check for updates.
    EXPECT_TRUE(s.form->ActHomePage->isVisible());
}

TEST(SwitchUser, ARegistryThatCannotBeWrittenStopsTheSwitch)
{
    TTestHome home;
    TStart s;
    s.app.Settings.LimitedUsers = {kGuard};
    s.form->show();
    // The registry's folder cannot be made under a plain file.
    QFile plain(home.Path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // No folder can be created below a plain file, whatever rights the user running the tests has;
    // a write-protected folder would not stop root.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(plain.fileName() + QStringLiteral("/config")));
    Login(*s.form, QStringLiteral("guard"), QStringLiteral("night"));
    // Put back before the checks, since a failed ASSERT leaves the test at once and would keep the
    // broken path for the tests that follow.
    qputenv("XDG_CONFIG_HOME", config);
    // The mode changes before the registry is written and the commands are updated after it. A
    // failed write therefore leaves the new mode with the old commands.
    EXPECT_FALSE(s.app.AdminMode);
    ASSERT_EQ(s.dialogs.Shown.size(), 1u);
    EXPECT_EQ(s.dialogs.Shown[0].Text,
              QStringLiteral("Please make sure you have the rights to access the Registry."));
    EXPECT_FALSE(s.dialogs.Shown[0].Question);
    // The commands were not updated: the administrator's are still there.
    ExpectCommands(*s.form, true, "after the failed write");
}

TEST(SwitchUser, TheWizardOffersItselfOnAnEmptyListToTheAdministratorOnly)
{
    TTestHome home;
    for (const bool admin : {true, false}) {
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Dravik"), true));
            reg.WriteBool(QStringLiteral("ia"), admin);
        }
        TStart s;
        // Declared after the program parts and so destroyed before them, which is why the
        // program's own dialogs are put back at the end of the round.
        TAttendedDialogs attended;
        s.app.SetDialogs(&attended);
        // The wizard is offered only for an empty list, so a camera here would make the
        // administrator's round fail for the wrong reason.
        ASSERT_EQ(s.app.CameraList.Count(), 0);
        TDevForm& wizard = s.form->CameraWindow().Form();
        bool offered = false;
        QTimer close;
        close.setInterval(5);
        QObject::connect(&close, &QTimer::timeout, [&] {
            // Notes the offer and closes the wizard at once, so that a wizard waiting in its own
            // event loop does not hold up the test.
            if (!wizard.isVisible()) return;
            offered = true;
            wizard.close();
        });
        close.start();
        s.form->show();
        // A zero timer queued after the window's own has run once that one has.
        bool queued = false;
        QTimer::singleShot(0, [&] { queued = true; });
        ASSERT_TRUE(WaitFor([&] { return queued; }));
        EXPECT_EQ(offered, admin) << admin;
        s.app.SetDialogs(&s.dialogs);
    }
}

TEST(SwitchUser, ARightClickOfAStandardUserSelectsTheCameraInsteadOfItsMenu)
{
    // A right click starts the drag that a left click starts; offscreen it ends at once.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "needs the offscreen platform";
    TTestHome home;
    TStart s;
    s.app.Settings.LimitedUsers = {kGuard};
    s.form->show();
    TGridController& grid = *s.form->Grid();
    // Two cameras, so that the right click can go to the second and the selection be told by index
    // 1.
    for (const char* title : {"A", "B"}) {
        TCamera* c = s.app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, s.app.DefaultOutputFolder, NowDays());
        c->CustomTitle = QString::fromLatin1(title);
        c->ipcam_prefix = QStringLiteral("test://");
        c->ipcam_IP = QStringLiteral("gen?w=64&h=48&fps=10");
        c->ipcam_Port.clear();
        // The new camera is already in the list and counts for the automatic size, so there is a
        // free cell before its grabber is created. The grabbers are never connected; the test
        // needs only their cells.
        grid.CameraGrid->RealignGrid(0, 0);
        s.connection.GrabberCreate(*c, -1, -1);
    }
    TCamera& b = *s.app.CameraList[1];
    auto* menu = s.form->findChild<QMenu*>(QStringLiteral("PopupCamera"));
    ASSERT_NE(menu, nullptr);

    Login(*s.form, QStringLiteral("guard"), QStringLiteral("night"));
    // Calls the grid's handler directly, with the button and a position, instead of sending a
    // mouse event through the window.
    grid.CameraMouseDown(b, Qt::RightButton, QPoint(10, 10));
    EXPECT_EQ(s.form->SelCamIndex, 1);
    EXPECT_FALSE(menu->isVisible());

    Login(*s.form, QStringLiteral("admin"), QString());
    // The same click on the same camera, now as the administrator. The menu is still open when the
    // call returns, so it can be checked and hidden here.
    grid.CameraMouseDown(b, Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // The grabbers go first, while the cameras they belong to are still in the list.
    for (const auto& c : s.app.CameraList) s.connection.GrabberDelete(*c);
    s.app.CameraList.Clear();
}
