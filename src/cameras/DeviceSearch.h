#pragma once
// The camera window's search of the local network: the two ONVIF searches (merged,
// ONVIF devices first), then the UPnP search, whose devices complete or replace brand
// and model of an entry with the same address or are appended. The ONVIF searches run
// on a worker thread and the UPnP devices arrive one by one on the main thread, so the
// window keeps painting and its list fills as the search goes on.
// Main thread only, except the two search functions, which run on the worker.

#include "net/DeviceList.h"
#include "net/UPnPFinder.h"

#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QObject;

// The two ONVIF searches as device list texts, and their merge (steps that fail are
// skipped). Runs the pause between them on the calling thread; stop ends it early;
// firstDone sees the list of the first search.
TFoundDevices SearchONVIFDevices(const std::function<QString()>& first,
                                 const std::function<QString()>& second, int pauseMs,
                                 const std::function<bool()>& stop = {},
                                 const std::function<void(const TFoundDevices&)>& firstDone = {});
// The second search's text: GetONVIFDevicesInLAN copied, then FreeONVIFInfoMemory.
QString SecondOnvifSearchText(int searchTimeMs);

class TDeviceSearch {
public:
    explicit TDeviceSearch(QObject* context);
    // Cancels a running search and waits for its ONVIF worker.
    ~TDeviceSearch();
    TDeviceSearch(const TDeviceSearch&) = delete;
    TDeviceSearch& operator=(const TDeviceSearch&) = delete;

    // The searches (by default the real ones, 3000 ms each for ONVIF; the UPnP one
    // starts UPnPDeviceFinder with an empty key). Empty functions skip their step.
    std::function<QString()> FirstOnvifSearch;
    std::function<QString()> SecondOnvifSearch;
    std::function<bool(TNetworkDeviceFinder&)> StartUPnPSearch;
    int PauseBetweenOnvifSearchesMs = 600;
    TNetworkDeviceFinder UPnPDeviceFinder;
    // Replaces every search by none (the list stays empty).
    void SearchNothing();

    // Empties the list and starts a new search (a running one is cancelled first).
    void Start();
    void Cancel();
    bool Running() const { return FRunning; }
    const TFoundDevices& Found() const { return FFound; }
    qsizetype ONVIFCamerasCount() const { return FOnvifCount; }

    std::function<void()> OnChanged;                   // the list grew or changed
    std::function<void(const QString&)> OnUPnPFailed;  // the UPnP search could not start
    std::function<void()> OnFinished;                  // the list is final (ONVIF entries marked)

private:
    struct TWorker;
    void OnvifDone(const TFoundDevices& found);
    void ShowFirstOnvifSearch(const TFoundDevices& found);
    void UPnPSearchResult(TNetworkDeviceFinder& finder, TSearchResultState state, bool& cancel);
    void Finish();

    QObject* FContext;
    std::shared_ptr<TWorker> FWorker;                        // the current ONVIF step
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);  // queued results check it
    std::vector<std::thread> FThreads;
    TFoundDevices FFound;
    qsizetype FOnvifCount = 0;
    bool FRunning = false;
};
