// SendSMS and GetSMS through the built libsmsengine.so against our HTTPS gateway
// (tests/fixtures/sms_gateway.py) on loopback, with a certificate of a test CA made here
// with openssl. Every buffer is followed by guard units that must stay untouched.

#include "media/StreamSource.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"
#include "notify/Email.h"
#include "notify/Sms.h"
#include "notify/SmsCommander.h"
#include "Wait.h"
#include <QTimer>
#include <QFileInfo>
#include "smsengine/SmsEngine.h"

#include "Peer.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>

#include "TestCertificates.h"
#include <memory>
#include <vector>

namespace {

const QString kUser = QStringLiteral("orvanta-test");
const QString kKey = QStringLiteral("Tm-Key-8d1f0c77");
const QString kPhone = QStringLiteral("+4915112345678");

std::u16string U16(const QString& s)
{
    return s.toStdU16String();
}

// A caller's buffer: Size units filled with blanks as the callers do, then guard units.
class TBuffer {
public:
    // The size may be zero or negative, as some tests pass such values on. It is clamped for the
    // allocation, since a negative number turned into size_t would be huge, while Size keeps the
    // value given.
    explicit TBuffer(int size) : Size(size), FData(size_t(std::max(size, 0)) + kGuard, kSentinel)
    {
        std::fill(FData.begin(), FData.begin() + std::max(size, 0), u' ');
    }
    char16_t* Data() { return FData.data(); }
    // True while none of the units behind the caller's Size was written, which is how an overrun
    // by even one unit is noticed.
    bool GuardIntact() const
    {
        return std::all_of(FData.end() - kGuard, FData.end(), [](char16_t c) { return c == kSentinel; });
    }
    // Stricter than GuardIntact: the blanks must still be there too, so even a lone terminator
    // counts as a write.
    bool Untouched() const
    {
        return GuardIntact() &&
               std::all_of(FData.begin(), FData.end() - kGuard, [](char16_t c) { return c == u' '; });
    }
    // The text up to the terminator; a buffer without one inside Size gives a null QString.
    QString Text() const
    {
        // The search ends at Size and does not run on into the guard, so a missing terminator is
        // reported instead of being hidden by what follows.
        for (int i = 0; i < Size; ++i)
            if (FData[size_t(i)] == u'\0') return QString::fromUtf16(FData.data(), i);
        return QString();
    }
    const int Size;

private:
    static constexpr size_t kGuard = 16;
    // A Unicode noncharacter, which ordinary message text does not contain, so a stray write
    // cannot easily look like the guard.
    static constexpr char16_t kSentinel = 0xFDD0;
    std::vector<char16_t> FData;
};

int Send(TBuffer& error, const QString& key = kKey,
         const QString& text = QStringLiteral("Motion on camera 1"))
{
    // The converted strings are temporaries that live until the end of this full expression, so
    // their pointers are valid during the call but must not be kept beyond it.
    return SendSMS(U16(kUser).c_str(), U16(key).c_str(), U16(kPhone).c_str(), U16(text).c_str(), error.Data(),
                   error.Size);
}

int Get(TBuffer& buffer, const QString& key = kKey)
{
    return GetSMS(U16(kUser).c_str(), U16(key).c_str(), buffer.Data(), buffer.Size);
}

struct TInbound {
    QString Text, Sender, Time;
};

// The messages of a GetSMS buffer; false when it is not whole messages.
bool Messages(const QString& buffer, std::vector<TInbound>& out)
{
    // An empty buffer is a valid answer with no messages. Otherwise the closing separator is cut
    // off before splitting, as it would add an empty piece: "a{#}b{#}c{#}" becomes three fields,
    // one message. A count that is not a multiple of three means that a message was cut.
    if (buffer.isEmpty()) return true;
    if (!buffer.endsWith(QStringLiteral("{#}"))) return false;
    const QStringList f = buffer.left(buffer.size() - 3).split(QStringLiteral("{#}"));
    if (f.size() % 3 != 0) return false;
    for (qsizetype i = 0; i < f.size(); i += 3) out.push_back({f[i], f[i + 1], f[i + 2]});
    return true;
}

void WriteSetting(const QString& name, const QString& value)
{
    // A null value removes the setting, whereas an empty but non-null one would be written. The
    // ASSERT leaves just this function; the calling test goes on with the failure recorded.
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Dravik"), true));
    if (value.isNull())
        registry.DeleteValue(name);
    else
        registry.WriteString(name, value);
}

class TSmsEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the suite: making certificates is slow, and the tests can share them
        // because they just read them. The results are kept in flags, as the skip or failure is
        // declared per test in SetUp.
        FDir = std::make_unique<QTemporaryDir>();
        FOpenssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // The system's Python is preferred; the search path is tried just when /usr/bin has none.
        FPython = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (FPython.isEmpty()) FPython = QStandardPaths::findExecutable(QStringLiteral("python3"));
        FCertsOk = !FOpenssl.isEmpty() && MakeCertificates();
    }
    // Removes the certificate folder at the end of the suite instead of leaving it to the
    // destruction of statics at program exit.
    static void TearDownTestSuite() { FDir.reset(); }

    void SetUp() override
    {
        // Missing tools skip the test, whereas tools that are present but fail to make the
        // certificates are an error.
        if (FOpenssl.isEmpty() || FPython.isEmpty()) GTEST_SKIP() << "needs openssl and python3";
        ASSERT_TRUE(FCertsOk) << "openssl could not make the test certificates";
        // Each test gets its own gateway process and records folder, so the requests and held
        // messages of one test cannot reach the next.
        FRecords = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(FGateway.Start(
            FPython,
            {Fixture(QStringLiteral("sms_gateway.py")), QStringLiteral("--cert"), Path("server.pem"),
             QStringLiteral("--key"), Path("server.key"), QStringLiteral("--records"), FRecords->path(),
             QStringLiteral("--username"), kUser, QStringLiteral("--api-key"), kKey}));
        // Written after Start, because the port is known just then.
        WriteSetting(QStringLiteral("sms_GatewayURL"),
                     QStringLiteral("https://127.0.0.1:%1").arg(FGateway.Port));
        // These settings outlive a test, so they are set anew each time: one test removes the CA
        // file and others shorten the time limit. The null text below deletes the limit, which
        // puts the library back on its default.
        WriteSetting(QStringLiteral("sms_CAFile"), Path("ca.pem"));
        WriteSetting(QStringLiteral("sms_TimeoutMs"), QString());
    }

    static QString Path(const char* name) { return FDir->filePath(QString::fromLatin1(name)); }

    static bool MakeCertificates() { return MakeTestCertificates(FDir->path(), FOpenssl); }

    // A test-only request to the gateway; the answer's JSON.
    QJsonDocument Control(const char* method, const char* path, const QByteArray& body = QByteArray())
    {
        // The handle is freed on each way out by the deleter.
        std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
        QByteArray answer;
        const QByteArray url = QStringLiteral("https://127.0.0.1:%1%2").arg(FGateway.Port).arg(path).toUtf8();
        const QByteArray ca = Path("ca.pem").toUtf8();
        // libcurl copies texts such as the URL and the CA path, but not the POST body below. That
        // one must stay alive until the transfer is done, which it does as the caller's argument.
        curl_easy_setopt(c.get(), CURLOPT_URL, url.constData());
        curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(c.get(), CURLOPT_PROXY, "");
        // curl_easy_setopt takes variable arguments, so numbers must be passed as long; a plain
        // int could be read wrongly. The same holds for the body size below.
        curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 10000L);
        if (qstrcmp(method, "POST") == 0) {
            curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.constData());
            // With the size given, libcurl does not measure the body by looking for a zero byte.
            curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, long(body.size()));
        }
        curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &answer);
        // The plus sign turns the lambda into a plain function pointer, which is what libcurl
        // reads from the variable arguments; a lambda object would not do.
        curl_easy_setopt(
            c.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                static_cast<QByteArray*>(u)->append(d, qsizetype(s * n));
                // Any other number than the bytes received would make libcurl abort the transfer.
                return s * n;
            });
        // Checks the transfer alone; an HTTP error status still counts as CURLE_OK here.
        EXPECT_EQ(curl_easy_perform(c.get()), CURLE_OK) << path;
        return QJsonDocument::fromJson(answer);
    }
    // Sets how the gateway behaves from now on. It stays so until the next call, so a test that
    // wants normal answers again has to ask for "ok".
    void Mode(const char* mode) { Control("POST", "/test/mode", QByteArray("{\"mode\":\"") + mode + "\"}"); }
    void AddInbound(const QJsonArray& messages)
    {
        Control("POST", "/test/inbound", QJsonDocument(messages).toJson(QJsonDocument::Compact));
    }
    // How many messages the gateway still keeps. GetSMS deletes what it hands over, so zero shows
    // that the deletions arrived.
    qsizetype HeldInbound() { return Control("GET", "/test/inbound").array().size(); }

    // The API requests the gateway received, oldest first.
    std::vector<QJsonObject> Requests() const
    {
        // The file is read afresh on each call and holds one JSON object per line. A missing file
        // gives an empty list, which the tests take as "nothing was received"; the empty piece
        // after the last line break is skipped.
        std::vector<QJsonObject> r;
        QFile f(FRecords->filePath(QStringLiteral("requests.jsonl")));
        if (!f.open(QIODevice::ReadOnly)) return r;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) r.push_back(QJsonDocument::fromJson(line).object());
        return r;
    }

    static inline std::unique_ptr<QTemporaryDir> FDir;
    static inline QString FOpenssl, FPython;
    static inline bool FCertsOk = false;
    // Declared before the gateway and so destroyed after it: the peer is gone before its records
    // folder is removed.
    std::unique_ptr<QTemporaryDir> FRecords;
    TPeer FGateway;
};

