#include "net/MailSender.h"

#include "platform/CurlSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>
#include <curl/curl.h>
#include <memory>

namespace {

// Text that goes into a header: control characters (CR and LF above all, which
// would start a header or a command of their own) become spaces.
QString HeaderText(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    return r;
}

bool IsPlainAscii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// RFC 2047 "B" encoded words of at most 39 bytes of UTF-8 each (52 base64
// characters, so a word stays well inside a 78-character line), never cutting a
// character in two; the words are folded onto lines of their own.
QByteArray EncodedWords(const QString& text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty()) words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) n = 2;
        const QByteArray ch = text.mid(i, n).toUtf8();
        if (chunk.size() + ch.size() > 39) flush();
        chunk += ch;
        i += n - 1;
    }
    flush();
    return words.join("\r\n ");
}

// A header text as is when it is short plain ASCII, else encoded.
QByteArray HeaderValue(const QString& text)
{
    const QString t = HeaderText(text);
    if (IsPlainAscii(t) && t.size() <= 900) return t.toLatin1();
    return EncodedWords(t);
}

QByteArray QuotedString(const QString& asciiText)
{
    QByteArray r = asciiText.toLatin1();
    r.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + r + '"';
}

QByteArray Mailbox(const QString& name, const QString& address)
{
    const QString n = HeaderText(name).trimmed();
    QByteArray a = '<' + address.toUtf8() + '>';
    if (n.isEmpty()) return a;
    if (IsPlainAscii(n)) return QuotedString(n) + ' ' + a;
    return EncodedWords(n) + ' ' + a;
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray r;
    r.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76) r += b.mid(i, 76) + "\r\n";
    return r;
}

// RFC 5322 date in English whatever the locale, with the date's own UTC offset.
QByteArray MailDate(const QDateTime& date)
{
    const int offsetMin = date.offsetFromUtc() / 60;
    const int a = offsetMin < 0 ? -offsetMin : offsetMin;
    return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           (offsetMin < 0 ? '-' : '+') + QByteArray::number(a / 60).rightJustified(2, '0') +
           QByteArray::number(a % 60).rightJustified(2, '0');
}

QByteArray MessageId(const QString& fromAddress, const QDateTime& date)
{
    QByteArray domain;
    const qsizetype at = fromAddress.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        for (const QChar c : fromAddress.mid(at + 1))
            if ((c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('.') ||
                c == QLatin1Char('-'))
                domain += char(c.unicode());
    }
    if (domain.isEmpty()) domain = "localhost";
    QByteArray random(12, Qt::Uninitialized);
    for (char& c : random) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return '<' + random.toHex() + '.' + QByteArray::number(date.toMSecsSinceEpoch()) + '@' + domain + '>';
}

QByteArray AttachmentType(const QString& fileName)
{
    const QString s = QFileInfo(fileName).suffix().toLower();
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg")) return "image/jpeg";
    if (s == QLatin1String("png")) return "image/png";
    if (s == QLatin1String("bmp")) return "image/bmp";
    if (s == QLatin1String("avi")) return "video/x-msvideo";
    return "application/octet-stream";
}

// The part headers that name a file: plain ASCII names quoted; others as RFC 2231
// values (filename*0*=UTF-8''..., continued in pieces) with an encoded-word name=
// for readers that know only that form.
QByteArray FileNameHeaders(const QString& name, const QByteArray& type)
{
    const QString n = HeaderText(name);
    if (IsPlainAscii(n))
        return "Content-Type: " + type + ";\r\n name=" + QuotedString(n) +
               "\r\nContent-Disposition: attachment;\r\n filename=" + QuotedString(n) + "\r\n";
    const QByteArray pct = QUrl::toPercentEncoding(n, "!#$&+^`|~");
    QByteArray disposition = "Content-Disposition: attachment";
    int index = 0;
    for (qsizetype i = 0; i < pct.size(); ++index) {
        qsizetype end = std::min(pct.size(), i + 60);
        // Never between a '%' and its two digits.
        if (end < pct.size()) {
            if (pct.at(end - 1) == '%')
                end -= 1;
            else if (end >= 2 && pct.at(end - 2) == '%')
                end -= 2;
        }
        disposition += ";\r\n filename*" + QByteArray::number(index) +
                       "*=" + (index == 0 ? QByteArray("UTF-8''") : QByteArray()) + pct.mid(i, end - i);
        i = end;
    }
    return "Content-Type: " + type + ";\r\n name=\"" + EncodedWords(n).replace("\r\n ", " ") + "\"\r\n" +
           disposition + "\r\n";
}

