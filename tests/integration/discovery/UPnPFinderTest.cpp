// The UPnP finder against real peers in the test's own network: fixture root devices on
// addresses of their own and Debian's miniupnpd as a router.

#include <QElapsedTimer>
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "MiniUpnpd.h"
#include "PrivateNetwork.h"
#include "TestPrograms.h"
#include "UPnPFixtureDevice.h"
#include "Wait.h"
#include "net/UPnPFinder.h"

namespace {

// Runs the UPnP finder's searches against devices started in the test's network and checks what
// its callbacks deliver. A result goes from the finder through OnSearchResult into a TResults,
// whose counts by state and by UDN the tests compare. WaitFor turns the event loop until an
// expected result is there. Tests that expect silence afterwards run SearchToTheEnd, a whole
// second search, and then count again, so that a late result has had time to show up.
struct TReport {
    TSearchResultState State;
    TUPnPDevice Device;
    bool Found;
    QString IpAddress;
};

// Every result of one finder, in order; the handler leaves cancel as the finder set it.
struct TResults {
    std::vector<TReport> Reports;
    QStringList Lines;

    // The handlers capture this, so a TResults has to outlive the finder it is attached to; the
    // tests declare the results before the finder for that reason.
    void Attach(TNetworkDeviceFinder& finder)
    {
        finder.OnSearchResult = [this](TNetworkDeviceFinder& f, TSearchResultState state, bool&) {
            // The getters show the finder's present state, which the next result replaces, so
            // their values are stored while the callback runs.
            Reports.push_back({state, f.Device(), f.Found(), f.IpAddress()});
        };
        finder.OnDisplay = [this](TNetworkDeviceFinder&, const QString& line) { Lines << line; };
    }
    int Count(TSearchResultState state) const
    {
        return int(std::count_if(Reports.begin(), Reports.end(),
                                 [&](const TReport& r) { return r.State == state; }));
    }
    // The devices reported, by UDN, with how often each was.
    std::map<QString, int> Udns() const
    {
        std::map<QString, int> udns;
        // The closing srsNotFound carries an empty device and would add an entry without a name.
        // Two cameras and a router seen once give three entries of 1; a device reported twice
        // would show as 2.
        for (const TReport& r : Reports)
            if (r.State != srsNotFound) ++udns[r.Device.UniqueDeviceName];
        return udns;
    }
    // A search that ends in a match delivers no srsNotFound, so waiting for this after a match
    // would run into the time limit. Tests that expect a match wait for Count(srsMatchingItem)
    // instead.
    bool Ended() const { return Count(srsNotFound) > 0; }
};

// The number is the last part of the device's address and also sets its names, so two devices in
// one test need different numbers. In the UDN it is padded to four digits: 101 ends it in 0101,
// which completes the twelve digits of a UUID's last group.
TUPnPFixtureProperties Camera(int n)
{
    const QString host = QStringLiteral("10.77.0.%1").arg(n);
    return {QStringLiteral("Camera %1").arg(n),
            QStringLiteral("Fixture Optics"),
            QStringLiteral("FX-%1").arg(n),
            QStringLiteral("uuid:0d5e8a44-1c2b-4f6e-9a3d-00000000%1").arg(n, 4, 10, QLatin1Char('0')),
            QStringLiteral("http://%1:8080/index.html").arg(host),
            QStringLiteral("http://%1/model").arg(host)};
}

class UPnPFinderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no search goes out when the
    // private network is not in place.
    void SetUp() override { ASSERT_EQ(PrivateNetworkProblem(), QString()); }

    // A device of the properties of Camera(n), started.
    TUPnPFixtureDevice& AddDevice(int n, TUPnPFixtureAnswer answer = TUPnPFixtureAnswer::Description)
    {
        // The devices are held by pointer, so the references handed out stay valid when the vector
        // grows with the next device.
        FDevices.push_back(std::make_unique<TUPnPFixtureDevice>(n, Camera(n), answer));
        // ASSERT_EQ needs a function returning void; with EXPECT_EQ a device that failed to start
        // fails the test, but the body still runs.
        EXPECT_EQ(FDevices.back()->Start(), QString());
        return *FDevices.back();
    }
    std::unique_ptr<TNetworkDeviceFinder> NewFinder(TResults& results)
    {
        auto finder = std::make_unique<TNetworkDeviceFinder>(&FContext);
        // Short limits keep the suite quick, since a search without a match runs its full time and
        // many tests wait for two of them.
        finder->AnswerTimeMs = 1000;
        finder->DescriptionTimeoutMs = 1000;
        results.Attach(*finder);
        return finder;
    }
    // A whole search of a finder of its own, to its end: a search running or cancelled
    // before it has long had its descriptions fetched by then.
    void SearchToTheEnd()
    {
        // Results of this search go into a TResults of its own and do not disturb the counts of
        // the calling test. A failed ASSERT below returns from this helper, not from the test that
        // called it.
        TResults other;
        auto finder = NewFinder(other);
        ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
        ASSERT_TRUE(WaitFor([&] { return other.Ended(); }));
    }

