#include "platform/LocalAddress.h"

#include <gtest/gtest.h>

// /proc/net/route as the kernel writes it: a VPN's default route with a higher metric,
// the router's with the lowest, a route that is down, and networks that are no default.
TEST(LocalAddress, TheDefaultRouteWithTheLowestMetricChoosesTheInterface)
{
    const QByteArray head =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray table = head +
                             "tun0\t00000000\t0100080A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
                             "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t20\t00000000\t0\t0\t0\n"
                             "eth1\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n";
    EXPECT_EQ(DefaultRouteInterface(table), QStringLiteral("wlan0"));
    EXPECT_EQ(DefaultRouteInterface(head + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"),
              QString());
    EXPECT_EQ(DefaultRouteInterface(QByteArray()), QString());
    EXPECT_EQ(DefaultRouteInterface(head + "garbage\n\t\t\n"), QString());
}
