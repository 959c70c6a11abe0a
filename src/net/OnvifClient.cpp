/*
 * Talks SOAP over HTTP to an ONVIF device to read its clock, service addresses, media profiles and
 * stream address, and to drive its pan, tilt and zoom. Each request method builds an XML body and
 * hands it to Call, which wraps it with Envelope, posts it through libcurl, screens the reply and
 * returns its bytes for one of the free parsing functions. SyncClock belongs first, because the
 * login token carries the device's time, and ResolveServices must fill the media and PTZ addresses
 * before the requests that use them. Each Call overwrites FLastError and FLastErrorText, so read
 * them before the next request.
 */
#include "net/OnvifClient.h"

#include "platform/CurlSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>
#include <QXmlStreamReader>
#include <curl/curl.h>
#include <memory>

// Gives Base64(SHA-1(nonce + created + password)), the WS-Security digest. The nonce is decoded
// first because the raw bytes are hashed, not their Base64 text. The created string must be,
// character for character, the one sent in the header, or the device computes another digest.
QString OnvifPasswordDigest(const QByteArray& nonceBase64, const QString& created, const QString& password)
{
    QCryptographicHash sha(QCryptographicHash::Sha1);
    sha.addData(QByteArray::fromBase64(nonceBase64));
    sha.addData(created.toUtf8());
    sha.addData(password.toUtf8());
    return QString::fromLatin1(sha.result().toBase64());
}

// Keeps only host and port and puts the fixed service path behind them. After the 8 characters of
// the scheme are removed, "u:p@cam:8080/x>1" is cut at '>' and then at the first '/', leaving
// "u:p@cam:8080", and the part after the last '@' is "cam:8080". An address with another scheme or
// without a host gives an empty string, which Call later refuses as a missing service address.
QString OnvifDeviceServiceUrl(const QString& onvifAddress)
{
    QString a = onvifAddress.trimmed();
    if (!a.startsWith(QLatin1String("onvif://"), Qt::CaseInsensitive)) return QString();
    a = a.mid(8);
    const qsizetype cut = a.indexOf(QLatin1Char('>'));
    if (cut >= 0) a = a.left(cut);
    QString hostPort = a.section(QLatin1Char('/'), 0, 0);
    if (hostPort.contains(QLatin1Char('@'))) hostPort = hostPort.section(QLatin1Char('@'), -1);
    if (hostPort.isEmpty()) return QString();
    return QStringLiteral("http://") + hostPort + QStringLiteral("/onvif/device_service");
}

// Returns the address unchanged when it is not a valid URL, when there is no user name to add, or
// when it already names a user, so existing credentials win. For example, user "a:b" with password
// "c@d" inserts "a%3Ab:c%40d@" right after the scheme.
QString AddressWithCredentials(const QString& address, const QString& userName, const QString& password)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || userName.isEmpty() || !url.userName().isEmpty()) return address;
    const qsizetype afterScheme = address.indexOf(QLatin1String("://"));
    if (afterScheme < 0) return address;
    // Everything but the unreserved characters is escaped, ':' included, so that the
    // demuxer splits user and password at the one colon between them.
    const QString userInfo = QString::fromLatin1(QUrl::toPercentEncoding(userName)) + QLatin1Char(':') +
                             QString::fromLatin1(QUrl::toPercentEncoding(password)) + QLatin1Char('@');
    // The credentials are spliced into the original text, 3 characters past the start of "://",
    // instead of rebuilding the address from QUrl, so the rest of it keeps its exact spelling.
    return address.left(afterScheme + 3) + userInfo + address.mid(afterScheme + 3);
}

namespace {

// Deleter for the unique_ptr in Call, so that each early return and each retry releases its
// handle.
struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistFreer {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Receives one reply body. TooLarge records why Collect stopped the transfer, since libcurl
// reports only a general write error.
struct TAnswer {
    QByteArray Data;
    bool TooLarge = false;
};

// A device that sends more than a reply can need is cut off: returning less than
// was given ends the transfer (CURLE_WRITE_ERROR).
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<TAnswer*>(user);
    const size_t n = size * count;
    // Compares with the room that is left, not with a sum. Data grows only after this check has
    // passed, so it never exceeds the limit and the difference cannot go negative before the cast
    // to size_t.
    if (n > size_t(OnvifMaxAnswerBytes - answer->Data.size())) {
        answer->TooLarge = true;
        return 0;
    }
    answer->Data.append(data, static_cast<qsizetype>(n));
    return n;
}

}  // namespace

