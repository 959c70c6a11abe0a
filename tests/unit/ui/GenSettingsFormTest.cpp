// The general settings window: every setting through open and OK, Cancel, the
// standard-users editor, the web-access boxes and the web server they switch, the
// reserved SMS words, the restart question and the SMS account test. The web server
// is a stand-in that records what the window asks of it.
//
// With ORVANTA_SCREENSHOT_DIR set, each tab is saved there at the window's size.

#include "core/SettingsFile.h"
#include "ui/GenSettingsForm.h"

#include "web/WebAccess.h"

#include "ProgramParts.h"
#include "TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <optional>

namespace {
// Filled by the hooks that TSettingsWindow installs. It holds the last state asked for, so a test
// can read it after any step.
struct TFakeWebServer {
    bool Active = false;
    int Port = 0;
    int Switches = 0;
    // Empty while no typed administrator is handed over. Tests use this to see that closing the
    // window, by OK or Cancel, withdraws the typed accounts.
    std::optional<TUser> TypedAdmin;
    std::vector<TUser> TypedUsers;
    int Publishes = 0;
};

// One settings window with its surroundings, built anew in each test that uses it. Member order
// matters: form is built from app, so app must come first, and as the last member form is
// destroyed first, while the objects its hooks write to still exist.
struct TSettingsWindow {
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    TFakeWebServer web;
    QStringList opened;
    QStringList started;
    int cleanUps = 0;
    int overlays = 0;
    // Stays empty until the autostart hook is called, so "not called" can be told apart from
    // "called with false, false".
    std::optional<std::pair<bool, bool>> autostart;
    TGenSettingsForm form{app};

    // Prepares the application object first and then gives the form hooks that record each call in
    // this object. The hooks capture this, so a TSettingsWindow must stay where it was built.
    TSettingsWindow()
    {
        app.SetDialogs(&dialogs);
        app.DataFolder = home.Path();
        app.Branding.AppTitle = QStringLiteral("Orvanta");
        // Two languages, so the language box has indexes 0 and 1 and a test can change the choice.
        app.Translations.LoadFromText("2\nEnglish\nDeutsch\nen\nde\n");
        SetDefaultSettings(app.Settings, 0);
        TGenSettingsHooks& h = form.Hooks;
        h.WebServerActive = [this] { return web.Active; };
        // Reports success for switching on and off alike. The test for a server that cannot start
        // replaces this hook.
        h.SetWebServerActive = [this](bool on) {
            web.Active = on;
            ++web.Switches;
            return true;
        };
        h.SetWebServerPort = [this](int port) {
            web.Port = port;
            return true;
        };
        h.SetTypedAccounts = [this](const TUser* admin, const std::vector<TUser>& users) {
            // The pointer may be null, meaning no typed administrator. Otherwise the account is
            // copied, so the record stays valid after the window's own data changes.
            web.TypedAdmin = admin ? std::optional<TUser>(*admin) : std::nullopt;
            web.TypedUsers = users;
        };
        h.PublishAccounts = [this] { ++web.Publishes; };
        h.DeleteOldRecordings = [this] { ++cleanUps; };
        h.UpdateTitleOverlayOnCameras = [this] { ++overlays; };
        h.OpenUrl = [this](const QString& url) {
            opened << url;
            return true;
        };
        h.StartProgram = [this](const QString& program) {
            started << program;
            return true;
        };
        h.SetAutostart = [this](bool enable, bool hide) {
            autostart = std::make_pair(enable, hide);
            return true;
        };
    }
    // Hides a form that a test left open, before the destruction of the members starts.
    ~TSettingsWindow() { form.hide(); }

    // The opening without the modal loop: the window shows and stays open.
    void Open(bool keepTab = false)
    {
        // Loads the settings into the controls before the window shows. With keepTab false the
        // window opens on its first tab; with true it stays on the tab already chosen.
        form.BeginEditing(keepTab);
        form.show();
    }
    // Stands for the end of a modal run: the click gives the answer and FinishEditing then acts on
    // it. Both are needed, in this order, as no modal loop is there to connect them.
    void Ok()
    {
        form.BitBtn1->click();
        form.FinishEditing();
    }
    void Cancel()
    {
        form.BitBtn2->click();
        form.FinishEditing();
    }
    // Reads the visible lines, not tmpLimitedUsers, so a test can check that the list and the
    // entries behind it agree.
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < form.ListBox1->count(); ++i) names << form.ListBox1->item(i)->text();
        return names;
    }
};

