/*
 * Runs one blocking GET on a libcurl handle that lives for the call. During curl_easy_perform the
 * received data goes through Collect into the result's body, up to a size limit, and the progress
 * callback is given the caller's cancel flag. Afterwards the status and error text are filled in,
 * and only a completed transfer with a 2xx status sets Ok.
 */
#include "net/HttpGet.h"

#include "platform/CurlSupport.h"

#include <curl/curl.h>

#include <memory>

namespace {
struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct TSink {
    QByteArray* Body;
    qsizetype Max;
    bool Overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<TSink*>(user);
    const size_t n = size * count;
    // Body never exceeds Max, so the difference stays non-negative for a Max of 0 or more. With
    // Max 65536 and 65000 bytes held, 536 fit; a block of 600 is refused whole, and returning 0
    // makes libcurl end the transfer.
    if (n > size_t(sink->Max - sink->Body->size())) {
        sink->Overflow = true;
        return 0;
    }
    sink->Body->append(data, static_cast<qsizetype>(n));
    return n;
}
}  // namespace

THttpGetResult HttpGet(const QString& url, const THttpGetOptions& options)
{
    THttpGetResult result;
    orvanta::curl::InitOnce();
    std::unique_ptr<CURL, TCurlFreer> curl(curl_easy_init());
    if (!curl) {
        result.Error = QStringLiteral("cannot start an HTTP transfer");
        return result;
    }
    CURL* c = curl.get();
    const QByteArray address = url.toUtf8();
    const QByteArray agent = options.UserAgent.toUtf8();
    TSink sink{&result.Body, options.MaxBytes};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (!agent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    // With 0 redirects a 3xx answer is final and ends as an error below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.MaxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.MaxRedirects);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.TimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.TimeoutMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // libcurl calls the progress function only while NOPROGRESS is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &orvanta::curl::CancelProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, options.Cancel);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
    if (rc != CURLE_OK) {
        // libcurl reports a refused block just as a write error, so the flag supplies the real
        // reason.
        result.Error = sink.Overflow
                           ? QStringLiteral("the answer is larger than %1 bytes").arg(options.MaxBytes)
                           : QString::fromUtf8(*error ? error : curl_easy_strerror(rc));
        return result;
    }
    result.Ok = result.Status >= 200 && result.Status < 300;
    if (!result.Ok) result.Error = QStringLiteral("HTTP status %1").arg(result.Status);
    return result;
}