// Returns an empty string when nothing was found, otherwise the reason for refusing the answer.
// Call runs it before the answer reaches the other readers. An element at exactly
// OnvifMaxAnswerDepth still passes. A syntax error puts the reader at its end, so it stops the
// loop and is not itself reported as a problem.
QString OnvifAnswerProblem(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > OnvifMaxAnswerDepth)
                    return QStringLiteral("the answer nests deeper than %1 elements")
                        .arg(OnvifMaxAnswerDepth);
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::DTD:
                // SOAP forbids them; their entities would let a short answer expand without limit.
                return QStringLiteral("the answer carries a document type declaration");
            default:
                break;
        }
    }
    return QString();
}

// Matches the local name, so the namespace prefix a device chooses does not matter, and stops at
// the first hit in document order. Text of child elements is included because the reader would
// otherwise raise an error on them. A missing element and an empty one both give an empty string.
QString OnvifFirstText(const QByteArray& xml, const QString& localName)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == localName)
            return r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return QString();
}

// Value and Text count only once a Fault element has been opened, since ordinary answers may use
// the same names. notAuthorized is always reset, but reason keeps the caller's text if the fault
// has no Text, and with several Text elements the last one wins.
bool OnvifIsFault(const QByteArray& xml, QString& reason, bool& notAuthorized)
{
    QXmlStreamReader r(xml);
    bool fault = false;
    notAuthorized = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        if (r.name() == QLatin1String("Fault"))
            fault = true;
        else if (fault && r.name() == QLatin1String("Value")) {
            const QString v = r.readElementText();
            // A fault code is a qualified name such as "ter:NotAuthorized" whose prefix may vary,
            // so the code is searched for, not compared as a whole.
            if (v.contains(QLatin1String("NotAuthorized")) ||
                v.contains(QLatin1String("FailedAuthentication")))
                notAuthorized = true;
        } else if (fault && r.name() == QLatin1String("Text"))
            reason = r.readElementText();
    }
    return fault;
}

// Reads only what lies inside UTCDateTime; the Date and Time of a local time block use the same
// element names and are passed over because inUtc is false there. If the date is missing, the
// numbers stay 0, and QDate(0, 0, 0) makes the result invalid, which SyncClock checks for.
QDateTime ReadOnvifDeviceClock(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    bool inUtc = false, inDate = false, inTime = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const auto n = r.name();
            if (n == QLatin1String("UTCDateTime"))
                inUtc = true;
            else if (inUtc && n == QLatin1String("Date"))
                inDate = true;
            else if (inUtc && n == QLatin1String("Time"))
                inTime = true;
            else if (inUtc && inDate && n == QLatin1String("Year"))
                year = r.readElementText().toInt();
            else if (inUtc && inDate && n == QLatin1String("Month"))
                month = r.readElementText().toInt();
            else if (inUtc && inDate && n == QLatin1String("Day"))
                day = r.readElementText().toInt();
            else if (inUtc && inTime && n == QLatin1String("Hour"))
                hour = r.readElementText().toInt();
            else if (inUtc && inTime && n == QLatin1String("Minute"))
                minute = r.readElementText().toInt();
            else if (inUtc && inTime && n == QLatin1String("Second"))
                second = r.readElementText().toInt();
        } else if (t == QXmlStreamReader::EndElement) {
            const auto n = r.name();
            if (n == QLatin1String("UTCDateTime"))
                inUtc = false;
            else if (n == QLatin1String("Date"))
                inDate = false;
            else if (n == QLatin1String("Time"))
                inTime = false;
        }
    }
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Gathers the namespace and address of one Service and decides at its end tag, so the two may come
// in either order. An output keeps its old value when no entry has the matching namespace.
void ReadOnvifServices(const QByteArray& xml, QString& mediaUrl, QString& ptzUrl)
{
    QXmlStreamReader r(xml);
    QString ns, xaddr;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement && r.name() == QLatin1String("Namespace"))
            ns = r.readElementText().trimmed();
        else if (t == QXmlStreamReader::StartElement && r.name() == QLatin1String("XAddr"))
            xaddr = r.readElementText().trimmed();
        else if (t == QXmlStreamReader::EndElement && r.name() == QLatin1String("Service")) {
            if (ns == QLatin1String("http://www.onvif.org/ver10/media/wsdl"))
                mediaUrl = xaddr;
            else if (ns == QLatin1String("http://www.onvif.org/ver20/ptz/wsdl"))
                ptzUrl = xaddr;
            // Cleared for the next entry, so that a Service lacking one of the two elements does
            // not take over its predecessor's.
            ns.clear();
            xaddr.clear();
        }
    }
}

