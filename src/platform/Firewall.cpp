/*
 * Asks firewalld over the system bus to open a TCP port in its default zone. The steps run from
 * cheap to costly: look for a bus socket, connect, ask whether the firewalld name has an owner,
 * fetch the default zone, then add the port. The first step that fails writes one log line and
 * ends the attempt, so the caller gets no result back.
 */
#include "platform/Firewall.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>

#include <optional>

namespace {
const QString kService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");
// Limits each blocking call, since the calling thread waits for the reply.
constexpr int kCallTimeoutMs = 3000;

// A system bus to ask at all: without one, Qt's bus thread is not started for nothing.
bool SystemBusPresent()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (!address.isEmpty()) {
        // A plain socket path that is not there: no bus (other address kinds are tried).
        const QString prefix = QStringLiteral("unix:path=");
        if (!address.startsWith(prefix)) return true;
        // Cuts off further address options after the path: "unix:path=/tmp/bus,guid=1" checks
        // /tmp/bus.
        return QFileInfo::exists(address.mid(prefix.size()).section(QLatin1Char(','), 0, 0));
    }
    return QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
           QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
}
}  // namespace

void AddFirewallException(const QString& name, const QString& executablePath, int port)
{
    std::optional<QDBusConnection> bus;
    // Holds the reason for giving up and moves on with each step passed; null means firewalld is
    // there, and then bus is set and connected.
    const char* why = "no system bus";
    if (SystemBusPresent()) {
        bus = QDBusConnection::systemBus();
        why = "the system bus does not answer";
        if (bus->isConnected()) {
            // Whether firewalld is there, asked with the same short limit as the calls to it.
            const QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            // The argument goes onto a copy because ask is const. An error or a timeout makes the
            // reply invalid, which counts as no firewalld.
            const QDBusReply<bool> owned =
                bus->call(QDBusMessage(ask) << kService, QDBus::Block, kCallTimeoutMs);
            why = owned.isValid() && owned.value() ? nullptr : "firewalld does not answer on the system bus";
        }
    }
    if (why) {
        qCInfo(lcPlatform,
               "firewall: no firewall is managed here (%s); \"%s\" (%s) may need a rule for TCP port %d", why,
               qUtf8Printable(name), qUtf8Printable(executablePath), port);
        return;
    }
    QDBusInterface main(kService, kPath, kService, *bus);
    main.setTimeout(kCallTimeoutMs);
    const QDBusReply<QString> zone = main.call(QStringLiteral("getDefaultZone"));
    if (!zone.isValid()) {
        qCInfo(lcPlatform, "firewall: firewalld gave no default zone: %s",
               qUtf8Printable(zone.error().message()));
        return;
    }
    // Ports belong to the zone interface, a different D-Bus interface on the same service and
    // object path.
    QDBusInterface zones(kService, kPath, kService + QStringLiteral(".zone"), *bus);
    zones.setTimeout(kCallTimeoutMs);
    // The port travels as text, and the last argument is the timeout in seconds, where 0 means the
    // rule does not expire.
    const QDBusReply<QString> added =
        zones.call(QStringLiteral("addPort"), zone.value(), QString::number(port), QStringLiteral("tcp"), 0);
    if (added.isValid())
        qCInfo(lcPlatform, "firewall: TCP port %d opened in zone %s for %s", port,
               qUtf8Printable(zone.value()), qUtf8Printable(name));
    else
        qCInfo(lcPlatform, "firewall: firewalld did not open TCP port %d: %s", port,
               qUtf8Printable(added.error().message()));
}
