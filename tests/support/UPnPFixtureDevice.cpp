/*
 * A background thread plays a UPnP root device: it answers multicast searches over UDP and hands
 * out an XML description over TCP. Start opens the HTTP socket first, because the port the kernel
 * picks goes into the LOCATION of the search answers, and starts the thread last. Run then polls
 * the sockets and passes the work to AnswerSearch and Serve, one event at a time. The two counters
 * are atomic since the test reads them from its own thread. Stop wakes Run through a pipe and
 * joins it before closing the descriptors, so Run never polls a closed one.
 */
#include "UPnPFixtureDevice.h"

#include "PrivateNetwork.h"
#include "net/UPnPDescription.h"

#include <QByteArrayList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr int kSsdpPort = 1900;
constexpr char kSsdpGroup[] = "239.255.255.250";

// Reads errno, so Start builds this text before it calls Stop(), whose close calls could overwrite
// the value.
QString Errno(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The reset to -1 makes a repeated call, or one on a descriptor that was not opened, do nothing;
// Stop relies on this after a Start that failed halfway.
void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

sockaddr_in IPv4(const QString& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
    return a;
}

QByteArray Escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The value of a header of an SSDP request, trimmed; empty when missing.
QByteArray Header(const QByteArray& request, const QByteArray& name)
{
    // Splitting at the line feed leaves the carriage return, which trimmed() removes. The first
    // colon divides the line, so "ST: ssdp:all" gives "ssdp:all".
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

void SendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // A send may take just a part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return; SIGPIPE would end the test process.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
    }
}
}  // namespace

TUPnPFixtureDevice::TUPnPFixtureDevice(int n, TUPnPFixtureProperties properties, TUPnPFixtureAnswer answer)
    : FN(n), FProperties(std::move(properties)), FAnswer(answer)
{
}

// Destroying a std::thread that is still joinable terminates the program.
TUPnPFixtureDevice::~TUPnPFixtureDevice()
{
    Stop();
}

// Meaningful after a successful Start; before it the address is empty and the port 0.
QString TUPnPFixtureDevice::Location() const
{
    return QStringLiteral("http://%1:%2/description.xml").arg(FAddress).arg(FHttpPort);
}

