// The test e-mail: what reaches the sender, the boxes for success, failure and
// a port that is not a number, the Google hint once per run, the wait cursor,
// and a window that keeps turning its event loop while the sender blocks.

#include "ui/TestEmail.h"

#include "core/AppContext.h"

#include <QApplication>
#include <QCursor>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {
// Marks every translated text, so that formatting after translation shows.
class TMarkingContext : public TAppContext {
public:
    // A text without the leading tilde has bypassed Translate. The failure box carries a tilde on
    // each of its two lines, so its two sentences are translated separately and then joined.
    QString Translate(const QString& text) const override { return QStringLiteral("~") + text; }
};

// Each test gets a fresh fixture, but the object behind TestEmailHooks() outlives it, so SetUp
// must put the hooks into a known state and TearDown must detach them from the fixture.
struct TestEmail : testing::Test {
    TMarkingContext app;
    TScriptedDialogs dialogs;
    QList<QUrl> opened;
    TTestEmailInput input;

    void SetUp() override
    {
        // The boxes land in dialogs.Shown, where the tests count and read them.
        app.SetDialogs(&dialogs);
        app.Branding.AppTitle = QStringLiteral("Orvanta");
        // The flag lasts as long as the process. Without this reset, a hint shown in one test
        // would suppress it in a later one, and the results would depend on the test order.
        TestEmailHooks().GoogleHintShown = false;
        // Records the address in place of opening it and answers true, as for a page that was
        // opened. The lambda holds the fixture's pointer, so it must not outlive the fixture.
        TestEmailHooks().OpenUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // A complete, valid input; each test changes just the fields it is about. The two
        // recipients stay one comma-separated string, which is expected to reach the message
        // unsplit.
        input.Host = QStringLiteral("mail.example.com");
        input.PortText = QStringLiteral("587");
        input.Username = QStringLiteral("ann");
        // An unusual string, so that a search for it in boxes and log lines cannot hit ordinary
        // text by chance.
        input.Password = QStringLiteral("pw-Zq81");
        input.Security = 2;
        input.Authentication = true;
        input.Recipient = QStringLiteral("bob@example.com, eve@example.com");
        input.Sender = QStringLiteral("cam@example.com");
        input.Proxy.PortText = QStringLiteral("1080");
    }
    // The hook captured this fixture; left in place, it would write to a destroyed list at the
    // next call.
    void TearDown() override { TestEmailHooks().OpenUrl = nullptr; }

    // Hands over the boxes gathered since the last call and empties the record, so that a loop can
    // expect an exact number of boxes for each row.
    std::vector<TScriptedDialogs::TShown> Shown()
    {
        auto shown = dialogs.Shown;
        dialogs.Shown.clear();
        return shown;
    }
};

// Captures by value because the returned function runs after Answer has returned, when references
// to ok and error would dangle.
TMailSendFn Answer(bool ok, const QString& error = {})
{
    return [=](const TMailServer&, const TMailMessage&) { return TMailResult{ok, error, {}}; };
}

// The log lines written while it lives.
class TCaughtLog {
public:
    // Keeps the handler that was installed before, for the destructor to put back, and drops lines
    // left over from an earlier instance, since the list is shared.
    TCaughtLog() : FPrevious(qInstallMessageHandler(Catch)) { Lines().clear(); }
    // Runs on an early return from a failed ASSERT too, so the handler never stays installed
    // beyond the test.
    ~TCaughtLog() { qInstallMessageHandler(FPrevious); }
    TCaughtLog(const TCaughtLog&) = delete;
    TCaughtLog& operator=(const TCaughtLog&) = delete;
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    QStringList Taken()
    {
        std::lock_guard lock(Lock());
        return Lines();
    }

private:
    // Static because a Qt message handler is a plain function without an object to refer to; the
    // handler can only reach shared storage.
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    // Qt calls this on whichever thread logs, and the sender runs on a worker, hence the lock. The
    // text is not passed on to the previous handler.
    static void Catch(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(Lock());
        Lines() << text;
    }
    QtMessageHandler FPrevious;
};
}  // namespace

