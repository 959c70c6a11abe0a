// States and connection events of the video component, on test sources.

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "MediaTestUtil.h"
#include "media/StreamAddress.h"
#include "media/CameraEngine.h"

namespace {

// Drives TCameraEngine through its public calls on generated, pushed and missing test sources and
// checks its state and the events it raises. Most engine tests attach a TEventLog, start the
// preview and wait with WaitFor until a counter moves; the events come in through the UI thread's
// loop, so none is counted while that loop stands still. Frame taps run on the source thread
// instead, so what they share with the test body is atomic or under a mutex. The first two tests
// check address splitting and demuxer options without an engine.
struct TEventLog {
    int Started = 0, Lost = 0, Reconnecting = 0, Reconnected = 0, Auth = 0;
    bool AllOnUiThread = true;

    void Attach(TCameraEngine& g)
    {
        // Makes one handler per counter. The parameter is a reference to a member, so the inner
        // capture stays valid after this lambda returns; the log must stay at its address once
        // attached.
        auto on = [this](int& counter) {
            return [this, &counter](TCameraEngine*) {
                ++counter;
                if (QThread::currentThread() != qApp->thread()) AllOnUiThread = false;
            };
        };
        g.OnPreviewStarted = on(Started);
        g.OnDeviceLost = on(Lost);
        g.OnDeviceReconnecting = on(Reconnecting);
        g.OnDeviceReconnected = on(Reconnected);
        g.OnAuthenticationNeeded = on(Auth);
    }
};

}  // namespace

TEST(StreamAddress, OptionsAtTheEndAreStrippedAndRead)
{
    // NoBuffer comes from buffer=0 alone: buffer=5 leaves it false. An address without options
    // gives false, false, true, so vidsync is on unless vidsync=0 turns it off.
    struct {
        const char* url;
        const char* address;
        bool noBuffer, lowDelay, vidSync;
    } cases[] = {
        {"rtsp://h:554/s>buffer=0>lowdelay=1>vidsync=0", "rtsp://h:554/s", true, true, false},
        {"onvif://h:80>buffer=0>lowdelay=1>vidsync=0", "onvif://h:80", true, true, false},
        {"http://h/video.mjpg", "http://h/video.mjpg", false, false, true},
        {"rtsp://h/s>lowdelay=0>buffer=5", "rtsp://h/s", false, false, true},
    };
    for (const auto& c : cases) {
        const TStreamAddress a = SplitStreamOptions(QString::fromLatin1(c.url));
        EXPECT_EQ(a.Address, QString::fromLatin1(c.address)) << c.url;
        EXPECT_EQ(a.Options.NoBuffer, c.noBuffer) << c.url;
        EXPECT_EQ(a.Options.LowDelay, c.lowDelay) << c.url;
        EXPECT_EQ(a.Options.VidSync, c.vidSync) << c.url;
    }
}

TEST(StreamAddress, RtspTimeoutIsInMicroseconds)
{
    // The two time-outs differ to show which one is used: 30000 ms times 1000 gives "30000000",
    // where the first would give "15000000". The last argument chooses tcp or udp.
    auto o = DemuxerOptions(ak_Rtsp, TStreamOptions{true, true, false}, 15000, 30000, true);
    EXPECT_EQ(o["timeout"], "30000000");
    EXPECT_EQ(o["rtsp_transport"], "tcp");
    EXPECT_EQ(o.count("stimeout"), 0u);
    EXPECT_EQ(o["fflags"], "nobuffer");
    EXPECT_EQ(DemuxerOptions(ak_Rtsp, {}, 1000, 1000, false)["rtsp_transport"], "udp");
}

