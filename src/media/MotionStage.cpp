#include "media/MotionStage.h"

using namespace orvanta::motion;

TMotionStage::TMotionStage(std::function<void(std::function<void()>)> post)
    : FPost(std::move(post)),
      FPipeline(FDetector, [this] { FPost([this] { FPipeline.HandleFrameNotification(); }); })
{
    FThread = std::thread([this] { Run(); });
}

TMotionStage::~TMotionStage()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TMotionStage::Offer(const TVideoFramePtr& frame)
{
    // With the detector off the pipeline examines nothing and its notification does nothing:
    // the frame thread and the owner's thread are not woken for it.
    if (!FPipeline.MotionDetectorEnabled()) return;
    {
        std::lock_guard lock(FMutex);
        if (FNewest) FSkipped.fetch_add(1, std::memory_order_release);
        FNewest = frame;
    }
    FWake.notify_one();
}

void TMotionStage::Run()
{
    for (;;) {
        TVideoFramePtr frame;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop || FNewest; });
            if (FStop) return;
            frame = std::move(FNewest);
            FNewest.reset();
        }
        if (FPipeline.NotificationPending()) {
            FSkipped.fetch_add(1, std::memory_order_release);
            continue;
        }
        TMotionFrame m;
        // An unconverted frame is compared in the decoder's planes; its pixels may be
        // made meanwhile on another thread, so they are not read here.
        if (frame->Lazy)
            m.View.Yuv = &frame->Lazy->Yuv;
        else
            m.View.Data = frame->Pixels.data();
        m.View.Width = frame->Width;
        m.View.Height = frame->Height;
        m.View.BytesPerPixel = 4;
        m.View.Stride = frame->Stride;
        m.FrameNumber = frame->FrameNumber;
        m.FrameTime = frame->PtsUs * 10;
        m.Owner = frame;
        FPipeline.ExamineFrame(std::move(m));
    }
}
