// Cameras connected to real peers on loopback: addresses built from the
// shipped catalogue open on fixtures that speak their form, and a camera
// whose peer is killed is reconnected when the peer is back.

#include "Wait.h"
#include "cameras/CameraConnection.h"
#include "cameras/IPCamAddress.h"
#include "cameras/IPCamCatalogue.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"

#include "Peer.h"
#include "TestGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
struct TPeersFixture : ::testing::Test {
    TAppContext app;
    TCameraConnection connection{app};
    TScriptedDialogs dialogs;
    TTestGrid grid{3, 3};
    QStringList log;
    void SetUp() override
    {
        app.SetDialogs(&dialogs);
        app.Grid = &grid;
        app.ProgramFolder = BinDir();
        app.MessageSink = [this](const QString& t) { log << t; };
        connection.InstallCameraOperations(app.CameraOps);
    }
    void TearDown() override
    {
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
    }
    TCamera& NewCamera(const QString& title)
    {
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, QDir::tempPath(), NowDays());
        c->CustomTitle = title;
        connection.GrabberCreate(*c, -1, -1);
        return *c;
    }
    // On port 0 unless a port is given (a camera that comes back on its address).
    bool StartMjpeg(TPeer& peer, const QStringList& extra = {}, int port = 0)
    {
        return peer.Start(
            QStringLiteral("python3"),
            QStringList{Fixture(QStringLiteral("mjpeg_server.py")), QStringLiteral("--port"),
                        QString::number(port), QStringLiteral("--size"), QStringLiteral("320x240"),
                        QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--lifetime"),
                        QStringLiteral("60")} +
                extra);
    }
};

// The model of a brand in the shipped catalogue, as the camera window applies it.
bool FindModel(const QString& brand, const QString& modelStart, QString& prefix, QString& url)
{
    for (const TIPCam& cam : IPCamCatalogue) {
        if (cam.Brand != brand) continue;
        for (int i = 0; i < cam.Models.size(); ++i)
            if (cam.Models[i].startsWith(modelStart)) {
                prefix = cam.Prefixes[i];
                url = cam.URLs[i];
                return true;
            }
    }
    return false;
}
}  // namespace

TEST_F(TPeersFixture, CatalogueAddressesOpenOnFixturesOfTheirForm)
{
    ReadIPCamCatalogue();
    ASSERT_FALSE(IPCamCatalogue.isEmpty());
    TPeer http;
    ASSERT_TRUE(StartMjpeg(http, {QStringLiteral("--alias"), QStringLiteral("/video=/stream.mjpg"),
                                  QStringLiteral("--alias"), QStringLiteral("/shot.jpg=/snapshot.jpg")}));
    const int httpPort = http.Port;
    TPeer rtsp;
    const bool haveRtsp = QFileInfo::exists(RtspFixture());
    if (haveRtsp) {
        ASSERT_TRUE(rtsp.Start(RtspFixture(), {QStringLiteral("--mount"), QStringLiteral("/live0"),
                                               QStringLiteral("--lifetime"), QStringLiteral("60")}));
    }

    struct Case {
        const char* brand;
        const char* model;
        int port;
    } cases[] = {
        {"Generic", "Android IP Webcam app, port 8080 (HTTP MJPEG)", httpPort},
        {"Generic", "Android IP Webcam app, port 8080 (JPEG snapshot)", httpPort},
        {"Eufy", "Indoor Cam, SoloCam with RTSP on (RTSP)", haveRtsp ? rtsp.Port : 0},
    };
    for (const Case& c : cases) {
        if (c.port == 0) continue;
        QString prefix, url;
        ASSERT_TRUE(FindModel(QString::fromLatin1(c.brand), QString::fromLatin1(c.model), prefix, url))
            << c.model;
        TIPCamWindowEntries entries;
        entries.edIP = QStringLiteral("127.0.0.1");
        entries.edPort = QString::number(c.port);
        entries.MyIPCam_URL = url;
        entries.MyIPCam_Prefix = prefix;
        const QString address = GetFinalIPCamURL(entries);

        TCamera& cam = NewCamera(QString::fromLatin1(c.model));
        cam.ipcam_prefix = prefix;
        cam.ipcam_IP = entries.edIP;
        cam.ipcam_Port = entries.edPort;
        cam.ipcam_StreamURL = url;
        EXPECT_EQ(GetCameraStreamURL(cam), address) << c.model;  // the stored camera opens the same address
        ASSERT_TRUE(connection.GrabberConnect(cam));
        connection.GrabberPlay(cam);
        ASSERT_TRUE(WaitFor([&] {
            return cam.Grabber->CurrentState() == cs_Preview && cam.Grabber->LastFrame();
        })) << c.model
            << " at " << address.toStdString();
        EXPECT_EQ(cam.Grabber->VideoWidth(), 320) << c.model;
        EXPECT_EQ(cam.Grabber->VideoHeight(), 240) << c.model;
        cam.Grabber->Stop();
    }
}

