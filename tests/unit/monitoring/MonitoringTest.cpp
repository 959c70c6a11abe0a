// The monitoring controller without a window: an action's error ends that
// motion event, and the delayed start keeps to the busy-flag rule.

#include "monitoring/Monitoring.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
struct TMonitoringFixture : ::testing::Test {
    TManualClock clock;
    TAppContext app;
    TMonitoringDisplay display{app};
    TMonitoring monitoring{app, display};
    TCamera camera;
    QStringList log;

    void SetUp() override
    {
        TClock::Install(&clock);
        app.MessageSink = [this](const QString& t) { log << t; };
        camera.CustomTitle = QStringLiteral("Garage");
        camera.Snapshot_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.SMS_Timer = std::make_unique<TCameraTimer>(1, false);
        camera.MonitoringStarter = std::make_unique<TCameraTimer>(1000, false);
        camera.Grabber = std::make_unique<TCameraEngine>();
        camera.recording_TakeSnapshots = true;
        camera.notification_SendSMS = true;
        camera.notification_SMSMobilePhoneNumber = QStringLiteral("+100");
        camera.SMS_NextMinTimeToSend = NowDays();
        clock.AdvanceMs(1000);
    }
    void TearDown() override { TClock::Install(nullptr); }
};
}  // namespace

TEST_F(TMonitoringFixture, AnActionsErrorEndsThatEventAndTheNextEventTriesAgain)
{
    int sms = 0;
    bool fail = true;
    monitoring.Hooks.SnapshotOnTimer = [&](TCamera&, TCameraTimer*) {
        if (fail) throw std::runtime_error("disk gone");
    };
    monitoring.Hooks.SMSOnTimer = [&](TCamera&, TCameraTimer*) { ++sms; };
    EXPECT_THROW(monitoring.VGOnMotionDetected(camera, 0.5), std::runtime_error);
    EXPECT_EQ(log, QStringList{QStringLiteral("ALARM on camera Garage: Capturing snapshots")});
    EXPECT_EQ(sms, 0);
    EXPECT_TRUE(camera.Grabber->TextOverlay(3).Enabled);

    // The series' timer stays on, so the next event starts no new series but sends the SMS.
    fail = false;
    clock.AdvanceMs(1000);
    monitoring.VGOnMotionDetected(camera, 0.5);
    EXPECT_EQ(sms, 1);
    EXPECT_EQ(log.last(), QStringLiteral("ALARM on camera Garage: Sending sms to +100"));

    // Below the threshold the caption goes; the component's no-motion event does the same.
    monitoring.VGOnMotionDetected(camera, 0.0009);
    EXPECT_FALSE(camera.Grabber->TextOverlay(3).Enabled);
    camera.Grabber->SetTextOverlay_Enabled(3, true);
    monitoring.VGOnMotionNotDetected(camera);
    EXPECT_FALSE(camera.Grabber->TextOverlay(3).Enabled);
}

TEST_F(TMonitoringFixture, DelayedStartFiresOnceAndKeepsToTheBusyFlag)
{
    TCameraTimer* starter = camera.MonitoringStarter.get();
    // Busy: the timer is switched off and nothing else happens.
    starter->SetEnabled(true);
    starter->Tag = 1;
    monitoring.MonitoringOnTimer(camera, starter);
    EXPECT_FALSE(starter->isActive());
    EXPECT_FALSE(camera.Grabber->MotionDetector_Enabled());
    EXPECT_TRUE(log.isEmpty());

    starter->Tag = 0;
    starter->SetEnabled(true);
    monitoring.MonitoringOnTimer(camera, starter);
    EXPECT_FALSE(starter->isActive());
    EXPECT_EQ(starter->Tag, 0);
    EXPECT_TRUE(camera.Grabber->MotionDetector_Enabled());
    EXPECT_EQ(app.MainForm->MinTimeOfNextSoundAlarm, NowDays());
    EXPECT_EQ(log, QStringList{QStringLiteral("Monitoring is started on camera Garage")});
}
