/*
 * Asks the UPnP gateway of the local network to forward a TCP port to an address, and later to
 * drop that forwarding. A search stores the control URL, service type and interface that the
 * router commands are then built from. Adding for a non-loopback address searches anew, while
 * removing tries the remembered router first. Both public methods hold the lock while they talk to
 * the router; the search itself takes none.
 */
#include "net/PortMapping.h"

#include "platform/Log.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <memory>

namespace {
constexpr int kSearchMs = 2000;

// miniupnpc's text for an error code, or the code itself when it has none.
QByteArray UpnpError(int code)
{
    const char* text = strupnperror(code);
    return text ? QByteArray(text) : QByteArray::number(code);
}

// Frees the whole linked list from its head, so FindRouter needs just one owner for it.
struct TDevListFreer {
    void operator()(UPNPDev* d) const { freeUPNPDevlist(d); }
};
}  // namespace

// The caller must hold FLock, as the remembered fields are written here. They change only on
// success, so a failed search leaves the earlier router in place.
bool TPortMapper::FindRouter(const QString& multicastInterface)
{
    int error = 0;
    const QByteArray interface = multicastInterface.toLatin1();
    // Every kind of gateway asked for at once and answered within one wait (asked one
    // after the other, a network without a router would take four waits).
    static const char* const kTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                                         "urn:schemas-upnp-org:service:WANIPConnection:1",
                                         "urn:schemas-upnp-org:service:WANIPConnection:2",
                                         "urn:schemas-upnp-org:service:WANPPPConnection:1",
                                         nullptr};
    std::unique_ptr<UPNPDev, TDevListFreer> devices(
        upnpDiscoverDevices(kTypes, kSearchMs, interface.isEmpty() ? nullptr : interface.constData(), nullptr,
                            UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1));
    if (!devices) {
        qCInfo(lcPlatform, "port mapping: no UPnP router answered (%d)", error);
        return false;
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    const int igd = UPNP_GetValidIGD(devices.get(), &urls, &data, lanAddress, sizeof lanAddress);
    // 1: a connected IGD; 2: an IGD that says it is not connected, which still maps.
    const bool found = (igd == 1 || igd == 2) && urls.controlURL && *urls.controlURL;
    if (found) {
        FControlURL = QString::fromLatin1(urls.controlURL);
        FServiceType = QString::fromLatin1(data.first.servicetype);
        FInterface = multicastInterface;
    } else {
        qCInfo(lcPlatform, "port mapping: no Internet gateway among the UPnP devices (%d)", igd);
    }
    // A nonzero result has filled in the URLs even when the gateway was rejected above. The fields
    // hold copies by now, so freeing comes last.
    if (igd != 0) FreeUPNPUrls(&urls);
    return found;
}

bool TPortMapper::AddPortMapping(int port, const QString& description, const QString& internalClient)
{
    if (internalClient == QLatin1String("127.0.0.1")) return true;
    const std::lock_guard lock(FLock);
    // The client address doubles as the search interface, so the router is looked for on the
    // network of that address.
    if (!FindRouter(internalClient)) return false;
    const QByteArray portText = QByteArray::number(port);
    // The null remote host admits any sender, and the lease of "0" asks for a mapping without
    // expiry.
    const int rc =
        UPNP_AddPortMapping(FControlURL.toLatin1().constData(), FServiceType.toLatin1().constData(),
                            portText.constData(), portText.constData(), internalClient.toLatin1().constData(),
                            description.toUtf8().constData(), "TCP", nullptr, "0");
    if (rc != UPNPCOMMAND_SUCCESS) {
        qCInfo(lcPlatform, "port mapping: the router refused TCP port %d: %s", port,
               UpnpError(rc).constData());
        return false;
    }
    qCInfo(lcPlatform, "port mapping: TCP port %d forwarded to %s", port, qUtf8Printable(internalClient));
    return true;
}

void TPortMapper::RemovePortMapping(int port)
{
    const std::lock_guard lock(FLock);
    const QByteArray portText = QByteArray::number(port);
    // Reads the fields at each call, so a second attempt goes to the router that FindRouter has
    // just stored.
    auto remove = [&] {
        return UPNP_DeletePortMapping(FControlURL.toLatin1().constData(), FServiceType.toLatin1().constData(),
                                      portText.constData(), "TCP", nullptr);
    };
    // The router of the mapping first; when it no longer answers there, search once more.
    int rc = FControlURL.isEmpty() ? UPNPCOMMAND_UNKNOWN_ERROR : remove();
    // When this search fails, rc keeps the earlier error for the log.
    if (rc != UPNPCOMMAND_SUCCESS && FindRouter(FInterface)) rc = remove();
    qCInfo(lcPlatform, "port mapping: removing TCP port %d: %s", port,
           rc == UPNPCOMMAND_SUCCESS ? "done" : UpnpError(rc).constData());
}
