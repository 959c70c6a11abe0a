#pragma once
// Finding ONVIF cameras on the local network: the WS-Discovery probe, the reading of
// the devices' answers, the device information query and the device list text that
// the camera window reads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct TOnvifDiscoveredDevice {
    QString RemoteIP;      // sender of the probe answer
    QString XAddr;         // the first device service address of the answer
    int Port = 80;         // from XAddr; 80 when it names none
    QString Manufacturer;  // from the device information query; empty when it gave nothing
    QString Model;
    QString ScopesRaw;  // the answer's scope entries, as sent
};

// In order of first answer.
using TOnvifDiscoveredDevices = QList<TOnvifDiscoveredDevice>;

// WS-Discovery answers fit one datagram and nest a few elements deep; anything
// larger or deeper is not read at all.
inline constexpr qsizetype OnvifMaxProbeAnswerBytes = qsizetype{64} * 1024;
inline constexpr int OnvifMaxProbeAnswerDepth = 32;

// A fresh message id: 8-4-4-4-12 upper-case hexadecimal digits, no braces.
QString NewOnvifMessageId();
// The one-line SOAP 1.2 Probe for network video transmitters, with "uuid:" + messageId.
QByteArray BuildOnvifProbe(const QString& messageId);
// What a probe asks for: network video transmitters, ONVIF devices ("tds:Device"), or
// any device (no Types element at all).
enum class TOnvifProbeType { NetworkVideoTransmitter, Device, Any };
// The same envelope for the given type; NetworkVideoTransmitter is BuildOnvifProbe(messageId).
QByteArray BuildOnvifProbe(const QString& messageId, TOnvifProbeType type);

struct TOnvifProbeAnswer {
    QString XAddr;   // first address of XAddrs, trimmed; empty when none
    QString Scopes;  // text of Scopes, trimmed
};
// Reads one answer datagram. Not well-formed XML falls back to a plain search for the
// two elements; nullopt when the datagram is too large, too deep or declares a document type.
std::optional<TOnvifProbeAnswer> ReadOnvifProbeAnswer(const QByteArray& datagram);
// The port of a service address "scheme://host:port/path"; 80 when it names none or no valid one.
int OnvifPortFromXAddr(const QString& xaddr);

// Collects the answers to one probe: one device per service address (or per sender,
// for answers without one); a later answer only fills what an earlier one left empty.
class TOnvifProbeAnswers {
public:
    // False when the datagram was not read (see ReadOnvifProbeAnswer).
    bool Add(const QByteArray& datagram, const QString& sender);
    const TOnvifDiscoveredDevices& Devices() const { return FDevices; }

private:
    TOnvifDiscoveredDevices FDevices;
    QStringList FKeys;  // index-aligned with FDevices
};

// GetDeviceInformation (SOAP 1.1, no credentials): the body and the SOAPAction header value.
QByteArray OnvifDeviceInformationRequest();
QByteArray OnvifDeviceInformationAction();
// Manufacturer and model of a GetDeviceInformation answer; both empty when it cannot be read.
void ReadOnvifDeviceInformation(const QByteArray& xml, QString& manufacturer, QString& model);

// The device list text (CR LF lines): per device "-new-", "-ip-" and its address,
// "-ipv6-", "/name/" and "/model/" when known, then each scope entry on its own line.
QString OnvifDevicesToText(const TOnvifDiscoveredDevices& devices);

// GetDeviceInformation to the device's XAddr (HTTP POST, redirects followed, no
// credentials): fills Manufacturer and Model, both empty when the query fails in any
// way. Nothing is done for a device without XAddr. Blocking, up to about timeoutMs.
void QueryDeviceInformation(TOnvifDiscoveredDevice& device, int timeoutMs);

// Called as the information query of devices[index] ends (answered or not), in the
// order the queries end, on the querying thread.
using TOnvifInformationArrived = std::function<void(qsizetype index, const TOnvifDiscoveredDevice& device)>;
// At most this many information queries are in flight at once.
inline constexpr int OnvifMaxQueriesInFlight = 16;
// QueryDeviceInformation for every device with an XAddr, up to maxInFlight at once (1:
// one after another), each with its own timeoutMs from its start. The devices and their
// fields come out as from queries in turn. Blocking.
void QueryDevicesInformation(TOnvifDiscoveredDevices& devices, int timeoutMs,
                             int maxInFlight = OnvifMaxQueriesInFlight,
                             const TOnvifInformationArrived& arrived = {});

// Sends the probes from one socket to the WS-Discovery multicast group and collects the
// answers to all of them for answerTimeMs (see TOnvifProbeAnswers). Blocking.
TOnvifDiscoveredDevices ProbeOnvifDevices(const QList<QByteArray>& probes, int answerTimeMs);

// Sends one probe to the WS-Discovery multicast group and collects the answers for
// answerTimeMs; then, if asked, queries the devices' information (QueryDevicesInformation,
// all at once up to its bound). Blocking.
TOnvifDiscoveredDevices DiscoverOnvifDevices(int answerTimeMs = 3000, bool withInformation = true,
                                             int queryTimeoutMs = 1200,
                                             const TOnvifInformationArrived& arrived = {});
// DiscoverOnvifDevices with device information (1200 ms per query), as device list text.
QString OnvifDevicesToText(int answerTimeMs);
