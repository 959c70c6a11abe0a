#include "motion/MotionGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

#include "motion/MotionScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvanta::motion {

bool MotionScanHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

namespace {

inline bool IsBlankOrControl(char ch)
{
    return static_cast<unsigned char>(ch) <= 32;
}

int ClampGridSize(int v)
{
    return (v < 1 || v > 1000) ? 1 : v;
}

}  // namespace

bool ParseDetectionGrid(std::string_view grid, int xSize, int ySize, std::uint8_t* levels)
{
    if (xSize < 1 || ySize < 1) return false;
    const std::size_t n = GridStringLength(xSize, ySize);
    std::string_view s = grid.substr(0, std::min(n, grid.size()));
    while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
    if (s.size() != n) return false;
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
    int Count = 0;                    // sampled pixels per line: W - 1
    int Lines = 0;                    // sampled lines: H - 1
    int Pitch = 0;                    // bytes of a threshold row and of the accumulator, padded
    std::vector<std::int32_t> ColOf;  // cell column of each sampled pixel
    std::vector<std::int32_t> ColStart, ColEnd, RowStart, RowEnd;  // pixel / line ranges per cell
    std::vector<std::uint8_t> Thresholds;      // distinct threshold rows, Pitch bytes each
    std::vector<std::int32_t> ThresholdRowOf;  // per cell row: index into Thresholds
    // Per threshold row, the column spans of its cells above level 0: Spans[SpanBegin[i],
    // SpanBegin[i + 1]). A row without any is not scanned at all.
    std::vector<detail::TSpan> Spans;
    std::vector<std::int32_t> SpanBegin;
    // Two threshold rows widened to 4 bytes per pixel (MotionScan.h), 4 x Pitch bytes each,
    // the threshold rows they hold, and the slot used last.
    std::vector<std::uint8_t> Thr4;
    int Thr4Row[2] = {-1, -1};
    int Thr4Last = 0;
    // Per-pixel-column count of changed pixels in the current batch of lines; all 0 between batches.
    std::vector<std::uint8_t> Acc;
    std::vector<std::uint8_t> ScratchOld, ScratchNew;
    // Thresholds turned into YuvMaxDelta bytes, row for row, for the Y'CbCr bounds in MaxDeltaKey
    // (-1: not built).
    std::vector<std::uint8_t> MaxDelta;
    std::int64_t MaxDeltaKey = -1;
    // Per cell column with pixels (the first Columns): where its end falls, as the group of
    // 8 columns ColEnd / 8 and the mask of the bytes of that group before the end.
    int Columns = 0;
    std::vector<std::int32_t> EndGroup;
    std::vector<std::uint64_t> EndMask;
    std::vector<std::int64_t> Prefix;       // Prefix[g]: changed pixels in columns [0, 8g) of the batch
    std::vector<std::int32_t> DirtyChunks;  // 16-column chunks of the batch with a change
    std::vector<std::int32_t> DirtyRows;    // cell rows with a non-zero motion count, ascending
    std::int64_t Total = 0;                 // P: sampled pixels in cells above level 0
    TScanKernel Kernel = TScanKernel::Auto;
};

TMotionGrid::TMotionGrid() : FPlan(std::make_unique<TScanPlan>())
{
    Resize(10, 10, 5);
}

TMotionGrid::~TMotionGrid() = default;

void TMotionGrid::SetKernel(TScanKernel kernel)
{
    if (kernel == TScanKernel::Avx2 && !MotionScanHasAvx2()) kernel = TScanKernel::Sse2;
    FPlan->Kernel = kernel;
}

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
    FPlan->DirtyRows.clear();
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(xSize) * ySize,
                                     static_cast<std::uint8_t>(std::clamp(level, 0, 9)));
    ApplyGridString(BuildGridString(levels.data(), xSize, ySize));
    RebuildGridString();
    ClearCounters();
    InvalidatePlan();
    return true;
}

void TMotionGrid::SetCellLevel(int x, int y, int level)
{
    if (x < 0 || y < 0 || x >= FGridXSize || y >= FGridYSize || level < 0 || level > 9) return;
    TMotionCellInfo& cell = FMotionCellInfo(x, y);
    cell.Fci_Grid_0_9 = level;
    cell.Fci_Sensitivity_0_256 = MotionThreshold(level);
    FIsGridValid = true;
    FLevelsChanged = true;
}

