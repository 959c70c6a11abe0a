// A stop request ends ONVIF calls to a device that does not answer.

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <future>

#include "SilentPeer.h"
#include "Wait.h"
#include "net/OnvifClient.h"

TEST(OnvifCancel, StopEndsARequestUnderWayAndRefusesNewOnes)
{
    TSilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(peer.Port());
    std::atomic<bool> stop{false};
    TOnvifClient client(url, "admin", "secret", 60000);
    client.SetCancelFlag(&stop);

    auto call = std::async(std::launch::async, [&] { return client.ResolveServices(); });
    ASSERT_TRUE(WaitFor([&] { return peer.Accepted() > 0; }));
    stop = true;
    // Far below the 60 s time-out: the request looked at the flag.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_EQ(client.LastError(), oe_Cancelled);
    EXPECT_EQ(client.LastErrorText(), "request cancelled");

    // While the flag is set, a new call fails without connecting.
    const int accepted = peer.Accepted();
    EXPECT_FALSE(client.GetProfiles().has_value());
    EXPECT_EQ(client.LastError(), oe_Cancelled);
    EXPECT_EQ(peer.Accepted(), accepted);
}
