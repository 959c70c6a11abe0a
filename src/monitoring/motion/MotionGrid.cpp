/*
 * Counts changed pixels per grid cell between two frames and derives the motion ratio and the cell
 * with the most motion. Grid text or single calls set the cell levels, ComputeSteps places the
 * cell borders, and Scan turns both into cached tables that it rebuilds only after a change of
 * size, borders or levels. The line kernels add up unchanged pixels per column, and Scan converts
 * these into cell counts in batches of lines. After a Resize, ComputeSteps has to run before the
 * next Scan, because the borders are reset to zero.
 */
#include "monitoring/motion/MotionGrid.h"

#include <algorithm>
#include <cstring>

#include "monitoring/motion/MotionScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvanta::motion {

bool MotionScanHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once; later calls reuse the answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

namespace {

// The cast keeps bytes above 127 from turning negative and passing as blanks.
inline bool IsBlankOrControl(char ch) { return static_cast<unsigned char>(ch) <= 32; }

// A size out of range becomes 1, not the nearest limit: 1200 gives 1, not 1000.
int ClampGridSize(int v) { return (v < 1 || v > 1000) ? 1 : v; }

}  // namespace

// Checks the complete text before it writes to levels, so a rejected grid leaves the caller's
// array untouched. Passing null for levels only validates.
bool ParseDetectionGrid(std::string_view grid, int xSize, int ySize, std::uint8_t* levels)
{
    if (xSize < 1 || ySize < 1) return false;
    const std::size_t n = GridStringLength(xSize, ySize);
    // The cut to n characters comes before the trimming. Text after the grid is therefore ignored,
    // while a leading blank pushes out the last character and the length test then fails.
    std::string_view s = grid.substr(0, std::min(n, grid.size()));
    while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
    if (s.size() != n) return false;
    // Rows are one separator apart: with xSize 3, "555 555" has its second row at index 4.
    const std::size_t rowPitch = static_cast<std::size_t>(xSize) + 1;
    for (int y = 0; y < ySize; ++y) {
        const char* row = s.data() + rowPitch * y;
        for (int x = 0; x < xSize; ++x)
            if (row[x] < '0' || row[x] > '9') return false;
        if (y + 1 < ySize && row[xSize] != ' ') return false;
    }
    if (levels) {
        for (int y = 0; y < ySize; ++y) {
            const char* row = s.data() + rowPitch * y;
            for (int x = 0; x < xSize; ++x)
                levels[static_cast<std::size_t>(y) * xSize + x] = static_cast<std::uint8_t>(row[x] - '0');
        }
    }
    return true;
}

std::string BuildGridString(const std::uint8_t* levels, int xSize, int ySize)
{
    if (xSize < 1 || ySize < 1) return {};
    // The blanks filled in here remain as the row separators; the loops overwrite only the digit
    // positions. Levels must be 0 to 9 to give digits.
    std::string s(GridStringLength(xSize, ySize), ' ');
    const std::size_t rowPitch = static_cast<std::size_t>(xSize) + 1;
    for (int y = 0; y < ySize; ++y)
        for (int x = 0; x < xSize; ++x)
            s[rowPitch * y + x] = static_cast<char>('0' + levels[static_cast<std::size_t>(y) * xSize + x]);
    return s;
}

// Everything the scan precomputes from the boundaries, the frame size and the levels.
struct TMotionGrid::TScanPlan {
    bool Valid = false;  // geometry tables match Width x Height and the steps
    bool ThresholdsValid = false;
    int Width = 0, Height = 0;
    int Count = 0;  // sampled pixels per line: W - 1
    int Lines = 0;  // sampled lines: H - 1
    int Pitch = 0;  // bytes of a threshold row and of the accumulator, padded
    std::vector<std::int32_t> ColOf;  // cell column of each sampled pixel
    std::vector<std::int32_t> ColStart, ColEnd, RowStart, RowEnd;  // pixel / line ranges per cell
    std::vector<std::uint8_t> Thresholds;  // distinct threshold rows, Pitch bytes each
    std::vector<std::int32_t> ThresholdRowOf;  // per cell row: index into Thresholds
    std::vector<std::uint8_t> Acc;  // per-pixel-column count of unchanged pixels (mod 256)
    std::vector<std::uint8_t> ScratchOld, ScratchNew;
    std::vector<std::int32_t> Sums;  // running sums of changed pixels along a line, Count + 1
    std::vector<std::int32_t> DirtyRows;  // cell rows with a non-zero motion count, ascending
    std::int64_t Total = 0;  // P: sampled pixels in cells above level 0
    TScanKernel Kernel = TScanKernel::Auto;
};