// Gives the text fields values that differ from one another, so two controls wired to each other's
// field would be noticed. With local network access on, merely opening the window with these
// settings starts the server.
void FillDistinct(TGlobalSettings& s)
{
    s.Language = 1;
    s.AutostartWithWindows = true;
    s.HideToTrayOnAutostart = true;
    s.MaximizeAppOnDetection = true;
    s.AutoDeleteOldRecordings = true;
    s.AutoDeleteOlderThen_Days = 17;
    s.CameraTitleOverlay = true;
    s.MinimumDelayBetweenEmailSMSAndRecording_min = 42;
    s.SMS_ControlEnabled = true;
    s.SMS_Username = QStringLiteral("smsuser");
    s.SMS_APIKey = QStringLiteral("key123");
    s.SMS_Command_DisableDetection = QStringLiteral("DIS");
    s.SMS_Command_EnableDetection = QStringLiteral("ENA");
    s.SMS_Command_CheckStatus = QStringLiteral("STAT");
    s.SMS_Command_MakeSnapshot = QStringLiteral("SNAP");
    s.WebAccess_AllowAccessFromLAN = true;
    s.WebAccess_AllowAccessFromWeb = true;
    s.WebAccess_Port = 8090;
    s.LimitedUsers = {{QStringLiteral("ann"), QStringLiteral("a1")},
                      {QStringLiteral("bob"), QStringLiteral("b2")}};
    s.AdminUser = {QStringLiteral("boss"), QStringLiteral("secret")};
    s.VideoSplit_min = 33;
}

// The fields the window edits, as one comparable tuple.
auto Edited(const TGlobalSettings& s)
{
    return std::make_tuple(
        s.Language, s.AutostartWithWindows, s.HideToTrayOnAutostart, s.MaximizeAppOnDetection,
        s.AutoDeleteOldRecordings, s.AutoDeleteOlderThen_Days, s.CameraTitleOverlay,
        s.MinimumDelayBetweenEmailSMSAndRecording_min, s.SMS_ControlEnabled, s.SMS_Username, s.SMS_APIKey,
        s.SMS_Command_DisableDetection, s.SMS_Command_EnableDetection, s.SMS_Command_CheckStatus,
        s.SMS_Command_MakeSnapshot, s.WebAccess_AllowAccessFromLAN, s.WebAccess_AllowAccessFromWeb,
        s.WebAccess_Port, s.LimitedUsers, s.AdminUser, s.VideoSplit_min);
}

// Does nothing without the folder variable, so it can be called in normal runs too. The folder is
// made if needed, and a failed save fails the test.
void Shot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}
}  // namespace

