// The e-mail sender against real peers on loopback: our aiosmtpd server plain, with
// implicit TLS and with STARTTLS, with and without AUTH; microsocks (SOCKS 5) and
// danted (SOCKS 4 and 5) in between; what arrives is read back by Python's email
// package. Certificates come from a test CA made here with openssl.

#include "net/MailSender.h"
#include "notify/Email.h"
#include "Wait.h"
#include <QImage>
#include <QTimer>

#include "Peer.h"
#include "SilentPeer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

#include "TestPrograms.h"
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// The submission port rows listen on a loopback address of their own, so that they
// never meet a mail server of the machine on 127.0.0.1:587.
const QString kSubmissionHost = QStringLiteral("127.0.58.7");
// Both passwords are distinctive texts, because the tests search error messages and log lines for
// them.
const QString kSmtpPassword = QStringLiteral("Smtp-Pw-4711");
const QString kProxyPassword = QStringLiteral("Proxy-Pw-0815");

// Gives the full path of a program, or an empty string when it is not found, which the callers
// turn into a skip.
QString Program(const QString& name)
{
    QString p = QStandardPaths::findExecutable(name);
    // Daemons such as danted are installed in the sbin folders, which an ordinary user's PATH
    // often leaves out.
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return p;
}

// The folder, the program paths and the certificates are made once for the suite and kept in
// static members. SetUp then decides for a test whether it can run: a missing program skips it,
// while certificates that could not be made fail it.
class TMailPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes first, because Path and with it MakeCertificates need the folder.
        FDir = std::make_unique<QTemporaryDir>();
        FPython = PythonWithAiosmtpd();
        // Static members keep their values when the suite is repeated in one process, so an
        // earlier list would otherwise grow.
        FMissing.clear();
        if (FPython.isEmpty()) FMissing << QStringLiteral("python3 with aiosmtpd (python3-aiosmtpd)");
        FOpenssl = Program(QStringLiteral("openssl"));
        if (FOpenssl.isEmpty()) FMissing << QStringLiteral("openssl");
        // Without openssl there is nothing to make certificates with; SetUp looks at FMissing
        // before FCertsOk, so the tests are skipped and not failed.
        if (!FMissing.isEmpty()) return;
        FCertsOk = MakeCertificates();
    }
    // Deletes the folder with the keys, the certificates and the stored messages.
    static void TearDownTestSuite() { FDir.reset(); }

    void SetUp() override
    {
        if (!FMissing.isEmpty())
            GTEST_SKIP() << "missing: " << FMissing.join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(FCertsOk) << "openssl could not make the test certificates";
    }

    static QString Path(const QString& name) { return FDir->filePath(name); }

    // A test CA, a server certificate for 127.0.0.1, localhost and the submission
    // address, and one for wrong.example, both signed by the CA.
    static bool MakeCertificates()
    {
        // Elliptic curve keys are quick to make, and -nodes leaves the key files without a
        // passphrase, so that the server can load them unattended.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The CA signs itself. CA:TRUE and keyCertSign allow it to issue the server certificates;
        // without them a verifier would reject the chain. Two days of validity are ample for one
        // run.
        if (!RunProgram(FOpenssl,
                        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), Path(QStringLiteral("ca.key")),
                                        QStringLiteral("-out"), Path(QStringLiteral("ca.pem")),
                                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=Orvanta test CA"), QStringLiteral("-addext"),
                                        QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                        QStringLiteral("-addext"),
                                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
            return false;
        // A client that connects to an IP address looks for an IP entry in the certificate, one
        // that connects to a name looks for a DNS entry, so "good" carries both kinds. "wrong"
        // comes from the same CA, so that the name is the one thing that does not fit.
        const struct {
            const char* name;
            const char* cn;
            QString san;
        } certs[] = {
            {"good", "127.0.0.1", QStringLiteral("IP:127.0.0.1,DNS:localhost,IP:") + kSubmissionHost},
            {"wrong", "wrong.example", QStringLiteral("DNS:wrong.example")},
        };
        // Certificates of one issuer need different serial numbers: good gets 1 and wrong gets 2.
        int serial = 1;
        for (const auto& c : certs) {
            const QString n = QString::fromLatin1(c.name);
            QFile ext(Path(n + QStringLiteral(".ext")));
            if (!ext.open(QIODevice::WriteOnly)) return false;
            // The signing step does not take extensions over from the request by itself, so they
            // are passed in a file. The alternative names have to be in there, as the host check
            // relies on them.
            ext.write("subjectAltName=" + c.san.toLatin1() +
                      "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
            // Closing writes out the buffered text before openssl reads the file.
            ext.close();
            // The first call makes the key and the request, the second signs the request with the
            // CA. The second needs the first one's files, and || leaves it out when the first
            // fails.
            if (!RunProgram(FOpenssl,
                            QStringList{QStringLiteral("req")} + ec +
                                QStringList{QStringLiteral("-keyout"), Path(n + QStringLiteral(".key")),
                                            QStringLiteral("-out"), Path(n + QStringLiteral(".csr")),
                                            QStringLiteral("-subj"),
                                            QStringLiteral("/CN=") + QString::fromLatin1(c.cn)}) ||
                !RunProgram(
                    FOpenssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     Path(n + QStringLiteral(".csr")), QStringLiteral("-CA"), Path(QStringLiteral("ca.pem")),
                     QStringLiteral("-CAkey"), Path(QStringLiteral("ca.key")), QStringLiteral("-set_serial"),
                     QString::number(serial++), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-out"), Path(n + QStringLiteral(".pem")), QStringLiteral("-extfile"),
                     Path(n + QStringLiteral(".ext"))}))
                return false;
        }
        return true;
    }

    // Held by pointer so that TearDownTestSuite can delete the folder at a chosen moment, before
    // the statics go at exit.
    static inline std::unique_ptr<QTemporaryDir> FDir;
    static inline QString FPython, FOpenssl;
    static inline QStringList FMissing;
    static inline bool FCertsOk = false;
};

