// The firewall entry against a real firewalld: a dbus-daemon of the test's own stands in
// for the system bus (a unix socket in a temporary folder), firewalld runs in the
// foreground on it with a copy of the machine's configuration, inside the test's network
// namespace. No polkit answers on that bus, so firewalld checks the caller's uid: root
// passes, as it does on a machine without polkit.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FirewallLog.h"
#include "PrivateNetwork.h"
#include "Wait.h"
#include "platform/Firewall.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int kPort = 8099;

bool Accepts(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A message bus of the test's own on a unix socket, with the rules of a system bus: no one
// owns a name or calls a method unless allowed; root may own firewalld's names and call
// them, everyone may call the bus itself; replies and signals pass.
class TPrivateSystemBus {
public:
    ~TPrivateSystemBus() { StopChild(FPid, 5000); }

    // Empty once the bus accepts connections; else why not.
    QString Start()
    {
        if (!FDir.isValid()) return QStringLiteral("no temporary folder for the bus");
        const QString socket = FDir.filePath(QStringLiteral("system_bus_socket"));
        const QByteArray config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>unix:path=" +
            socket.toLocal8Bit() +
            "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy user=\"root\">\n"
            "    <allow own=\"org.fedoraproject.FirewallD1\"/>\n"
            "    <allow own=\"org.fedoraproject.FirewallD1.config\"/>\n"
            "    <allow send_destination=\"org.fedoraproject.FirewallD1\"/>\n"
            "    <allow send_destination=\"org.fedoraproject.FirewallD1.config\"/>\n"
            "  </policy>\n"
            "  <policy context=\"default\">\n"
            "    <deny own=\"*\"/>\n"
            "    <deny send_type=\"method_call\"/>\n"
            "    <allow send_type=\"signal\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
            "    <allow receive_type=\"method_call\"/>\n"
            "    <allow receive_type=\"method_return\"/>\n"
            "    <allow receive_type=\"error\"/>\n"
            "    <allow receive_type=\"signal\"/>\n"
            "    <allow send_destination=\"org.freedesktop.DBus\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
        QFile conf(FDir.filePath(QStringLiteral("bus.conf")));
        if (!conf.open(QIODevice::WriteOnly) || conf.write(config) != config.size())
            return QStringLiteral("cannot write ") + conf.fileName();
        conf.close();
        FPid = SpawnLogged("/usr/bin/dbus-daemon",
                           {"dbus-daemon", "--config-file=" + conf.fileName().toStdString(), "--nofork",
                            "--nopidfile", "--nosyslog"},
                           LogPath().toStdString());
        if (FPid < 0) return QStringLiteral("cannot start dbus-daemon (package dbus-daemon)");
        const std::string path = socket.toStdString();
        const bool up = WaitFor([&] { return ChildExited(FPid) || Accepts(path); }, 10000);
        if (FPid < 0) return QStringLiteral("dbus-daemon ended at start:\n") + ReadLogFile(LogPath());
        if (!up) {
            StopChild(FPid, 5000);
            return QStringLiteral("dbus-daemon does not accept connections:\n") + ReadLogFile(LogPath());
        }
        FAddress = QStringLiteral("unix:path=") + socket;
        return {};
    }

    QString Address() const { return FAddress; }

private:
    QString LogPath() const { return FDir.filePath(QStringLiteral("dbus-daemon.log")); }

    QTemporaryDir FDir;
    QString FAddress;
    pid_t FPid = -1;
};

struct TRun {
    int ExitCode = -1;  // -1: did not finish
    QString Output;
};

// firewall-cmd with args on the bus of DBUS_SYSTEM_BUS_ADDRESS (inherited).
TRun FirewallCmd(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/firewall-cmd"), args);
    TRun run;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.Output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() == QProcess::NormalExit) run.ExitCode = p.exitCode();
    return run;
}

// Debian's firewalld in the foreground, its system configuration a copy of /etc/firewalld
// in a temporary folder (nothing of the machine's is written), its default one
// /usr/lib/firewalld, its log in that folder.
class TFirewalld {
public:
    ~TFirewalld() { Stop(); }

    // Empty once firewall-cmd --state says it runs; else why not (its log included).
    QString Start()
    {
        if (!FDir.isValid()) return QStringLiteral("no temporary folder for firewalld");
        if (::access("/usr/sbin/firewalld", X_OK) != 0)
            return QStringLiteral("firewalld is not installed (tools/install-deps)");
        const std::filesystem::path config = FDir.filePath(QStringLiteral("etc")).toStdString();
        std::error_code error;
        std::filesystem::create_directory(config, error);
        if (std::filesystem::exists("/etc/firewalld"))
            std::filesystem::copy("/etc/firewalld", config, std::filesystem::copy_options::recursive, error);
        if (error)
            return QStringLiteral("cannot copy /etc/firewalld: ") + QString::fromStdString(error.message());
        // firewalld makes /run/firewalld on the machine whatever its options; it goes again
        // at Stop when it was not there before.
        FMadeRunDir = !std::filesystem::exists("/run/firewalld");
        FPid = SpawnLogged("/usr/sbin/firewalld",
                           {"firewalld", "--nofork", "--nopid", "--system-config", config.string(),
                            "--log-target", "console"},
                           LogPath().toStdString());
        if (FPid < 0) return QStringLiteral("cannot start firewalld");
        TRun state;
        const bool up = WaitFor(
            [&] {
                if (ChildExited(FPid)) return true;
                state = FirewallCmd({QStringLiteral("--state")});
                return state.ExitCode == 0;
            },
            30000);
        if (FPid < 0) return QStringLiteral("firewalld ended at start:\n") + Log();
        if (!up) {
            Stop();
            return QStringLiteral("firewalld does not answer (firewall-cmd --state: %1):\n%2")
                .arg(state.Output, Log());
        }
        return {};
    }

