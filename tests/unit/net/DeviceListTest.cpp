// The device list text of the two ONVIF searches, read into devices and merged into
// the camera window's list, and the UPnP devices folded in after them.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>

#include "net/DeviceList.h"

namespace {

// Each line gets a CRLF, the last one too, so a text without a final break has to be written out
// by hand.
QString Lines(std::initializer_list<const char*> lines)
{
    QString s;
    for (const char* l : lines) s += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return s;
}

// The braces fill TFoundDevice by position, so this depends on the order of its members. The
// unique name defaults to empty because the ONVIF text yields none.
TFoundDevice Dev(const char* brand, const char* model, const char* address, const char* port,
                 const char* unique = "")
{
    return TFoundDevice{QString::fromUtf8(brand), QString::fromUtf8(model), QString::fromUtf8(address),
                        QString::fromUtf8(port), QString::fromUtf8(unique)};
}

}  // namespace

// Readable failures.
inline void PrintTo(const TFoundDevice& d, std::ostream* os)
{
    *os << "{" << d.Brand.toStdString() << "|" << d.Model.toStdString() << "|" << d.Address.toStdString()
        << "|" << d.Port.toStdString() << "|" << d.UniqueName.toStdString() << "}";
}

// The cases fix the parser as a line reader. A line containing "-new-" closes the current device
// and opens the next, the end of the text closes the last one, and what comes before the first
// marker is dropped. A line is tried as an address first, then as a brand, then as a model, and
// the first fit takes it whole: "/name/A/model/B" gives the brand "A/model/B" and no model.
TEST(DeviceListText, ReadsEachBlockIntoOneDevice)
{
    struct {
        const char* name;
        // Held as finished text and not as a list of lines, so that a case can use a lone LF or
        // leave the last line open.
        QString text;
        TFoundDevices expected;
    } cases[] = {
        {"empty text", QString(), {}},
        {"only line breaks", QStringLiteral("\r\n\r\n\n"), {}},
        {"lines before the first device are ignored",
         Lines({"-ip-http://10.0.0.9/onvif/device_service", "/name/Early", "-new-", "/model/M1"}),
         {Dev("", "M1", "", "")}},
        {"a device as the probe writes it",
         Lines({"-new-", "-ip-http://192.168.1.64/onvif/device_service", "-ipv6-", "/name/HIKVISION",
                "/model/DS-2CD2042WD", "onvif://www.onvif.org/type/video_encoder",
                "onvif://www.onvif.org/hardware/DS-2CD2042WD", "onvif://www.onvif.org/name/HIKVISION"}),
         {Dev("HIKVISION", "DS-2CD2042WD", "192.168.1.64", "")}},
        {"a port after the address",
         Lines({"-new-", "-ip-http://10.1.2.3:8080/onvif/device_service"}),
         {Dev("", "", "10.1.2.3", "8080")}},
        {"a bare host and port", Lines({"-new-", "-ip-10.1.2.3:554"}), {Dev("", "", "10.1.2.3", "554")}},
        {"a colon not right after the address",
         Lines({"-new-", "-ip-10.1.2.3 :554"}),
         {Dev("", "", "10.1.2.3", "")}},
        {"a colon without digits after it",
         Lines({"-new-", "-ip-http://10.1.2.3:/x"}),
         {Dev("", "", "10.1.2.3", "")}},
        {"an address line without digits",
         Lines({"-new-", "-ip-http://camera/onvif"}),
         {Dev("", "", "", "")}},
        {"the ipv6 line carries nothing",
         Lines({"-new-", "-ip-10.0.0.2", "-ipv6-fe80::1:2"}),
         {Dev("", "", "10.0.0.2", "")}},
        {"markers in any letter case, values as written",
         Lines({"xx-NEW-xx", "  -IP- 10.0.0.3:81", "onvif://www.onvif.org/NAME/Axis Communications",
                "onvif://www.onvif.org/Model/P1346 "}),
         {Dev("Axis Communications", "P1346 ", "10.0.0.3", "81")}},
        {"a later brand line overwrites an earlier one",
         Lines({"-new-", "/name/Vendor", "onvif://www.onvif.org/name/Scope%20Name"}),
         {Dev("Scope%20Name", "", "", "")}},
        {"an address line wins over the brand and model markers on it",
         Lines({"-new-", "-ip-10.0.0.4/name/x/model/y"}),
         {Dev("", "", "10.0.0.4", "")}},
        {"a brand line wins over a model marker on it",
         Lines({"-new-", "/name/A/model/B"}),
         {Dev("A/model/B", "", "", "")}},
        {"other lines are ignored",
         Lines({"-new-", "garbage", "name/x", "-ip", "/model", "\t"}),
         {Dev("", "", "", "")}},
        {"several devices in order, the last one closed at the end",
         Lines({"-new-", "-ip-10.0.0.1", "/name/A", "-new-", "-ip-10.0.0.2", "-new-", "-ip-10.0.0.1"}),
         {Dev("A", "", "10.0.0.1", ""), Dev("", "", "10.0.0.2", ""), Dev("", "", "10.0.0.1", "")}},
        {"LF alone and a last line without a break",
         QStringLiteral("-new-\n-ip-10.0.0.7:99\n/model/Last"),
         {Dev("", "Last", "10.0.0.7", "99")}},
        {"a second address line replaces the first",
         Lines({"-new-", "-ip-10.0.0.1:80", "-ip-10.0.0.2"}),
         {Dev("", "", "10.0.0.2", "")}},
    };
    for (const auto& c : cases) {
        // The cases share one EXPECT, so the trace is what tells in a failure message which of
        // them broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseDeviceListText(c.text), c.expected);
    }
}