// The defaults describe a plain server without log-in on a port of its own, so a row names just
// what differs. An empty {} is that plain server.
struct TSmtpPeer {
    const char* Tls = "none";  // none, implicit, starttls
    // The base name of a .pem and .key pair from MakeCertificates.
    const char* Certificate = "good";
    bool Auth = false;  // requires AUTH as "cam" / kSmtpPassword
    // Passed to the server when Auth is set; otherwise it has no effect.
    const char* Mechanisms = "LOGIN,PLAIN";
    bool Submission = false;  // on kSubmissionHost:587
};

struct TProxy {
    const char* Program = nullptr;  // nullptr (direct), "microsocks" or "danted"
    // Goes into TMailServer::ProxyType as it is; the rows use 1 with SOCKS 4 and 2 with SOCKS 5.
    int Type = 0;
    bool Login = false;  // microsocks wants user "cam-proxy" / kProxyPassword
};

// What the client is told, kept apart from what the server really does, so that a row can set the
// two against each other: a wrong password, a CA it does not know, encryption the server does not
// offer.
struct TClient {
    // 0 is an unencrypted connection. The rows use 1 and 2 with implicit TLS as well as with
    // STARTTLS; nothing but the port tells the client which of the two is wanted.
    int Security = 0;
    bool Auth = false;
    bool RightPassword = true;
    bool TrustTestCa = true;
    bool RightProxyPassword = true;
    // Not used in submission rows, where kSubmissionHost takes its place.
    const char* Host = "127.0.0.1";
};