// The plan is created before Resize runs, because Resize already clears its list of dirty rows.
TMotionGrid::TMotionGrid() : FPlan(std::make_unique<TScanPlan>()) { Resize(10, 10, 5); }

// Defined here because unique_ptr needs the complete TScanPlan to delete it.
TMotionGrid::~TMotionGrid() = default;

void TMotionGrid::SetKernel(TScanKernel kernel)
{
    // An unsupported choice is replaced here, so Scan can take a stored Avx2 without asking the
    // processor again.
    if (kernel == TScanKernel::Avx2 && !MotionScanHasAvx2()) kernel = TScanKernel::Sse2;
    FPlan->Kernel = kernel;
}

// Returns false when the clamped size is the current one; the existing levels then stay and the
// level argument has no effect. Otherwise every cell starts at the given level, limited to 0 to 9.
bool TMotionGrid::Resize(int xSize, int ySize, int level)
{
    xSize = ClampGridSize(xSize);
    ySize = ClampGridSize(ySize);
    if (xSize == FGridXSize && ySize == FGridYSize) return false;
    FGridXSize = xSize;
    FGridYSize = ySize;
    FGridXBound = xSize - 1;
    FGridYBound = ySize - 1;
    FMotionCellInfo.Resize(xSize, ySize);
    FxtStep.assign(xSize, 0);
    FytStep.assign(ySize, 0);
    FStepsFound = false;
    // Old row numbers may lie beyond the new grid, and Scan uses them to index the cells.
    FPlan->DirtyRows.clear();
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(xSize) * ySize,
                                     static_cast<std::uint8_t>(std::clamp(level, 0, 9)));
    ApplyGridString(BuildGridString(levels.data(), xSize, ySize));
    RebuildGridString();
    ClearCounters();
    InvalidatePlan();
    return true;
}

// Ignores positions and levels out of range. The grid text is not updated here, so the methods
// that set many cells rebuild it once after their loops.
void TMotionGrid::SetCellLevel(int x, int y, int level)
{
    if (x < 0 || y < 0 || x >= FGridXSize || y >= FGridYSize || level < 0 || level > 9) return;
    TMotionCellInfo& cell = FMotionCellInfo(x, y);
    cell.Fci_Grid_0_9 = level;
    cell.Fci_Sensitivity_0_256 = MotionThreshold(level);
    FIsGridValid = true;
    // Makes the next Scan rebuild the threshold rows and totals; the geometry tables stay valid.
    FLevelsChanged = true;
}

// A rejected text clears FIsGridValid but leaves the cells and the stored text as they were.
bool TMotionGrid::ApplyGridString(std::string_view grid)
{
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(FGridXSize) * FGridYSize);
    FIsGridValid = ParseDetectionGrid(grid, FGridXSize, FGridYSize, levels.data());
    if (!FIsGridValid) return false;
    for (int y = 0; y < FGridYSize; ++y)
        for (int x = 0; x < FGridXSize; ++x) SetCellLevel(x, y, levels[static_cast<std::size_t>(y) * FGridXSize + x]);
    RebuildGridString();  // the trimmed string, exactly as the cells hold it
    return true;
}

// A value above 9 does nothing. A negative value keeps the levels and only rewrites the text from
// the cells and marks the grid valid.
void TMotionGrid::ResetGlobalSensitivity(int value)
{
    if (value > 9) return;
    if (value >= 0)
        for (int x = 0; x < FGridXSize; ++x)
            for (int y = 0; y < FGridYSize; ++y) SetCellLevel(x, y, value);
    RebuildGridString();
    FIsGridValid = true;
}

