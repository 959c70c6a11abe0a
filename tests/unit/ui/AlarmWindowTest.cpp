// Monitoring and the alarm in the main window, on a live test camera: the
// drop-down's delayed start, the alarm of a picture that starts moving, the
// stop command, and the drop-down's captions and shortcuts.

#include "ui/MainForm.h"

#include "cameras/CameraConnection.h"
#include "media/StreamSource.h"
#include "monitoring/Monitoring.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "monitoring/MonitoringDisplay.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MessageList.h"
#include "ui/widget/VideoGrabber.h"

#include "TestHome.h"
#include "Wait.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Drives the main window's monitoring commands on cameras whose frames come from a test source,
// with a manual clock and with recording, mail, snapshots and SMS replaced by hooks that note
// their calls. A start command arms the camera's MonitoringStarter; the tests then call
// MonitoringOnTimer themselves, which switches the motion detector on. An alarm comes either from
// pushed frames that differ or from a direct call of VGOnMotionDetected. The outcome is read from
// the message list, the overlays, the timers and the noted calls.
constexpr int kW = 320, kH = 240;

// The members are built in the order they are declared and destroyed in reverse, so app has to
// stay above the objects that are constructed with it. The form is made only in SetUp, from
// members that exist by then, and TearDown destroys it before any of them.
struct TAlarmWindowFixture : ::testing::Test {
    TTestHome home;
    TManualClock clock;
    TAppContext app;
    TCameraConnection connection{app};
    TMonitoringDisplay display{app};
    TMonitoring monitoring{app, display};
    TRecordingControl recording{app, display};
    TRetention retention{app};
    TScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    QStringList calls;  // the alarm's operations of other modules, in order

    void SetUp() override
    {
        // Installed before the form and the cameras are made. The tests compare stored times with
        // NowDays() for exact equality, which needs a clock that moves only when a test advances
        // it.
        TClock::Install(&clock);
        app.SetDialogs(&dialogs);
        connection.InstallCameraOperations(app.CameraOps);
        // Has to be set before AddCamera creates a grabber, since this is where monitoring gets
        // attached to the camera.
        connection.OnGrabberCreated = [this](TCamera& c) { monitoring.AttachCamera(c); };
        monitoring.Hooks.StartCameraRecording = [this](TCamera& c, const QString& kind) {
            calls << QStringLiteral("record %1 %2").arg(c.CustomTitle, kind);
        };
        monitoring.Hooks.UpdateListOfAvailableSnaphots = [this](TCamera&, QStringList&) { calls << "list"; };
        monitoring.Hooks.EmailOnTimer = [this](TCamera&, TCameraTimer*) { calls << "email"; };
        monitoring.Hooks.SnapshotOnTimer = [this](TCamera&, TCameraTimer* t) {
            // Writes "snapshot 1" for an enabled timer and "snapshot 0" for a disabled or null
            // one, so the noted call also tells the timer's state.
            calls << QStringLiteral("snapshot %1").arg(t && t->Enabled());
        };
        monitoring.Hooks.SMSOnTimer = [this](TCamera&, TCameraTimer*) { calls << "sms"; };
        form = std::make_unique<TMainForm>(app, connection, display, monitoring, recording, retention,
                                           TCommandLine{});
        form->resize(1000, 800);
        // The siren plays into the test's silent sound output; its file need not exist.
        app.ProgramFolder = home.Path();
    }
    void TearDown() override
    {
        // The grabbers go first, while the cameras they belong to are still in the list and the
        // form still exists. The clock is uninstalled last but before the fixture dies, because
        // the installed pointer refers to a member of it.
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
        form.reset();
        TClock::Install(nullptr);
    }
    TCamera& AddCamera(const QString& title, const QString& channel)
    {
        TTestSourceHub::Reset(channel);
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, app.DefaultOutputFolder, NowDays());
        c->CustomTitle = title;
        c->ipcam_prefix = QStringLiteral("test://");
        c->ipcam_IP = QStringLiteral("push/") + channel;
        c->ipcam_Port.clear();
        form->Grid()->CameraGrid->RealignGrid(0, 0);
        connection.GrabberCreate(*c, -1, -1);
        return *c;
    }
    QStringList Messages() const
    {
        // Empty rows are left out, so the size counts messages and not grid rows. The tests take
        // the size before a command and read mid() from there afterwards, which relies on new
        // messages being added at the end.
        QStringList out;
        for (int row = 0; row < form->sgMessages->rowCount(); ++row)
            if (!form->sgMessages->MessageAt(row).isEmpty()) out << form->sgMessages->MessageAt(row);
        return out;
    }
};