// An entry fits a device when the addresses are equal apart from letter case and the ports are
// equal or one of them is empty. The first fitting entry gets only its empty fields filled; a
// device that fits none is appended, and one whose address is blank after trimming is skipped.
TEST(DeviceListMerge, ListsEachDeviceOnceInOrderOfFirstAnswer)
{
    struct {
        const char* name;
        // In order: the list before the call, the new answers, and the whole list afterwards.
        TFoundDevices found, devices, expected;
    } cases[] = {
        {"nothing found", {}, {}, {}},
        {"devices without an address are skipped",
         {},
         {Dev("A", "M", "", "80"), Dev("B", "N", "  ", "")},
         {}},
        {"values are trimmed, the unique name is not taken",
         {},
         {Dev(" Axis ", " P1 ", " 10.0.0.1 ", " 8080 ", "uuid:x")},
         {Dev("Axis", "P1", "10.0.0.1", "8080")}},
        {"a device answering both searches is listed once and completed",
         {Dev("", "", "10.0.0.1", "")},
         {Dev("Axis", "P1", "10.0.0.1", "8080")},
         {Dev("Axis", "P1", "10.0.0.1", "8080")}},
        {"values already there are kept",
         {Dev("Axis", "P1", "10.0.0.1", "8080")},
         {Dev("Other", "P2", "10.0.0.1", "8080")},
         {Dev("Axis", "P1", "10.0.0.1", "8080")}},
        {"an entry without a port takes the device's",
         {Dev("A", "", "10.0.0.1", "")},
         {Dev("", "M", "10.0.0.1", "81")},
         {Dev("A", "M", "10.0.0.1", "81")}},
        {"a device without a port completes an entry with one",
         {Dev("", "", "10.0.0.1", "81")},
         {Dev("B", "", "10.0.0.1", "")},
         {Dev("B", "", "10.0.0.1", "81")}},
        {"same address, different ports: two entries",
         {Dev("A", "", "10.0.0.1", "80")},
         {Dev("B", "", "10.0.0.1", "8080")},
         {Dev("A", "", "10.0.0.1", "80"), Dev("B", "", "10.0.0.1", "8080")}},
        {"addresses compared without regard to letter case",
         {Dev("", "", "Cam.Local", "")},
         {Dev("X", "", "cam.local", "")},
         {Dev("X", "", "Cam.Local", "")}},
        {"duplicates within one text merge into the first",
         {},
         {Dev("", "", "10.0.0.2", ""), Dev("", "", "10.0.0.1", ""), Dev("B", "", "10.0.0.2", "")},
         {Dev("B", "", "10.0.0.2", ""), Dev("", "", "10.0.0.1", "")}},
        {"new devices go after the ones found before",
         {Dev("A", "", "10.0.0.9", "")},
         {Dev("B", "", "10.0.0.1", ""), Dev("C", "", "10.0.0.5", "")},
         {Dev("A", "", "10.0.0.9", ""), Dev("B", "", "10.0.0.1", ""), Dev("C", "", "10.0.0.5", "")}},
        {"the first fitting entry is completed",
         {Dev("", "", "10.0.0.1", "80"), Dev("", "", "10.0.0.1", "")},
         {Dev("B", "", "10.0.0.1", "")},
         {Dev("B", "", "10.0.0.1", "80"), Dev("", "", "10.0.0.1", "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The merge changes its first argument in place, so it works on a copy of the constant
        // case.
        TFoundDevices found = c.found;
        MergeFoundDevices(found, c.devices);
        EXPECT_EQ(found, c.expected);
    }
}

TEST(DeviceListMerge, TwoSearchesOfTheSameCameras)
{
    // The probe saw the camera on 8080 without its information; the second search
    // names it, and sees a second camera the probe missed.
    TFoundDevices found;
    MergeFoundDevices(
        found, ParseDeviceListText(Lines({"-new-", "-ip-http://10.0.0.5:8080/onvif/device_service", "-ipv6-",
                                          "-new-", "-ip-http://10.0.0.6/onvif"})));
    MergeFoundDevices(
        found, ParseDeviceListText(Lines({"-new-", "-ip-10.0.0.7", "/name/Dahua", "-new-",
                                          "-ip-http://10.0.0.5:8080/", "/name/Foscam", "/model/FI9821W"})));
    const TFoundDevices expected{Dev("Foscam", "FI9821W", "10.0.0.5", "8080"), Dev("", "", "10.0.0.6", ""),
                                 Dev("Dahua", "", "10.0.0.7", "")};
    EXPECT_EQ(found, expected);
}

// Unlike MergeFoundDevices, this merge overwrites. The address is compared exactly, letter case
// included, and the port plays no part. On a match even an empty model replaces the old one, "M"
// becoming "", while the port stays and the given unique name is not stored; only an appended
// entry carries it.
TEST(DeviceListUPnP, ReplacesBrandAndModelOfTheSameAddressOrAppends)
{
    struct {
        const char* name;
        TFoundDevices found;
        // MergeUPnPDevice takes one device as four separate strings, in this order and without a
        // port.
        const char *brand, *model, *address, *unique;
        TFoundDevices expected;
    } cases[] = {
        {"no address: nothing",
         {Dev("A", "M", "10.0.0.1", "")},
         "U",
         "V",
         "",
         "uuid:1",
         {Dev("A", "M", "10.0.0.1", "")}},
        {"an ONVIF entry keeps its place and port and takes the UPnP names",
         {Dev("A", "M", "10.0.0.1", "8080"), Dev("B", "N", "10.0.0.2", "")},
         "U",
         "",
         "10.0.0.1",
         "uuid:1",
         {Dev("U", "", "10.0.0.1", "8080"), Dev("B", "N", "10.0.0.2", "")}},
        {"a new address is appended with its unique name and no port",
         {Dev("A", "M", "10.0.0.1", "")},
         "U",
         "V",
         "10.0.0.3",
         "uuid:3",
         {Dev("A", "M", "10.0.0.1", ""), Dev("U", "V", "10.0.0.3", "", "uuid:3")}},
        {"the address must match exactly",
         {Dev("A", "M", "Cam", "")},
         "U",
         "V",
         "cam",
         "",
         {Dev("A", "M", "Cam", ""), Dev("U", "V", "cam", "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFoundDevices found = c.found;
        MergeUPnPDevice(found, QString::fromUtf8(c.brand), QString::fromUtf8(c.model),
                        QString::fromUtf8(c.address), QString::fromUtf8(c.unique));
        EXPECT_EQ(found, c.expected);
    }
}

TEST(DeviceListUPnP, OnvifEntriesAreMarkedAndEveryEntryMakesOneLine)
{
    TFoundDevices found{Dev("Axis", "P1", "10.0.0.1", "8080"), Dev("", "", "10.0.0.2", ""),
                        Dev("Sony", "TV", "10.0.0.3", "", "uuid:3")};
    // The count covers the leading entries, so the ONVIF devices must stand before the UPnP ones.
    // With 2, the first two lines get the "(IP camera?)" note and the third does not.
    MarkOnvifEntries(found, 2);
    QStringList lines;
    // The line is brand, space, model, the note if marked, and the address; the port 8080 is not
    // shown. With brand and model both empty, two spaces remain in front of the note.
    for (const TFoundDevice& d : found) lines << DeviceListLine(d);
    // A camera whose information query failed has a line that begins with a space.
    EXPECT_EQ(lines, QStringList({QStringLiteral("Axis P1 (IP camera?) (IP: 10.0.0.1)"),
                                  QStringLiteral("  (IP camera?) (IP: 10.0.0.2)"),
                                  QStringLiteral("Sony TV (IP: 10.0.0.3)")}));
    TFoundDevices none;
    // A count above the list's length must be harmless: 3 on an empty list adds nothing and
    // reaches no entry.
    MarkOnvifEntries(none, 3);
    EXPECT_TRUE(none.isEmpty());
}
