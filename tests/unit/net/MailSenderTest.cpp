// The e-mail sender's message text and the settings it refuses before connecting.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <future>

#include "SilentPeer.h"
#include "Wait.h"
#include "net/MailSender.h"

namespace {

QList<QByteArray> HeaderLines(const QByteArray& message)
{
    return message.left(message.indexOf("\r\n\r\n")).split('\n');
}

// One header, unfolded, without its name.
QByteArray Header(const QByteArray& message, const QByteArray& name)
{
    // Collects the line that starts with the name and the lines after it that begin with a space
    // or tab, which are its folded continuation. Their leading blank is kept, the next ordinary
    // line ends the search, and a header that is not there gives an empty value.
    QByteArray value;
    bool in = false;
    for (QByteArray line : HeaderLines(message)) {
        line.chop(1);  // the CR
        if (in && (line.startsWith(' ') || line.startsWith('\t')))
            value += line;
        else if (in)
            break;
        else if (line.startsWith(name + ": "))
            value = line.mid(name.size() + 2), in = true;
    }
    return value;
}

// The text of a header made of RFC 2047 B words (or plain text).
QString DecodeWords(const QByteArray& value)
{
    // The words are joined as bytes and decoded once at the end, so a character whose bytes fall
    // into two words still comes out whole.
    QByteArray utf8;
    // Folding and the blanks between encoded words are not part of the text, so they are reduced
    // to single separators here.
    const QList<QByteArray> words = value.simplified().split(' ');
    for (const QByteArray& w : words) {
        // The prefix takes 10 characters and the suffix 2: "=?UTF-8?B?QQ==?=" has 16, which leaves
        // the 4 of "QQ==" and decodes to "A". One word of another form returns the whole value as
        // plain text.
        if (w.startsWith("=?UTF-8?B?") && w.endsWith("?="))
            utf8 += QByteArray::fromBase64(w.mid(10, w.size() - 12));
        else
            return QString::fromUtf8(value);
    }
    return QString::fromUtf8(utf8);
}

}  // namespace

