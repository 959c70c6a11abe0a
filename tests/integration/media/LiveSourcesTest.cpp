// The video component's live path against real peers on loopback.

#include "Wait.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "Peer.h"
#include "media/CameraEngine.h"
#include "ui/widget/VideoGrabber.h"

namespace {

// Counts the events of one grabber and the turns of the UI thread's event loop.
struct TWatch {
    // Callbacks and test code use these plain ints without a lock, so both have to run on one
    // thread. They only ever go up, so a sum of zero proves that each one is zero.
    int Started = 0, Lost = 0, Reconnecting = 0, Reconnected = 0, Auth = 0;
    // Goes up by one for each time-out of Timer, so it stands still while something blocks the
    // event loop.
    int Turns = 0;
    QTimer Timer;
    QElapsedTimer Clock;
    // Milliseconds on Clock, -1 until the event happens. A repeated event overwrites the earlier
    // time, so the last one counts.
    qint64 LostAtMs = -1, ReconnectingAtMs = -1;

    // Takes over five callbacks of g, so a test that sets one of these itself must do it
    // afterwards and loses the count. The lambdas hold this, so a watch must stay at one address;
    // the grid test therefore keeps its watches behind unique_ptr. Build the watch before
    // StartPreview, or an early event goes uncounted.
    explicit TWatch(TCameraEngine& g)
    {
        g.OnPreviewStarted = [this](TCameraEngine*) { ++Started; };
        g.OnDeviceLost = [this](TCameraEngine*) {
            ++Lost;
            LostAtMs = Clock.elapsed();
        };
        g.OnDeviceReconnecting = [this](TCameraEngine*) {
            ++Reconnecting;
            ReconnectingAtMs = Clock.elapsed();
        };
        g.OnDeviceReconnected = [this](TCameraEngine*) { ++Reconnected; };
        g.OnAuthenticationNeeded = [this](TCameraEngine*) { ++Auth; };
        // At 10 ms a free event loop gives at most about 100 turns a second, which is the scale
        // behind the limits on Turns: more than 200 means at least about two seconds of turning.
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, [this] { ++Turns; });
        Timer.start();
        Clock.start();
    }
};

// Applies the settings the live tests share; the caller starts the preview itself. Credentials and
// anything that differs from these defaults are set after this call.
void Connect(TCameraEngine& g, const QString& url, int connectionMs = 4000, int receiveMs = 3000)
{
    g.SetVideoSource(vs_IPCamera);
    g.SetIPCameraURL(url);
    g.SetPlayerForcedCodec(url.startsWith("http://") ? "HTTP_TVG" : "");
    // ExpectPreview relies on this: it allows StartPreview less than 200 ms, which an open that
    // waited for the peer could exceed.
    g.SetOpenURLAsync(true);
    g.SetIPCameraSetting(ips_ConnectionTimeout, connectionMs);
    g.SetIPCameraSetting(ips_ReceiveTimeout, receiveMs);
}

// Previews url and checks the picture arrives once, at its size, with the UI turning.
void ExpectPreview(TCameraEngine& g, TWatch& w, QSize size)
{
    // Times the StartPreview call alone; the wait for the first picture comes later and has its
    // own limit. A failing ASSERT in this helper returns from the helper only, not from the test
    // that called it.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(g.StartPreview());
    const qint64 returnedAfter = t.elapsed();
    EXPECT_LT(returnedAfter, 200);  // StartPreview does not wait for the network
    // Waits for any outcome, not just a start, so a refused or lost source fails at the next line
    // with its counts instead of using up the 15 seconds.
    ASSERT_TRUE(WaitFor([&] { return w.Started > 0 || w.Lost > 0 || w.Auth > 0; }, 15000));
    ASSERT_EQ(w.Started, 1) << "lost " << w.Lost << " auth " << w.Auth;
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    // LastFrame can still be null here, so it is tested before FrameNumber is read. The later wait
    // drops that test because a picture has arrived by then.
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame() && g.LastFrame()->FrameNumber >= 5; }, 10000));
    EXPECT_EQ(QSize(g.VideoWidth(), g.VideoHeight()), size);
    // Five pictures more: a second start or a loss would have been reported before them.
    const uint32_t shown = g.LastFrame()->FrameNumber;
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame()->FrameNumber >= shown + 5; }, 10000));
    EXPECT_EQ(w.Started, 1);
    EXPECT_GT(w.Turns, 10);  // the event loop kept turning while the source opened
    // One sum covers three counters: as none can go below zero, the total is 0 only if no loss, no
    // refusal and no reconnect was reported.
    EXPECT_EQ(w.Lost + w.Auth + w.Reconnecting, 0);
}

