// The routing check against a real home network made of namespaces (RouterNetwork.h):
// miniupnpd as the router's IGD, a WAN host answering the what-is-my-IP and Internet
// checks, and the outside view of the public address. Each result of the check is
// reached by switching one piece off: the wizard's texts and the silent run's lines, the
// router's table, the port change, Abort, two checks at once, the background timer, and
// the real program's mapping removed when it ends.

#include "BrowserCatcher.h"
#include "PrivateNetwork.h"
#include "ProgramParts.h"
#include "ProgramRun.h"
#include "RouterNetwork.h"
#include "Screenshot.h"
#include "TestHome.h"
#include "Wait.h"

#include "core/GlobalSettings.h"
#include "core/SettingsFile.h"
#include "platform/Registry.h"
#include "ui/GenSettingsForm.h"
#include "ui/MessageList.h"
#include "ui/RoutingForm.h"
#include "ui/WebAccessPortChanger.h"
#include "web/Routing.h"
#include "web/WebAccess.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPort = 8099;
// Failure limits, not expectations: a check takes about a second here.
constexpr int kCheckMs = 60000;
constexpr int kStartMs = 90000;

const QString kUserAgent = QStringLiteral("Mozilla/4.0 (compatible; MyApp)");

QString Mapping(int port)
{
    return QStringLiteral("TCP %1 %2:%1").arg(port).arg(TRouterNetwork::LanAddress());
}

struct TRoutingTest : ::testing::Test {
    TTestHome Home;
    TRouterNetwork Net;
    std::unique_ptr<TProgramParts> Parts;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TWebAccess> Web;
    std::unique_ptr<TRouting> Routing;
    std::unique_ptr<TRoutingForm> Wizard;
    std::unique_ptr<TWebAccessPortChanger> PortDialog;
    // The message list's lines, and for each the number of what-is-my-IP requests so far.
    QStringList Lines;
    std::vector<int> AddressRequestsAtLine;

    void SetUp() override
    {
        ASSERT_TRUE(PrivateNetworkProblem().isEmpty()) << qPrintable(PrivateNetworkProblem());
        const QString problem = Net.Start();
        ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
        Parts = std::make_unique<TProgramParts>();
        Form = Parts->MakeForm();
        TAppContext& app = Parts->app;
        const auto list = app.MessageSink;
        app.MessageSink = [this, list](const QString& text) {
            Lines << text;
            AddressRequestsAtLine.push_back(Net.Requests(QStringLiteral("/ip")));
            if (list) list(text);
        };
        app.Settings.WebAccess_Port = kPort;
        app.Settings.WebAccess_AllowAccessFromLAN = true;
        app.Settings.WebAccess_AllowAccessFromWeb = true;
        app.Settings.AdminUser = {QStringLiteral("admin"), QStringLiteral("gate-4-keys")};
        Web = std::make_unique<TWebAccess>(app);
        Web->SetPort(kPort);
        Routing = std::make_unique<TRouting>(app);
        Routing->Config = {TRouterNetwork::WhatIsMyIpUrl(), TRouterNetwork::InternetCheckUrl()};
        Routing->PauseMs = 200;
        Routing->WebServerActive = [this] { return Web->Active(); };
        Routing->SetWebServerActive = [this](bool on) { return Web->SetActive(on); };
        Form->Routing = Routing.get();
        Wizard = std::make_unique<TRoutingForm>(app, *Routing, Form.get());
        PortDialog = std::make_unique<TWebAccessPortChanger>(app, Form.get());
        TGenSettingsHooks& hooks = Form->GenSettingsForm().Hooks;
        ConnectSettingsToWebServer(hooks, *Web);
        ConnectSettingsToRouting(hooks, *Routing, *Wizard, *PortDialog);
    }

    void TearDown() override
    {
        if (Form) Form->Routing = nullptr;
        Wizard.reset();
        PortDialog.reset();
        Routing.reset();
        Web.reset();
        Form.reset();
        Parts.reset();
        Net.Stop();
    }

