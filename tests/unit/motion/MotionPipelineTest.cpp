// The frame pipeline: verdicts, the notification-pending mark, the events, and a
// comparison running while the UI thread changes levels and enabling (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "MotionTestSupport.h"
#include "motion/MotionFramePipeline.h"

using namespace orvanta::motion;
using orvanta::motion::test::TTestFrame;

namespace {

// Owner shares the frame, so the bytes that View points into stay alive as long as a copy of the
// result does. The time is 1000 times the number, which lets a handler check one against the
// other: frame 4 has time 4000.
TMotionFrame MakeFrame(const std::shared_ptr<TTestFrame>& f, std::uint32_t number)
{
    TMotionFrame m;
    m.Owner = f;
    m.View = f->View;
    m.FrameNumber = number;
    m.FrameTime = 1000 * static_cast<std::int64_t>(number);
    return m;
}

struct TEvents {
    int Detected = 0, NotDetected = 0;
    double LastRatio = 0.0;
    std::uint32_t LastFrame = 0;
};

}  // namespace

TEST(MotionFramePipeline, VerdictsMarkAndEvents)
{
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(320, 240);
    int posts = 0;
    // Posting only counts here; the test calls HandleFrameNotification itself and so decides when
    // each notification arrives.
    TMotionFramePipeline p(d, [&] { ++posts; });
    TEvents ev;
    p.SetOnMotionDetected([&](double ratio, int, int, std::uint32_t n, std::int64_t t, bool& capture) {
        EXPECT_FALSE(capture);
        EXPECT_EQ(t, 1000 * static_cast<std::int64_t>(n));
        ++ev.Detected;
        ev.LastRatio = ratio;
        ev.LastFrame = n;
    });
    p.SetOnMotionNotDetected([&](std::uint32_t n, std::int64_t, bool&) {
        ++ev.NotDetected;
        ev.LastFrame = n;
    });
    auto still = std::make_shared<TTestFrame>(64, 48, 4);
    auto moved = std::make_shared<TTestFrame>(64, 48, 3);
    // White against the zero-filled frame differs by 255 in each colour channel. The two frames
    // also differ in bytes per pixel, so the comparison crosses formats.
    moved->Fill(255, 255, 255);

    // Detection off: posts without comparing, no event.
    EXPECT_TRUE(p.ExamineFrame(MakeFrame(still, 1)));
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(p.HasReference());
    EXPECT_FALSE(p.ExamineFrame(MakeFrame(still, 2)));  // mark set: skipped
    EXPECT_EQ(posts, 1);
    // Handling the notification clears the mark; until then ExamineFrame turns further frames
    // down.
    p.HandleFrameNotification();
    EXPECT_EQ(ev.Detected + ev.NotDetected, 0);
    EXPECT_FALSE(p.NotificationPending());

    p.SetMotionDetectorEnabled(true);
    EXPECT_TRUE(d.Enabled());
    // The first frame with detection on has nothing to be compared with. It becomes the reference,
    // and its undefined verdict is reported as not detected.
    EXPECT_TRUE(p.ExamineFrame(MakeFrame(still, 3)));
    EXPECT_EQ(p.ReferenceVerdict(), TMotionVerdict::Undefined);  // no reference existed
    p.HandleFrameNotification();
    EXPECT_EQ(ev.NotDetected, 1);

    EXPECT_TRUE(p.ExamineFrame(MakeFrame(moved, 4)));
    EXPECT_EQ(p.ReferenceVerdict(), TMotionVerdict::Motion);
    EXPECT_FALSE(p.ExamineFrame(MakeFrame(still, 5)));
    p.HandleFrameNotification();
    EXPECT_EQ(ev.Detected, 1);
    EXPECT_DOUBLE_EQ(ev.LastRatio, 1.0);
    EXPECT_EQ(ev.LastFrame, 4u);

    // Frame 5 was turned down, so the reference is still the white frame 4 and this white frame
    // shows no motion. Had the black frame 5 been kept, the verdict would be Motion.
    EXPECT_TRUE(p.ExamineFrame(MakeFrame(moved, 6)));
    EXPECT_EQ(p.ReferenceVerdict(), TMotionVerdict::NoMotion);
    p.HandleFrameNotification();
    EXPECT_EQ(ev.NotDetected, 2);

    // Switching off: no event even though a reference exists.
    p.SetMotionDetectorEnabled(false);
    EXPECT_TRUE(p.ExamineFrame(MakeFrame(still, 7)));
    p.HandleFrameNotification();
    EXPECT_EQ(ev.Detected + ev.NotDetected, 3);
    // Frames 1, 3, 4, 6 and 7 posted; 2 and 5 came while the mark was set.
    EXPECT_EQ(posts, 5);
}

