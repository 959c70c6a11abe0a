#pragma once
// A small ONVIF client: the calls that open a camera's stream and move its
// pan/tilt head. SOAP 1.2 over HTTP through libcurl; WS-Security UsernameToken
// with PasswordDigest, and HTTP Digest when the device answers 401 with a challenge.
// Blocking: used from the video component's source and PTZ threads, one client per thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// Base64(SHA1(nonce || created || password)), nonce given in Base64.
QString OnvifPasswordDigest(const QByteArray& nonceBase64, const QString& created, const QString& password);

struct TOnvifProfile {
    QString Token;
    QString Name;
    QString VideoEncoding;  // H264, JPEG, ...
    int Width = 0;
    int Height = 0;
    bool HasPtz = false;  // the profile carries a PTZ configuration
};

enum TOnvifError {
    oe_None,
    oe_Network,       // no answer, refused, timed out
    oe_Unauthorized,  // credentials refused (401 or a NotAuthorized fault)
    oe_Fault,         // another SOAP fault or an answer we cannot read
    oe_Cancelled,     // the owner asked to stop (see SetCancelFlag)
};

class TOnvifClient {
public:
    // deviceUrl: http://host:port/onvif/device_service
    TOnvifClient(QString deviceUrl, QString userName, QString password, int timeoutMs);

    // While *stop is true, a request under way ends within about a second and new
    // ones fail at once (oe_Cancelled). The flag must outlive the client; null: none.
    void SetCancelFlag(const std::atomic<bool>* stop) { FCancel = stop; }

    TOnvifError LastError() const { return FLastError; }
    QString LastErrorText() const { return FLastErrorText; }

    // Asks the device's clock (without credentials) and keeps its offset to ours,
    // so that the token's Created is the device's time. False when it cannot be read.
    bool SyncClock();
    // Media and PTZ service addresses: GetServices, or GetCapabilities on older devices.
    bool ResolveServices();
    std::optional<QList<TOnvifProfile>> GetProfiles();
    // RTP-Unicast over RTSP.
    std::optional<QString> GetStreamUri(const QString& profileToken);
    // Pan/tilt speeds -1..1; zoom speed -1..1; timeoutMs the camera stops by itself after.
    bool ContinuousMove(const QString& profileToken, double panSpeed, double tiltSpeed, double zoomSpeed,
                        int timeoutMs);
    bool Stop(const QString& profileToken, bool panTilt, bool zoom);

    QString MediaUrl() const { return FMediaUrl; }
    QString PtzUrl() const { return FPtzUrl; }
    qint64 ClockOffsetMs() const { return FClockOffsetMs; }
    void SetServiceUrls(const QString& media, const QString& ptz)
    {
        FMediaUrl = media;
        FPtzUrl = ptz;
    }
    void SetClockOffsetMs(qint64 ms) { FClockOffsetMs = ms; }

    // The SOAP 1.2 envelope with the security header (when credentials are set).
    QByteArray Envelope(const QByteArray& body) const;

private:
    bool Cancelled() const { return FCancel && FCancel->load(); }
    std::optional<QByteArray> Call(const QString& url, const QByteArray& action, const QByteArray& body,
                                   bool withToken);

    QString FDeviceUrl;
    QString FUserName, FPassword;
    int FTimeoutMs;
    const std::atomic<bool>* FCancel = nullptr;
    QString FMediaUrl, FPtzUrl;
    qint64 FClockOffsetMs = 0;
    TOnvifError FLastError = oe_None;
    QString FLastErrorText;
};

// What a device's answer may hold. The largest real answers, GetProfiles of recorders
// with many channels, are some hundred KB and nest about 15 elements deep; a device
// that sends more is cut off instead of filling the memory.
inline constexpr qsizetype OnvifMaxAnswerBytes = qsizetype{4} * 1024 * 1024;
inline constexpr int OnvifMaxAnswerDepth = 64;

// The readers of a device's answers. Each answer first passes OnvifAnswerProblem:
// empty when it may be read; otherwise why not (too deep, or a document type declaration).
QString OnvifAnswerProblem(const QByteArray& xml);
bool OnvifIsFault(const QByteArray& xml, QString& reason, bool& notAuthorized);
// Text of the first element with the given local name (namespaces vary by vendor).
QString OnvifFirstText(const QByteArray& xml, const QString& localName);
// GetSystemDateAndTime: the device's UTC clock; invalid when the answer has none.
QDateTime ReadOnvifDeviceClock(const QByteArray& xml);
// GetServices: the media and PTZ addresses it names.
void ReadOnvifServices(const QByteArray& xml, QString& mediaUrl, QString& ptzUrl);
// GetCapabilities: fills the media and PTZ addresses that are still empty.
void ReadOnvifCapabilities(const QByteArray& xml, QString& mediaUrl, QString& ptzUrl);
// GetProfiles: the profiles that carry a token, in answer order.
QList<TOnvifProfile> ReadOnvifProfiles(const QByteArray& xml);

// "onvif://host:port/..." to the device service address; empty when not an onvif address.
QString OnvifDeviceServiceUrl(const QString& onvifAddress);
// Puts user:password into an rtsp:// address that carries none (percent-encoded).
QString AddressWithCredentials(const QString& address, const QString& userName, const QString& password);
