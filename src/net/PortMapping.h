#pragma once
// The router's port forwarding over UPnP IGD (miniupnpc): a TCP mapping of one port
// (external = internal) to an address of this computer, and its removal. The router
// found by the last search is remembered, so that the removal at the end of the
// program need not search again.
// Thread: any (blocking: a search takes up to two seconds); one caller at a time.

#include <QString>

#include <mutex>

class TPortMapper {
public:
    // True when the mapping is in place. "127.0.0.1" needs none: true at once.
    bool AddPortMapping(int port, const QString& description, const QString& internalClient);
    // Errors are ignored.
    void RemovePortMapping(int port);

private:
    bool FindRouter(const QString& multicastInterface);
    std::mutex FLock;
    QString FControlURL;
    QString FServiceType;
    QString FInterface;
};