TEST_F(TPeersFixture, KilledPeerIsReconnectedForPreviewAndForRecording)
{
    auto peer = std::make_unique<TPeer>();
    ASSERT_TRUE(StartMjpeg(*peer));
    const int port = peer->Port;
    QTemporaryDir out;

    TCamera& watch = NewCamera(QStringLiteral("Porch"));
    TCamera& record = NewCamera(QStringLiteral("Drive"));
    record.recording_OutputFolderForVideosAndSnapshots = out.path();
    connection.GrabberUpdateSettings(record);
    for (TCamera* c : {&watch, &record}) {
        c->ipcam_prefix = QStringLiteral("http://");
        c->ipcam_IP = QStringLiteral("127.0.0.1");
        c->ipcam_Port = QString::number(port);
        c->ipcam_StreamURL = QStringLiteral("/stream.mjpg");
        ASSERT_TRUE(connection.GrabberConnect(*c));
        // Short time-outs so that the loss shows within the test.
        c->Grabber->SetIPCameraSetting(ips_ConnectionTimeout, 1500);
        c->Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 1500);
    }
    connection.GrabberPlay(watch);
    ASSERT_TRUE(record.Grabber->StartRecording());
    ASSERT_TRUE(WaitFor([&] {
        return watch.Grabber->CurrentState() == cs_Preview &&
               record.Grabber->CurrentState() == cs_Recording && record.Grabber->LastFrame();
    }));

    peer.reset();  // SIGTERM, then SIGKILL: the camera is gone
    ASSERT_TRUE(
        WaitFor([&] { return watch.TimerReconnect->isActive() && record.TimerReconnect->isActive(); }));
    ASSERT_TRUE(WaitFor([&] {
        return log.contains(QStringLiteral("CONNECTION ERROR: Device is lost: Porch!"));
    })) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(watch.StartRecordingAfterReconnection);
    EXPECT_TRUE(record.StartRecordingAfterReconnection);
    EXPECT_EQ(watch.TimerReconnect->interval(), 10000);

    // A retry while the peer is away leaves both waiting; driven here instead of every 10 s.
    connection.TimerReconnectOnTimer(watch, watch.TimerReconnect.get());
    connection.TimerReconnectOnTimer(record, record.TimerReconnect.get());
    ASSERT_TRUE(
        WaitFor([&] { return !watch.Grabber->IsSourceRunning() && !record.Grabber->IsSourceRunning(); }));
    EXPECT_TRUE(watch.TimerReconnect->isActive());
    EXPECT_TRUE(record.TimerReconnect->isActive());

    // The camera is back on the same address: the next retry brings the picture back.
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(StartMjpeg(*peer, {}, port));
    // The timer's turns, a second apart here instead of ten (an open under way needs its time).
    QElapsedTimer sinceRetry;
    sinceRetry.start();
    connection.TimerReconnectOnTimer(watch, watch.TimerReconnect.get());
    connection.TimerReconnectOnTimer(record, record.TimerReconnect.get());
    ASSERT_TRUE(WaitFor(
        [&] {
            if (sinceRetry.elapsed() > 1000) {
                sinceRetry.restart();
                connection.TimerReconnectOnTimer(watch, watch.TimerReconnect.get());
                connection.TimerReconnectOnTimer(record, record.TimerReconnect.get());
            }
            // A recording that records again has its source back and its timer stopped.
            return watch.Grabber->CurrentState() == cs_Preview &&
                   record.Grabber->CurrentState() == cs_Recording && record.Grabber->IsSourceRunning() &&
                   !record.TimerReconnect->isActive();
        },
        20000))
        << "states " << watch.Grabber->CurrentState() << " " << record.Grabber->CurrentState() << "\n"
        << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(WaitFor([&] { return !watch.TimerReconnect->isActive(); }));  // the preview stopped it
    // One outage each, one line each, however many retries failed.
    EXPECT_EQ(log.count(QStringLiteral("CONNECTION ERROR: Device is lost: Porch!")), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("CONNECTION ERROR: Device is lost: Drive!")), 1)
        << log.join('\n').toStdString();
    record.Grabber->StopRecording();
}

