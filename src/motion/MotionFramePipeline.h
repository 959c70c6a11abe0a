#pragma once
// The motion part of a video component's frame pipeline: the reference frame under its
// lock, the verdict of every examined frame, the notification-pending mark and the hand-over
// of a result to the user-interface thread. Plain C++; the component supplies "post to the
// UI thread" as a callback (a queued call) and connects the two events.
//
// Threads (one line each):
// - construction, SetOnMotionDetected/SetOnMotionNotDetected: UI thread, before frames flow.
// - ExamineFrame: the frame thread only (one thread).
// - HandleFrameNotification: UI thread, once per post (the posted call runs it).
// - SetMotionDetectorEnabled, MotionDetectorEnabled, and the detector's UI-thread setters: UI thread.
// - NotificationPending, HasReference, ReferenceVerdict: any thread (for the component and tests).
// The post callback is invoked on the frame thread after the mark is set; the events are raised
// on the UI thread under the reference lock. Lock order: FReferenceLock, then the detector's lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "motion/MotionDetector.h"

namespace orvanta::motion {

enum class TMotionVerdict { Undefined, NoMotion, Motion };

// A frame as the pipeline receives it: the pixels stay alive through Owner (for example a
// std::shared_ptr<const TVideoFrame> of the component, aliased), View points into them.
struct TMotionFrame {
    std::shared_ptr<const void> Owner;
    TFrameView View;
    std::uint32_t FrameNumber = 0;
    std::int64_t FrameTime = 0;  // 100-ns units
};

class TMotionFramePipeline {
public:
    using TPostFn = std::function<void()>;
    // Ratio, MaxMotionCellX, MaxMotionCellY, FrameNumber, FrameTime, CaptureFrame (false on entry).
    using TOnMotionDetected = std::function<void(double, int, int, std::uint32_t, std::int64_t, bool&)>;
    // FrameNumber, FrameTime, CaptureFrame.
    using TOnMotionNotDetected = std::function<void(std::uint32_t, std::int64_t, bool&)>;

    TMotionFramePipeline(TImplMotionDetector& detector, TPostFn postToUiThread);

    void SetOnMotionDetected(TOnMotionDetected handler) { FOnMotionDetected = std::move(handler); }
    void SetOnMotionNotDetected(TOnMotionNotDetected handler) { FOnMotionNotDetected = std::move(handler); }

    // Frame thread. Returns false when the frame was skipped because a notification is pending.
    bool ExamineFrame(TMotionFrame frame);

    // UI thread: raises OnMotionDetected or OnMotionNotDetected if detection is on and a
    // reference exists, then clears the mark.
    void HandleFrameNotification();

    // UI thread: the component's MotionDetector_Enabled.
    void SetMotionDetectorEnabled(bool enabled);
    bool MotionDetectorEnabled() const { return FMotionDetectorEnabled.load(std::memory_order_acquire); }

    bool NotificationPending() const { return FNotificationPending.load(std::memory_order_acquire); }
    bool HasReference() const;
    TMotionVerdict ReferenceVerdict() const;

private:
    struct TExamined {
        TMotionFrame Frame;
        TMotionVerdict Verdict = TMotionVerdict::Undefined;
        double Ratio = 0.0;
        int MaxX = 0, MaxY = 0;
    };

    TImplMotionDetector& FDetector;
    TPostFn FPost;
    TOnMotionDetected FOnMotionDetected;
    TOnMotionNotDetected FOnMotionNotDetected;
    std::atomic<bool> FMotionDetectorEnabled{false};
    std::atomic<bool> FNotificationPending{false};
    mutable std::mutex FReferenceLock;
    std::unique_ptr<TExamined> FReference;  // written by the frame thread under the lock
    std::unique_ptr<TExamined> FSpare;      // frame thread
};

}  // namespace orvanta::motion
