/*
 * Keeps two copies of the motion settings: a staged one that setters and getters share under a
 * mutex, and the grid that the scan reads without it. Setters raise a dirty flag, and the next
 * comparison copies the staged state over before it looks at a pixel. Resizing and switching on or
 * off also request a reset, which makes one comparison while enabled compute the cell boundaries
 * and report no motion.
 */
#include "motion/MotionDetector.h"

#include <exception>

namespace orvanta::motion {

TImplMotionDetector::TImplMotionDetector()
{
    // The 100 levels match the default staged size of 10 x 10. The applied version starts at 0 and
    // the staged one at 1, so the first comparison copies them.
    FStaged.Levels.assign(100, static_cast<std::uint8_t>(FCurrentLevel));
    FStaged.GridString = BuildGridString(FStaged.Levels.data(), 10, 10);
}

void TImplMotionDetector::ResizeStagedLocked(int xSize, int ySize)
{
    // Compares with the size last asked for, before correction: asking for 2000 x 10 stores 2000
    // but stages 1 x 10, and asking again stops here.
    if (xSize == FMotionDetectorXGridCount && ySize == FMotionDetectorYGridCount) return;
    FMotionDetectorXGridCount = xSize;
    FMotionDetectorYGridCount = ySize;
    if (xSize < 1 || xSize > 1000) xSize = 1;
    if (ySize < 1 || ySize > 1000) ySize = 1;
    // After 0 x 0, a request for 1 x 1 passes the first test but stops here, so the cell levels
    // survive.
    if (xSize == FStaged.XSize && ySize == FStaged.YSize) return;
    FStaged.XSize = xSize;
    FStaged.YSize = ySize;
    FStaged.Levels.assign(static_cast<std::size_t>(xSize) * ySize, static_cast<std::uint8_t>(FCurrentLevel));
    FStaged.GridString = BuildGridString(FStaged.Levels.data(), xSize, ySize);
    FStaged.IsGridValid = true;
    ++FStaged.LevelsVersion;
    FStaged.ResetRequested = true;
    FStagedDirty.store(true, std::memory_order_release);
}

void TImplMotionDetector::MotionDetector_SetGridSize(int xSize, int ySize)
{
    std::lock_guard lock(FStageLock);
    // A resize from an event handler is parked, the last request winning, and the getters report
    // the old size until the next comparison.
    if (FStaged.HandlingNotification) {
        FGridSizeRequest = {xSize, ySize};
        FGridSizeRequested = true;
        FStagedDirty.store(true, std::memory_order_release);
        return;
    }
    ResizeStagedLocked(xSize, ySize);
}

void TImplMotionDetector::MotionDetector_Grid(std::string_view grid)
{
    std::lock_guard lock(FStageLock);
    std::vector<std::uint8_t> levels(FStaged.Levels.size());
    // A rejected string changes only the validity mark; levels, string and version stay as they
    // were.
    FStaged.IsGridValid = ParseDetectionGrid(grid, FStaged.XSize, FStaged.YSize, levels.data());
    if (FStaged.IsGridValid) {
        FStaged.Levels.swap(levels);
        FStaged.GridString = BuildGridString(FStaged.Levels.data(), FStaged.XSize, FStaged.YSize);
        ++FStaged.LevelsVersion;
    }
    FStagedDirty.store(true, std::memory_order_release);
}

void TImplMotionDetector::MotionDetector_ResetGlobalSensitivity(int value)
{
    if (value > 9) return;
    std::lock_guard lock(FStageLock);
    // A negative value keeps the levels but still marks the grid valid again, for example after a
    // rejected string.
    if (value >= 0) std::fill(FStaged.Levels.begin(), FStaged.Levels.end(), static_cast<std::uint8_t>(value));
    FStaged.GridString = BuildGridString(FStaged.Levels.data(), FStaged.XSize, FStaged.YSize);
    FStaged.IsGridValid = true;
    ++FStaged.LevelsVersion;
    FStagedDirty.store(true, std::memory_order_release);
}

void TImplMotionDetector::SetEnabled(bool enabled)
{
    std::lock_guard lock(FStageLock);
    if (FStaged.Enabled == enabled) return;
    FStaged.Enabled = enabled;
    FStaged.ResetRequested = true;
    FStagedDirty.store(true, std::memory_order_release);
}

bool TImplMotionDetector::Enabled() const
{
    std::lock_guard lock(FStageLock);
    return FStaged.Enabled;
}

std::string TImplMotionDetector::GridString() const
{
    std::lock_guard lock(FStageLock);
    return FStaged.GridString;
}

bool TImplMotionDetector::IsGridValid() const
{
    std::lock_guard lock(FStageLock);
    return FStaged.IsGridValid;
}

int TImplMotionDetector::GridXSize() const
{
    std::lock_guard lock(FStageLock);
    return FStaged.XSize;
}

int TImplMotionDetector::GridYSize() const
{
    std::lock_guard lock(FStageLock);
    return FStaged.YSize;
}

int TImplMotionDetector::CellLevel(int x, int y) const
{
    std::lock_guard lock(FStageLock);
    if (x < 0 || y < 0 || x >= FStaged.XSize || y >= FStaged.YSize) return -1;
    return FStaged.Levels[static_cast<std::size_t>(y) * FStaged.XSize + x];
}

void TImplMotionDetector::SetHandlingNotification(bool handling)
{
    std::lock_guard lock(FStageLock);
    FStaged.HandlingNotification = handling;
}

// Frame thread, at the start of a comparison: the deferred resize first, then whatever the
// UI thread staged since the last comparison.
void TImplMotionDetector::ApplyStaged()
{
    // The flag is cleared before the staged state is read, so a setter that raises it afterwards
    // is picked up by the next call.
    if (!FStagedDirty.exchange(false, std::memory_order_acquire)) return;
    std::lock_guard lock(FStageLock);
    if (FGridSizeRequested) {
        FGridSizeRequested = false;
        ResizeStagedLocked(FGridSizeRequest.X, FGridSizeRequest.Y);
        FStagedDirty.store(false, std::memory_order_relaxed);  // taken over right here
    }
    if (FInternalGrid.Resize(FStaged.XSize, FStaged.YSize, FCurrentLevel)) FReset = true;
    if (FAppliedLevelsVersion != FStaged.LevelsVersion) {
        FAppliedLevelsVersion = FStaged.LevelsVersion;
        for (int y = 0; y < FStaged.YSize; ++y)
            for (int x = 0; x < FStaged.XSize; ++x)
                FInternalGrid.SetCellLevel(x, y,
                                           FStaged.Levels[static_cast<std::size_t>(y) * FStaged.XSize + x]);
        FInternalGrid.FGridString = FStaged.GridString;
    }
    // Must follow the loop, because SetCellLevel marks the grid valid and would hide a string
    // rejected after a good one.
    FInternalGrid.FIsGridValid = FStaged.IsGridValid;
    FEnabled = FStaged.Enabled;
    if (FStaged.ResetRequested) {
        FStaged.ResetRequested = false;
        FReset = true;
    }
}

bool TImplMotionDetector::Compare(const TFrameView* reference, const TFrameView& frame,
                                  std::int64_t frameTime)
{
    try {
        ApplyStaged();
        // Returns before the reset is consumed, so a reset requested while disabled waits for the
        // first enabled comparison.
        if (!FEnabled) return false;
        if (!reference || reference->Width != frame.Width || reference->Height != frame.Height) FReset = true;
        if (FReset) {
            FReset = false;
            FLatestFrameTime = -1;
            FReduceCPULoadValue = FReduceCPULoad;
            // Scan assigns pixels to cells by these boundaries, so they must fit this frame's size
            // before the next scan.
            FInternalGrid.ComputeSteps(frame.Width, frame.Height);
            return false;
        }
        FLatestFrameTime = frameTime;
        return FInternalGrid.Scan(*reference, frame);
    } catch (const std::exception&) {
        // Only allocation of the scan tables can throw; a failed comparison reports no motion.
        return false;
    }
}

}  // namespace orvanta::motion