bool TMotionGrid::ApplyGridString(std::string_view grid)
{
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(FGridXSize) * FGridYSize);
    FIsGridValid = ParseDetectionGrid(grid, FGridXSize, FGridYSize, levels.data());
    if (!FIsGridValid) return false;
    for (int y = 0; y < FGridYSize; ++y)
        for (int x = 0; x < FGridXSize; ++x)
            SetCellLevel(x, y, levels[static_cast<std::size_t>(y) * FGridXSize + x]);
    RebuildGridString();  // the trimmed string, exactly as the cells hold it
    return true;
}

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
    FxtStep[FGridXSize - 1] = width;
    for (int j = 0; j < FGridYSize - 1; ++j) FytStep[j] = FytCount * (j + 1);
    FytStep[FGridYSize - 1] = height;
    FStepsFound = true;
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
    p.Pitch = (p.Count + 31) / 32 * 32 + 32;
    p.ColOf.assign(p.Count, 0);
    p.ColStart.assign(FGridXSize, 0);
    p.ColEnd.assign(FGridXSize, 0);
    p.RowStart.assign(FGridYSize, 0);
    p.RowEnd.assign(FGridYSize, 0);
    int c = 0;
    for (int x = 0; x < p.Count; ++x) {
        if (p.ColEnd[c] == 0) p.ColStart[c] = x;
        p.ColOf[x] = c;
        p.ColEnd[c] = x + 1;
        if (c < FGridXSize - 1 && FxtStep[c] < x) ++c;
    }
    int r = 0;
    for (int y = 0; y < p.Lines; ++y) {
        if (r < FGridYSize - 1 && FytStep[r] < y) ++r;
        if (p.RowEnd[r] == 0) p.RowStart[r] = y;
        p.RowEnd[r] = y + 1;
    }
    p.Acc.assign(p.Pitch, 0);
    p.ScratchOld.assign(4 * static_cast<std::size_t>(p.Pitch) + 64, 0);
    p.ScratchNew.assign(4 * static_cast<std::size_t>(p.Pitch) + 64, 0);
    p.DirtyRows.reserve(FGridYSize);
    p.Columns = p.Count > 0 ? p.ColOf[p.Count - 1] + 1 : 0;
    p.EndGroup.assign(p.Columns, 0);
    p.EndMask.assign(p.Columns, 0);
    for (int i = 0; i < p.Columns; ++i) {
        const int e = p.ColEnd[i];
        p.EndGroup[i] = e >> 3;
        p.EndMask[i] = (e & 7) == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * (e & 7));
    }
    p.Prefix.assign(p.Pitch / 8 + 1, 0);
    p.DirtyChunks.assign(p.Pitch / 16, 0);
    p.Thr4.assign(8 * static_cast<std::size_t>(p.Pitch), 255);
    p.Thr4Row[0] = p.Thr4Row[1] = -1;
    p.ThresholdRowOf.assign(FGridYSize, 0);
    p.Valid = true;
    p.ThresholdsValid = false;
}