// Here addresses are grouped under a section element instead of being paired with a namespace.
// Outputs that already hold an address are kept, so a PTZ address found earlier by
// ReadOnvifServices survives the fallback in ResolveServices.
void ReadOnvifCapabilities(const QByteArray& xml, QString& mediaUrl, QString& ptzUrl)
{
    QXmlStreamReader r(xml);
    QString section;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        const auto n = r.name();
        // Sections whose addresses are not wanted are listed too: without them, an Events address
        // following Media would still count as belonging to Media.
        if (n == QLatin1String("Media") || n == QLatin1String("PTZ") || n == QLatin1String("Device") ||
            n == QLatin1String("Events") || n == QLatin1String("Imaging") || n == QLatin1String("Analytics"))
            section = n.toString();
        else if (n == QLatin1String("XAddr")) {
            const QString x = r.readElementText().trimmed();
            if (section == QLatin1String("Media") && mediaUrl.isEmpty())
                mediaUrl = x;
            else if (section == QLatin1String("PTZ") && ptzUrl.isEmpty())
                ptzUrl = x;
        }
    }
}

// Tracks the element depth to tell a profile's own Name from the names of the configurations
// inside it. With Profiles at depth 4, only a Name at depth 5 is taken; one inside
// VideoEncoderConfiguration is at depth 6 and is ignored.
QList<TOnvifProfile> ReadOnvifProfiles(const QByteArray& xml)
{
    QList<TOnvifProfile> result;
    QXmlStreamReader r(xml);
    TOnvifProfile current;
    int depth = 0, profileDepth = -1;
    bool inVideoEncoder = false, inResolution = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const auto n = r.name();
            if (n == QLatin1String("Profiles") && profileDepth < 0) {
                profileDepth = depth;
                current = TOnvifProfile();
                current.Token = r.attributes().value(QLatin1String("token")).toString();
            } else if (profileDepth >= 0) {
                // readElementText also consumes the end tag, so the EndElement branch never sees
                // it. Each branch that calls it must therefore lower depth itself, or the closing
                // Profiles tag would no longer match profileDepth and the profile would be lost.
                if (n == QLatin1String("Name") && depth == profileDepth + 1)
                    current.Name = r.readElementText(), --depth;
                else if (n == QLatin1String("VideoEncoderConfiguration"))
                    inVideoEncoder = true;
                else if (n == QLatin1String("PTZConfiguration"))
                    current.HasPtz = true;
                else if (inVideoEncoder && n == QLatin1String("Encoding"))
                    current.VideoEncoding = r.readElementText(), --depth;
                else if (inVideoEncoder && n == QLatin1String("Resolution"))
                    inResolution = true;
                else if (inResolution && n == QLatin1String("Width"))
                    current.Width = r.readElementText().toInt(), --depth;
                else if (inResolution && n == QLatin1String("Height"))
                    current.Height = r.readElementText().toInt(), --depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            const auto n = r.name();
            if (n == QLatin1String("VideoEncoderConfiguration"))
                inVideoEncoder = false;
            else if (n == QLatin1String("Resolution"))
                inResolution = false;
            // depth is lowered only after this test, so at an end tag it still holds the depth of
            // the element being closed.
            if (profileDepth == depth && n == QLatin1String("Profiles")) {
                // Later requests name a profile by its token, so one without a token is of no use
                // and is dropped.
                if (!current.Token.isEmpty()) result.append(current);
                profileDepth = -1;
            }
            --depth;
        }
    }
    return result;
}

// InitOnce runs here so that it comes before the first curl_easy_init in Call. The timeout applies
// to each HTTP attempt separately, so a request repeated with Digest can take up to twice as long.
TOnvifClient::TOnvifClient(QString deviceUrl, QString userName, QString password, int timeoutMs)
    : FDeviceUrl(std::move(deviceUrl)),
      FUserName(std::move(userName)),
      FPassword(std::move(password)),
      FTimeoutMs(timeoutMs)
{
    orvanta::curl::InitOnce();
}