// What the message list shows for each way a live peer fails a camera: a path the peer does
// not serve, refused credentials, and a stall (with a recording camera, the peer coming back
// within the re-open). A lost device is retried, and a failed retry writes nothing more.
TEST_F(TPeersFixture, FailingPeersWriteTheirMessagesOnce)
{
    ASSERT_TRUE(QFileInfo::exists(RtspFixture()));
    enum TPeerKind { pk_Mjpeg, pk_Rtsp };
    enum TTrouble { tr_None, tr_Stall, tr_StallAndBack };
    const QStringList auth = {QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password"),
                              QStringLiteral("s3cret")};
    const struct Case {
        const char* title;
        TPeerKind peer;
        QStringList peerArgs;
        const char* path;
        const char* password;  // user "admin" when not empty
        TTrouble trouble;
        bool record;
        QStringList expected;  // %1: the title
        bool retried;          // the reconnect timer runs afterwards
    } cases[] = {
        {"Http 404",
         pk_Mjpeg,
         {},
         "/no-such-stream.mjpg",
         "",
         tr_None,
         false,
         {"CONNECTION ERROR: Device is lost: %1!"},
         true},
        {"Rtsp wrong path",
         pk_Rtsp,
         {},
         "/no-such-mount",
         "",
         tr_None,
         false,
         {"CONNECTION ERROR: Device is lost: %1!"},
         true},
        {"Http wrong password",
         pk_Mjpeg,
         QStringList{QStringLiteral("--auth"), QStringLiteral("basic")} + auth,
         "/stream.mjpg",
         "wrong",
         tr_None,
         false,
         {"Authentication needed for camera %1"},
         false},
        {"Rtsp wrong password",
         pk_Rtsp,
         auth,
         "/live0",
         "wrong",
         tr_None,
         false,
         {"Authentication needed for camera %1"},
         false},
        {"Http stall",
         pk_Mjpeg,
         {},
         "/stream.mjpg",
         "",
         tr_Stall,
         false,
         {"CONNECTION ERROR: Device is lost: %1"},
         true},
        {"Rtsp stall",
         pk_Rtsp,
         {},
         "/live0",
         "",
         tr_Stall,
         false,
         {"CONNECTION ERROR: Device is lost: %1"},
         true},
        {"Rtsp stall while recording",
         pk_Rtsp,
         {},
         "/live0",
         "",
         tr_StallAndBack,
         true,
         {"CONNECTION ERROR: Device is lost: %1", "Connected successfully! %1"},
         true},
    };
    QTemporaryDir out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromLatin1(c.title);
        TPeer peer;
        if (c.peer == pk_Mjpeg)
            ASSERT_TRUE(StartMjpeg(peer, c.peerArgs));
        else
            ASSERT_TRUE(
                peer.Start(RtspFixture(), QStringList{QStringLiteral("--mount"), QStringLiteral("/live0"),
                                                      QStringLiteral("--lifetime"), QStringLiteral("60")} +
                                              c.peerArgs));
        TCamera& cam = NewCamera(title);
        cam.recording_OutputFolderForVideosAndSnapshots = out.path();
        connection.GrabberUpdateSettings(cam);
        cam.ipcam_prefix = c.peer == pk_Mjpeg ? QStringLiteral("http://") : QStringLiteral("rtsp://");
        cam.ipcam_IP = QStringLiteral("127.0.0.1");
        cam.ipcam_Port = QString::number(peer.Port);
        cam.ipcam_StreamURL = QString::fromLatin1(c.path);
        cam.ipcam_Authentication = *c.password != 0;
        cam.ipcam_Username = cam.ipcam_Authentication ? QStringLiteral("admin") : QString();
        cam.ipcam_Password = QString::fromLatin1(c.password);
        ASSERT_TRUE(connection.GrabberConnect(cam));
        // Short time-outs so that a stall shows within the test; the re-open waits long
        // enough for a peer that comes back.
        cam.Grabber->SetIPCameraSetting(ips_ConnectionTimeout, 4000);
        cam.Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 1500);
        log.clear();
        if (c.record)
            ASSERT_TRUE(cam.Grabber->StartRecording());
        else
            connection.GrabberPlay(cam);
        QStringList expected;
        for (const QString& line : c.expected) expected << line.arg(title);
        if (c.trouble != tr_None) {
            ASSERT_TRUE(WaitFor([&] { return cam.Grabber->LastFrame() != nullptr; }))
                << log.join('\n').toStdString();
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
            peer.Signal(SIGSTOP);
            ASSERT_TRUE(WaitFor([&] { return !log.isEmpty(); }, 10000));
            if (c.trouble == tr_StallAndBack) peer.Signal(SIGCONT);
        }
        ASSERT_TRUE(WaitFor([&] { return log.size() >= expected.size(); }, 10000))
            << log.join('\n').toStdString();
        EXPECT_EQ(log.join('\n').toStdString(), expected.join('\n').toStdString());
        EXPECT_EQ(cam.TimerReconnect->isActive(), c.retried);
        if (c.trouble == tr_None && c.retried) {
            // A retry on the same peer fails the same way and writes nothing.
            connection.TimerReconnectOnTimer(cam, cam.TimerReconnect.get());
            ASSERT_TRUE(cam.Grabber->IsSourceRunning());
            ASSERT_TRUE(WaitFor([&] { return !cam.Grabber->IsSourceRunning(); }, 10000));
            EXPECT_EQ(log.join('\n').toStdString(), expected.join('\n').toStdString());
        }
        if (c.trouble == tr_Stall) peer.Signal(SIGCONT);
        cam.TimerReconnect->SetEnabled(false);
        cam.Grabber->Stop();
    }
}
