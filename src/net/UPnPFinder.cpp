#include "net/UPnPFinder.h"

#include "platform/CurlSupport.h"

#include <QMetaObject>
#include <QObject>

#include <miniupnpc/miniupnpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

// Threads: the finder lives on its context's thread; the worker of each search shares
// only TSearch with it and never touches the finder. Every result reaches the finder
// through a queued call that first checks, on the finder's thread, that its search is
// still the running one: a cancelled search (or a destroyed finder, which cancels its
// search first) therefore gets nothing delivered, whatever the worker still sends.
//
// The worker may sit in the SSDP wait or a description fetch for seconds; cancelling
// does not wait for it. Its thread is detached then and ends by itself at the next
// check of the cancel flag. At program exit, a static waiter waits a bounded time for
// the workers still running, so that none of them is left inside libcurl or
// miniupnpc while the program's statics are destroyed.

namespace {

// The workers still running, of every finder; never destroyed, as the workers use it
// to the end.
struct TWorkers {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Running = 0;
};

TWorkers& Workers()
{
    static auto* workers = new TWorkers;
    return *workers;
}

struct TExitWaiter {
    ~TExitWaiter()
    {
        TWorkers& w = Workers();
        std::unique_lock lock(w.Mutex);
        w.Changed.wait_for(lock, std::chrono::seconds(3), [&] { return w.Running == 0; });
    }
};

void EnsureExitWaiter()
{
    static TExitWaiter waiter;
    (void)waiter;
}

// strerror of the worker thread (strerror itself may share its buffer between threads).
QString SystemText(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct TFetch {
    QByteArray Body;
    bool TooLarge = false;
};

size_t CollectDescription(char* data, size_t size, size_t count, void* user)
{
    auto* fetch = static_cast<TFetch*>(user);
    const size_t n = size * count;
    if (n > size_t(UPnPMaxDescriptionBytes - fetch->Body.size())) {
        fetch->TooLarge = true;
        return 0;
    }
    fetch->Body.append(data, static_cast<qsizetype>(n));
    return n;
}

// The description document at location (http only, redirects to http only), or
// nothing; problem says why.
std::optional<QByteArray> FetchDescription(const QByteArray& location, int timeoutMs,
                                           const std::atomic<bool>& cancelled, QString& problem)
{
    if (!location.startsWith("http://")) {
        problem = QStringLiteral("not an http location");
        return std::nullopt;
    }
    orvanta::curl::InitOnce();
    std::unique_ptr<CURL, TCurlFreer> curl(curl_easy_init());
    if (!curl) {
        problem = QStringLiteral("no libcurl handle");
        return std::nullopt;
    }
    TFetch fetch;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, location.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvanta UPnP discovery");
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(UPnPMaxDescriptionBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectDescription);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &orvanta::curl::CancelProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));
    const CURLcode rc = curl_easy_perform(c);
    if (fetch.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        problem = QStringLiteral("larger than %1 bytes").arg(UPnPMaxDescriptionBytes);
        return std::nullopt;
    }
    if (rc != CURLE_OK) {
        problem = QString::fromUtf8(curl_easy_strerror(rc));
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        problem = QStringLiteral("HTTP status %1").arg(status);
        return std::nullopt;
    }
    return fetch.Body;
}

}  // namespace

struct TNetworkDeviceFinder::TSearch {
    std::atomic<bool> Cancelled{false};
    bool Completed = false;  // the finder's thread only
    std::thread Worker;
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;  // the worker has nothing more to do

    void Finish()
    {
        {
            std::lock_guard lock(Mutex);
            Finished = true;
        }
        Done.notify_all();
    }
    // Cancels, then joins the worker if it ends within waitMs, else lets it end alone.
    void Release(int waitMs)
    {
        Cancelled = true;
        if (!Worker.joinable()) return;
        bool finished = false;
        {
            std::unique_lock lock(Mutex);
            finished = Done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return Finished; });
        }
        if (finished) {
            Worker.join();
        } else {
            Worker.detach();
        }
    }
};

TNetworkDeviceFinder::TNetworkDeviceFinder(QObject* context) : FContext(context) {}

TNetworkDeviceFinder::~TNetworkDeviceFinder()
{
    // Never waits: a worker still running ends alone (see above).
    if (FSearch) FSearch->Release(0);
}

bool TNetworkDeviceFinder::Searching() const
{
    return FSearch && !FSearch->Cancelled && !FSearch->Completed;
}

void TNetworkDeviceFinder::CancelSearchAsync()
{
    if (!FSearch) return;
    FSearch->Release(0);
    FSearch.reset();
}