// A comma inside quotes does not split, so "Smith, Bob" stays one recipient. Names are dropped in
// favour of the address in angle brackets, and blank pieces between or after commas vanish.
TEST(MailRecipients, SplitsTheCommaSeparatedList)
{
    struct {
        const char* list;
        QStringList addresses;
    } cases[] = {
        {"a@example.org", {"a@example.org"}},
        {" a@example.org , b@example.org ", {"a@example.org", "b@example.org"}},
        {"a@example.org,,  ,b@example.org,", {"a@example.org", "b@example.org"}},
        {"Ann <a@example.org>, \"Smith, Bob\" <b@example.org>", {"a@example.org", "b@example.org"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(MailRecipients(QString::fromUtf8(c.list)), c.addresses) << c.list;
}

TEST(MailMessage, HeadersAndPartsAreLaidOutForEveryReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpeg = dir.filePath(QStringLiteral("Porte d'entrée_alert_000001.jpg"));
    QFile f(jpeg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content has no line break of its own, so the length check below can hold only if the
    // message splits it over many lines.
    f.write(QByteArray(1000, '\xff'));
    // Closed before the message is built, so that the buffered bytes are in the file when it is
    // read.
    f.close();

    TMailMessage m;
    m.FromAddress = QStringLiteral("cam@example.org");
    m.FromName = QStringLiteral("Orvanta");
    m.Recipients = QStringLiteral("a@example.org, b@example.org");
    // Non-ASCII text, a four-byte character and 40 more letters make a subject too long for one
    // line, so it needs both encoding and folding.
    m.Subject = QStringLiteral("ALERTE de la caméra « Porte d'entrée » — 🚨 ") + QString(40, QLatin1Char('x'));
    m.Body = QStringLiteral("05/03/2024 09:07:03 - Un mouvement a été détecté");
    // The second file is not created. It has to be left out of the message and of the attached
    // list without spoiling the rest.
    m.Attachments = {jpeg, dir.filePath(QStringLiteral("gone.jpg"))};
    // A fixed offset of 3600 seconds makes the Date header end in +0100 whatever the machine's own
    // time zone is.
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone(3600));
    QStringList attached;
    // The given boundary makes the separator lines predictable for the checks on the parts.
    const QByteArray text = BuildMimeMessage(m, date, QStringLiteral("=_b"), &attached);

    EXPECT_EQ(attached, QStringList{jpeg});
    EXPECT_FALSE(text.contains("gone.jpg"));
    EXPECT_EQ(text.count("\n"), text.count("\r\n")) << "every line ends in CRLF";
    // Splitting at LF leaves the CR on each line, hence the 1 on top of 78.
    for (const QByteArray& line : text.split('\n')) EXPECT_LE(line.size(), 78 + 1) << line.constData();

    EXPECT_EQ(Header(text, "Date"), "Tue, 05 Mar 2024 09:07:03 +0100");
    EXPECT_EQ(Header(text, "From"), "\"Orvanta\" <cam@example.org>");
    EXPECT_EQ(Header(text, "To"), "a@example.org, b@example.org");
    EXPECT_EQ(Header(text, "MIME-Version"), "1.0");
    EXPECT_TRUE(Header(text, "Message-ID").endsWith("@example.org>"));
    EXPECT_EQ(DecodeWords(Header(text, "Subject")), m.Subject);
    EXPECT_TRUE(Header(text, "Content-Type").startsWith("multipart/mixed;"));
    EXPECT_TRUE(text.endsWith("\r\n--=_b--\r\n"));
    // One separator opens the body and one the single attachment. The closing one has two more
    // hyphens and does not match.
    EXPECT_EQ(text.count("\r\n--=_b\r\n"), 2);

    // A non-ASCII display name is encoded, and a quote in an ASCII one is escaped.
    m.FromName = QStringLiteral("Caméra");
    EXPECT_EQ(DecodeWords(Header(BuildMimeMessage(m, date, QStringLiteral("=_b")), "From").chopped(18)),
              m.FromName);
    m.FromName = QStringLiteral("The \"best\" cam");
    EXPECT_EQ(Header(BuildMimeMessage(m, date, QStringLiteral("=_b")), "From"),
              "\"The \\\"best\\\" cam\" <cam@example.org>");
    // Line breaks in header texts never start a header of their own.
    m.Subject = QStringLiteral("Hello\r\nBcc: x@example.org");
    EXPECT_FALSE(BuildMimeMessage(m, date, QStringLiteral("=_b")).contains("\nBcc:"));
}

// Each case starts from settings that point at a listening peer and spoils one of them, so a
// connection made in spite of it would show in the peer's count.
TEST(MailSend, SettingsThatCannotWorkFailBeforeAnyConnection)
{
    TSilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    const auto server = [&] {
        TMailServer s;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = peer.Port();
        s.Authentication = true;
        s.Username = QStringLiteral("u");
        // A distinctive text, so that the search for it in the error messages cannot hit by
        // chance.
        s.Password = QStringLiteral("Secret#1");
        return s;
    };
    TMailMessage message;
    message.FromAddress = QStringLiteral("cam@example.org");
    message.Recipients = QStringLiteral("a@example.org");
    message.Subject = QStringLiteral("s");
    message.Body = QStringLiteral("b");

    struct {
        const char* what;
        std::function<void(TMailServer&, TMailMessage&)> change;
    } cases[] = {
        {"port above 65535", [](TMailServer& s, TMailMessage&) { s.Port = 70000; }},
        {"port 0", [](TMailServer& s, TMailMessage&) { s.Port = 0; }},
        {"no host", [](TMailServer& s, TMailMessage&) { s.Host.clear(); }},
        {"host with a path", [](TMailServer& s, TMailMessage&) { s.Host = QStringLiteral("127.0.0.1/x"); }},
        {"proxy port above 65535",
         [](TMailServer& s, TMailMessage&) {
             s.ProxyType = 2;
             s.ProxyHost = QStringLiteral("127.0.0.1");
             // The proxy host is filled in, so the port alone is out of range: 65536 is one above
             // the highest TCP port.
             s.ProxyPort = 65536;
         }},
        {"no recipient", [](TMailServer&, TMailMessage& m) { m.Recipients = QStringLiteral(" , "); }},
        {"recipient with a line break",
         [](TMailServer&, TMailMessage& m) { m.Recipients = QStringLiteral("a@example.org\r\nRSET"); }},
        {"sender with a space",
         [](TMailServer&, TMailMessage& m) { m.FromAddress = QStringLiteral("a b@c"); }},
        {"unreadable certificate file",
         [](TMailServer& s, TMailMessage&) { s.ExtraCaFile = QStringLiteral("/nonexistent/ca.pem"); }},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case keep one change from leaking into the next.
        TMailServer s = server();
        TMailMessage m = message;
        c.change(s, m);
        const TMailResult r = SendMail(s, m);
        EXPECT_FALSE(r.Ok) << c.what;
        EXPECT_FALSE(r.Error.isEmpty()) << c.what;
        EXPECT_FALSE(r.Error.contains(s.Password)) << c.what;
    }
    // Counted after the whole loop, so a single connection from one of the cases fails the test.
    EXPECT_EQ(peer.Accepted(), 0);
}

TEST(MailSend, CancelEndsASendThatWaitsForTheServer)
{
    TSilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    TMailServer s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = peer.Port();
    s.ConnectTimeoutMs = 60000;
    s.ReadTimeoutMs = 60000;
    TMailMessage m;
    m.FromAddress = QStringLiteral("cam@example.org");
    m.Recipients = QStringLiteral("a@example.org");
    // The sending thread uses this flag, the server and the message by reference. They are
    // declared before the future, whose destructor waits for the thread, so they outlive the send.
    std::atomic<bool> stop{false};
    auto send = std::async(std::launch::async, [&] { return SendMail(s, m, &stop); });
    // Cancelling only after the peer has accepted makes sure that a transfer under way is stopped,
    // not one that has yet to connect.
    ASSERT_TRUE(WaitFor([&] { return peer.Accepted() > 0; }));
    stop = true;
    // Far below the 60 s limits: the transfer looked at the flag.
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // get would block without limit, so it is called only once the bounded wait has shown the
    // result to be ready.
    const TMailResult r = send.get();
    EXPECT_FALSE(r.Ok);
    // The exact text tells a cancelled send from one that timed out or lost its connection.
    EXPECT_EQ(r.Error, QStringLiteral("cancelled"));
}
