// The full ONVIF pass (probe, answers for 3 s, device information of each, device list
// text) in a network of its own with twenty devices that hold the information query
// open unanswered and two that answer: the queries all at once against the same
// queries one after another, in interleaved rounds. Reports min / median / max seconds.
// Target for all at once: about the answer time + 2 x 1.2 s (sixteen queries in flight).

#include "BenchSupport.h"
#include "OnvifFixtureDevices.h"
#include "PrivateNetwork.h"
#include "net/OnvifDiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int AnswerTimeMs = 3000;
constexpr int QueryTimeoutMs = 1200;

// The pass as the program ran it before: each device's query in turn.
QString InTurnPass()
{
    TOnvifDiscoveredDevices devices = DiscoverOnvifDevices(AnswerTimeMs, false);
    QueryDevicesInformation(devices, QueryTimeoutMs, 1);
    return OnvifDevicesToText(devices);
}

void Print(const char* name, const std::vector<double>& seconds)
{
    const bench::TSpread s = bench::Spread(seconds);
    std::printf("  %-24s min %.2f s  median %.2f s  max %.2f s  (%zu rounds)\n", name, s.Min, s.Median, s.Max,
                seconds.size());
}

}  // namespace

int main(int argc, char** argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    if (!PrivateNetworkProblem().isEmpty()) {
        std::fprintf(stderr, "discovery: %s\n", qPrintable(PrivateNetworkProblem()));
        return 1;
    }
    const QStringList a = app.arguments();
    const int rounds = std::max(1, bench::OptionValue(a, "--rounds", "3").toInt());
    const int silent = std::clamp(bench::OptionValue(a, "--silent", "20").toInt(), 0, 80);
    const int answering = std::clamp(bench::OptionValue(a, "--answering", "2").toInt(), 0, 10);

    std::vector<std::unique_ptr<TOnvifFixtureDevice>> devices;
    for (int i = 0; i < silent + answering; ++i) {
        TOnvifFixtureOptions o;
        o.LanHost = 10 + i;
        // The answering ones among the silent ones, not all at the end.
        const bool answers = answering > 0 && i % ((silent + answering) / answering) == 0 &&
                             i / ((silent + answering) / answering) < answering;
        o.Service =
            answers ? TOnvifFixtureOptions::TService::Answers : TOnvifFixtureOptions::TService::NeverAnswers;
        o.ServicePort = i % 2 ? 8080 : 80;
        // Answers a little apart, so that both passes list the devices in the same order.
        o.AnswerDelayMs = 20 * i;
        devices.push_back(std::make_unique<TOnvifFixtureDevice>(o));
        if (!devices.back()->Start()) {
            std::fprintf(stderr, "discovery: device %d: %s\n", o.LanHost,
                         qPrintable(devices.back()->Problem()));
            return 1;
        }
    }
    std::printf(
        "ONVIF pass: %d devices that never answer the information query, %d that answer; "
        "answer time %d ms, query limit %d ms\n",
        silent, answering, AnswerTimeMs, QueryTimeoutMs);

    std::vector<double> atOnce, inTurn;
    int differ = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const QString concurrent = OnvifDevicesToText(AnswerTimeMs);
        atOnce.push_back(double(t.nsecsElapsed()) / 1e9);
        t.restart();
        const QString oneByOne = InTurnPass();
        inTurn.push_back(double(t.nsecsElapsed()) / 1e9);
        if (concurrent != oneByOne || concurrent.count(QLatin1String("-new-")) != silent + answering ||
            concurrent.count(QLatin1String("\r\n/name/")) != answering) {
            ++differ;
            std::fprintf(stderr, "round %d: all at once:\n%s\none after another:\n%s\n", r + 1,
                         qPrintable(concurrent), qPrintable(oneByOne));
        }
    }
    Print("all at once (16 max)", atOnce);
    Print("one after another", inTurn);
    const bench::TSpread s = bench::Spread(atOnce);
    const double target = (AnswerTimeMs + 2 * QueryTimeoutMs) / 1000.0;
    std::printf("onvif pass median %.2f s (target about %.2f s)%s\n", s.Median, target,
                differ ? " -- the lists differed" : "");
    for (const auto& d : devices) d->Stop();
    return differ ? 1 : 0;
}