// A camera picture: dark grey, and with moving set a white block that moves on with every frame.
TVideoFramePtr Picture(int n, bool moving)
{
    auto f = MakeSolidFrame(kW, kH, 0xFF404040);
    if (moving)
        for (int y = 20; y < 80; ++y)
            for (int x = 0; x < 60; ++x) {
                // Four bytes per pixel. The block starts at column 40 * (n % 6): for n = 7 that is
                // 40, so it covers columns 40 to 99. The furthest start is 200, ending at column
                // 259, still inside the 320 wide picture. Successive frames never have the block
                // in the same place.
                uint8_t* p = f->Line(y) + 4 * ((x + 40 * (n % 6)) % kW);
                p[0] = p[1] = p[2] = 255;
            }
    return f;
}

// Red pixels (the alert caption's colour) in the picture.
int RedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The comparison adds 0 or 1. The grey background (64, 64, 64) fails on red and the
            // white block (255, 255, 255) fails on green and blue, so neither is counted and only
            // a red caption raises the number.
            n += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}
}  // namespace

TEST_F(TAlarmWindowFixture, DelayedStartThenAnAlarmOnAMovingPictureThenStopAll)
{
    TCamera& cam = AddCamera(QStringLiteral("Garage"), QStringLiteral("garage"));
    // Siren, video, snapshots, email and SMS are all switched on, each with what it needs, so that
    // one alarm gives the five messages expected below.
    cam.alarm_PlayAudioAlarm = true;
    cam.alarm_DurationOfAlarm_sec = 1;
    cam.recording_RecordVideo = true;
    cam.recording_TakeSnapshots = true;
    cam.recording_TakeSnapshotsInterval_sec = 2;
    cam.notification_SendToEmail = true;
    cam.notification_AttachSnapshotsToEmail = true;
    cam.notification_SMTPRecipient = QStringLiteral("guard@example.org");
    cam.notification_SendSMS = true;
    cam.notification_SMSMobilePhoneNumber = QStringLiteral("+4915112345678");
    // The camera delivers a still picture, or a moving one, as the test says.
    bool moving = false;
    int frames = 0;
    // Declared after the variables its handler captures by reference, so it is destroyed before
    // them even when an assertion ends the test early.
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // Keeps at most two frames waiting, so a change of the moving flag soon reaches the
        // detector instead of queuing behind old pictures.
        if (TTestSourceHub::Pending(QStringLiteral("garage")) < 2)
            TTestSourceHub::Push(QStringLiteral("garage"), Picture(frames++, moving));
    });
    feed.start(15);
    ASSERT_TRUE(connection.GrabberConnect(cam));
    connection.GrabberPlay(cam);
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));
    TAdvancedVideoGrabber* cell = form->Grid()->CameraGrid->CellWidget(cam);
    ASSERT_NE(cell, nullptr);

    // "After 30-second delay" of the selected (the only) camera.
    form->After30secondsdelay1->trigger();
    EXPECT_EQ(Messages().last(), QStringLiteral("Monitoring on camera Garage will begin in 30 seconds."));
    // Nothing was selected before the command: with a single camera the command selects it by
    // itself. With two cameras it warns instead, as the next test shows.
    EXPECT_EQ(form->SelCamIndex, 0);
    EXPECT_TRUE(cam.MonitoringStarter->isActive());
    EXPECT_EQ(cam.MonitoringStarter->interval(), 30000);
    // Overlay 1 stands for a pending start and overlay 0 for running monitoring; the pair changes
    // over once the start has happened.
    EXPECT_TRUE(cam.Grabber->ImageOverlay(1).Enabled);
    EXPECT_FALSE(cam.Grabber->ImageOverlay(0).Enabled);
    EXPECT_FALSE(cam.Grabber->MotionDetector_Enabled());

    // Thirty seconds later the timer fires.
    clock.AdvanceMs(30000);
    // The starter's real 30 seconds are not waited for: the handler is called by hand. It must
    // also stop the timer, which is still active at this point.
    monitoring.MonitoringOnTimer(cam, cam.MonitoringStarter.get());
    EXPECT_FALSE(cam.MonitoringStarter->isActive());
    EXPECT_EQ(cam.MonitoringStarter->Tag, 0);
    EXPECT_TRUE(cam.Grabber->MotionDetector_Enabled());
    EXPECT_TRUE(cam.Grabber->ImageOverlay(0).Enabled);
    EXPECT_FALSE(cam.Grabber->ImageOverlay(1).Enabled);
    EXPECT_EQ(Messages().last(), QStringLiteral("Monitoring is started on camera Garage"));
    EXPECT_EQ(form->ToolButton3->text(), QStringLiteral("Stop Monitoring"));

    // The still picture raises nothing; then the picture moves.
    const int framesBefore = frames;
    // Six or more new frames have been pushed by then and at most two can be waiting, so at least
    // four still pictures have been taken before the checks that nothing was raised.
    ASSERT_TRUE(WaitFor([&] { return frames > framesBefore + 5; }));
    EXPECT_FALSE(cam.Grabber->TextOverlay(3).Enabled);
    EXPECT_EQ(RedPixels(cell->RenderCell(QSize(kW, kH))), 0);
    const int before = Messages().size();
    clock.AdvanceMs(1000);
    moving = true;
    // Waits for at least five messages but compares just the first five, in order, so later ones
    // do not disturb the test.
    ASSERT_TRUE(WaitFor([&] { return Messages().size() >= before + 5; }));
    EXPECT_EQ(Messages().mid(before, 5),
              (QStringList{QStringLiteral("ALARM on camera Garage: Sirene is enabled"),
                           QStringLiteral("ALARM on camera Garage: Recording video"),
                           QStringLiteral("ALARM on camera Garage: Sending email to guard@example.org"),
                           QStringLiteral("ALARM on camera Garage: Capturing snapshots"),
                           QStringLiteral("ALARM on camera Garage: Sending sms to +4915112345678")}));
    // The siren has no hook here, and the email is not among these calls because it is put off:
    // its timer is only armed, with the interval checked next.
    EXPECT_EQ(calls.mid(0, 4), (QStringList{QStringLiteral("record Garage _alert_"), QStringLiteral("list"),
                                            QStringLiteral("snapshot 1"), QStringLiteral("sms")}));
    EXPECT_EQ(cam.Email_Timer->interval(), 4300);
    EXPECT_TRUE(cam.Email_Timer->isActive());
    EXPECT_EQ(cam.Snapshot_Counter, 2147483647);
    // The caption is on the picture while the motion goes on.
    ASSERT_TRUE(WaitFor([&] {
        // Both are polled together, as the overlay being enabled does not yet prove that the cell
        // draws it; more than 50 red pixels do.
        return cam.Grabber->TextOverlay(3).Enabled && RedPixels(cell->RenderCell(QSize(kW, kH))) > 50;
    }));
    EXPECT_EQ(cam.Grabber->TextOverlay(3).String, QStringLiteral("Alert! Motion is detected!"));

    // Still again: the caption goes.
    moving = false;
    ASSERT_TRUE(WaitFor([&] { return !cam.Grabber->TextOverlay(3).Enabled; }));

    // "Stop All Detectors && Timers": one line.
    const int beforeStop = Messages().size();
    form->StopDetectorsTimers1->trigger();
    // Without a length, mid() returns everything after the stop, so a further line for the single
    // camera would fail the comparison.
    EXPECT_EQ(Messages().mid(beforeStop),
              QStringList{QStringLiteral("Monitoring is stopped on all cameras.")});
    EXPECT_FALSE(cam.Grabber->MotionDetector_Enabled());
    EXPECT_FALSE(cam.Grabber->ImageOverlay(0).Enabled);
    EXPECT_EQ(form->StopCurrentSoundAlarm_Time, NowDays());
    feed.stop();
}

