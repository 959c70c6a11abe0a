// Both ONVIF searches against fixture devices on the test's own LAN: which devices are
// found, in which order, under which address, and what their information queries give.

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OnvifFixtureDevices.h"
#include "PrivateNetwork.h"
#include "net/DeviceList.h"
#include "net/OnvifDiscovery.h"
#include "net/OnvifFinder.h"

namespace program {
namespace {

using TService = TOnvifFixtureOptions::TService;
using TProbes = TOnvifFixtureOptions::TProbes;

// One line per device with every field, so that a difference shows where it is.
std::string Describe(const TOnvifDiscoveredDevices& devices)
{
    QStringList lines;
    for (const TOnvifDiscoveredDevice& d : devices)
        lines << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
                     .arg(d.RemoteIP, d.XAddr)
                     .arg(d.Port)
                     .arg(d.Manufacturer, d.Model, d.ScopesRaw);
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The same, one line per device in address order: for comparisons that are about the
// devices' fields, not the order their answers arrived in.
std::string DescribeByAddress(const TOnvifDiscoveredDevices& devices)
{
    QStringList lines = QString::fromStdString(Describe(devices)).split(QLatin1Char('\n'));
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string Describe(const TFoundDevices& devices)
{
    QStringList lines;
    for (const TFoundDevice& d : devices)
        lines << QStringList{d.Brand, d.Model, d.Address, d.Port, d.UniqueName}.join(QLatin1String(" | "));
    return lines.join(QLatin1Char('\n')).toStdString();
}

class OnvifSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PrivateNetworkProblem(), QString()); }

    TOnvifFixtureDevice& Add(const TOnvifFixtureOptions& options)
    {
        FDevices.push_back(std::make_unique<TOnvifFixtureDevice>(options));
        return *FDevices.back();
    }
    // Starts every device added; false (with a failure) when one does not start.
    bool StartAll()
    {
        for (const auto& d : FDevices) {
            if (d->Start()) continue;
            ADD_FAILURE() << "device " << d->Options().LanHost << ": " << d->Problem().toStdString();
            return false;
        }
        return true;
    }
    // What a search lists for a device that answered it, information queried.
    static TOnvifDiscoveredDevice Expected(const TOnvifFixtureDevice& d)
    {
        const TOnvifFixtureOptions& o = d.Options();
        TOnvifDiscoveredDevice e;
        e.RemoteIP = d.Address();
        e.XAddr = o.WithXAddrs ? d.ServiceUrl() : QString();
        e.Port = o.WithXAddrs ? o.ServicePort : 80;
        if (o.Service == TService::Answers && o.WithXAddrs) {
            e.Manufacturer = o.Manufacturer;
            e.Model = o.Model;
        }
        e.ScopesRaw = d.Scopes();
        return e;
    }
    void TearDown() override
    {
        for (const auto& d : FDevices) d->Stop();
    }

