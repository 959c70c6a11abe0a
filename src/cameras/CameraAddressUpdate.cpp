/*
 * Carries a device's newly reported UPnP address over to the stored cameras. The finder's callback
 * leads to UPnPUpdateResult, which hands each reported device to UpdateCameraAddresses.
 * IPsAreUpdatingNow is set before a search starts and cleared by srsNotFound, so a second search
 * cannot overlap the first.
 */
#include "cameras/CameraAddressUpdate.h"

#include "cameras/CameraConnection.h"
#include "core/Camera.h"

int UpdateCameraAddresses(TCameraList& cameras, const TUPnPDevice& device)
{
    const QString address = UPnPDeviceAddress(device.PresentationURL, device.ModelURL);
    // An empty unique name would equal that of every camera stored without one and move them all
    // to this address.
    if (address.isEmpty() || device.UniqueDeviceName.isEmpty()) return 0;
    int changed = 0;
    for (const auto& camera : cameras) {
        if (camera->ipcam_UniqueDeviceName != device.UniqueDeviceName) continue;
        if (camera->Grabber && camera->Grabber->CurrentState() != cs_Down) continue;
        if (camera->ipcam_IP == address) continue;
        camera->ipcam_IP = address;
        // The component keeps the address it was connected with; its reconnection
        // re-opens that one, so it takes the new one now.
        if (camera->Grabber && camera->Kind == TCamera::kNetworkCamera)
            camera->Grabber->SetIPCameraURL(GetCameraStreamURL(*camera));
        ++changed;
    }
    return changed;
}

TCameraAddressUpdate::TCameraAddressUpdate(TCameraList& cameras, QObject* context)
    : UPnPDeviceFinderUpdater(context), FCameras(cameras)
{
    UPnPDeviceFinderUpdater.OnSearchResult = [this](TNetworkDeviceFinder& f, TSearchResultState s, bool& c) {
        UPnPUpdateResult(f, s, c);
    };
}

void TCameraAddressUpdate::FindAndUpdateIPsOfCamerasInLAN()
{
    if (IPsAreUpdatingNow || !Enabled) return;
    IPsAreUpdatingNow = true;
    // A search that did not start clears the flag here, or later calls would be turned away.
    if (!UPnPDeviceFinderUpdater.StartSearchAsync(ndfwFriendlyName, QString())) IPsAreUpdatingNow = false;
}

void TCameraAddressUpdate::UPnPUpdateResult(TNetworkDeviceFinder& finder, TSearchResultState state,
                                            bool& cancel)
{
    if (state == srsNotFound) {
        IPsAreUpdatingNow = false;
        return;
    }
    UpdateCameraAddresses(FCameras, finder.Device());
    // Lets the search go on to further devices.
    cancel = false;
}
