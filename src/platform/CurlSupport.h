#pragma once
// What every libcurl client of the program needs alike: the one global set-up,
// the cancel callback, and the system's certificates plus an extra file (the tests'
// CA). Header only, for the libraries that link libcurl (net, smsengine).
// Thread: any.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <curl/curl.h>

namespace orvanta::curl {

inline void InitOnce()
{
    static const bool once = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)once;
}

// CURLOPT_XFERINFOFUNCTION with an std::atomic<bool> (or null) as its data: libcurl
// calls it at least once a second while a transfer waits; true ends the transfer
// with CURLE_ABORTED_BY_CALLBACK.
inline int CancelProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop && stop->load() ? 1 : 0;
}

// The whole file when it holds at most limit bytes.
inline bool ReadBounded(const QString& path, qint64 limit, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit) return false;
    out = f.read(limit + 1);
    return out.size() <= limit;
}

// The certificates libcurl trusts by itself, plus the extra file, joined in memory for
// CURLOPT_CAINFO_BLOB (CURLOPT_CAINFO would replace the default bundle rather than add
// to it; a blob leaves no temporary file behind, and a default CA folder stays in use).
// False when the extra file cannot be read.
inline bool CaBundleWithExtra(CURL* curl, const QString& extraFile, QByteArray& bundle)
{
    constexpr qint64 kMaxBundle = qint64(8) * 1024 * 1024;
    QByteArray extra;
    if (!ReadBounded(extraFile, kMaxBundle, extra)) return false;
    bundle.clear();
    char* systemFile = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile && *systemFile)
        ReadBounded(QFile::decodeName(systemFile), kMaxBundle, bundle);
    if (!bundle.isEmpty() && !bundle.endsWith('\n')) bundle += '\n';
    bundle += extra;
    return true;
}

}  // namespace orvanta::curl