QByteArray RecipientsHeader(const QStringList& addresses)
{
    QByteArray r = "To: ";
    qsizetype lineLength = r.size();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QByteArray a = addresses.at(i).toUtf8();
        if (i > 0) {
            r += ',';
            if (lineLength + 2 + a.size() > 76) {
                r += "\r\n ";
                lineLength = 1;
            } else {
                r += ' ';
                lineLength += 2;
            }
        }
        r += a;
        lineLength += a.size();
    }
    return r + "\r\n";
}

// An address as it may stand between < and > in a header and in MAIL FROM / RCPT TO.
bool IsUsableAddress(const QString& a)
{
    if (a.isEmpty()) return false;
    for (const QChar c : a)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(','))
            return false;
    return true;
}

// A host name or address as it may stand in a URL; IPv6 addresses are bracketed.
QString UrlHost(const QString& host)
{
    QString h = host.trimmed();
    if (h.isEmpty()) return QString();
    if (h.contains(QLatin1Char(':'))) {
        for (const QChar c : h)
            if (!(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ||
                  c == QLatin1Char(':') || c == QLatin1Char('.')))
                return QString();
        return QLatin1Char('[') + h + QLatin1Char(']');
    }
    for (const QChar c : h)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringLiteral("/?#@[]\\%<>\"'`{}|^").contains(c))
            return QString();
    return h;
}

struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistFreer {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct TUpload {
    const QByteArray* Data = nullptr;
    qsizetype Pos = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<TUpload*>(user);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), up->Data->size() - up->Pos);
    memcpy(buffer, up->Data->constData() + up->Pos, size_t(n));
    up->Pos += n;
    return size_t(n);
}

}  // namespace

QStringList MailRecipients(const QString& list)
{
    // Commas inside a quoted display name or inside <...> do not separate.
    QStringList entries;
    QString current;
    bool quoted = false, angle = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < list.size()) {
            current += c;
            current += list.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            angle = true;
        else if (!quoted && c == QLatin1Char('>'))
            angle = false;
        else if (!quoted && !angle && c == QLatin1Char(',')) {
            entries << current;
            current.clear();
            continue;
        }
        current += c;
    }
    entries << current;

    QStringList result;
    for (const QString& e : entries) {
        QString a = e.trimmed();
        const qsizetype open = a.lastIndexOf(QLatin1Char('<'));
        if (open >= 0) {
            const qsizetype close = a.indexOf(QLatin1Char('>'), open);
            a = a.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        }
        if (!a.isEmpty()) result << a;
    }
    return result;
}

QByteArray BuildMimeMessage(const TMailMessage& message, const QDateTime& date, const QString& boundary,
                            QStringList* attached)
{
    const QByteArray b = boundary.toLatin1();
    QByteArray m;
    m += "Date: " + MailDate(date) + "\r\n";
    m += "From: " + Mailbox(message.FromName, message.FromAddress.trimmed()) + "\r\n";
    m += RecipientsHeader(MailRecipients(message.Recipients));
    m += "Subject: " + HeaderValue(message.Subject) + "\r\n";
    m += "Message-ID: " + MessageId(message.FromAddress, date) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed;\r\n boundary=\"" + b + "\"\r\n";
    m += "\r\nThis is a multi-part message in MIME format.\r\n";

    m += "\r\n--" + b + "\r\n";
    m += "Content-Type: text/html; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(message.Body.toUtf8());

    qint64 total = 0;
    for (const QString& path : message.Attachments) {
        QByteArray data;
        if (!orvanta::curl::ReadBounded(path, MailMaxAttachmentBytes, data)) continue;
        if (total + data.size() > MailMaxAttachmentsTotalBytes) continue;
        total += data.size();
        const QString name = QFileInfo(path).fileName();
        m += "\r\n--" + b + "\r\n";
        m += FileNameHeaders(name, AttachmentType(name));
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += Base64Lines(data);
        if (attached) attached->append(path);
    }
    m += "\r\n--" + b + "--\r\n";
    return m;
}

