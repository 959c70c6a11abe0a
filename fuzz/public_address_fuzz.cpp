// A what-is-my-IP service's answer as the routing check reads it. Nothing may crash, and
// whatever passes is an address that reads back as itself: digits, hexadecimal digits,
// dots and colons only, so that it cannot change the web address it is put into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "net/PublicAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString address = ExternalAddressFromAnswer(body);
    if (address.isEmpty()) return 0;
    for (const QChar c : address)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || c == QLatin1Char('.') ||
              c == QLatin1Char(':')))
            std::abort();
    if (QHostAddress(address).toString() != address) std::abort();
    if (ExternalAddressFromAnswer(address.toLatin1()) != address) std::abort();
    return 0;
}
