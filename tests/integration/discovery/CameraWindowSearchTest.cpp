// The camera window's search of the network as a user meets it on the device list
// page, against fixture ONVIF and UPnP devices and miniupnpd in the test's own
// network; and stored cameras following their UPnP device to a new address.

#include "cameras/CameraAddressUpdate.h"
#include "cameras/DeviceSearch.h"
#include "media/CameraEngine.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MainForm.h"

#include "MiniUpnpd.h"
#include "OnvifFixtureDevices.h"
#include "Peer.h"
#include "PrivateNetwork.h"
#include "ProgramParts.h"
#include "UPnPFixtureDevice.h"
#include "Wait.h"

#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {
using TService = TOnvifFixtureOptions::TService;
using TProbes = TOnvifFixtureOptions::TProbes;

TOnvifFixtureOptions Onvif(int host, int delayMs, TService service, const char* brand = "",
                           const char* model = "")
{
    TOnvifFixtureOptions o;
    o.LanHost = host;
    o.AnswerDelayMs = delayMs;
    o.Service = service;
    o.Manufacturer = QString::fromLatin1(brand);
    o.Model = QString::fromLatin1(model);
    return o;
}

std::string Text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Counts the paintings of one widget.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++Count;
        return false;
    }
};

TEST(CameraWindowSearch, ListsEveryDeviceOnceOnvifFirstAndKeepsPainting)
{
    ASSERT_EQ(PrivateNetworkProblem(), QString());
    // ONVIF devices answer in this order (their delays); the last answers only the
    // untyped probe of the second search.
    std::vector<std::unique_ptr<TOnvifFixtureDevice>> onvif;
    onvif.push_back(std::make_unique<TOnvifFixtureDevice>(Onvif(11, 0, TService::Answers, "Axis", "M1011")));
    TOnvifFixtureOptions foscam = Onvif(12, 300, TService::Answers, "Foscam", "FI9821W");
    foscam.ServicePort = 8080;
    onvif.push_back(std::make_unique<TOnvifFixtureDevice>(foscam));
    TOnvifFixtureOptions bare = Onvif(13, 600, TService::NotListening);
    bare.WithXAddrs = false;
    onvif.push_back(std::make_unique<TOnvifFixtureDevice>(bare));
    onvif.push_back(
        std::make_unique<TOnvifFixtureDevice>(Onvif(14, 900, TService::AsksDigest, "Secret", "S1")));
    onvif.push_back(
        std::make_unique<TOnvifFixtureDevice>(Onvif(16, 1200, TService::NeverAnswers, "Mute", "M0")));
    TOnvifFixtureOptions late = Onvif(15, 0, TService::Answers, "Hikvision", "DS-2CD2042");
    late.Probes = TProbes::Untyped;
    onvif.push_back(std::make_unique<TOnvifFixtureDevice>(late));
    for (auto& d : onvif) ASSERT_TRUE(d->Start()) << d->Problem().toStdString();

    // UPnP: one speaks for the first ONVIF camera's address, one is a NAS, and the router.
    TUPnPFixtureDevice axis(101, {QStringLiteral("Axis camera"), QStringLiteral("Axis Communications"),
                                  QStringLiteral("AXIS M1011-W"), QStringLiteral("uuid:axis-m1011"),
                                  QStringLiteral("http://10.77.0.11/"), QString()});
    TUPnPFixtureDevice nas(
        102, {QStringLiteral("Storage"), QStringLiteral("Netgear"), QStringLiteral("ReadyNAS"),
              QStringLiteral("uuid:nas"), QStringLiteral("http://10.77.0.102:8000/"), QString()});
    ASSERT_EQ(axis.Start(), QString());
    ASSERT_EQ(nas.Start(), QString());
    TMiniUpnpd router;
    ASSERT_EQ(router.Start(), QString());

    TProgramParts parts;
    parts.app.SearchLocalNetwork = true;
    auto form = parts.MakeForm();
    TDevForm& f = form->CameraWindow().Form();
    f.show();
    TPaintCounter paints(f.RxGIFAnimator1);
    int paintsDuringOnvif = -1;
    TDeviceSearch& search = f.DeviceSearch();
    const auto shown = search.OnChanged;
    search.OnChanged = [&] {
        if (paintsDuringOnvif < 0) paintsDuringOnvif = paints.Count;
        shown();
    };

    f.ShowPage(QStringLiteral("2"));
    f.BitBtn1->click();
    EXPECT_TRUE(f.Searching());
    EXPECT_FALSE(f.BitBtn1->isEnabled());
    EXPECT_TRUE(f.PanelAnimation->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !f.Searching(); }, 60000));
    EXPECT_TRUE(f.BitBtn1->isEnabled());
    EXPECT_FALSE(f.PanelAnimation->isVisible());

    // The ONVIF searches took seconds; the animation kept turning through them.
    EXPECT_GT(paintsDuringOnvif, 10);

    QStringList lines;
    for (int i = 0; i < f.ListBox1->count(); ++i) lines << f.ListBox1->item(i)->text();
    ASSERT_EQ(f.ONVIFCamerasCount, 6);
    ASSERT_GE(lines.size(), 8) << Text(lines);
    // A device's ONVIF name scope ("fixtureN") comes after its manufacturer in the list
    // text, so it is the brand; the UPnP device of the first address replaces both.
    EXPECT_EQ(Text(lines.mid(0, 6)),
              Text({QStringLiteral("Axis Communications AXIS M1011-W (IP camera?) (IP: 10.77.0.11)"),
                    QStringLiteral("fixture12 FI9821W (IP camera?) (IP: 10.77.0.12)"),
                    QStringLiteral("fixture13  (IP camera?) (IP: 10.77.0.13)"),
                    QStringLiteral("fixture14  (IP camera?) (IP: 10.77.0.14)"),
                    QStringLiteral("fixture16  (IP camera?) (IP: 10.77.0.16)"),
                    QStringLiteral("fixture15 DS-2CD2042 (IP camera?) (IP: 10.77.0.15)")}));
    // UPnP devices come after, in the order they answered; the router is one of them.
    QStringList upnp = lines.mid(6);
    EXPECT_TRUE(upnp.contains(QStringLiteral("Netgear ReadyNAS (IP: 10.77.0.102)")));
    EXPECT_EQ(upnp.size(), 2) << Text(upnp);
    EXPECT_EQ(f.FoundPorts.mid(0, 6),
              (QStringList{QString(), QStringLiteral("8080"), QString(), QString(), QString(), QString()}));
    const qsizetype nasIndex = f.FoundIPs.indexOf(QStringLiteral("10.77.0.102"));
    ASSERT_GE(nasIndex, 6);
    EXPECT_EQ(f.FoundUniqueName[nasIndex], QStringLiteral("uuid:nas"));
    EXPECT_EQ(f.FoundUniqueName[0], QString());  // the ONVIF entry keeps its own kind
    for (int i = 0; i < f.ListBox1->count(); ++i) EXPECT_EQ(f.ListBox1->item(i)->font().bold(), i < 6) << i;
    EXPECT_EQ(f.ListBox1->currentRow(), -1);

    f.hide();
    for (auto& d : onvif) d->Stop();
}

