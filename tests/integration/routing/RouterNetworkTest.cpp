// The router network itself: the WAN host's services through the router's masquerade, and a
// port mapping of the router's miniupnpd reached from outside through the public address.

#include <gtest/gtest.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "PrivateNetwork.h"
#include "RouterNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {
// Exercises a simulated home router from the LAN side, with plain sockets so that each connection
// is visible. One test goes out through the masquerade and checks what the WAN host saw. The other
// has a small HTTP server on the LAN address, adds a port mapping with miniupnpc, follows requests
// to the public address back to that server and then removes the mapping. The network's counters
// add up over a test, so an expected count depends on the requests made before it.
constexpr int kPort = 8099;

// One HTTP/1.0 GET from this process (the LAN host): the whole reply, empty when the
// connection failed or was closed without one.
std::string Get(const char* address, int port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // HTTP/1.0 without keep-alive: the server closes after its reply, so the loop below reads
        // until the close and needs no length header.
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: " + address + "\r\nUser-Agent: Orvanta smoke\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test process.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                // The ten seconds limit each wait, not the whole reply. A timeout or error keeps
                // what has arrived, so a server that stays silent gives an empty string.
                if (::poll(&p, 1, 10000) <= 0) break;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    return reply;
}

std::string Body(const std::string& reply)
{
    // For "HTTP/1.0 200 OK\r\n\r\nOrvanta" the blank line is found at 15 and the body starts at
    // 19. A reply without a blank line gives an empty body, the same as no reply.
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The program's side in miniature: answers "Orvanta" on the LAN address.
class TLanServer {
public:
    explicit TLanServer(int port)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "10.78.0.2", &a.sin_addr);
        // The bind needs the LAN address on this host, so the network must be up first. Once
        // listen has succeeded the kernel queues connections, so a client need not wait for the
        // thread to reach accept.
        Listening = ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(FFd, 8) == 0;
        FThread = std::thread([this] { Serve(); });
    }
    ~TLanServer()
    {
        const uint64_t one = 1;
        // The write makes FStop readable and wakes the thread's unlimited poll. The join has to
        // come before the closes, or the thread could still be using the descriptors.
        [[maybe_unused]] const ssize_t n = ::write(FStop, &one, sizeof one);
        FThread.join();
        ::close(FFd);
        ::close(FStop);
    }
    bool Listening = false;

private:
    void Serve()
    {
        for (;;) {
            pollfd p[2] = {{FFd, POLLIN, 0}, {FStop, POLLIN, 0}};
            // The stop event is looked at before the listener, so a waiting connection does not
            // delay the end.
            if (::poll(p, 2, -1) < 0 || p[1].revents != 0) return;
            const int c = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string head;
            char buffer[1024];
            // The request is read before answering because closing a socket with unread data can
            // reset the connection and lose the reply. The size limit and the five seconds per
            // wait keep one client from holding the thread, which serves one at a time.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 5000) <= 0) break;
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<size_t>(n));
            }
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nOrvanta";
            [[maybe_unused]] const ssize_t n = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int FFd = -1;
    // Created by its initializer, so it exists before the constructor's body starts the thread
    // that polls it.
    int FStop = ::eventfd(0, EFD_CLOEXEC);
    std::thread FThread;
};

class RouterNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means success; otherwise the text is the reason, and the failed
        // assertion prints it and keeps the test body from running.
        ASSERT_EQ(PrivateNetworkProblem(), QString());
        ASSERT_EQ(FNet.Start(), QString());
    }
    TRouterNetwork FNet;
};

// The address this process sends from towards the outside: the default route's interface.
std::string SourceAddressTowards(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, address, &a.sin_addr);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // Connecting a datagram socket sends nothing: the kernel only picks a route and a source
    // address, which getsockname then reads. On failure the text stays empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    ::close(fd);
    return text;
}

