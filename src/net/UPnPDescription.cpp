/*
 * Turns a device's XML description into a property record, then answers questions about that
 * record. Reading is a single pass that tracks element depth, collects text for one property at a
 * time and resolves the URLs at the end. Matching compares one chosen property with a search key,
 * and the address helpers pull a numeric host out of the URLs. Nothing is kept between calls, so
 * each result depends on the arguments alone.
 */
#include "net/UPnPDescription.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Maps an element name, letter case included, to the matching member of d, or null for elements
// that are not kept. The pointer is valid only as long as d stays where it is.
QString* DeviceField(TUPnPDevice& d, QStringView element)
{
    struct TProperty {
        QLatin1String Element;
        QString TUPnPDevice::*Field;
    };
    static const TProperty properties[] = {
        {QLatin1String("friendlyName"), &TUPnPDevice::FriendlyName},
        {QLatin1String("deviceType"), &TUPnPDevice::DeviceType},
        {QLatin1String("UDN"), &TUPnPDevice::UniqueDeviceName},
        {QLatin1String("modelDescription"), &TUPnPDevice::Description},
        {QLatin1String("presentationURL"), &TUPnPDevice::PresentationURL},
        {QLatin1String("manufacturer"), &TUPnPDevice::ManufacturerName},
        {QLatin1String("manufacturerURL"), &TUPnPDevice::ManufacturerURL},
        {QLatin1String("modelName"), &TUPnPDevice::ModelName},
        {QLatin1String("modelNumber"), &TUPnPDevice::ModelNumber},
        {QLatin1String("modelURL"), &TUPnPDevice::ModelURL},
        {QLatin1String("UPC"), &TUPnPDevice::UPC},
        {QLatin1String("serialNumber"), &TUPnPDevice::SerialNumber},
    };
    for (const TProperty& p : properties)
        if (element == p.Element) return &(d.*p.Field);
    return nullptr;
}

QString Resolved(const QString& value, const QUrl& base)
{
    if (value.isEmpty() || !base.isValid() || base.isRelative()) return value;
    const QUrl url(value);
    if (!url.isValid() || !url.isRelative()) return value;
    return base.resolved(url).toString();
}

// Looks at the characters only, so an empty string passes; LooksLikeIPv4Address tests for that
// itself.
bool IsAddressText(QStringView s)
{
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))) return false;
    return true;
}

QString HostPart(const QString& text)
{
    QString host = text;
    host.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
    qsizetype cut = host.indexOf(QLatin1Char(':'));
    if (cut >= 0) host.truncate(cut);
    cut = host.indexOf(QLatin1Char('/'));
    if (cut >= 0) host.truncate(cut);
    return host;
}

// Lets each failing check return in one statement, whether or not the caller wants the reason.
std::optional<TUPnPDevice> Fail(QString* problem, const QString& why)
{
    if (problem) *problem = why;
    return std::nullopt;
}

}  // namespace

