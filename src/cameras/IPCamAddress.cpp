#include "cameras/IPCamAddress.h"

#include <QUrl>

namespace {

// Read by the video component's network source from the end of the address:
// no buffering, low delay, no video synchronisation.
constexpr QLatin1StringView kNetworkSourceOptions(">buffer=0>lowdelay=1>vidsync=0");

bool BeginsRtspOrOnvif(const QString& address)
{
    return address.startsWith(QLatin1StringView("rtsp")) || address.startsWith(QLatin1StringView("onvif"));
}

bool IsRtspOrOnvifPrefix(const QString& prefix)
{
    return prefix == QLatin1StringView("rtsp://") || prefix == QLatin1StringView("onvif://");
}

}  // namespace

QString EncodeAddressCredential(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,")));
}

QString BuildStreamAddress(const TStreamAddressParts& parts)
{
    // Surrounding spaces never belong to a host, a port or a path; inserted,
    // they would only break the address.
    const QString address = parts.Address.trimmed();
    // No scheme or no host: no address at all, not even the options alone.
    if (parts.Prefix.isEmpty() || address.isEmpty()) return {};

    QString s = address;
    const QString port = parts.Port.trimmed();
    if (!port.isEmpty()) s += QLatin1Char(':') + port;
    const QString path = parts.Path.trimmed();
    if (!path.isEmpty()) s += QLatin1Char('/') + path;
    // A template that begins with "/" still gives one slash after the port.
    s.replace(QLatin1StringView("//"), QLatin1StringView("/"));
    s.prepend(parts.Scheme);

    s.replace(QLatin1StringView("[CHANNEL]"), QLatin1StringView("0"), Qt::CaseInsensitive);
    s.replace(QLatin1StringView("[WIDTH]"), QLatin1StringView("0"), Qt::CaseInsensitive);
    s.replace(QLatin1StringView("[HEIGHT]"), QLatin1StringView("0"), Qt::CaseInsensitive);
    s.replace(QLatin1StringView("[USERNAME]"), EncodeAddressCredential(parts.UserName), Qt::CaseInsensitive);
    s.replace(QLatin1StringView("[PASSWORD]"), EncodeAddressCredential(parts.Password), Qt::CaseInsensitive);

    const bool withOptions = parts.OptionsRule == TStreamOptionsRule::AddressBeginsRtspOrOnvif
                                 ? BeginsRtspOrOnvif(s)
                                 : IsRtspOrOnvifPrefix(parts.Prefix);
    if (withOptions) s += kNetworkSourceOptions;
    return s;
}

QString GetFinalIPCamURL(const TIPCamWindowEntries& entries)
{
    TStreamAddressParts parts;
    if (entries.Half == TIPCamAddressHalf::Catalogue) {
        parts.Address = entries.edIP;
        parts.Port = entries.edPort;
        parts.Path = entries.MyIPCam_URL;
        parts.Scheme = entries.MyIPCam_Prefix;
    } else {
        parts.Address = entries.Edit10;
        parts.Port = entries.Edit11;
        parts.Path = entries.Edit7;
        parts.Scheme = entries.ComboBox2 + QStringLiteral("://");
    }
    parts.Prefix = entries.MyIPCam_Prefix;
    parts.UserName = entries.edUserName;
    parts.Password = entries.edPassword;
    parts.OptionsRule = TStreamOptionsRule::AddressBeginsRtspOrOnvif;
    return BuildStreamAddress(parts);
}

QString GetCameraStreamURL(const TIPCamAddressFields& camera)
{
    TStreamAddressParts parts;
    parts.Address = camera.ipcam_IP;
    parts.Port = camera.ipcam_Port;
    parts.Path = camera.ipcam_StreamURL;
    parts.Scheme = camera.ipcam_prefix;
    parts.Prefix = camera.ipcam_prefix;
    parts.UserName = camera.ipcam_Username;
    parts.Password = camera.ipcam_Password;
    parts.OptionsRule = TStreamOptionsRule::PrefixIsRtspOrOnvif;
    return BuildStreamAddress(parts);
}
