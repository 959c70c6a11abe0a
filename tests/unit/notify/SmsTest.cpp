// The alarm SMS and the command processor without a gateway: the texts and lines,
// the main thread free while a request waits, one poll's commands carried out in
// order with their replies sent afterwards, strangers ignored, nothing after the
// window has begun to close. The library itself is tested against a local gateway.

#include "notify/Email.h"
#include "notify/Sms.h"
#include "notify/SmsCommander.h"

#include "Wait.h"

#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>

namespace {
// Both tests share one app context, the lines that reach MessageSink and a record of what was
// sent. The stubs handed to the notifier and the commander capture this object, so a test waits
// for its request to end before it leaves.
struct TSmsFixture : ::testing::Test {
    TAppContext app;
    TEmailNotifier email{app};
    QStringList log;
    // Guards sent, which the recorder fills from the thread that runs the request while the Get
    // stub may read its size.
    std::mutex lock;
    std::vector<std::pair<QString, QString>> sent;  // phone, text

    void SetUp() override
    {
        app.MessageSink = [this](const QString& t) { log << t; };
        app.Settings.SMS_ControlEnabled = true;
        app.Settings.SMS_Username = QStringLiteral("desk");
        app.Settings.SMS_APIKey = QStringLiteral("KEY-123456");
        app.Settings.SMS_Command_DisableDetection = QStringLiteral("OFF");
        app.Settings.SMS_Command_EnableDetection = QStringLiteral("ON");
        app.Settings.SMS_Command_CheckStatus = QStringLiteral("STATUS");
        app.Settings.SMS_Command_MakeSnapshot = QStringLiteral("SHOT");
    }
    TCamera& Camera(const QString& title, const QString& phone)
    {
        TCamera& c = *app.CameraList.AddNew();
        c.CustomTitle = title;
        c.notification_SMSMobilePhoneNumber = phone;
        c.Grabber = std::make_unique<TCameraEngine>();
        c.Grabber->SetCurrentState(cs_Preview);
        // The first test calls SMSOnTimer by hand, passes this timer and reads its Tag as the busy
        // mark.
        c.SMS_Timer = std::make_unique<TCameraTimer>(1000, false);
        return c;
    }
    // Stands in for the gateway. A refused message is recorded too, so sent counts attempts and
    // not successes; the error text given with ok false is what ends the failure line in the log.
    TSmsNotifier::TSendFn Recorder(bool ok = true)
    {
        return [this, ok](const QString&, const QString&, const QString& phone, const QString& text) {
            std::lock_guard g(lock);
            sent.emplace_back(phone, text);
            return TSmsResult{ok, ok ? QString() : QStringLiteral("Invalid phone number format")};
        };
    }
};
}  // namespace