    // The wizard shown until its check has ended; closed again unless keepOpen.
    void RunWizard(bool keepOpen = false)
    {
        Wizard->show();
        ASSERT_TRUE(
            WaitFor([&] { return Wizard->AlreadyActivated && Wizard->btnClose->isVisible(); }, kCheckMs))
            << "the wizard's check did not end; step: " << qPrintable(Wizard->Label1->text());
        EXPECT_FALSE(Routing->RoutingCheckRunning());
        EXPECT_TRUE(Wizard->Panel3->isVisible());
        EXPECT_FALSE(Wizard->btnAbort->isVisible());
        if (!keepOpen) Wizard->close();
    }

    // One silent check until its line is in the message list; that line.
    QString RunSilent()
    {
        const qsizetype before = Lines.size();
        Routing->StartSilentCheck();
        if (!WaitFor([&] { return Lines.size() > before && !Routing->RoutingCheckRunning(); }, kCheckMs))
            return {};
        return Lines.last();
    }

    QColor ResultColour() const { return Wizard->Label2->palette().color(QPalette::WindowText); }

    void ExpectRouterTable(const QStringList& expected) const
    {
        EXPECT_EQ(Net.Mappings(), expected) << "miniupnpd's log:\n" << qPrintable(Net.IgdLog());
    }
};

}  // namespace

TEST_F(TRoutingTest, NoAddressFromTheWebMeansNoInternetAndNothingMoreIsAsked)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::Relay).isEmpty());
    Net.SetWhatIsMyIp(TWhatIsMyIp::Silent);

    ASSERT_NO_FATAL_FAILURE(RunWizard(true));
    SaveScreenshot(*Wizard, QStringLiteral("RoutingForm-nointernet"));
    EXPECT_EQ(Routing->RoutingStatus(), rsNoInternet);
    EXPECT_EQ(Wizard->Label1->text(), QStringLiteral("Current step:\nChecking Internet connection..."));
    EXPECT_EQ(Wizard->ProgressBar1->value(), 0);
    EXPECT_EQ(Wizard->Label2->text(),
              QStringLiteral(
                  "Wizard was unable to connect to websites on the Web. Please check your basic Internet "
                  "connection, then run Wizard again."));
    EXPECT_EQ(ResultColour(), QColor(Qt::red));
    EXPECT_EQ(Wizard->Label8->text(), QStringLiteral("Learn how to resolve Internet connection problems"));
    {
        // The link leads to the manual's page for the problem.
        TBrowserCatcher browser;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Wizard->Label8, &release);
        EXPECT_EQ(browser.Opened,
                  QStringList{Parts->app.Branding.ManualURL + QStringLiteral("?nointernet.html")});
    }
    Wizard->close();

    EXPECT_EQ(RunSilent(), QStringLiteral("Web access configuration failed: No Internet access."));
    EXPECT_EQ(Net.Requests(QStringLiteral("/ip")), 2);
    EXPECT_EQ(Net.LastUserAgent(), kUserAgent);
    // Neither the Internet check, nor the outside, nor the router, nor the web server.
    EXPECT_EQ(Net.Requests(QStringLiteral("/go/licenses/test.htm")), 0);
    EXPECT_EQ(Net.Connections(kPort), 0);
    ExpectRouterTable({});
    EXPECT_FALSE(Web->Active());
    EXPECT_FALSE(Routing->PortMappingAdded());
}