TEST(GenSettingsForm, EverySettingShowsAndComesBackThroughOk)
{
    TSettingsWindow w;
    FillDistinct(w.app.Settings);
    // Taken before the window opens, so a change made by opening counts as a difference as well.
    const auto before = Edited(w.app.Settings);
    w.Open();
    TGenSettingsForm& f = w.form;
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabGeneral);
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.CheckBox2->isEnabled());
    EXPECT_EQ(f.Edit7->text(), QStringLiteral("42"));
    EXPECT_TRUE(f.Edit7->isReadOnly());
    EXPECT_EQ(f.ComboBox1->count(), 2);
    EXPECT_EQ(f.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("17"));
    EXPECT_EQ(f.Edit14->text(), QStringLiteral("33"));
    // The rows follow a fixed order: disable, enable, status, snapshot. Column 0 holds the
    // caption, which cannot be edited, and column 1 the word.
    EXPECT_EQ(f.ValueListEditor1->item(2, 1)->text(), QStringLiteral("STAT"));
    EXPECT_EQ(f.ValueListEditor1->item(2, 0)->text(), QStringLiteral("Check status of camera(s)"));
    EXPECT_FALSE(f.ValueListEditor1->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(f.Edit9->text(), QStringLiteral("8090"));
    EXPECT_EQ(f.Edit6->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.Edit13->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.Edit11->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.Listed(), (QStringList{QStringLiteral("ann"), QStringLiteral("bob")}));
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("ann"));  // the first user is selected
    EXPECT_EQ(f.CheckBox1->text(), QStringLiteral("Run Orvanta when Windows starts"));
    // Local network access ticked with the server off switches it on at the settings' port.
    EXPECT_TRUE(w.web.Active);
    EXPECT_EQ(w.web.Port, 8090);
    // The web server sees the Users tab as it stands.
    ASSERT_TRUE(w.web.TypedAdmin);
    EXPECT_EQ(*w.web.TypedAdmin, (TUser{QStringLiteral("boss"), QStringLiteral("secret")}));

    w.Ok();
    EXPECT_EQ(Edited(w.app.Settings), before);
    // After OK the server no longer gets the typed accounts; it is told to use the saved ones
    // through PublishAccounts, counted below.
    EXPECT_FALSE(w.web.TypedAdmin);
    EXPECT_TRUE(w.web.TypedUsers.empty());
    EXPECT_EQ(w.cleanUps, 1);
    EXPECT_EQ(w.overlays, 1);
    EXPECT_EQ(w.web.Publishes, 1);
    EXPECT_EQ(w.autostart, std::make_pair(true, true));
    EXPECT_FALSE(QDir(w.home.Path()).entryList(QDir::Files).isEmpty());  // saved
    EXPECT_TRUE(w.dialogs.Shown.empty());  // the language did not change: no question

    // Every control changed, and OK takes them all.
    w.Open();
    // The same window is opened a second time, so values left over from the first run would show
    // here. The server is still on from that run.
    f.CheckBox1->setChecked(false);
    f.CheckBox2->setChecked(false);
    f.CheckBox6->setChecked(false);
    f.UpDown5->setValue(7);
    f.CheckBox7->setChecked(false);
    f.CheckBox5->setChecked(false);
    f.UpDown2->setValue(3);
    f.UpDown3->setValue(9);
    f.CheckBox8->setChecked(false);
    f.Edit3->setText(QStringLiteral("u2"));
    f.Edit6->setText(QStringLiteral("k2"));
    const QString words[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                             QStringLiteral("d")};
    // Setting an item's text passes through the same check that refuses reserved words; these four
    // letters are accepted.
    for (int row = 0; row < 4; ++row) f.ValueListEditor1->item(row, 1)->setText(words[row]);
    // Unticking local access also unticks internet access, which is why both settings are expected
    // to be false below.
    f.CheckBox9->setChecked(false);
    f.Edit12->setText(QStringLiteral("chief"));
    f.Edit13->setText(QStringLiteral("pw"));
    // Changes the password of the selected user. Opening selects the first line, so it is ann who
    // gets a9.
    f.Edit11->setText(QStringLiteral("a9"));
    w.Ok();
    const TGlobalSettings& s = w.app.Settings;
    EXPECT_FALSE(s.AutostartWithWindows || s.HideToTrayOnAutostart || s.MaximizeAppOnDetection ||
                 s.CameraTitleOverlay || s.AutoDeleteOldRecordings || s.SMS_ControlEnabled);
    EXPECT_EQ(s.MinimumDelayBetweenEmailSMSAndRecording_min, 7);
    EXPECT_EQ(s.AutoDeleteOlderThen_Days, 3);
    EXPECT_EQ(s.VideoSplit_min, 9);
    EXPECT_EQ(s.SMS_Username, QStringLiteral("u2"));
    EXPECT_EQ(s.SMS_APIKey, QStringLiteral("k2"));
    EXPECT_EQ((QStringList{s.SMS_Command_DisableDetection, s.SMS_Command_EnableDetection,
                           s.SMS_Command_CheckStatus, s.SMS_Command_MakeSnapshot}),
              (QStringList{words[0], words[1], words[2], words[3]}));
    EXPECT_FALSE(s.WebAccess_AllowAccessFromLAN || s.WebAccess_AllowAccessFromWeb);
    EXPECT_FALSE(w.web.Active);  // neither box: the server goes off
    EXPECT_EQ(s.AdminUser, (TUser{QStringLiteral("chief"), QStringLiteral("pw")}));
    EXPECT_EQ(s.LimitedUsers[0], (TUser{QStringLiteral("ann"), QStringLiteral("a9")}));
    // Still 1 from the first OK: the second one turned automatic deletion off, so it asked for no
    // clean-up.
    EXPECT_EQ(w.cleanUps, 1);  // clean-up only while it is on
    EXPECT_EQ(w.autostart, std::make_pair(false, false));
    EXPECT_EQ(w.app.Settings.WebAccess_Port, 8090);

    // A restart: the saved settings file gives every value back, passwords and key included.
    TAppContext again;
    // A fresh application object shares nothing with the first but the folder, so equal values can
    // only have come through the file.
    again.DataFolder = w.app.DataFolder;
    ASSERT_TRUE(LoadSettings(again));
    EXPECT_EQ(Edited(again.Settings), Edited(w.app.Settings));
}