QString TUPnPFixtureDevice::Start()
{
    if (FThread.joinable()) return {};
    // The address stays on lan0 for the whole process: a second device of the same n
    // finds it there.
    FAddress = QStringLiteral("10.77.0.%1").arg(FN);
    // Must precede the binds below, which fail for an address the host does not have.
    AddLanAddress(FN);
    const int on = 1;

    FHttp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in http = IPv4(FAddress, 0);
    if (FHttp < 0 || setsockopt(FHttp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(FHttp, reinterpret_cast<sockaddr*>(&http), sizeof http) != 0 || listen(FHttp, 16) != 0) {
        const QString problem = Errno("HTTP socket on the device's address");
        Stop();
        return problem;
    }
    socklen_t length = sizeof http;
    // The bind asked for port 0, so the real port has to be read back from the socket.
    getsockname(FHttp, reinterpret_cast<sockaddr*>(&http), &length);
    FHttpPort = ntohs(http.sin_port);

    // The multicast receiver shares port 1900 with the other devices of the process
    // (and miniupnpd): each socket gets every datagram sent to the group.
    FSsdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in group = IPv4(QString::fromLatin1(kSsdpGroup), kSsdpPort);
    ip_mreq membership{};
    membership.imr_multiaddr = group.sin_addr;
    inet_pton(AF_INET, LanHostAddress, &membership.imr_interface);
    if (FSsdp < 0 || setsockopt(FSsdp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(FSsdp, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
        setsockopt(FSsdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        const QString problem = Errno("SSDP socket");
        Stop();
        return problem;
    }
    // Answers leave from the device's own address.
    FReply = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in reply = IPv4(FAddress, 0);
    if (FReply < 0 || bind(FReply, reinterpret_cast<sockaddr*>(&reply), sizeof reply) != 0 ||
        pipe2(FWake, O_CLOEXEC) != 0) {
        const QString problem = Errno("SSDP answer socket");
        Stop();
        return problem;
    }
    // The descriptors and the port are final before the thread exists, so Run reads them without a
    // lock.
    FThread = std::thread([this] { Run(); });
    return {};
}

void TUPnPFixtureDevice::Stop()
{
    if (FThread.joinable()) {
        const char stop = 's';
        (void)!::write(FWake[1], &stop, 1);
        FThread.join();
    }
    CloseFd(FSsdp);
    CloseFd(FReply);
    CloseFd(FHttp);
    CloseFd(FWake[0]);
    CloseFd(FWake[1]);
}

void TUPnPFixtureDevice::Run()
{
    std::vector<int> held;  // connections of a silent device, closed at the end
    for (;;) {
        pollfd fds[3] = {{FWake[0], POLLIN, 0}, {FSsdp, POLLIN, 0}, {FHttp, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the sockets, so a stop wins over searches and connections that are
        // waiting.
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                recvfrom(FSsdp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0) AnswerSearch(QByteArray(buffer, n), &from, fromLength);
        }
        if (fds[2].revents & POLLIN) {
            const int connection = accept4(FHttp, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // Counted on accept, before a request is read, so connections to a silent device count
            // too.
            ++FDescriptionRequests;
            if (FAnswer == TUPnPFixtureAnswer::Silent) {
                // Closing the connection would already tell the client something; kept open, it
                // leaves the client to its own time-out.
                held.push_back(connection);
                continue;
            }
            Serve(connection);
            ::close(connection);
        }
    }
    for (int fd : held) ::close(fd);
}

void TUPnPFixtureDevice::AnswerSearch(const QByteArray& request, const void* from, unsigned fromLength)
{
    // Other traffic of the group, such as NOTIFY announcements, gets no answer.
    if (!request.startsWith("M-SEARCH * HTTP/1.1")) return;
    const QByteArray st = Header(request, "ST");
    if (st != "ssdp:all" && st != "upnp:rootdevice") return;
    const QByteArray answer =
        "HTTP/1.1 200 OK\r\n"
        "CACHE-CONTROL: max-age=1800\r\n"
        "EXT:\r\n"
        "LOCATION: " +
        Location().toUtf8() +
        "\r\n"
        "SERVER: Linux/6 UPnP/1.0 OrvantaFixture/1.0\r\n"
        "ST: upnp:rootdevice\r\n"
        "USN: " +
        FProperties.UniqueDeviceName.toUtf8() + "::upnp:rootdevice\r\n\r\n";
    // The answer goes straight to the searcher's address and port, and counts once the whole
    // datagram was handed over.
    if (sendto(FReply, answer.constData(), size_t(answer.size()), 0, static_cast<const sockaddr*>(from),
               fromLength) == answer.size())
        ++FSearchesAnswered;
}

// Path and method are not looked at: a request gets the description once its head is complete. Run
// closes the connection afterwards.
void TUPnPFixtureDevice::Serve(int connection)
{
    // Neither end may hold the device's thread for long.
    timeval limit{2, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    QByteArray request;
    char buffer[2048];
    while (!request.contains("\r\n\r\n") && request.size() < 16384) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        // The peer closed, an error occurred or the 2 s limit ran out: no answer is sent.
        if (n <= 0) return;
        request.append(buffer, n);
    }
    QByteArray body =
        "<?xml version=\"1.0\"?>\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
        "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
        "<device>\n"
        "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>\n"
        "<friendlyName>" +
        Escaped(FProperties.FriendlyName) + "</friendlyName>\n<manufacturer>" +
        Escaped(FProperties.Manufacturer) + "</manufacturer>\n<modelName>" + Escaped(FProperties.ModelName) +
        "</modelName>\n<UDN>" + Escaped(FProperties.UniqueDeviceName) + "</UDN>\n<presentationURL>" +
        Escaped(FProperties.PresentationURL) + "</presentationURL>\n<modelURL>" +
        Escaped(FProperties.ModelURL) + "</modelURL>\n";
    if (FAnswer == TUPnPFixtureAnswer::TooLarge) {
        // Each comment adds 1010 bytes, so the body passes the limit by at most that much before
        // the closing tags, and stays well-formed.
        const QByteArray comment = "<!-- " + QByteArray(1000, 'x') + " -->\n";
        while (body.size() <= UPnPMaxDescriptionBytes) body += comment;
    }
    body += "</device>\n</root>\n";
    // Built after the padding, so that Content-Length matches the oversized body as well.
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    SendAll(connection, head + body);
}
