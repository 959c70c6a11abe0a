#pragma once
// The frame thread of the motion detector. The source thread offers every frame; the
// frame thread takes only the newest, so frames that arrive while a notification is
// pending are skipped, never queued. Verdicts reach the owner's thread through Post.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "media/VideoFrame.h"
#include "motion/MotionDetector.h"
#include "motion/MotionFramePipeline.h"

class TMotionStage {
public:
    // post runs its job later on the owner's thread (dropped when the owner is gone).
    explicit TMotionStage(std::function<void(std::function<void()>)> post);
    ~TMotionStage();
    TMotionStage(const TMotionStage&) = delete;
    TMotionStage& operator=(const TMotionStage&) = delete;

    void Offer(const TVideoFramePtr& frame);  // source thread
    // Frames offered but never examined: replaced by a newer one, or taken while a
    // notification was pending. Any thread.
    uint64_t SkippedFrames() const { return FSkipped.load(std::memory_order_acquire); }

    orvanta::motion::TImplMotionDetector& Detector() { return FDetector; }
    const orvanta::motion::TImplMotionDetector& Detector() const { return FDetector; }
    orvanta::motion::TMotionFramePipeline& Pipeline() { return FPipeline; }
    const orvanta::motion::TMotionFramePipeline& Pipeline() const { return FPipeline; }

private:
    void Run();

    std::function<void(std::function<void()>)> FPost;
    orvanta::motion::TImplMotionDetector FDetector;
    orvanta::motion::TMotionFramePipeline FPipeline;
    std::mutex FMutex;
    std::condition_variable FWake;
    TVideoFramePtr FNewest;
    bool FStop = false;
    std::atomic<uint64_t> FSkipped{0};
    std::thread FThread;
};
