// The SMS gateway's inbound list as the library reads it: the first two bytes are the
// caller's buffer size (big-endian), the rest the answer. Nothing may crash; what is laid
// out fits the buffer with its terminator, holds three fields per message with the time
// at its fixed positions, and names each message once by a numeric id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QSet>

#include "smsengine/InboundLayout.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool Digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "MM/DD/YY hh:nn:ss{#}" at the end of a message's fields.
bool TimeAtEnd(const QString& fields)
{
    const QString pattern = QStringLiteral("00/00/00 00:00:00{#}");
    if (fields.size() < pattern.size()) return false;
    const QString tail = fields.right(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i)
        if (pattern.at(i) == QLatin1Char('0') ? !Digit(tail.at(i)) : tail.at(i) != pattern.at(i))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > std::size_t(SmsMaxAnswerBytes) + 2) return 0;
    const int capacity = (int(data[0]) << 8) | int(data[1]);
    const QByteArray answer =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QDateTime fetched(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC);

    const TSmsInboundPlan plan = SmsPlanInbound(answer, capacity, fetched);
    Check(plan.Ok == plan.Error.isEmpty());
    if (!plan.Ok) Check(plan.Entries.empty());
    qsizetype used = 0;
    QSet<QString> ids;
    for (const TSmsInboundEntry& e : plan.Entries) {
        Check(!e.Id.isEmpty() && e.Id.size() <= 20);
        for (const QChar c : e.Id) Check(Digit(c));
        Check(!ids.contains(e.Id));
        ids.insert(e.Id);
        Check(e.Fields.count(SmsSeparator) == 3);
        Check(!e.Fields.contains(QChar(0)));
        Check(TimeAtEnd(e.Fields));
        used += e.Fields.size();
    }
    if (!plan.Entries.empty()) Check(used + 1 <= capacity);

    (void)SmsErrorAnswerText(500, answer);
    return 0;
}
