// Destroying a source returns at once whatever the source thread is waiting for.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <memory>

#include "../net/SilentPeer.h"
#include "MediaTestUtil.h"
#include "media/StreamSource.h"

TEST(SourceStop, StopWhileAnOnvifAddressIsResolvedReturnsAtOnce)
{
    TSilentPeer device;  // accepts the SOAP request and never answers
    ASSERT_NE(device.Port(), 0);
    TSourceConfig config;
    config.Url = QStringLiteral("onvif://127.0.0.1:%1").arg(device.Port());
    config.ConnectionTimeoutMs = 60000;
    config.ReceiveTimeoutMs = 60000;
    std::atomic<int> events{0};
    TSourceSink sink;
    sink.Event = [&](const TSourceEvent&) { ++events; };
    auto source = std::make_unique<TStreamSource>(config, sink, TVideoEffects());
    source->Start();
    ASSERT_TRUE(WaitFor([&] { return device.Accepted() > 0; }));

    QElapsedTimer clock;
    clock.start();
    source.reset();
    // A hang check: the resolve would otherwise wait out the 60 s connection time-out.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(events, 0);  // a stop raises no event
}
