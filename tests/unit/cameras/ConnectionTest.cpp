// Creating, configuring and connecting a camera's video component, and the
// reconnection after the device is lost, on the component's test sources.

#include "Wait.h"
#include "cameras/CameraConnection.h"
#include "media/StreamSource.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"

#include "TestGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Members are destroyed in reverse order: log, grid and dialogs go before connection and app,
// which still point to them. TearDown therefore deletes the grabbers while everything is alive.
struct TConnectionFixture : ::testing::Test {
    TAppContext app;
    TCameraConnection connection{app};
    TScriptedDialogs dialogs;
    // Four cells; the test of the full grid needs a fifth camera to find no room.
    TTestGrid grid{2, 2};
    QStringList log;
    void SetUp() override
    {
        app.SetDialogs(&dialogs);
        app.Grid = &grid;
        // Each message becomes one entry, so the size of the log is the number of messages
        // written. The tests of repeated losses count on that.
        app.MessageSink = [this](const QString& t) { log << t; };
        connection.InstallCameraOperations(app.CameraOps);
    }
    void TearDown() override
    {
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
    }
    TCamera& NewCamera(const QString& title, const QString& prefix, const QString& ip, const QString& path)
    {
        TCamera* c = app.CameraList.AddNew();
        // Comes before the assignments below, which replace some of the defaults. The folder given
        // here is the storage path that SettingsReachTheComponent expects.
        ApplyNewCameraDefaults(*c, QStringLiteral("/tmp"), NowDays());
        c->CustomTitle = title;
        c->ipcam_prefix = prefix;
        c->ipcam_IP = ip;
        c->ipcam_Port.clear();
        c->ipcam_StreamURL = path;
        return *c;
    }
    // Compares whole entries, so a line with one more character at its end does not match.
    bool Logged(const QString& text) const { return log.contains(text); }
};

TVideoFramePtr Solid(uint32_t bgra)
{
    return MakeSolidFrame(64, 48, bgra);
}
}  // namespace

TEST_F(TConnectionFixture, CreateConnectPlayReachesPreview)
{
    // The size travels in the address: w=64 is what VideoWidth() must report once the preview
    // runs.
    TCamera& cam = NewCamera(QStringLiteral("Yard"), QStringLiteral("test://"),
                             QStringLiteral("gen?w=64&h=48&fps=25"), QString());
    connection.GrabberCreate(cam, 1, 1);
    ASSERT_NE(cam.Grabber, nullptr);
    int col = -1, row = -1;
    ASSERT_TRUE(grid.CellOf(cam, col, row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 1));
    // Creation alone, before any connect, sets up the timers, and the monitoring trigger already
    // runs.
    EXPECT_EQ(cam.AllTimers().size(), 8u);
    EXPECT_TRUE(cam.MonitoringAndRecordingTriggerTimer->isActive());
    EXPECT_EQ(cam.TimerReconnect->interval(), 10000);
    // The overlay bitmap has a size of its own, whatever the size of the video, here 64 by 48.
    EXPECT_EQ(cam.detector_MaskDetectionBitmapOverlay->size(), QSize(320, 240));
    ASSERT_TRUE(connection.GrabberConnect(cam));
    EXPECT_TRUE(cam.Grabber->PlayerForcedCodec().isEmpty());
    connection.GrabberPlay(cam);
    // GrabberPlay returns before the first picture is there; the state changes while the event
    // loop turns.
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));
    EXPECT_EQ(cam.Grabber->VideoWidth(), 64);
}