// Has no id of its own, unlike the messages of the layout tests. The sender is also the number
// given to the Garage camera in the last test, which makes it an allowed one there.
QJsonObject Inbound(const QString& text, const QString& time = QStringLiteral("2026-12-21T14:05:09+0000"))
{
    return {{"sender", "+4917099887766"}, {"messageTime", time}, {"text", text}};
}

}  // namespace

TEST(SmsEngineArguments, NullPointersAndSizesBelowOneGiveZeroAndWriteNothing)
{
    const std::u16string s = u"x";
    const char16_t* x = s.c_str();
    // Each case leaves out one argument or gives one bad size and keeps the others valid, so a
    // refusal can be put down to that argument.
    const struct {
        const char* what;
        std::function<int(char16_t*, int)> call;
        int size;
    } cases[] = {
        {"SendSMS no user", [&](char16_t* b, int n) { return SendSMS(nullptr, x, x, x, b, n); }, 50},
        {"SendSMS no key", [&](char16_t* b, int n) { return SendSMS(x, nullptr, x, x, b, n); }, 50},
        {"SendSMS no phone", [&](char16_t* b, int n) { return SendSMS(x, x, nullptr, x, b, n); }, 50},
        {"SendSMS no text", [&](char16_t* b, int n) { return SendSMS(x, x, x, nullptr, b, n); }, 50},
        {"SendSMS no buffer", [&](char16_t*, int n) { return SendSMS(x, x, x, x, nullptr, n); }, 50},
        {"SendSMS size 0", [&](char16_t* b, int n) { return SendSMS(x, x, x, x, b, n); }, 0},
        {"SendSMS size -1", [&](char16_t* b, int n) { return SendSMS(x, x, x, x, b, n); }, -1},
        {"GetSMS no user", [&](char16_t* b, int n) { return GetSMS(nullptr, x, b, n); }, 500},
        {"GetSMS no key", [&](char16_t* b, int n) { return GetSMS(x, nullptr, b, n); }, 500},
        {"GetSMS no buffer", [&](char16_t*, int n) { return GetSMS(x, x, nullptr, n); }, 500},
        {"GetSMS size 0", [&](char16_t* b, int n) { return GetSMS(x, x, b, n); }, 0},
        {"GetSMS size -5", [&](char16_t* b, int n) { return GetSMS(x, x, b, n); }, -5},
    };
    for (const auto& c : cases) {
        // The buffer is clamped but the call below gets the raw size. At size 0 or less the
        // pointer leads straight to the guard, so a single written unit is caught.
        TBuffer b(std::max(c.size, 0));
        EXPECT_EQ(c.call(b.Data(), c.size), 0) << c.what;
        EXPECT_TRUE(b.Untouched()) << c.what;
    }
    // An empty account is refused before any connection, with a text.
    const std::u16string empty;
    TBuffer b(50);
    // Unlike a null pointer, an empty text is a usable argument, so this failure is explained in
    // the buffer.
    EXPECT_EQ(SendSMS(empty.c_str(), empty.c_str(), x, x, b.Data(), b.Size), 0);
    EXPECT_FALSE(b.Text().isEmpty());
    EXPECT_TRUE(b.GuardIntact());
    // A one-unit buffer holds the terminator alone.
    TBuffer one(1);
    EXPECT_EQ(SendSMS(empty.c_str(), empty.c_str(), x, x, one.Data(), one.Size), 0);
    EXPECT_EQ(one.Text(), QString(""));
    EXPECT_TRUE(one.GuardIntact());
}