TEST_F(TSmsFixture, AlarmSmsTextAndFailureLineWithTheMainThreadFree)
{
    TSmsNotifier sms(app);
    TCamera& cam = Camera(QStringLiteral("Garage"), QStringLiteral("+4915100000"));
    cam.notification_SendSMS = true;
    cam.notification_SMSAPIKey = QStringLiteral("CAM-KEY-99");
    // Starts with no permits, so the sender blocks until the fifth tick.
    QSemaphore gate;
    int ticks = 0;
    bool done = false;
    sms.OnSendFinished = [&](bool) { done = true; };
    sms.Send = [&](const QString& u, const QString& k, const QString& p, const QString& t) {
        gate.acquire();  // released by the main thread's timer: it must be running
        return Recorder(false)(u, k, p, t);
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Exactly 5 gives one permit once, though the timer goes on ticking. Were the request run
        // on the main thread, no tick could arrive and the test would hang.
        if (++ticks == 5) gate.release();
    });
    timer.start(1);
    sms.SMSOnTimer(cam, cam.SMS_Timer.get());
    EXPECT_EQ(cam.SMS_Timer->Tag, 1);  // busy until the request ends
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(cam.SMS_Timer->Tag, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(QStringLiteral("+4915100000"),
                                      QStringLiteral("A movement has been detected by camera Garage")));
    EXPECT_EQ(log, QStringList{"ERROR: Could not send sms to +4915100000. Invalid phone number format"});
    // Both the account key and the camera's own key contain KEY, so one check covers either of
    // them leaking into the log.
    for (const QString& l : log) EXPECT_FALSE(l.contains(QStringLiteral("KEY")));

    // Switched off between the alarm and the call: nothing is sent.
    cam.notification_SendSMS = false;
    // There is no wait here: Tag must be 0 as soon as the call returns, and sent keeps the one
    // entry from before.
    sms.SMSOnTimer(cam, cam.SMS_Timer.get());
    EXPECT_EQ(cam.SMS_Timer->Tag, 0);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(TSmsFixture, OnePollCarriesOutItsCommandsInOrderThenRepliesAndIgnoresStrangers)
{
    // Stored with spaces, yet it has to match both +4915100000 and 004915100000 below, so numbers
    // are compared by their meaning and not as text.
    TCamera& garage = Camera(QStringLiteral("Garage"), QStringLiteral("+49 151 00000"));
    // A camera without a number must not make an unknown sender match. It still appears in the
    // status reply.
    TCamera& porch = Camera(QStringLiteral("Porch"), QString());
    garage.Grabber->SetMotionDetector_Enabled(true);
    porch.Grabber->SetMotionDetector_Enabled(true);
    TSmsCommander commander(app, email);
    QStringList switched;
    // Really switches the detector, so that the STATUS command later in the same poll sees the new
    // state.
    commander.SwitchMonitoring = [&](TCamera& c, bool on) {
        c.Grabber->SetMotionDetector_Enabled(on);
        switched << c.CustomTitle + (on ? " on" : " off");
    };
    commander.Send = Recorder();
    // Stays -1 if Get never ran, which tells that case from no replies sent.
    int repliesWhenGetReturned = -1;
    commander.Get = [&](const QString& u, const QString& k, int chars, QString& buffer) {
        EXPECT_EQ(u, QStringLiteral("desk"));
        EXPECT_EQ(k, QStringLiteral("KEY-123456"));
        EXPECT_EQ(chars, 500);
        std::lock_guard g(lock);
        repliesWhenGetReturned = static_cast<int>(sent.size());
        // Three messages, each made of text, phone and time, with {#} after every field. The
        // second is in lower case and comes from an unknown number.
        buffer = QStringLiteral(
            "OFF Garage{#}+4915100000{#}12/21/26 14:05:09{#}"
            "off{#}+1 555 0100{#}12/21/26 14:05:10{#}"
            "STATUS{#}004915100000{#}12/21/26 14:05:11{#}");
        return true;
    };
    bool finished = false;
    commander.OnPollFinished = [&] { finished = true; };
    commander.SMSCommanderTimerTimer();
    EXPECT_TRUE(app.MainForm->CheckingSMSCommands);
    // CheckingSMSCommands is still set. A second poll would repeat the commands and show as extra
    // entries in switched and sent.
    commander.SMSCommanderTimerTimer();  // a poll runs: nothing more
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_FALSE(app.MainForm->CheckingSMSCommands);
    EXPECT_EQ(repliesWhenGetReturned, 0);
    // The stranger (+1 555 0100) switched nothing and got no answer.
    EXPECT_EQ(switched, QStringList{"Garage off"});
    EXPECT_TRUE(porch.Grabber->MotionDetector_Enabled());
    ASSERT_EQ(sent.size(), 2u);
    // The reply goes to the number as it came with the command, not as the camera stores it. Each
    // camera name is followed by a comma and a space, the last one too.
    EXPECT_EQ(sent[0], std::make_pair(QStringLiteral("+4915100000"),
                                      QStringLiteral("Monitoring is stopped on cameras:Garage, ")));
    // Garage reads OFF because the first command was carried out before this one was answered.
    EXPECT_EQ(sent[1],
              std::make_pair(QStringLiteral("004915100000"),
                             QStringLiteral("Status of cameras:Garage:working OK, monitoring is OFF; "
                                            "Porch:working OK, monitoring OK; ")));
    // Received commands are logged as they were written, even this one from the stranger.
    EXPECT_TRUE(log.contains(QStringLiteral("SMS Command is received: off")));
    for (const QString& l : log) EXPECT_FALSE(l.contains(QStringLiteral("KEY-123456")));

    // Once the window has begun to close, a poll carries out nothing.
    sent.clear();
    switched.clear();
    finished = false;
    // The poll starts first and the closing flag is set before WaitFor lets events run, so the
    // same three commands come back to a window that is already closing.
    commander.SMSCommanderTimerTimer();
    app.MainForm->IsClosing = true;
    // Either sign ends the wait, as a closing window need not call OnPollFinished.
    ASSERT_TRUE(WaitFor([&] { return finished || !app.MainForm->CheckingSMSCommands; }));
    EXPECT_TRUE(switched.isEmpty());
    EXPECT_TRUE(sent.empty());
    app.MainForm->IsClosing = false;
}