TEST_F(TConnectionFixture, ForcedCodecAndCredentialsFollowTheAddress)
{
    TCamera& http = NewCamera(QStringLiteral("A"), QStringLiteral("http://"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("/video.mjpg"));
    http.ipcam_Authentication = true;  // with an empty user name: no credentials
    connection.GrabberCreate(http, -1, -1);
    // Succeeds although the test starts no server at this address: connecting prepares the
    // component, and the source is opened later, by playing or recording.
    ASSERT_TRUE(connection.GrabberConnect(http));
    EXPECT_EQ(http.Grabber->PlayerForcedCodec(), QStringLiteral("HTTP_TVG"));
    // Both time-outs are in milliseconds, 15 s and 30 s. GrabberConnect sets them, so a test that
    // wants other values must write them after it.
    EXPECT_EQ(http.Grabber->IPCameraSetting(ips_ConnectionTimeout), 15000);
    EXPECT_EQ(http.Grabber->IPCameraSetting(ips_ReceiveTimeout), 30000);

    TCamera& rtsp = NewCamera(QStringLiteral("B"), QStringLiteral("rtsp://"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("/live"));
    connection.GrabberCreate(rtsp, -1, -1);
    ASSERT_TRUE(connection.GrabberConnect(rtsp));
    EXPECT_TRUE(rtsp.Grabber->PlayerForcedCodec().isEmpty());
    EXPECT_TRUE(rtsp.Grabber->IPCameraURL().startsWith(QStringLiteral("rtsp://127.0.0.1")));

    TCamera& webcam = NewCamera(QStringLiteral("C"), QString(), QString(), QString());
    // A camera of this kind is found by its device name, so the address fields stay empty.
    webcam.Kind = 1;
    webcam.ActualName = QStringLiteral("No Such Capture Device");
    connection.GrabberCreate(webcam, -1, -1);
    EXPECT_FALSE(connection.GrabberConnect(webcam));  // the device is missing: nothing is reported
    EXPECT_TRUE(dialogs.Shown.empty());
}

TEST_F(TConnectionFixture, AFullGridReportsTheCreationFailure)
{
    // Cam 0 to Cam 3 fill the four cells of the grid, and Cam 4 is the one that fails.
    for (int i = 0; i < 5; ++i)
        connection.GrabberCreate(NewCamera(QStringLiteral("Cam %1").arg(i), QStringLiteral("test://"),
                                           QStringLiteral("gen"), QString()),
                                 -1, -1);
    ASSERT_FALSE(dialogs.Shown.empty());
    // Sections count from 0, so this picks the second line of the dialog's text.
    EXPECT_EQ(dialogs.Shown.back().Text.section(QLatin1Char('\n'), 1, 1),
              QStringLiteral("Could not create the Capture component of camera Cam 4"));
}

TEST_F(TConnectionFixture, SettingsReachTheComponent)
{
    TCamera& cam =
        NewCamera(QStringLiteral("Porch"), QStringLiteral("test://"), QStringLiteral("gen"), QString());
    connection.GrabberCreate(cam, -1, -1);
    // Stays valid for the whole test, since the grabber is deleted in TearDown. Nothing is
    // connected here: the settings reach a component that has merely been created.
    TCameraEngine* g = cam.Grabber.get();
    // The detection overlay shows only with the mask in force and shown.
    struct MaskCase {
        // The flags streamed into the check below tell which case failed.
        bool enabled, shown, overlay;
    } masks[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const MaskCase& m : masks) {
        cam.detector_MaskDetectionEnabled = m.enabled;
        cam.detector_ShowMaskArea = m.shown;
        // The same grid in each round, so the two flags alone decide whether the overlay shows.
        cam.detector_MaskDetectionGrid = QString(320, QLatin1Char('5'));
        connection.GrabberUpdateSettings(cam);
        EXPECT_EQ(g->ImageOverlay(ovDetectionMask).Enabled, m.overlay) << m.enabled << m.shown;
    }
    // The detection mask is still on from the last round, so both masks are in force here and
    // their display targets can be compared.
    cam.detector_MaskPrivacyEnabled = true;
    connection.GrabberUpdateSettings(cam);
    EXPECT_TRUE(g->ImageOverlay(ovPrivacyMask).Enabled);
    EXPECT_EQ(g->ImageOverlay(ovPrivacyMask).TargetDisplay, OverlayTarget_Everywhere);
    EXPECT_EQ(g->ImageOverlay(ovDetectionMask).TargetDisplay, OverlayTarget_LiveOnly);

    // The time stamp's corner for each location; another value keeps the last one.
    const std::tuple<int, TTextAlign, TOverlayPosition> corners[] = {{0, ta_Left, op_LeftTop},
                                                                     {1, ta_Right, op_RightTop},
                                                                     {2, ta_Right, op_RightBottom},
                                                                     {3, ta_Left, op_LeftBottom},
                                                                     {7, ta_Left, op_LeftBottom}};
    cam.recording_DisplayTime = true;
    // The order of the rows matters: 7 is no known location and must show what 3 left behind, left
    // and bottom. Placed after the row of 0 it would have to expect left and top.
    for (const auto& [location, align, position] : corners) {
        cam.recording_DisplayTimeLocation = location;
        connection.GrabberUpdateSettings(cam);
        EXPECT_EQ(g->TextOverlay(txTimeStamp).Align, align) << location;
        EXPECT_EQ(g->TextOverlay(txTimeStamp).Position, position) << location;
    }
    EXPECT_TRUE(g->TextOverlay(txTimeStamp).Enabled);
    EXPECT_EQ(g->TextOverlay(txTimeStamp).String, QString::fromLatin1(kTimeStampPattern));
    EXPECT_EQ(g->TextOverlay(txTitle).String, QStringLiteral("Porch"));

    // Effects as stored.
    cam.effects_Brightness = -20;
    cam.effects_Rotation = rt_90_deg;
    cam.effects_Other_Grayscale = true;
    connection.GrabberUpdateSettings(cam);
    EXPECT_EQ(g->VideoProcessing_Brightness(), -20);
    EXPECT_EQ(g->VideoProcessing_Rotation(), rt_90_deg);
    EXPECT_TRUE(g->VideoProcessing_GrayScale());

    // The recording format: the Xvid entry when the component has one, else no compression.
    const int xvid = g->VideoCompressorIndex(QStringLiteral("Xvid MPEG-4 Codec"));
    // The index is negative when the component has no such compressor, so the test holds on
    // machines with and without it.
    EXPECT_EQ(g->CompressionMode(), xvid < 0 ? cm_NoCompression : cm_CompressOnTheFly);
    EXPECT_EQ(g->JPEGQuality(), 100);
    EXPECT_EQ(g->StoragePath(), QStringLiteral("/tmp"));
}

TEST_F(TConnectionFixture, LostDeviceIsRetriedUntilThePreviewComesBack)
{
    const QString name = QStringLiteral("conn-lost");
    TTestSourceHub::Reset(name);
    // The hub is static and shared by the tests of the process, so each test uses a source name of
    // its own and resets it first.
    TTestSourceHub::SetAvailable(name, true);
    TCamera& cam = NewCamera(QStringLiteral("Gate"), QStringLiteral("test://"), QStringLiteral("push"),
                             QStringLiteral("/") + name);
    connection.GrabberCreate(cam, -1, -1);
    // Must come before the shorter receive time-out below, because connecting writes the default
    // one.
    ASSERT_TRUE(connection.GrabberConnect(cam));
    // A short receive time-out, so that the stall is noticed quickly.
    cam.Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 300);
    connection.GrabberPlay(cam);
    // A single picture brings the preview up. As no other follows, the 300 ms receive time-out
    // then counts as the loss.
    TTestSourceHub::Push(name, Solid(0xFF00FF00));
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));

    TTestSourceHub::SetAvailable(name, false);
    ASSERT_TRUE(WaitFor([&] { return cam.TimerReconnect->isActive(); }));
    const QString lost = QStringLiteral("CONNECTION ERROR: Device is lost: Gate");
    // Both endings are accepted: a failed open writes the line with an exclamation mark, a stall
    // writes it without one, as the later tests check.
    EXPECT_TRUE(Logged(lost + QLatin1Char('!')) || Logged(lost)) << log.join(QLatin1Char('\n')).toStdString();
    // The camera was showing a preview when it was lost, so the retry must not start a recording.
    EXPECT_FALSE(cam.StartRecordingAfterReconnection);

    // A second loss while the timer runs only logs.
    const int lines = static_cast<int>(log.size());
    connection.VGOnDeviceLost(cam);
    // The direct call adds exactly one line. From here on the log must stay at this length until
    // the next outage.
    EXPECT_EQ(log.size(), lines + 1);
    EXPECT_TRUE(cam.TimerReconnect->isActive());

    // The timer's handler retries; driven here instead of waiting 10 s. While
    // the device is away a retry leaves the camera down and the timer running,
    // and a failed retry is no new loss: it writes nothing.
    for (int retry = 0; retry < 3; ++retry) {
        // Taken before the retry, because the camera is already down: without the rising number of
        // opens the wait below would hold at once and prove nothing.
        const int opens = TTestSourceHub::Opens(name);
        connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
        ASSERT_TRUE(WaitFor([&] {
            return TTestSourceHub::Opens(name) > opens && cam.Grabber->CurrentState() == cs_Down &&
                   !cam.Grabber->IsSourceRunning();
        }));
        EXPECT_TRUE(cam.TimerReconnect->isActive());
    }
    EXPECT_EQ(log.size(), lines + 1) << log.join(QLatin1Char('\n')).toStdString();
    // The source has to be available before the handler runs, or this retry would fail like the
    // three before it. The picture pushed afterwards brings the preview.
    TTestSourceHub::SetAvailable(name, true);
    connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
    TTestSourceHub::Push(name, Solid(0xFF0000FF));
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));
    EXPECT_FALSE(cam.TimerReconnect->isActive());  // the preview stopped it

    // The next outage is a loss of its own, written once.
    TTestSourceHub::SetAvailable(name, false);
    ASSERT_TRUE(WaitFor([&] { return cam.TimerReconnect->isActive(); }));
    // One line for the forced second loss and one for this outage; the three failed retries and
    // the return added none.
    EXPECT_EQ(log.size(), lines + 2) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.back().startsWith(lost)) << log.back().toStdString();
}

