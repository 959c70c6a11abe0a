/*
 * Finds out step by step whether the web server can be reached from the Internet and, behind a
 * router, asks for a port mapping when it cannot. Each check has its own worker thread for the
 * blocking network calls and passes what touches the window, the message list or the hooks to the
 * main thread through OnMain. One mutex with one condition variable serves the running mark, the
 * pauses, the replies from the main thread and the cancelling. StopChecks is final: its flags are
 * not cleared again, so a check started later ends before its first network step.
 */
#include "web/Routing.h"

#include "core/SettingsFile.h"
#include "net/HttpGet.h"
#include "net/PublicAddress.h"
#include "platform/LocalAddress.h"
#include "platform/Registry.h"
#include "web/WebLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <memory>

const char* const kWhatIsMyIpValue = "WhatIsMyIPURL";
const char* const kInternetCheckValue = "InternetCheckURL";
const char* const kDefaultWhatIsMyIpURL = "https://api.ipify.org";
const char* const kRoutingUserAgent = "Mozilla/4.0 (compatible; MyApp)";

namespace {
constexpr int kCheckTimeoutMs = 10000;
// The public address is asked for whenever the settings window shows its address, so
// an absent service should not hold it long.
constexpr int kWhatIsMyIpTimeoutMs = 5000;
constexpr qsizetype kMaxAnswerBytes = qsizetype(64) * 1024;
constexpr int kFirstTickMs = 5000;
constexpr int kNextTickMs = 30000;
constexpr int kMaxBackgroundChecks = 6;
const QColor kRed(Qt::red);
const QColor kGreen(0, 128, 0);

// The options hold a pointer to the flag, not its value, so that setting it can still reach a
// transfer under way; the flag must live until the transfer ends.
THttpGetOptions CheckOptions(const std::atomic<bool>* cancel, int timeoutMs = kCheckTimeoutMs)
{
    THttpGetOptions o;
    o.UserAgent = QString::fromLatin1(kRoutingUserAgent);
    o.MaxRedirects = 10;
    o.TimeoutMs = timeoutMs;
    o.MaxBytes = kMaxAnswerBytes;
    o.Cancel = cancel;
    return o;
}
}  // namespace

// The defaults go in first, and a registry value replaces one only when it exists and is more than
// blanks. A missing key or an emptied value therefore leaves the default URL.
TRoutingConfig ReadRoutingConfig(const TBranding& branding)
{
    TRoutingConfig config;
    config.WhatIsMyIpURL = QString::fromLatin1(kDefaultWhatIsMyIpURL);
    config.InternetCheckURL = branding.DefaultHomePageURL + QStringLiteral("/go/licenses/test.htm");
    TRegistry registry;
    const QString key = QString::fromLatin1(kProgramRegistryKey);
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false)) return config;
    auto read = [&](const char* name, QString& into) {
        const QString value = registry.ReadString(QString::fromLatin1(name)).trimmed();
        if (registry.ValueExists(QString::fromLatin1(name)) && !value.isEmpty()) into = value;
    };
    read(kWhatIsMyIpValue, config.WhatIsMyIpURL);
    read(kInternetCheckValue, config.InternetCheckURL);
    return config;
}

// A colon in the host is taken as the sign of an IPv6 address, whose colons could not otherwise be
// told from the one before the port.
QString WebAddress(const QString& host, int port)
{
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("http://%1:%2").arg(h).arg(port);
}

QString RoutingStatusText(int status)
{
    switch (status) {
        case rsConfigured:
            return QStringLiteral("Status: Network configured correctly");
        case rsNoInternet:
            return QStringLiteral("Status: No Internet access");
        case rsUPnPDisabled:
            return QStringLiteral("Status: Router uPNP is Disabled");
        case rsNotVisible:
            return QStringLiteral("Status: External port is NOT visible");
        default:
            return QStringLiteral("Status: Not configured yet.");
    }
}

QColor RoutingStatusColour(int status)
{
    return status == rsConfigured ? kGreen : kRed;
}

// One check's facts, taken on the main thread when it starts.
struct TRouting::TCheck {
    TRoutingCheckView* View = nullptr;  // null: the silent check
    int Port = 0;
    QString Title;
    QString Description;
};

