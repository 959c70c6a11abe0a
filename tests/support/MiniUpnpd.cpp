/*
 * Runs a real miniupnpd as a test router. Start writes a configuration into the temporary folder,
 * spawns the daemon, if asked in another network namespace, and waits until its HTTP port accepts
 * connections. The configuration, lease file, PID file and log all live in that folder. FPid ties
 * the calls together: it is positive while a daemon is held, and Stop, which the destructor also
 * calls, ends that daemon.
 */
#include "MiniUpnpd.h"

#include "ChildProcess.h"
#include "RouterNetwork.h"
#include "Wait.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {
constexpr char kProgram[] = "/usr/sbin/miniupnpd";
constexpr char kUuid[] = "4f7a2c1e-93b6-4d58-a0e1-7c2b9d3e6f10";

// True when something accepts a TCP connection at address:port.
bool Accepts(const char* address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TMiniUpnpd::TMiniUpnpd(int httpPort)
{
    FOptions.HttpPort = httpPort;
}

TMiniUpnpd::TMiniUpnpd(TMiniUpnpdOptions options) : FOptions(std::move(options)) {}

TMiniUpnpd::~TMiniUpnpd()
{
    Stop();
}

QString TMiniUpnpd::Address() const
{
    return FOptions.Address;
}

QString TMiniUpnpd::UniqueDeviceName() const
{
    return QStringLiteral("uuid:") + QString::fromLatin1(kUuid);
}

QString TMiniUpnpd::FriendlyName() const
{
    return QStringLiteral("Orvanta test router");
}

QString TMiniUpnpd::PresentationURL() const
{
    return QStringLiteral("http://%1:%2/").arg(Address()).arg(FOptions.HttpPort);
}

QString TMiniUpnpd::ConfigPath() const
{
    return FDir.filePath(QStringLiteral("miniupnpd.conf"));
}

QString TMiniUpnpd::LeaseFilePath() const
{
    return FDir.filePath(QStringLiteral("leases"));
}

QString TMiniUpnpd::Log() const
{
    return ReadLogFile(FDir.filePath(QStringLiteral("miniupnpd.log")));
}

// Returns an empty string on success, also when the daemon already runs, and otherwise the reason
// as text, with the daemon's log once it has been spawned.
QString TMiniUpnpd::Start()
{
    if (FPid > 0) return {};
    if (!FDir.isValid()) return QStringLiteral("no temporary folder for miniupnpd");
    if (::access(kProgram, X_OK) != 0)
        return QStringLiteral("miniupnpd is not installed (tools/install-deps)");
    // secure_mode: a client maps ports to its own address only. No STUN: nothing leaves
    // the private network; a reserved outside address is therefore taken as it is.
    QByteArray config;
    // miniupnpd takes the first permission rule that matches. Port 8080 for a client in AllowRange
    // meets the allow line; port 80, or a client outside the range, falls through to the final
    // deny.
    for (const QByteArray& line :
         {"ext_ifname=" + FOptions.ExtIfname.toLatin1(), "listening_ip=" + FOptions.ListeningIp.toLatin1(),
          "http_port=" + QByteArray::number(FOptions.HttpPort), QByteArray("enable_upnp=yes"),
          QByteArray("enable_natpmp=no"), QByteArray("ext_perform_stun=no"), QByteArray("secure_mode=yes"),
          QByteArray("system_uptime=yes"), "uuid=" + QByteArray(kUuid),
          "friendly_name=" + FriendlyName().toUtf8(), "presentation_url=" + PresentationURL().toUtf8(),
          "lease_file=" + LeaseFilePath().toLocal8Bit(),
          "allow 1024-65535 " + FOptions.AllowRange.toLatin1() + " 1024-65535",
          QByteArray("deny 0-65535 0.0.0.0/0 0-65535")})
        config += line + '\n';
    for (const QString& line : FOptions.ExtraConfig) config += line.toUtf8() + '\n';
    QFile conf(ConfigPath());
    if (!conf.open(QIODevice::WriteOnly) || conf.write(config) != config.size())
        return QStringLiteral("cannot write ") + ConfigPath();
    // QFile buffers its writes; closing flushes them, so the daemon reads a complete file.
    conf.close();

    const std::string confPath = ConfigPath().toStdString();
    const std::string pidPath = FDir.filePath(QStringLiteral("miniupnpd.pid")).toStdString();
    const std::string logPath = FDir.filePath(QStringLiteral("miniupnpd.log")).toStdString();
    pid_t pid = -1;
    const auto spawn = [&] {
        // With -d miniupnpd stays in the foreground, so the spawned PID remains the daemon's own
        // and its messages reach the log.
        pid = SpawnLogged(kProgram, {kProgram, "-d", "-f", confPath, "-P", pidPath}, logPath);
    };
    // The child inherits the namespace of the thread that spawns it.
    const bool inNamespace =
        FOptions.NetNsFd < 0 ? (spawn(), true) : RunInNetworkNamespace(FOptions.NetNsFd, spawn);
    if (!inNamespace) return QStringLiteral("cannot enter the network namespace of miniupnpd");
    if (pid < 0) return QStringLiteral("cannot start miniupnpd");
    FPid = pid;

    const std::string address = FOptions.Address.toStdString();
    bool exited = false;
    const bool up = WaitFor(
        [&] {
            int status = 0;
            // A daemon that dies at once, for example on a bad configuration line, ends the wait
            // early instead of using up the 10 seconds. This call also reaps it.
            if (waitpid(FPid, &status, WNOHANG) == FPid) exited = true;
            return exited || Accepts(address.c_str(), FOptions.HttpPort);
        },
        10000);
    if (exited) {
        // Already reaped above, so Stop must not signal this PID.
        FPid = -1;
        return QStringLiteral("miniupnpd ended at start:\n") + Log();
    }
    if (!up) {
        // Stopping first lets the log include what the daemon writes while it ends.
        Stop();
        return QStringLiteral("miniupnpd does not answer on its HTTP port:\n") + Log();
    }
    return {};
}

void TMiniUpnpd::Stop()
{
    // Allows 5 seconds after SIGTERM. FPid is -1 afterwards, so a repeated Stop does nothing and
    // Start can launch a new daemon.
    StopChild(FPid, 5000);
}
