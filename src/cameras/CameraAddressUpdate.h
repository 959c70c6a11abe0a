#pragma once
// Stored cameras that were created from a UPnP device follow it to a new address: a
// UPnP search reports every device, and each camera with that device's unique name
// whose video component is down takes the device's address. The camera is not
// reconnected here; its component's stream address follows at once, so that its next
// reconnection opens the new address.
// Main thread only.

#include "net/UPnPFinder.h"

class QObject;
class TCameraList;
struct TUPnPDevice;

// The address change of one reported device: cameras with its unique name that are
// down get the address; running cameras keep theirs. Returns how many changed.
int UpdateCameraAddresses(TCameraList& cameras, const TUPnPDevice& device);

class TCameraAddressUpdate {
public:
    TCameraAddressUpdate(TCameraList& cameras, QObject* context);

    TNetworkDeviceFinder UPnPDeviceFinderUpdater;
    bool IPsAreUpdatingNow = false;
    bool Enabled = true;  // false: the search never starts

    // Starts the search unless one is running; a search that cannot start is not
    // reported (the caller goes on connecting its cameras).
    void FindAndUpdateIPsOfCamerasInLAN();

private:
    void UPnPUpdateResult(TNetworkDeviceFinder& finder, TSearchResultState state, bool& cancel);
    TCameraList& FCameras;
};