void TMotionGrid::RebuildGridString()
{
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(FGridXSize) * FGridYSize);
    for (int y = 0; y < FGridYSize; ++y)
        for (int x = 0; x < FGridXSize; ++x)
            levels[static_cast<std::size_t>(y) * FGridXSize + x] =
                static_cast<std::uint8_t>(FMotionCellInfo(x, y).Fci_Grid_0_9);
    FGridString = BuildGridString(levels.data(), FGridXSize, FGridYSize);
}

bool TMotionGrid::ComputeSteps(int width, int height)
{
    if (width <= 0 || height <= 0 || FMotionCellInfo.Size() == 0) return false;
    // Half-up rounding of W / X: floor(W / X + 0.5) = floor((2W + X) / 2X).
    FxtCount = static_cast<std::int32_t>((2LL * width + FGridXSize) / (2LL * FGridXSize));
    FytCount = static_cast<std::int32_t>((2LL * height + FGridYSize) / (2LL * FGridYSize));
    for (int i = 0; i < FGridXSize - 1; ++i) FxtStep[i] = FxtCount * (i + 1);
    // The last border is the frame edge itself, so the rounding remainder goes to the last column.
    // Example: 704 pixels in 10 columns give a step of 70, borders at 70, 140 up to 630, and then
    // 704.
    FxtStep[FGridXSize - 1] = width;
    for (int j = 0; j < FGridYSize - 1; ++j) FytStep[j] = FytCount * (j + 1);
    FytStep[FGridYSize - 1] = height;
    FStepsFound = true;
    // The cached cell ranges were derived from the previous borders.
    InvalidatePlan();
    return true;
}

void TMotionGrid::ClearCounters()
{
    for (int x = 0; x < FGridXSize; ++x)
        for (int y = 0; y < FGridYSize; ++y) {
            FMotionCellInfo(x, y).Fci_MotionPixelDetected = 0;
            FMotionCellInfo(x, y).Fci_TotalMotionPixels = 0;
        }
    // With every count at zero there is no row left for the next Scan to reset.
    FPlan->DirtyRows.clear();
    FMotionRatio = 0.0;
    FMaxMotionCellX = 0;
    FMaxMotionCellY = 0;
    FLevelsChanged = true;  // the totals have to be written again
}

void TMotionGrid::InvalidatePlan()
{
    FPlan->Valid = false;
    FPlan->ThresholdsValid = false;
}

// Cell column of every sampled pixel and cell row of every sampled line, by walking the
// boundaries exactly as the scan always has: the advance test comes after the pixel has
// been given to the current column, and at most one row is advanced per line.
void TMotionGrid::BuildPlan(int width, int height)
{
    TScanPlan& p = *FPlan;
    p.Width = width;
    p.Height = height;
    p.Count = std::max(0, width - 1);
    p.Lines = std::max(0, height - 1);
    // Rounds up to a multiple of 32 and adds 32 more, so that 16-byte reads starting inside the
    // line stay within the row. Example: 703 pixels give 704 + 32 = 736.
    p.Pitch = (p.Count + 31) / 32 * 32 + 32;
    p.ColOf.assign(p.Count, 0);
    // A cell that receives no pixels or lines keeps start and end at 0, an empty range that the
    // later steps can use unchanged. An end of 0 also marks a cell as not yet begun, since a used
    // cell ends at 1 or more.
    p.ColStart.assign(FGridXSize, 0);
    p.ColEnd.assign(FGridXSize, 0);
    p.RowStart.assign(FGridYSize, 0);
    p.RowEnd.assign(FGridYSize, 0);
    int c = 0;
    for (int x = 0; x < p.Count; ++x) {
        if (p.ColEnd[c] == 0) p.ColStart[c] = x;
        p.ColOf[x] = c;
        p.ColEnd[c] = x + 1;
        // With borders 70 and 140, pixel 71 still goes to column 0 and the advance follows, so
        // column 0 holds pixels 0 to 71 and column 1 holds 72 to 141.
        if (c < FGridXSize - 1 && FxtStep[c] < x) ++c;
    }
    int r = 0;
    for (int y = 0; y < p.Lines; ++y) {
        if (r < FGridYSize - 1 && FytStep[r] < y) ++r;
        if (p.RowEnd[r] == 0) p.RowStart[r] = y;
        p.RowEnd[r] = y + 1;
    }
    // Equal bytes throughout are what Scan relies on when it reads its starting value from the
    // first one.
    p.Acc.assign(p.Pitch, 0);
    p.ScratchOld.assign(4 * static_cast<std::size_t>(p.Pitch) + 64, 0);
    p.ScratchNew.assign(4 * static_cast<std::size_t>(p.Pitch) + 64, 0);
    p.DirtyRows.reserve(FGridYSize);
    p.Sums.assign(p.Count + 1, 0);
    p.ThresholdRowOf.assign(FGridYSize, 0);
    p.Valid = true;
    // The threshold rows depend on the new pitch and column ranges, so they must be built after
    // this.
    p.ThresholdsValid = false;
}

