// The catalogue reader on arbitrary bytes, and every model it yields through
// the address builder: nothing may crash, and the catalogue keeps its shape.

#include <cstddef>
#include <cstdint>

#include "cameras/IPCamAddress.h"
#include "cameras/IPCamCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TIPCamCatalogueList catalogue =
        ParseIPCamCatalogue(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const TIPCam& cam : catalogue) {
        if (cam.Brand.isEmpty()) __builtin_trap();
        if (cam.Prefixes.size() != cam.Models.size() || cam.URLs.size() != cam.Models.size())
            __builtin_trap();
        for (qsizetype k = 0; k < cam.Models.size(); ++k) {
            if (!cam.Models[k].endsWith(QLatin1Char(')'))) __builtin_trap();
            const QString address =
                GetCameraStreamURL({QStringLiteral("10.0.0.1"), IPCamModelPort(cam.Prefixes[k]), cam.URLs[k],
                                    cam.Prefixes[k], QStringLiteral("u>&"), QStringLiteral("p[USERNAME]")});
            if (address.isEmpty() != cam.Prefixes[k].isEmpty()) __builtin_trap();
        }
    }
    return 0;
}
