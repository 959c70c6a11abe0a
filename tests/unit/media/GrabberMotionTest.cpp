// The motion detector inside the video component: events on the UI thread, frames
// skipped while an event is pending.

#include <gtest/gtest.h>

#include <QThread>

#include "MediaTestUtil.h"
#include "media/CameraEngine.h"

namespace {

// Draws an opaque white bw by bh block in the top-left corner of a black frame. The loops don't
// clip against w and h, so callers keep the block inside the frame.
std::shared_ptr<TVideoFrame> Block(int w, int h, int bw, int bh)
{
    auto f = MakeSolidFrame(w, h, 0xFF000000);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) SetPixel(*f, x, y, 255, 255, 255);
    return f;
}

// Records what the two motion events report. The handlers keep a pointer to this object, so it
// must stay at its address for as long as the engine can raise events.
struct TMotionLog {
    int Detected = 0, NotDetected = 0;
    double LastRatio = -1;
    int MaxX = -1, MaxY = -1;
    uint32_t LastFrameNumber = 0;
    bool OnUi = true;
    // Optional hook that runs inside the event on the calling thread, after the counters are
    // updated; empty means nothing extra happens.
    std::function<void()> InHandler;

    void Attach(TCameraEngine& g)
    {
        g.OnMotionDetected = [this](TCameraEngine*, double ratio, int x, int y, void* bitmap, uint32_t number,
                                    int64_t, int frameId, bool& capture) {
            ++Detected;
            LastRatio = ratio;
            MaxX = x;
            MaxY = y;
            LastFrameNumber = number;
            EXPECT_EQ(bitmap, nullptr);
            EXPECT_EQ(frameId, 0);
            EXPECT_FALSE(capture);
            // OnUi is cleared here and not set again, so one event on another thread is enough to
            // fail the later check.
            if (QThread::currentThread() != qApp->thread()) OnUi = false;
            if (InHandler) InHandler();
        };
        g.OnMotionNotDetected = [this](TCameraEngine*, void*, uint32_t number, int64_t, int, bool&) {
            ++NotDetected;
            LastFrameNumber = number;
            if (QThread::currentThread() != qApp->thread()) OnUi = false;
            if (InHandler) InHandler();
        };
    }
    int Total() const { return Detected + NotDetected; }
};

}  // namespace

TEST(GrabberMotion, ChangedBlockGivesItsRatioOnTheUiThread)
{
    TTestSourceHub::Reset("motion");
    TCameraEngine g;
    TMotionLog log;
    log.Attach(g);
    g.SetIPCameraURL("test://push/motion");
    g.SetMotionDetector_Enabled(true);
    g.StartPreview();

    TTestSourceHub::Push("motion", MakeSolidFrame(64, 48, 0xFF000000));
    // Each event is awaited before the next push, because a frame that arrives while an event is
    // pending would be skipped and the counts would be off.
    ASSERT_TRUE(WaitFor([&] { return log.Total() == 1; }));
    EXPECT_EQ(log.NotDetected, 1);  // the first examined frame only primes

    TTestSourceHub::Push("motion", Block(64, 48, 16, 12));
    ASSERT_TRUE(WaitFor([&] { return log.Total() == 2; }));
    ASSERT_EQ(log.Detected, 1);
    // Sampled pixels: 63 x 47 (the last column and row are not); changed: 16 x 12.
    EXPECT_DOUBLE_EQ(log.LastRatio, 192.0 / (63 * 47));
    EXPECT_EQ(log.MaxX, 0);
    EXPECT_EQ(log.MaxY, 0);
    // Frame numbers start at 1, so the second pushed picture carries 2.
    EXPECT_EQ(log.LastFrameNumber, 2u);
    EXPECT_TRUE(log.OnUi);

    // The same picture again: no motion.
    TTestSourceHub::Push("motion", Block(64, 48, 16, 12));
    ASSERT_TRUE(WaitFor([&] { return log.Total() == 3; }));
    EXPECT_EQ(log.NotDetected, 2);
    g.Stop();
    TTestSourceHub::Reset("motion");
}

TEST(GrabberMotion, FramesArrivingWhileAnEventIsPendingAreSkipped)
{
    TTestSourceHub::Reset("busy");
    TCameraEngine g;
    TMotionLog log;
    log.Attach(g);
    g.SetIPCameraURL("test://push/busy");
    g.SetMotionDetector_Enabled(true);
    g.StartPreview();
    bool blocked = false;
    uint64_t skippedMeanwhile = 0;
    // Set before the first push, so the priming event already runs it. The blocked flag goes up
    // before the waits, which lets this slow path run once; the event for the last frame returns
    // at once.
    log.InHandler = [&] {
        if (blocked) return;
        blocked = true;
        // A slow handler: ten frames arrive while it runs, and it returns only once the
        // detector has seen them all.
        const uint64_t skippedBefore = g.MotionFramesSkipped();
        // The widths run from 8 to 17, so each picture differs from the one before and would count
        // as motion if it were examined.
        for (int i = 0; i < 10; ++i) TTestSourceHub::Push("busy", Block(64, 48, 8 + i, 8));
        // ASSERT_TRUE inside a lambda leaves only the lambda. After a timeout here
        // skippedMeanwhile stays 0, and the check for 10 further down fails the test.
        ASSERT_TRUE(WaitFor([] { return TTestSourceHub::Pending("busy") == 0; }, 3000));
        ASSERT_TRUE(WaitFor([&] { return g.MotionFramesSkipped() - skippedBefore >= 10; }, 3000));
        skippedMeanwhile = g.MotionFramesSkipped() - skippedBefore;
    };
    TTestSourceHub::Push("busy", MakeSolidFrame(64, 48, 0xFF000000));
    ASSERT_TRUE(WaitFor([&] { return blocked; }));
    // One priming frame plus the ten pushed by the handler make 11.
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame() && g.LastFrame()->FrameNumber >= 11; }, 3000));
    EXPECT_EQ(g.LastFrame()->FrameNumber, 11u);  // every frame was decoded and shown ...
    EXPECT_EQ(skippedMeanwhile, 10u);            // ... but none was examined ...
    EXPECT_EQ(log.Total(), 1);                   // ... or queued meanwhile

    // Detection goes on with the next frame.
    TTestSourceHub::Push("busy", Block(64, 48, 32, 24));
    ASSERT_TRUE(WaitFor([&] { return log.Total() == 2; }));
    EXPECT_EQ(log.Detected, 1);
    EXPECT_EQ(log.LastFrameNumber, 12u);
    g.Stop();
    TTestSourceHub::Reset("busy");
}

TEST(GrabberMotion, GridAndSensitivityReachTheDetector)
{
    TCameraEngine g;
    // Four columns by two rows read back as two groups of four digits, one level per grid field.
    g.MotionDetector_SetGridSize(4, 2);
    g.MotionDetector_ResetGlobalSensitivity(7);
    EXPECT_EQ(g.MotionDetector_Grid(), "7777 7777");
    g.SetMotionDetector_Grid("0123 4567");
    EXPECT_EQ(g.MotionDetector_Grid(), "0123 4567");
    g.SetMotionDetector_Grid("01-3 4567");  // rejected, the levels stay
    EXPECT_EQ(g.MotionDetector_Grid(), "0123 4567");
    // Changing the grid or the levels doesn't switch the detector on.
    EXPECT_FALSE(g.MotionDetector_Enabled());
    g.SetMotionDetector_Enabled(true);
    EXPECT_TRUE(g.MotionDetector_Enabled());
}