// Threshold rows (one byte per sampled pixel) for the cell rows that receive lines; equal
// neighbouring rows share one, so a uniform grid costs one row of cache. Also the totals,
// which depend only on the geometry and the levels.
void TMotionGrid::BuildThresholds()
{
    TScanPlan& p = *FPlan;
    std::size_t rows = 0;
    int prev = -1;
    p.Thresholds.clear();
    p.Total = 0;
    for (int r = 0; r < FGridYSize; ++r) {
        const int lines = p.RowEnd[r] - p.RowStart[r];
        for (int c = 0; c < FGridXSize; ++c) {
            TMotionCellInfo& cell = FMotionCellInfo(c, r);
            const int pixels = p.ColEnd[c] - p.ColStart[c];
            // Cells at level 0 add nothing to the total and so do not dilute the motion ratio.
            // Example: 72 pixels by 49 lines give 3528.
            cell.Fci_TotalMotionPixels = cell.Fci_Grid_0_9 > 0 ? pixels * lines : 0;
            p.Total += cell.Fci_TotalMotionPixels;
        }
        // Rows without lines are never scanned and need no thresholds. Skipping them also leaves
        // prev at the last row that has some.
        if (lines == 0) continue;
        bool same = prev >= 0;
        for (int c = 0; same && c < FGridXSize; ++c)
            same = FMotionCellInfo(c, r).Fci_Grid_0_9 == FMotionCellInfo(c, prev).Fci_Grid_0_9;
        if (same) {
            p.ThresholdRowOf[r] = p.ThresholdRowOf[prev];
        } else {
            p.Thresholds.resize((rows + 1) * p.Pitch, 255);
            // Taken after the resize, which may move the buffer. For the same reason
            // ThresholdRowOf stores row numbers and not pointers.
            std::uint8_t* row = p.Thresholds.data() + rows * p.Pitch;
            for (int c = 0; c < FGridXSize; ++c) {
                const int level = FMotionCellInfo(c, r).Fci_Grid_0_9;
                const int t = level > 0 ? MotionThreshold(level) : 255;
                std::memset(row + p.ColStart[c], t, p.ColEnd[c] - p.ColStart[c]);
            }
            p.ThresholdRowOf[r] = static_cast<std::int32_t>(rows++);
        }
        prev = r;
    }
    p.ThresholdsValid = true;
    FLevelsChanged = false;
}

namespace {

// True when every byte of acc[from, from + 16) equals v.
inline bool ChunkIs(const std::uint8_t* acc, std::uint8_t v)
{
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc));
    // Each equal byte sets one of 16 mask bits, so 0xFFFF means that all of them match.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(v)))) == 0xFFFF;
#else
    for (int i = 0; i < 16; ++i)
        if (acc[i] != v) return false;
    return true;
#endif
}

}  // namespace

