// What a hostile device can make the ONVIF client hold: answers beyond the size or
// depth bound fail with a clear error, and the client hangs up instead of reading on.

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "FloodPeer.h"
#include "Wait.h"
#include "net/OnvifClient.h"

namespace {

// Each header passed in must end with its own CRLF, because the blank line that closes the head is
// appended directly after it. Without a length or chunked header, the body ends only when the
// connection closes.
std::string Http(const std::string& extraHeaders, const std::string& body = std::string())
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

std::string WithLength(const std::string& body)
{
    return Http("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kEnvelopeOpen =
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<s:Body><trt:GetProfilesResponse>";
const std::string kEnvelopeClose = "</trt:GetProfilesResponse></s:Body></s:Envelope>";

// A profile whose configuration nests `levels` more elements: below the envelope,
// its body, the response and the profile, the answer is 4 + levels deep.
std::string ProfilesAnswer(int levels, const std::string& prolog = kDeclaration, const char* name = "Main")
{
    // The name goes in unescaped, so a caller can place entity references such as &a; in the
    // answer. Every opened Extension is closed again, so a deep answer is still well-formed XML.
    return prolog + kEnvelopeOpen + "<trt:Profiles token=\"main\"><tt:Name>" + name + "</tt:Name>" +
           Repeat("<tt:Extension>", size_t(levels)) + Repeat("</tt:Extension>", size_t(levels)) +
           "</trt:Profiles>" + kEnvelopeClose;
}

}  // namespace

TEST(OnvifBounds, AnswersBeyondTheSizeOrDepthBoundFailWithAClearError)
{
    // Sixteen times the bound leaves most of the budget unsent when a client stops near the bound,
    // so the device's next sends fail and ClientHungUp is set.
    const size_t budget = 16 * size_t(OnvifMaxAnswerBytes);
    const QString tooLarge = QStringLiteral("the answer is larger than %1 bytes").arg(OnvifMaxAnswerBytes);
    const QString tooDeep =
        QStringLiteral("the answer nests deeper than %1 elements").arg(OnvifMaxAnswerDepth);
    // The repeated elements are siblings, 24 bytes each and 48000 in all, so the depth stays
    // constant and only the size bound can end the reading.
    const std::string endless = Repeat("<tt:Name>flood</tt:Name>", 2000);
    // The depth cases sit on both sides of the limit: OnvifMaxAnswerDepth - 3 levels plus the 4
    // outer elements make one too many, while - 4 gives exactly the bound. In the chunked case
    // 4000 is hexadecimal, matching the 0x4000 spaces that follow.
    struct {
        const char* name;
        std::string head, filler;
        QString error;  // empty: the answer is read
    } cases[] = {
        {"endless answer without a length", Http("", kDeclaration + kEnvelopeOpen), endless, tooLarge},
        {"endless chunked answer", Http("Transfer-Encoding: chunked\r\n"),
         "4000\r\n" + std::string(0x4000, ' ') + "\r\n", tooLarge},
        {"announced length of 2 GB", Http("Content-Length: 2000000000\r\n", kDeclaration + kEnvelopeOpen),
         endless, tooLarge},
        {"a hundred thousand levels within the size bound", WithLength(ProfilesAnswer(100000)), "", tooDeep},
        {"one level past the depth bound", WithLength(ProfilesAnswer(OnvifMaxAnswerDepth - 3)), "", tooDeep},
        {"document type declaration",
         WithLength(
             ProfilesAnswer(1, kDeclaration + "<!DOCTYPE s [<!ENTITY a \"" + std::string(4000, 'a') + "\">]>",
                            "&a;&a;&a;&a;&a;&a;&a;&a;")),
         "", QStringLiteral("the answer carries a document type declaration")},
        {"at the depth bound", WithLength(ProfilesAnswer(OnvifMaxAnswerDepth - 4)), "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty filler the budget must equal the head's size: the device would otherwise
        // loop on sending nothing, as its count of sent bytes would never reach the budget.
        TFloodPeer device(c.head, c.filler, c.filler.empty() ? c.head.size() : budget);
        ASSERT_NE(device.Port(), 0);
        TOnvifClient client(QString(), QString(), QString(), 15000);
        client.SetServiceUrls(QStringLiteral("http://127.0.0.1:%1/onvif/media").arg(device.Port()),
                              QString());
        const auto profiles = client.GetProfiles();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(profiles.has_value()) << client.LastErrorText().toStdString();
            ASSERT_EQ(profiles->size(), 1);
            EXPECT_EQ(profiles->first().Token, "main");
            continue;
        }
        EXPECT_FALSE(profiles.has_value());
        EXPECT_EQ(client.LastError(), oe_Fault);
        EXPECT_EQ(client.LastErrorText().toStdString(), c.error.toStdString());
        // A finite answer may be sent completely before the client refuses it, so only the endless
        // ones can show a hang-up. The wait is needed because the device's thread records a
        // connection after closing it, possibly later than GetProfiles returns.
        if (c.filler.empty()) continue;
        // The client hung up long before the device had sent its budget.
        ASSERT_TRUE(WaitFor([&] { return !device.Finished().empty(); }));
        EXPECT_TRUE(device.Finished().front().ClientHungUp);
    }
}