TEST_F(TRoutingTest, WithoutUPnPOnTheRouterTheMessageSaysWhatToForward)
{
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::Relay).isEmpty());
    ASSERT_NO_FATAL_FAILURE(RunWizard(true));
    SaveScreenshot(*Wizard, QStringLiteral("RoutingForm-upnpdisabled"));
    EXPECT_EQ(Routing->RoutingStatus(), rsUPnPDisabled);
    EXPECT_EQ(Routing->LocalAddress(), TRouterNetwork::LanAddress());  // the default route's, not lan0's
    EXPECT_EQ(Routing->ExternalAddress(), TRouterNetwork::PublicAddress());
    EXPECT_EQ(Wizard->Label1->text(), QStringLiteral("Current step:\nPort forwarding..."));
    EXPECT_EQ(Wizard->ProgressBar1->value(), 40);
    EXPECT_EQ(Wizard->Label2->text(),
              QStringLiteral(
                  "Router uPNP disabled. Please log into your router and add TCP/IP port forwarding from "
                  "public port 8099 to 10.78.0.2 port 8099 or enable uPNP and try again."));
    EXPECT_EQ(ResultColour(), QColor(Qt::red));
    EXPECT_EQ(Wizard->Label8->text(), QStringLiteral("Learn how to apply port forwarding"));
    Wizard->close();

    EXPECT_EQ(RunSilent(), QStringLiteral("Web access configuration failed: Router uPNP disabled."));
    EXPECT_EQ(Net.Requests(QStringLiteral("/go/licenses/test.htm")), 2);
    EXPECT_EQ(Net.LastUserAgent(), kUserAgent);
    // The check switched the web server on to look at it from outside.
    EXPECT_TRUE(Web->Active());
    EXPECT_FALSE(Routing->PortMappingAdded());
}

TEST_F(TRoutingTest, AMappedPortThatAnswersAnotherPageIsNotVisible)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::OtherPage).isEmpty());
    ASSERT_NO_FATAL_FAILURE(RunWizard(true));
    SaveScreenshot(*Wizard, QStringLiteral("RoutingForm-notvisible"));
    EXPECT_EQ(Routing->RoutingStatus(), rsNotVisible);
    EXPECT_EQ(Wizard->Label1->text(),
              QStringLiteral("Current step:\nChecking the visibility of your external port on the Web..."));
    EXPECT_EQ(Wizard->ProgressBar1->value(), 70);
    EXPECT_EQ(
        Wizard->Label2->text(),
        QStringLiteral("Ports are forwarded correctly but are NOT visible on the Internet. Possible cases: "
                       "your router is forwarding this port to a camera, your router, or another device. You "
                       "need to correct this."));
    EXPECT_EQ(Wizard->Label8->text(), QStringLiteral("Learn how to correct this"));
    Wizard->close();
    ExpectRouterTable({Mapping(kPort)});
    EXPECT_TRUE(Routing->PortMappingAdded());

    EXPECT_EQ(
        RunSilent(),
        QStringLiteral("Web access configuration failed: External port is NOT visible on the Internet."));
    // Looked at from outside before and after each mapping.
    EXPECT_EQ(Net.Connections(kPort), 4);
    ExpectRouterTable({Mapping(kPort)});
}

