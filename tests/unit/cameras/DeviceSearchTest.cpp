// The camera window's search without the network: the two ONVIF passes merged from
// their texts, and stored cameras following their UPnP device to a new address.

#include "cameras/CameraAddressUpdate.h"
#include "cameras/CameraConnection.h"
#include "cameras/DeviceSearch.h"
#include "core/Camera.h"
#include "media/CameraEngine.h"
#include "net/UPnPDescription.h"

#include <QObject>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Wait.h"

namespace {
// Builds an expected entry from Latin-1 literals in the order brand, model, address, port. The
// fifth value is an empty string, so no expectation built with it names one.
TFoundDevice Dev(const char* brand, const char* model, const char* address, const char* port)
{
    return {QString::fromLatin1(brand), QString::fromLatin1(model), QString::fromLatin1(address),
            QString::fromLatin1(port), QString()};
}

TEST(SearchONVIFDevices, SecondPassCompletesTheFirstAndAFailingPassIsSkipped)
{
    // "-new-" begins each device. The first one has a name but no model, the second is a bare
    // address with neither, so both leave something for the second pass to fill.
    const QString first = QStringLiteral(
        "-new-\r\n-ip-http://10.0.0.5:8080/onvif/device_service\r\n-ipv6-\r\n/name/Foscam\r\n"
        "-new-\r\n-ip-10.0.0.6\r\n-ipv6-\r\n");
    const QString second = QStringLiteral(
        "-new-\r\n-ip-http://10.0.0.6/onvif/device_service\r\n/name/Axis\r\n/model/P1\r\n"
        "-new-\r\n-ip-http://10.0.0.5:8080/x\r\n/model/FI9821W\r\n"
        "-new-\r\n-ip-http://10.0.0.7/\r\n");
    // Wraps a text as a pass. The inner lambda holds its own copy of the string, so it does not
    // depend on the argument's lifetime.
    const auto text = [](const QString& t) { return [t] { return t; }; };
    const auto fails = []() -> QString { throw std::runtime_error("library error"); };

    EXPECT_EQ(SearchONVIFDevices(text(first), text(second), 0),
              (TFoundDevices{Dev("Foscam", "FI9821W", "10.0.0.5", "8080"), Dev("Axis", "P1", "10.0.0.6", ""),
                             Dev("", "", "10.0.0.7", "")}));
    EXPECT_EQ(SearchONVIFDevices(fails, text(second), 0).size(), 3);
    EXPECT_EQ(SearchONVIFDevices(text(first), fails, 0).size(), 2);
    // Passes may be empty callables; the result is then an empty list, not an error.
    EXPECT_TRUE(SearchONVIFDevices({}, {}, 0).isEmpty());
    // A stop during the pause ends the search with what the first pass found.
    EXPECT_EQ(SearchONVIFDevices(text(first), text(second), 60000, [] { return true; }).size(), 2);
}

TEST(DeviceSearch, OnvifPassesOffTheCallingThreadThenTheListIsFinal)
{
    // Declared before the search, so it is destroyed after it and outlives it.
    QObject context;
    TDeviceSearch search(&context);
    // Leaves the search with no passes, so the one assigned next is the only one to run. The last
    // part of the test relies on this too when it clears that pass again.
    search.SearchNothing();
    search.FirstOnvifSearch = [] {
        return QStringLiteral("-new-\r\n-ip-10.0.0.6\r\n/name/Axis\r\n/model/P1\r\n");
    };
    int changes = 0, finished = 0;
    search.OnChanged = [&] { ++changes; };
    search.OnFinished = [&] { ++finished; };
    search.Start();
    EXPECT_TRUE(search.Running());
    // Stops the test on a timeout, because the checks below read the final list.
    ASSERT_TRUE(WaitFor([&] { return finished == 1; }, 10000));
    EXPECT_FALSE(search.Running());
    EXPECT_EQ(changes, 2);  // the first search's list, then both merged
    EXPECT_EQ(search.ONVIFCamerasCount(), 1);
    // A device reported through TDeviceSearch carries a mark behind its model: "P1" becomes "P1
    // (IP camera?)", while SearchONVIFDevices itself returns the plain "P1".
    EXPECT_EQ(search.Found(), (TFoundDevices{Dev("Axis", "P1 (IP camera?)", "10.0.0.6", "")}));

    // A new search empties the list; one without passes ends at once.
    search.FirstOnvifSearch = {};
    search.Start();
    // The count is already 2 without waiting, so OnFinished is called from inside Start when there
    // is nothing to run.
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(search.Running());
    EXPECT_TRUE(search.Found().isEmpty());
}

TEST(CameraAddressUpdate, OnlyCamerasOfThatDeviceThatAreDownFollowIt)
{
    TCameraList cameras;
    // Adds a camera owned by the list and returns a plain pointer to it, which has to stay valid
    // while further cameras are added. A camera counts as running here when its engine is in the
    // state cs_Preview.
    auto add = [&](const char* name, const char* ip, bool running) {
        TCamera* c = cameras.AddNew();
        c->ipcam_UniqueDeviceName = QString::fromLatin1(name);
        c->ipcam_IP = QString::fromLatin1(ip);
        if (running) {
            c->Grabber = std::make_unique<TCameraEngine>();
            c->Grabber->SetCurrentState(cs_Preview);
        }
        return c;
    };
    TCamera* down = add("uuid:cam-1", "10.0.0.5", false);
    down->Kind = TCamera::kNetworkCamera;
    // The stream URL is compared further down, and without a prefix it would be empty.
    down->ipcam_prefix = QStringLiteral("http://");
    down->ipcam_StreamURL = QStringLiteral("/video.mjpg");
    down->Grabber = std::make_unique<TCameraEngine>();  // connected once, now down
    TCamera* running = add("uuid:cam-1", "10.0.0.5", true);
    TCamera* other = add("uuid:cam-2", "10.0.0.9", false);
    // Differs from the device's name only in case and must not follow it, because unique names are
    // compared exactly.
    TCamera* caseDiffers = add("UUID:CAM-1", "10.0.0.5", false);

    TUPnPDevice device;
    device.UniqueDeviceName = QStringLiteral("uuid:cam-1");
    device.PresentationURL = QStringLiteral("http://10.0.0.23:8080/index.html");
    // The result is the number of cameras changed. Three cameras have to stay put: one is running,
    // one belongs to another device and one has its name in another case.
    EXPECT_EQ(UpdateCameraAddresses(cameras, device), 1);
    EXPECT_EQ(down->ipcam_IP, QStringLiteral("10.0.0.23"));
    // Its component re-opens the new address at its next reconnection.
    EXPECT_EQ(down->Grabber->IPCameraURL(), GetCameraStreamURL(*down));
    // Rules out that the two URLs above agree only because both are empty or both still hold the
    // old address.
    EXPECT_TRUE(down->Grabber->IPCameraURL().contains(QStringLiteral("10.0.0.23")));
    EXPECT_EQ(running->ipcam_IP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(other->ipcam_IP, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(caseDiffers->ipcam_IP, QStringLiteral("10.0.0.5"));

    // No address (a name in the presentation URL), or no unique name: nothing changes.
    TUPnPDevice named = device;
    named.PresentationURL = QStringLiteral("http://camera.local/");
    // Cleared as well, so that the model URL cannot supply an address in place of the presentation
    // URL.
    named.ModelURL.clear();
    EXPECT_EQ(UpdateCameraAddresses(cameras, named), 0);
    TUPnPDevice anonymous = device;
    anonymous.UniqueDeviceName.clear();
    // A usable address, so the missing unique name is the only reason left for changing nothing.
    anonymous.PresentationURL = QStringLiteral("http://10.0.0.99/");
    EXPECT_EQ(UpdateCameraAddresses(cameras, anonymous), 0);
    EXPECT_EQ(down->ipcam_IP, QStringLiteral("10.0.0.23"));
}
}  // namespace
