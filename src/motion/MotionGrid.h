#pragma once
// The motion grid: cells with levels 0..9, the grid string, the cell boundaries and the
// scan that counts changed pixels per cell. Plain C++, no Qt.
//
// Threads: a TMotionGrid is single-threaded. Inside TImplMotionDetector it belongs to the
// frame thread; the user-interface thread reaches it only through the detector's staged
// setters (MotionDetector.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::motion {

// A frame that is still the decoder's planar Y'CbCr (chroma at half width, half or full
// height), with the conversion that gives its colour bytes. Comparing two such frames reads
// a third of the bytes: a pixel whose Y', Cb and Cr changed so little that no colour byte
// can have moved past the cell's threshold is unchanged without converting it, and only the
// others are converted (exactly, by ConvertRow) and compared byte by byte. The verdicts are
// those of comparing the converted frames.
struct TYuvSource {
    const std::uint8_t* Y = nullptr;
    const std::uint8_t* U = nullptr;
    const std::uint8_t* V = nullptr;
    std::ptrdiff_t YStride = 0, UStride = 0, VStride = 0;
    bool ChromaHalfHeight = true;  // 4:2:0; false for 4:2:2
    // Identity of the conversion: two frames compare in Y'CbCr only when it is the same.
    const void* Conversion = nullptr;
    // In eighths: one step of Y', Cb or Cr moves no colour byte by more than Bound / 8; Slack
    // covers the conversion's rounding.
    std::uint8_t BoundY = 0, BoundU = 0, BoundV = 0, Slack = 0;
    // Pixels [x, x + n) of row y as 4-byte BGRA, exactly as the frame's colour bytes.
    void (*ConvertRow)(const TYuvSource& self, int y, int x, int n, std::uint8_t* out) = nullptr;
    // The whole frame as 4-byte BGRA rows of 4 x W bytes, converted on the first call.
    const std::uint8_t* (*Bgra)(const TYuvSource& self) = nullptr;
    const void* Owner = nullptr;  // for ConvertRow and Bgra
};

// One frame as the detector reads it: W x H pixels of 3 or 4 bytes, byte 0 blue, 1 green,
// 2 red. Data points at row 0, the top row; Stride is the byte distance from one row to the
// next one below (negative for a bottom-up bitmap). Data may be null when Yuv is given: the
// scan then takes the colour bytes from it.
struct TFrameView {
    const std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    int BytesPerPixel = 4;  // 3 or 4
    std::ptrdiff_t Stride = 0;
    const TYuvSource* Yuv = nullptr;

    const std::uint8_t* Row(int y) const { return Data + static_cast<std::ptrdiff_t>(y) * Stride; }
};

struct TMotionCellInfo {
    std::int32_t Fci_Grid_0_9 = 0;
    std::int32_t Fci_MotionPixelDetected = 0;
    std::int32_t Fci_TotalMotionPixels = 0;
    std::int32_t Fci_Sensitivity_0_256 = 256;
};

using TMotionStepArray = std::vector<std::int32_t>;

// The cells, addressed (x, y) as the detector has always addressed them, first by column
// and then by row. In memory they lie row by row, the order in which the scan visits them.
class TMotionCellInfoArray {
public:
    void Resize(int xSize, int ySize)
    {
        FXSize = static_cast<std::size_t>(xSize);
        FCells.assign(static_cast<std::size_t>(xSize) * static_cast<std::size_t>(ySize), TMotionCellInfo{});
    }
    TMotionCellInfo& operator()(int x, int y) { return FCells[static_cast<std::size_t>(y) * FXSize + x]; }
    const TMotionCellInfo& operator()(int x, int y) const
    {
        return FCells[static_cast<std::size_t>(y) * FXSize + x];
    }
    TMotionCellInfo* Row(int y) { return FCells.data() + static_cast<std::size_t>(y) * FXSize; }
    std::size_t Size() const { return FCells.size(); }

private:
    std::vector<TMotionCellInfo> FCells;
    std::size_t FXSize = 0;
};