// Makes ffmpeg the HTTP server of a generated test picture. -re paces the output at the frame rate
// instead of as fast as it can encode, and -listen 1 makes it wait for a client. With "320x240"
// and 25 the input becomes testsrc=size=320x240:rate=25.
QStringList FfmpegMjpegArgs(int port, const QString& size, int fps)
{
    return {"-loglevel",
            "error",
            "-re",
            "-f",
            "lavfi",
            "-i",
            QString("testsrc=size=%1:rate=%2").arg(size).arg(fps),
            "-c:v",
            "mjpeg",
            "-pix_fmt",
            "yuvj420p",
            "-q:v",
            "6",
            "-f",
            "mpjpeg",
            "-listen",
            "1",
            QString("http://127.0.0.1:%1/stream.mjpg").arg(port)};
}

}  // namespace

TEST(LiveHttp, FfmpegMjpegPreviewsAndKillingThePeerLosesTheDevice)
{
    // ffmpeg -listen serves one client only, so the port is watched, not probed.
    TPeer mjpeg;
    // The lambda may run more than once: StartListening calls it with a new port for each attempt,
    // so the URL must be built from its argument. Port is set only once ffmpeg listens.
    ASSERT_TRUE(
        mjpeg.StartListening("ffmpeg", [](int port) { return FfmpegMjpegArgs(port, "320x240", 25); }));
    const int port2 = mjpeg.Port;

    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("http://127.0.0.1:%1/stream.mjpg").arg(port2), 4000, 2000);
    ExpectPreview(g, w, QSize(320, 240));

    // Read before Kill, which waits for the process to exit, so that wait counts towards the
    // measured delay. It comes from the watch's own clock because LostAtMs does too.
    const qint64 killedAt = w.Clock.elapsed();
    mjpeg.Kill();
    ASSERT_TRUE(WaitFor([&] { return w.Lost > 0; }, 10000));
    // The dropped connection is re-opened once quietly; refused, the device is lost.
    EXPECT_EQ(w.Reconnecting, 0);
    // The 500 ms on top of the 2000 ms receive time-out is slack for scheduling. A loss reported
    // 2400 ms after the kill passes, one at 2600 ms does not.
    EXPECT_LE(w.LostAtMs - killedAt, 2000 + 500);  // within the receive time-out
    EXPECT_EQ(w.Reconnected, 0);
    EXPECT_EQ(g.CurrentState(), cs_Down);
}

TEST(LiveHttp, ProtectedMjpegWithRightWrongAndNoCredentials)
{
    // Each scheme gets its own server and three engines: one with the right credentials, one with
    // a wrong password and one with none.
    for (const char* scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        TPeer server;
        ASSERT_TRUE(server.Start("python3", {Fixture("mjpeg_server.py"), "--auth", scheme, "--user", "admin",
                                             "--password", "s3cret", "--size", "352x288"}));
        const QString url = QString("http://127.0.0.1:%1/stream.mjpg").arg(server.Port);
        {
            // The block ends this engine's life before the refused cases open the same URL.
            TCameraEngine g;
            TWatch w(g);
            Connect(g, url);
            g.SetAuthentication(at_IPCamera, "admin", "s3cret");
            ExpectPreview(g, w, QSize(352, 288));
        }
        struct {
            const char* user;
            const char* password;
        } refused[] = {{"admin", "wrong"}, {"", ""}};
        for (const auto& c : refused) {
            TCameraEngine g;
            TWatch w(g);
            Connect(g, url);
            g.SetAuthentication(at_IPCamera, c.user, c.password);
            ASSERT_TRUE(g.StartPreview());
            // All three outcomes end the wait, so a stream that wrongly starts is caught by the
            // checks below rather than by the time-out.
            ASSERT_TRUE(WaitFor([&] { return w.Auth + w.Started + w.Lost > 0; }, 10000));
            // A refusal has to come as exactly one request for credentials. It must not also count
            // as a lost device, though the state still ends at cs_Down.
            EXPECT_EQ(w.Auth, 1) << c.password;
            EXPECT_EQ(w.Started + w.Lost, 0) << c.password;
            EXPECT_EQ(g.CurrentState(), cs_Down);
        }
    }
}

