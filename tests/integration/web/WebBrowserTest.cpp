// The web server of the real program, visited by headless Chromium (tests/browser): the
// program starts in a fresh home with web access from the LAN on a free loopback port and
// one network camera on a moving MJPEG stream. A user's visit (the camera page, a changing
// picture, monitoring from the page, the logoff) must work, and the program must end
// cleanly on SIGTERM while a browser polls and PTZ nudges are under way.

#include "Peer.h"
#include "ProgramRun.h"
#include "TestHome.h"
#include "Wait.h"

#include "core/AppContext.h"
#include "core/BinaryStream.h"
#include "core/Camera.h"
#include "core/GlobalSettings.h"
#include "core/SettingsFile.h"
#include "core/StoredCameraList.h"
#include "QuietCamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("Garage");
const QString kAdmin = QStringLiteral("admin");
const QString kAdminPassword = QStringLiteral("gate-4-keys");
// Debug builds with sanitizers start slowly; these are failure limits, not expectations.
constexpr int kStartMs = 90000;
constexpr int kBrowserMs = 120000;
constexpr int kShutdownMs = 20000;

const QByteArray kListening = "orvanta.web: listening on port ";
const QByteArray kWebExitLine = "orvanta.web: web picture: ";

QString BrowserDir()
{
    return SourceDir() + QStringLiteral("/tests/browser");
}

QString Chromium()
{
    const QString given = qEnvironmentVariable("ORVANTA_CHROMIUM");
    if (!given.isEmpty()) return QFileInfo(given).isExecutable() ? given : QString();
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Why the browser cannot run here, or empty.
QString MissingBrowserTooling()
{
    if (Chromium().isEmpty()) return QStringLiteral("no chromium (tools/install-deps installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("no node");
    if (!QFileInfo::exists(BrowserDir() + QStringLiteral("/node_modules/playwright-core/package.json")))
        return QStringLiteral(
            "no tests/browser/node_modules/playwright-core (tools/install-deps runs npm ci)");
    return {};
}

// A port that was free a moment ago on loopback.
int FreePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    return s.serverPort();
}

struct TWebFixture : ::testing::Test {
    // HOME and the XDG folders of both this process and the program: the passwords in
    // settings.dat are protected with the key in XDG_CONFIG_HOME, which both must share.
    TTestHome Home;
    TPeer Camera;
    int Port = 0;
    std::unique_ptr<TRun> Program;

    void SetUp() override
    {
        const QString missing = MissingBrowserTooling();
        // ./test installs all of it (tools/install-deps): missing tooling is a fault, not a reason to pass.
        ASSERT_TRUE(missing.isEmpty()) << qPrintable(missing);
        ASSERT_TRUE(QFileInfo(BinDir() + QStringLiteral("/orvanta")).isExecutable()) << "build orvanta";
        ASSERT_TRUE(Camera.Start(QStringLiteral("python3"),
                                 {Fixture(QStringLiteral("mjpeg_server.py")), QStringLiteral("--size"),
                                  QStringLiteral("640x360"), QStringLiteral("--fps"), QStringLiteral("25"),
                                  QStringLiteral("--lifetime"), QStringLiteral("300")}))
            << "the MJPEG server did not start";
        Port = FreePort();
        ASSERT_GT(Port, 0);
        ASSERT_NO_FATAL_FAILURE(WriteSettings());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }

    QString DataFolder() const { return Home.DataHome() + QStringLiteral("/Orvanta"); }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port); }

    // settings.dat by the program's own writer: web access from the LAN on Port, the
    // administrator and one standard user.
    void WriteSettings()
    {
        TAppContext app;
        app.DataFolder = DataFolder();
        ASSERT_TRUE(QDir().mkpath(app.DataFolder));
        SetDefaultSettings(app.Settings, 0);
        app.Settings.WebAccess_AllowAccessFromLAN = true;
        app.Settings.WebAccess_AllowAccessFromWeb = false;
        app.Settings.WebAccess_Port = Port;
        app.Settings.AdminUser = {kAdmin, kAdminPassword};
        app.Settings.LimitedUsers = {{QStringLiteral("viewer"), QStringLiteral("look-only")}};
        ASSERT_TRUE(SaveSettings(app));
    }

    // One network camera on the fixture's stream; its alarm does nothing but show itself.
    QString WriteCameraList()
    {
        const TCamera c = QuietStreamCamera(kTitle, DataFolder() + QStringLiteral("/snapshots_video"),
                                            QStringLiteral("http://"), QString::number(Camera.Port),
                                            QStringLiteral("stream.mjpg"));
        TBinaryWriter out;
        WriteCameraListHeader(out, {100.0}, {100.0}, 1);
        WriteCameraRecord(out, c, TStoredCell{0, 0}, {});
        const QString path = Home.Path() + QStringLiteral("/web.cams");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(out.Data()) != out.Data().size()) return {};
        return path;
    }

    void StartProgram()
    {
        const QString cams = WriteCameraList();
        ASSERT_FALSE(cams.isEmpty());
        // The message list (orvanta.core), the web server's own lines and the stream's opening.
        const QProcessEnvironment env = ProgramEnvironment(
            Home.Path(),
            QStringLiteral("orvanta.core.info=true;orvanta.web.info=true;orvanta.media.debug=true"));
        Program = std::make_unique<TRun>(QStringLiteral("orvanta"));
        ASSERT_TRUE(Program->Start(BinDir() + QStringLiteral("/orvanta"), {cams}, env));
        ASSERT_TRUE(Program->WaitOutput(kListening + QByteArray::number(Port), kStartMs))
            << "the program did not say that it listens on port " << Port << "\n"
            << qPrintable(Program->Report());
        // The picture moves once the camera's stream is open.
        ASSERT_TRUE(Program->WaitOutput("orvanta.media: opened", kStartMs))
            << "the camera's stream did not open\n"
            << qPrintable(Program->Report());
    }

    // node SCRIPT ARGS in tests/browser, with the Chromium it found.
    std::unique_ptr<TRun> StartNode(const QString& script, const QStringList& args)
    {
        auto run = std::make_unique<TRun>(script);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_CHROMIUM"), Chromium());
        return run->Start(QStringLiteral("node"),
                          QStringList{BrowserDir() + QLatin1Char('/') + script} + args, env)
                   ? std::move(run)
                   : nullptr;
    }

    void ExpectCleanOutput() const
    {
        const QByteArray& out = Program->Output();
        for (const char* bad : {"ERROR", "Sanitizer", "runtime error:", "LeakSanitizer"})
            EXPECT_FALSE(out.contains(bad)) << "the program printed \"" << bad << "\"\n"
                                            << qPrintable(Program->Report());
    }
};