    // Finders made in a test body are destroyed before this member, so their context outlives
    // them.
    QObject FContext;
    std::vector<std::unique_ptr<TUPnPFixtureDevice>> FDevices;
};

TEST_F(UPnPFinderTest, ListsEveryDeviceOnceWithItsPropertiesThenEnds)
{
    const TUPnPFixtureDevice& a = AddDevice(101);
    const TUPnPFixtureDevice& b = AddDevice(102);
    TMiniUpnpd router;
    ASSERT_EQ(router.Start(), QString());

    TResults results;
    auto finder = NewFinder(results);
    ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
    // Holds straight after the start, before the event loop has turned.
    EXPECT_TRUE(finder->Searching());
    ASSERT_TRUE(WaitFor([&] { return results.Ended(); }));

    // Two cameras, the router and the closing srsNotFound make four. A wrong count stops the test
    // here, because back() below needs a filled vector.
    ASSERT_EQ(results.Reports.size(), 4u);
    EXPECT_EQ(results.Reports.back().State, srsNotFound);
    EXPECT_EQ(results.Reports.back().Device, TUPnPDevice());
    EXPECT_EQ(results.Count(srsNotMatchingItem), 3);
    EXPECT_EQ(results.Udns(), (std::map<QString, int>{
                                  {a.Properties().UniqueDeviceName, 1},
                                  {b.Properties().UniqueDeviceName, 1},
                                  {router.UniqueDeviceName(), 1},
                              }));
    for (const TReport& r : results.Reports) {
        if (r.State == srsNotFound) continue;
        EXPECT_FALSE(r.Found);
        if (r.Device.UniqueDeviceName == router.UniqueDeviceName()) {
            EXPECT_EQ(r.Device.FriendlyName, router.FriendlyName());
            EXPECT_EQ(r.Device.PresentationURL, router.PresentationURL());
            // The version number after the last colon is the router's own choice, so the type is
            // compared up to there.
            EXPECT_TRUE(r.Device.DeviceType.startsWith(
                QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:")))
                << r.Device.DeviceType.toStdString();
            continue;
        }
        // The UDNs were compared above, so a device that is neither the router nor a is taken to
        // be b.
        const TUPnPFixtureProperties& p =
            r.Device.UniqueDeviceName == a.Properties().UniqueDeviceName ? a.Properties() : b.Properties();
        EXPECT_EQ(r.Device.FriendlyName, p.FriendlyName);
        EXPECT_EQ(r.Device.ManufacturerName, p.Manufacturer);
        EXPECT_EQ(r.Device.ModelName, p.ModelName);
        EXPECT_EQ(r.Device.PresentationURL, p.PresentationURL);
        EXPECT_EQ(r.Device.ModelURL, p.ModelURL);
    }
    EXPECT_FALSE(finder->Searching());
    EXPECT_FALSE(finder->Found());
    // Ending without a match is not an error.
    EXPECT_EQ(finder->ErrMsg(), QString());
    EXPECT_TRUE(results.Lines.isEmpty()) << "diagnostics without Verbose";
}

TEST_F(UPnPFinderTest, AUniqueDeviceNameMatchesItsDeviceAndTheMatchEndsTheSearch)
{
    const TUPnPFixtureDevice& camera = AddDevice(103);
    AddDevice(104);
    TMiniUpnpd router;
    ASSERT_EQ(router.Start(), QString());
    struct TCase {
        QString Udn;
        QString IpAddress;
    };
    // The expected address includes a port: for the camera the 8080 of the presentation URL that
    // Camera(103) makes, for the router the port it serves HTTP on.
    const TCase cases[] = {
        {camera.Properties().UniqueDeviceName, QStringLiteral("10.77.0.103:8080")},
        {router.UniqueDeviceName(), QStringLiteral("10.77.0.1:%1").arg(router.HttpPort())},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Udn.toStdString());
        TResults results;
        auto finder = NewFinder(results);
        ASSERT_TRUE(finder->StartSearchAsync(ndfwUniqueDeviceName, c.Udn));
        ASSERT_TRUE(WaitFor([&] { return results.Count(srsMatchingItem) > 0; }));
        EXPECT_FALSE(finder->Searching());
        EXPECT_TRUE(finder->Found());
        EXPECT_EQ(finder->IpAddress(), c.IpAddress);
        EXPECT_EQ(finder->Device().UniqueDeviceName, c.Udn);

        SearchToTheEnd();
        // back() must not be called on an empty vector; srsNotFound takes its place there and
        // makes the comparison fail.
        ASSERT_EQ(results.Reports.empty() ? srsNotFound : results.Reports.back().State, srsMatchingItem);
        EXPECT_EQ(results.Count(srsMatchingItem), 1);
        EXPECT_EQ(results.Count(srsNotFound), 0);
        EXPECT_EQ(results.Reports.back().IpAddress, c.IpAddress);
        EXPECT_TRUE(results.Reports.back().Found);
    }
}

TEST_F(UPnPFinderTest, ACancelledSearchDeliversNothingMore)
{
    AddDevice(105);
    AddDevice(106);
    TResults results;
    auto finder = NewFinder(results);
    // With Verbose on, the line count below shows that the diagnostics stop as well as the
    // results.
    finder->Verbose = true;
    ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
    finder->CancelSearchAsync();
    EXPECT_FALSE(finder->Searching());
    // Taken after the cancel, so lines from the start and the cancel itself are allowed and a
    // later one is not.
    const qsizetype linesAtCancel = results.Lines.size();

    SearchToTheEnd();
    EXPECT_TRUE(results.Reports.empty());
    EXPECT_EQ(results.Lines.size(), linesAtCancel);
}

TEST_F(UPnPFinderTest, ResultsAlreadyQueuedAtACancelAreDropped)
{
    const std::vector<const TUPnPFixtureDevice*> devices = {&AddDevice(113), &AddDevice(114),
                                                            &AddDevice(115)};
    TResults results;
    auto finder = NewFinder(results);
    // Replaces the handler NewFinder attached: the first result cancels the search from inside its
    // own callback.
    finder->OnSearchResult = [&](TNetworkDeviceFinder& f, TSearchResultState state, bool&) {
        results.Reports.push_back({state, f.Device(), f.Found(), f.IpAddress()});
        f.CancelSearchAsync();
    };
    ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
    // Without turning the event loop, so that the devices' results queue up.
    QElapsedTimer t;
    t.start();
    // Once all three devices have been asked for their descriptions, several results can be
    // waiting for the event loop, which has not turned since the start.
    const auto allAsked = [&] {
        return std::all_of(devices.begin(), devices.end(),
                           [](const TUPnPFixtureDevice* d) { return d->DescriptionRequests() > 0; });
    };
    while (!allAsked() && t.elapsed() < 10000) std::this_thread::yield();
    ASSERT_TRUE(allAsked());
    // WaitFor turns the event loop: the first queued result arrives and cancels, and the others
    // must then be dropped, leaving one report out of three.
    ASSERT_TRUE(WaitFor([&] { return !results.Reports.empty(); }));

    SearchToTheEnd();
    EXPECT_EQ(results.Reports.size(), 1u);
}

TEST_F(UPnPFinderTest, AFinderDestroyedMidSearchGetsNothingMore)
{
    AddDevice(116);
    AddDevice(117);
    // Destroyed while the search waits for answers, and by its own handler at the first
    // device (the second one's result may be queued by then).
    for (const bool inHandler : {false, true}) {
        SCOPED_TRACE(inHandler ? "in its handler" : "while waiting");
        int reports = 0;
        auto finder = std::make_unique<TNetworkDeviceFinder>(&FContext);
        finder->AnswerTimeMs = 1000;
        // The reset comes last because it destroys the finder that holds this handler; cancel and
        // the captures are not touched after it.
        finder->OnSearchResult = [&](TNetworkDeviceFinder&, TSearchResultState, bool& cancel) {
            ++reports;
            cancel = true;
            finder.reset();
        };
        ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
        if (inHandler) {
            ASSERT_TRUE(WaitFor([&] { return reports > 0; }));
        } else {
            finder.reset();
        }
        SearchToTheEnd();
        EXPECT_EQ(reports, inHandler ? 1 : 0);
        EXPECT_EQ(finder, nullptr);
    }
}

TEST_F(UPnPFinderTest, AContextDestroyedMidSearchEndsIt)
{
    AddDevice(118);
    int reports = 0;
    // A context of its own, so that it can be destroyed while the finder lives on.
    auto context = std::make_unique<QObject>();
    TNetworkDeviceFinder finder(context.get());
    finder.AnswerTimeMs = 1000;
    finder.OnSearchResult = [&](TNetworkDeviceFinder&, TSearchResultState, bool&) { ++reports; };
    ASSERT_TRUE(finder.StartSearchAsync(ndfwFriendlyName, QString()));
    context.reset();
    EXPECT_FALSE(finder.Searching());
    SearchToTheEnd();
    EXPECT_EQ(reports, 0);
    // With its context gone, the finder refuses a new search and gives a reason.
    EXPECT_FALSE(finder.StartSearchAsync(ndfwFriendlyName, QString()));
    EXPECT_NE(finder.ErrMsg(), QString());
}

TEST_F(UPnPFinderTest, ASecondSearchCancelsTheFirst)
{
    const TUPnPFixtureDevice& a = AddDevice(107);
    TResults results;
    auto finder = NewFinder(results);
    // Left running, this search would report the device as not matching and then end with
    // srsNotFound, so the single report expected below shows that nothing of it came through.
    ASSERT_TRUE(finder->StartSearchAsync(ndfwModelName, QStringLiteral("no such model")));
    ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, a.Properties().FriendlyName));
    EXPECT_EQ(finder->SearchWhat(), ndfwFriendlyName);
    ASSERT_TRUE(WaitFor([&] { return results.Count(srsMatchingItem) > 0; }));

    SearchToTheEnd();
    ASSERT_EQ(results.Reports.size(), 1u);
    EXPECT_EQ(results.Reports[0].Device.UniqueDeviceName, a.Properties().UniqueDeviceName);
}