TEST(LiveHttp, CameraAnsweringOnePicturePerRequestIsPolled)
{
    TPeer server;
    ASSERT_TRUE(server.Start("python3", {Fixture("mjpeg_server.py"), "--auth", "digest", "--password", "pw",
                                         "--size", "176x144"}));
    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("http://127.0.0.1:%1/snapshot.jpg").arg(server.Port));
    g.SetAuthentication(at_IPCamera, "admin", "pw");
    ExpectPreview(g, w, QSize(176, 144));
    // A steady rate, about ten a second (at least 4), not as fast as the server answers (at
    // most 15): five more pictures take four to five polls.
    const uint32_t before = g.LastFrame()->FrameNumber;
    QElapsedTimer polling;
    polling.start();
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame()->FrameNumber >= before + 5; }, 5000));
    const qint64 tookMs = polling.elapsed();
    // Integer arithmetic: 4 * 1000 / 15 is 266 ms, four polls at the fastest rate allowed, and 5 *
    // 1000 / 4 is 1250 ms, five polls at the slowest. The count begins somewhere between two
    // polls, so the first interval may be almost over.
    EXPECT_GE(tookMs, 4 * 1000 / 15);
    EXPECT_LE(tookMs, 5 * 1000 / 4);
    EXPECT_EQ(w.Reconnecting, 0);
}

// A stall is noticed at the receive time-out on every protocol: RTSP's demuxer reports the
// interrupted read as the end of the stream and hands on a picture its parser held back.
TEST(LiveSources, StalledPeerReconnectsWithinTheReceiveTimeoutAndIsLostAfterTheConnectionTimeout)
{
    // Checked first so that a fixture that was not built shows up as a missing file, not as a peer
    // that failed to start.
    ASSERT_TRUE(QFile::exists(RtspFixture()));
    const struct {
        const char* name;
        bool rtsp;
    } cases[] = {{"mjpeg", false}, {"rtsp h264", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPeer server;
        if (c.rtsp)
            ASSERT_TRUE(server.Start(RtspFixture(), {"--codec", "h264"}));
        else
            ASSERT_TRUE(server.Start("python3", {Fixture("mjpeg_server.py")}));
        TCameraEngine g;
        TWatch w(g);
        // Both time-outs are 1500 ms here: the receive time-out governs when the stall is noticed,
        // the connection time-out how long the attempt to reconnect may last.
        Connect(g,
                c.rtsp ? QString("rtsp://127.0.0.1:%1/cam").arg(server.Port)
                       : QString("http://127.0.0.1:%1/stream.mjpg").arg(server.Port),
                1500, 1500);
        ExpectPreview(g, w, QSize(320, 240));
        // Stopped, not killed: the connection stays open and silent, the listening socket
        // still completes handshakes but nothing answers.
        server.Signal(SIGSTOP);
        // Taken from the watch's clock so that it can be subtracted from ReconnectingAtMs.
        const qint64 stoppedAt = w.Clock.elapsed();
        ASSERT_TRUE(WaitFor([&] { return w.Lost > 0; }, 10000));
        EXPECT_EQ(w.Reconnecting, 1);
        // The lower limit is 300 ms under the time-out because the last data may have arrived
        // shortly before the stop. It still proves that the stall was waited out, not taken for a
        // dropped connection.
        EXPECT_GE(w.ReconnectingAtMs - stoppedAt, 1200);
        EXPECT_LE(w.ReconnectingAtMs - stoppedAt, 1500 + 700);
        // Measured from the reconnect, not from the stop: the second phase has its own 1500 ms
        // plus 700 ms of slack, so the loss may come up to 4400 ms after the stop.
        EXPECT_LE(w.LostAtMs - w.ReconnectingAtMs, 1500 + 700);
        EXPECT_GT(w.Turns, 200);
        // A stopped process does not act on SIGTERM until it is continued. TPeer's destructor
        // sends SIGCONT as well, which covers the case where an ASSERT above leaves the test
        // early.
        server.Signal(SIGCONT);
    }
}

TEST(LiveHttp, AddressThatDoesNotAnswerFailsWithinTheConnectionTimeout)
{
    // A listener that never answers: the handshake completes, no reply comes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    struct {
        const char* scheme;
        const char* path;
    } cases[] = {{"http", "/video.mjpg"}, {"rtsp", "/cam"}};
    for (const auto& c : cases) {
        TCameraEngine g;
        TWatch w(g);
        // The receive time-out of 30 s is longer than the 8 s wait below, so a loss seen in time
        // cannot come from it and must come from the 1000 ms connection time-out.
        Connect(g, QString("%1://127.0.0.1:%2%3").arg(c.scheme).arg(silent.serverPort()).arg(c.path), 1000,
                30000);
        ASSERT_TRUE(g.StartPreview());
        ASSERT_TRUE(WaitFor([&] { return w.Lost > 0; }, 8000)) << c.scheme;
        // LostAtMs counts from the construction of the watch, just before StartPreview, so it
        // serves as the duration of the attempt: 1000 ms plus 1000 ms of slack.
        EXPECT_LE(w.LostAtMs, 1000 + 1000) << c.scheme;
        // A source that never showed a picture is reported lost directly, with no reconnect
        // announced.
        EXPECT_EQ(w.Started + w.Reconnecting, 0);
        EXPECT_GT(w.Turns, 40);
    }
}