namespace {

bool SameConversion(const TFrameView& a, const TFrameView& b)
{
    // If any part is missing or differs, Scan compares colour bytes instead, for both frames.
    return a.Yuv && b.Yuv && a.Yuv->Conversion && a.Yuv->Conversion == b.Yuv->Conversion && a.Yuv->ConvertRow &&
           b.Yuv->ConvertRow && a.Yuv->ChromaHalfHeight == b.Yuv->ChromaHalfHeight;
}

// A view without colour bytes gets them from its Y'CbCr source.
TFrameView WithBytes(const TFrameView& v)
{
    TFrameView out = v;
    // A view that has bytes passes through unchanged. Without bytes and without a converter Data
    // stays null, and Scan then reports no motion.
    if (!out.Data && out.Yuv && out.Yuv->Bgra) {
        out.Data = out.Yuv->Bgra(*out.Yuv);
        out.BytesPerPixel = 4;
        out.Stride = 4 * static_cast<std::ptrdiff_t>(out.Width);
    }
    return out;
}

}  // namespace

// Returns true when at least one changed pixel was counted in a grid with active cells. The plan
// follows the size of the current frame and the same lines are read from the reference, so both
// must have equal dimensions.
bool TMotionGrid::Scan(const TFrameView& referenceIn, const TFrameView& currentIn)
{
    const bool yuv = SameConversion(referenceIn, currentIn);
    const TFrameView reference = yuv ? referenceIn : WithBytes(referenceIn);
    const TFrameView current = yuv ? currentIn : WithBytes(currentIn);
    TScanPlan& p = *FPlan;
    if (!p.Valid || p.Width != current.Width || p.Height != current.Height) BuildPlan(current.Width, current.Height);
    // Comes after BuildPlan, which supplies the cell ranges and marks the thresholds as outdated.
    if (!p.ThresholdsValid || FLevelsChanged) BuildThresholds();

    // Only the rows listed by the previous scan can hold counts, so resetting these is enough.
    for (std::int32_t r : p.DirtyRows) {
        TMotionCellInfo* row = FMotionCellInfo.Row(r);
        for (int c = 0; c < FGridXSize; ++c) row[c].Fci_MotionPixelDetected = 0;
    }
    p.DirtyRows.clear();
    FMotionRatio = 0.0;
    FMaxMotionCellX = 0;
    FMaxMotionCellY = 0;

    const bool avx2 = p.Kernel == TScanKernel::Avx2 || (p.Kernel == TScanKernel::Auto && MotionScanHasAvx2());
    const detail::TLineKernel kernel = avx2 ? detail::LineKernelAvx2(reference.BytesPerPixel, current.BytesPerPixel)
                                            : detail::LineKernelSse2(reference.BytesPerPixel, current.BytesPerPixel);
    const int count = p.Count;
    std::uint8_t* acc = p.Acc.data();
    // The value carries over from the previous scan; only differences from it matter, so the
    // buffer needs no clearing. The padding guarantees a first byte even when no pixels are
    // sampled.
    std::uint8_t base = acc[0];  // the accumulator is uniform between batches
    // The previous results are already reset here, so a frame without bytes leaves no stale ratio
    // or maximum cell.
    if (!yuv && (!reference.Data || !current.Data)) return false;
    if (count > 0) {
        for (int r = 0; r < FGridYSize; ++r) {
            int y = p.RowStart[r];
            const int end = p.RowEnd[r];
            if (y >= end) continue;
            const std::uint8_t* thr = p.Thresholds.data() + static_cast<std::size_t>(p.ThresholdRowOf[r]) * p.Pitch;
            while (y < end) {
                // At most 255 lines per batch, because a column's count of changed pixels must fit
                // in a byte; 256 would wrap to 0.
                const int k = std::min(255, end - y);
                // Wrapping is harmless to the difference. Example: base 250 and 10 lines give 260
                // mod 256 = 4; a column with 7 unchanged pixels holds 257 mod 256 = 1, and 4 - 1 =
                // 3 changed.
                const auto full = static_cast<std::uint8_t>(base + k);
                // The padding is never scanned: give it the value a clean column ends with.
                std::memset(acc + count, full, p.Pitch - count);
                if (yuv) {
                    for (int i = 0; i < k; ++i, ++y)
                        detail::YuvLineSse2(*reference.Yuv, *current.Yuv, y, thr, acc, count, p.ScratchOld.data(),
                                            p.ScratchNew.data());
                } else {
                    for (int i = 0; i < k; ++i, ++y)
                        kernel(reference.Row(y), current.Row(y), thr, acc, count, current.Width, p.ScratchOld.data(),
                               p.ScratchNew.data());
                }
                // Columns whose pixels all stayed unchanged hold base + k; the rest are summed per cell.
                int dirtyChunks = 0;
                // The last block may reach into the padding, which holds the full value and so
                // does not count as changed.
                for (int x0 = 0; x0 < count; x0 += 16) dirtyChunks += ChunkIs(acc + x0, full) ? 0 : 1;
                const bool rowDirty = dirtyChunks > 0;
                TMotionCellInfo* cells = FMotionCellInfo.Row(r);
                // Summing the whole line pays off once more than a quarter of the blocks changed.
                // Example: 703 pixels make 44 blocks, so 12 changed blocks take this path and 11
                // take the other.
                if (dirtyChunks * 4 > (count + 15) / 16) {
                    // Much motion: running sums over the whole line, one difference per cell.
                    std::int32_t* sums = p.Sums.data();
                    std::int32_t run = 0;
                    sums[0] = 0;
                    for (int x = 0; x < count; ++x) {
                        run += static_cast<std::uint8_t>(full - acc[x]);
                        sums[x + 1] = run;
                    }
                    // Makes the accumulator uniform again, as the next batch expects.
                    std::memset(acc, full, count);
                    // An empty column has start and end 0 and so adds nothing.
                    for (int c = 0; c < FGridXSize; ++c) cells[c].Fci_MotionPixelDetected += sums[p.ColEnd[c]] - sums[p.ColStart[c]];
                } else if (rowDirty) {
                    for (int x0 = 0; x0 < count; x0 += 16) {
                        if (ChunkIs(acc + x0, full)) continue;
                        const int x1 = std::min(x0 + 16, count);
                        for (int x = x0; x < x1;) {
                            const int c = p.ColOf[x];
                            // A run ends at the cell border or at the block end, whichever comes
                            // first. Example: with a border at 72, block 64 to 79 splits into 64
                            // to 71 for one cell and 72 to 79 for the next.
                            const int e = std::min(p.ColEnd[c], x1);
                            int sum = 0;
                            for (; x < e; ++x) {
                                sum += static_cast<std::uint8_t>(full - acc[x]);
                                // Restores the column to the full value; skipped blocks hold it
                                // already.
                                acc[x] = full;
                            }
                            cells[c].Fci_MotionPixelDetected += sum;
                        }
                    }
                }
                // A cell row taller than 255 lines takes several batches but is listed once. As r
                // only grows, the list stays ascending, which the choice of the first maximum
                // below depends on.
                if (rowDirty && (p.DirtyRows.empty() || p.DirtyRows.back() != r)) p.DirtyRows.push_back(r);
                base = full;
            }
        }
    }

    // Totals: the maximum cell is the first, row by row from the top, with the largest count.
    std::int64_t detected = 0;
    int best = 0, bestX = 0, bestY = 0;
    for (std::int32_t r : p.DirtyRows) {
        const TMotionCellInfo* row = FMotionCellInfo.Row(r);
        for (int c = 0; c < FGridXSize; ++c) {
            const int v = row[c].Fci_MotionPixelDetected;
            detected += v;
            if (v > best) {
                best = v;
                bestX = c;
                bestY = r;
            }
        }
    }
    FMaxMotionCellX = bestX;
    FMaxMotionCellY = bestY;
    // Total is 0 when every cell is off or the frame has no sampled pixels; the test keeps the
    // division from running then.
    if (detected > 0 && p.Total > 0) {
        FMotionRatio = static_cast<double>(detected) / static_cast<double>(p.Total);
        return true;
    }
    FMotionRatio = 0.0;
    return false;
}

}  // namespace orvanta::motion
