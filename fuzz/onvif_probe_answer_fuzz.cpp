// A datagram answering the ONVIF probe, as discovery reads it, and the same bytes as a
// device information answer. Nothing may crash, what is refused stays refused, and
// what is read keeps the forms the device list relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "net/OnvifDiscovery.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool Trimmed(const QString& s)
{
    return s == s.trimmed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Larger than any datagram; the reader must refuse it, not read it.
    if (size > std::size_t(2 * OnvifMaxProbeAnswerBytes)) return 0;
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<TOnvifProbeAnswer> answer = ReadOnvifProbeAnswer(datagram);
    if (datagram.size() > OnvifMaxProbeAnswerBytes) Check(!answer);
    if (answer) {
        for (const QChar c : answer->XAddr) Check(!c.isSpace());
        Check(Trimmed(answer->Scopes));
    }

    // The same answer twice from one sender is one device; refused answers add none.
    TOnvifProbeAnswers answers;
    Check(answers.Add(datagram, QStringLiteral("192.0.2.7")) == answer.has_value());
    answers.Add(datagram, QStringLiteral("192.0.2.7"));
    Check(answers.Devices().size() == (answer ? 1 : 0));
    for (const TOnvifDiscoveredDevice& d : answers.Devices()) {
        Check(d.Port >= 1 && d.Port <= 65535);
        Check(d.Port == OnvifPortFromXAddr(d.XAddr));
    }
    const QString text = OnvifDevicesToText(answers.Devices());
    Check(answer ? text.startsWith(QLatin1String("-new-\r\n-ip-")) && text.endsWith(QLatin1String("\r\n"))
                 : text.isEmpty());

    const int port = OnvifPortFromXAddr(QString::fromUtf8(datagram));
    Check(port >= 1 && port <= 65535);

    QString manufacturer, model;
    ReadOnvifDeviceInformation(datagram, manufacturer, model);
    Check(Trimmed(manufacturer) && Trimmed(model));
    if (datagram.size() > OnvifMaxProbeAnswerBytes) Check(manufacturer.isEmpty() && model.isEmpty());
    return 0;
}
