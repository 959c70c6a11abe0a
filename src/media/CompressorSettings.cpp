// The compressor's settings as the compressor dialog keeps them, in the registry.

#include <algorithm>

#include "media/MediaLog.h"
#include "media/RecorderTypes.h"
#include "platform/Registry.h"

namespace {
const QString kKey = QStringLiteral("Software\\Dravik");
const QString kMode = QStringLiteral("VideoCompressor_ConstantQuality");
const QString kQuantizer = QStringLiteral("VideoCompressor_Quantizer");
const QString kBitRate = QStringLiteral("VideoCompressor_BitRateKbps");
}  // namespace

TCompressorSettings LoadCompressorSettings()
{
    // Starts from the struct's own defaults, which stay in force for whatever the registry does
    // not supply.
    TCompressorSettings settings;
    TRegistry reg;
    if (!reg.OpenKey(kKey, false)) return settings;
    if (reg.ValueExists(kMode)) settings.ConstantQuality = reg.ReadBool(kMode);
    // Stored numbers are forced into range on reading: a quantizer of 40 comes back as 31, and 0
    // as 2.
    if (reg.ValueExists(kQuantizer)) settings.Quantizer = std::clamp(reg.ReadInteger(kQuantizer), 2, 31);
    if (reg.ValueExists(kBitRate)) settings.BitRateKbps = std::clamp(reg.ReadInteger(kBitRate), 100, 50000);
    return settings;
}

void SaveCompressorSettings(const TCompressorSettings& settings)
{
    TRegistry reg;
    // A failure is only logged, so the caller cannot tell that nothing was stored.
    if (!reg.OpenKey(kKey, true)) {
        qCWarning(lcRecording) << "cannot store the compressor settings";
        return;
    }
    reg.WriteBool(kMode, settings.ConstantQuality);
    // Written as given, since the limits are applied in LoadCompressorSettings.
    reg.WriteInteger(kQuantizer, settings.Quantizer);
    reg.WriteInteger(kBitRate, settings.BitRateKbps);
}
