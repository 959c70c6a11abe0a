/*
 * Plays ONVIF cameras for tests, answering discovery probes over UDP and device information
 * requests over HTTP. Start() opens the sockets and a stop pipe and only then starts the threads
 * that loop in RunProbes() and RunHttp(). Each probe is parsed, recorded, checked against the
 * options and, if wanted, its answer is queued until its delay has passed; HTTP clients get one
 * answer built beforehand. The threads leave their results in the probe list, under FMutex, and in
 * an atomic request counter. Stop() wakes the threads through the pipe and joins them before it
 * closes the descriptors.
 */
#include "OnvifFixtureDevices.h"

#include "PrivateNetwork.h"

#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr quint16 DiscoveryPort = 3702;
constexpr char DiscoveryGroup[] = "239.255.255.250";
// A request larger than this is cut off: a GetDeviceInformation call is a few hundred bytes.
constexpr size_t MaxRequestBytes = 16 * 1024;

QString Errno(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

sockaddr_in Endpoint(const char* address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// Returns -1 on failure. SO_REUSEADDR has to be set before bind: it lets several devices bind the
// same group address and port at once, and lets a device take a TCP port again while old
// connections on it are in TIME_WAIT.
int BoundSocket(int type, const sockaddr_in& at)
{
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Resetting to -1 makes a second call do nothing, so Stop() can run after a failed Start() and
// again from the destructor.
void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// MessageID and Types of a Probe; nullopt for anything else.
std::optional<TOnvifFixtureProbe> ReadProbe(const QByteArray& datagram)
{
    QXmlStreamReader r(datagram);
    TOnvifFixtureProbe probe;
    bool isProbe = false;
    // Counts open elements other than MessageID and Types, whose end tags readElementText() has
    // already consumed. At 32 open elements the reading stops.
    int depth = 0;
    while (!r.atEnd() && depth < 32) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::EndElement) --depth;
        if (token != QXmlStreamReader::StartElement) continue;
        if (r.name() == QLatin1String("MessageID")) {
            probe.MessageId = r.readElementText().trimmed();  // its end element read with it
        } else if (r.name() == QLatin1String("Types")) {
            probe.HasTypes = true;
            probe.Types = r.readElementText().trimmed();
        } else {
            isProbe = isProbe || r.name() == QLatin1String("Probe");
            ++depth;
        }
    }
    // Malformed XML, or child elements inside MessageID or Types, ends in a reader error and drops
    // the datagram. A probe without a MessageID is still a probe, with an empty id.
    if (r.hasError() || !isProbe) return std::nullopt;
    return probe;
}

// An absent or empty Types counts as untyped. In "dn:NetworkVideoTransmitter tds:Device" the part
// after the first entry's colon matches, so Typed and Both accept it; "tds:Device" alone is typed
// but no transmitter, so no setting answers it.
bool Wanted(TOnvifFixtureOptions::TProbes probes, const TOnvifFixtureProbe& probe)
{
    const bool typed = probe.HasTypes && !probe.Types.isEmpty();
    bool transmitter = false;
    for (const QString& type : probe.Types.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (type.section(QLatin1Char(':'), -1) == QLatin1String("NetworkVideoTransmitter"))
            transmitter = true;
    switch (probes) {
        case TOnvifFixtureOptions::TProbes::Typed:
            return transmitter;
        case TOnvifFixtureOptions::TProbes::Untyped:
            return !typed;
        case TOnvifFixtureOptions::TProbes::Both:
            return transmitter || !typed;
    }
    return false;
}

// True once the head and the body its Content-Length announces are in.
bool RequestComplete(const std::string& request)
{
    const size_t head = request.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    size_t length = 0;
    std::string lower(request, 0, head);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    // The 17 characters skipped are CR, LF and "content-length:". The request line precedes the
    // headers, so each header has a CRLF in front of it. Without this header the length stays 0.
    if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    // Example: 200 bytes before the empty line and a Content-Length of 300 need 200 + 4 + 300 =
    // 504 bytes.
    return request.size() >= head + 4 + length;
}

}  // namespace

TOnvifFixtureDevice::TOnvifFixtureDevice(TOnvifFixtureOptions options) : FOptions(std::move(options)) {}

TOnvifFixtureDevice::~TOnvifFixtureDevice()
{
    Stop();
}

// The address is empty until Start() has set it. Port 8080 puts ":8080" behind the address, port
// 80 nothing.
QString TOnvifFixtureDevice::ServiceUrl() const
{
    const QString port =
        FOptions.ServicePort == 80 ? QString() : QStringLiteral(":%1").arg(FOptions.ServicePort);
    return QStringLiteral("http://%1%2/onvif/device_service").arg(FAddress, port);
}

// Scopes are separated by blanks, so blanks are taken out of the model: "IPC 2000" becomes
// "IPC2000" and stays within one scope.
QString TOnvifFixtureDevice::Scopes() const
{
    return QStringLiteral(
               "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/fixture%1 "
               "onvif://www.onvif.org/hardware/%2")
        .arg(FOptions.LanHost)
        .arg(FOptions.Model.isEmpty() ? QStringLiteral("none")
                                      : QString(FOptions.Model).remove(QLatin1Char(' ')));
}

QList<TOnvifFixtureProbe> TOnvifFixtureDevice::Probes() const
{
    std::lock_guard lock(FMutex);
    return FProbes;
}

bool TOnvifFixtureDevice::Start()
{
    FAddress = QStringLiteral("10.77.0.%1").arg(FOptions.LanHost);
    // The address stays on lan0 after a device ends; a later one on it takes it as it is.
    AddLanAddress(FOptions.LanHost);
    const QByteArray address = FAddress.toLatin1();
    FUnicastSocket = BoundSocket(SOCK_DGRAM, Endpoint(address.constData(), DiscoveryPort));
    if (FUnicastSocket < 0) {
        FProblem = Errno("the probe socket on the device's own address");
        return false;
    }
    // On Linux a socket bound to the group address gets only datagrams sent to that group, so a
    // probe sent straight to the device arrives on the other socket and none is read twice.
    FGroupSocket = BoundSocket(SOCK_DGRAM, Endpoint(DiscoveryGroup, DiscoveryPort));
    ip_mreq join{};
    inet_pton(AF_INET, DiscoveryGroup, &join.imr_multiaddr);
    // Joining by the device's own address selects the interface that carries it.
    inet_pton(AF_INET, address.constData(), &join.imr_interface);
    if (FGroupSocket < 0 ||
        setsockopt(FGroupSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        // The message is built before Stop(), whose system calls may change errno.
        FProblem = Errno("the WS-Discovery group");
        Stop();
        return false;
    }
    // With NotListening the socket stays -1, so connections are refused and no HTTP thread is
    // started below.
    if (FOptions.Service != TOnvifFixtureOptions::TService::NotListening) {
        FListenSocket =
            BoundSocket(SOCK_STREAM, Endpoint(address.constData(), quint16(FOptions.ServicePort)));
        if (FListenSocket < 0 || ::listen(FListenSocket, 64) != 0) {
            FProblem = Errno("the device service port");
            Stop();
            return false;
        }
    }
    if (::pipe2(FStopPipe, O_CLOEXEC) != 0) {
        FProblem = Errno("pipe");
        Stop();
        return false;
    }
    // The threads start after the last step that can return false, so they find every descriptor
    // they use in place.
    FProbeThread = std::thread([this] { RunProbes(); });
    if (FListenSocket >= 0) FHttpThread = std::thread([this] { RunHttp(); });
    return true;
}

void TOnvifFixtureDevice::Stop()
{
    // The byte is never read, so the pipe stays readable and one write ends both loops. If Start()
    // failed before the pipe existed, there is no thread to wake.
    if (FStopPipe[1] >= 0) {
        const char stop = 's';
        while (::write(FStopPipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (FProbeThread.joinable()) FProbeThread.join();
    if (FHttpThread.joinable()) FHttpThread.join();
    CloseFd(FGroupSocket);
    CloseFd(FUnicastSocket);
    CloseFd(FListenSocket);
    CloseFd(FStopPipe[0]);
    CloseFd(FStopPipe[1]);
}

// The probe's id goes back in RelatesTo, by which the searcher pairs answer and probe. The XML
// reader has unescaped it, so it is escaped again. The endpoint address depends on LanHost alone,
// so repeated answers name the same device.
QByteArray TOnvifFixtureDevice::ProbeMatches(const QString& relatesTo) const
{
    const QByteArray xaddrs =
        FOptions.WithXAddrs ? "<d:XAddrs>" + ServiceUrl().toUtf8() + "</d:XAddrs>" : QByteArray();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<SOAP-ENV:Header><wsa:MessageID>uuid:fixture-" +
           QByteArray::number(FOptions.LanHost) + "</wsa:MessageID><wsa:RelatesTo>" +
           relatesTo.toHtmlEscaped().toUtf8() +
           "</wsa:RelatesTo>"
           "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
           "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
           "<wsa:EndpointReference><wsa:Address>urn:uuid:fixture-device-" +
           QByteArray::number(FOptions.LanHost) +
           "</wsa:Address></wsa:EndpointReference>"
           "<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>" +
           Scopes().toUtf8() + "</d:Scopes>" + xaddrs +
           "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>"
           "</SOAP-ENV:Envelope>";
}

void TOnvifFixtureDevice::RunProbes()
{
    using TClock = std::chrono::steady_clock;
    struct TDue {
        TClock::time_point At;
        sockaddr_in To;
        QByteArray Answer;
    };
    std::deque<TDue> due;  // in the order they fall due: every answer has the same delay
    std::vector<char> buffer(65536);
    for (;;) {
        // With nothing queued the wait has no limit. The cast drops fractions of a millisecond, so
        // 1 is added: with 0.6 ms left the wait is 0 + 1 = 1 ms instead of a burst of polls that
        // do not wait. An answer 5 ms overdue gives max(0, -5 + 1) = 0.
        int waitMs = -1;
        if (!due.empty())
            waitMs = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(due.front().At - TClock::now())
                           .count() +
                       1));
        pollfd fds[] = {{FStopPipe[0], POLLIN, 0}, {FGroupSocket, POLLIN, 0}, {FUnicastSocket, POLLIN, 0}};
        if (::poll(fds, 3, waitMs) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        for (int i = 1; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            // MSG_DONTWAIT keeps the loop from blocking if the announced datagram is not there
            // after all. Each socket gives at most one datagram a pass; further ones make the next
            // poll return at once.
            const ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (got <= 0) continue;
            std::optional<TOnvifFixtureProbe> probe = ReadProbe(QByteArray(buffer.data(), qsizetype(got)));
            if (!probe) continue;
            char sender[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
            probe->Sender = QString::fromLatin1(sender);
            probe->SenderPort = ntohs(from.sin_port);
            {
                // Recorded before the choice below, so that unanswered probes are listed too.
                std::lock_guard lock(FMutex);
                FProbes.append(*probe);
            }
            if (!Wanted(FOptions.Probes, *probe)) continue;
            const QByteArray answer = ProbeMatches(probe->MessageId);
            for (int copy = 0; copy < FOptions.AnswerCopies; ++copy)
                due.push_back(
                    {TClock::now() + std::chrono::milliseconds(FOptions.AnswerDelayMs), from, answer});
        }
        // Runs in the same pass as the receiving, so an answer with a delay of 0 goes out without
        // another poll.
        while (!due.empty() && due.front().At <= TClock::now()) {
            const TDue& d = due.front();
            ::sendto(FUnicastSocket, d.Answer.constData(), size_t(d.Answer.size()), 0,
                     reinterpret_cast<const sockaddr*>(&d.To), sizeof d.To);
            due.pop_front();
        }
    }
}

QByteArray TOnvifFixtureDevice::HttpAnswer() const
{
    using TService = TOnvifFixtureOptions::TService;
    // Each line in headers brings its own CRLF, so the one added after them makes the empty line
    // that ends the head. The length counts the bytes of the UTF-8 body.
    auto answer = [](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
        return "HTTP/1.1 " + status +
               "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
               headers + "\r\n" + body;
    };
    switch (FOptions.Service) {
        case TService::Answers:
            return answer("200 OK", "Content-Type: application/soap+xml; charset=utf-8\r\n",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
                          "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>"
                          "<tds:GetDeviceInformationResponse><tds:Manufacturer>" +
                              FOptions.Manufacturer.toHtmlEscaped().toUtf8() +
                              "</tds:Manufacturer><tds:Model>" + FOptions.Model.toHtmlEscaped().toUtf8() +
                              "</tds:Model><tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
                              "<tds:SerialNumber>F" +
                              QByteArray::number(FOptions.LanHost) +
                              "</tds:SerialNumber><tds:HardwareId>1</tds:HardwareId>"
                              "</tds:GetDeviceInformationResponse></s:Body></s:Envelope>");
        case TService::AsksDigest:
            return answer("401 Unauthorized",
                          "WWW-Authenticate: Digest realm=\"fixture\", qop=\"auth\", nonce=\"4f1e\", "
                          "algorithm=MD5\r\n",
                          QByteArray());
        case TService::AsksBasic:
            return answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"fixture\"\r\n", QByteArray());
        case TService::NeverAnswers:
        case TService::NotListening:
            break;
    }
    return QByteArray();
}

void TOnvifFixtureDevice::RunHttp()
{
    const bool answers = FOptions.Service != TOnvifFixtureOptions::TService::NeverAnswers;
    const QByteArray answer = HttpAnswer();
    struct TConnection {
        std::string Request;  // what it sent so far, up to MaxRequestBytes
        bool Done = false;    // a whole request came in
    };
    std::map<int, TConnection> connections;
    auto closeAll = [&] {
        for (const auto& c : connections) ::close(c.first);
        connections.clear();
    };
    std::vector<char> buffer(4096);
    for (;;) {
        // Rebuilt each pass, with the connections from index 2 on. One accepted in this pass is
        // not in the list yet and is first read after the next poll.
        std::vector<pollfd> fds{{FStopPipe[0], POLLIN, 0}, {FListenSocket, POLLIN, 0}};
        for (const auto& c : connections) fds.push_back({c.first, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(FListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) connections.emplace(c, TConnection());
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int c = fds[i].fd;
            TConnection& connection = connections[c];
            const ssize_t got = ::recv(c, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            bool close = got <= 0;
            // Once Done, further bytes are read and dropped, so a held connection still shows when
            // its client closes.
            if (got > 0 && !connection.Done) {
                connection.Request.append(buffer.data(), size_t(got));
                if (RequestComplete(connection.Request)) {
                    connection.Done = true;
                    // Counts a complete request whatever its method and path, and before the
                    // answer leaves, so a client that has its answer is already counted.
                    ++FRequests;
                    if (answers) {
                        // An answer of a few hundred bytes fits the socket's buffer at once.
                        ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                        close = true;
                    }
                } else if (connection.Request.size() >= MaxRequestBytes) {
                    // Too large to be a device information call: dropped (or held, unanswered).
                    connection.Done = true;
                    close = answers;
                }
            }
            if (close) {
                ::close(c);
                connections.erase(c);
            }
        }
    }
    closeAll();
}
