// A device's UPnP description as the device list reads it: the bounds first, then the
// twelve properties, the key match and the address. Nothing may crash; what is read
// is trimmed, and the address is an IPv4-looking host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "net/UPnPDescription.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString problem;
    const auto device =
        ReadUPnPDescription(xml, QStringLiteral("http://192.168.1.20:49152/desc.xml"), &problem);
    Check(device.has_value() == problem.isEmpty());
    if (xml.size() > UPnPMaxDescriptionBytes) Check(!device);
    if (!device) return 0;
    Check(device->FriendlyName == device->FriendlyName.trimmed());
    Check(device->UniqueDeviceName == device->UniqueDeviceName.trimmed());
    for (int what = ndfwFriendlyName; what <= ndfwSerialNumber; ++what) {
        const auto w = TNetworkDeviceFinderWhat(what);
        const QString field = UPnPDeviceField(*device, w);
        const TUPnPMatch same = MatchUPnPDevice(*device, w, field);
        Check((same.State == srsMatchingItem) == !field.isEmpty());
        Check(same.Cancel == (same.State == srsMatchingItem));
        Check(MatchUPnPDevice(*device, w, field + QLatin1Char('x')).State == srsNotMatchingItem);
    }
    const QString address = UPnPDeviceAddress(device->PresentationURL, device->ModelURL);
    if (address.isEmpty()) return 0;
    for (QChar c : address) Check((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'));
    Check(LooksLikeIPv4Address(device->PresentationURL) || LooksLikeIPv4Address(device->ModelURL));
    return 0;
}
