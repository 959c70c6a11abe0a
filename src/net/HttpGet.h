#pragma once
// One plain HTTP(S) GET for the web routing checks: a user agent, a bounded number of
// redirects, one time limit for the whole transfer and a bounded answer. No proxy: the
// checks are about this computer's own way to the Internet.
// Thread: any (blocking).

#include <QByteArray>
#include <QString>

#include <atomic>

struct THttpGetOptions {
    QString UserAgent;
    long MaxRedirects = 10;
    int TimeoutMs = 10000;
    qsizetype MaxBytes = qsizetype(64) * 1024;
    const std::atomic<bool>* Cancel = nullptr;  // true ends the transfer
};

struct THttpGetResult {
    bool Ok = false;  // completed with a 2xx status, the answer within MaxBytes
    long Status = 0;  // the last answer's status, 0 without one
    QByteArray Body;
    QString Error;  // why not, when not Ok
};

THttpGetResult HttpGet(const QString& url, const THttpGetOptions& options);