TEST(LiveRtsp, H264AndMjpegWithAndWithoutCredentials)
{
    ASSERT_TRUE(QFile::exists(RtspFixture()));
    {
        TPeer rtsp;
        ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "h264", "--size", "320x240"}));
        TCameraEngine g;
        TWatch w(g);
        // The options follow the path, each introduced by '>'. The stream has to open at its
        // normal size with them attached.
        Connect(g, QString("rtsp://127.0.0.1:%1/cam>buffer=0>lowdelay=1>vidsync=0").arg(rtsp.Port));
        ExpectPreview(g, w, QSize(320, 240));
    }
    {
        TPeer rtsp;
        ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "mjpeg", "--size", "320x240"}));
        TCameraEngine g;
        TWatch w(g);
        Connect(g, QString("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port));
        ExpectPreview(g, w, QSize(320, 240));
    }
    TPeer rtsp;
    // '@' and ':' separate the parts of a URL's user information, so this password would break if
    // it were pasted into the URL unescaped. It goes in through SetAuthentication instead and has
    // to reach the server unchanged.
    ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "h264", "--size", "640x360", "--user", "admin",
                                           "--password", "p@ss:word"}));
    const QString url = QString("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port);
    {
        TCameraEngine g;
        TWatch w(g);
        Connect(g, url);
        g.SetAuthentication(at_IPCamera, "admin", "p@ss:word");
        ExpectPreview(g, w, QSize(640, 360));
    }
    for (const char* password : {"wrong", ""}) {
        TCameraEngine g;
        TWatch w(g);
        Connect(g, url);
        // The empty password also empties the user name, so the second round tests no credentials
        // at all, not admin with a blank password.
        g.SetAuthentication(at_IPCamera, *password ? "admin" : "", password);
        ASSERT_TRUE(g.StartPreview());
        ASSERT_TRUE(WaitFor([&] { return w.Auth + w.Started + w.Lost > 0; }, 10000));
        EXPECT_EQ(w.Auth, 1) << password;
        EXPECT_EQ(w.Lost + w.Started, 0) << password;
    }
}

