// The pure pieces of ONVIF discovery: the probe as it goes on the wire, the reading of
// the devices' answers, the device information exchange and the device list text.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <memory>
#include <string>

#include "FloodPeer.h"
#include "net/OnvifDiscovery.h"

namespace {

QByteArray ProbeMatches(const QByteArray& match)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
           "<SOAP-ENV:Header><wsa:MessageID>uuid:1a2b</wsa:MessageID>"
           "<wsa:RelatesTo>uuid:0123</wsa:RelatesTo></SOAP-ENV:Header>"
           "<SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
           "<wsa:EndpointReference><wsa:Address>urn:uuid:cafe</wsa:Address></wsa:EndpointReference>"
           "<d:Types>dn:NetworkVideoTransmitter</d:Types>" +
           match +
           "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>" +
           "</SOAP-ENV:Envelope>";
}

QByteArray Nested(int levels)
{
    return QByteArray("<a>").repeated(levels) + "<XAddrs>http://10.0.0.9/</XAddrs>" +
           QByteArray("</a>").repeated(levels);
}

}  // namespace

TEST(OnvifDiscovery, ProbeIsTheOneLineEnvelopeWithTheGivenMessageId)
{
    const QByteArray expected =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" )"
        R"(xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
        R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" )"
        R"(xmlns:dn="http://www.onvif.org/ver10/network/wsdl">)"
        R"(<e:Header><w:MessageID>uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</w:MessageID>)"
        R"(<w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>)"
        R"(<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>)"
        R"(<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body></e:Envelope>)";
    EXPECT_EQ(BuildOnvifProbe(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")), expected);
}

TEST(OnvifDiscovery, ProbesForDevicesOrAnyTypeDifferOnlyInTheirTypes)
{
    const QString id = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QByteArray transmitter = BuildOnvifProbe(id);
    EXPECT_EQ(BuildOnvifProbe(id, TOnvifProbeType::NetworkVideoTransmitter), transmitter);
    QByteArray device = transmitter;
    device.replace(R"(xmlns:dn="http://www.onvif.org/ver10/network/wsdl")",
                   R"(xmlns:tds="http://www.onvif.org/ver10/device/wsdl")");
    device.replace("dn:NetworkVideoTransmitter", "tds:Device");
    EXPECT_EQ(BuildOnvifProbe(id, TOnvifProbeType::Device), device);
    QByteArray any = transmitter;
    any.replace(R"( xmlns:dn="http://www.onvif.org/ver10/network/wsdl")", "");
    any.replace("<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>", "<d:Probe/>");
    EXPECT_EQ(BuildOnvifProbe(id, TOnvifProbeType::Any), any);
}

TEST(OnvifDiscovery, MessageIdsAreFreshUpperCaseGuidsWithoutBraces)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = NewOnvifMessageId(), second = NewOnvifMessageId();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(form.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}

TEST(OnvifDiscovery, ProbeAnswersGiveTheFirstServiceAddressAndTheScopes)
{
    const QByteArray scopes =
        "<d:Scopes> onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/ACME </d:Scopes>";
    struct {
        const char* name;
        QByteArray datagram;
        const char* xaddr;
        const char* scopes;
    } cases[] = {
        {"one address",
         ProbeMatches(scopes + "<d:XAddrs>http://192.168.1.20/onvif/device_service</d:XAddrs>"),
         "http://192.168.1.20/onvif/device_service",
         "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/ACME"},
        {"several addresses, padded",
         ProbeMatches(scopes + "<d:XAddrs>\n http://192.168.1.20:8080/onvif/device_service "
                               "http://[fe80::1]:8080/onvif/device_service\n</d:XAddrs>"),
         "http://192.168.1.20:8080/onvif/device_service",
         "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/ACME"},
        {"addresses on lines of their own",
         ProbeMatches("<d:XAddrs>http://10.0.0.4/a\r\n\thttp://10.0.0.5/b</d:XAddrs>"), "http://10.0.0.4/a",
         ""},
        {"element name in another letter case", ProbeMatches("<d:xaddrs>http://10.0.0.4/</d:xaddrs>"),
         "http://10.0.0.4/", ""},
        {"only the first XAddrs counts",
         ProbeMatches("<d:XAddrs>http://10.0.0.4/a</d:XAddrs><d:XAddrs>http://10.0.0.5/b</d:XAddrs>"),
         "http://10.0.0.4/a", ""},
        {"no XAddrs", ProbeMatches(scopes), "",
         "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/ACME"},
        {"no scopes", ProbeMatches("<d:XAddrs>http://10.0.0.4/</d:XAddrs>"), "http://10.0.0.4/", ""},
        {"Scopes only in its own letter case",
         ProbeMatches("<d:scopes>onvif://x</d:scopes><d:XAddrs>http://10.0.0.4/</d:XAddrs>"),
         "http://10.0.0.4/", ""},
        {"deep within the bound", Nested(OnvifMaxProbeAnswerDepth - 1), "http://10.0.0.9/", ""},
        {"not XML: plain search",
         "HELLO <XAddrs> http://10.0.0.7/onvif/device_service http://10.0.0.8/ </XAddrs>"
         "<Scopes MatchBy=\"x\"> onvif://www.onvif.org/name/Foo </Scopes> <unclosed",
         "http://10.0.0.7/onvif/device_service", "onvif://www.onvif.org/name/Foo"},
        {"not XML, prefixed elements are not found",
         "<d:XAddrs>http://10.0.0.7/</d:XAddrs><d:Scopes>onvif://a</d:Scopes></oops>", "", ""},
        {"not XML, open element without end", "<XAddrs>http://10.0.0.7/ <Scopes>", "", ""},
        {"garbage", QByteArray("\x01\xff\xfe garbage", 12), "", ""},
        {"empty", QByteArray(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TOnvifProbeAnswer> answer = ReadOnvifProbeAnswer(c.datagram);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->XAddr, QString::fromUtf8(c.xaddr));
        EXPECT_EQ(answer->Scopes, QString::fromUtf8(c.scopes));
    }
}

TEST(OnvifDiscovery, ProbeAnswersBeyondTheBoundsOrWithADocumentTypeAreNotRead)
{
    const QByteArray plain = ProbeMatches("<d:XAddrs>http://10.0.0.4/</d:XAddrs>");
    QByteArray atLimit = plain;
    atLimit.append(QByteArray(OnvifMaxProbeAnswerBytes - plain.size(), ' '));
    ASSERT_TRUE(ReadOnvifProbeAnswer(atLimit).has_value());
    EXPECT_EQ(ReadOnvifProbeAnswer(atLimit)->XAddr, QStringLiteral("http://10.0.0.4/"));

    const QByteArray billionLaughs =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<x><XAddrs>http://10.0.0.4/&b;</XAddrs></x>";
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"http://10.0.0.1/x.dtd\"><x><XAddrs>&e;</XAddrs></x>";
    struct {
        const char* name;
        QByteArray datagram;
    } cases[] = {
        {"one byte over the size bound", atLimit + ' '},
        {"deeper than the bound", Nested(OnvifMaxProbeAnswerDepth)},
        {"internal entities", billionLaughs},
        {"external document type", external},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ReadOnvifProbeAnswer(c.datagram).has_value());
    }
}

TEST(OnvifDiscovery, PortComesFromTheServiceAddress)
{
    struct {
        const char* xaddr;
        int port;
    } cases[] = {
        {"http://192.168.1.20/onvif/device_service", 80},
        {"http://192.168.1.20:8080/onvif/device_service", 8080},
        {"http://192.168.1.20:80/onvif/device_service", 80},
        {"https://cam.local:8443", 8443},
        {"192.168.1.20:554/x", 554},
        {"http://192.168.1.20/path:81", 80},
        {"http://192.168.1.20:/x", 80},
        {"http://192.168.1.20:80a/x", 80},
        {"http://192.168.1.20:-1/x", 80},
        {"http://192.168.1.20:0/x", 80},
        {"http://192.168.1.20:65536/x", 80},
        {"http://192.168.1.20:65535/x", 65535},
        {"", 80},
    };
    for (const auto& c : cases) EXPECT_EQ(OnvifPortFromXAddr(QString::fromUtf8(c.xaddr)), c.port) << c.xaddr;
}

TEST(OnvifDiscovery, AnswersAreCollectedOneDevicePerServiceAddressOrSender)
{
    TOnvifProbeAnswers answers;
    // A camera on port 8080, answering twice (the second time from another interface, in
    // another letter case, and now with its scopes).
    EXPECT_TRUE(
        answers.Add(ProbeMatches("<d:XAddrs>http://192.168.1.20:8080/onvif/device_service</d:XAddrs>"),
                    QStringLiteral("192.168.1.20")));
    EXPECT_TRUE(
        answers.Add(ProbeMatches("<d:Scopes>onvif://www.onvif.org/name/ACME</d:Scopes>"
                                 "<d:XAddrs>HTTP://192.168.1.20:8080/onvif/device_service </d:XAddrs>"),
                    QStringLiteral("10.1.1.20")));
    // A device without a service address, answering twice: listed under its sender.
    EXPECT_TRUE(answers.Add(ProbeMatches(""), QStringLiteral(" 192.168.1.30")));
    EXPECT_TRUE(answers.Add("garbage", QStringLiteral("192.168.1.30 ")));
    // The same host as the first, on another port: a device of its own.
    EXPECT_TRUE(answers.Add(ProbeMatches("<d:XAddrs>http://192.168.1.20/onvif/device_service</d:XAddrs>"),
                            QStringLiteral("192.168.1.20")));
    // An answer that is not read adds nothing.
    EXPECT_FALSE(answers.Add(Nested(OnvifMaxProbeAnswerDepth + 5), QStringLiteral("192.168.1.40")));

    const TOnvifDiscoveredDevices& d = answers.Devices();
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0].RemoteIP, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(d[0].XAddr, QStringLiteral("http://192.168.1.20:8080/onvif/device_service"));
    EXPECT_EQ(d[0].Port, 8080);
    EXPECT_EQ(d[0].ScopesRaw, QStringLiteral("onvif://www.onvif.org/name/ACME"));
    EXPECT_EQ(d[1].RemoteIP, QStringLiteral(" 192.168.1.30"));
    EXPECT_EQ(d[1].XAddr, QString());
    EXPECT_EQ(d[1].Port, 80);
    EXPECT_EQ(d[2].XAddr, QStringLiteral("http://192.168.1.20/onvif/device_service"));
    EXPECT_EQ(d[2].Port, 80);
    for (const TOnvifDiscoveredDevice& device : d) {
        EXPECT_TRUE(device.Manufacturer.isEmpty());
        EXPECT_TRUE(device.Model.isEmpty());
    }
}

TEST(OnvifDiscovery, LaterAnswersOnlyFillWhatIsStillEmpty)
{
    TOnvifProbeAnswers answers;
    const QByteArray xaddrs = "<d:XAddrs>http://10.0.0.4:81/</d:XAddrs>";
    answers.Add(ProbeMatches("<d:Scopes>onvif://first</d:Scopes>" + xaddrs), QStringLiteral("10.0.0.4"));
    answers.Add(ProbeMatches("<d:Scopes>onvif://second</d:Scopes>" + xaddrs), QStringLiteral("10.0.0.5"));
    ASSERT_EQ(answers.Devices().size(), 1);
    EXPECT_EQ(answers.Devices()[0].ScopesRaw, QStringLiteral("onvif://first"));
    EXPECT_EQ(answers.Devices()[0].RemoteIP, QStringLiteral("10.0.0.4"));
    EXPECT_EQ(answers.Devices()[0].Port, 81);
}

TEST(OnvifDiscovery, DeviceInformationRequestIsAnEmptySoap11Call)
{
    EXPECT_EQ(OnvifDeviceInformationRequest(),
              QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
                         R"(<td:GetDeviceInformation xmlns:td="http://www.onvif.org/ver10/device/wsdl"/>)"
                         R"(</s:Body></s:Envelope>)"));
    EXPECT_EQ(OnvifDeviceInformationAction(),
              QByteArray(R"("http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation")"));
}

TEST(OnvifDiscovery, DeviceInformationAnswersGiveManufacturerAndModel)
{
    const QByteArray open =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body><tds:GetDeviceInformationResponse>";
    const QByteArray close = "</tds:GetDeviceInformationResponse></s:Body></s:Envelope>";
    struct {
        const char* name;
        QByteArray xml;
        const char* manufacturer;
        const char* model;
    } cases[] = {
        {"full answer",
         open +
             "<tds:Manufacturer> ACME Vision </tds:Manufacturer><tds:Model>\n IPC-2000 \n</tds:Model>"
             "<tds:FirmwareVersion>1.0</tds:FirmwareVersion><tds:SerialNumber>1</tds:SerialNumber>" +
             close,
         "ACME Vision", "IPC-2000"},
        {"first of each", open + "<Model>A</Model><Manufacturer>B</Manufacturer><Model>C</Model>" + close,
         "B", "A"},
        {"model missing", open + "<tds:Manufacturer>ACME</tds:Manufacturer>" + close, "ACME", ""},
        {"escaped text", open + "<tds:Manufacturer>A&amp;B</tds:Manufacturer>" + close, "A&B", ""},
        {"a fault",
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault>"
         "<s:Reason><s:Text>Sender not authorized</s:Text></s:Reason></s:Fault></s:Body></s:Envelope>",
         "", ""},
        {"cut short", open + "<tds:Manufacturer>ACME</tds:Manufacturer><tds:Model>X</tds:Model>", "", ""},
        {"HTML", "<html><body>401 Unauthorized</body></html", "", ""},
        {"document type", "<!DOCTYPE x><x><Manufacturer>ACME</Manufacturer></x>", "", ""},
        {"too large",
         open + "<Manufacturer>ACME</Manufacturer>" + QByteArray(OnvifMaxProbeAnswerBytes, ' ') + close, "",
         ""},
        {"empty", QByteArray(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString manufacturer = QStringLiteral("old"), model = QStringLiteral("old");
        ReadOnvifDeviceInformation(c.xml, manufacturer, model);
        EXPECT_EQ(manufacturer, QString::fromUtf8(c.manufacturer));
        EXPECT_EQ(model, QString::fromUtf8(c.model));
    }
}

TEST(OnvifDiscovery, DevicesBecomeTheDeviceListText)
{
    TOnvifDiscoveredDevice full;
    full.RemoteIP = QStringLiteral("192.168.1.20");
    full.XAddr = QStringLiteral("http://192.168.1.20:8080/onvif/device_service");
    full.Port = 8080;
    full.Manufacturer = QStringLiteral("ACME");
    full.Model = QStringLiteral("IPC 2000");
    full.ScopesRaw = QStringLiteral(
        "onvif://www.onvif.org/name/ACME\t onvif://www.onvif.org/hardware/IPC\r\n\n"
        "onvif://www.onvif.org/location/");
    TOnvifDiscoveredDevice bare;
    bare.RemoteIP = QStringLiteral("192.168.1.30");
    struct {
        const char* name;
        TOnvifDiscoveredDevices devices;
        const char* text;
    } cases[] = {
        {"none", {}, ""},
        {"all fields",
         {full},
         "-new-\r\n-ip-http://192.168.1.20:8080/onvif/device_service\r\n-ipv6-\r\n/name/ACME\r\n"
         "/model/IPC 2000\r\nonvif://www.onvif.org/name/ACME\r\nonvif://www.onvif.org/hardware/IPC\r\n"
         "onvif://www.onvif.org/location/\r\n"},
        {"no service address, no information, no scopes", {bare}, "-new-\r\n-ip-192.168.1.30\r\n-ipv6-\r\n"},
        {"in order",
         {bare, full, bare},
         "-new-\r\n-ip-192.168.1.30\r\n-ipv6-\r\n"
         "-new-\r\n-ip-http://192.168.1.20:8080/onvif/device_service\r\n-ipv6-\r\n/name/ACME\r\n"
         "/model/IPC 2000\r\nonvif://www.onvif.org/name/ACME\r\nonvif://www.onvif.org/hardware/IPC\r\n"
         "onvif://www.onvif.org/location/\r\n"
         "-new-\r\n-ip-192.168.1.30\r\n-ipv6-\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnvifDevicesToText(c.devices), QString::fromUtf8(c.text));
    }
}

TEST(OnvifDiscovery, DeviceInformationQueryFillsBrandAndModelOrLeavesThemEmpty)
{
    const std::string information =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
        "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body><tds:GetDeviceInformationResponse>"
        "<tds:Manufacturer>ACME</tds:Manufacturer><tds:Model>IPC-2000</tds:Model>"
        "</tds:GetDeviceInformationResponse></s:Body></s:Envelope>";
    auto answer = [](const std::string& status, const std::string& headers, const std::string& body) {
        return "HTTP/1.1 " + status +
               "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
               "\r\n" + body;
    };
    // Each peer sends its one answer to every request and hangs up.
    auto peer = [](const std::string& text) {
        return std::make_unique<TFloodPeer>(text, std::string(), text.size());
    };
    const auto device = peer(answer("200 OK", "Content-Type: application/soap+xml\r\n", information));
    ASSERT_NE(device->Port(), 0);
    const std::string deviceUrl =
        "http://127.0.0.1:" + std::to_string(device->Port()) + "/onvif/device_service";
    const auto moved = peer(answer("302 Found", "Location: " + deviceUrl + "\r\n", ""));
    const auto locked =
        peer(answer("401 Unauthorized", "WWW-Authenticate: Digest realm=\"x\", nonce=\"1\"\r\n", ""));
    const auto broken = peer(answer("500 Internal Server Error", "", information));
    const auto html =
        peer(answer("200 OK", "Content-Type: text/html\r\n", "<html><body>camera</body></html"));
    for (const auto& p : {moved.get(), locked.get(), broken.get(), html.get()}) ASSERT_NE(p->Port(), 0);
    auto at = [](const TFloodPeer& p) {
        return QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(p.Port());
    };
    struct {
        const char* name;
        QString xaddr;
        const char* manufacturer;
        const char* model;
    } cases[] = {
        {"answers", at(*device), "ACME", "IPC-2000"},
        {"moved", at(*moved), "ACME", "IPC-2000"},
        {"asks for credentials", at(*locked), "", ""},
        {"HTTP error with a body", at(*broken), "", ""},
        {"not an ONVIF answer", at(*html), "", ""},
        {"nobody listening", QStringLiteral("http://127.0.0.1:9/onvif/device_service"), "", ""},
        {"no service address", QString(), "kept", "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOnvifDiscoveredDevice d;
        d.XAddr = c.xaddr;
        d.Manufacturer = d.Model = QStringLiteral("kept");
        QueryDeviceInformation(d, 2000);
        EXPECT_EQ(d.Manufacturer, QString::fromUtf8(c.manufacturer));
        EXPECT_EQ(d.Model, QString::fromUtf8(c.model));
    }
}