// Wraps a body in a SOAP 1.2 envelope. An empty user name leaves out the security header, which is
// how Call sends a request without a token. The body goes in as it is, so callers must escape any
// text they put into it.
QByteArray TOnvifClient::Envelope(const QByteArray& body) const
{
    QByteArray header;
    if (!FUserName.isEmpty()) {
        QByteArray nonce(16, Qt::Uninitialized);
        // The buffer starts uninitialized, so each of the 16 bytes has to be written. bounded(256)
        // yields 0 to 255, drawn from the operating system's generator.
        for (char& c : nonce) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
        const QByteArray nonce64 = nonce.toBase64();
        // The device checks Created against its own clock.
        const QString created = QDateTime::currentDateTimeUtc()
                                    .addMSecs(FClockOffsetMs)
                                    .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        // The digest must be made from the very nonce64 and created strings that go into the
        // header below, since the device recomputes it from those two.
        const QString digest = OnvifPasswordDigest(nonce64, created, FPassword);
        header =
            "<s:Header><wsse:Security s:mustUnderstand=\"1\" "
            "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
            "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
            "<wsse:UsernameToken><wsse:Username>" +
            FUserName.toHtmlEscaped().toUtf8() +
            "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
            digest.toUtf8() +
            "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
            nonce64 + "</wsse:Nonce><wsu:Created>" + created.toUtf8() +
            "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    }
    // The prefixes used by the request bodies are declared here once; a body that needs another
    // namespace has to have its prefix added to this list.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
           header + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

// Sends one request and returns the raw answer, or nullopt with the cause in FLastError and
// FLastErrorText. It changes members while it runs, so one object must not serve two calls at the
// same time. Cancellation is checked first, then an empty address is refused without any network
// traffic.
std::optional<QByteArray> TOnvifClient::Call(const QString& url, const QByteArray& action,
                                             const QByteArray& body, bool withToken)
{
    FLastError = oe_None;
    FLastErrorText.clear();
    auto cancelled = [this] {
        FLastError = oe_Cancelled;
        FLastErrorText = QStringLiteral("request cancelled");
        return std::nullopt;
    };
    if (Cancelled()) return cancelled();
    if (url.isEmpty()) {
        FLastError = oe_Fault;
        FLastErrorText = QStringLiteral("no service address");
        return std::nullopt;
    }
    const QString savedUser = FUserName;
    // An empty user name makes Envelope omit the token. The name is put back before the loop
    // because the Digest retry needs it; withToken false drops only the SOAP token, not HTTP
    // authentication.
    if (!withToken) FUserName.clear();
    const QByteArray envelope = Envelope(body);
    FUserName = savedUser;

    // First with the token alone; a device that wants HTTP Digest on top answers 401
    // with a challenge, and then the same request goes again with Digest.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<CURL, TCurlFreer> curl(curl_easy_init());
        if (!curl) {
            FLastError = oe_Network;
            FLastErrorText = QStringLiteral("no HTTP client");
            return std::nullopt;
        }
        std::unique_ptr<curl_slist, TSlistFreer> headers(curl_slist_append(
            nullptr,
            ("Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"").constData()));
        // An empty value removes the header. Otherwise libcurl may announce a larger body with
        // "Expect: 100-continue" and wait for a go-ahead that simple devices do not send.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        TAnswer answer;
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(curl.get(), CURLOPT_URL, u.constData());
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        // libcurl keeps only the pointer to the post data, so envelope must live until
        // curl_easy_perform returns.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, envelope.constData());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, long(envelope.size()));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
        // Ends a transfer whose announced length is already too large; Collect catches a body that
        // grows past the limit without announcing it. Both lead to the same error below.
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(OnvifMaxAnswerBytes));
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, long(FTimeoutMs));
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, long(FTimeoutMs));
        // Keeps libcurl from using signals for its timeouts, which would not mix with other
        // threads.
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        // Service addresses come from the device's own answers, so schemes are limited here; any
        // other scheme makes the transfer fail as a network error.
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        if (FCancel) {
            // libcurl calls the progress function only when NOPROGRESS is switched off.
            curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &orvanta::curl::CancelProgress);
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(FCancel));
        }
        const QByteArray user = FUserName.toUtf8(), password = FPassword.toUtf8();
        if (attempt == 1) {
            curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
            curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.constData());
        }
        const CURLcode rc = curl_easy_perform(curl.get());
        // Tested before the other errors, so that a transfer failing after a cancel request is
        // reported as cancelled and not as a network error. A transfer that completed is still
        // evaluated.
        if (rc == CURLE_ABORTED_BY_CALLBACK || (rc != CURLE_OK && Cancelled())) return cancelled();
        // Must come before the general check: a body cut off by Collect ends with a write error,
        // which would otherwise be reported as oe_Network and keep ResolveServices from trying its
        // fallback.
        if (answer.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            FLastError = oe_Fault;
            FLastErrorText = QStringLiteral("the answer is larger than %1 bytes").arg(OnvifMaxAnswerBytes);
            return std::nullopt;
        }
        if (rc != CURLE_OK) {
            FLastError = oe_Network;
            FLastErrorText = QString::fromUtf8(curl_easy_strerror(rc));
            return std::nullopt;
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status == 401) {
            // Only a Digest challenge is worth a second try, and only with credentials.
            if (attempt == 0 && !FUserName.isEmpty()) {
                // The header belongs to the handle, which is destroyed on continue, so its value
                // is examined right here. The second round starts with a new handle and an empty
                // answer.
                curl_header* h = nullptr;
                if (curl_easy_header(curl.get(), "WWW-Authenticate", 0, CURLH_HEADER, -1, &h) == CURLHE_OK &&
                    h && QByteArray(h->value).trimmed().toLower().startsWith("digest"))
                    continue;
            }
            FLastError = oe_Unauthorized;
            FLastErrorText = QStringLiteral("HTTP 401");
            return std::nullopt;
        }
        if (const QString problem = OnvifAnswerProblem(answer.Data); !problem.isEmpty()) {
            FLastError = oe_Fault;
            FLastErrorText = problem;
            return std::nullopt;
        }
        QString reason;
        bool notAuthorized = false;
        // A fault counts whatever the HTTP status is, and a status of 400 or more counts even
        // without a fault. A 400 whose fault says NotAuthorized becomes oe_Unauthorized with the
        // device's text; a 500 without a fault becomes oe_Fault with "HTTP 500".
        if (OnvifIsFault(answer.Data, reason, notAuthorized) || status >= 400) {
            FLastError = notAuthorized || status == 403 ? oe_Unauthorized : oe_Fault;
            FLastErrorText = reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : reason;
            return std::nullopt;
        }
        return answer.Data;
    }
    // Not reached in practice: only the first round can continue, and the second returns on each
    // path.
    return std::nullopt;
}

