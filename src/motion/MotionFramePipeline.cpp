/*
 * Passes results from the frame thread to the event handlers one at a time. While detection is on,
 * each accepted frame is compared with the reference, if there is one, and then replaces it. A
 * notification is posted, and further frames are dropped until it has been handled. The verdict
 * and its figures are stored with the reference, so the events never read the detector's grid.
 */
#include "motion/MotionFramePipeline.h"

namespace orvanta::motion {

TMotionFramePipeline::TMotionFramePipeline(TImplMotionDetector& detector, TPostFn postToUiThread)
    : FDetector(detector), FPost(std::move(postToUiThread))
{
}

void TMotionFramePipeline::SetMotionDetectorEnabled(bool enabled)
{
    // The detector is told first, so a frame thread that sees the flag on also finds the enabling
    // staged.
    FDetector.SetEnabled(enabled);
    FMotionDetectorEnabled.store(enabled, std::memory_order_release);
}

bool TMotionFramePipeline::ExamineFrame(TMotionFrame frame)
{
    if (FNotificationPending.load(std::memory_order_acquire)) return false;
    if (FMotionDetectorEnabled.load(std::memory_order_acquire)) {
        // Two records take turns, so that a frame costs no allocation here.
        std::unique_ptr<TExamined> examined = FSpare ? std::move(FSpare) : std::make_unique<TExamined>();
        *examined = TExamined{};
        examined->Frame = std::move(frame);
        // Only this thread replaces the reference, so it may read it without the lock.
        const TFrameView* reference = FReference ? &FReference->Frame.View : nullptr;
        const bool motion = FDetector.Compare(reference, examined->Frame.View, examined->Frame.FrameTime);
        // Without a reference there is nothing to compare with, and the verdict stays Undefined.
        if (reference) {
            examined->Verdict = motion ? TMotionVerdict::Motion : TMotionVerdict::NoMotion;
            const TMotionGrid& grid = FDetector.InternalGrid();
            examined->Ratio = grid.FMotionRatio;
            examined->MaxX = grid.FMaxMotionCellX;
            examined->MaxY = grid.FMaxMotionCellY;
        }
        std::unique_ptr<TExamined> old;
        {
            std::lock_guard lock(FReferenceLock);
            old = std::move(FReference);
            FReference = std::move(examined);
        }
        if (old) {
            old->Frame = TMotionFrame{};  // frees the old reference's pixels, outside the lock
            FSpare = std::move(old);
        }
    }
    // The mark goes up before the post; otherwise the handler could clear it first, and the late
    // store would block every later frame.
    FNotificationPending.store(true, std::memory_order_release);
    if (FPost) FPost();
    return true;
}

void TMotionFramePipeline::HandleFrameNotification()
{
    if (FMotionDetectorEnabled.load(std::memory_order_acquire)) {
        // The mutex is not recursive, so an event handler must not call HasReference or
        // ReferenceVerdict.
        std::lock_guard lock(FReferenceLock);
        if (FReference) {
            FDetector.SetHandlingNotification(true);
            bool capture = false;
            const TExamined& r = *FReference;
            try {
                if (r.Verdict == TMotionVerdict::Motion) {
                    if (FOnMotionDetected)
                        FOnMotionDetected(r.Ratio, r.MaxX, r.MaxY, r.Frame.FrameNumber, r.Frame.FrameTime,
                                          capture);
                } else if (FOnMotionNotDetected) {
                    // Undefined lands here too, so a frame examined without a reference raises the
                    // no-motion event.
                    FOnMotionNotDetected(r.Frame.FrameNumber, r.Frame.FrameTime, capture);
                }
            } catch (...) {
                // Both marks must also be released when a handler throws, or ExamineFrame would
                // skip every later frame.
                FDetector.SetHandlingNotification(false);
                FNotificationPending.store(false, std::memory_order_release);
                throw;
            }
            FDetector.SetHandlingNotification(false);
        }
    }
    FNotificationPending.store(false, std::memory_order_release);
}

bool TMotionFramePipeline::HasReference() const
{
    std::lock_guard lock(FReferenceLock);
    return FReference != nullptr;
}

TMotionVerdict TMotionFramePipeline::ReferenceVerdict() const
{
    std::lock_guard lock(FReferenceLock);
    return FReference ? FReference->Verdict : TMotionVerdict::Undefined;
}

}  // namespace orvanta::motion