// A camera that answers late (its open takes longer than a turn of the reconnect timer,
// within the connection time-out) is not cut by the next turn; a recording camera whose
// retry failed is retried again. Each outage writes its loss line once.
TEST_F(TConnectionFixture, ReconnectTimerLeavesAnOpenUnderWayAndRetriesAfterAFailedOne)
{
    // Both cameras go through the same steps; the flag decides how the source is opened and
    // whether the end state is preview or recording.
    const struct {
        const char* title;
        bool recording;
    } cases[] = {{"Shed", false}, {"Barn", true}};
    QTemporaryDir out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString name = QStringLiteral("conn-late-") + QString::fromLatin1(c.title);
        TTestSourceHub::Reset(name);
        // Unavailable from the start, so the very first open fails and no picture ever precedes
        // the loss.
        TTestSourceHub::SetAvailable(name, false);
        TCamera& cam = NewCamera(QString::fromLatin1(c.title), QStringLiteral("test://"),
                                 QStringLiteral("push"), QStringLiteral("/") + name);
        cam.recording_OutputFolderForVideosAndSnapshots = out.path();
        connection.GrabberCreate(cam, -1, -1);
        // Holds even though the source is unavailable, since connecting does not open it.
        ASSERT_TRUE(connection.GrabberConnect(cam));
        // The wait for the first picture stands for the late answer; it outlasts the test.
        cam.Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 20000);
        const QString lostLine =
            QStringLiteral("CONNECTION ERROR: Device is lost: %1!").arg(QString::fromLatin1(c.title));
        const auto lossLines = [&] { return static_cast<int>(log.count(lostLine)); };

        // The first open fails: the device is lost and the timer runs.
        if (c.recording)
            ASSERT_TRUE(cam.Grabber->StartRecording());
        else
            connection.GrabberPlay(cam);
        ASSERT_TRUE(WaitFor([&] { return cam.TimerReconnect->isActive(); }));
        // The loss handler remembers that a recording was wanted, and the retry uses this to
        // record again; the viewed camera must come back as a plain preview.
        EXPECT_EQ(cam.StartRecordingAfterReconnection, c.recording);
        // A retry while the device is still away fails.
        connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
        // Failed opens are counted too: 1 is the first attempt, 2 the retry. Waiting for the
        // source to stop as well makes sure that the next turn finds no open under way.
        ASSERT_TRUE(
            WaitFor([&] { return TTestSourceHub::Opens(name) == 2 && !cam.Grabber->IsSourceRunning(); }));

        // Back, but slow to answer: the next retry opens, and the turns after it leave that open alone.
        TTestSourceHub::SetAvailable(name, true);
        connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
        // True as soon as the handler returns, whereas the number of opens may rise a little later
        // and is waited for.
        ASSERT_TRUE(cam.Grabber->IsSourceRunning());
        ASSERT_TRUE(WaitFor([&] { return TTestSourceHub::Opens(name) == 3; }));
        for (int turn = 0; turn < 3; ++turn) {
            connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
            // Lets events posted by a turn take effect, so that a wrongly restarted open would
            // show in the count below.
            QCoreApplication::processEvents();
        }
        // Still the third open: first attempt, failed retry, and the one now waiting for its
        // picture.
        EXPECT_EQ(TTestSourceHub::Opens(name), 3);
        TTestSourceHub::Push(name, Solid(0xFF00A000));
        // The picture ends the wait of the open and stops the timer. Both conditions are needed,
        // since the state is read right after.
        ASSERT_TRUE(WaitFor([&] { return !cam.TimerReconnect->isActive() && cam.Grabber->LastFrame(); }));
        EXPECT_EQ(cam.Grabber->CurrentState(), c.recording ? cs_Recording : cs_Preview);
        EXPECT_EQ(TTestSourceHub::Opens(name), 3);
        // Two failed opens belong to one outage and share its line.
        EXPECT_EQ(lossLines(), 1) << log.join(QLatin1Char('\n')).toStdString();
        // The output folder is removed at the end of the test body, before TearDown deletes the
        // grabbers, so the recording has to end here.
        cam.Grabber->Stop();
    }
}

