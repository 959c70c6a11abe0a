/*
 * Builds a small internet of three network namespaces joined by virtual cables: the test process
 * as LAN host, a router with nftables NAT and an IGD, and an outside host whose TCP services run
 * on threads here. Start() sets all this up with ip and nft and opens the web service on port 80;
 * SetOutside() opens, changes or closes other ports. Accept() serves a connection itself or hands
 * it to a Relay() thread, which connects back to the router's public address. TState holds the
 * shared state, with a Mutex for what those threads record.
 */
#include "RouterNetwork.h"

#include "PrivateNetwork.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
constexpr char kPublic[] = "44.1.0.1";
constexpr char kWan[] = "44.1.0.2";
constexpr int kHeadLimit = 16 * 1024;
// ReadHead() applies this to the whole head, SendAll() and the connect in Relay() to each single
// wait.
constexpr int kIoTimeoutMs = 5000;
constexpr auto kRelayLimit = std::chrono::seconds(30);

// The router's filter and NAT: the chains miniupnpd fills (forward_upnp, prerouting_upnp,
// postrouting_upnp), masquerade out of rwan, and the LAN's way to the public address sent on
// to the WAN host, so that the outside answers for it.
constexpr char kRuleset[] =
    "table inet miniupnpd {\n"
    "  chain forward {\n"
    "    type filter hook forward priority 0; policy drop;\n"
    "    ct state established,related accept\n"
    "    iifname \"rlan\" accept\n"
    "    jump forward_upnp\n"
    "  }\n"
    "  chain forward_upnp {\n"
    "  }\n"
    "  chain prerouting {\n"
    "    type nat hook prerouting priority -100; policy accept;\n"
    "    iifname \"rlan\" ip daddr 44.1.0.1 tcp dport != 5555 dnat ip to 44.1.0.2\n"
    "    jump prerouting_upnp\n"
    "  }\n"
    "  chain postrouting {\n"
    "    type nat hook postrouting priority 100; policy accept;\n"
    "    jump postrouting_upnp\n"
    "    oifname \"rwan\" masquerade\n"
    "  }\n"
    "  chain prerouting_upnp {\n"
    "  }\n"
    "  chain postrouting_upnp {\n"
    "  }\n"
    "}\n";

// Runs a program (found on PATH) in the namespace nsFd (-1: the caller's), its output, both
// streams, into *output; true when it exited with 0.
bool Run(int nsFd, std::vector<std::string> args, QString* output)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // O_CLOEXEC keeps the pipe out of the child except for the copies on its descriptors 1 and 2.
    // A stray write end in another process would hold back the end of file.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    int rc = -1;
    // A child inherits the namespace of the thread that spawns it, so the spawn has to happen on
    // the thread that entered nsFd.
    const auto spawn = [&] { rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ); };
    const bool entered = nsFd < 0 ? (spawn(), true) : RunInNetworkNamespace(nsFd, spawn);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so read returns 0 once the child's side is closed,
    // or at once if no child was started. The output is drained before waitpid because a child
    // blocked on a full pipe would never exit.
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<int>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    if (output) *output = QString::fromLocal8Bit(text);
    if (!entered || rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh network namespace, held by the returned fd (-1 when it could not be made).
int NewNamespace()
{
    // unshare moves only this short-lived thread, and the open descriptor keeps the namespace
    // alive after it. The path has to be thread-self, since /proc/self would give the main
    // thread's namespace.
    int fd = -1;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) == 0) fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    }).join();
    return fd;
}

sockaddr_in Ipv4(const char* address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// A receiver that takes nothing for 5 seconds makes this return false, possibly with part of the
// data sent. A size of 0 succeeds at once.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The request head (up to the empty line), bounded in size and time; empty when none came.
QByteArray ReadHead(int fd)
{
    QByteArray head;
    char buffer[2048];
    // One deadline for the whole head, so a client that sends a byte now and then cannot stretch
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    // Bare LF line ends are accepted too. The last read may go up to 2047 bytes over the limit or
    // bring bytes of a body, and whatever came before a timeout or a close is returned as it is.
    while (head.size() < kHeadLimit && !head.contains("\r\n\r\n") && !head.contains("\n\n")) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        head.append(buffer, static_cast<int>(n));
    }
    return head;
}