TEST(GenSettingsForm, CancelChangesNothingButTurnsTheWebServerBack)
{
    TSettingsWindow w;
    FillDistinct(w.app.Settings);
    // With both boxes off, opening leaves the server alone, and the later switching on is due to
    // the box ticked in the window.
    w.app.Settings.WebAccess_AllowAccessFromLAN = false;
    w.app.Settings.WebAccess_AllowAccessFromWeb = false;
    const auto before = Edited(w.app.Settings);
    w.Open();
    EXPECT_FALSE(w.web.Active);
    TGenSettingsForm& f = w.form;
    f.CheckBox1->setChecked(false);
    f.UpDown3->setValue(99);
    f.Edit12->setText(QStringLiteral("other"));
    // Adds a third user to the two from FillDistinct. The server must see three at once, while the
    // settings keep two.
    f.BitBtn7->click();
    f.CheckBox9->setChecked(true);  // the server goes on at once
    EXPECT_TRUE(w.web.Active);
    EXPECT_EQ(w.web.Port, 8090);
    ASSERT_TRUE(w.web.TypedAdmin);
    EXPECT_EQ(w.web.TypedAdmin->Username, QStringLiteral("other"));
    EXPECT_EQ(w.web.TypedUsers.size(), 3u);
    w.Cancel();
    EXPECT_EQ(Edited(w.app.Settings), before);
    // Cancel returns the server to its state at opening, which was off, although ticking the box
    // had started it.
    EXPECT_FALSE(w.web.Active);
    EXPECT_FALSE(w.web.TypedAdmin);
    EXPECT_EQ(w.overlays, 0);
    EXPECT_FALSE(w.autostart);
    EXPECT_TRUE(w.app.Settings.WebAccess_Port == 8090);

    // A server that was on stays on after a Cancel that unticked both boxes.
    w.app.Settings.WebAccess_AllowAccessFromLAN = true;
    // Set by hand so that the window finds a running server when it opens; that is the state
    // Cancel has to keep.
    w.web.Active = true;
    w.Open();
    w.form.CheckBox9->setChecked(false);
    w.Cancel();
    EXPECT_TRUE(w.web.Active);
}