TEST_F(TConnectionFixture, AuthenticationNeededOnlyLogs)
{
    TCamera& cam =
        NewCamera(QStringLiteral("Door"), QStringLiteral("test://"), QStringLiteral("gen"), QString());
    connection.GrabberCreate(cam, -1, -1);
    // Both handlers are called directly on a camera that was never connected; their log lines are
    // what is checked.
    connection.VGOnAuthenticationNeeded(cam);
    EXPECT_TRUE(Logged(QStringLiteral("Authentication needed for camera Door")));
    connection.VGOnDeviceReconnected(cam);
    EXPECT_TRUE(Logged(QStringLiteral("Connected successfully! Door")));
}

TEST_F(TConnectionFixture, RecordingCameraResumesRecordingAfterTheLoss)
{
    const QString name = QStringLiteral("conn-rec");
    TTestSourceHub::Reset(name);
    TTestSourceHub::SetAvailable(name, true);
    TCamera& cam = NewCamera(QStringLiteral("Drive"), QStringLiteral("test://"), QStringLiteral("push"),
                             QStringLiteral("/") + name);
    QTemporaryDir out;
    cam.recording_OutputFolderForVideosAndSnapshots = out.path();
    connection.GrabberCreate(cam, -1, -1);
    ASSERT_TRUE(connection.GrabberConnect(cam));
    // Returns true before any picture has come; the state becomes cs_Recording after the pictures
    // pushed below.
    ASSERT_TRUE(cam.Grabber->StartRecording());
    for (int i = 0; i < 5; ++i) TTestSourceHub::Push(name, Solid(0xFF202020 + i));
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Recording; }));

    // The loss is declared by calling the handler while the source stays available, so the first
    // retry can succeed without any change to the hub.
    connection.VGOnDeviceLost(cam);
    EXPECT_TRUE(cam.StartRecordingAfterReconnection);
    EXPECT_TRUE(cam.TimerReconnect->isActive());
    // Checked without waiting: the handler itself has ended the recording by the time it returns.
    EXPECT_NE(cam.Grabber->CurrentState(), cs_Recording);

    connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
    for (int i = 0; i < 5; ++i) TTestSourceHub::Push(name, Solid(0xFF303030 + i));
    // The remembered flag makes the retry end in cs_Recording and not in cs_Preview.
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Recording; }));
    cam.Grabber->StopRecording();
}