// Threshold rows (one byte per sampled pixel) for the cell rows that receive lines; rows
// with the same levels share one, so a uniform or alternating grid costs one or two rows. Also the totals,
// which depend only on the geometry and the levels.
void TMotionGrid::BuildThresholds()
{
    TScanPlan& p = *FPlan;
    std::size_t rows = 0;
    std::map<std::string, std::int32_t> known;  // levels of a cell row -> its threshold row
    std::string key(static_cast<std::size_t>(FGridXSize), '\0');
    p.Thresholds.clear();
    p.Spans.clear();
    p.SpanBegin.assign(1, 0);
    p.Thr4Row[0] = p.Thr4Row[1] = -1;
    p.MaxDeltaKey = -1;
    p.Total = 0;
    for (int r = 0; r < FGridYSize; ++r) {
        const int lines = p.RowEnd[r] - p.RowStart[r];
        for (int c = 0; c < FGridXSize; ++c) {
            TMotionCellInfo& cell = FMotionCellInfo(c, r);
            const int pixels = p.ColEnd[c] - p.ColStart[c];
            cell.Fci_TotalMotionPixels = cell.Fci_Grid_0_9 > 0 ? pixels * lines : 0;
            p.Total += cell.Fci_TotalMotionPixels;
        }
        if (lines == 0) continue;
        for (int c = 0; c < FGridXSize; ++c) key[c] = static_cast<char>(FMotionCellInfo(c, r).Fci_Grid_0_9);
        const auto found = known.find(key);
        if (found != known.end()) {
            p.ThresholdRowOf[r] = found->second;
        } else {
            known.emplace(key, static_cast<std::int32_t>(rows));
            p.Thresholds.resize((rows + 1) * p.Pitch, 255);
            std::uint8_t* row = p.Thresholds.data() + rows * p.Pitch;
            for (int c = 0; c < FGridXSize; ++c) {
                const int level = FMotionCellInfo(c, r).Fci_Grid_0_9;
                const int t = level > 0 ? MotionThreshold(level) : 255;
                std::memset(row + p.ColStart[c], t, p.ColEnd[c] - p.ColStart[c]);
            }
            p.ThresholdRowOf[r] = static_cast<std::int32_t>(rows++);
            // Runs of cells above level 0; a gap of cells that are off is read through (its
            // threshold 255 counts nothing) unless it is wide enough to be worth skipping.
            constexpr int MinGap = 64;
            for (int c = 0; c < FGridXSize; ++c) {
                const int from = p.ColStart[c], to = p.ColEnd[c];
                if (FMotionCellInfo(c, r).Fci_Grid_0_9 == 0 || from >= to) continue;
                const std::size_t first = static_cast<std::size_t>(p.SpanBegin.back());
                if (p.Spans.size() > first && from - p.Spans.back().To < MinGap)
                    p.Spans.back().To = to;
                else
                    p.Spans.push_back({from, to});
            }
            p.SpanBegin.push_back(static_cast<std::int32_t>(p.Spans.size()));
        }
    }
    p.ThresholdsValid = true;
    FLevelsChanged = false;
}

namespace {

// thr (one byte per pixel, n a multiple of 16) widened to thr4 (see MotionScan.h).
void WidenThresholds(const std::uint8_t* thr, std::uint8_t* thr4, int n)
{
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int x = 0; x < n; x += 16) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x));
        const __m128i tl = _mm_unpacklo_epi8(t, t), th = _mm_unpackhi_epi8(t, t);
        __m128i* out = reinterpret_cast<__m128i*>(thr4 + 4 * static_cast<std::ptrdiff_t>(x));
        _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(tl, tl), alpha));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(tl, tl), alpha));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(th, th), alpha));
        _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(th, th), alpha));
    }
#else
    for (int x = 0; x < n; ++x) {
        thr4[4 * x] = thr4[4 * x + 1] = thr4[4 * x + 2] = thr[x];
        thr4[4 * x + 3] = 255;
    }
#endif
}

// Sum of the bytes of p[0, 8) that mask keeps.
inline std::int64_t SumMasked(const std::uint8_t* p, std::uint64_t mask)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    v &= mask;
#if defined(__SSE2__)
    return _mm_cvtsi128_si64(_mm_sad_epu8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128()));
#else
    std::int64_t s = 0;
    for (; v; v >>= 8) s += static_cast<std::int64_t>(v & 0xFF);
    return s;
#endif
}

// True when a byte of acc[0, n) is not 0; n: a multiple of 16.
bool AnyNonZero(const std::uint8_t* acc, int n)
{
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < n; i += 16)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
#else
    for (int i = 0; i < n; ++i)
        if (acc[i] != 0) return true;
    return false;
#endif
}

// Prefix sums of acc over groups of 8 columns (prefix[g]: columns [0, 8g)), and the list of
// 16-column chunks with a non-zero count; returns their number. n: a multiple of 16.
int SumGroups(const std::uint8_t* acc, int n, std::int64_t* prefix, std::int32_t* dirty)
{
    int count = 0;
    std::int64_t run = 0;
    prefix[0] = 0;
    for (int i = 0; i < n / 16; ++i) {
#if defined(__SSE2__)
        const __m128i s = _mm_sad_epu8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 16 * static_cast<std::ptrdiff_t>(i))),
            _mm_setzero_si128());
        const std::int64_t lo = _mm_cvtsi128_si64(s), hi = _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
#else
        const std::int64_t lo = SumMasked(acc + 16 * i, ~std::uint64_t{0});
        const std::int64_t hi = SumMasked(acc + 16 * i + 8, ~std::uint64_t{0});