TEST(GenSettingsForm, AServerThatCannotStartStopsTheConfirmationBeforeSaving)
{
    TSettingsWindow w;
    // Switching on fails and switching off succeeds. The fake server's record is not touched by
    // this hook.
    w.form.Hooks.SetWebServerActive = [](bool on) { return !on; };
    w.Open();
    w.form.CheckBox7->setChecked(true);
    w.form.Edit12->setText(QStringLiteral("chief"));
    w.form.CheckBox9->setChecked(true);
    // OK works in steps and stops at the server's. Settings taken earlier keep their new values in
    // memory, while the administrator, the file, the title overlay and autostart come later and
    // are not reached.
    w.Ok();
    // Taken before the server's step, not after it; nothing saved, no message.
    EXPECT_TRUE(w.app.Settings.CameraTitleOverlay);
    EXPECT_TRUE(w.app.Settings.WebAccess_AllowAccessFromLAN);
    EXPECT_NE(w.app.Settings.AdminUser.Username, QStringLiteral("chief"));
    EXPECT_TRUE(QDir(w.home.Path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(w.overlays, 0);
    EXPECT_FALSE(w.autostart);
}

TEST(GenSettingsForm, TheProgramsWebServerFollowsTheLocalNetworkBox)
{
    TSettingsWindow w;
    TWebAccess web(w.app);
    // Replaces the recording hooks with ones that drive a real server, so this test checks actual
    // listening and not just the calls.
    ConnectSettingsToWebServer(w.form.Hooks, web);
    int port = 0;
    {
        // Port 0 lets the system pick a free port. The inner block closes the probe before the web
        // server needs that port; without it the two would compete for the same one.
        QTcpServer probe;  // a loopback port free a moment ago
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    w.app.Settings.WebAccess_Port = port;
    // A full account with a password, in contrast to the empty one in WebAccessBoxes.
    w.app.Settings.AdminUser = {QStringLiteral("admin"), QStringLiteral("pw")};
    w.Open();
    ASSERT_FALSE(web.Active());
    w.form.CheckBox9->click();
    EXPECT_TRUE(web.Active());
    EXPECT_EQ(web.BoundPort(), port);
    // The first round shows that Cancel undoes the start; the second that OK keeps it, and the
    // third that unticking followed by OK stops it.
    w.Cancel();
    EXPECT_FALSE(web.Active());

    w.Open();
    w.form.CheckBox9->click();
    w.Ok();
    EXPECT_TRUE(web.Active());
    EXPECT_TRUE(w.app.Settings.WebAccess_AllowAccessFromLAN);
    w.Open();
    w.form.CheckBox9->click();
    w.Ok();
    EXPECT_FALSE(web.Active());
    web.DeactivateWebServer();
}

TEST(GenSettingsForm, StandardUsersEditor)
{
    TSettingsWindow w;
    w.app.Settings.LimitedUsers = {{QStringLiteral("user1"), QStringLiteral("p")}};
    w.Open();
    TGenSettingsForm& f = w.form;
    // The next free number.
    f.BitBtn7->click();
    EXPECT_EQ(w.Listed(), (QStringList{QStringLiteral("user1"), QStringLiteral("user2")}));
    EXPECT_EQ(f.ListBox1->currentRow(), 1);
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("user2"));
    EXPECT_EQ(f.Edit11->text(), QString());
    // Editing writes the selected entry and its line.
    f.Edit10->setText(QStringLiteral("carol"));
    f.Edit11->setText(QStringLiteral("c1"));
    EXPECT_EQ(w.Listed(), (QStringList{QStringLiteral("user1"), QStringLiteral("carol")}));
    EXPECT_EQ(f.tmpLimitedUsers[1], (TUser{QStringLiteral("carol"), QStringLiteral("c1")}));
    // The server gets each edit as it is typed, before OK, so its list equals the window's working
    // copy.
    EXPECT_EQ(w.web.TypedUsers, f.tmpLimitedUsers);
    // Clicking the first line shows it without writing anything back.
    f.ListBox1->setCurrentRow(0);
    // Loading the edits from another line sets their text, which must not be taken for typing.
    // Otherwise carol's entry would be overwritten with user1.
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("user1"));
    EXPECT_EQ(f.Edit11->text(), QStringLiteral("p"));
    EXPECT_EQ(f.tmpLimitedUsers[1].Username, QStringLiteral("carol"));
    // The freed "user2" comes back.
    f.BitBtn7->click();
    EXPECT_EQ(w.Listed().last(), QStringLiteral("user2"));

    // Removing the last line selects the one before it; No keeps the entry.
    w.dialogs.Answer(false);
    f.BitBtn8->click();
    EXPECT_EQ(w.Listed().size(), 3);
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    EXPECT_EQ(w.dialogs.Shown[0].Text, QStringLiteral("Remove user user2?"));
    w.dialogs.Answer(true);
    f.BitBtn8->click();
    EXPECT_EQ(w.Listed(), (QStringList{QStringLiteral("user1"), QStringLiteral("carol")}));
    // Row 2 is gone and the list has two lines left, so the selection falls back to row 1.
    EXPECT_EQ(f.ListBox1->currentRow(), 1);
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("carol"));
    // Removing the first keeps the position.
    f.ListBox1->setCurrentRow(0);
    // Here row 0 is removed and carol moves up into it, so the edits must be loaded again although
    // the row number is the same.
    w.dialogs.Answer(true);
    f.BitBtn8->click();
    EXPECT_EQ(w.Listed(), QStringList{QStringLiteral("carol")});
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("carol"));
    EXPECT_TRUE(f.BitBtn8->isEnabled());
    // Down to empty: the edits empty and disabled with their labels and Remove.
    w.dialogs.Answer(true);
    f.BitBtn8->click();
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_TRUE(f.tmpLimitedUsers.empty());
    EXPECT_EQ(f.Edit10->text(), QString());
    for (QWidget* c : std::initializer_list<QWidget*>{f.Edit10, f.Edit11, f.Label17, f.Label18, f.BitBtn8})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // Typing with nothing selected writes nothing.
    f.Edit10->setText(QStringLiteral("ghost"));
    EXPECT_TRUE(f.tmpLimitedUsers.empty());
    f.BitBtn7->click();
    // With the list empty, numbering starts again at user1.
    EXPECT_EQ(w.Listed(), QStringList{QStringLiteral("user1")});
    EXPECT_TRUE(f.Edit10->isEnabled());
    w.Ok();
    EXPECT_EQ(w.app.Settings.LimitedUsers, (std::vector<TUser>{{QStringLiteral("user1"), QString()}}));
}