TEST_F(TRoutingTest, AVisiblePortConfiguresTheNetworkAndTheWebPageOpensOnTheExternalAddress)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::Relay).isEmpty());
    const QString external = QStringLiteral("http://44.1.0.1:8099");
    ASSERT_NO_FATAL_FAILURE(RunWizard(true));
    SaveScreenshot(*Wizard, QStringLiteral("RoutingForm-configured"));
    EXPECT_EQ(Routing->RoutingStatus(), rsConfigured);
    EXPECT_EQ(Wizard->ProgressBar1->value(), 99);
    EXPECT_EQ(
        Wizard->Label2->text(),
        QStringLiteral("Congratulations! Your network is configured properly now. You can try to access the "
                       "program online using the IP address below. Please save this address, you will need "
                       "it to connect Orvanta remotely."));
    EXPECT_EQ(ResultColour(), RoutingStatusColour(rsConfigured));
    EXPECT_NE(ResultColour(), QColor(Qt::red));
    EXPECT_EQ(Wizard->Label8->text(), external);
    ExpectRouterTable({Mapping(kPort)});
    {
        TBrowserCatcher browser;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Wizard->Label8, &release);
        Wizard->close();
        // The main window's "Web Access" opens the page from outside now.
        Form->ToolButton7Click();
        EXPECT_EQ(browser.Opened, (QStringList{external, external}));
    }

    // The mapping is in place and the port answers the program's title from outside: no
    // further mapping, and the message list's line links the address.
    EXPECT_EQ(RunSilent(), QStringLiteral("Web access configured successfully: ") + external);
    const TMessageList& list = *Form->sgMessages;
    bool linked = false;
    for (int row = 0; row < list.rowCount() && !linked; ++row) linked = list.LinkAt(row) == external;
    EXPECT_TRUE(linked) << "no row of the message list links " << qPrintable(external);

    // The settings window shows the status and both addresses.
    TGenSettingsForm& settings = Form->GenSettingsForm();
    settings.BeginEditing(false);
    settings.show();
    settings.PageControl1->setCurrentWidget(settings.TabWebAccess);
    SaveScreenshot(settings, QStringLiteral("GenSettingsForm-webaccess-configured"));
    settings.hide();
    EXPECT_EQ(settings.Label14->text(), QStringLiteral("Status: Network configured correctly"));
    EXPECT_TRUE(settings.Label8->text().contains(QStringLiteral("http://10.78.0.2:8099")));
    EXPECT_TRUE(settings.Label9->text().contains(external));

    // Once configured, the background timer stops without starting a check.
    Routing->StartRoutingTimer();
    Routing->RoutingWizardTimerTimer();
    EXPECT_FALSE(Routing->RoutingWizardTimer.isActive());
    EXPECT_EQ(Routing->RoutingRunCount(), 0);
}

TEST_F(TRoutingTest, TheMappingMovesWithThePortAndGoesAtTheEnd)
{
    constexpr int kNewPort = 8100;
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::Relay).isEmpty());
    ASSERT_TRUE(Net.SetOutside(kNewPort, TOutside::Relay).isEmpty());
    ASSERT_NO_FATAL_FAILURE(RunWizard());
    ASSERT_EQ(Routing->RoutingStatus(), rsConfigured);
    ExpectRouterTable({Mapping(kPort)});

    // "Change..." in the settings window with Internet access ticked: the port dialog, then
    // the wizard on the new port, both closed by the user.
    TGenSettingsForm& settings = Form->GenSettingsForm();
    settings.BeginEditing(false);
    ASSERT_TRUE(settings.CheckBox10->isChecked());
    QTimer user;
    user.setInterval(5);
    bool typed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!typed && PortDialog->isVisible()) {
            typed = true;
            SaveScreenshot(*PortDialog, QStringLiteral("WebAccessPortChanger"));
            PortDialog->Edit1->setText(QString::number(kNewPort));
            PortDialog->btnOK->click();
        } else if (Wizard->isVisible() && Wizard->btnClose->isVisible()) {
            Wizard->btnClose->click();
        }
    });
    user.start();
    settings.BitBtn5Click();
    user.stop();
    EXPECT_TRUE(typed);
    EXPECT_EQ(Parts->app.Settings.WebAccess_Port, kNewPort);
    EXPECT_EQ(settings.Edit9->text(), QString::number(kNewPort));
    EXPECT_EQ(Routing->RoutingStatus(), rsConfigured);
    EXPECT_EQ(Wizard->Label8->text(), QStringLiteral("http://44.1.0.1:8100"));
    ExpectRouterTable({Mapping(kNewPort)});

    Routing->RemoveMappingAtEnd();
    ExpectRouterTable({});
}

