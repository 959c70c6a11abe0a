// The settings reader on arbitrary bytes; a whole file must read the same
// after being written again.

#include "core/StoredSettings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TGlobalSettings settings;
    QString legacy;
    try {
        DecodeSettings(bytes, settings, legacy, {});
    } catch (const TBinaryReadError&) {
        return 0;
    }
    const QByteArray written = EncodeSettings(settings, {});
    TGlobalSettings again;
    QString legacyAgain;
    try {
        DecodeSettings(written, again, legacyAgain, {});
    } catch (const TBinaryReadError&) {
        std::abort();
    }
    if (EncodeSettings(again, {}) != written) std::abort();
    return 0;
}