// H.264 pictures reach the detector unconverted; the picture is made when it is asked for.
TEST(LiveRtsp, MovingPictureIsDetectedAndShows)
{
    TPeer rtsp;
    ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "h264", "--size", "320x240"}));
    TCameraEngine g;
    TWatch w(g);
    // Atomic, so the two handlers may run on another thread than the one that waits on motion
    // below.
    std::atomic<int> motion{0}, still{0};
    g.OnMotionDetected = [&](TCameraEngine*, double ratio, int, int, void*, uint32_t, int64_t, int, bool&) {
        // A report with a ratio of zero is not counted, so the wait below needs three reports of
        // real change.
        if (ratio > 0) ++motion;
    };
    g.OnMotionNotDetected = [&](TCameraEngine*, void*, uint32_t, int64_t, int, bool&) { ++still; };
    g.MotionDetector_SetGridSize(40, 30);
    g.MotionDetector_ResetGlobalSensitivity(5);
    g.SetMotionDetector_Enabled(true);
    Connect(g, QString("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port));
    ExpectPreview(g, w, QSize(320, 240));
    // The test picture is a ball moving over a black background.
    ASSERT_TRUE(WaitFor([&] { return motion >= 3; }, 10000)) << "motion " << motion << " still " << still;
    // Holds on to one picture for the whole scan; calling LastFrame again in the loop could mix
    // rows of different pictures.
    const TVideoFramePtr f = g.LastFrame();
    ASSERT_TRUE(f);
    // The loops below address rows through Line and Stride, so the buffer must hold exactly Height
    // rows of Stride bytes.
    ASSERT_EQ(f->Pixels.size(), static_cast<size_t>(f->Stride) * f->Height);
    int dark = 0, bright = 0;
    for (int y = 0; y < f->Height; ++y)
        for (int x = 0; x < f->Width; ++x) {
            // Four bytes per pixel, of which the fourth is ignored. The mean of the other three
            // does not depend on their order.
            const uint8_t* p = f->Line(y) + 4 * x;
            const int level = (p[0] + p[1] + p[2]) / 3;
            dark += level < 40;
            bright += level > 200;
        }
    // For 320x240 more than 38400 of the 76800 pixels must be dark, which the black background
    // provides; the ball has to supply over 100 bright ones. A blank or uniformly grey picture
    // fails one of the two.
    EXPECT_GT(dark, f->Width * f->Height / 2);
    EXPECT_GT(bright, 100);
}

TEST(LiveRtsp, KillingTheServerLosesTheDeviceAfterOneQuietReopen)
{
    TPeer rtsp;
    ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "h264"}));
    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port), 2000, 2000);
    ExpectPreview(g, w, QSize(320, 240));
    rtsp.Kill();
    // The connection drops with the server: the re-open is refused, so the device is lost.
    ASSERT_TRUE(WaitFor([&] { return w.Lost > 0; }, 10000));
    // Unlike a stalled peer, a killed one closes its connection, so the loss must come without a
    // reconnect being announced.
    EXPECT_EQ(w.Reconnecting, 0);
    EXPECT_EQ(g.CurrentState(), cs_Down);
}

namespace {

// An RTSP server and an ONVIF device that points to it, plus a temporary directory for the log in
// which the device records the PTZ calls it receives. Each setup has its own directory, so calls
// of one never show up in another.
struct TOnvifSetup {
    TPeer Rtsp, Device;
    QTemporaryDir Dir;
    QString Log() const { return Dir.filePath("ptz.log"); }

