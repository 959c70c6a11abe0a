#pragma once
// Debian's miniupnpd as a real router's UPnP IGD in the private network. By default its
// LAN side is lan0 (it listens on lan0's primary address, 10.77.0.1, as a router does on
// its LAN address), its outside is wan0; TMiniUpnpdOptions put it elsewhere, e.g. inside
// the router namespace of TRouterNetwork. Configured in a temporary folder of its own
// (config, lease file, pid file, log), started by PID and stopped by PID. For the searches
// and the port-mapping tests alike.

#include "PrivateNetwork.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

struct TMiniUpnpdOptions {
    int HttpPort = 5555;
    QString ExtIfname = QStringLiteral("wan0");             // its outside
    QString ListeningIp = QStringLiteral("lan0");           // its LAN interface (or address)
    QString Address = QString::fromLatin1(LanHostAddress);  // where the tests reach its HTTP port
    QString AllowRange = QStringLiteral("10.77.0.0/24");    // the clients that may map ports
    QStringList ExtraConfig;  // further miniupnpd.conf lines, after the defaults
    // A network namespace (an fd of its nsfs file) to run it in; -1: the caller's.
    int NetNsFd = -1;
};

class TMiniUpnpd {
public:
    explicit TMiniUpnpd(int httpPort = 5555);
    explicit TMiniUpnpd(TMiniUpnpdOptions options);
    ~TMiniUpnpd();
    TMiniUpnpd(const TMiniUpnpd&) = delete;
    TMiniUpnpd& operator=(const TMiniUpnpd&) = delete;

    // Empty once it answers on its HTTP port; else why not (its log included).
    QString Start();
    void Stop();
    bool Running() const { return FPid > 0; }

    int HttpPort() const { return FOptions.HttpPort; }
    QString Address() const;           // where it is reached: lan0's address by default
    QString UniqueDeviceName() const;  // "uuid:..." of its root device
    QString FriendlyName() const;      // as configured
    QString PresentationURL() const;   // as configured
    QString ConfigPath() const;
    QString LeaseFilePath() const;
    QString Log() const;  // what it printed so far
    pid_t Pid() const { return FPid; }

private:
    TMiniUpnpdOptions FOptions;
    QTemporaryDir FDir;
    pid_t FPid = -1;
};