TEST_F(UPnPFinderTest, DescriptionsThatHangOrAreTooLargeAreSkipped)
{
    const TUPnPFixtureDevice& silent = AddDevice(110, TUPnPFixtureAnswer::Silent);
    const TUPnPFixtureDevice& large = AddDevice(111, TUPnPFixtureAnswer::TooLarge);
    const TUPnPFixtureDevice& good = AddDevice(112);
    TResults results;
    auto finder = NewFinder(results);
    finder->Verbose = true;
    ASSERT_TRUE(finder->StartSearchAsync(ndfwFriendlyName, QString()));
    ASSERT_TRUE(WaitFor([&] { return results.Ended(); }));

    EXPECT_EQ(results.Udns(), (std::map<QString, int>{{good.Properties().UniqueDeviceName, 1}}));
    EXPECT_EQ(results.Count(srsNotFound), 1);
    // Shows that both devices were discovered and asked, so they are missing from the results
    // because of their descriptions. A device may be asked more than once, but its skipped line
    // must appear once.
    EXPECT_GE(silent.DescriptionRequests(), 1);
    EXPECT_GE(large.DescriptionRequests(), 1);
    for (const TUPnPFixtureDevice* d : {&silent, &large}) {
        const QString skipped = QStringLiteral("skipped ") + d->Location();
        EXPECT_EQ(results.Lines.filter(skipped).size(), 1)
            << results.Lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(UPnPFinderTest, ASearchThatCannotBeSentEndsWithItsError)
{
    // Without the multicast route, the search datagram has nowhere to go.
    const QStringList route = {QStringLiteral("224.0.0.0/4"), QStringLiteral("dev"), QStringLiteral("lan0")};
    ASSERT_TRUE(RunProgram(QStringLiteral("ip"),
                           QStringList{QStringLiteral("route"), QStringLiteral("del")} + route));
    TResults results;
    auto finder = NewFinder(results);
    // The outcome is kept in variables and asserted after the route is back, because an ASSERT
    // that returned here would leave the later tests without multicast.
    const bool started = finder->StartSearchAsync(ndfwFriendlyName, QString());
    const bool ended = started && WaitFor([&] { return results.Ended(); });
    EXPECT_TRUE(RunProgram(QStringLiteral("ip"),
                           QStringList{QStringLiteral("route"), QStringLiteral("add")} + route));
    ASSERT_TRUE(ended);
    EXPECT_EQ(results.Reports.size(), 1u);
    EXPECT_NE(finder->ErrMsg(), QString());
    EXPECT_FALSE(finder->Searching());
}

}  // namespace