TEST(GrabberState, GeneratedSourceReachesPreviewOnceWithFramesOfItsSize)
{
    TCameraEngine g;
    TEventLog log;
    log.Attach(g);
    TLoopTurns turns;
    g.SetIPCameraURL("test://gen?w=160&h=120&fps=50");
    EXPECT_EQ(g.CurrentState(), cs_Down);
    ASSERT_TRUE(g.StartPreview());
    EXPECT_TRUE(g.StartPreview());  // a second call while opening changes nothing
    // StartPreview returns before any frame has come; the start is announced only while this wait
    // turns the loop.
    ASSERT_TRUE(WaitFor([&] { return log.Started > 0; }));
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame() && g.LastFrame()->FrameNumber > 10; }));
    EXPECT_EQ(g.VideoWidth(), 160);
    EXPECT_EQ(g.VideoHeight(), 120);
    EXPECT_EQ(g.GetLastFrameAsTBitmap().size(), QSize(160, 120));
    EXPECT_EQ(log.Started, 1);
    EXPECT_TRUE(log.AllOnUiThread);
    // More than ten frames at 50 a second take about 200 ms, room for some 20 turns of the 10 ms
    // timer. A UI thread blocked by the video would stay near zero.
    EXPECT_GT(turns.Turns(), 3);
    g.Stop();
    EXPECT_EQ(g.CurrentState(), cs_Down);
    EXPECT_EQ(log.Lost + log.Reconnecting, 0);  // a stop is not a loss
}

TEST(GrabberState, StallReconnectsOnceThenLosesWhenTheDeviceIsGone)
{
    const QString name = "stall";
    TTestSourceHub::Reset(name);
    TCameraEngine g;
    TEventLog log;
    log.Attach(g);
    g.SetIPCameraURL("test://push/" + name);
    g.SetIPCameraSetting(ips_ReceiveTimeout, 300);
    ASSERT_TRUE(g.StartPreview());
    // A single frame, then silence: that silence is the stall which the short time-out of 300 has
    // to detect.
    TTestSourceHub::Push(name, MakeSolidFrame(32, 24, 0xFF808080));
    ASSERT_TRUE(WaitFor([&] { return log.Started == 1; }));

    // The stall: no frame for longer than the receive time-out, the re-open delivers again.
    ASSERT_TRUE(WaitFor([&] { return log.Reconnecting == 1; }, 3000));
    // Pushed only after the announcement, so that it is the first frame of the re-open, the one
    // that raises Reconnected.
    TTestSourceHub::Push(name, MakeSolidFrame(32, 24, 0xFF808080));
    ASSERT_TRUE(WaitFor([&] { return log.Reconnected == 1; }));
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    EXPECT_EQ(log.Lost, 0);

    // The device goes away: the quiet re-open fails at once and it is lost, not stalled.
    TTestSourceHub::SetAvailable(name, false);
    ASSERT_TRUE(WaitFor([&] { return log.Lost == 1; }, 3000));
    // Still 1, because an ended stream is re-opened without an event and the failed open leads
    // straight to Lost. A second stall would have made it 2.
    EXPECT_EQ(log.Reconnecting, 1);
    EXPECT_EQ(g.CurrentState(), cs_Down);
    EXPECT_EQ(log.Started, 1);
    EXPECT_TRUE(log.AllOnUiThread);

    // The camera's reconnect timer starts the preview again once the device is back.
    TTestSourceHub::SetAvailable(name, true);
    ASSERT_TRUE(g.StartPreview());
    TTestSourceHub::Push(name, MakeSolidFrame(32, 24, 0xFF808080));
    ASSERT_TRUE(WaitFor([&] { return log.Started == 2; }));
    TTestSourceHub::Reset(name);
}