// Starts an MJPEG camera on a LAN address of its own.
bool StartCamera(TPeer& peer, int host)
{
    const QString address = AddLanAddress(host);
    return !address.isEmpty() &&
           peer.Start(QStringLiteral("python3"),
                      {Fixture(QStringLiteral("mjpeg_server.py")), QStringLiteral("--host"), address,
                       QStringLiteral("--size"), QStringLiteral("160x120"), QStringLiteral("--fps"),
                       QStringLiteral("5")});
}

TCamera& AddStoredCamera(TAppContext& app, const char* title, const QString& ip, int port)
{
    TCamera& c = *app.CameraList.AddNew();
    ApplyNewCameraDefaults(c, app.DefaultOutputFolder, NowDays());
    c.CustomTitle = QString::fromLatin1(title);
    c.Kind = TCamera::kNetworkCamera;
    c.ipcam_prefix = QStringLiteral("http://");
    c.ipcam_IP = ip;
    c.ipcam_Port = QString::number(port);
    c.ipcam_StreamURL = QStringLiteral("/stream.mjpg");
    c.ipcam_UniqueDeviceName = QStringLiteral("uuid:moved-camera");
    return c;
}

TEST(CameraAddressUpdate, ACameraThatIsDownFollowsItsDeviceAndConnectsARunningOneStays)
{
    ASSERT_EQ(PrivateNetworkProblem(), QString());
    // The camera that moved serves from .62 now; its old address .60 refuses.
    TPeer moved, running;
    ASSERT_TRUE(StartCamera(moved, 62));
    ASSERT_TRUE(StartCamera(running, 61));
    ASSERT_FALSE(AddLanAddress(60).isEmpty());

    TProgramParts parts;
    parts.app.SearchLocalNetwork = true;
    TCamera& lost = AddStoredCamera(parts.app, "Gate", QStringLiteral("10.77.0.60"), moved.Port);
    TCamera& live = AddStoredCamera(parts.app, "Yard", QStringLiteral("10.77.0.61"), running.Port);
    auto form = parts.MakeForm();
    for (TCamera* c : {&lost, &live}) {
        form->Grid()->CameraGrid->RealignGrid(0, 0);
        parts.connection.GrabberCreate(*c, -1, -1);
    }
    TDevForm& f = form->CameraWindow().Form();

    // Start-up connects both cameras and starts the address update once.
    form->show();
    EXPECT_TRUE(f.IPsAreUpdatingNow());
    ASSERT_TRUE(WaitFor([&] { return !f.IPsAreUpdatingNow(); }, 30000));
    ASSERT_TRUE(WaitFor(
        [&] { return live.Grabber->CurrentState() == cs_Preview && !lost.Grabber->IsSourceRunning(); },
        30000));
    EXPECT_EQ(lost.Grabber->CurrentState(), cs_Down);

    // The device answers the next search from its new address.
    TUPnPFixtureDevice device(
        103, {QStringLiteral("Gate camera"), QStringLiteral("Amcrest"), QStringLiteral("IP2M-841"),
              QStringLiteral("uuid:moved-camera"), QStringLiteral("http://10.77.0.62/"), QString()});
    ASSERT_EQ(device.Start(), QString());
    f.FindAndUpdateIPsOfCamerasInLAN();
    EXPECT_TRUE(f.IPsAreUpdatingNow());
    f.FindAndUpdateIPsOfCamerasInLAN();  // one search at a time
    ASSERT_TRUE(WaitFor([&] { return !f.IPsAreUpdatingNow(); }, 30000));
    EXPECT_EQ(lost.ipcam_IP, QStringLiteral("10.77.0.62"));
    EXPECT_EQ(live.ipcam_IP, QStringLiteral("10.77.0.61"));
    EXPECT_GE(device.SearchesAnswered(), 1);

    // Its next reconnection opens the new address.
    parts.connection.TimerReconnectOnTimer(lost, lost.TimerReconnect.get());
    ASSERT_TRUE(WaitFor([&] { return lost.Grabber->CurrentState() == cs_Preview; }, 30000));
    EXPECT_EQ(live.Grabber->CurrentState(), cs_Preview);
    form->close();
}
}  // namespace
