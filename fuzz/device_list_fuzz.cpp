// The device list text of an ONVIF search as the camera window reads and merges it.
// Nothing may crash; addresses and ports hold only digits and dots, merged entries
// all have an address, and merging the same text again adds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "net/DeviceList.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool DigitsAndDots(const QString& s)
{
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The library's text is UTF-16, the probe's UTF-8: both end up as one QString.
    if (size > 1024 * 1024) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TFoundDevices devices = ParseDeviceListText(text);
    Check(devices.size() <= text.count(QLatin1Char('-')));
    for (const TFoundDevice& d : devices) {
        Check(DigitsAndDots(d.Address) && DigitsAndDots(d.Port));
        Check(d.Port.isEmpty() || !d.Address.isEmpty());
        Check(d.UniqueName.isEmpty());
    }
    TFoundDevices found;
    MergeFoundDevices(found, devices);
    Check(found.size() <= devices.size());
    for (const TFoundDevice& e : found) Check(!e.Address.isEmpty() && e.Address == e.Address.trimmed());
    const TFoundDevices once = found;
    MergeFoundDevices(found, devices);
    Check(found == once);
    return 0;
}
