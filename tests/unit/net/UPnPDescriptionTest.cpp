// A UPnP device's description document read into its twelve properties, the bounds
// that keep a hostile document out, the match of a search key and the device's address.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <string>

#include "net/UPnPDescription.h"

namespace {

const QString kLocation = QStringLiteral("http://192.168.1.20:49152/rootDesc.xml");

// Both arguments go in unescaped, so a case can close the device and open a second one inside its
// string. The text in beforeDevice lands between specVersion and device, as a child of the root,
// which is where URLBase belongs.
QByteArray Document(const std::string& device, const std::string& beforeDevice = std::string())
{
    return QByteArray::fromStdString(
        "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
        "<specVersion><major>1</major><minor>0</minor></specVersion>" +
        beforeDevice + "<device>" + device + "</device></root>");
}

// The values need work before they match: blanks surround the friendly name, the manufacturer
// holds an entity, modelURL is relative with a leading slash and presentationURL is relative
// without one. TheChosenFieldMustEqualTheKeyExactly searches for these values too, so a change
// here has to be repeated there.
const std::string kCamera =
    "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
    "<friendlyName> Garage camera </friendlyName>"
    "<manufacturer>Acme &amp; Sons</manufacturer>"
    "<manufacturerURL>http://www.acme.example/</manufacturerURL>"
    "<modelDescription>Dome camera</modelDescription>"
    "<modelName>AC-100</modelName>"
    "<modelNumber>100</modelNumber>"
    "<modelURL>/model.html</modelURL>"
    "<serialNumber>SN42</serialNumber>"
    "<UDN>uuid:1234-abcd</UDN>"
    "<UPC>012345678905</UPC>"
    "<presentationURL>index.html</presentationURL>";

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

TEST(UPnPDescription, ReadsTheTwelvePropertiesOfTheRootDevice)
{
    const auto d = ReadUPnPDescription(Document(kCamera), kLocation);
    // Stops here on failure, because the result is dereferenced below.
    ASSERT_TRUE(d);
    // Positional initialisation: the order is that of the fields in TUPnPDevice, not that of the
    // elements in kCamera. The values are all strings, so a reordered struct would still compile
    // and show up as a failing comparison.
    const TUPnPDevice expected{QStringLiteral("Garage camera"),
                               QStringLiteral("urn:schemas-upnp-org:device:Basic:1"),
                               QStringLiteral("uuid:1234-abcd"),
                               QStringLiteral("Dome camera"),
                               QStringLiteral("http://192.168.1.20:49152/index.html"),
                               QStringLiteral("Acme & Sons"),
                               QStringLiteral("http://www.acme.example/"),
                               QStringLiteral("AC-100"),
                               QStringLiteral("100"),
                               QStringLiteral("http://192.168.1.20:49152/model.html"),
                               QStringLiteral("012345678905"),
                               QStringLiteral("SN42")};
    EXPECT_EQ(*d, expected);
}

TEST(UPnPDescription, WhatIsReadFromWhichPartOfTheDocument)
{
    // Each row varies one rule and checks two fields. An expected QString() covers a null and an
    // empty value, since Qt compares the two as equal.
    struct {
        const char* name;
        QByteArray xml;
        QString location;
        // Where a name has an element inside it, the text before and after that element is joined
        // and the nested text dropped: Cam, then era left out, then a blank and 1, which makes Cam
        // 1.
        QString friendlyName, presentationUrl;
    } cases[] = {
        {"URLBase wins over the location",
         Document("<presentationURL>/ui</presentationURL>", "<URLBase>http://10.0.0.8:80/</URLBase>"),
         kLocation, QString(), QStringLiteral("http://10.0.0.8:80/ui")},
        {"an absolute URL is kept", Document("<presentationURL>http://10.0.0.9/</presentationURL>"),
         kLocation, QString(), QStringLiteral("http://10.0.0.9/")},
        {"without a location a relative URL stays as written",
         Document("<presentationURL>/ui</presentationURL>"), QString(), QString(), QStringLiteral("/ui")},
        {"embedded devices are not read",
         Document("<deviceList><device><friendlyName>inner</friendlyName></device></deviceList>"
                  "<friendlyName>outer</friendlyName>"),
         kLocation, QStringLiteral("outer"), QString()},
        {"only the first root device",
         Document("<friendlyName>first</friendlyName></device><device>"
                  "<friendlyName>second</friendlyName>"),
         kLocation, QStringLiteral("first"), QString()},
        {"a repeated property keeps its first value",
         Document("<friendlyName>one</friendlyName><friendlyName>two</friendlyName>"), kLocation,
         QStringLiteral("one"), QString()},
        {"markup inside a property is not its text", Document("<friendlyName>Cam<b>era</b> 1</friendlyName>"),
         kLocation, QStringLiteral("Cam 1"), QString()},
        {"any namespace prefix",
         "<u:root xmlns:u=\"urn:schemas-upnp-org:device-1-0\"><u:device><u:friendlyName>P</u:friendlyName>"
         "</u:device></u:root>",
         kLocation, QStringLiteral("P"), QString()},
        {"CDATA text", Document("<friendlyName><![CDATA[<Lobby>]]></friendlyName>"), kLocation,
         QStringLiteral("<Lobby>"), QString()},
        {"element names are case sensitive", Document("<FriendlyName>x</FriendlyName>"), kLocation, QString(),
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        const auto d = ReadUPnPDescription(c.xml, c.location, &problem);
        ASSERT_TRUE(d) << problem.toStdString();
        EXPECT_TRUE(problem.isEmpty());
        EXPECT_EQ(d->FriendlyName, c.friendlyName);
        EXPECT_EQ(d->PresentationURL, c.presentationUrl);
    }
}

TEST(UPnPDescription, RefusesDocumentsItCannotOrShouldNotRead)
{
    // Short as written, long when expanded: a is 1000 characters, b is ten times a, and the name
    // refers to b four times, which makes 40,000 characters. The row expects the message about the
    // declaration, so no entity needs to be expanded to refuse it.
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"" + std::string(1000, 'a') +
                             "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                             "<root><device><friendlyName>&b;&b;&b;&b;</friendlyName></device></root>";
    // Expanding this entity would put the content of a local file into the friendly name. It is
    // refused with the same message as the expansion case.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<root><device><friendlyName>&x;</friendlyName></device></root>";
    // Below the root, its device and a property: the document is 3 + levels deep.
    auto nested = [](int levels) {
        // With UPnPMaxDescriptionDepth - 3 levels the innermost element sits exactly at the bound
        // and is read; one level more is refused. A level costs seven bytes, so 30000 levels take
        // 210,000 bytes, and that row still expects the depth message, not the one about size.
        return Document("<friendlyName>" + Repeat("<x>", levels) + Repeat("</x>", levels) +
                        "</friendlyName>");
    };
    // Built from the header's constant, so a changed bound moves the rows and the expected text
    // together.
    const QString tooDeep =
        QStringLiteral("the description nests deeper than %1 elements").arg(UPnPMaxDescriptionDepth);
    const QString dtd = QStringLiteral("the description carries a document type declaration");
    QByteArray large = Document(kCamera);
    // The spaces go between the device and the end of the root, where they leave the document
    // well-formed. Adding the bound minus the present size plus 1 makes the total exactly one byte
    // more than the bound.
    large.insert(large.indexOf("</root>"), QByteArray(UPnPMaxDescriptionBytes - large.size() + 1, ' '));
    QByteArray atSize = large;
    // Takes back the padding space just before the closing root tag, so this copy is exactly at
    // the bound and the pair pins the limit to the byte.
    atSize.remove(atSize.indexOf("</root>") - 1, 1);
    struct {
        const char* name;
        QByteArray xml;
        // A star stands for a message that begins with the not well-formed text; what follows that
        // beginning is not compared.
        QString problem;  // empty: read
    } cases[] = {
        {"one byte over the size bound", large,
         QStringLiteral("the description is larger than %1 bytes").arg(UPnPMaxDescriptionBytes)},
        {"at the size bound", atSize, QString()},
        {"entity expansion", QByteArray::fromStdString(bomb), dtd},
        {"external entity", QByteArray::fromStdString(external), dtd},
        {"one level past the depth bound", nested(UPnPMaxDescriptionDepth - 2), tooDeep},
        {"thirty thousand levels within the size bound", nested(30000), tooDeep},
        {"at the depth bound", nested(UPnPMaxDescriptionDepth - 3), QString()},
        {"empty", QByteArray(), QStringLiteral("*")},
        {"cut short", Document(kCamera).left(120), QStringLiteral("*")},
        {"an undeclared entity", Document("<friendlyName>&nbsp;</friendlyName>"), QStringLiteral("*")},
        {"not XML", QByteArray("HTTP/1.1 404 Not Found"), QStringLiteral("*")},
        {"no device", QByteArray("<root><specVersion/></root>"),
         QStringLiteral("the description has no device")},
        {"a device below the root's children only",
         QByteArray("<root><x><device><friendlyName>a</friendlyName></device></x></root>"),
         QStringLiteral("the description has no device")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        const auto d = ReadUPnPDescription(c.xml, kLocation, &problem);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(d) << problem.toStdString();
        } else {
            EXPECT_FALSE(d);
            if (c.problem == QStringLiteral("*"))
                EXPECT_TRUE(problem.startsWith(QStringLiteral("the description is not well-formed")))
                    << problem.toStdString();
            else
                EXPECT_EQ(problem, c.problem);
        }
    }
}

TEST(UPnPDescription, TheChosenFieldMustEqualTheKeyExactly)
{
    const TUPnPDevice camera = *ReadUPnPDescription(Document(kCamera), kLocation);
    TUPnPDevice noPage = camera;
    // An https page does not supply an address, so this device still matches by serial number but
    // with an empty IpAddress.
    noPage.PresentationURL = QStringLiteral("https://192.168.1.20/");
    TUPnPDevice upperScheme = camera;
    upperScheme.PresentationURL = QStringLiteral("HTTP://192.168.1.21");
    struct {
        const char* name;
        TUPnPDevice device;
        TNetworkDeviceFinderWhat what;
        const char* key;
        TSearchResultState state;
        const char* ipAddress;
    } cases[] = {
        {"the window's search: empty key, friendly name", camera, ndfwFriendlyName, "", srsNotMatchingItem,
         ""},
        {"unique device name", camera, ndfwUniqueDeviceName, "uuid:1234-abcd", srsMatchingItem,
         "192.168.1.20:49152"},
        {"letter case counts", camera, ndfwUniqueDeviceName, "UUID:1234-ABCD", srsNotMatchingItem, ""},
        {"an empty field never matches", TUPnPDevice(), ndfwSerialNumber, "", srsNotMatchingItem, ""},
        {"device type", camera, ndfwDeviceType, "urn:schemas-upnp-org:device:Basic:1", srsMatchingItem,
         "192.168.1.20:49152"},
        {"description", camera, ndfwDescription, "Dome camera", srsMatchingItem, "192.168.1.20:49152"},
        {"presentation URL", camera, ndfwPresentationURL, "http://192.168.1.20:49152/index.html",
         srsMatchingItem, "192.168.1.20:49152"},
        {"manufacturer", camera, ndfwManufacturerName, "Acme & Sons", srsMatchingItem, "192.168.1.20:49152"},
        {"manufacturer URL", camera, ndfwManufacturerURL, "http://www.acme.example/", srsMatchingItem,
         "192.168.1.20:49152"},
        {"model name", camera, ndfwModelName, "AC-100", srsMatchingItem, "192.168.1.20:49152"},
        {"model number", camera, ndfwModelNumber, "100", srsMatchingItem, "192.168.1.20:49152"},
        {"model URL", camera, ndfwModelURL, "http://192.168.1.20:49152/model.html", srsMatchingItem,
         "192.168.1.20:49152"},
        {"UPC", camera, ndfwUPC, "012345678905", srsMatchingItem, "192.168.1.20:49152"},
        {"serial number", camera, ndfwSerialNumber, "SN42", srsMatchingItem, "192.168.1.20:49152"},
        {"a field is not compared with another's value", camera, ndfwModelName, "100", srsNotMatchingItem,
         ""},
        {"no address without an http page", noPage, ndfwSerialNumber, "SN42", srsMatchingItem, ""},
        {"the scheme in any letter case, no path", upperScheme, ndfwSerialNumber, "SN42", srsMatchingItem,
         "192.168.1.21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TUPnPMatch m = MatchUPnPDevice(c.device, c.what, QString::fromUtf8(c.key));
        EXPECT_EQ(m.State, c.state);
        // Cancel goes with a match, including the match that has no address.
        EXPECT_EQ(m.Cancel, c.state == srsMatchingItem);
        EXPECT_EQ(m.IpAddress, QString::fromUtf8(c.ipAddress));
    }
}

TEST(UPnPDescription, TheDeviceAddressIsTheFirstURLWhoseHostIsIPv4)
{
    struct {
        const char *presentation, *model, *address;
    } cases[] = {
        {"http://192.168.1.20:49152/index.html", "http://10.0.0.1/", "192.168.1.20"},
        {"HTTP://192.168.1.20/", "", "192.168.1.20"},
        {"192.168.1.20", "", "192.168.1.20"},
        {"http://router.home/", "http://10.0.0.1/m", "10.0.0.1"},
        {"", "http://10.0.0.1:8000", "10.0.0.1"},
        {"/index.html", "www.acme.example", ""},
        {"http://1.2.3/", "", ""},        // two dots
        {"http://1.2/a.b.c", "", "1.2"},  // three dots in the whole text
        {"http://:80/a.b.c.d", "", ""},   // no host
        {"https://10.0.0.1/", "", ""},    // the scheme stays in the host part
        {"http://http://10.0.0.2/", "", "10.0.0.2"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.presentation) + " | " + c.model);
        EXPECT_EQ(UPnPDeviceAddress(QString::fromUtf8(c.presentation), QString::fromUtf8(c.model)),
                  QString::fromUtf8(c.address));
    }
}
