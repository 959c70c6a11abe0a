// The e-mail alerts without a mail server: what the shared sender is given (the
// texts, the alarm's new snapshots newest first), the lines of each outcome, a
// second e-mail dropped while the first is on its way, and the main thread free
// while a transfer waits. The transfer itself is tested against real servers
// with the sender.

#include "notify/Email.h"

#include "platform/Clock.h"

#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>

namespace {
struct TEmailFixture : ::testing::Test {
    TManualClock clock{QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9))};
    TAppContext app;
    TEmailNotifier email{app};
    QStringList log;
    QTemporaryDir folder;
    std::mutex lock;
    std::vector<TMailMessage> sent;  // what the transfer was given, in order
    std::vector<TMailServer> servers;
    bool fail = false;
    QSemaphore* hold = nullptr;  // when set, each transfer waits for one release

    void SetUp() override
    {
        TClock::Install(&clock);
        app.Branding.AppTitle = QStringLiteral("Orvanta");
        app.MessageSink = [this](const QString& t) { log << t; };
        email.UpdateListOfAvailableSnaphots = [this](TCamera&, QStringList& list) {
            list.clear();
            for (const QString& n : QDir(folder.path()).entryList({"Garage_*.jpg"}, QDir::Files, QDir::Name))
                list << folder.filePath(n);
        };
        email.Send = [this](const TMailServer& s, const TMailMessage& m, const std::atomic<bool>*) {
            if (hold) hold->acquire();
            std::lock_guard g(lock);
            sent.push_back(m);
            servers.push_back(s);
            TMailResult r;
            r.Ok = !fail;
            if (fail) r.Error = QStringLiteral("connection refused");
            r.Attached = m.Attachments;
            return r;
        };
    }
    void TearDown() override { TClock::Install(nullptr); }

    TCamera& Camera(const QString& title)
    {
        TCamera& c = *app.CameraList.AddNew();
        c.CustomTitle = title;
        c.notification_SendToEmail = true;
        c.notification_SMTPRecipient = QStringLiteral("me@example.org, you@example.org");
        c.notification_SMTPFrom = QStringLiteral("cam@example.org");
        c.notification_SMTPHost = QStringLiteral("127.0.0.1");
        c.notification_SMTPPort = 2525;
        c.notification_SMTPPassword = QStringLiteral("s3cret");
        c.Email_Timer = std::make_unique<TCameraTimer>(2000, false);
        c.Email_InitialListOfSnapshots = std::make_unique<QStringList>();
        email.AttachCamera(c);
        return c;
    }
    void Snapshot(const QString& name)
    {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    bool Idle()
    {
        return WaitFor([&] { return !email.Busy(); });
    }
};
}  // namespace

