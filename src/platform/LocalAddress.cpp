/*
 * Finds the IPv4 address of this computer by reading the kernel's route table for the default
 * interface and taking that interface's first address. When the table cannot be read, names no
 * default route, or its interface has no usable address, the other interfaces are searched in the
 * order Qt lists them.
 */
#include "platform/LocalAddress.h"

#include <QFile>
#include <QList>
#include <QNetworkInterface>

#include <limits>

namespace {
constexpr qint64 kMaxRouteTable = qint64(1024) * 1024;

QString FirstIPv4(const QNetworkInterface& interface)
{
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) return ip.toString();
    }
    return {};
}
}  // namespace

QString DefaultRouteInterface(const QByteArray& routeTable)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hexadecimal addresses)
    QString best;
    long long bestMetric = std::numeric_limits<long long>::max();
    const QList<QByteArray> lines = routeTable.split('\n');
    // Starts at 1 to skip the heading line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // The mask, field 7, is the last one read, so a shorter line, such as the empty one at the
        // end, is skipped.
        if (f.size() < 8) continue;
        bool okFlags = false;
        bool okMetric = false;
        const uint flags = f[3].toUInt(&okFlags, 16);
        const long long metric = f[6].toLongLong(&okMetric);
        constexpr uint kRouteUp = 0x1;
        // A default route has both destination and mask zero; checking the destination alone is
        // not enough to tell it from a narrower route.
        if (f[1] != "00000000" || f[7] != "00000000" || !okFlags || !(flags & kRouteUp) || !okMetric)
            continue;
        // Metrics 600 and then 100 pick the second route; on a tie the earlier line stays.
        if (metric < bestMetric) {
            bestMetric = metric;
            best = QString::fromLatin1(f[0]);
        }
    }
    return best;
}

QString LocalIPv4Address()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (routes.open(QIODevice::ReadOnly)) {
        const QString name = DefaultRouteInterface(routes.read(kMaxRouteTable));
        if (!name.isEmpty()) {
            QString address = FirstIPv4(QNetworkInterface::interfaceFromName(name));
            if (!address.isEmpty()) return address;
        }
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        QString address = FirstIPv4(interface);
        if (!address.isEmpty()) return address;
    }
    return {};
}