// Asks without a token, because a token's time stamp already depends on the offset being fetched.
// On failure the previous offset stays in use.
bool TOnvifClient::SyncClock()
{
    auto answer = Call(FDeviceUrl, "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime",
                       "<tds:GetSystemDateAndTime/>", false);
    if (!answer) return false;
    const QDateTime device = ReadOnvifDeviceClock(*answer);
    if (!device.isValid()) return false;
    // Device time minus local time. A device showing 12:00:00 when it is 12:01:30 here gives
    // -90000, and Envelope then stamps its tokens 90 seconds earlier than the local clock.
    FClockOffsetMs = QDateTime::currentDateTimeUtc().msecsTo(device);
    return true;
}

// Succeeds once a media address is known. The PTZ address may stay empty, for instance on a fixed
// camera, and then the move and stop requests fail in Call.
bool TOnvifClient::ResolveServices()
{
    auto answer =
        Call(FDeviceUrl, "http://www.onvif.org/ver10/device/wsdl/GetServices",
             "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>", true);
    if (answer) {
        ReadOnvifServices(*answer, FMediaUrl, FPtzUrl);
        if (!FMediaUrl.isEmpty()) return true;
    }
    // The older request would meet the same obstacle in these cases. A fault goes on to the
    // fallback, and so does a good answer that names no media service, which leaves oe_None.
    if (FLastError == oe_Unauthorized || FLastError == oe_Network || FLastError == oe_Cancelled) return false;
    // Older devices know only GetCapabilities.
    answer = Call(FDeviceUrl, "http://www.onvif.org/ver10/device/wsdl/GetCapabilities",
                  "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>", true);
    if (!answer) return false;
    ReadOnvifCapabilities(*answer, FMediaUrl, FPtzUrl);
    if (FMediaUrl.isEmpty()) {
        FLastError = oe_Fault;
        FLastErrorText = QStringLiteral("the device names no media service");
        return false;
    }
    return true;
}