#endif
        prefix[2 * i + 1] = run += lo;
        prefix[2 * i + 2] = run += hi;
        dirty[count] = i;
        count += (lo | hi) != 0 ? 1 : 0;
    }
    return count;
}

}  // namespace

namespace {

// How many lines ahead the scan asks for the rows it will read: at least two, and about
// 12 KB ahead for narrow rows. The processor's own prefetch alone leaves the scan well
// behind a plain read of both frames.
int LinesAhead(std::ptrdiff_t stride)
{
    const std::ptrdiff_t bytes = stride < 0 ? -stride : stride;
    if (bytes == 0) return 2;
    return static_cast<int>(std::max<std::ptrdiff_t>(2, (12288 + bytes - 1) / bytes));
}

bool SameConversion(const TFrameView& a, const TFrameView& b)
{
    return a.Yuv && b.Yuv && a.Yuv->Conversion && a.Yuv->Conversion == b.Yuv->Conversion &&
           a.Yuv->ConvertRow && b.Yuv->ConvertRow && a.Yuv->ChromaHalfHeight == b.Yuv->ChromaHalfHeight;
}

// A view without colour bytes gets them from its Y'CbCr source.
TFrameView WithBytes(const TFrameView& v)
{
    TFrameView out = v;
    if (!out.Data && out.Yuv && out.Yuv->Bgra) {
        out.Data = out.Yuv->Bgra(*out.Yuv);
        out.BytesPerPixel = 4;
        out.Stride = 4 * static_cast<std::ptrdiff_t>(out.Width);
    }
    return out;
}

}  // namespace