TEST_F(TAlarmWindowFixture, StartCommandsOfTheDropDownAndTheButton)
{
    TCamera& a = AddCamera(QStringLiteral("Garage"), QStringLiteral("a"));
    TCamera& b = AddCamera(QStringLiteral("Yard"), QStringLiteral("b"));

    // Two cameras, none selected: the commands on the selected camera warn and do nothing.
    form->RightNow1->trigger();
    form->ToolButton3->click();
    // One warning from the menu command and one from the button. The assertion ends the test on
    // any other count, since the first entry is read next.
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Please select camera."));
    EXPECT_FALSE(a.MonitoringStarter->isActive());

    // "Right Now" on all: no line, no timer picture, a one-second start.
    int lines = Messages().size();
    form->RightNow2->trigger();
    EXPECT_EQ(Messages().size(), lines);
    for (TCamera* c : {&a, &b}) {
        EXPECT_TRUE(c->MonitoringStarter->isActive());
        EXPECT_EQ(c->MonitoringStarter->interval(), 1000);
        EXPECT_FALSE(c->Grabber->ImageOverlay(1).Enabled);
        // Replaces waiting for the one-second timer, and leaves both cameras monitoring, which the
        // next block depends on.
        monitoring.MonitoringOnTimer(*c, c->MonitoringStarter.get());
        EXPECT_TRUE(c->Grabber->MotionDetector_Enabled());
    }

    // "After 5-minute delay" on all, while both monitor: each is stopped first, one line for all.
    lines = Messages().size();
    form->After5minutesdelay2->trigger();
    // The stop lines come camera by camera in list order, before the common line. The delay is
    // told in seconds, 5 * 60 = 300, and set on the timers in milliseconds, 300000.
    EXPECT_EQ(Messages().mid(lines),
              (QStringList{QStringLiteral("Monitoring is stopped on camera Garage"),
                           QStringLiteral("Monitoring is stopped on camera Yard"),
                           QStringLiteral("Monitoring on all cameras will begin in 300 seconds.")}));
    for (TCamera* c : {&a, &b}) {
        EXPECT_EQ(c->MonitoringStarter->interval(), 300000);
        EXPECT_TRUE(c->Grabber->ImageOverlay(1).Enabled);
    }

    // The button toggles the selected camera and cancels its pending start.
    form->Grid()->SelectCamera(1);
    // Yard is waiting for its delayed start but not monitoring, so the click counts as a start: it
    // drops the pending timer and its overlay and switches the detector on at once.
    form->ToolButton3->click();
    EXPECT_FALSE(b.MonitoringStarter->isActive());
    EXPECT_FALSE(b.Grabber->ImageOverlay(1).Enabled);
    EXPECT_TRUE(b.Grabber->MotionDetector_Enabled());
    EXPECT_EQ(Messages().last(), QStringLiteral("Monitoring is started on camera Yard"));
    EXPECT_EQ(form->MinTimeOfNextSoundAlarm, NowDays());
    // Moves the time on so that the stop time checked below can only come from the second click
    // and not from the earlier stop at the old time.
    clock.AdvanceMs(5000);
    form->ToolButton3->click();
    EXPECT_FALSE(b.Grabber->MotionDetector_Enabled());
    EXPECT_EQ(Messages().last(), QStringLiteral("Monitoring is stopped on camera Yard"));
    EXPECT_EQ(form->StopCurrentSoundAlarm_Time, NowDays());
    EXPECT_TRUE(a.MonitoringStarter->isActive()) << "the other camera's start is still pending";

    // A start that fires while the window closes does nothing.
    form->IsClosing = true;
    monitoring.MonitoringOnTimer(a, a.MonitoringStarter.get());
    EXPECT_FALSE(a.Grabber->MotionDetector_Enabled());
    form->IsClosing = false;
}