// An empty list means the device answered without a usable profile; nullopt means the request
// itself failed.
std::optional<QList<TOnvifProfile>> TOnvifClient::GetProfiles()
{
    auto answer =
        Call(FMediaUrl, "http://www.onvif.org/ver10/media/wsdl/GetProfiles", "<trt:GetProfiles/>", true);
    if (!answer) return std::nullopt;
    return ReadOnvifProfiles(*answer);
}

// Asks for RTP unicast set up over RTSP and returns the address just as the device gave it,
// without adding credentials.
std::optional<QString> TOnvifClient::GetStreamUri(const QString& profileToken)
{
    const QByteArray body =
        "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
        "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
        "<trt:ProfileToken>" +
        profileToken.toHtmlEscaped().toUtf8() + "</trt:ProfileToken></trt:GetStreamUri>";
    auto answer = Call(FMediaUrl, "http://www.onvif.org/ver10/media/wsdl/GetStreamUri", body, true);
    if (!answer) return std::nullopt;
    const QString uri = OnvifFirstText(*answer, QStringLiteral("Uri"));
    if (uri.isEmpty()) {
        FLastError = oe_Fault;
        FLastErrorText = QStringLiteral("the answer names no stream address");
        return std::nullopt;
    }
    return uri;
}

namespace {

// Limits a speed to the range -1 to 1 and writes three decimals: 0.25 gives "0.250" and 2 gives
// "1.000".
QByteArray Speed(double v)
{
    return QByteArray::number(std::clamp(v, -1.0, 1.0), 'f', 3);
}

// Milliseconds become seconds with three decimals, so 1500 gives "PT1.500S"; a negative time is
// sent as zero.
QByteArray Duration(int ms)
{
    // xs:duration, e.g. PT0.300S
    return "PT" + QByteArray::number(std::max(0, ms) / 1000.0, 'f', 3) + "S";
}

}  // namespace

// An axis group at rest is left out of the request instead of being sent as zero, so a pure zoom
// does not mention pan and tilt. Pan and tilt share one element, so if either moves both are sent.
// The device ends the move by itself after the timeout; true means only that it accepted the
// request.
bool TOnvifClient::ContinuousMove(const QString& profileToken, double panSpeed, double tiltSpeed,
                                  double zoomSpeed, int timeoutMs)
{
    QByteArray velocity;
    if (panSpeed != 0 || tiltSpeed != 0)
        velocity += "<tt:PanTilt x=\"" + Speed(panSpeed) + "\" y=\"" + Speed(tiltSpeed) + "\"/>";
    if (zoomSpeed != 0) velocity += "<tt:Zoom x=\"" + Speed(zoomSpeed) + "\"/>";
    const QByteArray body = "<tptz:ContinuousMove><tptz:ProfileToken>" +
                            profileToken.toHtmlEscaped().toUtf8() + "</tptz:ProfileToken><tptz:Velocity>" +
                            velocity + "</tptz:Velocity><tptz:Timeout>" + Duration(timeoutMs) +
                            "</tptz:Timeout></tptz:ContinuousMove>";
    return Call(FPtzUrl, "http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove", body, true).has_value();
}

// Stops only the movements whose flag is true, so zoom can run on while pan and tilt halt.
bool TOnvifClient::Stop(const QString& profileToken, bool panTilt, bool zoom)
{
    const QByteArray body = "<tptz:Stop><tptz:ProfileToken>" + profileToken.toHtmlEscaped().toUtf8() +
                            "</tptz:ProfileToken><tptz:PanTilt>" + (panTilt ? "true" : "false") +
                            "</tptz:PanTilt><tptz:Zoom>" + (zoom ? "true" : "false") +
                            "</tptz:Zoom></tptz:Stop>";
    return Call(FPtzUrl, "http://www.onvif.org/ver20/ptz/wsdl/Stop", body, true).has_value();
}
