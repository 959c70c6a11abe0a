#pragma once
// The UPnP search of the local network: an SSDP search for root devices (miniupnpc),
// each device's description fetched and read, and every device reported on the
// thread that owns the finder's context object (the main thread), one by one, then
// the end of the search. The network work runs on a worker thread of the finder, so
// that a slow or hostile device never holds the window.

#include "net/UPnPDescription.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QObject;

class TNetworkDeviceFinder {
public:
    // Results are delivered through queued calls to context's thread.
    explicit TNetworkDeviceFinder(QObject* context);
    // Cancels a running search; returns without waiting for the network.
    ~TNetworkDeviceFinder();
    TNetworkDeviceFinder(const TNetworkDeviceFinder&) = delete;
    TNetworkDeviceFinder& operator=(const TNetworkDeviceFinder&) = delete;

    // Clears Found, IpAddress and ErrMsg, keeps key and field, cancels a running search
    // and starts a new one; returns at once. False (ErrMsg says why) when it cannot start.
    bool StartSearchAsync(TNetworkDeviceFinderWhat what, const QString& searchKey);
    // Ends the running search: nothing more of it is reported.
    void CancelSearchAsync();
    bool Searching() const;

    // (finder, state, cancel): srsNotMatchingItem / srsMatchingItem for each device
    // (the device's fields are those of Device() while the handler runs; cancel true
    // ends the search), srsNotFound once at the end unless a device matched.
    std::function<void(TNetworkDeviceFinder&, TSearchResultState, bool&)> OnSearchResult;
    // Diagnostic lines, only while Verbose is on.
    std::function<void(TNetworkDeviceFinder&, const QString&)> OnDisplay;
    bool Verbose = false;

    // How long SSDP answers are collected, and the limit of each description fetch.
    int AnswerTimeMs = 2000;
    int DescriptionTimeoutMs = 3000;

    const TUPnPDevice& Device() const { return FDevice; }  // the device last reported
    bool Found() const { return FFound; }
    const QString& IpAddress() const { return FIpAddress; }  // host[:port] of the match
    const QString& ErrMsg() const { return FErrMsg; }
    const QString& SearchKey() const { return FSearchKey; }
    TNetworkDeviceFinderWhat SearchWhat() const { return FSearchWhat; }

private:
    struct TSearch;
    // On the context's thread, for the running search only.
    void Display(const QString& line);
    void DeviceAdded(const TUPnPDevice& device);
    void SearchComplete(const QString& errMsg);

    QPointer<QObject> FContext;
    QMetaObject::Connection FContextGone;  // the context's destroyed(): cancels the search
    std::shared_ptr<TSearch> FSearch;      // the running search; shared with its worker
    QString FSearchKey;
    TNetworkDeviceFinderWhat FSearchWhat = ndfwFriendlyName;
    TUPnPDevice FDevice;
    bool FFound = false;
    QString FIpAddress;
    QString FErrMsg;
};