TEST_F(TestEmail, SuccessSendsTheWindowValuesFromAWorker)
{
    input.Proxy = {2,
                   QStringLiteral("socks.example.net"),
                   QStringLiteral(" 1085"),
                   true,
                   QStringLiteral("px"),
                   QStringLiteral("ppw")};
    // The worker fills these three through references. Reading them afterwards is sound because
    // SendTestEmail returns only once the sender has finished.
    TMailServer server;
    TMailMessage message;
    std::thread::id sender;
    const bool sent = SendTestEmail(app, input, nullptr, [&](const TMailServer& s, const TMailMessage& m) {
        server = s;
        message = m;
        sender = std::this_thread::get_id();
        return TMailResult{true, {}, {}};
    });
    EXPECT_TRUE(sent);
    // A default id means that the sender never ran. It would also differ from this thread's id, so
    // the next check alone would not notice.
    EXPECT_NE(sender, std::thread::id());
    EXPECT_NE(sender, std::this_thread::get_id());
    // Null means that each wait cursor that was set has also been removed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_EQ(server.Host, input.Host);
    EXPECT_EQ(server.Port, 587);
    EXPECT_EQ(server.Security, 2);
    EXPECT_TRUE(server.Authentication);
    EXPECT_EQ(server.Username, QStringLiteral("ann"));
    EXPECT_EQ(server.Password, input.Password);
    EXPECT_EQ(server.ProxyType, 2);
    EXPECT_EQ(server.ProxyHost, QStringLiteral("socks.example.net"));
    // The window's text was " 1085": a leading blank does not stop the conversion.
    EXPECT_EQ(server.ProxyPort, 1085);
    EXPECT_TRUE(server.ProxyAuthentication);
    EXPECT_EQ(server.ProxyUsername, QStringLiteral("px"));
    EXPECT_EQ(server.ProxyPassword, QStringLiteral("ppw"));
    // Ten seconds for connecting and for reading; neither value comes from the window's input.
    EXPECT_EQ(server.ConnectTimeoutMs, 10000);
    EXPECT_EQ(server.ReadTimeoutMs, 10000);
    EXPECT_EQ(message.FromAddress, input.Sender);
    // The sender's display name comes from the branding, while the address comes from the window.
    EXPECT_EQ(message.FromName, QStringLiteral("Orvanta"));
    EXPECT_EQ(message.Recipients, input.Recipient);
    EXPECT_EQ(message.Subject, QStringLiteral("~Test Alert from Orvanta"));
    EXPECT_EQ(message.Body, QStringLiteral("~This is a test message sent from Orvanta."));
    EXPECT_TRUE(message.Attachments.isEmpty());

    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, TDialogKind::Information);
    EXPECT_EQ(shown[0].Text, QStringLiteral("~Email has been sent successfully!"));
}

// All rows share one fixture, so GoogleHintShown carries over from row to row; the order of the
// table is part of the test.
TEST_F(TestEmail, FailureAndTheGoogleHintOncePerRun)
{
    const QString failed = QStringLiteral(
        "~Orvanta failed to send email to bob@example.com, eve@example.com\n"
        "~Verify the SMTP settings.");
    const QString hint = QStringLiteral(
        "~It looks like Google is your email provider. By default, Google blocks access to email account "
        "from "
        "desktop applications.\n\n"
        "~You have to login to your account, and \"Turn on\" access for \"less secure apps\".");
    struct TCase {
        const char* Host;
        bool Ok;
        bool Hint;
    };
    // In this order: success never gives the hint, a host that merely looks like
    // Google's does not either, and after the hint has been shown it is not shown again.
    const TCase cases[] = {{"smtp.gmail.com", true, false},     {"mail.example.com", false, false},
                           {"gmail.example.com", false, false}, {"SMTP.GMail.COM", false, true},
                           {"smtp.gmail.com", false, false},    {"smtp.gmail.com", true, false}};
    // Lives across the whole loop, so the log checks at the end cover all six sends.
    TCaughtLog log;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        input.Host = QString::fromLatin1(c.Host);
        // The sender's text should never hold a password; the log must not pass one on if it does.
        EXPECT_EQ(
            SendTestEmail(app, input, nullptr, Answer(c.Ok, QStringLiteral("535 rejected pw-Zq81 for ann"))),
            c.Ok);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        const auto shown = Shown();
        // The fourth row, "SMTP.GMail.COM", fails and gives the error box plus the hint, so 2. The
        // fifth fails on the same host in lower case and gives 1, as the hint has been used up.
        ASSERT_EQ(shown.size(), c.Hint ? 2u : 1u);
        EXPECT_EQ(shown[0].Kind, c.Ok ? TDialogKind::Information : TDialogKind::Error);
        if (!c.Ok) {
            EXPECT_EQ(shown[0].Text, failed);
        }
        if (c.Hint) {
            EXPECT_EQ(shown[1].Kind, TDialogKind::Warning);
            EXPECT_EQ(shown[1].Text, hint);
        }
        for (const auto& s : shown) EXPECT_FALSE(s.Text.contains(input.Password));
    }
    // One page for six sends: it opens together with the hint, not with each failure.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://support.google.com/accounts/answer/185833")));
    const QStringList lines = log.Taken();
    // The sender's reason must still reach the log with the password taken out. Without this line
    // an empty log would pass the loop below.
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("535 rejected")));
    for (const QString& line : lines) EXPECT_FALSE(line.contains(input.Password)) << line.toStdString();
}

