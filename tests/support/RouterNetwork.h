#pragma once
// A home network behind a router, for the routing tests, inside the test's private network
// (call it only after EnterPrivateNetwork succeeded):
//   this process  the LAN host: lan1 10.78.0.2/24, the default route via 10.78.0.1
//                 (lan0 10.77.0.1 stays, a second interface)
//   router        rlan 10.78.0.1/24, rwan 44.1.0.1/24, forwarding and masquerade out of
//                 rwan with nftables, miniupnpd as its IGD (StartIgd) on 10.78.0.1:5555
//   WAN host      wwan 44.1.0.2/24: served from this process's threads, port 80 answers
//                 /ip (the caller's address) and /go/licenses/test.htm; SetOutside opens
//                 further ports
// A connection from the LAN to 44.1.0.1 (the public address) on any TCP port but 5555 is
// sent by the router to the WAN host on the same port, so that a request to the public
// address is answered from outside: SetOutside(port, Relay) connects from there back to
// 44.1.0.1:port, through the router's real port mapping, if any.
// The router and WAN namespaces are unnamed, held by fds of this process: they end with it.

#include "MiniUpnpd.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Runs what() on a short-lived thread that entered the network namespace nsFd (a child
// spawned there inherits it); false when the namespace could not be entered.
bool RunInNetworkNamespace(int nsFd, const std::function<void()>& what);

enum class TOutside {
    Relay,      // each connection goes on to 44.1.0.1:<port>, bytes copied both ways
    OtherPage,  // every request answered with a page that is not the program's
    Closed      // nothing listens
};

enum class TWhatIsMyIp {
    Answer,  // the caller's address as text/plain
    Silent   // the request read, the connection closed without an answer
};

class TRouterNetwork {
public:
    TRouterNetwork();
    ~TRouterNetwork();
    TRouterNetwork(const TRouterNetwork&) = delete;
    TRouterNetwork& operator=(const TRouterNetwork&) = delete;

    // Builds the network and starts the WAN host's port 80; empty on success, else what
    // went wrong. Does not start the IGD.
    QString Start();
    // Stops the IGD and every server thread and takes lan1 (with the default route) down;
    // the other namespaces end with their fds. Idempotent; Start builds it again (the
    // counters and SetWhatIsMyIp's choice stay).
    void Stop();

    // miniupnpd in the router: empty once it answers, else why not (its log included).
    // It can be stopped and started again (its lease file stays).
    QString StartIgd();
    void StopIgd();
    bool IgdRunning() const;
    QString IgdLog() const;

    // The router's current port forwardings, read from its nftables chain prerouting_upnp:
    // "TCP <external port> <internal address>:<internal port>" each.
    QStringList Mappings() const;

    // Opens, changes or closes (Closed) the WAN host's port (not 80); empty on success.
    QString SetOutside(int port, TOutside how);
    void SetWhatIsMyIp(TWhatIsMyIp how);

    // Requests seen by the WAN host's port 80, by path ("/ip"...).
    int Requests(const QString& path) const;
    // Connections accepted by the WAN host on that port (80 or a SetOutside port).
    int Connections(int port) const;
    // The User-Agent of the last request to port 80 (empty when it had none).
    QString LastUserAgent() const;

    static QString LanAddress() { return QStringLiteral("10.78.0.2"); }
    static QString RouterLanAddress() { return QStringLiteral("10.78.0.1"); }
    static QString PublicAddress() { return QStringLiteral("44.1.0.1"); }
    static QString WanAddress() { return QStringLiteral("44.1.0.2"); }
    static QString WhatIsMyIpUrl() { return QStringLiteral("http://44.1.0.2/ip"); }
    static QString InternetCheckUrl() { return QStringLiteral("http://44.1.0.2/go/licenses/test.htm"); }
    static int IgdHttpPort() { return 5555; }

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