TEST_F(TAlarmWindowFixture, DropDownCaptionsAndShortcuts)
{
    QMenu* menu = form->ToolButton3->menu();
    // The pointer comparison also shows that the button has a menu, which the next line uses
    // without a check.
    ASSERT_EQ(menu, form->PopupMonitoring);
    const QList<QAction*> top = menu->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), QStringLiteral("Start with Selected Camera"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("Start with All Cameras"));
    // In a Qt action text a double ampersand is shown as a single one; a lone one would mark a
    // shortcut letter.
    EXPECT_EQ(top[2]->text(), QStringLiteral("Stop All Detectors && Timers"));
    EXPECT_EQ(top[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    const QStringList delays = {"Right Now",
                                "After 30-second delay",
                                "After 1-minute delay",
                                "After 5-minute delay",
                                "After 10-minute delay",
                                "After 30-minute delay"};
    for (int g = 0; g < 2; ++g) {
        // Both submenus, for the selected camera and for all, must hold the same six delays in the
        // same order. The third entry is a plain command and is left out of the loop.
        const QList<QAction*> items = top[g]->menu()->actions();
        ASSERT_EQ(items.size(), 6);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i]->text(), delays[i]);
    }
    EXPECT_EQ(form->RightNow1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_EQ(form->RightNow2->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    EXPECT_EQ(form->ActStartMonitoringSelected->text(), QStringLiteral("Start Monitoring (Selected)"));
    // The hidden actions carry the same keys as the matching drop-down entries, so a change to one
    // set has to be made in the other too.
    EXPECT_EQ(form->ActStartMonitoringSelected->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_EQ(form->ActStartMonitoringAll->text(), QStringLiteral("Start Monitoring (All)"));
    EXPECT_EQ(form->ActStartMonitoringAll->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    EXPECT_EQ(form->ActStopMonitoring->text(), QStringLiteral("Stop Monitoring"));
    EXPECT_EQ(form->ActStopMonitoring->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    for (QAction* a :
         {form->ActStartMonitoringSelected, form->ActStartMonitoringAll, form->ActStopMonitoring})
        EXPECT_FALSE(a->isVisible());

    // The hidden "Stop Monitoring" works like the drop-down's stop.
    AddCamera(QStringLiteral("Garage"), QStringLiteral("c"));
    // Nothing is monitoring on the new camera, yet the stop still writes its line.
    form->ActStopMonitoring->trigger();
    EXPECT_EQ(Messages().last(), QStringLiteral("Monitoring is stopped on all cameras."));
    // The hidden "Start Monitoring (Selected)" selects the only camera and starts in one second.
    form->ActStartMonitoringSelected->trigger();
    EXPECT_TRUE(app.CameraList[0]->MonitoringStarter->isActive());
    EXPECT_EQ(app.CameraList[0]->MonitoringStarter->interval(), 1000);

    // A picture of the open drop-down for a look by eye, when asked for.
    const QString shot = qEnvironmentVariable("ORVANTA_ALARM_MENU_SHOT");
    if (!shot.isEmpty()) {
        form->show();
        ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
        // popup() returns at once, where exec() would hold the test until the menu closes. The
        // submenu is then opened by hand beside its entry, and that entry is made active so that
        // it shows as highlighted.
        menu->popup(form->ToolButton3->mapToGlobal(QPoint(0, form->ToolButton3->height())));
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        top[0]->menu()->popup(menu->mapToGlobal(menu->actionGeometry(top[0]).topRight()));
        menu->setActiveAction(top[0]);
        ASSERT_TRUE(WaitFor([&] { return top[0]->menu()->isVisible(); }));
        QCoreApplication::processEvents();
        // The screen as it is (under X); where the platform has none, the windows put together.
        QImage img = form->screen()->grabWindow(0).toImage();
        // A capture that failed is null, and a blank one has no colour at all; both count as no
        // screen picture.
        if (img.isNull() || img.allGray()) {
            img = QImage(form->screen()->size(), QImage::Format_RGB32);
            img.fill(Qt::white);
            // The image has the size of the screen, so global window positions serve as positions
            // in it. The form is drawn first and the menus after it, so they lie on top. The
            // painter ends with this block, before the image is saved.
            QPainter p(&img);
            p.drawPixmap(form->mapToGlobal(QPoint(0, 0)), form->grab());
            p.drawPixmap(menu->pos(), menu->grab());
            p.drawPixmap(top[0]->menu()->pos(), top[0]->menu()->grab());
        }
        img.save(shot);
    }
}

TEST_F(TAlarmWindowFixture, InTheTrayAnAlarmShowsBalloonsOrBringsTheWindowUp)
{
    TCamera& cam = AddCamera(QStringLiteral("Garage"), QStringLiteral("tray"));
    cam.recording_RecordVideo = true;
    cam.notification_SendSMS = true;
    cam.notification_SMSMobilePhoneNumber = QStringLiteral("+100");
    QStringList balloons;
    // The hook already in place is kept and called from the wrapper, so the test can collect the
    // texts while the usual handling still runs.
    const auto windowsBalloon = monitoring.Hooks.ShowAlartOnBaloonIfNeeded;
    monitoring.Hooks.ShowAlartOnBaloonIfNeeded = [&](const QString& text) {
        balloons << text;
        windowsBalloon(text);
    };

    // The alarms below are only a second apart on the manual clock, and the second one must report
    // recording and SMS again, so no minimum delay may hold them back.
    app.Settings.MinimumDelayBetweenEmailSMSAndRecording_min = 0;
    app.Settings.MaximizeAppOnDetection = false;

    // Showing: no balloon.
    form->show();
    ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
    clock.AdvanceMs(1000);
    // Calls the detection handler directly, so this test needs neither frames nor a running
    // detector.
    monitoring.VGOnMotionDetected(cam, 0.5);
    EXPECT_TRUE(balloons.isEmpty());

    // In the tray (the test platform has no notification area for MinimizeToTray): one balloon per line.
    form->TrayIcon1->setVisible(true);
    form->hide();
    ASSERT_TRUE(form->InTray());
    // Ends the recording period of the previous alarm by hand, so that the next alarm reports
    // recording video as a new one.
    cam.Video_Timer->SetEnabled(false);
    clock.AdvanceMs(1000);
    monitoring.VGOnMotionDetected(cam, 0.5);
    EXPECT_EQ(balloons, (QStringList{QStringLiteral("ALARM on camera Garage: Recording video"),
                                     QStringLiteral("ALARM on camera Garage: Sending sms to +100")}));
    EXPECT_TRUE(form->InTray());

    // With MaximizeAppOnDetection the window comes up instead.
    balloons.clear();
    app.Settings.MaximizeAppOnDetection = true;
    cam.Video_Timer->SetEnabled(false);
    clock.AdvanceMs(1000);
    monitoring.VGOnMotionDetected(cam, 0.5);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->InTray());
    EXPECT_TRUE(balloons.isEmpty());
}