// A recording camera's stalled source re-opens by itself; when that re-open brings nothing
// it is the same outage: the stall's line stays the only one.
TEST_F(TConnectionFixture, StalledRecordingWhoseReopenFailsWritesOneLine)
{
    const QString name = QStringLiteral("conn-stall-rec");
    TTestSourceHub::Reset(name);
    TTestSourceHub::SetAvailable(name, true);
    TCamera& cam = NewCamera(QStringLiteral("Dock"), QStringLiteral("test://"), QStringLiteral("push"),
                             QStringLiteral("/") + name);
    QTemporaryDir out;
    cam.recording_OutputFolderForVideosAndSnapshots = out.path();
    connection.GrabberCreate(cam, -1, -1);
    // Connect first, then shorten the receive time-out, as connecting would set it back to the
    // default.
    ASSERT_TRUE(connection.GrabberConnect(cam));
    cam.Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 300);
    ASSERT_TRUE(cam.Grabber->StartRecording());
    TTestSourceHub::Push(name, Solid(0xFF505050));
    // Waits for the picture and not for the recording state, which the 300 ms stall may end again
    // soon.
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->LastFrame() != nullptr; }));

    // No more pictures: the stall is announced, the recording stops and the source re-opens,
    // then gives nothing either and is lost.
    ASSERT_TRUE(WaitFor([&] { return TTestSourceHub::Opens(name) == 2 && !cam.Grabber->IsSourceRunning(); }));
    // The second open was the source's own, as the test does not call the timer's handler. The
    // timer is left running for later retries.
    EXPECT_TRUE(cam.TimerReconnect->isActive());
    EXPECT_TRUE(cam.StartRecordingAfterReconnection);
    // Compares the whole log, so a second line, or the exclamation mark of a failed open, would
    // fail the test.
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(), "CONNECTION ERROR: Device is lost: Dock");
}

