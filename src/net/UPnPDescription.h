#pragma once
// A UPnP root device as the device list and the address update see it: the twelve
// properties of its description document (the XML at the LOCATION of its search
// answer), which device field a search compares with its key, and the device's
// address. Pure: the document is fetched elsewhere.

#include <QByteArray>
#include <QString>
#include <optional>

struct TUPnPDevice {
    QString FriendlyName;
    QString DeviceType;
    QString UniqueDeviceName;  // UDN, "uuid:..."
    QString Description;       // modelDescription
    QString PresentationURL;   // absolute
    QString ManufacturerName;
    QString ManufacturerURL;  // absolute
    QString ModelName;
    QString ModelNumber;
    QString ModelURL;  // absolute
    QString UPC;
    QString SerialNumber;
    bool operator==(const TUPnPDevice&) const = default;
};

// Real descriptions are a few KB and nest about six elements deep; a device that
// sends more is not read.
inline constexpr qsizetype UPnPMaxDescriptionBytes = qsizetype{256} * 1024;
inline constexpr int UPnPMaxDescriptionDepth = 32;

// The root device of a description (not its embedded devices), values trimmed.
// Relative URLs are resolved against the document's URLBase, or else against
// location. Nothing when the document is too large or too deep, carries a document
// type declaration, is not well-formed or has no device; problem then says why.
std::optional<TUPnPDevice> ReadUPnPDescription(const QByteArray& xml, const QString& location,
                                               QString* problem = nullptr);

enum TNetworkDeviceFinderWhat {
    ndfwFriendlyName,
    ndfwDeviceType,
    ndfwUniqueDeviceName,
    ndfwDescription,
    ndfwPresentationURL,
    ndfwManufacturerName,
    ndfwManufacturerURL,
    ndfwModelName,
    ndfwModelNumber,
    ndfwModelURL,
    ndfwUPC,
    ndfwSerialNumber,
};

enum TSearchResultState { srsMatchingItem, srsNotMatchingItem, srsNotFound };

QString UPnPDeviceField(const TUPnPDevice& device, TNetworkDeviceFinderWhat what);

struct TUPnPMatch {
    TSearchResultState State = srsNotMatchingItem;
    bool Cancel = false;  // the search stops unless the result handler clears it
    QString IpAddress;    // host[:port] of a matching device's http:// presentation URL
};

// A reported device matches when the chosen field is not empty and equals the key
// exactly (letter case included); an empty key therefore matches no device.
TUPnPMatch MatchUPnPDevice(const TUPnPDevice& device, TNetworkDeviceFinderWhat what, const QString& key);

// True when text has at least three dots and its host (after removing every "http://",
// up to the first ':', then up to the first '/') is a non-empty run of digits and dots.
bool LooksLikeIPv4Address(const QString& text);
// The host of the presentation URL if it looks like an IPv4 address, else that of the
// model URL, else empty.
QString UPnPDeviceAddress(const QString& presentationUrl, const QString& modelUrl);
