#include "ui/MainForm.h"

#include "core/SettingsFile.h"
#include "ui/MessageList.h"

#include "TestHome.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
struct TStart {
    TAppContext app;
    TAppScope scope{app};
    TScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    explicit TStart(const QStringList& args = {}, const QString& programFolder = {})
    {
        app.SetDialogs(&dialogs);
        if (!programFolder.isEmpty()) app.ProgramFolder = programFolder;
        form = std::make_unique<TMainForm>(app, ParseCommandLine(args));
    }
};

QStringList gFirewallLines;
QtMessageHandler gPrevious = nullptr;
void CatchFirewall(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
{
    if (QString::fromLatin1(ctx.category) == QStringLiteral("orvanta.platform") && text.contains(QStringLiteral("firewall")))
        gFirewallLines << text;
    if (gPrevious) gPrevious(type, ctx, text);
}
}  // namespace

TEST(MainForm, StartsConfiguredWithItsShell)
{
    TTestHome home;
    TStart s;
    TMainForm& f = *s.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_FALSE(s.app.QuickExit);
    ASSERT_EQ(f.sgMessages->rowCount(), 1);
    EXPECT_EQ(f.sgMessages->MessageAt(0), QStringLiteral("Program is started and configured"));
    EXPECT_EQ(f.ToolButton10->toolTip(), QStringLiteral("  Add Camera..."));
    EXPECT_EQ(f.ToolButton2->toolTip(), QStringLiteral("  Edit Selected...  "));
    EXPECT_EQ(f.ToolButton4->toolTip(), QStringLiteral("Full Screen [ENTER]"));
    EXPECT_EQ(f.ToolButton8->toolTip(), QStringLiteral("  Reconnect  "));
    EXPECT_FALSE(f.ToolButton10->icon().isNull());
    EXPECT_EQ(f.PopupMonitors->actions().at(7)->text(), QStringLiteral("Monitor #8"));
    EXPECT_EQ(f.PopupLayout->actions().last()->text(), QStringLiteral("Other..."));
    EXPECT_TRUE(f.MenuLanguage->actions().isEmpty());      // no transl.dt
    EXPECT_TRUE(f.ActCheckForUpdate->isVisible());          // not branded: an update address exists
    EXPECT_FALSE(f.ActStopMonitoring->isVisible());
    EXPECT_EQ(f.ActMinimizeToTray->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(f.SelCamIndex, -1);
    EXPECT_EQ(s.app.MainForm, static_cast<TMainFormState*>(&f));
    EXPECT_EQ(s.app.AlertText, QStringLiteral("Alert! Motion is detected!"));
}

TEST(MainForm, OnlyTheFirstStartAsksForTheFirewallEntry)
{
    TTestHome home;
    gFirewallLines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("orvanta.platform.info=true"));
    gPrevious = qInstallMessageHandler(CatchFirewall);
    {
        TStart first;
        EXPECT_TRUE(QFileInfo(first.app.DataFolder + QStringLiteral("/snapshots_video")).isDir());
    }
    EXPECT_EQ(gFirewallLines.size(), 1);
    { TStart second; }
    EXPECT_EQ(gFirewallLines.size(), 1);
    qInstallMessageHandler(gPrevious);
    QLoggingCategory::setFilterRules(QString());
}

TEST(MainForm, ViewTogglesAreStoredInTheSettings)
{
    TTestHome home;
    {
        TStart s;
        s.form->ActShowMessages->trigger();
        EXPECT_FALSE(s.app.Settings.LogVisible);
        EXPECT_FALSE(s.form->ActShowMessages->isChecked());
    }
    TStart again;
    EXPECT_FALSE(again.app.Settings.LogVisible);
    EXPECT_TRUE(again.form->PanelMessages->isHidden());
    EXPECT_TRUE(again.app.Settings.ToolbarVisible);
}

TEST(MainForm, ExitSkipsTheTrayQuestionAndTheShutdown)
{
    TTestHome home;
    TStart s;
    s.form->show();
    s.form->TrayIcon1->setVisible(true);
    s.form->ExitProgram();
    EXPECT_TRUE(s.app.QuickExit);
    EXPECT_TRUE(s.dialogs.Shown.empty());
    EXPECT_FALSE(s.app.MainForm->IsClosing);
}

TEST(MainForm, CloseAsksAboutTheTrayWhenTheIconShows)
{
    TTestHome home;
    TStart s;
    s.form->show();
    s.form->TrayIcon1->setVisible(true);
    s.dialogs.Answer(true);  // Yes: hide instead of closing
    s.form->close();
    ASSERT_EQ(s.dialogs.Shown.size(), 1u);
    EXPECT_EQ(s.dialogs.Shown[0].Text,
              QStringLiteral("Minimize application to tray?\nClick \"Yes to hide, or \"No\" to close."));
    // Hidden in the tray, or minimised where there is no notification area.
    EXPECT_TRUE(!s.form->isVisible() || s.form->isMinimized());
    EXPECT_FALSE(s.app.MainForm->IsClosing);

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
    table.write("2\nEnglish\nDeutsch\nen\nde\nRestart it now?\nJetzt neu starten?\n");
    table.close();
    TStart s({}, home.Path());
    ASSERT_EQ(s.form->MenuLanguage->actions().size(), 2);
    EXPECT_EQ(s.form->MenuLanguage->actions()[1]->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(s.form->MenuLanguage->actions()[0]->isChecked());
    s.dialogs.Answer(false);
    s.form->MenuLanguage->actions()[1]->trigger();
    EXPECT_EQ(s.app.Settings.Language, 1);
    EXPECT_TRUE(s.form->MenuLanguage->actions()[1]->isChecked());
    EXPECT_FALSE(s.form->MenuLanguage->actions()[0]->isChecked());
    ASSERT_FALSE(s.dialogs.Shown.empty());
    // The question already speaks the chosen language.
    EXPECT_TRUE(s.dialogs.Shown.back().Text.endsWith(QStringLiteral("\nJetzt neu starten?")));
    EXPECT_FALSE(s.app.QuickExit);
}