// The shutdown ends only the sending side; closing the descriptor is left to the caller.
void Answer(int fd, const QByteArray& status, const QByteArray& type, const QByteArray& body)
{
    const QByteArray reply = "HTTP/1.0 " + status + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    SendAll(fd, reply.constData(), static_cast<size_t>(reply.size()));
    ::shutdown(fd, SHUT_WR);
}

// Nobody reads the value back, so the eventfd stays readable and one call wakes every poll that
// watches it, now or later.
void Signal(int eventFd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}
}  // namespace

// setns changes only the calling thread, so a temporary thread enters and the caller stays where
// it was. Sockets and child processes made in what keep the namespace after that thread has ended.
// The join lets what use the caller's locals, but errno is per thread and has to be saved inside.
// If the namespace cannot be entered, what is not called.
bool RunInNetworkNamespace(int nsFd, const std::function<void()>& what)
{
    bool entered = false;
    std::thread([&] {
        entered = ::setns(nsFd, CLONE_NEWNET) == 0;
        if (entered) what();
    }).join();
    return entered;
}

struct TRouterNetwork::TState {
    // One open outside port and the thread that accepts on it. How is atomic because SetOutside()
    // may change it while that thread reads it.
    struct TListener {
        int Port = 0;
        int Fd = -1;
        int WakeFd = -1;
        std::atomic<TOutside> How{TOutside::Closed};
        std::thread Thread;
    };

    int RouterNs = -1;
    int WanNs = -1;
    int StopFd = -1;  // ends the relays
    // Set before the setup is complete, so that Stop() also clears a network built halfway.
    bool Started = false;
    bool LanCable = false;  // lan1 is in this process's namespace
    QTemporaryDir Dir;
    std::unique_ptr<TMiniUpnpd> Igd;
    std::map<int, std::unique_ptr<TListener>> Listeners;  // the test's thread only
    std::atomic<TWhatIsMyIp> WhatIsMyIp{TWhatIsMyIp::Answer};

    mutable std::mutex Mutex;  // the counters and the relays
    std::map<QString, int> RequestsByPath;
    std::map<int, int> ConnectionsByPort;
    QString UserAgent;
    // Finished relays stay here too, until Stop() joins them.
    std::vector<std::thread> Relays;

    // Runs in the namespace; on failure, what failed with its output.
    QString Step(int nsFd, std::vector<std::string> args)
    {
        QString output;
        if (Run(nsFd, args, &output)) return {};
        QString command;
        for (const std::string& a : args) command += QString::fromStdString(a) + QLatin1Char(' ');
        return QStringLiteral("`%1` failed: %2").arg(command.trimmed(), output.trimmed());
    }

