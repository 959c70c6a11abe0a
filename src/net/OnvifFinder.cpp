#include "net/OnvifFinder.h"

#include "net/OnvifDiscovery.h"

#include <memory>
#include <string>

namespace {
// The text of the last search, until FreeONVIFInfoMemory.
std::unique_ptr<std::u16string>& LastText()
{
    static std::unique_ptr<std::u16string> text;
    return text;
}
}  // namespace

const char16_t* GetONVIFDevicesInLAN(int searchTimeMs)
{
    FreeONVIFInfoMemory();
    // Some devices answer only a probe of their own type, others only one without any.
    TOnvifDiscoveredDevices devices =
        ProbeOnvifDevices({BuildOnvifProbe(NewOnvifMessageId(), TOnvifProbeType::Device),
                           BuildOnvifProbe(NewOnvifMessageId(), TOnvifProbeType::Any)},
                          searchTimeMs);
    if (devices.isEmpty()) return nullptr;
    QueryDevicesInformation(devices, 1200);
    const QString text = OnvifDevicesToText(devices);
    LastText() = std::make_unique<std::u16string>(reinterpret_cast<const char16_t*>(text.utf16()),
                                                  static_cast<size_t>(text.size()));
    return LastText()->c_str();
}

void FreeONVIFInfoMemory()
{
    LastText().reset();
}
