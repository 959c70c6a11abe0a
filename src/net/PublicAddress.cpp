/*
 * Reduces a service's raw reply to normalized address text through checks of length, characters
 * and parsed form, giving an empty string at the first that fails.
 */
#include "net/PublicAddress.h"

#include <QHostAddress>

#include <cctype>

QString ExternalAddressFromAnswer(const QByteArray& body)
{
    constexpr qsizetype kMaxAddressText = 64;
    const QByteArray text = body.trimmed();
    if (text.isEmpty() || text.size() > kMaxAddressText) return {};
    // Also keeps out IPv6 scope suffixes such as %eth0, which the address parser would accept.
    for (const char ch : text)
        if (!(std::isxdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ':')) return {};
    const QHostAddress address(QString::fromLatin1(text));
    if (address.isNull() || (address.protocol() != QAbstractSocket::IPv4Protocol &&
                             address.protocol() != QAbstractSocket::IPv6Protocol))
        return {};
    // Whole dotted quads only (the parser would read "1.2.3" as 1.2.0.3).
    if (address.protocol() == QAbstractSocket::IPv4Protocol && text.count('.') != 3) return {};
    return address.toString();
}
