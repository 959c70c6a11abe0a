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
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

// Threads: the finder lives on its context's thread; the worker of each search shares
// only TSearch with it and never touches the finder (nor holds a Qt object of its own:
// it posts to the context through TSearch, under its lock). Every result reaches the finder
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

// The workers still running, of every finder. An atomic, never destroyed: the workers
// count themselves out at their very end, possibly during the program's exit.
std::atomic<int>& RunningWorkers()
{
    static auto* running = new std::atomic<int>(0);
    return *running;
}

// Waits at most three seconds at exit for the workers still running. It polls: a timed
// wait on a condition variable goes through pthread_cond_clockwait, which
// ThreadSanitizer does not follow; this runs only at exit with a search under way.
struct TExitWaiter {
    ~TExitWaiter()
    {
        for (int i = 0; i < 300 && RunningWorkers() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    // Where results are posted, under Mutex; cleared (under Mutex) by a cancel and when
    // the context is destroyed, so the worker never posts to an object that is gone.
    std::mutex Mutex;
    QObject* Context = nullptr;
    bool Completed = false;  // the finder's thread only
    std::thread Worker;      // the finder's thread only

    // Cancels and lets the worker end alone.
    void Release()
    {
        {
            const std::lock_guard lock(Mutex);
            Cancelled = true;
            Context = nullptr;
        }
        if (Worker.joinable()) Worker.detach();
    }
};

TNetworkDeviceFinder::TNetworkDeviceFinder(QObject* context) : FContext(context)
{
    if (context)
        FContextGone = QObject::connect(context, &QObject::destroyed, [this] { CancelSearchAsync(); });
}

TNetworkDeviceFinder::~TNetworkDeviceFinder()
{
    QObject::disconnect(FContextGone);
    // Never waits: a worker still running ends alone (see above).
    if (FSearch) FSearch->Release();
}

bool TNetworkDeviceFinder::Searching() const
{
    return FSearch && !FSearch->Cancelled && !FSearch->Completed;
}

void TNetworkDeviceFinder::CancelSearchAsync()
{
    if (!FSearch) return;
    FSearch->Release();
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
    search->Context = FContext.data();
    TNetworkDeviceFinder* finder = this;  // used on the finder's thread only
    const int answerTimeMs = AnswerTimeMs;
    const int descriptionTimeoutMs = DescriptionTimeoutMs;
    const bool verbose = Verbose;

    // Delivers f on the finder's thread unless the search was cancelled by then.
    auto post = [search, finder](auto f) {
        const std::lock_guard lock(search->Mutex);
        if (search->Cancelled || !search->Context) return;
        QMetaObject::invokeMethod(
            search->Context,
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
        --RunningWorkers();
    };

    EnsureExitWaiter();
    ++RunningWorkers();
    try {
        search->Worker = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        --RunningWorkers();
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
    search->Cancelled = true;
    // The worker posts this last and ends at once.
    if (search->Worker.joinable()) search->Worker.join();
    if (!errMsg.isEmpty()) FErrMsg = errMsg;
    if (FFound) return;
    FDevice = {};
    bool cancel = false;
    if (OnSearchResult) OnSearchResult(*this, srsNotFound, cancel);
}