TRouting::TRouting(TAppContext& app, QObject* parent) : QObject(parent), FApp(app)
{
    Config = ReadRoutingConfig(app.Branding);
    RoutingWizardTimer.setObjectName(QStringLiteral("RoutingWizardTimer"));
    RoutingWizardTimer.setInterval(kFirstTickMs);
    connect(&RoutingWizardTimer, &QTimer::timeout, this, &TRouting::RoutingWizardTimerTimer);
}

TRouting::~TRouting()
{
    StopChecks();
}

void TRouting::StopChecks()
{
    RoutingWizardTimer.stop();
    {
        // Set under the lock: a worker that has just tested FCancel but is not yet asleep would
        // otherwise miss the notification and wait on.
        const std::lock_guard lock(FLock);
        FCancel = true;
    }
    FCancelTransfers = true;
    FChanged.notify_all();
    // The list is emptied under the lock but joined outside it, because a worker needs FLock to
    // finish, for example in ReleaseRunningMark; joining with it held would deadlock.
    std::vector<std::unique_ptr<TWorker>> workers;
    {
        const std::lock_guard lock(FLock);
        workers.swap(FWorkers);
    }
    for (const auto& w : workers) w->Thread.join();
}

QString TRouting::T(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

bool TRouting::RoutingCheckRunning() const
{
    const std::lock_guard lock(FLock);
    return FRunning;
}

QString TRouting::LocalAddress() const
{
    const std::lock_guard lock(FLock);
    return FLocalAddress;
}

QString TRouting::ExternalAddress() const
{
    const std::lock_guard lock(FLock);
    return FExternalAddress;
}

// The lock is not held during the request, which can take seconds; the main thread would stall in
// LocalAddress or RoutingCheckRunning if it were.
void TRouting::RefreshAddresses()
{
    const QString local = LocalIPv4Address();
    QString whatIsMyIp;
    {
        const std::lock_guard lock(FLock);
        FLocalAddress = local;
        whatIsMyIp = Config.WhatIsMyIpURL;
    }
    const THttpGetResult answer = HttpGet(whatIsMyIp, CheckOptions(&FCancelTransfers, kWhatIsMyIpTimeoutMs));
    // A failed request empties the external address instead of leaving an earlier one, and
    // RunCheckSteps reads empty as no Internet access.
    const QString external = answer.Ok ? ExternalAddressFromAnswer(answer.Body) : QString();
    if (!answer.Ok)
        qCInfo(lcWeb, "routing: no external address from %s: %s", qUtf8Printable(whatIsMyIp),
               qUtf8Printable(answer.Error));
    const std::lock_guard lock(FLock);
    FExternalAddress = external;
}

bool TRouting::CheckInternetAccess()
{
    QString url;
    {
        const std::lock_guard lock(FLock);
        url = Config.InternetCheckURL;
    }
    const THttpGetResult answer = HttpGet(url, CheckOptions(&FCancelTransfers));
    if (!answer.Ok)
        qCInfo(lcWeb, "routing: Internet check %s failed: %s", qUtf8Printable(url),
               qUtf8Printable(answer.Error));
    return answer.Ok;
}

// An answer alone is not enough: the body of /test, without surrounding blanks, must equal the
// title, so a router's own page on the same port counts as not visible. Without an external
// address no request is sent.
bool TRouting::CheckPortVisible(int port, const QString& title)
{
    const QString external = ExternalAddress();
    if (external.isEmpty()) return false;
    const QString url = WebAddress(external, port) + QStringLiteral("/test");
    const THttpGetResult answer = HttpGet(url, CheckOptions(&FCancelTransfers));
    const bool visible = answer.Ok && QString::fromUtf8(answer.Body).trimmed() == title;
    qCInfo(lcWeb, "routing: %s %s", qUtf8Printable(url),
           visible     ? "answers the program"
           : answer.Ok ? "answers another page"
                       : qUtf8Printable(answer.Error));
    return visible;
}

bool TRouting::AddPortMapping(int port, const QString& description, const QString& internalClient)
{
    return FMapper.AddPortMapping(port, description, internalClient);
}

void TRouting::RemovePortMapping(int port)
{
    FMapper.RemovePortMapping(port);
}

// Waits until no other check holds the mark, so a second check queues behind the first. After true
// the caller must call ReleaseRunningMark; false means the checks were stopped and the mark was
// not taken.
bool TRouting::AcquireRunningMark()
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FRunning || FCancel; });
    if (FCancel) return false;
    FRunning = true;
    return true;
}

