/*
 * Checks the core model: default values of settings and cameras, unique titles, removing a camera,
 * the guard around timer handlers, and the shutdown sequence. The last two share a rule:
 * RunTimerHandler keeps a timer's Tag at 1 while its work runs, and RunShutdownSequence waits for
 * that Tag to return to 0 before it releases the camera. The shutdown tests use a manual clock and
 * replaceable hooks, so 30 seconds of waiting take no real time and the process is not ended.
 */
#include "core/AppContext.h"
#include "core/GlobalSettings.h"
#include "core/Shutdown.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(Model, SettingsDefaults)
{
    TGlobalSettings s;
    SetDefaultSettings(s, 2);
    // The language is the value passed in; the other settings below are fixed defaults.
    EXPECT_EQ(s.Language, 2);
    EXPECT_FALSE(s.AutostartWithWindows);
    EXPECT_TRUE(s.HideToTrayOnAutostart);
    EXPECT_FALSE(s.MaximizeAppOnDetection);
    EXPECT_TRUE(s.AutoDeleteOldRecordings);
    EXPECT_EQ(s.AutoDeleteOlderThen_Days, 3);
    EXPECT_FALSE(s.CameraTitleOverlay);
    EXPECT_TRUE(s.ToolbarVisible);
    EXPECT_TRUE(s.LogVisible);
    EXPECT_EQ(s.MinimumDelayBetweenEmailSMSAndRecording_min, 5);
    EXPECT_FALSE(s.SMS_ControlEnabled);
    EXPECT_EQ(s.SMS_Command_DisableDetection, QStringLiteral("OFF"));
    EXPECT_EQ(s.SMS_Command_EnableDetection, QStringLiteral("ON"));
    EXPECT_EQ(s.SMS_Command_CheckStatus, QStringLiteral("STATUS"));
    EXPECT_EQ(s.SMS_Command_MakeSnapshot, QStringLiteral("SHOT"));
    EXPECT_FALSE(s.WebAccess_AllowAccessFromLAN);
    EXPECT_FALSE(s.WebAccess_AllowAccessFromWeb);
    EXPECT_EQ(s.WebAccess_Port, 8099);
    EXPECT_TRUE(s.LimitedUsers.empty());
    // Together with the empty list above, this leaves the administrator as the only account at
    // first start.
    EXPECT_EQ(s.AdminUser, (TUser{QStringLiteral("admin"), QString()}));
    EXPECT_EQ(s.VideoSplit_min, 120);
}

// The sound alarm is on from the start, while video recording, snapshots, e-mail and SMS are off
// until chosen.
TEST(Model, NewCameraAtWizardDefaultsWatchesQuietly)
{
    TCamera c;
    // The folder and the time come from the caller. 45000.5 is exact in binary, so it can be
    // compared without rounding.
    ApplyNewCameraDefaults(c, QStringLiteral("/out"), 45000.5);
    EXPECT_EQ(c.Kind, 0);
    EXPECT_EQ(c.ipcam_Port, QStringLiteral("80"));
    EXPECT_EQ(c.detector_Sensitivity, 5);
    EXPECT_TRUE(c.detector_ShowMaskArea);
    EXPECT_TRUE(c.alarm_PlayAudioAlarm);
    EXPECT_EQ(c.alarm_SoundIndex, 0);
    EXPECT_EQ(c.alarm_DurationOfAlarm_sec, 20);
    EXPECT_EQ(c.alarm_Volume, 10);
    EXPECT_EQ(c.alarm_DelayBetweenSoundAlarms_min, 1);
    EXPECT_FALSE(c.recording_RecordVideo);
    EXPECT_FALSE(c.recording_TakeSnapshots);
    EXPECT_EQ(c.recording_ContinueVideoRecordingAfterLastMotion_sec, 10);
    EXPECT_EQ(c.recording_SnapshotQuality, 10);
    EXPECT_EQ(c.recording_TakeSnapshotsInterval_sec, 2);
    EXPECT_EQ(c.recording_DurationOfCapture_sec, 30);
    EXPECT_EQ(c.recording_DisplayTimeSize, 24);
    EXPECT_EQ(c.recording_OutputFolderForVideosAndSnapshots, QStringLiteral("/out"));
    EXPECT_FALSE(c.notification_SendToEmail);
    EXPECT_FALSE(c.notification_SendSMS);
    EXPECT_EQ(c.notification_SMTPPort, 25);
    EXPECT_TRUE(c.notification_SMTPAuthentication);
    EXPECT_EQ(c.notification_PROXYPort, 80);
    EXPECT_EQ(c.effects_Pixellization, 1);
    EXPECT_EQ(c.effects_Rotation, rt_0_deg);
    // The given time becomes the earliest moment for e-mail, SMS and recording alike.
    EXPECT_DOUBLE_EQ(c.Email_NextMinTimeToSend, 45000.5);
    EXPECT_DOUBLE_EQ(c.SMS_NextMinTimeToSend, 45000.5);
    EXPECT_DOUBLE_EQ(c.Recording_NextMinTimeToStartRecording, 45000.5);
}

