#pragma once
// ONVIF devices for the discovery tests, each on a LAN address of its own in the private
// network (see PrivateNetwork.h): it answers WS-Discovery probes on UDP 3702 (joined to
// the group on its own address; answers go unicast from that address to the probe's
// sender) and serves GetDeviceInformation over HTTP, or refuses, or never answers.
// The probe service and the HTTP service each run on a thread of their own between
// Start() and Stop().

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct TOnvifFixtureOptions {
    enum class TService {
        Answers,       // GetDeviceInformation answered with Manufacturer and Model
        AsksDigest,    // 401 with a Digest WWW-Authenticate
        AsksBasic,     // 401 with a Basic WWW-Authenticate
        NeverAnswers,  // connections accepted and held open, unanswered, until Stop
        NotListening,  // nothing on the service port
    };
    enum class TProbes {
        Typed,    // only probes whose Types names NetworkVideoTransmitter
        Untyped,  // only probes without Types
        Both,
    };
    int LanHost = 10;  // the device's address is 10.77.0.<LanHost>
    bool WithXAddrs = true;
    int ServicePort = 80;  // 80 or 8080; 80 is left out of XAddrs
    TService Service = TService::Answers;
    TProbes Probes = TProbes::Both;
    QString Manufacturer = QStringLiteral("ACME");
    QString Model = QStringLiteral("IPC-2000");
    // Each answer goes out this long after its probe (the order devices are found in).
    int AnswerDelayMs = 0;
    // Copies of each answer, as devices do that answer on several interfaces.
    int AnswerCopies = 1;
};

// A probe the device received, answered or not.
struct TOnvifFixtureProbe {
    QString MessageId;  // as sent, with its "uuid:"
    bool HasTypes = false;
    QString Types;  // text of Types
    QString Sender;
    int SenderPort = 0;
};

class TOnvifFixtureDevice {
public:
    explicit TOnvifFixtureDevice(TOnvifFixtureOptions options);
    ~TOnvifFixtureDevice();
    TOnvifFixtureDevice(const TOnvifFixtureDevice&) = delete;
    TOnvifFixtureDevice& operator=(const TOnvifFixtureDevice&) = delete;

    // Takes the LAN address and opens both services; false (with Problem()) when not.
    bool Start();
    // Ends both threads and closes every socket, held connections included.
    void Stop();

    QString Problem() const { return FProblem; }
    QString Address() const { return FAddress; }
    // What the device puts in XAddrs (also when it leaves XAddrs out of its answers).
    QString ServiceUrl() const;
    QString Scopes() const;
    const TOnvifFixtureOptions& Options() const { return FOptions; }
    QList<TOnvifFixtureProbe> Probes() const;
    int InformationRequests() const { return FRequests.load(); }

private:
    void RunProbes();
    void RunHttp();
    QByteArray ProbeMatches(const QString& relatesTo) const;
    QByteArray HttpAnswer() const;

    TOnvifFixtureOptions FOptions;
    QString FAddress;
    QString FProblem;
    int FGroupSocket = -1;
    int FUnicastSocket = -1;
    int FListenSocket = -1;
    int FStopPipe[2] = {-1, -1};
    std::thread FProbeThread;
    std::thread FHttpThread;
    mutable std::mutex FMutex;
    QList<TOnvifFixtureProbe> FProbes;
    std::atomic<int> FRequests{0};
};