// Has the Python script parse a stored message and returns its findings. base is the path of the
// message without its extension. A script that fails or prints something other than a JSON object
// gives an empty object, whose fields then fail the comparisons.
QJsonObject ReadMessage(const QString& python, const QString& base)
{
    QByteArray out;
    if (!RunProgram(python, {SourceDir() + QStringLiteral("/tests/integration/mail/read_message.py"), base},
                    &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

// Hex digest of a file, to compare with the one the script computes from the decoded attachment.
// An unreadable file gives an empty digest, which equals no real one.
QByteArray Sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

}  // namespace

// Runs one message through a table of connections. For a row it starts a server and, if named, a
// proxy, builds the client's settings, sends, and compares the outcome with ok. Rows that should
// succeed go on to a check of the stored message field by field.
TEST_F(TMailPeers, SendsOverEveryConnectionKindAndRefusesWhatItMust)
{
    const QString microsocks = Program(QStringLiteral("microsocks"));
    const QString danted = Program(QStringLiteral("danted"));
    // Skips the test as a whole, not just the proxy rows, so a passing run means that the proxies
    // were covered.
    if (microsocks.isEmpty() || danted.isEmpty())
        GTEST_SKIP() << "missing: " << (microsocks.isEmpty() ? "microsocks " : "")
                     << (danted.isEmpty() ? "danted (dante-server)" : "");

    // The message of an alarm with two snapshots, to two recipients.
    const QString entree = Path(QStringLiteral("Entrée_alert_000001.jpg"));
    const QString garage = Path(QStringLiteral("Garage_alert_000002.jpg"));
    for (const QString& file : {entree, garage}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Random bytes contain values that mail cannot carry without an encoding. The sizes leave
        // different remainders when divided by three, 2 for 5000 and 1 for 3001, so both forms of
        // base64 padding occur.
        QByteArray bytes(file == entree ? 5000 : 3001, Qt::Uninitialized);
        for (char& b : bytes) b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        f.write(bytes);
    }
    TMailMessage message;
    message.FromAddress = QStringLiteral("cam@example.org");
    // The accents here and the dash in the subject are outside ASCII, so the headers need
    // encoding; the script's decoded values are compared with these strings below.
    message.FromName = QStringLiteral("Orvanta Caméra");
    // One recipient is a bare address and one has a display name; the envelope must end up with
    // the addresses alone.
    message.Recipients = QStringLiteral("first@example.org, Second <second@example.org>");
    message.Subject = QStringLiteral("ALERT from Orvanta – Entrée");
    message.Body = QStringLiteral("21/12/2024 14:38:00 - A movement has been detected by camera Entrée");
    message.Attachments = {entree, garage};

    // The columns are the row's name, the server, the proxy, the client and whether the send must
    // succeed. The failing rows cover a wrong or absent log-in, STARTTLS that is not offered, a
    // certificate with the wrong name or an unknown CA, and a wrong proxy password.
    const struct {
        const char* name;
        TSmtpPeer smtp;
        TProxy proxy;
        TClient client;
        bool ok;
    } rows[] = {
        {"plain", {}, {}, {}, true},
        {"plain, AUTH LOGIN", {.Auth = true, .Mechanisms = "LOGIN"}, {}, {.Auth = true}, true},
        {"plain, AUTH PLAIN with a wrong password",
         {.Auth = true, .Mechanisms = "PLAIN"},
         {},
         {.Auth = true, .RightPassword = false},
         false},
        {"AUTH required, none given", {.Auth = true}, {}, {}, false},
        {"implicit TLS, AUTH PLAIN",
         {.Tls = "implicit", .Auth = true, .Mechanisms = "PLAIN"},
         {},
         {.Security = 2, .Auth = true},
         true},
        {"implicit TLS to localhost", {.Tls = "implicit"}, {}, {.Security = 1, .Host = "localhost"}, true},
        {"STARTTLS on 587, AUTH LOGIN",
         {.Tls = "starttls", .Auth = true, .Mechanisms = "LOGIN", .Submission = true},
         {},
         {.Security = 1, .Auth = true},
         true},
        {"587 without STARTTLS offered", {.Submission = true}, {}, {.Security = 2}, false},
        {"certificate for another name",
         {.Tls = "implicit", .Certificate = "wrong"},
         {},
         {.Security = 1},
         false},
        {"certificate of a CA not trusted",
         {.Tls = "implicit"},
         {},
         {.Security = 1, .TrustTestCa = false},
         false},
        {"SOCKS 4 (danted), plain", {}, {.Program = "danted", .Type = 1}, {}, true},
        {"SOCKS 4 (danted), implicit TLS",
         {.Tls = "implicit"},
         {.Program = "danted", .Type = 1},
         {.Security = 1},
         true},
        {"SOCKS 5 (danted), STARTTLS on 587",
         {.Tls = "starttls", .Submission = true},
         {.Program = "danted", .Type = 2},
         {.Security = 2},
         true},
        {"SOCKS 5 (microsocks), plain", {}, {.Program = "microsocks", .Type = 2}, {}, true},
        {"SOCKS 5 (microsocks) with log-in, implicit TLS, AUTH",
         {.Tls = "implicit", .Auth = true},
         {.Program = "microsocks", .Type = 2, .Login = true},
         {.Security = 2, .Auth = true},
         true},
        {"SOCKS 5 (microsocks) with a wrong proxy password",
         {},
         {.Program = "microsocks", .Type = 2, .Login = true},
         {.RightProxyPassword = false},
         false},
    };

    // Matters twice below: for binding port 587 and for the user danted is to run as.
    const bool root = geteuid() == 0;
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The row number is raised here, so it counts from 1 and also names danted's files further
        // down. A folder per row lets the stored messages be counted without those of earlier
        // rows.
        const QString out = Path(QStringLiteral("out%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(out));

        // The certificate is passed in plain rows too; --tls decides whether the server uses it.
        QStringList smtpArgs = {Fixture(QStringLiteral("smtp_server.py")),
                                QStringLiteral("--tls"),
                                QString::fromLatin1(r.smtp.Tls),
                                QStringLiteral("--cert"),
                                Path(QString::fromLatin1(r.smtp.Certificate) + QStringLiteral(".pem")),
                                QStringLiteral("--key"),
                                Path(QString::fromLatin1(r.smtp.Certificate) + QStringLiteral(".key")),
                                QStringLiteral("--out"),
                                out,
                                QStringLiteral("--lifetime"),
                                QStringLiteral("60")};
        // Without a user the server asks for no log-in.
        if (r.smtp.Auth)
            smtpArgs << QStringLiteral("--user") << QStringLiteral("cam") << QStringLiteral("--password")
                     << kSmtpPassword << QStringLiteral("--mechanisms")
                     << QString::fromLatin1(r.smtp.Mechanisms);
        if (r.smtp.Submission)
            smtpArgs << QStringLiteral("--host") << kSubmissionHost << QStringLiteral("--port")
                     << QStringLiteral("587");
        TPeer smtp;
        // A start that fails is excused in one case: a submission row without root. As root, or on
        // any other port, one of the two assertions below fails the test.
        if (!smtp.Start(FPython, smtpArgs)) {
            // Port 587 is below 1024: only root (or a lowered ip_unprivileged_port_start) binds it.
            ASSERT_FALSE(root && r.smtp.Submission)
                << "the SMTP server did not start on " << kSubmissionHost.toStdString();
            ASSERT_TRUE(r.smtp.Submission) << "the SMTP server did not start";
            std::cout << "row \"" << r.name << "\" left out: binding port 587 needs root\n";
            // The row is left out with a note in the output, and the remaining rows still run.
            continue;
        }

        TPeer proxy;
        // Going through QByteArray compares the text and not the pointers; the null check before
        // it sorts out the direct rows.
        if (r.proxy.Program && QByteArray(r.proxy.Program) == "microsocks") {
            ASSERT_TRUE(proxy.StartListening(microsocks, [&](int port) {
                QStringList a = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                 QString::number(port),
                                 // Outgoing connections from an address of their own (the server
                                 // sees the proxy was used), on loopback: they reach nothing else.
                                 QStringLiteral("-b"), QStringLiteral("127.0.0.3")};
                // Without a user and password microsocks lets clients in without log-in.
                if (r.proxy.Login)
                    a << QStringLiteral("-u") << QStringLiteral("cam-proxy") << QStringLiteral("-P")
                      << kProxyPassword;
                return a;
            }));
        } else if (r.proxy.Program) {
            QFile templ(Fixture(QStringLiteral("socks/danted.conf")));
            ASSERT_TRUE(templ.open(QIODevice::ReadOnly));
            // Read once and kept unchanged: the lambda fills in a copy, so its placeholders are
            // still there if it is called again with another port.
            const QByteArray conf = templ.readAll();
            const QString confFile = Path(QStringLiteral("danted%1.conf").arg(row));
            // The port is known when the lambda runs and not before, so the configuration file is
            // written there.
            ASSERT_TRUE(proxy.StartListening(danted, [&](int port) {
                QByteArray c = conf;
                c.replace("@LOG@", Path(QStringLiteral("danted%1.log").arg(row)).toUtf8());
                c.replace("@PORT@", QByteArray::number(port));
                // As root, danted is given an account to drop to; otherwise it stays the user it
                // was started as and the line is left empty.
                c.replace("@USERS@", root ? "user.unprivileged: nobody" : "");
                QFile f(confFile);
                // ASSERT_TRUE cannot be used in a lambda that returns a value, so a file that
                // cannot be opened is not reported at this point.
                if (f.open(QIODevice::WriteOnly)) f.write(c);
                return QStringList{QStringLiteral("-f"), confFile, QStringLiteral("-p"),
                                   Path(QStringLiteral("danted%1.pid").arg(row))};
            }));
        }

        TMailServer server;
        server.Host = QString::fromLatin1(r.client.Host);
        // Read after the start, as the server's port is not fixed except in submission rows.
        server.Port = smtp.Port;
        if (r.smtp.Submission) server.Host = kSubmissionHost;
        server.Security = r.client.Security;
        server.Authentication = r.client.Auth;
        // Set in rows without log-in as well, where Authentication is false and must keep it from
        // being used.
        server.Username = QStringLiteral("cam");
        // The wrong password is the right one with a letter added, so an error text quoting it
        // would be caught by the search for either.
        server.Password = r.client.RightPassword ? kSmtpPassword : kSmtpPassword + QStringLiteral("x");
        // Without this file the client has no reason to accept the test CA, which is what the row
        // with the untrusted CA is about.
        if (r.client.TrustTestCa) server.ExtraCaFile = Path(QStringLiteral("ca.pem"));
        if (r.proxy.Program) {
            server.ProxyType = r.proxy.Type;
            server.ProxyHost = QStringLiteral("127.0.0.1");
            server.ProxyPort = proxy.Port;
            // Follows the proxy's own setting: the danted rows and the open microsocks row send no
            // log-in, although a name and a password are filled in.
            server.ProxyAuthentication = r.proxy.Login;
            server.ProxyUsername = QStringLiteral("cam-proxy");
            server.ProxyPassword =
                r.client.RightProxyPassword ? kProxyPassword : QStringLiteral("Wrong-Proxy-Pw");
        }
        // Blocks until the send has ended one way or the other.
        const TMailResult result = SendMail(server, message);

        EXPECT_EQ(result.Ok, r.ok) << result.Error.toStdString();
        // A success with an error text fails here, and so does a failure without a reason.
        EXPECT_EQ(result.Error.isEmpty(), r.ok) << result.Error.toStdString();
        // Every string contains the empty one, so an empty password has to be left out of the
        // search; in direct rows ProxyPassword is not filled in.
        for (const QString& secret : {kSmtpPassword, kProxyPassword, server.Password, server.ProxyPassword})
            EXPECT_FALSE(!secret.isEmpty() && result.Error.contains(secret)) << result.Error.toStdString();

        const QStringList stored = QDir(out).entryList({QStringLiteral("*.eml")}, QDir::Files);
        // A refused send must not have left a message with the server, even when the client
        // reports the failure correctly.
        EXPECT_EQ(stored.size(), r.ok ? 1 : 0);
        // Refused rows are finished here. The second condition avoids reading a message that the
        // check above has just found missing.
        if (!r.ok || stored.size() != 1) continue;

        const QJsonObject m = ReadMessage(FPython, out + QStringLiteral("/1"));
        ASSERT_FALSE(m.isEmpty()) << "read_message.py failed";
        // The address the server saw the connection come from. It differs between a direct
        // connection, microsocks and danted, so a client that quietly went around its proxy would
        // be noticed.
        const char* via = !r.proxy.Program                              ? "127.0.0.1"
                          : QByteArray(r.proxy.Program) == "microsocks" ? "127.0.0.3"
                                                                        : "127.0.0.4";
        EXPECT_EQ(m[QLatin1String("peer")].toString(), QString::fromLatin1(via));
        EXPECT_EQ(m[QLatin1String("envelope_from")].toString(), message.FromAddress);
        // The display name of the second recipient is gone from the envelope, and the order is
        // kept.
        EXPECT_EQ(m[QLatin1String("envelope_rcpt")].toArray(),
                  QJsonArray({QStringLiteral("first@example.org"), QStringLiteral("second@example.org")}));
        EXPECT_EQ(m[QLatin1String("content_type")].toString(), QStringLiteral("multipart/mixed"));
        EXPECT_EQ(m[QLatin1String("mime_version")].toString(), QStringLiteral("1.0"));
        EXPECT_EQ(m[QLatin1String("subject")].toString(), message.Subject);
        EXPECT_EQ(m[QLatin1String("from_name")].toString(), message.FromName);
        EXPECT_EQ(m[QLatin1String("from_address")].toString(), message.FromAddress);
        EXPECT_EQ(m[QLatin1String("to")].toArray(),
                  QJsonArray({QStringLiteral("first@example.org"), QStringLiteral("second@example.org")}));
        // The part after the @ is the domain of the sender's address.
        EXPECT_TRUE(m[QLatin1String("message_id")].toString().endsWith(QLatin1String("@example.org>")));
        EXPECT_FALSE(m[QLatin1String("date")].toString().isEmpty());
        // Lines in mail end in CR LF; a lone LF must not get through.
        EXPECT_FALSE(m[QLatin1String("bare_lf")].toBool());
        // The length the mail format recommends as the maximum for a line, without its CR LF. Long
        // base64 texts and encoded headers have to be folded to keep to it.
        EXPECT_LE(m[QLatin1String("longest_line")].toInt(), 78);
        EXPECT_EQ(m[QLatin1String("defects")].toInt(), 0);

        const QJsonArray parts = m[QLatin1String("parts")].toArray();
        // The text and two attachments. The count is asserted because the parts are read by index
        // below.
        ASSERT_EQ(parts.size(), 3);
        const QJsonObject text = parts[0].toObject();
        EXPECT_EQ(text[QLatin1String("content_type")].toString(), QStringLiteral("text/html"));
        EXPECT_EQ(text[QLatin1String("charset")].toString(), QStringLiteral("utf-8"));
        EXPECT_EQ(text[QLatin1String("encoding")].toString(), QStringLiteral("base64"));
        // The decoded text must equal the body given to SendMail, accents included.
        EXPECT_EQ(text[QLatin1String("text")].toString(), message.Body);
        for (int i = 0; i < 2; ++i) {
            // Part 0 is the text, so attachment i is part i + 1, in the order of
            // message.Attachments.
            const QJsonObject file = parts[i + 1].toObject();
            EXPECT_EQ(file[QLatin1String("disposition")].toString(), QStringLiteral("attachment"));
            EXPECT_EQ(file[QLatin1String("encoding")].toString(), QStringLiteral("base64"));
            // The name arrives without its folder, and the accent in the first one has to survive
            // the encoding.
            EXPECT_EQ(file[QLatin1String("filename")].toString(),
                      QFileInfo(message.Attachments[i]).fileName());
            EXPECT_EQ(file[QLatin1String("sha256")].toString().toLatin1(), Sha256(message.Attachments[i]));
        }
    }
}

// Servers that say nothing, or stop answering half-way: the send ends on its limits,
// with a reason. Only the read limit is short in the stalled rows, so that it is the one
// that ends them (libcurl's own wait for an answer is 120 s); the 30 s bound only keeps a
// broken limit from holding the test.
TEST_F(TMailPeers, PeersThatStopAnsweringEndOnTheTimeLimits)
{
    TMailMessage message;
    message.FromAddress = QStringLiteral("cam@example.org");
    message.Recipients = QStringLiteral("first@example.org");
    message.Body = QStringLiteral("b");
    // The silent rows have both limits at 1500 ms. The stalled ones raise the connect limit to
    // 60000 ms, beyond the 30 s bound, so a send that ended on it would fail the test.
    const struct {
        const char* name;
        const char* stall;  // nullptr: a port that accepts and never says a word
        int security;
        int connectTimeoutMs;
    } rows[] = {
        {"silent port, plain", nullptr, 0, 1500},
        {"silent port, implicit TLS", nullptr, 1, 1500},
        {"no answer to EHLO", "ehlo", 0, 60000},
        {"no answer after the data", "data", 0, 60000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TSilentPeer silent;
        TPeer smtp;
        // Rows without a stall keep this port; the others replace it with that of the real server.
        int port = silent.Port();
        if (r.stall) {
            const QString out = Path(QStringLiteral("stall-") + QString::fromLatin1(r.stall));
            ASSERT_TRUE(QDir().mkpath(out));
            ASSERT_TRUE(
                smtp.Start(FPython, {Fixture(QStringLiteral("smtp_server.py")), QStringLiteral("--stall"),
                                     QString::fromLatin1(r.stall), QStringLiteral("--out"), out}));
            port = smtp.Port;
        }
        ASSERT_NE(port, 0);
        TMailServer server;
        server.Host = QStringLiteral("127.0.0.1");
        server.Port = port;
        server.Security = r.security;
        server.ExtraCaFile = Path(QStringLiteral("ca.pem"));
        // With a log-in configured there is a password that could slip into the error text, which
        // gives the check at the end its meaning.
        server.Authentication = true;
        server.Username = QStringLiteral("cam");
        server.Password = kSmtpPassword;
        server.ConnectTimeoutMs = r.connectTimeoutMs;
        server.ReadTimeoutMs = 1500;
        // Sent from another thread so that the wait can be bounded. The future's destructor waits
        // for that thread, so the variables captured by reference stay alive even when the
        // assertion below leaves the test early.
        auto send = std::async(std::launch::async, [&] { return SendMail(server, message); });
        ASSERT_EQ(send.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const TMailResult result = send.get();
        EXPECT_FALSE(result.Ok);
        EXPECT_FALSE(result.Error.isEmpty());
        EXPECT_FALSE(result.Error.contains(kSmtpPassword));
        if (!r.stall) {
            // Shows that the client did reach the silent port, and that it did not try a second
            // time.
            EXPECT_EQ(silent.Accepted(), 1);
        }
    }
}

namespace {
// Every line the program logs while a test runs (Qt's message handler).
QStringList* gLogged = nullptr;
// qInstallMessageHandler takes a plain function, which cannot capture anything, so the list is
// reached through gLogged. The text is kept and not passed on to the previous handler.
void KeepLogLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (gLogged) *gLogged << text;
}
}  // namespace

// The cameras' e-mail alerts through the shared sender to a real server that wants
// a log-in: the alarm's new snapshots newest first, each the JPEG on disk; a snapshot
// e-mail without a new file; a server that never answers ends in the one failure
// line after the time limits while the main thread keeps turning; and no password
// in any line logged meanwhile.
TEST_F(TMailPeers, CameraEmailsArriveAsTheirFilesAndASilentServerFailsWithOneLine)
{
    QStringList logged;
    gLogged = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(KeepLogLine);
    // Puts the handler back however the test ends, a failed ASSERT included. Declared after logged
    // and before the server and the notifier, it is destroyed after those two, so lines they log
    // while going away are still caught, and the list outlives the pointer to it.
    struct TRestore {
        QtMessageHandler Previous;
        ~TRestore()
        {
            qInstallMessageHandler(Previous);
            gLogged = nullptr;
        }
    } restore{previous};

    const QString out = Path(QStringLiteral("camera-out"));
    ASSERT_TRUE(QDir().mkpath(out));
    TPeer smtp;
    ASSERT_TRUE(smtp.Start(
        FPython,
        {Fixture(QStringLiteral("smtp_server.py")), QStringLiteral("--tls"), QStringLiteral("implicit"),
         QStringLiteral("--cert"), Path("good.pem"), QStringLiteral("--key"), Path("good.key"),
         QStringLiteral("--out"), out, QStringLiteral("--user"), QStringLiteral("cam"),
         QStringLiteral("--password"), kSmtpPassword, QStringLiteral("--lifetime"), QStringLiteral("120")}));

    TAppContext app;
    app.Branding.AppTitle = QStringLiteral("Orvanta");
    // What the program tells its user, kept apart from the log lines in logged.
    QStringList lines;
    app.MessageSink = [&](const QString& t) { lines << t; };
    const QString folder = Path(QStringLiteral("garage"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TEmailNotifier email(app);
    email.ExtraCaFile = Path(QStringLiteral("ca.pem"));
    // Stands in for the program's own listing of a camera's snapshots: the folder's files sorted
    // by name. The numbers in the names are padded with zeros, so this order is from oldest to
    // newest.
    email.UpdateListOfAvailableSnaphots = [&](TCamera&, QStringList& list) {
        list.clear();
        for (const QString& n : QDir(folder).entryList({"Garage_*.jpg"}, QDir::Files, QDir::Name))
            list << folder + QLatin1Char('/') + n;
    };
    TCamera& cam = *app.CameraList.AddNew();
    cam.CustomTitle = QStringLiteral("Garage");
    cam.notification_SendToEmail = true;
    cam.notification_AttachSnapshotsToEmail = true;
    cam.recording_TakeSnapshots = true;
    cam.notification_SMTPFrom = QStringLiteral("cam@example.org");
    cam.notification_SMTPRecipient = QStringLiteral("first@example.org, second@example.org");
    cam.notification_SMTPHost = QStringLiteral("127.0.0.1");
    cam.notification_SMTPPort = smtp.Port;
    cam.notification_SMTPSecurity = 2;
    cam.notification_SMTPAuthentication = true;
    cam.notification_SMTPUsername = QStringLiteral("cam");
    cam.notification_SMTPPassword = kSmtpPassword;
    cam.Email_Timer = std::make_unique<TCameraTimer>(2300, false);
    // The snapshots that were there before the alarm. The e-mail must attach the files that are
    // missing from this list.
    cam.Email_InitialListOfSnapshots = std::make_unique<QStringList>();
    // The number is padded to six digits: 2 gives Garage_alert_000002.jpg.
    const auto jpeg = [&](int n, Qt::GlobalColor colour) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        const QString file = folder + QStringLiteral("/Garage_alert_%1.jpg").arg(n, 6, 10, QLatin1Char('0'));
        EXPECT_TRUE(picture.save(file, "JPEG"));
        return file;
    };
    jpeg(1, Qt::red);  // before the alarm
    // Filled after the first picture and before the other two, so the first counts as old and must
    // not be attached.
    email.UpdateListOfAvailableSnaphots(cam, *cam.Email_InitialListOfSnapshots);
    const QString second = jpeg(2, Qt::green), third = jpeg(3, Qt::blue);

    // Called directly with the camera's timer, so the test does not wait for it to run out.
    email.EmailOnTimer(cam, cam.Email_Timer.get());
    // The send goes on after the call has returned; WaitFor turns the event loop until it is done.
    ASSERT_TRUE(WaitFor([&] { return !email.Busy(); }, 30000));
    EXPECT_TRUE(lines.isEmpty())
        << lines.join('\n').toStdString();  // an alarm e-mail says nothing on success
    QJsonObject m = ReadMessage(FPython, out + QStringLiteral("/1"));
    EXPECT_EQ(m["envelope_rcpt"].toArray().size(), 2);
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("ALERT from Orvanta"));
    QJsonArray parts = m["parts"].toArray();
    // The text and pictures 3 and 2; a fourth part would mean that the picture from before the
    // alarm went along.
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject body = parts[0].toObject();
    EXPECT_EQ(body["content_type"].toString(), QStringLiteral("text/html"));
    EXPECT_EQ(body["charset"].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(body["encoding"].toString(), QStringLiteral("base64"));
    // Just the end is compared, as text that varies precedes it.
    EXPECT_TRUE(
        body["text"].toString().endsWith(QStringLiteral(" - A movement has been detected by camera Garage")));
    // Newest first, the reverse of the order in which the listing gives them.
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("Garage_alert_000003.jpg"));
    EXPECT_EQ(parts[1].toObject()["sha256"].toString().toLatin1(), Sha256(third));
    EXPECT_EQ(parts[2].toObject()["filename"].toString(), QStringLiteral("Garage_alert_000002.jpg"));
    EXPECT_EQ(parts[2].toObject()["sha256"].toString().toLatin1(), Sha256(second));

    // The snapshot command's e-mail when the capture made no new file.
    email.UpdateListOfAvailableSnaphots(cam, *cam.Email_InitialListOfSnapshots);
    // The list was refilled just before, so it holds all three pictures and none counts as new.
    // SendEmail still returns true, because an e-mail goes out to say so.
    ASSERT_TRUE(email.SendEmail(cam, etSnapshot));
    ASSERT_TRUE(WaitFor([&] { return !email.Busy(); }, 30000));
    // The user is told the same thing that the e-mail says.
    EXPECT_EQ(lines, QStringList{"Orvanta was not able to make a snapshot with camera Garage"});
    // The second message this server has stored.
    m = ReadMessage(FPython, out + QStringLiteral("/2"));
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("Snapshot from Orvanta"));
    parts = m["parts"].toArray();
    // The text alone, with no old picture attached in place of the missing one.
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(parts[0].toObject()["text"].toString().endsWith(
        QStringLiteral(" - Orvanta was not able to make a snapshot with camera Garage")));

    // A server that accepts and never answers: the one failure line after the time
    // limits, and the main thread turns all the while.
    TSilentPeer silent;
    cam.notification_SMTPPort = silent.Port();
    // Without encryption, so that the silence meets the mail conversation itself and not a TLS
    // handshake.
    cam.notification_SMTPSecurity = 0;
    // Drops the line of the snapshot e-mail, so that the comparison below sees this send alone.
    lines.clear();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    // The timer belongs to the main thread and fires while its event loop turns; a send that
    // blocked that thread would stop the count.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    ASSERT_TRUE(email.SendEmail(cam, etAlert));
    ASSERT_TRUE(WaitFor([&] { return !email.Busy(); }, 60000));
    EXPECT_EQ(lines, QStringList{"ERROR: Could not send email to first@example.org, second@example.org"});
    // More than 20 ticks of 50 ms mean over a second of turning.
    EXPECT_GT(ticks, 20);  // the limits are seconds long; the timer fired throughout

    // logged covers the whole test. lines holds what came after the clear; the earlier user
    // messages were compared word for word above.
    for (const QString& line : logged + lines) {
        EXPECT_FALSE(line.contains(kSmtpPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(kProxyPassword)) << line.toStdString();
    }
}