TEST(GrabberState, MissingDeviceIsLostAndRefusedCredentialsAskForAuthentication)
{
    TTestSourceHub::Reset("absent");
    TTestSourceHub::SetAvailable("absent", false);
    TCameraEngine g;
    TEventLog log;
    log.Attach(g);
    g.SetIPCameraURL("test://push/absent");
    // True even for a missing device: the open fails later and is reported as an event.
    ASSERT_TRUE(g.StartPreview());
    ASSERT_TRUE(WaitFor([&] { return log.Lost == 1; }));
    EXPECT_EQ(g.CurrentState(), cs_Down);

    struct {
        const char* user;
        const char* password;
        bool refused;
    } cases[] = {{"", "", true}, {"admin", "wrong", true}, {"admin", "right", false}};
    for (const auto& c : cases) {
        TCameraEngine a;
        TEventLog alog;
        alog.Attach(a);
        a.SetIPCameraURL("test://gen?w=32&h=24&user=admin&password=right");
        a.SetAuthentication(at_IPCamera, c.user, c.password);
        ASSERT_TRUE(a.StartPreview());
        // Waits for either outcome, so a wrong one fails in the checks below and not as a
        // time-out.
        ASSERT_TRUE(WaitFor([&] { return alog.Auth + alog.Started > 0; })) << c.password;
        EXPECT_EQ(alog.Auth, c.refused ? 1 : 0) << c.password;
        EXPECT_EQ(alog.Started, c.refused ? 0 : 1) << c.password;
        EXPECT_EQ(alog.Lost, 0);
        EXPECT_EQ(a.CurrentState(), c.refused ? cs_Down : cs_Preview);
    }
    TTestSourceHub::Reset("absent");
}

TEST(GrabberState, StartWithoutSourceFailsAndDestroyingARunningGrabberIsClean)
{
    TCameraEngine empty;
    EXPECT_FALSE(empty.StartPreview());
    empty.SetVideoSource(vs_VideoCaptureDevice);
    empty.RefreshDevicesAndCompressorsLists();
    empty.SetVideoDevice(empty.VideoDeviceIndex("no such camera"));
    EXPECT_EQ(empty.VideoDevice(), -1);
    EXPECT_FALSE(empty.StartPreview());

    int started = 0;
    {
        auto g = std::make_unique<TCameraEngine>();
        g->OnPreviewStarted = [&](TCameraEngine*) { ++started; };
        std::atomic<int> frames{0};
        g->AddFrameTap([&](const TVideoFramePtr&) { ++frames; });
        g->SetIPCameraURL("test://gen?w=64&h=48&fps=100");
        g->StartPreview();
        // Frames and their events queue up for the UI thread (its loop does not run meanwhile);
        // the component goes away under them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames < 5 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        // The loop above yields and does not use WaitFor, which would turn the event loop and
        // deliver the start event. With five frames tapped, that event is still waiting when the
        // engine is destroyed at the end of this block.
        ASSERT_GE(frames.load(), 5);
    }
    // Whatever was posted for it would be delivered now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 0);
}

TEST(GrabberTap, TapsSeeEveryFrameOnTheSourceThreadInOrder)
{
    TCameraEngine g;
    std::mutex m;
    std::vector<uint32_t> numbers;
    std::atomic<bool> onUi{false};
    const int id = g.AddFrameTap([&](const TVideoFramePtr& f) {
        if (QThread::currentThread() == qApp->thread()) onUi = true;
        std::lock_guard lock(m);
        numbers.push_back(f->FrameNumber);
    });
    g.SetIPCameraURL("test://gen?w=64&h=48&fps=200");
    g.StartPreview();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(m);
        return numbers.size() >= 20;
    }));
    g.RemoveTap(id);
    // Taken after RemoveTap, which must let no further call through once it has returned; a late
    // one would make the final count differ.
    size_t seen = 0;
    {
        std::lock_guard lock(m);
        seen = numbers.size();
        // The first number is left open, but gaps, repeats and swaps fail: 7, 8, 9 passes and 7, 9
        // does not.
        for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    }
    EXPECT_FALSE(onUi.load());
    // Nothing after removal, while another tap sees further frames. Our lock is not held
    // while adding it: taps run under the engine's lock, which would order the two both ways.
    std::atomic<int> later{0};
    g.AddFrameTap([&](const TVideoFramePtr&) { ++later; });
    EXPECT_TRUE(WaitFor([&] { return later >= 5; }));
    std::lock_guard lock(m);
    EXPECT_EQ(numbers.size(), seen);
}