// Instruction set of the scan. Auto picks AVX2 where the processor has it.
enum class TScanKernel { Auto, Sse2, Avx2 };

// True when this processor can run the AVX2 scan.
bool MotionScanHasAvx2();

// Threshold of a level: 256 - 28 x level (level 0: 256, the cell is off).
constexpr int MotionThreshold(int level)
{
    return 256 - 28 * level;
}

// Number of characters of a grid string for X columns and Y rows: X x Y + Y - 1.
constexpr std::size_t GridStringLength(int xSize, int ySize)
{
    return static_cast<std::size_t>(xSize) * static_cast<std::size_t>(ySize) +
           static_cast<std::size_t>(ySize) - 1;
}

// Validates a detection grid string for an X x Y grid: the first N characters, trimmed of
// leading and trailing blanks and control characters, must be exactly N characters of
// digit rows separated by single spaces. On success writes the levels row-major
// (levels[y * X + x]) when levels is not null and returns true.
bool ParseDetectionGrid(std::string_view grid, int xSize, int ySize, std::uint8_t* levels);

// Writes levels (row-major, 0..9) as a grid string: digits row by row, rows joined by one space.
std::string BuildGridString(const std::uint8_t* levels, int xSize, int ySize);

class TMotionGrid {
public:
    TMotionGrid();  // 10 x 10, every cell at level 5
    ~TMotionGrid();
    TMotionGrid(const TMotionGrid&) = delete;
    TMotionGrid& operator=(const TMotionGrid&) = delete;

    // Resizes to X x Y (sizes outside 1..1000 become 1); every cell gets `level`, the
    // counters, the ratio and the maximum cell are cleared. Returns false when the grid
    // already had that size (nothing changed).
    bool Resize(int xSize, int ySize, int level);
    // Ignored unless the cell exists and 0 <= level <= 9. Rebuilds nothing else; call
    // RebuildGridString afterwards when the string has to follow.
    void SetCellLevel(int x, int y, int level);
    // Applies a detection grid string; returns FIsGridValid.
    bool ApplyGridString(std::string_view grid);
    // Every cell at `value` unless value > 9 (nothing) or < 0 (levels stay); rebuilds the
    // string, FIsGridValid := true.
    void ResetGlobalSensitivity(int value);
    void RebuildGridString();

    // Cell boundaries for a W x H frame with half-up rounding; false (FStepsFound stays
    // false) when W or H is not positive.
    bool ComputeSteps(int width, int height);

    // Clears the counters, scans `current` against `reference` (same W x H as the steps)
    // and sets the totals, the ratio and the maximum cell. Returns true for motion.
    // No allocation unless the levels or the frame geometry changed since the last scan.
    bool Scan(const TFrameView& reference, const TFrameView& current);

    void SetKernel(TScanKernel kernel);

    const TMotionCellInfo& Cell(int x, int y) const { return FMotionCellInfo(x, y); }
    int Level(int x, int y) const { return FMotionCellInfo(x, y).Fci_Grid_0_9; }

    // The fields the detector has always had; read them on the grid's own thread.
    TMotionCellInfoArray FMotionCellInfo;
    TMotionStepArray FxtStep, FytStep;
    std::string FGridString;
    bool FIsGridValid = true;
    bool FStepsFound = false;
    std::int32_t FxtCount = 0, FytCount = 0;
    std::int32_t FGridXBound = 0, FGridYBound = 0;
    std::int32_t FGridXSize = 0, FGridYSize = 0;
    double FMotionRatio = 0.0;
    std::int32_t FMaxMotionCellX = 0, FMaxMotionCellY = 0;

private:
    struct TScanPlan;
    void ClearCounters();
    void InvalidatePlan();
    void BuildPlan(int width, int height);
    void BuildThresholds();

    std::unique_ptr<TScanPlan> FPlan;  // the scan's precomputed tables and buffers
    bool FLevelsChanged = true;
};

}  // namespace orvanta::motion