bool TMotionGrid::Scan(const TFrameView& referenceIn, const TFrameView& currentIn)
{
    const bool yuv = SameConversion(referenceIn, currentIn);
    const TFrameView reference = yuv ? referenceIn : WithBytes(referenceIn);
    const TFrameView current = yuv ? currentIn : WithBytes(currentIn);
    TScanPlan& p = *FPlan;
    if (!p.Valid || p.Width != current.Width || p.Height != current.Height)
        BuildPlan(current.Width, current.Height);
    if (!p.ThresholdsValid || FLevelsChanged) BuildThresholds();

    for (std::int32_t r : p.DirtyRows) {
        TMotionCellInfo* row = FMotionCellInfo.Row(r);
        for (int c = 0; c < FGridXSize; ++c) row[c].Fci_MotionPixelDetected = 0;
    }
    p.DirtyRows.clear();
    FMotionRatio = 0.0;
    FMaxMotionCellX = 0;
    FMaxMotionCellY = 0;

    const bool avx2 = p.Kernel == TScanKernel::Avx2 || (p.Kernel == TScanKernel::Auto && MotionScanHasAvx2());
    const detail::TLineKernel kernel =
        avx2 ? detail::LineKernelAvx2(reference.BytesPerPixel, current.BytesPerPixel)
             : detail::LineKernelSse2(reference.BytesPerPixel, current.BytesPerPixel);
    const int count = p.Count;
    std::uint8_t* acc = p.Acc.data();
    const int linesAhead = LinesAhead(current.Stride);
    if (!yuv && (!reference.Data || !current.Data)) return false;
    if (yuv && avx2) {
        const TYuvSource& b = *reference.Yuv;
        const std::int64_t key =
            b.BoundY | b.BoundU << 8 | b.BoundV << 16 | static_cast<std::int64_t>(b.Slack) << 24;
        if (p.MaxDeltaKey != key) {
            p.MaxDelta.resize(p.Thresholds.size());
            for (std::size_t i = 0; i < p.Thresholds.size(); ++i)
                p.MaxDelta[i] = detail::YuvMaxDelta(b, p.Thresholds[i]);
            p.MaxDeltaKey = key;
        }
    }
    if (count > 0) {
        for (int r = 0; r < FGridYSize; ++r) {
            int y = p.RowStart[r];
            const int end = p.RowEnd[r];
            if (y >= end) continue;
            const int t = p.ThresholdRowOf[r];
            const detail::TSpan* spans = p.Spans.data() + p.SpanBegin[t];
            const int spanCount = p.SpanBegin[t + 1] - p.SpanBegin[t];
            if (spanCount == 0) continue;  // every cell of the row is off: nothing to read
            const std::uint8_t* thr = p.Thresholds.data() + static_cast<std::size_t>(t) * p.Pitch;
            if (!yuv) {
                int slot = p.Thr4Row[0] == t ? 0 : p.Thr4Row[1] == t ? 1 : -1;
                if (slot < 0) {
                    slot = 1 - p.Thr4Last;
                    WidenThresholds(thr, p.Thr4.data() + 4 * static_cast<std::size_t>(slot) * p.Pitch,
                                    p.Pitch);
                    p.Thr4Row[slot] = t;
                }
                p.Thr4Last = slot;
            }
            const std::uint8_t* thr4 = p.Thr4.data() + 4 * static_cast<std::size_t>(p.Thr4Last) * p.Pitch;
            TMotionCellInfo* cells = FMotionCellInfo.Row(r);
            bool rowDirty = false;
            while (y < end) {
                // A batch of at most 255 lines, so that a column's count fits its byte.
                const int k = std::min(255, end - y);
                if (yuv && avx2) {
                    const std::uint8_t* maxDelta = p.MaxDelta.data() + static_cast<std::size_t>(t) * p.Pitch;
                    for (int i = 0; i < k; ++i, ++y)
                        detail::YuvLineAvx2(*reference.Yuv, *current.Yuv, y, thr, maxDelta, acc, count,
                                            p.ScratchOld.data(), p.ScratchNew.data());
                } else if (yuv) {
                    for (int i = 0; i < k; ++i, ++y)
                        detail::YuvLineSse2(*reference.Yuv, *current.Yuv, y, thr, acc, 0, count,
                                            p.ScratchOld.data(), p.ScratchNew.data());
                } else {
                    for (int i = 0; i < k; ++i, ++y) {
                        // Row y + ahead <= H - 1 exists.
                        const int ahead = std::min(linesAhead, p.Lines - y);
                        kernel(reference.Row(y), current.Row(y), thr4, acc, spans, spanCount, current.Width,
                               ahead * reference.Stride, ahead * current.Stride, p.ScratchOld.data(),
                               p.ScratchNew.data());
                    }
                }
                // The count of a cell is the difference of the column prefix sums at its ends;
                // only the cells that meet a chunk with changes are visited.
                const std::int64_t* prefix = p.Prefix.data();
                if (!AnyNonZero(acc, p.Pitch)) continue;
                const int dirty = SumGroups(acc, p.Pitch, p.Prefix.data(), p.DirtyChunks.data());
                rowDirty = true;
                // before(c): changed pixels of the batch left of the end of cell column c.
                auto before = [&](int c) {
                    const int g = p.EndGroup[c];
                    return prefix[g] + SumMasked(acc + 8 * static_cast<std::ptrdiff_t>(g), p.EndMask[c]);
                };
                if (dirty * 4 > p.Pitch / 16) {
                    // Much motion: every cell, in one pass without branches.
                    std::int64_t prev = 0;
                    for (int c = 0; c < p.Columns; ++c) {
                        const std::int64_t e = before(c);
                        cells[c].Fci_MotionPixelDetected += static_cast<std::int32_t>(e - prev);
                        prev = e;
                    }
                } else {
                    // Little motion: only the cells that meet a changed chunk.
                    int last = -1;  // the last cell counted, and before(last)
                    std::int64_t lastEnd = 0;
                    for (int i = 0; i < dirty; ++i) {
                        const int x0 = 16 * p.DirtyChunks[i];
                        if (x0 >= count) break;
                        const int x1 = std::min(x0 + 16, count) - 1;
                        for (int c = std::max(p.ColOf[x0], last + 1); c <= p.ColOf[x1]; ++c) {
                            const std::int64_t from = c == 0 ? 0 : c == last + 1 ? lastEnd : before(c - 1);
                            lastEnd = before(c);
                            last = c;
                            cells[c].Fci_MotionPixelDetected += static_cast<std::int32_t>(lastEnd - from);
                        }
                    }
                }
                std::memset(acc, 0, p.Pitch);  // the counts are all 0 again between batches
            }
            if (rowDirty) p.DirtyRows.push_back(r);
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
    if (detected > 0 && p.Total > 0) {
        FMotionRatio = static_cast<double>(detected) / static_cast<double>(p.Total);
        return true;
    }
    FMotionRatio = 0.0;
    return false;
}

}  // namespace orvanta::motion