TEST_F(TRoutingTest, AbortAfterTheMappingKeepsTheStatusAndTheMappingGoesAtTheEnd)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::OtherPage).isEmpty());
    // The pause after the mapping lasts a second, as in the program: Abort lands in it.
    Routing->PauseMs = 1000;
    // The user's click comes while the wizard's check turns the event loop.
    QTimer user;
    user.setInterval(5);
    bool clicked = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!clicked && Routing->PortMappingAdded()) {
            clicked = true;
            Wizard->btnAbort->click();
        }
    });
    user.start();
    Wizard->show();
    ASSERT_TRUE(WaitFor([&] { return Wizard->AlreadyActivated && Wizard->btnClose->isVisible(); }, kCheckMs));
    EXPECT_TRUE(clicked);
    SaveScreenshot(*Wizard, QStringLiteral("RoutingForm-aborted"));
    EXPECT_EQ(Wizard->Label2->text(), QStringLiteral("Aborted."));
    EXPECT_EQ(ResultColour(), QColor(Qt::red));
    EXPECT_EQ(Wizard->Label8->text(), QString());
    EXPECT_EQ(Routing->RoutingStatus(), rsNotConfigured);
    EXPECT_FALSE(Routing->RoutingCheckRunning());
    // Only the look before the mapping: the check stopped before looking again.
    EXPECT_EQ(Net.Connections(kPort), 1);
    Wizard->close();
    ExpectRouterTable({Mapping(kPort)});

    Routing->RemoveMappingAtEnd();
    ExpectRouterTable({});
}

TEST_F(TRoutingTest, ClosingTheWizardDuringItsCheckAbortsItUnlessTheProgramEnds)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::OtherPage).isEmpty());
    Routing->PauseMs = 1000;
    // While the check pauses after the mapping: the user closes the window, which stays and
    // aborts; then the program ends (SIGTERM's shutdown), and the window closes with it.
    QTimer user;
    user.setInterval(5);
    bool closed = false;
    bool stayed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (closed || !Routing->PortMappingAdded()) return;
        closed = true;
        Wizard->close();
        stayed = Wizard->isVisible() && Wizard->Aborted;
        Form->CloseBySignal();
        Wizard->close();
    });
    user.start();
    Wizard->show();
    ASSERT_TRUE(
        WaitFor([&] { return closed && !Wizard->isVisible() && !Routing->RoutingCheckRunning(); }, kCheckMs))
        << "the wizard kept the program from ending";
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(Parts->app.MainForm->IsClosing);
    // The shutdown ended the check and took its mapping away.
    ExpectRouterTable({});
    EXPECT_EQ(Net.Connections(kPort), 1);
}

TEST_F(TRoutingTest, TwoChecksStartedTogetherRunOneAfterTheOther)
{
    ASSERT_TRUE(Net.StartIgd().isEmpty());
    ASSERT_TRUE(Net.SetOutside(kPort, TOutside::Relay).isEmpty());
    Routing->StartSilentCheck();
    ASSERT_TRUE(WaitFor([&] { return Routing->RoutingCheckRunning(); }, kCheckMs));
    ASSERT_NO_FATAL_FAILURE(RunWizard(true));
    EXPECT_EQ(Routing->RoutingStatus(), rsConfigured);
    EXPECT_EQ(Wizard->Label8->text(), QStringLiteral("http://44.1.0.1:8099"));
    // The silent check ended before the wizard's asked for the address.
    ASSERT_EQ(Lines.filter(QStringLiteral("Web access")).size(), 1);
    const qsizetype line =
        Lines.indexOf(QStringLiteral("Web access configured successfully: http://44.1.0.1:8099"));
    ASSERT_GE(line, 0);
    EXPECT_EQ(AddressRequestsAtLine[static_cast<size_t>(line)], 1);
    EXPECT_EQ(Net.Requests(QStringLiteral("/ip")), 2);
    Wizard->close();
}

