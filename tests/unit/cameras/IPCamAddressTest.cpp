/*
 * Checks how a camera's address is put together from scheme prefix, host, port, path and
 * credentials. Each row of the table goes through GetCameraStreamURL as stored fields and through
 * GetFinalIPCamURL as window entries, and each side has its own expected text because the two
 * differ for some prefixes. A second, smaller table covers the half of the window where the user
 * types the address. In both tests the half not in use is filled with other values, so reading the
 * wrong entries shows up in the result.
 */
#include <gtest/gtest.h>

#include "cameras/IPCamAddress.h"

namespace {

const QString kOptions = QStringLiteral(">buffer=0>lowdelay=1>vidsync=0");

// One set of address values, run through both builders: as a stored camera's
// fields and as the catalogue half of the camera window (where the scheme is
// the applied model's prefix). The two differ only in the option test.
struct TAddressCase {
    // Also becomes the test's name in GoogleTest, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* Name;
    QString Address, Port, Path, Prefix, UserName, Password;
    QString Stored;  // GetCameraStreamURL
    QString Window;  // GetFinalIPCamURL, catalogue half
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const TAddressCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TAddressTable : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(TAddressTable, BothBuilders)
{
    const TAddressCase& c = GetParam();
    // The order is address, port, path, prefix, user name, password. All six are strings, so
    // swapping two still compiles and only shows as a wrong address.
    const TIPCamAddressFields camera{c.Address, c.Port, c.Path, c.Prefix, c.UserName, c.Password};
    // Placeholders match in any case; channel, width and height become 0. Credentials are
    // percent-encoded as they go in: the user name "a b[PASSWORD]" turns into
    // "a%20b%5BPASSWORD%5D", so the brackets inside it are not filled with the password, and "&"
    // or "#" cannot end the value early. Comparing as std::string keeps failure messages readable.
    EXPECT_EQ(GetCameraStreamURL(camera).toStdString(), c.Stored.toStdString());

    TIPCamWindowEntries entries;
    entries.Half = TIPCamAddressHalf::Catalogue;
    entries.edIP = c.Address;
    entries.edPort = c.Port;
    entries.MyIPCam_URL = c.Path;
    entries.MyIPCam_Prefix = c.Prefix;
    entries.edUserName = c.UserName;
    entries.edPassword = c.Password;
    // The typed half's entries must not leak into the catalogue half.
    entries.Edit10 = QStringLiteral("typed-host");
    entries.Edit11 = QStringLiteral("9999");
    entries.Edit7 = QStringLiteral("typed/path");
    entries.ComboBox2 = QStringLiteral("http");
    EXPECT_EQ(GetFinalIPCamURL(entries).toStdString(), c.Window.toStdString());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(IPCamAddress, TAddressTable, ::testing::Values(
    TAddressCase{"RtspGetsOptions", "10.0.0.5", "554", "/Streaming/Channels/101", "rtsp://", "", "",
        "rtsp://10.0.0.5:554/Streaming/Channels/101" + kOptions,
        "rtsp://10.0.0.5:554/Streaming/Channels/101" + kOptions},
    TAddressCase{"HttpGetsNone", "cam.local", "80", "video.mjpg", "http://", "", "",
        "http://cam.local:80/video.mjpg", "http://cam.local:80/video.mjpg"},
    TAddressCase{"TemplateSlashEndsInOneSlash", "cam", "80", "/", "http://", "", "",
        "http://cam:80/", "http://cam:80/"},
    TAddressCase{"LeadingSlashCollapses", "cam", "80", "/img/snap.jpg", "http://", "", "",
        "http://cam:80/img/snap.jpg", "http://cam:80/img/snap.jpg"},
    TAddressCase{"TripleSlashLeavesTwo", "cam", "80", "//x", "http://", "", "",
        "http://cam:80//x", "http://cam:80//x"},
    TAddressCase{"TypedSchemeIsNotRepaired", "http://cam", "80", "/x", "http://", "", "",
        "http://http:/cam:80/x", "http://http:/cam:80/x"},
    TAddressCase{"EmptyPortNoColon", "cam", "", "/x", "http://", "", "",
        "http://cam/x", "http://cam/x"},
    TAddressCase{"BlankPortNoColon", "cam", "   ", "/x", "http://", "", "",
        "http://cam/x", "http://cam/x"},
    TAddressCase{"PortAndPathTrimmed", "cam", " 8080 ", " /x ", "http://", "", "",
        "http://cam:8080/x", "http://cam:8080/x"},
    TAddressCase{"BlankPathLeftOut", "cam", "80", "  ", "http://", "", "",
        "http://cam:80", "http://cam:80"},
    TAddressCase{"OnvifWithoutPath", "cam", "80", "", "onvif://", "", "",
        "onvif://cam:80" + kOptions, "onvif://cam:80" + kOptions},
    TAddressCase{"EmptyPrefixNoAddress", "cam", "80", "/x", "", "", "", "", ""},
    TAddressCase{"EmptyAddressNoAddress", "", "554", "/x", "rtsp://", "", "", "", ""},
    TAddressCase{"BlankAddressNoAddress", "  ", "554", "/x", "rtsp://", "", "", "", ""},
    TAddressCase{"CapitalRtspNoOptions", "cam", "554", "/live", "RTSP://", "", "",
        "RTSP://cam:554/live", "RTSP://cam:554/live"},
    // The window tests the address, the stored camera the prefix exactly.
    TAddressCase{"RtspsOnlyWindowOptions", "cam", "322", "/live", "rtsps://", "", "",
        "rtsps://cam:322/live", "rtsps://cam:322/live" + kOptions},
    TAddressCase{"PlaceholdersAnyCase", "cam", "80",
        "/cgi?user=[username]&pwd=[Password]&ch=[CHANNEL]&w=[Width]&h=[height]", "http://", "admin", "s3cret",
        "http://cam:80/cgi?user=admin&pwd=s3cret&ch=0&w=0&h=0",
        "http://cam:80/cgi?user=admin&pwd=s3cret&ch=0&w=0&h=0"},
    TAddressCase{"EveryOccurrenceFilled", "cam", "554", "/u=[USERNAME]_p=[PASSWORD]_again=[USERNAME]", "rtsp://",
        "bob", "pw", "rtsp://cam:554/u=bob_p=pw_again=bob" + kOptions, "rtsp://cam:554/u=bob_p=pw_again=bob" + kOptions},
    TAddressCase{"CredentialsCannotBreakTheAddress", "cam", "80", "/snap?usr=[USERNAME]&pwd=[PASSWORD]", "http://",
        "a b[PASSWORD]", "p&w#d/?%>=+x",
        "http://cam:80/snap?usr=a%20b%5BPASSWORD%5D&pwd=p%26w%23d%2F%3F%25%3E%3D%2Bx",
        "http://cam:80/snap?usr=a%20b%5BPASSWORD%5D&pwd=p%26w%23d%2F%3F%25%3E%3D%2Bx"},
    TAddressCase{"PlainCredentialPunctuationKept", "cam", "80", "/snap?pwd=[PASSWORD]", "http://", "",
        "Ab9-._~!$'()*,", "http://cam:80/snap?pwd=Ab9-._~!$'()*,", "http://cam:80/snap?pwd=Ab9-._~!$'()*,"},
    TAddressCase{"CredentialsOnlyWhereAsked", "cam", "554", "/live", "rtsp://", "admin", "pw",
        "rtsp://cam:554/live" + kOptions, "rtsp://cam:554/live" + kOptions}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });
// clang-format on

// The typed half puts the chosen protocol in front but, like the catalogue
// half, gives no address while MyIPCam_Prefix is empty.
TEST(IPCamAddress, TypedHalf)
{
    // The fields are in the order of the window's choices: protocol word, leftover prefix, then
    // host, port and path.
    struct TCase {
        QString Protocol, Prefix, Address, Port, Path, Expected;
    };
    const TCase cases[] = {
        {"rtsp", "rtsp://", "10.0.0.7", "554", "/live.sdp", "rtsp://10.0.0.7:554/live.sdp" + kOptions},
        {"http", "http://", "10.0.0.7", "80", "video.cgi", "http://10.0.0.7:80/video.cgi"},
        {"onvif", "onvif://", "10.0.0.7", "8000", "", "onvif://10.0.0.7:8000" + kOptions},
        // A prefix left over from the catalogue half does not choose the scheme.
        {"rtsp", "http://", "10.0.0.7", "554", "/live.sdp", "rtsp://10.0.0.7:554/live.sdp" + kOptions},
        {"rtsp", "", "10.0.0.7", "554", "/live.sdp", ""},
        {"http", "http://", "", "80", "/x", ""},
    };
    for (const TCase& c : cases) {
        TIPCamWindowEntries entries;
        entries.Half = TIPCamAddressHalf::Typed;
        entries.ComboBox2 = c.Protocol;
        entries.MyIPCam_Prefix = c.Prefix;
        entries.Edit10 = c.Address;
        entries.Edit11 = c.Port;
        entries.Edit7 = c.Path;
        // Values for the other half that no expected address contains, so a mix-up of the halves
        // fails the comparison.
        entries.edIP = QStringLiteral("catalogue-host");
        entries.edPort = QStringLiteral("1");
        entries.MyIPCam_URL = QStringLiteral("/catalogue");
        // All rows share one test, so the message names the protocol and prefix of the row that
        // failed.
        EXPECT_EQ(GetFinalIPCamURL(entries).toStdString(), c.Expected.toStdString())
            << c.Protocol.toStdString() << " " << c.Prefix.toStdString();
    }
}

}  // namespace
