/*
 * Sends text messages and collects replies through the gateway's REST interface. Each call builds
 * a request object, has it check the address and the account data, and only then performs blocking
 * transfers, one per HTTP request. A fetch lists one page, lets the inbound planner choose what
 * fits the caller's buffer, and removes the chosen messages one by one, adding each to the result
 * after its removal. Error texts pass through the key filter before they are returned. The request
 * object borrows the settings by reference, so they must outlive it.
 */
#include "smsengine/Gateway.h"

#include "platform/CurlSupport.h"
#include "platform/Registry.h"
#include "smsengine/InboundLayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

const char* const kRegistryKey = "Software\\Dravik";

struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistFreer {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct TAnswer {
    QByteArray Body;
    bool TooLarge = false;
};

// libcurl calls this for each piece of the body as it arrives. The body never grows beyond
// SmsMaxAnswerBytes, so the difference cannot be negative when it is cast to an unsigned type.
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<TAnswer*>(user);
    const size_t n = size * count;
    if (n > size_t(SmsMaxAnswerBytes - answer->Body.size())) {
        answer->TooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    answer->Body.append(data, qsizetype(n));
    return n;
}

// A line break inside a header value would end that header and begin another, so Problem refuses
// such data before Perform builds the headers.
bool HasControl(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// The key is never in a text of ours; this also covers a gateway that echoes it back.
QString WithoutKey(QString text, const QString& apiKey)
{
    // An empty search text would match between all characters and fill the message with asterisks.
    if (!apiKey.isEmpty()) text.replace(apiKey, QStringLiteral("***"));
    return text;
}

struct THttp {
    bool Done = false;  // an HTTP answer came (any status)
    long Status = 0;
    QByteArray Body;
    QString Error;  // when !Done
};

class TRequest {
public:
    TRequest(const TSmsSettings& settings, const QString& username, const QString& apiKey)
        : FSettings(settings), FUser(username.toUtf8()), FKey(apiKey.toUtf8())
    {
    }

    // Settings or account data that cannot work, before any connection.
    QString Problem() const
    {
        const QUrl base(FSettings.BaseUrl.trimmed(), QUrl::StrictMode);
        if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty() ||
            !base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment())
            return QStringLiteral("the gateway address is not an https address");
        if (FUser.isEmpty() || FKey.isEmpty()) return QStringLiteral("no user name or API key");
        if (HasControl(QString::fromUtf8(FUser)) || HasControl(QString::fromUtf8(FKey)))
            return QStringLiteral("the user name or API key holds control characters");
        return QString();
    }

    THttp Perform(const char* method, const QString& path, const QByteArray& form = QByteArray()) const
    {
        THttp r;
        orvanta::curl::InitOnce();
        std::unique_ptr<CURL, TCurlFreer> curl(curl_easy_init());
        if (!curl) {
            r.Error = QStringLiteral("no HTTP client");
            return r;
        }
        CURL* c = curl.get();
        QString base = FSettings.BaseUrl.trimmed();
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        const QByteArray url = (base + path).toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // No proxy from the environment: the account's key goes to the gateway only.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // The blob refers to these bytes without a copy, so they must stay alive and unchanged
        // until the transfer is over.
        QByteArray caBundle;
        curl_blob blob{nullptr, 0, CURL_BLOB_NOCOPY};
        if (!FSettings.ExtraCaFile.isEmpty()) {
            if (!orvanta::curl::CaBundleWithExtra(c, FSettings.ExtraCaFile, caBundle)) {
                r.Error = QStringLiteral("the certificate file %1 cannot be read").arg(FSettings.ExtraCaFile);
                return r;
            }
            blob = {caBundle.data(), size_t(caBundle.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        }

        std::unique_ptr<curl_slist, TSlistFreer> headers;
        // The empty "Expect:" keeps libcurl from adding "Expect: 100-continue" to larger posts and
        // waiting for that interim answer. The handle only refers to the finished list, so the
        // list must live through the transfer as well.
        for (const QByteArray& h : {"X-TM-Username: " + FUser, "X-TM-Key: " + FKey,
                                    QByteArray("Accept: application/json"), QByteArray("Expect:")})
            headers.reset(curl_slist_append(headers.release(), h.constData()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // GET is libcurl's default and needs no option. CURLOPT_POSTFIELDS keeps just the pointer,
        // so the form must outlive the transfer too.
        if (qstrcmp(method, "POST") == 0) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(form.size()));
        } else if (qstrcmp(method, "GET") != 0) {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
        }

        TAnswer answer;
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        // Refuses an answer by its announced length; Collect enforces the same limit when no
        // length is announced.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(SmsMaxAnswerBytes));
        const long timeoutMs = FSettings.TimeoutMs > 0 ? FSettings.TimeoutMs : 20000;
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
        // With 20000 ms for the whole request, connecting may take 10000; with 5000 ms, it may
        // take the full 5000.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(timeoutMs, SmsConnectTimeoutMs));
        // Keeps libcurl from using signals for its timeouts, which would affect the whole process
        // when several threads are running.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

        const CURLcode rc = curl_easy_perform(c);
        // Tested before the general case, because a stop by Collect would otherwise be reported as
        // a mere write error.
        if (answer.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            r.Error = QStringLiteral("the gateway's answer is larger than %1 bytes").arg(SmsMaxAnswerBytes);
            return r;
        }
        if (rc != CURLE_OK) {
            r.Error = CurlError(rc, QString::fromUtf8(errorBuffer).trimmed(), timeoutMs);
            return r;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
        r.Done = true;
        r.Body = std::move(answer.Body);
        return r;
    }

private:
    static QString CurlError(CURLcode rc, const QString& detail, long timeoutMs)
    {
        switch (rc) {
            case CURLE_OPERATION_TIMEDOUT:
                return QStringLiteral("no answer from the gateway within %1 ms").arg(timeoutMs);
            case CURLE_COULDNT_RESOLVE_HOST:
                return QStringLiteral("the gateway's name is unknown");
            case CURLE_COULDNT_CONNECT:
                return QStringLiteral("no connection to the gateway");
            case CURLE_PEER_FAILED_VERIFICATION:
                return QStringLiteral("the gateway's certificate is not trusted: ") + detail;
            default:
                break;
        }
        const QString text = QString::fromUtf8(curl_easy_strerror(rc));
        // The detail is dropped when it only repeats libcurl's general text, which would otherwise
        // appear twice around the colon.
        return detail.isEmpty() || detail == text ? text : text + QStringLiteral(": ") + detail;
    }

    const TSmsSettings& FSettings;
    QByteArray FUser, FKey;
};

QString ErrorOf(const THttp& r)
{
    return r.Done ? SmsErrorAnswerText(r.Status, r.Body) : r.Error;
}

// A status outside 200 to 299 is a failure even though an answer came. That includes redirects,
// since Perform does not ask libcurl to follow them.
bool Success(const THttp& r)
{
    return r.Done && r.Status >= 200 && r.Status < 300;
}

}  // namespace

// Starts from the struct's defaults and replaces only what the registry holds in usable form: an
// empty address keeps the default one, and a timeout of "abc", "0" or "-5" keeps 20000.
TSmsSettings ReadSmsSettings()
{
    TSmsSettings s;
    TRegistry registry;
    const QString key = QString::fromLatin1(kRegistryKey);
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false)) return s;
    const QString url = registry.ReadString(QStringLiteral("sms_GatewayURL")).trimmed();
    if (!url.isEmpty()) s.BaseUrl = url;
    s.ExtraCaFile = registry.ReadString(QStringLiteral("sms_CAFile")).trimmed();
    bool ok = false;
    const int timeout = registry.ReadString(QStringLiteral("sms_TimeoutMs")).trimmed().toInt(&ok);
    if (ok && timeout > 0) s.TimeoutMs = timeout;
    return s;
}

TSmsResult SmsSend(const TSmsSettings& settings, const QString& username, const QString& apiKey,
                   const QString& phones, const QString& text)
{
    TSmsResult result;
    const TRequest request(settings, username, apiKey);
    QString problem = request.Problem();
    if (problem.isEmpty() && phones.trimmed().isEmpty()) problem = QStringLiteral("no phone number");
    if (!problem.isEmpty()) {
        result.Text = WithoutKey(problem, apiKey);
        return result;
    }
    // Encoding keeps the two fields apart: "a&b" is sent as "a%26b", and the plus of "+49" as
    // "%2B", since a bare plus in a form reads as a space.
    const QByteArray form =
        "text=" + QUrl::toPercentEncoding(text) + "&phones=" + QUrl::toPercentEncoding(phones.trimmed());
    const THttp r = request.Perform("POST", QStringLiteral("/api/v2/messages"), form);
    result.Ok = Success(r);
    if (!result.Ok) result.Text = WithoutKey(ErrorOf(r), apiKey);
    return result;
}

TSmsResult SmsFetch(const TSmsSettings& settings, const QString& username, const QString& apiKey,
                    int capacity)
{
    TSmsResult result;
    const TRequest request(settings, username, apiKey);
    const QString problem = request.Problem();
    if (!problem.isEmpty()) {
        result.Text = WithoutKey(problem, apiKey);
        return result;
    }
    // One page per call: what is not removed now comes first in a later call.
    const THttp list = request.Perform("GET", QStringLiteral("/api/v2/replies?page=1&limit=100"));
    if (!Success(list)) {
        result.Text = WithoutKey(ErrorOf(list), apiKey);
        return result;
    }
    const TSmsInboundPlan plan = SmsPlanInbound(list.Body, capacity, QDateTime::currentDateTimeUtc());
    // Nothing has been removed at this point, so a failure leaves the messages at the gateway for
    // a later call.
    if (!plan.Ok) {
        result.Text = WithoutKey(plan.Error, apiKey);
        return result;
    }
    // A message is handed over only once the gateway has removed it, so no message comes
    // twice; if a removal fails, that message and the ones after it wait for the next call.
    // One that is already gone (404) was taken by someone else and is not handed over.
    QString text;
    for (const TSmsInboundEntry& e : plan.Entries) {
        const THttp r = request.Perform("DELETE", QStringLiteral("/api/v2/replies/") + e.Id);
        if (Success(r)) {
            text += e.Fields;
            continue;
        }
        if (r.Done && r.Status == 404) continue;
        // With text already collected, the error is dropped and the call succeeds with what it
        // has: those messages are gone from the gateway, and returning the error instead would
        // lose them.
        if (text.isEmpty()) {
            result.Text = WithoutKey(ErrorOf(r), apiKey);
            return result;
        }
        break;
    }
    // Also reached with an empty text, when the plan has no entries or each of them was already
    // gone.
    result.Ok = true;
    result.Text = text;
    return result;
}