TEST(GenSettingsForm, WebAccessBoxes)
{
    TSettingsWindow w;
    w.app.Settings.WebAccess_Port = 8123;
    w.app.Settings.AdminUser = {QStringLiteral("admin"), QString()};
    w.Open();
    TGenSettingsForm& f = w.form;
    EXPECT_FALSE(f.Label8->isEnabled());
    EXPECT_FALSE(f.BitBtn3->isEnabled());
    EXPECT_FALSE(f.Label1111->isEnabled());
    // isHidden tells whether the label itself was hidden. isVisible would also be false just
    // because another tab is in front.
    EXPECT_TRUE(f.LabelWebPassword->isHidden());
    // Internet ticks both and starts the server.
    f.CheckBox10->click();
    EXPECT_TRUE(f.CheckBox9->isChecked());
    EXPECT_TRUE(w.web.Active);
    EXPECT_EQ(w.web.Port, 8123);
    for (QWidget* c : std::initializer_list<QWidget*>{f.Label7, f.Label8, f.Label10, f.Label9, f.Label14,
                                                      f.BitBtn3, f.Label1111})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    // The empty administrator password is pointed out on both tabs.
    EXPECT_FALSE(f.LabelWebPassword->isHidden());
    EXPECT_FALSE(f.LabelUsersPassword->isHidden());
    // The warning follows the typed text at once, without waiting for OK.
    f.Edit13->setText(QStringLiteral("x"));
    EXPECT_TRUE(f.LabelWebPassword->isHidden());
    // Unticking local unticks both; the server stays on until OK or Cancel.
    f.CheckBox9->click();
    EXPECT_FALSE(f.CheckBox10->isChecked());
    EXPECT_FALSE(f.Label8->isEnabled());
    EXPECT_FALSE(f.BitBtn3->isEnabled());
    // The warning link selects the Users tab; the help opens its manual page.
    emit f.Label1111->linkActivated(QStringLiteral("#users"));
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabUsers);
    w.app.Branding.ManualURL = QStringLiteral("http://example.invalid/manual");
    f.SpeedButton1->click();
    // The address is the manual's, a question mark and the page name.
    EXPECT_EQ(w.opened, QStringList{QStringLiteral("http://example.invalid/manual?webaccess.html")});
    // Cancel after ticking local with the server off: off again.
    f.CheckBox9->click();
    EXPECT_TRUE(w.web.Active);
    w.Cancel();
    // The target is the state at opening, not the last one: the server has been running since the
    // first tick, yet Cancel turns it off.
    EXPECT_FALSE(w.web.Active);

    // Opened on the web tab by the caller, the tab stays.
    w.form.PageControl1->setCurrentWidget(w.form.TabWebAccess);
    w.Open(true);
    EXPECT_EQ(w.form.PageControl1->currentWidget(), w.form.TabWebAccess);
    w.Cancel();
}