void TRouting::ReleaseRunningMark()
{
    {
        const std::lock_guard lock(FLock);
        FRunning = false;
    }
    FChanged.notify_all();
}

// True after the full time, false as soon as the checks are stopped. Other notifications only make
// it test FCancel again and do not shorten the pause.
bool TRouting::Pause(int ms)
{
    std::unique_lock lock(FLock);
    return !FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FCancel; });
}

// Runs fn on the main thread and waits for it; false when the program ends first (fn
// then never runs).
bool TRouting::OnMain(const std::function<void()>& fn)
{
    // Queuing the call and then waiting for it here would block the main thread for good.
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    struct TCall {
        std::function<void()> Fn;
        bool Done = false;
        bool Abandoned = false;
    };
    // Shared by both threads, since the queued call may be delivered after this function has
    // returned and still needs fn and the Abandoned mark.
    auto call = std::make_shared<TCall>();
    call->Fn = fn;
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            {
                // Tested under the lock under which the waiting thread sets it, so a call given up
                // before this point does not run. The lock is released before Fn, which may itself
                // call methods that take FLock.
                const std::lock_guard lock(FLock);
                if (call->Abandoned) return;
            }
            call->Fn();
            {
                const std::lock_guard lock(FLock);
                call->Done = true;
            }
            FChanged.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(FLock);
    // FCancel must end this wait too: the main thread may be in StopChecks joining this very
    // worker and would then not deliver the call.
    FChanged.wait(lock, [&] { return call->Done || FCancel; });
    if (!call->Done) call->Abandoned = true;
    return call->Done;
}

void TRouting::RunCheck(TCheck& check)
{
    TRoutingCheckView* view = check.View;
    if (view)
        OnMain([this, view] {
            view->RoutingBegin();
            view->RoutingStep(T("Current step:") + QLatin1Char('\n') + T("Checking Internet connection..."),
                              0);
        });
    if (!AcquireRunningMark()) return;
    // An exception that left the thread function would end the program through std::terminate.
    // Catching it also lets the mark be released, without which later checks would wait until the
    // checks are stopped.
    try {
        RunCheckSteps(check);
    } catch (...) {
        qCWarning(lcWeb, "routing: the check ended by an unexpected error");
    }
    ReleaseRunningMark();
}