bool TNetworkDeviceFinder::StartSearchAsync(TNetworkDeviceFinderWhat what, const QString& searchKey)
{
    FFound = false;
    FIpAddress.clear();
    FErrMsg.clear();
    FSearchKey = searchKey;
    FSearchWhat = what;
    CancelSearchAsync();
    if (!FContext) {
        FErrMsg = QStringLiteral("no window to report to");
        return false;
    }
    // miniupnpc reports a socket it cannot open only on the worker; the same failure is
    // caught here first so that the search does not start at all.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) {
        FErrMsg = QStringLiteral("cannot open a UDP socket: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(probe);

    auto search = std::make_shared<TSearch>();
    QPointer<QObject> context = FContext;
    TNetworkDeviceFinder* finder = this;  // used on the finder's thread only
    const int answerTimeMs = AnswerTimeMs;
    const int descriptionTimeoutMs = DescriptionTimeoutMs;
    const bool verbose = Verbose;

    // Delivers f on the finder's thread unless the search was cancelled by then.
    auto post = [search, context, finder](auto f) {
        if (search->Cancelled) return;
        QObject* target = context.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [search, finder, f = std::move(f)]() {
                if (search->Cancelled || finder->FSearch != search) return;
                f(*finder);
            },
            Qt::QueuedConnection);
    };
    auto display = [post, verbose](const QString& line) {
        if (!verbose) return;
        post([line](TNetworkDeviceFinder& f) { f.Display(line); });
    };

    auto work = [search, post, display, answerTimeMs, descriptionTimeoutMs]() {
        int error = UPNPDISCOVER_SUCCESS;
        // No minissdpd (an empty socket path): only the answers of the network itself.
        UPNPDev* list = upnpDiscoverDevice("upnp:rootdevice", answerTimeMs, nullptr, "", UPNP_LOCAL_PORT_ANY,
                                           0, 2, &error);
        const int socketErrno = errno;  // what the failing socket call left, when error says so
        std::vector<QByteArray> locations;
        for (UPNPDev* d = list; d; d = d->pNext)
            if (d->descURL) locations.insert(locations.begin(), QByteArray(d->descURL));  // in answer order
        freeUPNPDevlist(list);
        QString errMsg;
        if (locations.empty() && error == UPNPDISCOVER_SOCKET_ERROR)
            errMsg = QStringLiteral("the SSDP search failed: ") + SystemText(socketErrno);
        else if (locations.empty() && error != UPNPDISCOVER_SUCCESS)
            errMsg = QStringLiteral("the SSDP search failed (miniupnpc error %1)").arg(error);
        display(QStringLiteral("%1 SSDP answers").arg(locations.size()));
        std::set<QByteArray> seenLocations;
        std::set<QString> seenUdns;
        for (const QByteArray& location : locations) {
            if (search->Cancelled) break;
            if (!seenLocations.insert(location).second) continue;
            const QString where = QString::fromUtf8(location);
            QString problem;
            std::optional<QByteArray> xml =
                FetchDescription(location, descriptionTimeoutMs, search->Cancelled, problem);
            std::optional<TUPnPDevice> device;
            if (xml) device = ReadUPnPDescription(*xml, where, &problem);
            if (!device) {
                display(QStringLiteral("skipped %1: %2").arg(where, problem));
                continue;
            }
            // A device answers once per LOCATION it has; its UDN is the same in each.
            if (!device->UniqueDeviceName.isEmpty() && !seenUdns.insert(device->UniqueDeviceName).second)
                continue;
            display(QStringLiteral("device %1 at %2").arg(device->FriendlyName, where));
            post([d = *device](TNetworkDeviceFinder& f) { f.DeviceAdded(d); });
        }
        post([errMsg](TNetworkDeviceFinder& f) { f.SearchComplete(errMsg); });
        search->Finish();
        TWorkers& w = Workers();
        {
            std::lock_guard lock(w.Mutex);
            --w.Running;
        }
        w.Changed.notify_all();
    };

    EnsureExitWaiter();
    {
        std::lock_guard lock(Workers().Mutex);
        ++Workers().Running;
    }
    try {
        search->Worker = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        {
            std::lock_guard lock(Workers().Mutex);
            --Workers().Running;
        }
        FErrMsg = QStringLiteral("cannot start the search thread: ") + QString::fromLocal8Bit(e.what());
        return false;
    }
    FSearch = std::move(search);
    Display(QStringLiteral("searching for upnp:rootdevice, answers for %1 ms").arg(AnswerTimeMs));
    return true;
}

void TNetworkDeviceFinder::Display(const QString& line)
{
    if (Verbose && OnDisplay) OnDisplay(*this, line);
}

void TNetworkDeviceFinder::DeviceAdded(const TUPnPDevice& device)
{
    const std::shared_ptr<TSearch> search = FSearch;
    FDevice = device;
    const TUPnPMatch r = MatchUPnPDevice(FDevice, FSearchWhat, FSearchKey);
    if (r.State == srsMatchingItem) {
        FIpAddress = r.IpAddress;
        FFound = true;
    }
    bool cancel = r.Cancel;
    if (OnSearchResult) OnSearchResult(*this, r.State, cancel);
    // The handler may have cancelled, restarted or destroyed the finder: then the
    // search is cancelled and this finder must not be touched.
    if (search->Cancelled) return;
    if (cancel) CancelSearchAsync();
}

void TNetworkDeviceFinder::SearchComplete(const QString& errMsg)
{
    const std::shared_ptr<TSearch> search = FSearch;
    search->Completed = true;
    // The worker ends right after posting this.
    search->Release(1000);
    if (!errMsg.isEmpty()) FErrMsg = errMsg;
    if (FFound) return;
    FDevice = {};
    bool cancel = false;
    if (OnSearchResult) OnSearchResult(*this, srsNotFound, cancel);
}