TEST(GenSettingsForm, ReservedSmsWordsAreRefused)
{
    TSettingsWindow w;
    w.Open();
    TGenSettingsForm& f = w.form;
    struct TCase {
        const char* word;
        bool refused;
    };
    // Matching ignores case and outer spaces but needs the whole word: " Stop " is refused, while
    // "stopper" passes. OFF comes last on purpose, as it stays in the row and is checked after OK.
    const TCase cases[] = {{" Stop ", true}, {"STOPALL", true}, {"unsubscribe", true}, {"Quit", true},
                           {"cancel", true}, {"END", true},     {"stopper", false},    {"OFF", false}};
    for (const TCase& c : cases) {
        // Cleared for each case, so the count below belongs to that word alone.
        w.dialogs.Shown.clear();
        f.ValueListEditor1->item(1, 1)->setText(QString::fromUtf8(c.word));
        // A refused word leaves its cell empty instead of bringing the earlier word back. Emptying
        // it must not raise a second message, hence the exact count.
        EXPECT_EQ(f.ValueListEditor1->item(1, 1)->text().isEmpty(), c.refused) << c.word;
        EXPECT_EQ(w.dialogs.Shown.size(), c.refused ? 1u : 0u) << c.word;
    }
    EXPECT_TRUE(w.dialogs.Shown.empty());
    // Row 3, the snapshot word, shows that the check is not tied to the row used above.
    f.ValueListEditor1->item(3, 1)->setText(QStringLiteral(" Stop "));
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    EXPECT_TRUE(w.dialogs.Shown[0].Text.startsWith(QStringLiteral("You cannot use the commands \"STOP\"")));
    w.Ok();
    EXPECT_EQ(w.app.Settings.SMS_Command_MakeSnapshot, QString());
    EXPECT_EQ(w.app.Settings.SMS_Command_EnableDetection, QStringLiteral("OFF"));
}

TEST(GenSettingsForm, SmsBoxEnablesItsControlsAndPointsToTheManual)
{
    TSettingsWindow w;
    w.app.Branding.ManualURL = QStringLiteral("http://example.invalid/m");
    w.Open();
    TGenSettingsForm& f = w.form;
    EXPECT_FALSE(f.Edit3->isEnabled());
    EXPECT_FALSE(f.BitBtn6->isEnabled());
    EXPECT_TRUE(f.SpeedButton9->isHidden());
    // Ticking enables the controls, shows one hint and opens the manual page, all within this
    // click.
    f.CheckBox8->click();
    for (QWidget* c : std::initializer_list<QWidget*>{f.Label26, f.Edit3, f.Label27, f.Edit6, f.Label4,
                                                      f.ValueListEditor1, f.Label5, f.BitBtn6})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    EXPECT_EQ(w.dialogs.Shown[0].Text,
              QStringLiteral("Please learn how to control program by sending SMS commands."));
    EXPECT_EQ(w.opened, QStringList{QStringLiteral("http://example.invalid/m?smscommands.html")});
    f.CheckBox8->click();
    EXPECT_FALSE(f.Edit6->isEnabled());
    // The count stays at 1: the hint belongs to ticking the box, not to unticking it.
    EXPECT_EQ(w.dialogs.Shown.size(), 1u);
}

TEST(GenSettingsForm, TestConnectionAsksTheAccountTyped)
{
    TSettingsWindow w;
    w.app.Settings.SMS_ControlEnabled = true;
    w.Open();
    TGenSettingsForm& f = w.form;
    QStringList asked;
    bool answer = true;
    // Records the account it is asked about and returns whatever answer holds at that moment, so
    // the test can switch from success to failure without a new hook. The two locals are captured
    // by reference and must outlive the clicks.
    f.Hooks.GetSms = [&](const QString& user, const QString& key, int chars, QString& buffer) {
        asked << user << key << QString::number(chars);
        buffer = QStringLiteral("  bad key  ");
        return answer;
    };
    f.Edit3->setText(QStringLiteral("me"));
    f.Edit6->setText(QStringLiteral("k"));
    f.BitBtn6->click();
    // The typed account is used before it is saved, and the window asks for 50 characters of the
    // reply.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("me"), QStringLiteral("k"), QStringLiteral("50")}));
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    // On success the text in the buffer is ignored, even though it reads like an error.
    EXPECT_EQ(w.dialogs.Shown[0].Text, QStringLiteral("Connected successfully!"));
    answer = false;
    f.BitBtn6->click();
    ASSERT_EQ(w.dialogs.Shown.size(), 2u);
    EXPECT_EQ(w.dialogs.Shown[1].Kind, TDialogKind::Error);
    // On failure the reply ends the message without its trailing spaces: the buffer held two after
    // the word key.
    EXPECT_TRUE(w.dialogs.Shown[1].Text.endsWith(QStringLiteral(" bad key")))
        << w.dialogs.Shown[1].Text.toStdString();
    w.Cancel();
    // Testing the connection must not save the account; Cancel still drops it.
    EXPECT_FALSE(w.app.Settings.SMS_Username == QStringLiteral("me"));
}