TMailResult SendMail(const TMailServer& server, const TMailMessage& message, const std::atomic<bool>* cancel)
{
    TMailResult result;
    const auto fail = [&result](const QString& why) {
        result.Ok = false;
        result.Error = why;
        return result;
    };
    if (server.Port < 1 || server.Port > 65535)
        return fail(QStringLiteral("the SMTP port %1 is outside 1 to 65535").arg(server.Port));
    const QString host = UrlHost(server.Host);
    if (host.isEmpty())
        return fail(QStringLiteral("the SMTP server name \"%1\" is not usable").arg(server.Host));
    const bool proxy = server.ProxyType > 0;
    QString proxyHost;
    if (proxy) {
        if (server.ProxyPort < 1 || server.ProxyPort > 65535)
            return fail(QStringLiteral("the proxy port %1 is outside 1 to 65535").arg(server.ProxyPort));
        proxyHost = UrlHost(server.ProxyHost);
        if (proxyHost.isEmpty())
            return fail(QStringLiteral("the proxy name \"%1\" is not usable").arg(server.ProxyHost));
    }
    const QString from = message.FromAddress.trimmed();
    if (!IsUsableAddress(from))
        return fail(QStringLiteral("the sender address \"%1\" is not usable").arg(from));
    const QStringList recipients = MailRecipients(message.Recipients);
    if (recipients.isEmpty()) return fail(QStringLiteral("no recipient address"));
    for (const QString& r : recipients)
        if (!IsUsableAddress(r))
            return fail(QStringLiteral("the recipient address \"%1\" is not usable").arg(r));
    if (cancel && cancel->load()) return fail(QStringLiteral("cancelled"));

    orvanta::curl::InitOnce();
    std::unique_ptr<CURL, TCurlFreer> curl(curl_easy_init());
    if (!curl) return fail(QStringLiteral("no SMTP client"));
    CURL* c = curl.get();

    QByteArray boundaryBytes(12, Qt::Uninitialized);
    for (char& ch : boundaryBytes) ch = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // "=_" never occurs in base64, so the boundary cannot occur in any part.
    const QString boundary = QStringLiteral("=_orvanta_") + QString::fromLatin1(boundaryBytes.toHex());
    const QByteArray data =
        BuildMimeMessage(message, QDateTime::currentDateTime(), boundary, &result.Attached);

    // Security above 0: STARTTLS (and never without it) on the submission port 587,
    // TLS from the first byte on any other port.
    const bool tls = server.Security > 0;
    const bool startTls = tls && server.Port == 587;
    const QByteArray url = (tls && !startTls ? QByteArray("smtps://") : QByteArray("smtp://")) +
                           host.toUtf8() + ':' + QByteArray::number(server.Port);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(startTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray caBundle;
    if (!server.ExtraCaFile.isEmpty()) {
        if (!orvanta::curl::CaBundleWithExtra(c, server.ExtraCaFile, caBundle))
            return fail(QStringLiteral("the certificate file %1 cannot be read").arg(server.ExtraCaFile));
        curl_blob blob{caBundle.data(), size_t(caBundle.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    // Credentials go through their own options only, never into a URL, so that no
    // message of libcurl's can repeat them.
    const QByteArray user = server.Username.toUtf8(), password = server.Password.toUtf8();
    // Without a user name there is nothing to log in with: the server is asked to take
    // the mail as it is (a log-in with empty credentials is refused by servers that
    // offer log-in without requiring it).
    if (server.Authentication && !server.Username.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // SOCKS 4 carries an IPv4 address that we resolve here (socks4a, where the proxy
    // resolves, is an extension not every SOCKS 4 server has); SOCKS 5 lets the proxy
    // resolve the name. Without a proxy the empty string also keeps libcurl from taking
    // one from the environment (all_proxy).
    QByteArray proxyUrl;
    if (proxy)
        proxyUrl = (server.ProxyType == 1 ? QByteArray("socks4://") : QByteArray("socks5h://")) +
                   proxyHost.toUtf8() + ':' + QByteArray::number(server.ProxyPort);
    curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.constData());
    const QByteArray proxyUser = server.ProxyUsername.toUtf8(), proxyPassword = server.ProxyPassword.toUtf8();
    if (proxy && server.ProxyAuthentication) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }

    const QByteArray fromArg = '<' + from.toUtf8() + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, fromArg.constData());
    std::unique_ptr<curl_slist, TSlistFreer> rcpt;
    for (const QString& r : recipients)
        rcpt.reset(curl_slist_append(rcpt.release(), ('<' + r.toUtf8() + '>').constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    TUpload upload{&data, 0};
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));

    // The connect limit covers the TCP and SOCKS connection, the TLS handshake and the
    // greeting; the read limit bounds the wait for each of the server's answers and, as
    // a low-speed limit of 1 byte/s, the message upload (a server that stops reading).
    const long connectMs = server.ConnectTimeoutMs > 0 ? server.ConnectTimeoutMs : 10000;
    const long readSec =
        server.ReadTimeoutMs > 0 ? std::max(1L, (long(server.ReadTimeoutMs) + 999) / 1000) : 10;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, readSec);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, readSec);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &orvanta::curl::CancelProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        result.Ok = true;
        return result;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK || (cancel && cancel->load()))
        return fail(QStringLiteral("cancelled"));
    QString text = QString::fromUtf8(curl_easy_strerror(rc));
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    if (!detail.isEmpty() && detail != text) text += QStringLiteral(": ") + detail;
    // libcurl has no password to repeat; this holds even if a server echoed one back.
    for (const QString& secret : {server.Password, server.ProxyPassword})
        if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
    return fail(text);
}