TEST_F(TestEmail, APortThatIsNotANumberShowsTheConversionError)
{
    struct TCase {
        const char* Port;
        int ProxyType;
        const char* ProxyPort;
        const char* Error;  // none: the message is sent
    };
    // The last two rows differ only in the proxy type. Type 1 needs the proxy port, so "socks" is
    // an error; type 0 leaves it unread and the message goes out. The error quotes the text as
    // typed, even when it is empty.
    const TCase cases[] = {{"25x", 0, "1080", "~'25x' is not a valid integer value"},
                           {"", 0, "1080", "~'' is not a valid integer value"},
                           {"25", 1, "socks", "~'socks' is not a valid integer value"},
                           {"25", 0, "socks", nullptr}};  // a direct connection has no use for the proxy port
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Port);
        input.PortText = QString::fromLatin1(c.Port);
        input.Proxy.Type = c.ProxyType;
        input.Proxy.PortText = QString::fromLatin1(c.ProxyPort);
        // Counts the sender's runs: a port that cannot be converted has to stop the send before
        // the worker is asked for anything.
        int calls = 0;
        const bool sent = SendTestEmail(app, input, nullptr, [&](const TMailServer&, const TMailMessage&) {
            ++calls;
            return TMailResult{true, {}, {}};
        });
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        const auto shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        if (c.Error) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(calls, 0);
            EXPECT_EQ(shown[0].Kind, TDialogKind::Error);
            EXPECT_EQ(shown[0].Text, QString::fromLatin1(c.Error));
        } else {
            EXPECT_TRUE(sent);
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(shown[0].Kind, TDialogKind::Information);
        }
    }
}

TEST_F(TestEmail, TheEventLoopTurnsWhileTheSenderBlocks)
{
    // The sender waits for the UI thread's timer, which lets it go after kTicks
    // ticks: the send can only end if the event loop keeps running meanwhile.
    constexpr int kTicks = 5;
    // Starts with no permits, so the sender blocks until the fifth tick releases one.
    QSemaphore go;
    int ticks = 0;
    int waitCursorTicks = 0;
    QTimer timer;
    timer.setInterval(1);
    // The timer belongs to this thread, so its ticks arrive only while SendTestEmail processes
    // events, and reading the override cursor here is allowed.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const QCursor* cursor = QApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor) ++waitCursorTicks;
        if (ticks == kTicks) go.release();
    });
    timer.start();
    bool released = false;
    const bool sent = SendTestEmail(app, input, nullptr, [&](const TMailServer&, const TMailMessage&) {
        // Bounded, so that a blocked loop fails the test instead of hanging it.
        released = go.tryAcquire(1, 15000);
        // A timeout is reported as a failed send, so both released and sent show it.
        return TMailResult{released, {}, {}};
    });
    timer.stop();
    EXPECT_TRUE(released);
    EXPECT_TRUE(sent);
    // At least, not exactly: more ticks may come between the release and the end of the send.
    EXPECT_GE(ticks, kTicks);
    // The cursor must be seen during the wait itself; a cursor set and removed without a turn of
    // the loop in between would leave this at 0.
    EXPECT_GE(waitCursorTicks, kTicks);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
