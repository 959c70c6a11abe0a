// A device's answer as the ONVIF client reads it: the bound check first, then every
// reader on what passed it. Nothing may crash, and what passes the check stays within it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QXmlStreamReader>

#include "net/OnvifClient.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

int Depth(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    int depth = 0, deepest = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) deepest = std::max(deepest, ++depth);
        if (t == QXmlStreamReader::EndElement) --depth;
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The client never keeps more than this of an answer.
    if (size > std::size_t(OnvifMaxAnswerBytes)) return 0;
    const QByteArray answer = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!OnvifAnswerProblem(answer).isEmpty()) return 0;
    Check(Depth(answer) <= OnvifMaxAnswerDepth);

    QString reason;
    bool notAuthorized = false;
    if (!OnvifIsFault(answer, reason, notAuthorized)) Check(!notAuthorized);
    (void)ReadOnvifDeviceClock(answer);
    QString media, ptz;
    ReadOnvifServices(answer, media, ptz);
    // GetCapabilities keeps what GetServices found.
    const QString servicesMedia = media, servicesPtz = ptz;
    ReadOnvifCapabilities(answer, media, ptz);
    Check(servicesMedia.isEmpty() || media == servicesMedia);
    Check(servicesPtz.isEmpty() || ptz == servicesPtz);
    for (const TOnvifProfile& profile : ReadOnvifProfiles(answer)) Check(!profile.Token.isEmpty());
    (void)OnvifFirstText(answer, QStringLiteral("Uri"));
    return 0;
}