TEST_F(TWebFixture, ABrowserSeesTheMovingCameraSwitchesMonitoringAndLogsOff)
{
    // Kept beside the test programs, to look at after a run.
    const QString screenshot = BinDir() + QStringLiteral("/web_access.png");
    QFile::remove(screenshot);
    auto browser =
        StartNode(QStringLiteral("web_access.mjs"), {BaseUrl(), kAdmin, kAdminPassword, kTitle, screenshot});
    ASSERT_TRUE(browser) << "node did not start";
    ASSERT_TRUE(browser->WaitFinished(kBrowserMs)) << "the browser script did not end\n"
                                                   << qPrintable(browser->Report());
    EXPECT_TRUE(browser->ExitedNormally() && browser->ExitCode() == 0)
        << qPrintable(browser->Report()) << "\n"
        << qPrintable(Program->Report());
    EXPECT_TRUE(QFileInfo(screenshot).size() > 0) << "no screenshot at " << qPrintable(screenshot);
    // The desktop's own line for the switch made on the page.
    EXPECT_TRUE(Program->WaitOutput("Monitoring is started on camera " + kTitle.toUtf8(), 10000))
        << qPrintable(Program->Report());

    Program->Stop(SIGTERM);
    EXPECT_TRUE(Program->ExitedNormally() && Program->ExitCode() == 0) << qPrintable(Program->Report());
    EXPECT_TRUE(Program->Output().contains(kWebExitLine)) << qPrintable(Program->Report());
    ExpectCleanOutput();
}

TEST_F(TWebFixture, SigtermWhileABrowserPollsAndNudgesEndsTheProgramCleanly)
{
    auto browser =
        StartNode(QStringLiteral("web_poll.mjs"), {BaseUrl(), kAdmin, kAdminPassword, QStringLiteral("120")});
    ASSERT_TRUE(browser) << "node did not start";
    ASSERT_TRUE(browser->WaitOutput("web_poll: polling", kBrowserMs)) << qPrintable(browser->Report()) << "\n"
                                                                      << qPrintable(Program->Report());

    Program->Signal(SIGTERM);
    ASSERT_TRUE(Program->WaitFinished(kShutdownMs))
        << "the program was still running " << kShutdownMs / 1000 << " s after SIGTERM\n"
        << qPrintable(Program->Report());
    Program->Stop(SIGTERM);  // collects the last output
    EXPECT_TRUE(Program->ExitedNormally()) << qPrintable(Program->Report());
    EXPECT_EQ(Program->ExitCode(), 0) << qPrintable(Program->Report());
    EXPECT_TRUE(Program->Output().contains(kWebExitLine)) << qPrintable(Program->Report());
    ExpectCleanOutput();

    // The browser sees the server go away and ends by itself.
    EXPECT_TRUE(browser->WaitFinished(kShutdownMs)) << qPrintable(browser->Report());
    EXPECT_EQ(browser->ExitCode(), 0) << qPrintable(browser->Report());
}

}  // namespace