TEST_F(TConnectionFixture, SoundSwitchIsRefusedWhileRecordingAndRefreshesOtherwise)
{
    const QString name = QStringLiteral("conn-sound");
    TTestSourceHub::Reset(name);
    TTestSourceHub::SetAvailable(name, true);
    TCamera& cam = NewCamera(QStringLiteral("Hall"), QStringLiteral("test://"), QStringLiteral("push"),
                             QStringLiteral("/") + name);
    QTemporaryDir out;
    cam.recording_OutputFolderForVideosAndSnapshots = out.path();
    connection.GrabberCreate(cam, -1, -1);
    ASSERT_TRUE(connection.GrabberConnect(cam));

    const QString on = QStringLiteral("Turn on sound"), off = QStringLiteral("Turn off sound");
    // The argument is the caption of the command and the result the caption to show next:
    // switching on returns "Turn off sound". A refused switch returns the caption it was given.
    EXPECT_EQ(connection.SwitchCameraSound(cam, on), off);
    EXPECT_TRUE(cam.Grabber->AudioDeviceRendering());
    EXPECT_EQ(connection.SwitchCameraSound(cam, off), on);
    EXPECT_FALSE(cam.Grabber->AudioDeviceRendering());

    // Monitoring scheduled now: nothing happens.
    cam.IsMonitoringScheduledNow = true;
    EXPECT_EQ(connection.SwitchCameraSound(cam, on), on);
    EXPECT_FALSE(cam.Grabber->AudioDeviceRendering());
    // Cleared, so that the next refusal can come from the recording alone.
    cam.IsMonitoringScheduledNow = false;

    // Recording: nothing happens either, and nothing is shown.
    ASSERT_TRUE(cam.Grabber->StartRecording());
    for (int i = 0; i < 3; ++i) TTestSourceHub::Push(name, Solid(0xFF404040));
    // The refusal depends on the recording being under way, so the switch is tried after the state
    // has been reached.
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Recording; }));
    EXPECT_EQ(connection.SwitchCameraSound(cam, on), on);
    EXPECT_FALSE(cam.Grabber->AudioDeviceRendering());
    EXPECT_TRUE(dialogs.Shown.empty());
    cam.Grabber->StopRecording();

    // Connect/Disconnect follows the caption.
    connection.ConnectOrDisconnectCamera(cam, QStringLiteral("Disconnect"));
    // Disconnecting is complete when the call returns, so no wait is needed.
    EXPECT_EQ(cam.Grabber->CurrentState(), cs_Down);
    connection.ConnectOrDisconnectCamera(cam, QStringLiteral("Connect"));
    // The source gives no pictures by itself; without this one the connected camera would not
    // reach the preview.
    TTestSourceHub::Push(name, Solid(0xFF404040));
    EXPECT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));
}