TEST(Model, MakeUniqueTitleIgnoresCaseAndTheLastCamera)
{
    TCameraList list;
    // The order matters: the second "Door" is added last and takes the place of the camera being
    // imported.
    for (const char* t : {"door", "Door (2)", "Garage", "Door"})
        list.AddNew()->CustomTitle = QString::fromLatin1(t);
    // The last camera (the one being imported) does not count against itself.
    EXPECT_EQ(MakeUniqueTitle(list, QStringLiteral("Door")), QStringLiteral("Door (3)"));
    // The wanted spelling is kept although the title it clashes with is written "Garage".
    EXPECT_EQ(MakeUniqueTitle(list, QStringLiteral("GARAGE")), QStringLiteral("GARAGE (2)"));
    EXPECT_EQ(MakeUniqueTitle(list, QStringLiteral("Yard")), QStringLiteral("Yard"));
}

TEST(Model, FreeCameraShiftsTheFollowingCameras)
{
    TCameraList list;
    // Each camera owns a timer, an overlay image and a snapshot list, so removing one also has to
    // cope with these resources being present.
    for (const char* t : {"A", "B", "C"}) {
        TCamera* c = list.AddNew();
        c->CustomTitle = QString::fromLatin1(t);
        c->Snapshot_Timer = std::make_unique<TCameraTimer>(1000, true);
        c->detector_MaskDetectionBitmapOverlay = std::make_unique<QImage>(320, 240, QImage::Format_ARGB32);
        c->Email_InitialListOfSnapshots = std::make_unique<QStringList>(QStringList{QStringLiteral("x.jpg")});
    }
    // Removes B by its index. C moves from index 2 to 1, so an index kept from before the call may
    // now mean another camera.
    FreeCamera(list, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1]->CustomTitle, QStringLiteral("C"));
}