TEST_F(RouterNetworkTest, WanHostAnswersThroughTheRoutersMasquerade)
{
    EXPECT_EQ(SourceAddressTowards("198.51.100.7"), "10.78.0.2");
    const std::string ip = Get("44.1.0.2", 80, "/ip");
    EXPECT_NE(ip.find("HTTP/1.0 200 OK"), std::string::npos) << ip;
    // The WAN host reports the sender it sees. The public address here, instead of the LAN one,
    // shows that the router rewrote the source.
    EXPECT_EQ(Body(ip), "44.1.0.1");
    EXPECT_EQ(FNet.LastUserAgent(), QStringLiteral("Orvanta smoke"));

    const std::string check = Get("44.1.0.2", 80, "/go/licenses/test.htm");
    EXPECT_NE(check.find("HTTP/1.0 200 OK"), std::string::npos) << check;
    EXPECT_NE(Get("44.1.0.2", 80, "/other").find("HTTP/1.0 404"), std::string::npos);

    FNet.SetWhatIsMyIp(TWhatIsMyIp::Silent);
    EXPECT_EQ(Get("44.1.0.2", 80, "/ip"), "");

    // The silent request counts too: two for the address page, and four connections together with
    // the licence page and the unknown one.
    EXPECT_EQ(FNet.Requests(QStringLiteral("/ip")), 2);
    EXPECT_EQ(FNet.Requests(QStringLiteral("/go/licenses/test.htm")), 1);
    EXPECT_EQ(FNet.Connections(80), 4);

    FNet.Stop();
    FNet.Stop();
    EXPECT_EQ(Get("44.1.0.2", 80, "/ip"), "");
    // Nothing of it is left in the way of a next one.
    ASSERT_EQ(FNet.Start(), QString());
    // The mode was last set to Silent, so it is set again here and the check does not rest on what
    // a restart keeps.
    FNet.SetWhatIsMyIp(TWhatIsMyIp::Answer);
    EXPECT_EQ(Body(Get("44.1.0.2", 80, "/ip")), "44.1.0.1");
}

TEST_F(RouterNetworkTest, IgdMappingCarriesTheOutsideToTheLanHost)
{
    TLanServer lan(kPort);
    ASSERT_TRUE(lan.Listening);
    ASSERT_EQ(FNet.StartIgd(), QString());

    int error = 0;
    UPNPDev* devices = upnpDiscover(2000, "10.78.0.2", nullptr, 0, 0, 2, &error);
    ASSERT_NE(devices, nullptr) << error;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    const int igd = UPNP_GetValidIGD(devices, &urls, &data, lanAddress, sizeof lanAddress);
    // The URLs are allocated separately from the device list, so the list can go now, while urls
    // needs its own release at the end.
    freeUPNPDevlist(devices);
    // miniupnpc returns 1 for a connected gateway; other values mean none was found or it is not
    // usable as one.
    ASSERT_EQ(igd, 1) << FNet.IgdLog().toStdString();
    EXPECT_STREQ(lanAddress, "10.78.0.2");

    const std::string port = std::to_string(kPort);
    // The same port is used outside and inside. The null remote host admits any sender, and the
    // lease "0" asks for no expiry.
    ASSERT_EQ(UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(),
                                  "10.78.0.2", "Orvanta", "TCP", nullptr, "0"),
              UPNPCOMMAND_SUCCESS)
        << FNet.IgdLog().toStdString();
    EXPECT_EQ(FNet.Mappings(), QStringList{QStringLiteral("TCP 8099 10.78.0.2:8099")});

    ASSERT_EQ(FNet.SetOutside(kPort, TOutside::Relay), QString());
    EXPECT_EQ(Body(Get("44.1.0.1", kPort, "/test")), "Orvanta");
    EXPECT_EQ(FNet.Connections(kPort), 1);

    ASSERT_EQ(FNet.SetOutside(kPort, TOutside::OtherPage), QString());
    EXPECT_NE(Get("44.1.0.1", kPort, "/test").find("Router login"), std::string::npos);

    ASSERT_EQ(FNet.SetOutside(kPort, TOutside::Relay), QString());
    ASSERT_EQ(UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "TCP", nullptr),
              UPNPCOMMAND_SUCCESS);
    EXPECT_EQ(FNet.Mappings(), QStringList());
    // Without the mapping the outside's connection back has nowhere to go.
    EXPECT_EQ(Get("44.1.0.1", kPort, "/test"), "");
    // One connection each for the relayed page, the other page and the relay that found no
    // mapping.
    EXPECT_EQ(FNet.Connections(kPort), 3);

    ASSERT_EQ(FNet.SetOutside(kPort, TOutside::Closed), QString());
    EXPECT_EQ(Get("44.1.0.1", kPort, "/test"), "");
    FreeUPNPUrls(&urls);

    FNet.StopIgd();
    EXPECT_FALSE(FNet.IgdRunning());
    EXPECT_EQ(FNet.StartIgd(), QString());
}
}  // namespace
