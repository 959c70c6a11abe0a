#pragma once
// A UPnP root device for the search tests, on a LAN address of its own (10.77.0.n of the
// private network): an SSDP responder that answers M-SEARCH for ssdp:all and
// upnp:rootdevice with its LOCATION, and an HTTP server of its description document,
// or of one that is too large, or one that never answers. Runs on a thread of its own.

#include <QString>

#include <atomic>
#include <thread>

struct TUPnPFixtureProperties {
    QString FriendlyName;
    QString Manufacturer;
    QString ModelName;
    QString UniqueDeviceName;  // "uuid:..."
    QString PresentationURL;
    QString ModelURL;
};

enum class TUPnPFixtureAnswer {
    Description,  // the description document of the properties
    TooLarge,     // a well-formed document beyond what the finder reads
    Silent,       // the connection is accepted and never answered
};

class TUPnPFixtureDevice {
public:
    // n: the device's address is 10.77.0.n (added to lan0 by Start).
    TUPnPFixtureDevice(int n, TUPnPFixtureProperties properties,
                       TUPnPFixtureAnswer answer = TUPnPFixtureAnswer::Description);
    ~TUPnPFixtureDevice();
    TUPnPFixtureDevice(const TUPnPFixtureDevice&) = delete;
    TUPnPFixtureDevice& operator=(const TUPnPFixtureDevice&) = delete;

    // Empty when the device is up; else why not.
    QString Start();
    void Stop();

    const TUPnPFixtureProperties& Properties() const { return FProperties; }
    QString Address() const { return FAddress; }
    QString Location() const;  // the LOCATION of its search answers
    int SearchesAnswered() const { return FSearchesAnswered; }
    int DescriptionRequests() const { return FDescriptionRequests; }

private:
    void Run();
    void AnswerSearch(const QByteArray& request, const void* from, unsigned fromLength);
    void Serve(int connection);

    int FN;
    TUPnPFixtureProperties FProperties;
    TUPnPFixtureAnswer FAnswer;
    QString FAddress;
    int FHttpPort = 0;
    int FSsdp = -1;
    int FReply = -1;
    int FHttp = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;
    std::atomic<int> FSearchesAnswered{0};
    std::atomic<int> FDescriptionRequests{0};
};