    std::vector<std::unique_ptr<TOnvifFixtureDevice>> FDevices;
};

// Devices answer in the order of their delays; the same world serves both searches.
TOnvifFixtureOptions Device(int host, int delayMs)
{
    TOnvifFixtureOptions o;
    o.LanHost = host;
    o.AnswerDelayMs = delayMs;
    return o;
}

TEST_F(OnvifSearch, BothSearchesListTheirDevicesInOrderOfFirstAnswerWithTheirInformation)
{
    std::vector<TOnvifFixtureDevice*> first, second;  // expected order of each search
    auto add = [&](TOnvifFixtureOptions o, bool inFirst, bool inSecond) {
        TOnvifFixtureDevice& d = Add(o);
        if (inFirst) first.push_back(&d);
        if (inSecond) second.push_back(&d);
    };
    TOnvifFixtureOptions o = Device(21, 0);
    o.AnswerCopies = 3;  // answers thrice, listed once
    add(o, true, true);
    o = Device(22, 200);
    o.ServicePort = 8080;
    o.Manufacturer = QStringLiteral("Vendor & Co");
    o.Model = QStringLiteral("Dome 5");
    o.Probes = TProbes::Typed;
    add(o, true, false);
    o = Device(23, 400);
    o.WithXAddrs = false;
    add(o, true, true);
    o = Device(24, 600);
    o.Service = TService::AsksDigest;
    add(o, true, true);
    o = Device(25, 800);
    o.Service = TService::AsksBasic;
    o.ServicePort = 8080;
    add(o, true, true);
    o = Device(26, 1000);
    o.Service = TService::NeverAnswers;
    add(o, true, true);
    o = Device(27, 1200);
    o.Service = TService::NotListening;
    add(o, true, true);
    o = Device(28, 1400);
    o.Probes = TProbes::Untyped;
    o.Manufacturer = QStringLiteral("Quiet");
    o.Model = QStringLiteral("Box 1");
    add(o, false, true);
    ASSERT_TRUE(StartAll());

    TOnvifDiscoveredDevices expected;
    for (const TOnvifFixtureDevice* d : first) expected << Expected(*d);
    QList<qsizetype> arrived;
    const TOnvifDiscoveredDevices found = DiscoverOnvifDevices(
        2000, true, 1200, [&](qsizetype index, const TOnvifDiscoveredDevice&) { arrived << index; });
    EXPECT_EQ(Describe(found), Describe(expected));
    // Every device with a service address is queried once, whether it answers or not.
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (QList<qsizetype>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(FDevices[0]->InformationRequests(), 1);
    EXPECT_EQ(FDevices[2]->InformationRequests(), 0);
    EXPECT_EQ(FDevices[3]->InformationRequests(), 1);

    // The second search: one socket, a "tds:Device" probe and one without type, fresh ids.
    const char16_t* text = GetONVIFDevicesInLAN(2000);
    ASSERT_NE(text, nullptr);
    const QString listText = QString::fromUtf16(text);
    TOnvifDiscoveredDevices secondExpected;
    for (const TOnvifFixtureDevice* d : second) secondExpected << Expected(*d);
    EXPECT_EQ(listText, OnvifDevicesToText(secondExpected));
    TFoundDevices read = ParseDeviceListText(listText);
    TFoundDevices readExpected;
    for (const TOnvifFixtureDevice* d : second) {
        const bool listed = d->Options().WithXAddrs;
        const bool informed = listed && d->Options().Service == TService::Answers;
        // The name scope comes after the "/name/" line and, read as a "/name/" line
        // itself, gives the brand.
        readExpected << TFoundDevice{
            QStringLiteral("fixture%1").arg(d->Options().LanHost), informed ? d->Options().Model : QString(),
            d->Address(),
            listed && d->Options().ServicePort != 80 ? QString::number(d->Options().ServicePort) : QString(),
            QString()};
    }
    EXPECT_EQ(Describe(read), Describe(readExpected));
    FreeONVIFInfoMemory();

    const QList<TOnvifFixtureProbe> probes = FDevices[1]->Probes();
    ASSERT_EQ(probes.size(), 3);  // the first search's one, then the second's two
    EXPECT_EQ(probes[0].Types, QStringLiteral("dn:NetworkVideoTransmitter"));
    const TOnvifFixtureProbe& typed = probes[1].HasTypes ? probes[1] : probes[2];
    const TOnvifFixtureProbe& untyped = probes[1].HasTypes ? probes[2] : probes[1];
    EXPECT_EQ(typed.Types, QStringLiteral("tds:Device"));
    EXPECT_FALSE(untyped.HasTypes);
    EXPECT_EQ(typed.SenderPort, untyped.SenderPort);
    EXPECT_EQ(typed.Sender, QString::fromLatin1(LanHostAddress));
    const QSet<QString> ids{probes[0].MessageId, probes[1].MessageId, probes[2].MessageId};
    EXPECT_EQ(ids.size(), 3);
    for (const QString& id : ids) EXPECT_TRUE(id.startsWith(QLatin1String("uuid:"))) << id.toStdString();
}

TEST_F(OnvifSearch, SecondSearchGivesNullWhenNothingAnswersIt)
{
    TOnvifFixtureOptions o = Device(31, 0);
    o.Probes = TProbes::Typed;
    TOnvifFixtureDevice& onlyTyped = Add(o);
    ASSERT_TRUE(StartAll());
    EXPECT_EQ(GetONVIFDevicesInLAN(1000), nullptr);
    // It heard both probes and ignored them.
    EXPECT_EQ(onlyTyped.Probes().size(), 2);
    EXPECT_EQ(onlyTyped.InformationRequests(), 0);
    FreeONVIFInfoMemory();
}

TEST_F(OnvifSearch, DevicesThatNeverAnswerTheQueryGiveTheSameListAsQueriesInTurn)
{
    // Twenty that hold the query open, with two that answer among them.
    TOnvifDiscoveredDevices expected;
    for (int i = 0; i < 22; ++i) {
        TOnvifFixtureOptions o = Device(40 + i, 60 * i);
        if (i != 5 && i != 17) o.Service = TService::NeverAnswers;
        o.Model = QStringLiteral("Model %1").arg(i);
        o.ServicePort = i % 2 ? 8080 : 80;
        Add(o);
    }
    ASSERT_TRUE(StartAll());
    for (const auto& d : FDevices) expected << Expected(*d);

    const int queryMs = 400;
    const TOnvifDiscoveredDevices probed = DiscoverOnvifDevices(2500, false);
    ASSERT_EQ(probed.size(), expected.size());
    TOnvifDiscoveredDevices inTurn = probed, atOnce = probed;
    QueryDevicesInformation(inTurn, queryMs, 1);
    QueryDevicesInformation(atOnce, queryMs);
    // The two ways of querying give the same list, order included; against the devices as
    // set up, the order of first answer is left to the timing of twenty-two answers.
    EXPECT_EQ(Describe(atOnce), Describe(inTurn));
    EXPECT_EQ(DescribeByAddress(inTurn), DescribeByAddress(expected));
    EXPECT_EQ(DescribeByAddress(DiscoverOnvifDevices(2500, true, queryMs)), DescribeByAddress(expected));
}

}  // namespace
}  // namespace program
