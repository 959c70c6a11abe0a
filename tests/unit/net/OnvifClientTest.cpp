#include <gtest/gtest.h>
#include <QDateTime>

#include "net/OnvifClient.h"

TEST(OnvifDigest, KnownVector)
{
    EXPECT_EQ(OnvifPasswordDigest("LKqI6G/AikKCQrN0zqZFlg==", "2010-09-16T07:50:45Z", "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

TEST(OnvifAddress, DeviceServiceFromOnvifAddress)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"onvif://192.168.1.20:8080", "http://192.168.1.20:8080/onvif/device_service"},
        {"onvif://cam.local>buffer=0>lowdelay=1>vidsync=0", "http://cam.local/onvif/device_service"},
        {"onvif://user:pw@10.0.0.5:80/", "http://10.0.0.5:80/onvif/device_service"},
        {"rtsp://10.0.0.5/stream", ""},
        {"onvif://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnvifDeviceServiceUrl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(OnvifAddress, CredentialsGoIntoAddressesWithoutAny)
{
    EXPECT_EQ(AddressWithCredentials("rtsp://127.0.0.1:8554/cam", "admin", "p@ss:w/rd"),
              "rtsp://admin:p%40ss%3Aw%2Frd@127.0.0.1:8554/cam");
    // An address that carries its own user keeps it.
    EXPECT_EQ(AddressWithCredentials("rtsp://me:x@127.0.0.1/cam", "admin", "pw"),
              "rtsp://me:x@127.0.0.1/cam");
    EXPECT_EQ(AddressWithCredentials("rtsp://127.0.0.1/cam", "", "pw"), "rtsp://127.0.0.1/cam");
}

TEST(OnvifEnvelope, TokenCarriesDigestOfItsOwnNonceAndCreated)
{
    TOnvifClient client("http://127.0.0.1:1/onvif/device_service", "admin", "secret", 1000);
    client.SetClockOffsetMs(-3600 * 1000);
    const QString xml = QString::fromUtf8(client.Envelope("<tds:GetProfiles/>"));
    auto between = [&](const QString& open, const QString& close) {
        const qsizetype a = xml.indexOf(open);
        const qsizetype b = xml.indexOf(close, a);
        return a < 0 || b < 0 ? QString() : xml.mid(a + open.size(), b - a - open.size());
    };
    const QString nonce = between(QStringLiteral("Base64Binary\">"), QStringLiteral("</wsse:Nonce>"));
    const QString created = between(QStringLiteral("<wsu:Created>"), QStringLiteral("</wsu:Created>"));
    const QString digest = between(QStringLiteral("#PasswordDigest\">"), QStringLiteral("</wsse:Password>"));
    ASSERT_FALSE(nonce.isEmpty());
    EXPECT_EQ(digest, OnvifPasswordDigest(nonce.toLatin1(), created, "secret"));
    // Created follows the device's clock, an hour behind ours here.
    const QDateTime c = QDateTime::fromString(created, Qt::ISODateWithMs);
    EXPECT_NEAR(c.secsTo(QDateTime::currentDateTimeUtc()), 3600, 5);
    EXPECT_TRUE(xml.contains("<wsse:Username>admin</wsse:Username>"));
}

TEST(OnvifClient, UnreachableDeviceFailsAsNetworkError)
{
    TOnvifClient client("http://127.0.0.1:9/onvif/device_service", "", "", 2000);
    EXPECT_FALSE(client.ResolveServices());
    EXPECT_EQ(client.LastError(), oe_Network);
}