std::optional<TUPnPDevice> ReadUPnPDescription(const QByteArray& xml, const QString& location,
                                               QString* problem)
{
    if (problem) problem->clear();
    if (xml.size() > UPnPMaxDescriptionBytes)
        return Fail(problem,
                    QStringLiteral("the description is larger than %1 bytes").arg(UPnPMaxDescriptionBytes));
    // The properties are the children of <root><device>; a second device element at
    // that level and the embedded devices below it are not read.
    enum { DeviceLevel = 2, PropertyLevel = 3 };
    QXmlStreamReader r(xml);
    TUPnPDevice device;
    // One text buffer serves both URLBase and the properties, because they sit at different levels
    // and are never collected at the same time.
    QString urlBase, text;
    QString* property = nullptr;
    bool inBase = false, inDevice = false, deviceSeen = false;
    int depth = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                // Counted up before the checks here and down after those at the end tag, so both
                // see the same depth for an element: 1 for root, 2 for device, 3 for friendlyName.
                if (++depth > UPnPMaxDescriptionDepth)
                    return Fail(problem, QStringLiteral("the description nests deeper than %1 elements")
                                             .arg(UPnPMaxDescriptionDepth));
                if (depth == DeviceLevel && r.name() == QLatin1String("device") && !deviceSeen) {
                    inDevice = deviceSeen = true;
                } else if (depth == DeviceLevel && r.name() == QLatin1String("URLBase")) {
                    inBase = true;
                    text.clear();
                } else if (depth == PropertyLevel && inDevice) {
                    // Null for an element such as iconList, whose text is then ignored.
                    property = DeviceField(device, r.name());
                    text.clear();
                }
                break;
            case QXmlStreamReader::Characters:
                // Text of elements nested in a property is not part of it.
                if ((property && depth == PropertyLevel) || (inBase && depth == DeviceLevel))
                    text += r.text();
                break;
            case QXmlStreamReader::EndElement:
                if (property && depth == PropertyLevel) {
                    // The first non-empty value wins; a repeated element only fills in for an
                    // empty one. Text is stored at the end tag because the reader may deliver it
                    // in several pieces.
                    if (property->isEmpty()) *property = text.trimmed();
                    property = nullptr;
                } else if (inBase && depth == DeviceLevel) {
                    if (urlBase.isEmpty()) urlBase = text.trimmed();
                    inBase = false;
                } else if (inDevice && depth == DeviceLevel) {
                    inDevice = false;
                }
                --depth;
                break;
            case QXmlStreamReader::DTD:
                // Its entities would let a short document expand without limit.
                return Fail(problem, QStringLiteral("the description carries a document type declaration"));
            default:
                break;
        }
    }
    // The loop also ends at a parse error, so properties read before a break in the document are
    // discarded here.
    if (r.hasError())
        return Fail(problem, QStringLiteral("the description is not well-formed: ") + r.errorString());
    if (!deviceSeen) return Fail(problem, QStringLiteral("the description has no device"));
    // Resolved only after the whole document is read, since URLBase may follow the device element.
    const QUrl base(urlBase.isEmpty() ? location : urlBase);
    device.PresentationURL = Resolved(device.PresentationURL, base);
    device.ManufacturerURL = Resolved(device.ManufacturerURL, base);
    device.ModelURL = Resolved(device.ModelURL, base);
    return device;
}

QString UPnPDeviceField(const TUPnPDevice& d, TNetworkDeviceFinderWhat what)
{
    switch (what) {
        case ndfwFriendlyName:
            return d.FriendlyName;
        case ndfwDeviceType:
            return d.DeviceType;
        case ndfwUniqueDeviceName:
            return d.UniqueDeviceName;
        case ndfwDescription:
            return d.Description;
        case ndfwPresentationURL:
            return d.PresentationURL;
        case ndfwManufacturerName:
            return d.ManufacturerName;
        case ndfwManufacturerURL:
            return d.ManufacturerURL;
        case ndfwModelName:
            return d.ModelName;
        case ndfwModelNumber:
            return d.ModelNumber;
        case ndfwModelURL:
            return d.ModelURL;
        case ndfwUPC:
            return d.UPC;
        case ndfwSerialNumber:
            return d.SerialNumber;
    }
    // Reached only with a value outside the enumeration; the empty result then matches nothing in
    // MatchUPnPDevice.
    return QString();
}

TUPnPMatch MatchUPnPDevice(const TUPnPDevice& device, TNetworkDeviceFinderWhat what, const QString& key)
{
    const QString value = UPnPDeviceField(device, what);
    TUPnPMatch m;
    if (value.isEmpty() || value != key) return m;
    m.State = srsMatchingItem;
    m.Cancel = true;
    const QLatin1String http("http://");
    if (device.PresentationURL.startsWith(http, Qt::CaseInsensitive))
        m.IpAddress = device.PresentationURL.mid(http.size()).section(QLatin1Char('/'), 0, 0);
    return m;
}

bool LooksLikeIPv4Address(const QString& text)
{
    if (text.count(QLatin1Char('.')) < 3) return false;
    const QString host = HostPart(text);
    return !host.isEmpty() && IsAddressText(host);
}

// The model URL often names a website, so it counts only when its host is numeric; the port is
// dropped from either.
QString UPnPDeviceAddress(const QString& presentationUrl, const QString& modelUrl)
{
    if (LooksLikeIPv4Address(presentationUrl)) return HostPart(presentationUrl);
    if (LooksLikeIPv4Address(modelUrl)) return HostPart(modelUrl);
    return QString();
}