TEST(GenSettingsForm, RestartQuestionOnlyWhenTheLanguageChanged)
{
    TSettingsWindow w;
    w.Open();
    w.Ok();
    EXPECT_TRUE(w.dialogs.Shown.empty());

    // No: the new index stays for the next start.
    w.Open();
    // The language goes from 0 to 1, which is what raises the question on OK.
    w.form.ComboBox1->setCurrentIndex(1);
    w.dialogs.Answer(false);
    w.Ok();
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    EXPECT_TRUE(w.dialogs.Shown[0].Question);
    EXPECT_EQ(
        w.dialogs.Shown[0].Text,
        QStringLiteral("In order to change the language the program should be restarted.\nRestart it now?"));
    EXPECT_EQ(w.app.Settings.Language, 1);
    EXPECT_TRUE(w.started.isEmpty());
    EXPECT_FALSE(w.app.QuickExit);

    // Yes: the program once more, a quick exit, the main window closed.
    int closed = 0;
    // Counts the calls, so the test can tell that the main window is closed once and not merely at
    // least once.
    w.app.CloseMainWindow = [&] { ++closed; };
    w.Open();
    // The refusal above still stored index 1, so going back to 0 is a change again and asks anew.
    w.form.ComboBox1->setCurrentIndex(0);
    w.dialogs.Answer(true);
    w.Ok();
    EXPECT_EQ(w.started.size(), 1);
    EXPECT_TRUE(w.app.QuickExit);
    EXPECT_EQ(closed, 1);
}

TEST(GenSettingsForm, MainWindowOpensItFromTheToolButtonAndTheWebAccessQuestion)
{
    TTestHome home;
    TProgramParts parts;
    parts.app.DataFolder = home.Path();
    SetDefaultSettings(parts.app.Settings, 0);
    auto main = parts.MakeForm();
    TGenSettingsForm& f = main->GenSettingsForm();
    // Replaced so that OK in the program's own window does not touch the real autostart setting.
    f.Hooks.SetAutostart = [](bool, bool) { return true; };
    // Starts from another tab, so that finding the General tab later proves the tool button resets
    // it.
    f.PageControl1->setCurrentWidget(f.TabUsers);
    // Answered from inside its own loop: once it shows, OK.
    QWidget* shownTab = nullptr;
    QTimer tick;
    tick.setInterval(5);
    // The opening click does not return until the window closes, so the OK has to come from a
    // timer running inside the modal loop. Ticks before the window is visible do nothing; the next
    // one notes the tab and then confirms.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!f.isVisible()) return;
        shownTab = f.PageControl1->currentWidget();
        f.BitBtn1->click();
    });
    // Must run before the click below, which would otherwise wait forever for an answer.
    tick.start();
    main->ToolButton5->click();
    EXPECT_EQ(shownTab, f.TabGeneral);
    EXPECT_TRUE(parts.dialogs.Shown.empty());
    // The web access question: Yes opens the window on its web tab.
    shownTab = nullptr;
    parts.dialogs.Answer(true);
    main->ToolButton7Click();
    EXPECT_EQ(shownTab, f.TabWebAccess);
}

TEST(GenSettingsForm, Screenshots)
{
    if (qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    TSettingsWindow w;
    FillDistinct(w.app.Settings);
    // An empty administrator password makes the warnings on the web and users tabs appear in the
    // pictures.
    w.app.Settings.AdminUser.Password.clear();
    w.Open();
    // One name per tab, in tab order. The loop runs over the tabs, so an added tab needs a name
    // here or the index goes past the end.
    const char* names[] = {"general", "video", "sms", "webaccess", "users"};
    for (int i = 0; i < w.form.PageControl1->count(); ++i) {
        w.form.PageControl1->setCurrentIndex(i);
        Shot(w.form, QStringLiteral("GenSettingsForm-") + QString::fromLatin1(names[i]));
    }
    w.Cancel();
}
