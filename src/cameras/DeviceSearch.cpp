/*
 * Runs a staged device search: two ONVIF text searches on a worker thread, then a UPnP search
 * whose devices are merged into the same list. Start launches the worker, which posts the first
 * list and then the merged one to the context object's thread as queued calls. The last delivery
 * goes to OnvifDone, which starts UPnP, and Finish closes the search. FWorker identifies the
 * current search, so a result queued by a cancelled or replaced one is dropped on arrival.
 */
#include "cameras/DeviceSearch.h"

#include "net/OnvifDiscovery.h"
#include "net/OnvifFinder.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {
// One step of the ONVIF searches; an error inside it is swallowed, the other step still runs.
QString RunQuietly(const std::function<QString()>& search)
{
    if (!search) return {};
    try {
        return search();
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

TFoundDevices SearchONVIFDevices(const std::function<QString()>& first,
                                 const std::function<QString()>& second, int pauseMs,
                                 const std::function<bool()>& stop,
                                 const std::function<void(const TFoundDevices&)>& firstDone)
{
    TFoundDevices found;
    MergeFoundDevices(found, ParseDeviceListText(RunQuietly(first)));
    // A stop here returns the first list without calling firstDone or starting the second search.
    if (stop && stop()) return found;
    if (firstDone) firstDone(found);
    if (pauseMs > 0) {
        // The pause between the two searches, ended early by stop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
        // Sleeping in 20 ms slices lets a stop during a 600 ms pause take effect after about 20
        // ms.
        while (std::chrono::steady_clock::now() < end) {
            if (stop && stop()) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    MergeFoundDevices(found, ParseDeviceListText(RunQuietly(second)));
    return found;
}

QString SecondOnvifSearchText(int searchTimeMs)
{
    QString text;
    // fromUtf16 makes its own copy, so the text stays valid after the release below, which also
    // runs when the result is null.
    if (const char16_t* result = GetONVIFDevicesInLAN(searchTimeMs)) text = QString::fromUtf16(result);
    FreeONVIFInfoMemory();
    return text;
}

// What the ONVIF worker shares with the search: the cancel mark only.
struct TDeviceSearch::TWorker {
    std::mutex Lock;
    bool Cancelled = false;
    bool Done = false;
    bool IsCancelled()
    {
        std::lock_guard lock(Lock);
        return Cancelled;
    }
};

TDeviceSearch::TDeviceSearch(QObject* context) : UPnPDeviceFinder(context), FContext(context)
{
    FirstOnvifSearch = [] { return OnvifDevicesToText(3000); };
    SecondOnvifSearch = [] { return SecondOnvifSearchText(3000); };
    StartUPnPSearch = [](TNetworkDeviceFinder& f) { return f.StartSearchAsync(ndfwFriendlyName, QString()); };
    UPnPDeviceFinder.OnSearchResult = [this](TNetworkDeviceFinder& f, TSearchResultState s, bool& c) {
        UPnPSearchResult(f, s, c);
    };
}

TDeviceSearch::~TDeviceSearch()
{
    Cancel();
    // Cancelling doesn't interrupt a search function already running, so join may wait for it to
    // return. Threads of earlier, cancelled searches are also joined here, since destroying a
    // joinable std::thread ends the program.
    for (std::thread& t : FThreads) t.join();
}

void TDeviceSearch::Cancel()
{
    if (FWorker) {
        std::lock_guard lock(FWorker->Lock);
        FWorker->Cancelled = true;
    }
    // Dropping the pointer makes deliveries already queued fail their FWorker comparison. The list
    // found so far is kept, and OnFinished is not called.
    FWorker.reset();
    UPnPDeviceFinder.CancelSearchAsync();
    FRunning = false;
}

void TDeviceSearch::Start()
{
    Cancel();
    FFound.clear();
    FOnvifCount = 0;
    FRunning = true;
    if (!FirstOnvifSearch && !SecondOnvifSearch) {
        OnvifDone({});
        return;
    }
    auto worker = std::make_shared<TWorker>();
    FWorker = worker;
    QPointer<QObject> context(FContext);
    std::weak_ptr<int> alive = FAlive;
    // The search functions and the pause are copied into the thread, so changing the members later
    // affects only the next Start.
    FThreads.emplace_back([this, worker, context, alive, first = FirstOnvifSearch, second = SecondOnvifSearch,
                           pause = PauseBetweenOnvifSearchesMs] {
        // Delivered only while the search object lives and this search is its current one.
        const auto deliver = [&](const TFoundDevices& found, bool last) {
            // Cancel sets its mark under this same lock, so once it has returned this worker posts
            // nothing more.
            std::lock_guard lock(worker->Lock);
            if (last) worker->Done = true;
            if (worker->Cancelled || !context) return;
            QMetaObject::invokeMethod(
                context.data(),
                [this, worker, alive, found, last] {
                    // The alive test must come first, because FWorker may be read only while the
                    // search object exists.
                    if (!alive.lock() || FWorker != worker) return;
                    if (last)
                        OnvifDone(found);
                    else
                        ShowFirstOnvifSearch(found);
                },
                Qt::QueuedConnection);
        };
        const TFoundDevices found = SearchONVIFDevices(
            first, second, pause, [&worker] { return worker->IsCancelled(); },
            [&](const TFoundDevices& firstFound) { deliver(firstFound, false); });
        deliver(found, true);
    });
}

// The list so far, while the second search runs: what it shows stays in place, since the
// second search only completes entries or appends.
void TDeviceSearch::ShowFirstOnvifSearch(const TFoundDevices& found)
{
    if (found.isEmpty()) return;
    FFound = found;
    FOnvifCount = FFound.size();
    if (OnChanged) OnChanged();
}

void TDeviceSearch::OnvifDone(const TFoundDevices& found)
{
    FWorker.reset();
    FFound = found;
    // Counted before UPnP devices can be appended, so Finish passes on the number of ONVIF entries
    // alone.
    FOnvifCount = FFound.size();
    if (OnChanged) OnChanged();
    if (!StartUPnPSearch) {
        Finish();
    } else if (!StartUPnPSearch(UPnPDeviceFinder)) {
        if (OnUPnPFailed) OnUPnPFailed(UPnPDeviceFinder.ErrMsg());
        Finish();
    }
}

void TDeviceSearch::SearchNothing()
{
    FirstOnvifSearch = {};
    SecondOnvifSearch = {};
    StartUPnPSearch = {};
    PauseBetweenOnvifSearchesMs = 0;
}

void TDeviceSearch::UPnPSearchResult(TNetworkDeviceFinder& finder, TSearchResultState state, bool& cancel)
{
    // This state ends the search; any other state is handled as one found device, and a device
    // without an address is skipped.
    if (state == srsNotFound) {
        Finish();
        return;
    }
    cancel = false;
    const TUPnPDevice& d = finder.Device();
    const QString address = UPnPDeviceAddress(d.PresentationURL, d.ModelURL);
    if (address.isEmpty()) return;
    MergeUPnPDevice(FFound, d.ManufacturerName, d.ModelName, address, d.UniqueDeviceName);
    if (OnChanged) OnChanged();
}

void TDeviceSearch::Finish()
{
    MarkOnvifEntries(FFound, FOnvifCount);
    FRunning = false;
    if (OnFinished) OnFinished();
}
