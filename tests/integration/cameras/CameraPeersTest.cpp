// Cameras connected to real peers on loopback: addresses built from the
// shipped catalogue open on fixtures that speak their form, and a camera
// whose peer is killed is reconnected when the peer is back.

#include "Wait.h"
#include "cameras/CameraConnection.h"
#include "cameras/IPCamAddress.h"
#include "cameras/IPCamCatalogue.h"
#include "media/widget/VideoGrabber.h"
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
    TAppScope scope{app};
    TScriptedDialogs dialogs;
    TTestGrid grid{3, 3};
    QStringList log;
    void SetUp() override
    {
        app.SetDialogs(&dialogs);
        app.Grid = &grid;
        app.ProgramFolder = BinDir();
        app.MessageSink = [this](const QString& t) { log << t; };
        InstallCameraOperations(app);
    }
    void TearDown() override
    {
        for (const auto& c : app.CameraList) c->GrabberDelete();
        app.CameraList.Clear();
    }
    TCamera& NewCamera(const QString& title)
    {
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, QDir::tempPath(), NowDays());
        c->CustomTitle = title;
        c->GrabberCreate(-1, -1);
        return *c;
    }
    bool StartMjpeg(TPeer& peer, int port, const QStringList& extra = {})
    {
        return peer.Start(QStringLiteral("python3"),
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
    const int httpPort = FreePort();
    TPeer http;
    ASSERT_TRUE(StartMjpeg(http, httpPort,
                           {QStringLiteral("--alias"), QStringLiteral("/video=/stream.mjpg"), QStringLiteral("--alias"),
                            QStringLiteral("/shot.jpg=/snapshot.jpg")}));
    TPeer rtsp;
    const bool haveRtsp = QFileInfo::exists(RtspFixture());
    if (haveRtsp) {
        ASSERT_TRUE(rtsp.Start(RtspFixture(), {QStringLiteral("--port"), QString::number(FreePort()),
                                               QStringLiteral("--mount"), QStringLiteral("/live0"),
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
        ASSERT_TRUE(FindModel(QString::fromLatin1(c.brand), QString::fromLatin1(c.model), prefix, url)) << c.model;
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
        ASSERT_TRUE(cam.GrabberConnect());
        cam.GrabberPlay();
        ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview && cam.Grabber->LastFrame(); }))
            << c.model << " at " << address.toStdString();
        EXPECT_EQ(cam.Grabber->VideoWidth(), 320) << c.model;
        EXPECT_EQ(cam.Grabber->VideoHeight(), 240) << c.model;
        cam.Grabber->Stop();
    }
}

TEST_F(TPeersFixture, KilledPeerIsReconnectedForPreviewAndForRecording)
{
    const int port = FreePort();
    auto peer = std::make_unique<TPeer>();
    ASSERT_TRUE(StartMjpeg(*peer, port));
    QTemporaryDir out;

    TCamera& watch = NewCamera(QStringLiteral("Porch"));
    TCamera& record = NewCamera(QStringLiteral("Drive"));
    record.recording_OutputFolderForVideosAndSnapshots = out.path();
    record.GrabberUpdateSettings();
    for (TCamera* c : {&watch, &record}) {
        c->ipcam_prefix = QStringLiteral("http://");
        c->ipcam_IP = QStringLiteral("127.0.0.1");
        c->ipcam_Port = QString::number(port);
        c->ipcam_StreamURL = QStringLiteral("/stream.mjpg");
        ASSERT_TRUE(c->GrabberConnect());
        // Short time-outs so that the loss shows within the test.
        c->Grabber->SetIPCameraSetting(ips_ConnectionTimeout, 1500);
        c->Grabber->SetIPCameraSetting(ips_ReceiveTimeout, 1500);
    }
    watch.GrabberPlay();
    ASSERT_TRUE(record.Grabber->StartRecording());
    ASSERT_TRUE(WaitFor([&] {
        return watch.Grabber->CurrentState() == cs_Preview && record.Grabber->CurrentState() == cs_Recording &&
               record.Grabber->LastFrame();
    }));

    peer.reset();  // SIGTERM, then SIGKILL: the camera is gone
    ASSERT_TRUE(WaitFor([&] { return watch.TimerReconnect->isActive() && record.TimerReconnect->isActive(); }));
    ASSERT_TRUE(WaitFor([&] { return log.contains(QStringLiteral("CONNECTION ERROR: Device is lost: Porch!")); }))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(watch.StartRecordingAfterReconnection);
    EXPECT_TRUE(record.StartRecordingAfterReconnection);
    EXPECT_EQ(watch.TimerReconnect->interval(), 10000);

    // A retry while the peer is away leaves both waiting; driven here instead of every 10 s.
    watch.TimerReconnectOnTimer(watch.TimerReconnect.get());
    record.TimerReconnectOnTimer(record.TimerReconnect.get());
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.TimerReconnect->isActive());

    // The camera is back on the same address: the next retry brings the picture back.
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(StartMjpeg(*peer, port));
    // The timer's turns, a second apart here instead of ten (an open under way needs its time).
    QElapsedTimer sinceRetry;
    sinceRetry.start();
    watch.TimerReconnectOnTimer(watch.TimerReconnect.get());
    record.TimerReconnectOnTimer(record.TimerReconnect.get());
    ASSERT_TRUE(WaitFor([&] {
        if (sinceRetry.elapsed() > 1000) {
            sinceRetry.restart();
            watch.TimerReconnectOnTimer(watch.TimerReconnect.get());
            record.TimerReconnectOnTimer(record.TimerReconnect.get());
        }
        return watch.Grabber->CurrentState() == cs_Preview && record.Grabber->CurrentState() == cs_Recording;
    }, 20000)) << "states " << watch.Grabber->CurrentState() << " " << record.Grabber->CurrentState()
               << "\n" << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(WaitFor([&] { return !watch.TimerReconnect->isActive(); }));  // the preview stopped it
    record.Grabber->StopRecording();
}