TEST(Model, BusyFlagRule)
{
    TCameraTimer timer(1000, false);
    int runs = 0;
    // Re-entry through the message loop returns at once.
    EXPECT_TRUE(RunTimerHandler(&timer, false, [&] {
        ++runs;
        // The flag is set before the work starts, which is how the nested call below recognises
        // that the handler is busy.
        EXPECT_EQ(timer.Tag, 1);
        // Refused without running its work, so the counter ends at 1 and not at 2.
        EXPECT_FALSE(RunTimerHandler(&timer, false, [&] { ++runs; }));
    }));
    EXPECT_EQ(runs, 1);
    // Cleared once the outer work has returned; otherwise the timer would stay blocked for good.
    EXPECT_EQ(timer.Tag, 0);

    // Closing: nothing runs.
    EXPECT_FALSE(RunTimerHandler(&timer, true, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);

    // An error inside the work is caught and the flag still cleared.
    EXPECT_FALSE(RunTimerHandler(&timer, false, [] { throw std::runtime_error("mail server gone"); }));
    // Had the exception left the flag at 1, later runs would be refused and shutdown would wait
    // for this timer.
    EXPECT_EQ(timer.Tag, 0);
}

namespace {
// Two cameras, A and B, each with an engine and two timers, and a clock that moves only when a
// test advances it.
struct TShutdownFixture : ::testing::Test {
    TAppContext app;
    TManualClock clock;
    std::vector<QString> deleted;
    void SetUp() override
    {
        // The clock is installed globally by pointer to a member, so TearDown has to remove it
        // before the fixture is destroyed.
        TClock::Install(&clock);
        // Stands in for releasing an engine and records the title, which lets the tests check
        // which cameras were released and in what order.
        app.CameraOps.GrabberDelete = [this](TCamera& c) { deleted.push_back(c.CustomTitle); };
        for (const char* t : {"A", "B"}) {
            TCamera* c = app.CameraList.AddNew();
            c->CustomTitle = QString::fromLatin1(t);
            c->Grabber = std::make_unique<TCameraEngine>();
            c->Email_Timer = std::make_unique<TCameraTimer>(3, true);
            c->ZoomTimer = std::make_unique<TCameraTimer>(200, true);
        }
    }
    void TearDown() override { TClock::Install(nullptr); }
};
}  // namespace

TEST_F(TShutdownFixture, WaitsForABusyHandlerThenReleasesEveryCamera)
{
    // Points into the first camera and is valid only until that camera is freed. The pause hook
    // uses it while the sequence is still waiting for this camera.
    TCameraTimer* busy = app.CameraList[0]->Email_Timer.get();
    busy->Tag = 1;
    int pauses = 0;
    TShutdownHooks hooks;
    int saved = 0;
    hooks.SaveCameraList = [&] { ++saved; };
    // An error from this hook must not stop the sequence, which still has to end as Completed.
    hooks.DeactivateWebServer = [] { throw std::runtime_error("ignored"); };
    hooks.SleepAndProcessEvents = [&](int ms) {
        EXPECT_EQ(ms, 10);
        // Moves the manual clock by the length of the pause, so the waiting time passes in the
        // test as the sequence expects. 250 pauses of 10 ms make 2500 ms, well below the limit of
        // 30 s.
        clock.AdvanceMs(ms);
        if (++pauses == 250) busy->Tag = 0;  // the e-mail went out after 2.5 s
    };
    // Meant for the timeout alone, so reaching it in this test is a failure.
    hooks.TerminateApplication = [] { FAIL() << "terminated"; };
    // Set to something not empty, so the check at the end proves that shutdown wipes the password
    // from memory.
    app.Settings.AdminUser = TUser{QStringLiteral("admin"), QStringLiteral("secret")};
    EXPECT_EQ(RunShutdownSequence(app, hooks), TShutdownResult::Completed);
    EXPECT_TRUE(app.MainForm->IsClosing);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(pauses, 250);
    // Cameras are released in list order, and the busy first one is not skipped in favour of the
    // second.
    EXPECT_EQ(deleted, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(app.CameraList.Count(), 0);
    EXPECT_TRUE(app.Settings.AdminUser.Password.isEmpty());
}

TEST_F(TShutdownFixture, EndsAtOnceAfterThirtySecondsOfABusyCamera)
{
    // The second camera is the busy one, so the first can be released before the waiting starts.
    app.CameraList[1]->Email_Timer->Tag = 1;  // never finishes
    int terminated = 0;
    int pauses = 0;
    // The hooks for saving and for the web server stay unset, which the sequence has to accept.
    TShutdownHooks hooks;
    hooks.SleepAndProcessEvents = [&](int ms) {
        clock.AdvanceMs(ms);
        ++pauses;
    };
    hooks.TerminateApplication = [&] { ++terminated; };
    // The hook here returns to its caller, so the sequence must end by itself with its own result
    // and not go on releasing cameras.
    EXPECT_EQ(RunShutdownSequence(app, hooks), TShutdownResult::Terminated);
    EXPECT_EQ(terminated, 1);
    // After 3000 pauses exactly 30000 ms have passed, which is not yet over the limit; the next
    // one makes 30010.
    EXPECT_EQ(pauses, 3001);  // 30 s in steps of 10 ms, then the bound is passed
    // The first camera was released, the busy one and the list stay for the process end.
    EXPECT_EQ(deleted, (std::vector<QString>{QStringLiteral("A")}));
    // The timers of the busy camera are stopped even though it is not released, so neither can
    // start new work.
    EXPECT_FALSE(app.CameraList[1]->Email_Timer->isActive());
    EXPECT_FALSE(app.CameraList[1]->ZoomTimer->isActive());
}
