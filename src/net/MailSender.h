#pragma once
// E-mail over SMTP through libcurl: the message is built here (multipart/mixed,
// one base64 UTF-8 text part marked text/html, base64 file parts named after
// their files), then sent plain, with implicit TLS or with STARTTLS, with or
// without AUTH, directly or through a SOCKS 4 / SOCKS 5 proxy.
// Blocking: SendMail runs on a worker thread; one call per thread at a time.
// Passwords never reach a log line or an error text.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>

// Where and how to send: the camera's (or the test window's) SMTP and proxy settings.
struct TMailServer {
    QString Host;
    int Port = 25;  // above 65535 (or below 1): the send fails before any connection
    // 0 plain; above 0 TLS: STARTTLS (required) on port 587, implicit TLS on any other port.
    int Security = 0;
    bool Authentication = false;
    QString Username, Password;
    // 0 or less direct; 1 SOCKS 4; any other value SOCKS 5.
    int ProxyType = 0;
    QString ProxyHost;
    int ProxyPort = 1080;
    bool ProxyAuthentication = false;
    QString ProxyUsername, ProxyPassword;
    int ConnectTimeoutMs = 10000;
    int ReadTimeoutMs = 10000;  // no byte from the server for this long ends the send
    // Certificates trusted besides the system's (PEM file; tests give their own CA).
    // Verification (chain and host name) is always on.
    QString ExtraCaFile;
};

struct TMailMessage {
    QString FromAddress;
    QString FromName;         // the display name (the application title)
    QString Recipients;       // one address or a comma-separated list; each its own recipient
    QString Subject;          // encoded when it is not plain ASCII
    QString Body;             // the plain sentence
    QStringList Attachments;  // full paths; a file that cannot be read is skipped
};

// A snapshot is far smaller; a file beyond this, or one that would take the
// attachments past the total, is skipped rather than read into memory.
inline constexpr qint64 MailMaxAttachmentBytes = qint64(16) * 1024 * 1024;
inline constexpr qint64 MailMaxAttachmentsTotalBytes = qint64(32) * 1024 * 1024;

struct TMailResult {
    bool Ok = false;
    QString Error;         // why not, in English, without any password
    QStringList Attached;  // the files that went into the message (the others were skipped)
};

// The addresses of a comma-separated list, trimmed, empty entries dropped;
// "Name <a@b>" gives a@b.
QStringList MailRecipients(const QString& list);

// The whole message as sent (CRLF line ends), with Date, Message-ID and
// MIME-Version headers. date and boundary are given so that tests can compare.
// attached (may be null) receives the files that were read and attached.
QByteArray BuildMimeMessage(const TMailMessage& message, const QDateTime& date, const QString& boundary,
                            QStringList* attached = nullptr);

// Sends the message; cancel (may be null) ends a transfer under way.
TMailResult SendMail(const TMailServer& server, const TMailMessage& message,
                     const std::atomic<bool>* cancel = nullptr);
