#pragma once
// Debian's miniupnpd as a real router's UPnP IGD in the private network: its LAN side is
// lan0 (it listens on lan0's primary address, 10.77.0.1, as a router does on its LAN
// address), its outside is wan0. Configured in a temporary folder of its own (config,
// lease file, pid file, log), started by PID and stopped by PID. For the searches and
// the port-mapping tests alike.

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class TMiniUpnpd {
public:
    explicit TMiniUpnpd(int httpPort = 5555);
    ~TMiniUpnpd();
    TMiniUpnpd(const TMiniUpnpd&) = delete;
    TMiniUpnpd& operator=(const TMiniUpnpd&) = delete;

    // Empty once it answers on its HTTP port; else why not (its log included).
    QString Start();
    void Stop();
    bool Running() const { return FPid > 0; }

    int HttpPort() const { return FHttpPort; }
    QString Address() const;           // where it listens: lan0's address
    QString UniqueDeviceName() const;  // "uuid:..." of its root device
    QString FriendlyName() const;      // as configured
    QString PresentationURL() const;   // as configured
    QString ConfigPath() const;
    QString LeaseFilePath() const;
    QString Log() const;  // what it printed so far
    pid_t Pid() const { return FPid; }

private:
    int FHttpPort;
    QTemporaryDir FDir;
    pid_t FPid = -1;
};