// What goes to the main thread is captured by value: a call that the end of the
// program abandons may still be queued there, and must not reach into this thread.
void TRouting::RunCheckSteps(TCheck& check)
{
    TRoutingCheckView* view = check.View;
    using TText = std::function<QString()>;
    auto step = [this, view](const char* text, int progress) {
        if (view)
            OnMain([this, view, text, progress] {
                view->RoutingStep(T("Current step:") + QLatin1Char('\n') + T(text), progress);
            });
    };
    // Asks the window on the main thread. If the call is abandoned the answer stays false and the
    // check goes on, but only to the next Pause, which then returns false.
    auto aborted = [this, view] {
        auto yes = std::make_shared<std::atomic<bool>>(false);
        OnMain([view, yes] { *yes = view->RoutingAborted(); });
        return yes->load();
    };
    auto abort = [this, view] {
        OnMain([this, view] { view->RoutingResult(T("Aborted."), kRed, QString(), -1); });
    };
    // A completed check: the status, the window's result or the message-list line.
    auto finish = [this, view](int status, const TText& message, const TText& link, const TText& line) {
        // Stored before the main thread is asked, so StatusChanged sees the new value and the
        // status holds even when the call is abandoned. The texts come as functions so that they
        // are translated on the main thread.
        FStatus = status;
        OnMain([this, view, status, message, link, line] {
            if (view)
                view->RoutingResult(message(), RoutingStatusColour(status), link(),
                                    status == rsConfigured ? 99 : -1);
            else
                FApp.AddMessage(line());
            if (StatusChanged) StatusChanged();
        });
    };

    RefreshAddresses();
    const QString local = LocalAddress();
    const QString external = ExternalAddress();
    // An empty external address already decides the case, and the Internet check is then not
    // tried.
    if (external.isEmpty() || !CheckInternetAccess()) {
        finish(
            rsNoInternet,
            [this] {
                return T(
                    "Wizard was unable to connect to websites on the Web. Please check your basic Internet "
                    "connection, then run Wizard again.");
            },
            [this] { return T("Learn how to resolve Internet connection problems"); },
            [this] { return T("Web access configuration failed: No Internet access."); });
        return;
    }
    if (view && (!Pause(PauseMs) || aborted())) {
        abort();
        return;
    }
    step("Checking the visibility of your external port on the Web...", 20);
    // The server must listen before the port is tested, or nothing of this program would answer
    // /test. An empty SetWebServerActive leaves the server as it is.
    OnMain([this] {
        if (!(WebServerActive && WebServerActive()) && SetWebServerActive) SetWebServerActive(true);
    });
    if (view && !Pause(PauseMs)) return;

    // Behind a router (or without a local address, where no mapping can be asked for)
    // and not visible yet: the router is asked to forward the port.
    if (local != external && !CheckPortVisible(check.Port, check.Title)) {
        // Reached only when the addresses differ and the port did not answer. Equal addresses mean
        // no router in between, and the check goes on to rsConfigured without testing the port.
        step("Port forwarding...", 40);
        if (!Pause(PauseMs)) return;
        if (local.isEmpty() || !AddPortMapping(check.Port, check.Description, local)) {
            const QString port = QString::number(check.Port);
            finish(
                rsUPnPDisabled,
                [this, port, local] {
                    return FormatS(
                        T("Router uPNP disabled. Please log into your router and add TCP/IP port "
                          "forwarding from public port %s to %s port %s or enable uPNP and try again."),
                        {port, local, port});
                },
                [this] { return T("Learn how to apply port forwarding"); },
                [this] { return T("Web access configuration failed: Router uPNP disabled."); });
            return;
        }
        // FMappingAdded stays true for the rest of the run, while FMappedPort names the mapping to
        // take back later and is not set for the loopback address.
        FMappingAdded = true;
        if (local != QLatin1String("127.0.0.1")) FMappedPort = check.Port;
        if (view && (!Pause(PauseMs) || aborted())) {
            abort();
            return;
        }
        step("Checking the visibility of your external port on the Web...", 70);
        if (!Pause(PauseMs)) return;
        // An accepted mapping does not prove that the port can be reached, so the same test is
        // made again. On failure the mapping stays until PortChanged or RemoveMappingAtEnd takes
        // it back.
        if (!CheckPortVisible(check.Port, check.Title)) {
            finish(
                rsNotVisible,
                [this] {
                    return T(
                        "Ports are forwarded correctly but are NOT visible on the Internet. Possible cases: "
                        "your router is forwarding this port to a camera, your router, or another device. "
                        "You need to correct this.");
                },
                [this] { return T("Learn how to correct this"); },
                [this] {
                    return T(
                        "Web access configuration failed: External port is NOT visible on the Internet.");
                });
            return;
        }
    }
    QString address = WebAddress(external, check.Port);
    const QString title = check.Title;
    finish(
        rsConfigured,
        [this, title] {
            return FormatS(
                T("Congratulations! Your network is configured properly now. You can try to access the "
                  "program online using the IP address below. Please save this address, you will need "
                  "it to connect %s remotely."),
                {title});
        },
        [address] { return address; },
        [this, address] { return T("Web access configured successfully:") + QLatin1Char(' ') + address; });
}