    bool Start(const QStringList& deviceArgs)
    {
        // Has to start first, because its port is known only after that and goes into the device's
        // --rtsp-url. Both peers take the same user and password, as the engine is given only one
        // pair.
        if (!Rtsp.Start(RtspFixture(), {"--codec", "h264", "--user", "cam", "--password", "secret"}))
            return false;
        return Device.Start(
            "python3",
            QStringList{Fixture("onvif_device.py"), "--user", "cam", "--password", "secret", "--rtsp-url",
                        QString("rtsp://127.0.0.1:%1/cam").arg(Rtsp.Port), "--log", Log()} +
                deviceArgs);
    }
    // One entry per line of the log, in the order written. A log that does not exist yet gives an
    // empty list, so this can be polled before the first call; the empty piece after the last
    // newline is dropped.
    QStringList Calls() const
    {
        QFile f(Log());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

}  // namespace

TEST(LiveOnvif, ResolvesToTheRtspStreamOnNewOldAndDigestDevices)
{
    // Extra arguments for the device. The first, empty variant is the plain device, and each one
    // gets a fresh pair of peers.
    const QStringList variants[] = {{}, {"--old-device"}, {"--http-digest"}, {"--clock-offset", "-7200"}};
    for (const QStringList& variant : variants) {
        SCOPED_TRACE(variant.join(' ').toStdString());
        TOnvifSetup setup;
        ASSERT_TRUE(setup.Start(variant));
        TCameraEngine g;
        TWatch w(g);
        Connect(g, QString("onvif://127.0.0.1:%1>buffer=0>lowdelay=1>vidsync=0").arg(setup.Device.Port));
        g.SetAuthentication(at_IPCamera, "cam", "secret");
        ExpectPreview(g, w, QSize(320, 240));
        EXPECT_TRUE(g.ONVIFPTZAvailable());
    }
    // After the variants, a plain device with the right user and a wrong password: the refusal
    // must arrive as one request for credentials.
    TOnvifSetup setup;
    ASSERT_TRUE(setup.Start({}));
    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("onvif://127.0.0.1:%1").arg(setup.Device.Port));
    g.SetAuthentication(at_IPCamera, "cam", "wrong");
    ASSERT_TRUE(g.StartPreview());
    ASSERT_TRUE(WaitFor([&] { return w.Auth + w.Started + w.Lost > 0; }, 10000));
    EXPECT_EQ(w.Auth, 1);
}

TEST(LiveOnvif, PtzMovesReachTheDeviceWithAxisSignSpeedAndTimeout)
{
    TOnvifSetup setup;
    ASSERT_TRUE(setup.Start({}));
    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("onvif://127.0.0.1:%1").arg(setup.Device.Port));
    g.SetAuthentication(at_IPCamera, "cam", "secret");
    ExpectPreview(g, w, QSize(320, 240));
    ASSERT_TRUE(g.ONVIFPTZAvailable());

    // Per move: the axis, the opposite flag and the log line expected. True gives a positive value
    // on either axis and false a negative one, the speed 0.5 is the magnitude, and the duration of
    // 300 ms appears as PT0.300S.
    struct {
        const char* axis;
        bool opposite;
        const char* expect;
    } moves[] = {
        {"Tilt", true, "x=0.000 y=0.500 zoom=0 timeout=PT0.300S"},    // up
        {"Tilt", false, "x=0.000 y=-0.500 zoom=0 timeout=PT0.300S"},  // down
        {"Pan", true, "x=0.500 y=0.000 zoom=0 timeout=PT0.300S"},     // right
        {"Pan", false, "x=-0.500 y=0.000 zoom=0 timeout=PT0.300S"},   // left
    };
    // Sent back to back without waiting for the device, so the comparison by index below also
    // proves that the calls arrive in the order they were made.
    for (const auto& m : moves) g.ONVIFPTZStartMove(m.axis, m.opposite, 300, 0.5);
    g.ONVIFPTZStopMove("Tilt");
    g.ONVIFPTZStopMove("Zoom");
    // Six lines are due: four moves and two stops.
    ASSERT_TRUE(WaitFor([&] { return setup.Calls().size() >= 6; }, 10000));
    const QStringList calls = setup.Calls();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(calls[i], QString("ContinuousMove profile=Profile_1 ") + moves[i].expect) << moves[i].axis;
    // Pan and tilt stop together, so stopping "Tilt" sets pantilt and leaves zoom alone; stopping
    // "Zoom" does the reverse.
    EXPECT_EQ(calls[4], "Stop profile=Profile_1 pantilt=true zoom=false");
    EXPECT_EQ(calls[5], "Stop profile=Profile_1 pantilt=false zoom=true");
    EXPECT_GT(w.Turns, 10);
}