TEST_F(TSmsEngine, SendSmsPostsTextAndPhoneWithTheAccountHeaders)
{
    // Quotes, an ampersand and an emoji outside the 16-bit range: the text has to survive both the
    // UTF-16 to UTF-8 conversion and the encoding of the request body.
    const QString text = QStringLiteral("Bewegung an Kamera \"Garage\" & Hof 🙂");
    TBuffer error(50);
    ASSERT_EQ(Send(error, kKey, text), 1) << error.Text().toStdString();
    // On success the error buffer is left alone, without even a terminator, so a caller must go by
    // the return value and not by the text.
    EXPECT_TRUE(error.Untouched());
    const auto requests = Requests();
    // Exactly one request: a successful send is not repeated.
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject& r = requests[0];
    EXPECT_EQ(r.value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(r.value("path").toString(), QStringLiteral("/api/v2/messages"));
    EXPECT_EQ(r.value("username").toString(), kUser);
    EXPECT_EQ(r.value("key").toString(), kKey);
    EXPECT_EQ(r.value("fields").toObject().value("text").toString(), text);
    EXPECT_EQ(r.value("fields").toObject().value("phones").toString(), kPhone);
}

TEST_F(TSmsEngine, FailuresGiveZeroAndAnErrorTextCutToTheBuffer)
{
    const struct {
        const char* mode;
        const char* starts;
    } cases[] = {
        {"fail", "HTTP 500: Internal server error: the message store did not"},
        {"garbage", "the gateway's answer is not a list of messages"},
    };
    for (const auto& c : cases) {
        Mode(c.mode);
        // The small size forces the long text to be cut; the large one has room for it.
        for (const int size : {50, 500}) {
            TBuffer send(size), get(size);
            // A garbage answer to the POST still has a success status: the message went out.
            const bool sendFails = QByteArray(c.mode) != "garbage";
            EXPECT_EQ(Send(send), sendFails ? 0 : 1) << c.mode;
            EXPECT_EQ(Get(get), 0) << c.mode;
            if (!sendFails) {
                EXPECT_TRUE(send.Untouched());
            }
            // After a send that succeeded its buffer holds no text, so just the one from GetSMS is
            // examined.
            for (TBuffer* b : sendFails ? std::vector<TBuffer*>{&send, &get} : std::vector<TBuffer*>{&get}) {
                EXPECT_TRUE(b->GuardIntact()) << c.mode << " " << size;
                ASSERT_FALSE(b->Text().isNull()) << "no terminator: " << c.mode << " " << size;
                EXPECT_LE(b->Text().size(), size - 1);
                // Compared both ways, because the text may be shorter or longer than the expected
                // start. The "fail" text has at least 58 units and is cut to 49 in the small
                // buffer, while in the large one it may run on. The "garbage" text is 46 units
                // long and fits both.
                EXPECT_TRUE(QString::fromLatin1(c.starts).startsWith(b->Text()) ||
                            b->Text().startsWith(QString::fromLatin1(c.starts)))
                    << c.mode << ": " << b->Text().toStdString();
                // A long server text fills the 50-unit buffer to the last unit before the terminator.
                if (size == 50 && QByteArray(c.mode) == "fail") {
                    EXPECT_EQ(b->Text().size(), 49);
                }
            }
        }
    }
}

TEST_F(TSmsEngine, WrongKeyFailsWithATextWithoutTheKey)
{
    const QString wrong = QStringLiteral("Wrong-Key-31337");
    TBuffer send(500), get(500);
    EXPECT_EQ(Send(send, wrong), 0);
    EXPECT_EQ(Get(get, wrong), 0);
    for (TBuffer* b : {&send, &get}) {
        EXPECT_TRUE(b->GuardIntact());
        EXPECT_TRUE(b->Text().startsWith(QStringLiteral("HTTP 401"))) << b->Text().toStdString();
        // The gateway repeats the key it was given; the text must not.
        EXPECT_FALSE(b->Text().contains(wrong)) << b->Text().toStdString();
        EXPECT_FALSE(b->Text().contains(kKey));
    }
    ASSERT_FALSE(Requests().empty());
    // Shows that the wrong key really went out, so the refusal came from the gateway and not from
    // a check before the connection.
    EXPECT_EQ(Requests()[0].value("key").toString(), wrong);
}

TEST_F(TSmsEngine, UntrustedCertificateIsRefused)
{
    // Without the setting the library does not know the CA that signed the gateway's certificate.
    WriteSetting(QStringLiteral("sms_CAFile"), QString());
    TBuffer send(500), get(500);
    EXPECT_EQ(Send(send), 0);
    EXPECT_EQ(Get(get), 0);
    EXPECT_TRUE(send.Text().contains(QStringLiteral("certificate"))) << send.Text().toStdString();
    // The connection ends during the handshake, so no request, and with it no account name or key,
    // reaches the other side.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TSmsEngine, StalledGatewayEndsOnTheRequestLimit)
{
    // Short enough to keep the test quick, as both calls wait it out in full. The number comes
    // back in the error text.
    WriteSetting(QStringLiteral("sms_TimeoutMs"), QStringLiteral("300"));
    Mode("stall");
    TBuffer send(50), get(500);
    EXPECT_EQ(Send(send), 0);
    EXPECT_EQ(Get(get), 0);
    EXPECT_EQ(send.Text(), QStringLiteral("no answer from the gateway within 300 ms"));
    EXPECT_EQ(get.Text(), QStringLiteral("no answer from the gateway within 300 ms"));
    EXPECT_TRUE(send.GuardIntact() && get.GuardIntact());
}

TEST_F(TSmsEngine, InboundComeWholeOnceEachAndInOrderOverSeveralPolls)
{
    // 20 messages of 78 units each: six fit into 500 units (468 and the terminator).
    QJsonArray list;
    // The number stands both in the text and in the minutes, so the order by time and the order by
    // number are the same and can be checked on either field.
    for (int i = 0; i < 20; ++i)
        list.append(
            Inbound(QStringLiteral("STATUS camera %1 please, and the rest of it").arg(i, 2, 10, QChar(u'0')),
                    QStringLiteral("2026-12-21T14:%1:09+0000").arg(i, 2, 10, QChar(u'0'))));
    AddInbound(list);
    std::vector<TInbound> all;
    std::vector<int> perPoll;
    // Five polls are enough, four with messages and one empty. The bound of ten ends the loop if
    // messages kept coming back.
    for (int poll = 0; poll < 10; ++poll) {
        TBuffer b(500);
        ASSERT_EQ(Get(b), 1) << b.Text().toStdString();
        ASSERT_TRUE(b.GuardIntact());
        ASSERT_FALSE(b.Text().isNull());
        std::vector<TInbound> got;
        ASSERT_TRUE(Messages(b.Text(), got)) << b.Text().toStdString();
        if (got.empty()) break;
        perPoll.push_back(int(got.size()));
        all.insert(all.end(), got.begin(), got.end());
    }
    // A message takes 43 units of text, 14 of sender, 17 of time and three separators of 3: 83 in
    // all. Six make 498, or 499 with the terminator, and a seventh would not fit. Twenty messages
    // therefore come as 6, 6, 6 and 2.
    EXPECT_EQ(perPoll, (std::vector<int>{6, 6, 6, 2}));
    ASSERT_EQ(all.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(all[size_t(i)].Text,
                  QStringLiteral("STATUS camera %1 please, and the rest of it").arg(i, 2, 10, QChar(u'0')));
        EXPECT_EQ(all[size_t(i)].Sender, QStringLiteral("+4917099887766"));
        EXPECT_EQ(all[size_t(i)].Time, QStringLiteral("12/21/26 14:%1:09").arg(i, 2, 10, QChar(u'0')));
    }
    EXPECT_EQ(HeldInbound(), 0);
    int deletes = 0;
    // One DELETE per message: none is left out and none is sent twice, even across polls.
    for (const QJsonObject& r : Requests())
        deletes += r.value("method").toString() == QStringLiteral("DELETE");
    EXPECT_EQ(deletes, 20);
}

TEST_F(TSmsEngine, SeparatorInATextDoesNotShiftTheNextMessage)
{
    // 15:05:09 at +0100 is 14:05:09 in UTC and so earlier than the second message. Ordered by the
    // written time the two would change places.
    AddInbound({Inbound(QStringLiteral("on{#}1{#}"), QStringLiteral("2026-12-21T15:05:09+0100")),
                Inbound(QStringLiteral("off 2"), QStringLiteral("2026-12-21T14:06:00+0000"))});
    TBuffer b(500);
    ASSERT_EQ(Get(b), 1);
    std::vector<TInbound> got;
    ASSERT_TRUE(Messages(b.Text(), got));
    ASSERT_EQ(got.size(), 2u);
    // Mended, the text is still one field, so sender, time and the second message keep their
    // places.
    EXPECT_EQ(got[0].Text, QStringLiteral("on{ #}1{ #}"));
    EXPECT_EQ(got[0].Time, QStringLiteral("12/21/26 14:05:09"));
    EXPECT_EQ(got[1].Text, QStringLiteral("off 2"));
    EXPECT_EQ(got[1].Sender, QStringLiteral("+4917099887766"));
    EXPECT_EQ(got[1].Time, QStringLiteral("12/21/26 14:06:00"));
}

TEST_F(TSmsEngine, NoMessageIsAnEmptyText)
{
    TBuffer b(500);
    // Having nothing to fetch is a success; the terminator in the first unit is what tells the
    // caller so.
    ASSERT_EQ(Get(b), 1);
    EXPECT_EQ(b.Text(), QString(""));
    EXPECT_TRUE(b.GuardIntact());
}

TEST_F(TSmsEngine, AMessageWhoseRemovalFailedComesWithALaterPoll)
{
    AddInbound({Inbound(QStringLiteral("arm all"))});
    Mode("fail-delete");
    TBuffer failed(500);
    // The list could be read but the message not removed, so it is not handed over. Otherwise a
    // command would be carried out now and again after the next poll.
    EXPECT_EQ(Get(failed), 0);
    EXPECT_TRUE(failed.Text().startsWith(QStringLiteral("HTTP 500"))) << failed.Text().toStdString();
    // The message is still with the gateway, so nothing is lost by the failure.
    EXPECT_EQ(HeldInbound(), 1);
    Mode("ok");
    TBuffer b(500);
    ASSERT_EQ(Get(b), 1);
    EXPECT_EQ(b.Text(), QStringLiteral("arm all{#}+4917099887766{#}12/21/26 14:05:09{#}"));
    // Once removed, the message does not come a second time.
    TBuffer again(500);
    ASSERT_EQ(Get(again), 1);
    EXPECT_EQ(again.Text(), QString(""));
}

namespace {
// POSTs of replies and alarm texts the gateway received: phone and text, in order.
std::vector<std::pair<QString, QString>> SentTexts(const std::vector<QJsonObject>& requests)
{
    // Keeps the POSTs alone, since polling also leaves its list and DELETE requests in the record.
    // The control calls of the tests are not recorded there and need no filter.
    std::vector<std::pair<QString, QString>> out;
    for (const QJsonObject& r : requests)
        if (r.value("method").toString() == QStringLiteral("POST"))
            out.emplace_back(r.value("fields").toObject().value("phones").toString(),
                             r.value("fields").toObject().value("text").toString());
    return out;
}
}  // namespace

// The program's SMS side end to end through the built library and the gateway:
// one poll with OFF, STATUS, SHOT Garage from the camera's number and ON from a
// stranger; then the alarm SMS, its failure line, and a stalled gateway with the
// main thread turning.
TEST_F(TSmsEngine, CommandsAndAlarmSmsThroughTheLibraryWithLiveCameras)
{
    QTemporaryDir mail, video;
    TPeer smtp;
    ASSERT_TRUE(smtp.Start(FPython, {Fixture(QStringLiteral("smtp_server.py")), QStringLiteral("--tls"),
                                     QStringLiteral("none"), QStringLiteral("--out"), mail.path(),
                                     QStringLiteral("--lifetime"), QStringLiteral("120")}));
    TAppContext app;
    app.Branding.AppTitle = QStringLiteral("Orvanta");
    QStringList lines;
    // Collects the lines the program would show to its user; the checks below look for refusals,
    // sent mails and errors in it.
    app.MessageSink = [&](const QString& t) { lines << t; };
    app.Settings.SMS_ControlEnabled = true;
    app.Settings.SMS_Username = kUser;
    app.Settings.SMS_APIKey = kKey;
    app.Settings.SMS_Command_DisableDetection = QStringLiteral("OFF");
    app.Settings.SMS_Command_EnableDetection = QStringLiteral("ON");
    app.Settings.SMS_Command_CheckStatus = QStringLiteral("STATUS");
    app.Settings.SMS_Command_MakeSnapshot = QStringLiteral("SHOT");
    TMonitoringDisplay display(app);
    TRecordingControl recording(app, display);
    TEmailNotifier email(app);
    // The parts do not know each other and are joined by hooks. The list of snapshots comes from
    // the recording control, and both the e-mail side and the commander ask for it through the
    // same function.
    email.UpdateListOfAvailableSnaphots = [&](TCamera& c, QStringList& l) {
        recording.UpdateListOfAvailableSnaphots(c, l);
    };
    TSmsCommander commander(app, email);
    // The path a command takes to a camera: the display switches the detector and then updates its
    // button and posts the message.
    commander.SwitchMonitoring = [&](TCamera& c, bool on) {
        display.SwitchMotionDetector(c, on);
        display.UpdateDetectionButtonAndPostMessage(c, true);
    };
    // Copies the function as it is now, so it has to come after the assignment to the e-mail
    // notifier; before it, an empty function would be copied.
    commander.UpdateListOfAvailableSnaphots = email.UpdateListOfAvailableSnaphots;

    const QString garageNumber = QStringLiteral("+4917099887766");
    std::vector<TCamera*> cams;
    for (const QString& title : {QStringLiteral("Garage"), QStringLiteral("Porch")}) {
        TCamera& c = *app.CameraList.AddNew();
        c.CustomTitle = title;
        // Just the Garage camera has a number. The OFF sent from it must nevertheless switch both
        // cameras.
        c.notification_SMSMobilePhoneNumber = title == QStringLiteral("Garage") ? garageNumber : QString();
        c.notification_SendToEmail = true;
        c.notification_SMTPFrom = QStringLiteral("cam@example.org");
        c.notification_SMTPRecipient = QStringLiteral("me@example.org");
        c.notification_SMTPHost = QStringLiteral("127.0.0.1");
        c.notification_SMTPPort = smtp.Port;
        c.recording_OutputFolderForVideosAndSnapshots = video.path();
        c.SMS_Timer = std::make_unique<TCameraTimer>(1000, false);
        c.MonitoringStarter = std::make_unique<TCameraTimer>(1000, false);
        c.Grabber = std::make_unique<TCameraEngine>();
        const QString channel = QStringLiteral("sms-") + title;
        // Clears the channel before the camera opens it, so no frame of an earlier use is taken
        // for the new one.
        TTestSourceHub::Reset(channel);
        c.Grabber->SetVideoSource(vs_IPCamera);
        c.Grabber->SetIPCameraURL(QStringLiteral("test://push/") + channel);
        // Each camera gets a single frame in the whole test, so the limit is set high to keep the
        // silence afterwards from counting as a lost source.
        c.Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 60000);
        c.Grabber->SetStoragePath(video.path());
        c.Grabber->SetAutoFileName(fn_Sequential);
        ASSERT_TRUE(c.Grabber->StartPreview());
        TTestSourceHub::Push(channel, MakeSolidFrame(64, 48, 0xFF336699u));
        // The preview starts in the background. SHOT needs a frame to save and STATUS a camera at
        // work, so both conditions are awaited.
        ASSERT_TRUE(
            WaitFor([&] { return c.Grabber->CurrentState() == cs_Preview && c.Grabber->LastFrame(); }));
        // Starts with detection on, or the OFF command would have nothing to change.
        c.Grabber->SetMotionDetector_Enabled(true);
        cams.push_back(&c);
    }

    // The first three carry the same time, so the order of the replies depends on their order in
    // the list being kept. "off" in small letters must match the command OFF. The stranger's ON is
    // the latest: if it were obeyed, the detectors would be on again and the loop below would
    // fail.
    AddInbound(
        {Inbound(QStringLiteral("off")), Inbound(QStringLiteral("STATUS")),
         Inbound(QStringLiteral("SHOT Garage")),
         QJsonObject{{"sender", "+15550100"}, {"messageTime", "2026-12-21T14:06:00+0000"}, {"text", "ON"}}});
    bool polled = false;
    commander.OnPollFinished = [&] { polled = true; };
    // Called directly instead of waiting for the timer, so the test decides when the one poll
    // takes place.
    commander.SMSCommanderTimerTimer();
    // The e-mail for SHOT is sent in the background and may end after the poll, so both have to be
    // finished. The wait is longer than usual because a whole mail dialogue is part of it.
    ASSERT_TRUE(WaitFor([&] { return polled && !email.Busy(); }, 30000));
    for (TCamera* c : cams)
        EXPECT_FALSE(c->Grabber->MotionDetector_Enabled()) << c->CustomTitle.toStdString();
    // The ignored message is removed as well; left there, it would come back with each poll.
    EXPECT_EQ(HeldInbound(), 0);
    const auto texts = SentTexts(Requests());
    ASSERT_EQ(texts.size(), 2u);  // SHOT is answered by e-mail, the stranger by nothing
    EXPECT_EQ(texts[0], std::make_pair(garageNumber, QStringLiteral("Monitoring is stopped on all cameras")));
    // Says OFF for both cameras, so STATUS was carried out after the OFF before it and describes
    // the new state.
    EXPECT_EQ(texts[1],
              std::make_pair(garageNumber, QStringLiteral("Status of cameras:Garage:working OK, monitoring "
                                                          "is OFF; Porch:working OK, monitoring is OFF; ")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("SMS command from +15550100 is ignored: the number is not allowed.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Email with snapshot has been sent to me@example.org")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(mail.filePath(QStringLiteral("1.eml"))));
    // The attachment's name is looked up in the raw mail to show that the picture went along with
    // it.
    QFile eml(mail.filePath(QStringLiteral("1.eml")));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    EXPECT_TRUE(eml.readAll().contains("Garage_alert_000001.jpg"));

    // The alarm SMS to the camera's own number through its own account.
    TSmsNotifier sms(app);
    TCamera& garage = *cams[0];
    garage.notification_SendSMS = true;
    // From here the account set on the camera is used for sending; the one in the settings serves
    // the commander.
    garage.notification_SMSUsername = kUser;
    garage.notification_SMSAPIKey = kKey;
    int finished = 0;
    sms.OnSendFinished = [&](bool) { ++finished; };
    // The handler is called by hand with the camera's own timer, as if that had just run out.
    sms.SMSOnTimer(garage, garage.SMS_Timer.get());
    ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
    EXPECT_EQ(SentTexts(Requests()).back(),
              std::make_pair(garageNumber, QStringLiteral("A movement has been detected by camera Garage")));
    // A failing gateway: the line with the library's text.
    Mode("fail");
    // Emptied so that the count below covers this failure alone.
    lines.clear();
    sms.SMSOnTimer(garage, garage.SMS_Timer.get());
    ASSERT_TRUE(WaitFor([&] { return finished == 2; }));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR: Could not send sms to +4917099887766. ")))
        << lines[0].toStdString();
    // A stalled gateway: the main thread keeps turning until the library gives up.
    WriteSetting(QStringLiteral("sms_TimeoutMs"), QStringLiteral("1500"));
    Mode("stall");
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    sms.SMSOnTimer(garage, garage.SMS_Timer.get());
    ASSERT_TRUE(WaitFor([&] { return finished == 3; }));
    EXPECT_GT(ticks, 10);
    // Covers the lines of both the failed and the stalled send: the account key must not appear in
    // what the user reads.
    for (const QString& l : lines) EXPECT_FALSE(l.contains(kKey)) << l.toStdString();
    // Ends the previews while the display and the recording control still exist; as later locals
    // they are destroyed before app, which holds the cameras.
    for (TCamera* c : cams) c->Grabber->Stop();
}