TEST_F(TRoutingTest, TheBackgroundTimerStartsAtMostSixChecks)
{
    Net.SetWhatIsMyIp(TWhatIsMyIp::Silent);
    Routing->StartRoutingTimer();
    EXPECT_EQ(Routing->RoutingWizardTimer.interval(), 5000);
    for (int tick = 1; tick <= 9; ++tick) {
        Routing->RoutingWizardTimerTimer();
        EXPECT_EQ(Routing->RoutingWizardTimer.interval(), 30000);
        EXPECT_EQ(Routing->RoutingRunCount(), std::min(tick, 6));
        const qsizetype expected = std::min(tick, 6);
        ASSERT_TRUE(
            WaitFor([&] { return Lines.size() == expected && !Routing->RoutingCheckRunning(); }, kCheckMs))
            << "tick " << tick;
    }
    EXPECT_EQ(Lines.size(), 6);
    EXPECT_EQ(Lines.count(QStringLiteral("Web access configuration failed: No Internet access.")), 6);
    EXPECT_EQ(Net.Requests(QStringLiteral("/ip")), 6);
    EXPECT_EQ(Routing->RoutingStatus(), rsNoInternet);

    // Nothing while Internet access is not allowed.
    Parts->app.Settings.WebAccess_AllowAccessFromWeb = false;
    TRouting fresh(Parts->app);
    fresh.RoutingWizardTimerTimer();
    EXPECT_EQ(fresh.RoutingRunCount(), 0);
}

// The real program: Internet access allowed in its settings, the checks' addresses in its
// registry. The background check maps the port 5 s after the start, and the mapping goes
// when the program ends.
TEST(RoutingProgram, TheBackgroundCheckMapsThePortAndTheProgramRemovesItWhenItEnds)
{
    ASSERT_TRUE(PrivateNetworkProblem().isEmpty()) << qPrintable(PrivateNetworkProblem());
    TTestHome home;
    TRouterNetwork net;
    ASSERT_TRUE(net.Start().isEmpty());
    ASSERT_TRUE(net.StartIgd().isEmpty());
    constexpr int kProgramPort = 8123;
    ASSERT_TRUE(net.SetOutside(kProgramPort, TOutside::Relay).isEmpty());
    ASSERT_TRUE(QFileInfo(BinDir() + QStringLiteral("/orvanta")).isExecutable()) << "build orvanta";
    {
        TAppContext app;
        app.DataFolder = home.DataHome() + QStringLiteral("/Orvanta");
        ASSERT_TRUE(QDir().mkpath(app.DataFolder));
        SetDefaultSettings(app.Settings, 0);
        app.Settings.WebAccess_AllowAccessFromLAN = true;
        app.Settings.WebAccess_AllowAccessFromWeb = true;
        app.Settings.WebAccess_Port = kProgramPort;
        app.Settings.AdminUser = {QStringLiteral("admin"), QStringLiteral("gate-4-keys")};
        ASSERT_TRUE(SaveSettings(app));
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QString::fromLatin1(kProgramRegistryKey), true));
        registry.WriteString(QString::fromLatin1(kWhatIsMyIpValue), TRouterNetwork::WhatIsMyIpUrl());
        registry.WriteString(QString::fromLatin1(kInternetCheckValue), TRouterNetwork::InternetCheckUrl());
        ASSERT_TRUE(registry.CloseKey());
    }
    TRun program(QStringLiteral("orvanta"));
    QProcessEnvironment env = ProgramEnvironment(home.Path(), QStringLiteral("orvanta.core.info=true"));
    env.insert(QStringLiteral("ORVANTA_UNATTENDED"), QStringLiteral("1"));
    ASSERT_TRUE(program.Start(BinDir() + QStringLiteral("/orvanta"), {}, env));
    const QByteArray line = "Web access configured successfully: http://44.1.0.1:8123";
    ASSERT_TRUE(program.WaitOutput(line, kStartMs)) << qPrintable(program.Report());
    EXPECT_EQ(net.Mappings(), QStringList{QStringLiteral("TCP 8123 10.78.0.2:8123")});
    EXPECT_EQ(net.Requests(QStringLiteral("/ip")), 1);

    program.Stop(SIGTERM);
    EXPECT_TRUE(program.ExitedNormally() && program.ExitCode() == 0) << qPrintable(program.Report());
    EXPECT_EQ(net.Mappings(), QStringList{}) << qPrintable(program.Report());
}