TEST(LiveOnvif, PtzOnACameraWithoutPtzOrNotOnvifDoesNothing)
{
    TOnvifSetup setup;
    ASSERT_TRUE(setup.Start({"--no-ptz"}));
    TCameraEngine g;
    TWatch w(g);
    Connect(g, QString("onvif://127.0.0.1:%1").arg(setup.Device.Port));
    g.SetAuthentication(at_IPCamera, "cam", "secret");
    ExpectPreview(g, w, QSize(320, 240));
    // Checked once the preview runs: the stream works as usual, only PTZ is reported as missing.
    EXPECT_FALSE(g.ONVIFPTZAvailable());
    g.ONVIFPTZStartMove("Pan", true, 300, 0.5);
    g.ONVIFPTZStopMove("Pan");
    // Ten pictures later a request sent would have reached the device (its moves take less).
    const uint32_t shown = g.LastFrame()->FrameNumber;
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame()->FrameNumber >= shown + 10; }, 10000));
    EXPECT_TRUE(setup.Calls().isEmpty());

    TCameraEngine plain;  // no source at all
    plain.ONVIFPTZStartMove("Tilt", false, 300, 0.5);
    plain.ONVIFPTZStopMove("Tilt");
    EXPECT_FALSE(plain.ONVIFPTZAvailable());
}

// A 2 x 2 grid of live cells with the overlays a camera sets up; the picture is written
// to $ORVANTA_SCREENSHOT when that is set (run under Xvfb to look at it).
TEST(LiveGrid, TwoByTwoCellsWithOverlays)
{
    TPeer rtsp;
    ASSERT_TRUE(rtsp.Start(RtspFixture(), {"--codec", "h264", "--size", "640x360"}));
    TPeer mjpeg;
    ASSERT_TRUE(mjpeg.Start("python3", {Fixture("mjpeg_server.py"), "--size", "640x480"}));
    // Declared before window, so it is destroyed after it: the grabbers are children of window and
    // are built on these engines.
    std::vector<std::unique_ptr<TCameraEngine>> engines;
    QWidget window;
    window.setStyleSheet("background: black");
    auto* layout = new QGridLayout(&window);
    // With no spacing and no margins, the 1280x720 window splits into cells of exactly 640x360,
    // which the corner positions below rely on.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Four kinds of source side by side. The stream and the polled snapshot come from the same
    // server, which therefore has to serve two clients at once.
    const QString urls[] = {QString("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port),
                            QString("http://127.0.0.1:%1/stream.mjpg").arg(mjpeg.Port),
                            QString("http://127.0.0.1:%1/snapshot.jpg").arg(mjpeg.Port),
                            "test://gen?w=640&h=480&fps=25"};
    std::vector<std::unique_ptr<TWatch>> watches;
    QImage radar(64, 64, QImage::Format_RGB32);
    radar.fill(Qt::black);
    {
        QPainter p(&radar);
        p.setBrush(QColor(0, 200, 0));
        p.drawEllipse(8, 8, 48, 48);
    }
    for (int i = 0; i < 4; ++i) {
        TCameraEngine* e = engines.emplace_back(std::make_unique<TCameraEngine>()).get();
        // Owned by window through Qt's parent, hence no delete and no smart pointer.
        auto* g = new TAdvancedVideoGrabber(*e, &window);
        // Row i / 2, column i % 2: cell 2 goes to row 1, column 0.
        layout->addWidget(g, i / 2, i % 2);
        TPanelLook look;
        look.Color = Qt::yellow;
        // Leaves a yellow border around the picture, wide enough for the pixel sampled at the end
        // of the test.
        look.Margin = 10;
        look.BevelOuter = bvRaised;
        g->SetPanelLook(look);
        g->SetDisplayAspectRatio(ar_Box);
        Connect(*e, urls[i]);
        TImageOverlay o;
        o.Enabled = true;
        o.Picture = radar;
        o.Position = op_LeftBottom;
        o.Left = o.Top = 0;
        o.UseTransparentColor = true;
        o.AlphaBlend = true;
        o.AlphaBlendValue = 170;
        e->SetImageOverlay(0, o);
        TTextOverlay title;
        title.Enabled = true;
        title.String = QString("Camera %1").arg(i + 1);
        title.Bold = true;
        title.Shadow = true;
        title.Position = op_CenterTop;
        title.Align = ta_Center;
        e->SetTextOverlay(1, title);
        TTextOverlay stamp;
        stamp.Enabled = true;
        stamp.String = "%sys_time[dd/mm/yy hh:nn:ss]%";
        stamp.FontName = "Courier New";
        stamp.FontSize = 24;
        stamp.Bold = true;
        stamp.Shadow = true;
        // The third cell has its time stamp at the bottom right, the others at the top right, so
        // both positions appear in one picture.
        stamp.Position = i == 2 ? op_RightBottom : op_RightTop;
        stamp.Align = ta_Right;
        stamp.TargetDisplay = OverlayTarget_Everywhere;
        e->SetTextOverlay(2, stamp);
        // Created before StartPreview on the next line, so the start cannot be missed.
        watches.push_back(std::make_unique<TWatch>(*e));
        ASSERT_TRUE(e->StartPreview());
    }
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(WaitFor(
        [&] {
            // Every cell must have started; one that stays dark keeps the wait going until its
            // time-out.
            for (auto& w : watches) {
                if (w->Started == 0) return false;
            }
            return true;
        },
        15000));
    // A few pictures in every cell, the polled one's included, before the window is taken.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& e : engines) {
                if (!e->LastFrame() || e->LastFrame()->FrameNumber < 3) return false;
            }
            return true;
        },
        15000));
    const QImage shot = window.grab().toImage();
    // Each cell: yellow panel at its corner, a picture inside.
    for (int i = 0; i < 4; ++i) {
        // Three pixels into the cell, inside the 10 pixel margin. For i = 3 that is (643, 363).
        const QPoint corner((i % 2) * 640 + 3, (i / 2) * 360 + 3);
        // The mask removes the alpha byte, so only red, green and blue are compared.
        EXPECT_EQ(QColor(shot.pixel(corner)).rgb() & 0xFFFFFF, QColor(Qt::yellow).rgb() & 0xFFFFFF) << i;
    }
    const QString path = qEnvironmentVariable("ORVANTA_SCREENSHOT");
    if (!path.isEmpty()) {
        EXPECT_TRUE(shot.save(path));
    }
}

