#pragma once
// TImplMotionDetector: the motion detector a video component carries. Plain C++, no Qt.
//
// Threads (one line each):
// - UI thread: MotionDetector_SetGridSize, MotionDetector_Grid, MotionDetector_ResetGlobalSensitivity,
//   SetEnabled, and the getters Enabled, GridString, IsGridValid, GridXSize, GridYSize, CellLevel.
// - Frame thread: Compare, and reading InternalGrid() (also allowed on the UI thread inside the
//   motion events, while the notification-pending mark keeps the frame thread from comparing).
// - Any thread, before frames flow: SetKernel.
// The UI-thread setters write a staged copy under FStageLock and raise FStagedDirty; the
// next Compare takes the staged state over before it starts, so the new levels, the grid
// size and the enabling apply from the next comparison on and no scan sees a cell change
// under it. Lock order: the pipeline's reference lock, then FStageLock; the frame thread
// never holds both.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "motion/MotionGrid.h"

namespace orvanta::motion {

struct TGridPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

class TImplMotionDetector {
public:
    TImplMotionDetector();  // grid 10 x 10 at level 5, disabled, reset pending

    // --- UI thread ---
    void MotionDetector_SetGridSize(int xSize, int ySize);
    void MotionDetector_Grid(std::string_view grid);  // the write side of the grid property
    void MotionDetector_ResetGlobalSensitivity(int value);
    // Switching to a different value marks the detector for reset; the same value changes nothing.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    std::string GridString() const;
    bool IsGridValid() const;
    int GridXSize() const;
    int GridYSize() const;
    int CellLevel(int x, int y) const;  // -1 outside the grid
    // Set by the frame pipeline while it raises the motion events: a grid resize requested
    // then waits for the start of the next comparison.
    void SetHandlingNotification(bool handling);

    // --- frame thread ---
    // Compares `frame` with `reference` (null: none). Returns true for motion. The first
    // frame after enabling, a grid change, a size change or without a reference only primes.
    bool Compare(const TFrameView* reference, const TFrameView& frame, std::int64_t frameTime);
    const TMotionGrid& InternalGrid() const { return FInternalGrid; }

    // --- before frames flow ---
    void SetKernel(TScanKernel kernel) { FInternalGrid.SetKernel(kernel); }

    // Frame-thread state, as the detector has always had it (read on the frame thread).
    bool FEnabled = false;
    std::int32_t FCurrentLevel = 5;
    bool FCompareBlue = true, FCompareGreen = true, FCompareRed = true;
    std::int64_t FLatestFrameTime = -1;
    std::uint32_t FReduceCPULoad = 1;
    std::uint32_t FReduceCPULoadValue = 1;
    bool FReset = true;

private:
    struct TStaged {
        int XSize = 10, YSize = 10;
        std::vector<std::uint8_t> Levels;  // row-major
        std::string GridString;
        bool IsGridValid = true;
        std::uint64_t LevelsVersion = 1;
        bool Enabled = false;
        bool ResetRequested = true;
        bool HandlingNotification = false;
    };
    void ResizeStagedLocked(int xSize, int ySize);
    void ApplyStaged();

    mutable std::mutex FStageLock;
    TStaged FStaged;                              // guarded by FStageLock
    std::int32_t FMotionDetectorXGridCount = 10;  // guarded by FStageLock
    std::int32_t FMotionDetectorYGridCount = 10;  // guarded by FStageLock
    TGridPoint FGridSizeRequest;                  // guarded by FStageLock
    bool FGridSizeRequested = false;              // guarded by FStageLock
    std::atomic<bool> FStagedDirty{true};
    std::uint64_t FAppliedLevelsVersion = 0;  // frame thread
    TMotionGrid FInternalGrid;                // frame thread
};

}  // namespace orvanta::motion
