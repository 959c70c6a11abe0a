#pragma once
// The web routing check: does this computer reach the Internet, is the web server's
// port visible from outside, and if not, can the router forward it (UPnP) so that it
// becomes visible. It runs interactively for the wizard window, which shows its steps,
// or silently in the background, whose results go to the message list; both kinds run
// their network steps on a worker thread, one check at a time. The result,
// RoutingStatus, is shown by the settings window and used to open the web page on the
// external address.
// Thread: main thread, apart from the blocking network steps (any thread).

#include "core/AppContext.h"
#include "net/PortMapping.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum TRoutingStatusValue : int {
    rsNotConfigured = 0,
    rsConfigured = 1,
    rsNoInternet = 2,
    rsUPnPDisabled = 3,
    rsNotVisible = 4,
};

// Where the checks go: registry values of the program's key, with working defaults.
struct TRoutingConfig {
    QString WhatIsMyIpURL;     // answers the caller's public address as plain text
    QString InternetCheckURL;  // any page that answers with a success status
};
extern const char* const kWhatIsMyIpValue;       // "WhatIsMyIPURL"
extern const char* const kInternetCheckValue;    // "InternetCheckURL"
extern const char* const kDefaultWhatIsMyIpURL;  // a public service
TRoutingConfig ReadRoutingConfig(const TBranding& branding);

extern const char* const kRoutingUserAgent;  // "Mozilla/4.0 (compatible; MyApp)"

// "http://host:port", the host in brackets when it is an IPv6 address.
QString WebAddress(const QString& host, int port);

// The status line of the settings window for a RoutingStatus value.
QString RoutingStatusText(int status);  // untranslated
QColor RoutingStatusColour(int status);

// The wizard window's side of an interactive check. Called on the main thread.
class TRoutingCheckView {
public:
    virtual ~TRoutingCheckView() = default;
    // The result panel hidden, Abort shown, Close hidden.
    virtual void RoutingBegin() = 0;
    // text: "Current step:", a line break and the step (translated).
    virtual void RoutingStep(const QString& text, int progress) = 0;
    // The result panel with the message in its colour and the link label's text;
    // Abort hidden, Close shown; progress >= 0 moves the bar.
    virtual void RoutingResult(const QString& message, const QColor& colour, const QString& link,
                               int progress) = 0;
    virtual bool RoutingAborted() const = 0;
};

class TRouting : public QObject {
    Q_OBJECT
public:
    explicit TRouting(TAppContext& app, QObject* parent = nullptr);
    ~TRouting() override;  // cancels the checks under way and waits for them
    TRouting(const TRouting&) = delete;
    TRouting& operator=(const TRouting&) = delete;

    TRoutingConfig Config;
    // Milliseconds of each pause of the interactive check (about a second).
    int PauseMs = 1000;

    // The web server (main thread); empty hooks count as a server that is off.
    std::function<bool()> WebServerActive;
    std::function<bool(bool on)> SetWebServerActive;
    // After every result (main thread): the settings window refreshes its status line.
    std::function<void()> StatusChanged;

    int RoutingStatus() const { return FStatus.load(); }
    bool PortMappingAdded() const { return FMappingAdded.load(); }
    bool RoutingCheckRunning() const;
    int RoutingRunCount() const { return FRunCount; }
    QString LocalAddress() const;
    QString ExternalAddress() const;

    // The network steps; blocking, any thread.
    void RefreshAddresses();
    bool CheckInternetAccess();
    bool CheckPortVisible(int port, const QString& title);
    bool AddPortMapping(int port, const QString& description, const QString& internalClient);
    void RemovePortMapping(int port);

    // The interactive check for the wizard window: returns when the check has ended,
    // the event loop turning meanwhile.
    void RunRoutingCheck(TRoutingCheckView& view);
    // The silent check on a worker thread of its own (below normal priority).
    void StartSilentCheck();

    // The background checks: 5 s after the start, then every 30 s, at most six per run,
    // until one succeeds.
    QTimer RoutingWizardTimer;
    void StartRoutingTimer();
    void RoutingWizardTimerTimer();

    // The port change: the old port's mapping goes when this run added it.
    void PortChanged(int oldPort);
    // At program end: the checks under way end (none starts again), then the web
    // port's mapping goes when this run added it.
    void RemoveMappingAtEnd();
    void StopChecks();

private:
    struct TCheck;
    void RunCheck(TCheck& check);
    void RunCheckSteps(TCheck& check);
    bool AcquireRunningMark();
    void ReleaseRunningMark();
    bool OnMain(const std::function<void()>& fn);
    bool Pause(int ms);
    QString T(const char* text) const;
    QString MappingDescription() const;  // "orvanta", or the branded title
    void ReapThreads();
    void StartWorker(const std::shared_ptr<TCheck>& check, const std::function<void()>& atEnd,
                     bool lowPriority);

    TAppContext& FApp;
    TPortMapper FMapper;
    std::atomic<int> FStatus{rsNotConfigured};
    std::atomic<bool> FMappingAdded{false};
    std::atomic<int> FMappedPort{0};  // the port of the mapping this run made, 0 when none
    int FRunCount = 0;
    mutable std::mutex FLock;  // guards the fields below
    std::condition_variable FChanged;
    bool FRunning = false;
    bool FCancel = false;
    QString FLocalAddress;
    QString FExternalAddress;
    std::atomic<bool> FCancelTransfers{false};
    // The checks' threads; a finished one is joined by the next ReapThreads.
    struct TWorker {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    std::vector<std::unique_ptr<TWorker>> FWorkers;
};