    void Stop()
    {
        StopChild(FPid, 10000);
        std::error_code error;
        if (FMadeRunDir && std::filesystem::is_empty("/run/firewalld", error))
            std::filesystem::remove("/run/firewalld", error);
        FMadeRunDir = false;
    }
    QString Log() const { return ReadLogFile(LogPath()); }

private:
    QString LogPath() const { return FDir.filePath(QStringLiteral("firewalld.log")); }
    bool FMadeRunDir = false;

    QTemporaryDir FDir;
    pid_t FPid = -1;
};

// One bus for the whole process, up until it exits: Qt connects to the system bus once per
// process and keeps that connection, so the address is set before the first Qt D-Bus use
// and stays valid for every test (in any order, repeated or not).
class FirewallIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const std::unique_ptr<TPrivateSystemBus> bus = [] {
            auto b = std::make_unique<TPrivateSystemBus>();
            FBusProblem = b->Start();
            if (FBusProblem.isEmpty()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", b->Address().toLocal8Bit());
            return b;
        }();
    }

    void SetUp() override { FLog = std::make_unique<TFirewallLog>(); }
    void TearDown() override { FLog.reset(); }

    std::unique_ptr<TFirewallLog> FLog;

    static QString FBusProblem;
};
QString FirewallIntegration::FBusProblem;

TEST_F(FirewallIntegration, OpensThePortInTheDefaultZoneAtRuntimeOnly)
{
    ASSERT_TRUE(PrivateNetworkProblem().isEmpty()) << PrivateNetworkProblem().toStdString();
    ASSERT_TRUE(FBusProblem.isEmpty()) << FBusProblem.toStdString();
    TFirewalld firewalld;
    const QString started = firewalld.Start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const TRun zone = FirewallCmd({QStringLiteral("--get-default-zone")});
    ASSERT_EQ(zone.ExitCode, 0) << zone.Output.toStdString();
    const TRun before = FirewallCmd({QStringLiteral("--list-ports")});
    ASSERT_EQ(before.ExitCode, 0) << before.Output.toStdString();
    ASSERT_FALSE(before.Output.split(QLatin1Char(' ')).contains(QStringLiteral("8099/tcp")));

    QElapsedTimer t;
    t.start();
    AddFirewallException(QStringLiteral("orvanta"), QStringLiteral("/usr/bin/orvanta"), kPort);
    RecordProperty("add_ms", int(t.elapsed()));

    EXPECT_EQ(
        FLog->Lines,
        QStringList{QStringLiteral("firewall: TCP port 8099 opened in zone %1 for orvanta").arg(zone.Output)})
        << firewalld.Log().toStdString();
    const TRun runtime = FirewallCmd({QStringLiteral("--list-ports")});
    ASSERT_EQ(runtime.ExitCode, 0) << runtime.Output.toStdString();
    EXPECT_TRUE(runtime.Output.split(QLatin1Char(' ')).contains(QStringLiteral("8099/tcp")))
        << runtime.Output.toStdString();
    const TRun permanent = FirewallCmd({QStringLiteral("--permanent"), QStringLiteral("--list-ports")});
    ASSERT_EQ(permanent.ExitCode, 0) << permanent.Output.toStdString();
    EXPECT_FALSE(permanent.Output.split(QLatin1Char(' ')).contains(QStringLiteral("8099/tcp")))
        << permanent.Output.toStdString();
    firewalld.Stop();
}

TEST_F(FirewallIntegration, WithoutFirewalldOnTheBusOnlyLogs)
{
    ASSERT_TRUE(PrivateNetworkProblem().isEmpty()) << PrivateNetworkProblem().toStdString();
    ASSERT_TRUE(FBusProblem.isEmpty()) << FBusProblem.toStdString();
    QElapsedTimer t;
    t.start();
    AddFirewallException(QStringLiteral("orvanta"), QStringLiteral("/usr/bin/orvanta"), kPort);
    RecordProperty("no_firewall_ms", int(t.elapsed()));
    ASSERT_EQ(FLog->Lines.size(), 1);
    EXPECT_TRUE(FLog->Lines.front().startsWith(QStringLiteral("firewall: no firewall is managed here")))
        << FLog->Lines.front().toStdString();
    EXPECT_TRUE(FLog->Lines.front().contains(QStringLiteral("TCP port 8099")));
}
}  // namespace