TEST(LiveHttp, StreamSoundReachesTheAudioTapAndTheSoundOutput)
{
    TPeer ffmpeg;
    // One MPEG-TS stream with a generated picture and a 440 Hz tone, mono at 16000 samples a
    // second. The checks on rate and channels below depend on these arguments.
    ASSERT_TRUE(ffmpeg.StartListening("ffmpeg", [](int port) {
        return QStringList{"-loglevel",
                           "error",
                           "-re",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=320x240:rate=25",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=16000",
                           "-c:v",
                           "mpeg4",
                           "-c:a",
                           "aac",
                           "-ac",
                           "1",
                           "-f",
                           "mpegts",
                           "-listen",
                           "1",
                           QString("http://127.0.0.1:%1/live.ts").arg(port)};
    }));
    const int port = ffmpeg.Port;
    TCameraEngine g;
    TWatch w(g);
    // Guards the four values below, which the audio tap writes while the test reads them.
    std::mutex m;
    int chunks = 0, rate = 0, channels = 0;
    size_t samples = 0;
    // Added before the preview starts, so the first chunks are counted too.
    g.AddAudioTap([&](const TAudioChunkPtr& a) {
        std::lock_guard lock(m);
        ++chunks;
        rate = a->SampleRate;
        channels = a->Channels;
        samples += a->Samples.size();
    });
    g.SetAudioDeviceRendering(true);  // SDL's dummy driver in tests
    Connect(g, QString("http://127.0.0.1:%1/live.ts").arg(port));
    g.SetPlayerForcedCodec("");
    ExpectPreview(g, w, QSize(320, 240));
    ASSERT_TRUE(WaitFor(
        [&] {
            // Locked anew for each check and released in between, so the tap can go on adding
            // samples while the test waits.
            std::lock_guard lock(m);
            return samples >= 16000;  // a second of sound
        },
        5000));
    // The stream is still running and the tap may still write, so the final reads need the lock as
    // well.
    std::lock_guard lock(m);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);
    EXPECT_TRUE(g.AudioDeviceRendering());
}