    QString Listen(int port, TOutside how)
    {
        auto listener = std::make_unique<TListener>();
        listener->Port = port;
        listener->How = how;
        int error = 0;
        // A socket belongs to the namespace it was created in, so only its creation has to happen
        // there; Accept() then uses it from an ordinary thread.
        const bool entered = RunInNetworkNamespace(WanNs, [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const sockaddr_in a = Ipv4(kWan, port);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                ::listen(fd, 16) == 0) {
                listener->Fd = fd;
            } else {
                error = errno;
                if (fd >= 0) ::close(fd);
            }
        });
        if (!entered) return QStringLiteral("cannot enter the WAN namespace");
        if (listener->Fd < 0)
            return QStringLiteral("cannot listen on %1:%2: %3")
                .arg(QString::fromLatin1(kWan))
                .arg(port)
                .arg(QString::fromLocal8Bit(std::strerror(error)));
        listener->WakeFd = ::eventfd(0, EFD_CLOEXEC);
        // The unique_ptr is moved into the map next, but the object stays where it is, so the
        // thread's reference remains valid.
        TListener* l = listener.get();
        listener->Thread = std::thread([this, l] { Accept(*l); });
        Listeners[port] = std::move(listener);
        return {};
    }

    // The order matters: wake the thread, wait for it, then close the descriptors it polls. The
    // join can take seconds while the thread is reading a slow client's head. Relays already
    // started from this port run on until Stop(). A port without a listener is ignored.
    void Close(int port)
    {
        const auto it = Listeners.find(port);
        if (it == Listeners.end()) return;
        Signal(it->second->WakeFd);
        it->second->Thread.join();
        ::close(it->second->Fd);
        ::close(it->second->WakeFd);
        Listeners.erase(it);
    }

    void Accept(TListener& l)
    {
        for (;;) {
            pollfd p[2] = {{l.Fd, POLLIN, 0}, {l.WakeFd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents != 0) return;
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int c = ::accept4(l.Fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
            if (c < 0) continue;
            {
                std::lock_guard lock(Mutex);
                // Counted before anything is served, so a client that has an answer is already in
                // Connections().
                ++ConnectionsByPort[l.Port];
            }
            // Port 80 is the web service whatever How says. It and the other page are handled on
            // this thread, one client after another; a relay can last much longer and gets a
            // thread of its own.
            if (l.Port == 80) {
                ServeWeb(c, peer);
            } else if (l.How == TOutside::OtherPage) {
                ReadHead(c);
                Answer(c, "200 OK", "text/html", "<html><body>Router login</body></html>");
                ::close(c);
            } else {
                std::lock_guard lock(Mutex);
                Relays.emplace_back([this, c, port = l.Port] { Relay(c, port); });
            }
        }
    }

    void ServeWeb(int c, const sockaddr_in& peer)
    {
        const QByteArray head = ReadHead(c);
        const QList<QByteArray> lines = head.split('\n');
        // Example: "GET /ip?x=1 HTTP/1.1" gives GET and /ip?x=1, and cutting the query leaves /ip.
        // value() returns an empty array for a missing part, so an empty head needs no check and
        // ends in the 405 answer, counted under an empty path.
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        QByteArray path = request.value(1);
        if (path.contains('?')) path.truncate(path.indexOf('?'));
        // The 11 below is the length of "user-agent:". A request without that header leaves this
        // empty, which replaces the agent of the request before.
        QString agent;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:")) agent = QString::fromUtf8(line.mid(11).trimmed());
        {
            std::lock_guard lock(Mutex);
            ++RequestsByPath[QString::fromUtf8(path)];
            UserAgent = agent;
        }
        if (request.value(0) != "GET") {
            Answer(c, "405 Method Not Allowed", "text/plain", "GET only\n");
        } else if (path == "/ip") {
            if (WhatIsMyIp == TWhatIsMyIp::Answer) {
                // This is the address after the router's masquerading, so a LAN client reads the
                // public address here.
                char address[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
                Answer(c, "200 OK", "text/plain", QByteArray(address));
            }
        } else if (path == "/go/licenses/test.htm") {
            Answer(c, "200 OK", "text/html", "<html><body>Internet connection OK</body></html>");
        } else {
            Answer(c, "404 Not Found", "text/plain", "not found\n");
        }
        ::close(c);
    }

    // Copies the client's connection to and from 44.1.0.1:port, made from the WAN side.
    void Relay(int client, int port)
    {
        // Made in the WAN namespace so that the connect comes in on the router's rwan side.
        // Example: the LAN connects to public port 8099, the router's rule for rlan sends it to
        // the outside host, Accept() starts this relay, and its own connect to public port 8099 is
        // passed on to the LAN host if miniupnpd has mapped that port.
        int server = -1;
        RunInNetworkNamespace(
            WanNs, [&] { server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); });
        bool connected = false;
        if (server >= 0) {
            const sockaddr_in a = Ipv4(kPublic, port);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                connected = true;
            } else if (errno == EINPROGRESS) {
                // The socket becomes writable on success and on refusal alike, so SO_ERROR has to
                // tell which it was.
                pollfd p{server, POLLOUT, 0};
                int error = 0;
                socklen_t size = sizeof error;
                connected = ::poll(&p, 1, kIoTimeoutMs) == 1 &&
                            ::getsockopt(server, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + kRelayLimit;
        // Without a connection both are false, the loop is skipped and the client is closed at
        // once.
        bool fromClient = connected;  // each direction open until its sender closes
        bool fromServer = connected;
        char buffer[16 * 1024];
        while ((fromClient || fromServer) && std::chrono::steady_clock::now() < deadline) {
            // A finished direction asks for no input, otherwise its end of file would make poll
            // return again and again. The wait of 500 ms lets the deadline be checked while nobody
            // sends.
            pollfd p[3] = {{client, static_cast<short>(fromClient ? POLLIN : 0), 0},
                           {server, static_cast<short>(fromServer ? POLLIN : 0), 0},
                           {StopFd, POLLIN, 0}};
            if (::poll(p, 3, 500) < 0 && errno != EINTR) break;
            if (p[2].revents != 0) break;
            bool failed = false;
            for (int i = 0; i < 2 && !failed; ++i) {
                if (p[i].revents == 0) continue;
                const int from = i == 0 ? client : server;
                const int to = i == 0 ? server : client;
                const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                // An end of file is passed on as a shutdown while the other direction goes on: a
                // client may close its sending side after the request and still get the whole
                // reply. An error ends both.
                if (n > 0) {
                    failed = !SendAll(to, buffer, static_cast<size_t>(n));
                } else {
                    ::shutdown(to, SHUT_WR);
                    (i == 0 ? fromClient : fromServer) = false;
                    failed = n < 0;
                }
            }
            if (failed) break;
        }
        if (server >= 0) ::close(server);
        ::close(client);
    }
};

TRouterNetwork::TRouterNetwork() : FState(std::make_unique<TState>()) {}

TRouterNetwork::~TRouterNetwork()
{
    Stop();
}

QString TRouterNetwork::Start()
{
    TState& s = *FState;
    if (s.Started) return {};
    if (!PrivateNetworkProblem().isEmpty())
        return QStringLiteral("the router network needs the test's private network: ") +
               PrivateNetworkProblem();
    if (!s.Dir.isValid()) return QStringLiteral("no temporary folder for the router network");
    s.RouterNs = NewNamespace();
    s.WanNs = NewNamespace();
    s.StopFd = ::eventfd(0, EFD_CLOEXEC);
    s.Started = true;
    if (s.RouterNs < 0 || s.WanNs < 0) {
        Stop();
        return QStringLiteral("cannot create the router's and the WAN's network namespaces (runs as root?)");
    }
    const std::string self = std::to_string(::getpid());
    // A path such as /proc/1234/fd/7, by which the ip process reaches a descriptor of this process
    // that it does not inherit.
    const std::string wanNs = "/proc/" + self + "/fd/" + std::to_string(s.WanNs);
    const std::string rulesPath = s.Dir.filePath(QStringLiteral("router.nft")).toStdString();
    {
        // The block closes the file, and so writes out its buffer, before nft reads it.
        QFile rules(QString::fromStdString(rulesPath));
        if (!rules.open(QIODevice::WriteOnly) ||
            rules.write(kRuleset) != static_cast<qint64>(std::strlen(kRuleset))) {
            Stop();
            return QStringLiteral("cannot write the router's nftables rules");
        }
    }
    const int r = s.RouterNs;
    const int w = s.WanNs;
    QString problem;
    // Keeps the first failure and skips the steps after it, so the calls below need no checks of
    // their own.
    const auto step = [&](int ns, std::vector<std::string> args) {
        if (problem.isEmpty()) problem = s.Step(ns, std::move(args));
    };
    // The router makes both cables: lan1 goes to this process (the main thread's namespace
    // is the LAN host), wwan to the WAN namespace.
    step(r, {"ip", "link", "set", "lo", "up"});
    step(r, {"ip", "link", "add", "rlan", "type", "veth", "peer", "name", "lan1"});
    step(r, {"ip", "link", "set", "lan1", "netns", self});
    // Only a lan1 that has reached this namespace needs deleting in Stop(); before that it goes
    // with the router's namespace.
    s.LanCable = problem.isEmpty();
    step(r, {"ip", "link", "add", "rwan", "type", "veth", "peer", "name", "wwan"});
    step(r, {"ip", "link", "set", "wwan", "netns", wanNs});
    step(r, {"ip", "addr", "add", "10.78.0.1/24", "dev", "rlan"});
    step(r, {"ip", "link", "set", "rlan", "multicast", "on", "up"});
    step(r, {"ip", "addr", "add", "44.1.0.1/24", "dev", "rwan"});
    step(r, {"ip", "link", "set", "rwan", "up"});
    step(r, {"ip", "route", "add", "default", "via", kWan, "dev", "rwan"});
    step(r, {"nft", "-f", rulesPath});
    step(w, {"ip", "link", "set", "lo", "up"});
    // Set after the move, because an interface loses its addresses when it changes namespace.
    step(w, {"ip", "addr", "add", "44.1.0.2/24", "dev", "wwan"});
    step(w, {"ip", "link", "set", "wwan", "up"});
    step(-1, {"ip", "addr", "add", "10.78.0.2/24", "dev", "lan1"});
    step(-1, {"ip", "link", "set", "lan1", "multicast", "on", "up"});
    step(-1, {"ip", "route", "add", "default", "via", "10.78.0.1", "dev", "lan1"});
    if (problem.isEmpty()) {
        bool forwarding = false;
        // /proc/sys/net shows the namespace of the thread that opens it, so the file has to be
        // opened inside the router's.
        RunInNetworkNamespace(r, [&] {
            const int fd = ::open("/proc/sys/net/ipv4/ip_forward", O_WRONLY | O_CLOEXEC);
            forwarding = fd >= 0 && ::write(fd, "1\n", 2) == 2;
            if (fd >= 0) ::close(fd);
        });
        if (!forwarding) problem = QStringLiteral("cannot switch on the router's IPv4 forwarding");
    }
    if (problem.isEmpty()) problem = s.Listen(80, TOutside::Closed);
    if (!problem.isEmpty()) {
        Stop();
        return problem;
    }
    return {};
}

// The listeners are joined first, so that no new relay can appear; then one signal on StopFd ends
// the relays, and they are joined before the descriptors go.
void TRouterNetwork::Stop()
{
    TState& s = *FState;
    if (!s.Started) return;
    StopIgd();
    while (!s.Listeners.empty()) s.Close(s.Listeners.begin()->first);
    if (s.StopFd >= 0) Signal(s.StopFd);
    std::vector<std::thread> relays;
    {
        std::lock_guard lock(s.Mutex);
        relays.swap(s.Relays);
    }
    for (std::thread& t : relays) t.join();
    // Goes before RouterNs is closed, as its options hold that descriptor.
    s.Igd.reset();
    // The namespaces end with their last fd, but the kernel takes them down later: lan1 (and
    // with it rlan and the default route) goes now, so that a next network can be built at once.
    if (s.LanCable) Run(-1, {"ip", "link", "del", "lan1"}, nullptr);
    s.LanCable = false;
    for (int* fd : {&s.RouterNs, &s.WanNs, &s.StopFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // The counters, the last user agent and the WhatIsMyIp setting are kept, so a network started
    // again goes on with them.
    s.Started = false;
}

QString TRouterNetwork::StartIgd()
{
    TState& s = *FState;
    if (!s.Started || s.RouterNs < 0) return QStringLiteral("the router network is not started");
    // Made once per started network and kept by StopIgd(), so a restart uses the same object and
    // IgdLog() can still ask it. Stop() drops it, as the next network has a new namespace.
    if (!s.Igd) {
        TMiniUpnpdOptions options;
        options.HttpPort = IgdHttpPort();
        options.ExtIfname = QStringLiteral("rwan");
        options.ListeningIp = QStringLiteral("rlan");
        options.Address = RouterLanAddress();
        options.AllowRange = QStringLiteral("10.78.0.0/24");
        // These names have to match the table and chains in kRuleset, and Mappings() reads
        // prerouting_upnp.
        options.ExtraConfig = {QStringLiteral("upnp_table_name=miniupnpd"),
                               QStringLiteral("upnp_nat_table_name=miniupnpd"),
                               QStringLiteral("upnp_forward_chain=forward_upnp"),
                               QStringLiteral("upnp_nat_chain=prerouting_upnp"),
                               QStringLiteral("upnp_nat_postrouting_chain=postrouting_upnp")};
        options.NetNsFd = s.RouterNs;
        s.Igd = std::make_unique<TMiniUpnpd>(options);
    }
    return s.Igd->Start();
}

void TRouterNetwork::StopIgd()
{
    if (FState->Igd) FState->Igd->Stop();
}

bool TRouterNetwork::IgdRunning() const
{
    return FState->Igd && FState->Igd->Running();
}

QString TRouterNetwork::IgdLog() const
{
    return FState->Igd ? FState->Igd->Log() : QString();
}

// Also empty when the network is not started or nft fails, so an empty list alone does not prove
// that nothing is mapped.
QStringList TRouterNetwork::Mappings() const
{
    QStringList mappings;
    if (FState->RouterNs < 0) return mappings;
    QString listing;
    if (!Run(FState->RouterNs, {"nft", "list", "chain", "inet", "miniupnpd", "prerouting_upnp"}, &listing))
        return mappings;
    // e.g. iif "rwan" @nh,72,8 0x6 th dport 8099 dnat ip to 10.78.0.2:8099
    static const QRegularExpression rule(
        QStringLiteral(R"((?:@nh,72,8 (0x6|0x11)|(tcp|udp)) .*dport (\d+) dnat (?:ip )?to ([0-9.]+):(\d+))"));
    // For the example above the groups are 0x6, 8099, the LAN host's address and 8099, which gives
    // "TCP 8099" followed by that address and port. Lines that are no mapping rule do not match
    // and are skipped.
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = rule.match(line);
        if (!m.hasMatch()) continue;
        const bool udp = m.captured(1) == QLatin1String("0x11") || m.captured(2) == QLatin1String("udp");
        mappings << QStringLiteral("%1 %2 %3:%4")
                        .arg(udp ? QStringLiteral("UDP") : QStringLiteral("TCP"), m.captured(3),
                             m.captured(4), m.captured(5));
    }
    return mappings;
}

QString TRouterNetwork::SetOutside(int port, TOutside how)
{
    TState& s = *FState;
    if (!s.Started) return QStringLiteral("the router network is not started");
    if (port == 80 || port <= 0 || port > 65535)
        return QStringLiteral("not a port for SetOutside: %1").arg(port);
    if (how == TOutside::Closed) {
        s.Close(port);
        return {};
    }
    const auto it = s.Listeners.find(port);
    // An open port keeps its listener; the new behaviour holds for connections accepted from now
    // on.
    if (it != s.Listeners.end()) {
        it->second->How = how;
        return {};
    }
    return s.Listen(port, how);
}

void TRouterNetwork::SetWhatIsMyIp(TWhatIsMyIp how)
{
    FState->WhatIsMyIp = how;
}

// Give the path without a query, as ServeWeb() cuts it off. Requests answered with 404 or 405
// count too.
int TRouterNetwork::Requests(const QString& path) const
{
    std::lock_guard lock(FState->Mutex);
    const auto it = FState->RequestsByPath.find(path);
    return it == FState->RequestsByPath.end() ? 0 : it->second;
}

int TRouterNetwork::Connections(int port) const
{
    std::lock_guard lock(FState->Mutex);
    const auto it = FState->ConnectionsByPort.find(port);
    return it == FState->ConnectionsByPort.end() ? 0 : it->second;
}

QString TRouterNetwork::LastUserAgent() const
{
    std::lock_guard lock(FState->Mutex);
    return FState->UserAgent;
}