TEST(MotionFramePipeline, GridResizeFromAnEventIsDeferred)
{
    TImplMotionDetector d;
    TMotionFramePipeline p(d, [] {});
    // This runs inside HandleFrameNotification, so the new size has to wait for the next
    // ExamineFrame.
    p.SetOnMotionNotDetected([&](std::uint32_t, std::int64_t, bool&) { d.MotionDetector_SetGridSize(8, 6); });
    p.SetMotionDetectorEnabled(true);
    auto f = std::make_shared<TTestFrame>(32, 24, 4);
    p.ExamineFrame(MakeFrame(f, 1));
    p.HandleFrameNotification();
    EXPECT_EQ(d.GridXSize(), 10);  // not yet
    p.ExamineFrame(MakeFrame(f, 2));
    EXPECT_EQ(d.GridXSize(), 8);
    EXPECT_EQ(d.InternalGrid().FGridXSize, 8);
    // The reference outlives the resize: without one the verdict would be Undefined.
    EXPECT_EQ(p.ReferenceVerdict(), TMotionVerdict::NoMotion);
}

// The frame thread examines frames as fast as it can; the UI thread runs the posted
// notifications from a queue and meanwhile changes levels, grid strings and enabling.
TEST(MotionThreading, ScanWhileLevelsAndEnablingChange)
{
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(40, 30);

    std::mutex qm;
    std::condition_variable qc;
    int queued = 0;
    // Called on the frame thread from ExamineFrame, so the counter it shares with the main thread
    // is changed under the mutex.
    TMotionFramePipeline p(d, [&] {
        std::lock_guard l(qm);
        ++queued;
        qc.notify_one();
    });
    std::atomic<int> detected{0}, notDetected{0};
    p.SetOnMotionDetected([&](double r, int x, int y, std::uint32_t, std::int64_t, bool&) {
        EXPECT_GT(r, 0.0);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        ++detected;
    });
    p.SetOnMotionNotDetected([&](std::uint32_t, std::int64_t, bool&) { ++notDetected; });
    p.SetMotionDetectorEnabled(true);

    std::vector<std::shared_ptr<TTestFrame>> frames;
    for (int i = 0; i < 4; ++i) {
        // The widths are 160, 160, 160 and 100, and 4 and 3 bytes per pixel alternate, so
        // successive frames can differ in size and format as well as in colour.
        auto f = std::make_shared<TTestFrame>(i == 3 ? 100 : 160, 120, i % 2 ? 3 : 4);
        f->Fill(static_cast<std::uint8_t>(60 * i), 10, static_cast<std::uint8_t>(200 - 50 * i));
        frames.push_back(f);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> examined{0};
    std::thread frameThread([&] {
        std::uint32_t n = 0;
        while (!stop.load()) {
            if (p.ExamineFrame(MakeFrame(frames[n % frames.size()], n))) ++examined;
            ++n;
            std::this_thread::yield();
        }
    });

    std::string g1(40, '9'), g2(40, '0');
    std::string grid1, grid2;
    // grid1 is 30 rows of '9'; grid2 has rows of '0' at even y and of '9' at odd y. Both fit the
    // 40 by 30 grid set above.
    for (int y = 0; y < 30; ++y) {
        grid1 += (y ? " " : "") + g1;
        grid2 += (y ? " " : "") + (y % 2 ? g1 : g2);
    }
    for (int i = 0; i < 3000; ++i) {
        switch (i % 6) {
            case 0:
                d.MotionDetector_Grid(grid1);
                break;
            case 1:
                // This case sees i = 1, 7, 13, 19, 25 and so on, hence the odd levels 1, 7, 3, 9
                // and 5 and not 0.
                d.MotionDetector_ResetGlobalSensitivity(i % 10);
                break;
            case 2:
                p.SetMotionDetectorEnabled(false);
                break;
            case 3:
                p.SetMotionDetectorEnabled(true);
                break;
            case 4:
                d.MotionDetector_Grid(grid2);
                break;
            default:
                (void)d.GridString();
                break;
        }
        std::unique_lock l(qm);
        if (qc.wait_for(l, std::chrono::milliseconds(5), [&] { return queued > 0; })) {
            --queued;
            // The frame thread needs this mutex to post, so it is released before the handlers
            // run.
            l.unlock();
            p.HandleFrameNotification();
        }
    }
    stop = true;
    frameThread.join();
    // After the join no other thread touches the counter, so it is read without the mutex. A
    // notification posted after the last wait is delivered here.
    while (queued > 0) {
        --queued;
        p.HandleFrameNotification();
    }
    EXPECT_GT(examined.load(), 100);
    EXPECT_GT(detected.load(), 0);
    EXPECT_GT(notDetected.load(), 0);
}