TEST_F(TEmailFixture, AlarmEmailCarriesTheNewSnapshotsNewestFirstAndSaysNothingOnSuccess)
{
    TCamera& cam = Camera(QStringLiteral("Garage"));
    cam.notification_AttachSnapshotsToEmail = true;
    cam.recording_TakeSnapshots = true;
    Snapshot(QStringLiteral("Garage_alert_000001.jpg"));  // from an earlier alarm
    email.UpdateListOfAvailableSnaphots(cam, *cam.Email_InitialListOfSnapshots);
    Snapshot(QStringLiteral("Garage_alert_000002.jpg"));
    Snapshot(QStringLiteral("Garage_alert_000003.jpg"));
    Snapshot(QStringLiteral("Garage_alert_000004.jpg"));
    QFile::remove(folder.filePath(QStringLiteral("Garage_alert_000003.jpg")));  // gone: skipped

    cam.Email_Timer->SetEnabled(true);
    email.EmailOnTimer(cam, cam.Email_Timer.get());
    EXPECT_FALSE(cam.Email_Timer->Enabled());  // once per alarm
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sent.size(), 1u);
    const TMailMessage& m = sent[0];
    EXPECT_EQ(m.Attachments, (QStringList{folder.filePath("Garage_alert_000004.jpg"),
                                          folder.filePath("Garage_alert_000002.jpg")}));
    EXPECT_EQ(m.Subject, QStringLiteral("ALERT from Orvanta"));
    const QLocale l = QLocale::system();
    const QDateTime now = clock.Now();
    EXPECT_EQ(m.Body, l.toString(now.date(), QLocale::ShortFormat) + " " +
                          l.toString(now.time(), QLocale::LongFormat) +
                          " - A movement has been detected by camera Garage");
    EXPECT_EQ(m.FromName, QStringLiteral("Orvanta"));
    EXPECT_EQ(m.FromAddress, QStringLiteral("cam@example.org"));
    EXPECT_EQ(m.Recipients, QStringLiteral("me@example.org, you@example.org"));
    EXPECT_EQ(servers[0].Port, 2525);
    EXPECT_TRUE(log.isEmpty());

    // Attachments asked for but no snapshots taken: no files; e-mail switched off: nothing.
    cam.recording_TakeSnapshots = false;
    email.EmailOnTimer(cam, cam.Email_Timer.get());
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].Attachments.isEmpty());
    cam.notification_SendToEmail = false;
    email.EmailOnTimer(cam, cam.Email_Timer.get());
    EXPECT_FALSE(email.Busy());
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(TEmailFixture, SnapshotEmailAndFailureLines)
{
    TCamera& cam = Camera(QStringLiteral("Garage"));
    struct {
        bool Fail;
        bool WithFile;
        QString Body, Line;
    } cases[] = {
        {false, true, "Here is snapshot made with camera Garage",
         "Email with snapshot has been sent to me@example.org, you@example.org"},
        {false, false, "Orvanta was not able to make a snapshot with camera Garage",
         "Orvanta was not able to make a snapshot with camera Garage"},
        {true, true, "Here is snapshot made with camera Garage",
         "ERROR: Could not send email to me@example.org, you@example.org"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fail = c.Fail;
        email.UpdateListOfAvailableSnaphots(cam, *cam.Email_InitialListOfSnapshots);
        if (c.WithFile) Snapshot(QString("Garage_alert_%1.jpg").arg(++n, 6, 10, QLatin1Char('0')));
        log.clear();
        ASSERT_TRUE(email.SendEmail(cam, etSnapshot));
        ASSERT_TRUE(Idle());
        EXPECT_EQ(sent.back().Subject, QStringLiteral("Snapshot from Orvanta"));
        EXPECT_TRUE(sent.back().Body.endsWith(" - " + c.Body)) << sent.back().Body.toStdString();
        EXPECT_EQ(sent.back().Attachments.size(), c.WithFile ? 1 : 0);
        EXPECT_EQ(log, QStringList{c.Line});
    }
    for (const QString& line : log) EXPECT_FALSE(line.contains(QStringLiteral("s3cret")));
}

// Two cameras alarming at once: the second e-mail is dropped without a line while the
// first is on its way, and the main thread goes on meanwhile.
TEST_F(TEmailFixture, SecondEmailIsDroppedWhileTheFirstIsSentAndTheMainThreadRuns)
{
    TCamera& a = Camera(QStringLiteral("Garage"));
    TCamera& b = Camera(QStringLiteral("Gate"));
    QSemaphore gate;
    hold = &gate;
    email.EmailOnTimer(a, a.Email_Timer.get());
    EXPECT_TRUE(email.Busy());
    email.EmailOnTimer(b, b.Email_Timer.get());
    EXPECT_FALSE(email.SendEmail(b, etSnapshot));

    // The transfer waits until the main thread has ticked ten times, which it can only
    // do while the transfer runs elsewhere.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 10) gate.release();
    });
    timer.start();
    ASSERT_TRUE(Idle());
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].Body.endsWith(QStringLiteral("camera Garage")));
    EXPECT_TRUE(log.isEmpty());
    hold = nullptr;
}

// The real sender with a port no server can have: the one failure line, no connection.
TEST_F(TEmailFixture, PortAbove65535EndsInTheFailureLine)
{
    TEmailNotifier real(app);
    TCamera& cam = Camera(QStringLiteral("Garage"));
    cam.notification_SMTPPort = 70000;
    ASSERT_TRUE(real.SendEmail(cam, etAlert));
    ASSERT_TRUE(WaitFor([&] { return !real.Busy(); }));
    EXPECT_EQ(log, QStringList{"ERROR: Could not send email to me@example.org, you@example.org"});
}