// A check on a thread of its own; atEnd runs on that thread once the check is over.
void TRouting::StartWorker(const std::shared_ptr<TCheck>& check, const std::function<void()>& atEnd,
                           bool lowPriority)
{
    auto worker = std::make_unique<TWorker>();
    TWorker* w = worker.get();
    {
        // Held until the thread is stored in its worker. The new thread may set Done before that,
        // but ReapThreads and StopChecks need the lock and so cannot join a thread not yet
        // assigned.
        const std::lock_guard lock(FLock);
        FWorkers.push_back(std::move(worker));
        w->Thread = std::thread([this, check, atEnd, w, lowPriority] {
            // Below normal: a background check gives way to the cameras.
            if (lowPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
            RunCheck(*check);
            // Done comes before atEnd, because atEnd leads to ReapThreads, which must find the
            // mark set. The join there then waits for atEnd itself to return.
            w->Done = true;
            atEnd();
        });
    }
}

// The view must live until this returns, since the worker keeps only a pointer to it. Port and
// texts are copied here so that the worker need not read the settings.
void TRouting::RunRoutingCheck(TRoutingCheckView& view)
{
    auto check = std::make_shared<TCheck>();
    check->View = &view;
    check->Port = FApp.Settings.WebAccess_Port;
    check->Title = FApp.Branding.AppTitle;
    check->Description = MappingDescription();
    QEventLoop loop;
    auto done = std::make_shared<std::atomic<bool>>(false);
    StartWorker(
        check,
        [&loop, done] {
            *done = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        false);
    loop.exec();
    // The loop also ends when the program quits; the check must not outlive it then.
    if (!*done) StopChecks();
    // Joins the worker while loop still exists: it may still be inside its call on loop when exec
    // returns.
    ReapThreads();
}

void TRouting::StartSilentCheck()
{
    auto check = std::make_shared<TCheck>();
    check->Port = FApp.Settings.WebAccess_Port;
    check->Title = FApp.Branding.AppTitle;
    check->Description = MappingDescription();
    StartWorker(
        check, [this] { QMetaObject::invokeMethod(this, &TRouting::ReapThreads, Qt::QueuedConnection); },
        true);
}

void TRouting::ReapThreads()
{
    std::vector<std::unique_ptr<TWorker>> done;
    {
        const std::lock_guard lock(FLock);
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            if ((*it)->Done) {
                done.push_back(std::move(*it));
                it = FWorkers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& w : done) w->Thread.join();
}

// Read when a check starts: the branding is known only once the start-up has read it.
QString TRouting::MappingDescription() const
{
    return FApp.Branding.IsBranded ? FApp.Branding.AppTitle : QStringLiteral("orvanta");
}

// Returns to the short first interval but keeps FRunCount, so the six checks are counted over the
// object's whole life.
void TRouting::StartRoutingTimer()
{
    RoutingWizardTimer.setInterval(kFirstTickMs);
    RoutingWizardTimer.start();
}

// A tick refused by the first test keeps the interval and is not counted, so with web access off
// from the start the timer goes on every five seconds. If no tick is refused and no check
// succeeds, checks start 5, 35, 65, 95, 125 and 155 seconds after the start.
void TRouting::RoutingWizardTimerTimer()
{
    if (!FApp.Settings.WebAccess_AllowAccessFromWeb || FApp.MainForm->IsClosing || RoutingCheckRunning() ||
        FRunCount >= kMaxBackgroundChecks)
        return;
    RoutingWizardTimer.setInterval(kNextTickMs);
    // A success found by the wizard's check ends the ticking here as well.
    if (FStatus == rsConfigured) {
        RoutingWizardTimer.stop();
        return;
    }
    ++FRunCount;
    StartSilentCheck();
    RoutingWizardTimer.start();
}

// Clearing FMappedPort keeps RemoveMappingAtEnd from removing the same mapping a second time.
void TRouting::PortChanged(int oldPort)
{
    // Only a mapping that this run made on the router goes (none for 127.0.0.1).
    if (FMappingAdded && FMappedPort == oldPort) {
        RemovePortMapping(oldPort);
        FMappedPort = 0;
    }
}

void TRouting::RemoveMappingAtEnd()
{
    // A check still under way could add a mapping after this; it ends first.
    StopChecks();
    // exchange reads and clears the port in one step, so a second call removes nothing.
    if (const int port = FMappedPort.exchange(0)) RemovePortMapping(port);
}
