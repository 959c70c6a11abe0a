#pragma once
// Inner loop of the motion scan, one sampled line at a time (internal to orvanta_motion).
// The helpers here are static: the AVX2 translation unit must not lend its copies to the others.
//
// A line kernel compares the pixels of one line of the reference and the new frame inside
// the given spans of pixel columns: the runs of cells above level 0, so that the columns of
// cells that are off are not even read. thr4[4x .. 4x + 3] are the thresholds of the colour
// bytes of pixel x (that of its cell three times, then 255 for the fourth byte, which never
// counts; 255 everywhere for a cell that is off: no byte difference exceeds it). For every
// pixel that changed it adds 1 to acc[x]; the caller turns these per-column counts into cell
// counts every few lines, so that the hot loop has no cell lookup, no branch and no division.

#include <cstddef>
#include <cstdint>

#include "motion/MotionGrid.h"

namespace orvanta::motion::detail {

// Pixel columns [From, To) of a line, inside [0, width - 1).
struct TSpan {
    int From = 0, To = 0;
};

// width: the frame's pixels per row, the limit for every load (no byte past the row is read).
// oldAhead, newAhead: byte offsets from the rows to a later row of the same frame that the
// kernel asks the cache for while it works on these (0: none).
// scratch: two buffers of at least 4 x width + 64 bytes, for kernels that widen 3-byte lines.
using TLineKernel = void (*)(const std::uint8_t* oldRow, const std::uint8_t* newRow, const std::uint8_t* thr4,
                             std::uint8_t* acc, const TSpan* spans, int spanCount, int width,
                             std::ptrdiff_t oldAhead, std::ptrdiff_t newAhead, std::uint8_t* scratchOld,
                             std::uint8_t* scratchNew);

static inline bool PixelChanged(const std::uint8_t* o, const std::uint8_t* n, int t)
{
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    return d(o[0], n[0]) > t || d(o[1], n[1]) > t || d(o[2], n[2]) > t;
}

// thr4 as above; for frames too narrow for one vector.
template <int OB, int NB>
static inline void ScanLineScalar(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr4,
                                  std::uint8_t* acc, int from, int to)
{
    for (std::ptrdiff_t x = from; x < to; ++x)
        acc[x] =
            static_cast<std::uint8_t>(acc[x] + (PixelChanged(o + x * OB, n + x * NB, thr4[4 * x]) ? 1 : 0));
}

// The vector blocks of `block` pixels that cover [from, to) with loads inside [0, width):
// whole blocks from `from`, then one last block, moved back to end at the row's end when it
// has to, of which only the pixels [skip, keep) are new. Needs width >= block.
template <int Block, typename F>
static inline void ForEachBlock(int from, int to, int width, F&& f)
{
    int x = from;
    for (; x + Block <= to; x += Block) f(x, 0, Block);
    if (x < to) {
        const int x0 = x + Block <= width ? x : width - Block;
        f(x0, x - x0, to - x0);
    }
}

// Line y of two Y'CbCr frames with the same conversion (see TYuvSource), the columns
// [from, to), from even; thr holds one threshold byte per pixel. Scratch as above.
void YuvLineSse2(const TYuvSource& o, const TYuvSource& n, int y, const std::uint8_t* thr, std::uint8_t* acc,
                 int from, int to, std::uint8_t* scratchOld, std::uint8_t* scratchNew);

// The same for the columns [0, count), first with the cheapest sure test: a pixel whose Y',
// Cb and Cr each moved by no more than maxDelta[x] (YuvMaxDelta of its threshold) is
// unchanged; the blocks with others go to YuvLineSse2. Only call when MotionScanHasAvx2().
void YuvLineAvx2(const TYuvSource& o, const TYuvSource& n, int y, const std::uint8_t* thr,
                 const std::uint8_t* maxDelta, std::uint8_t* acc, int count, std::uint8_t* scratchOld,
                 std::uint8_t* scratchNew);

// The largest change k of each of Y', Cb and Cr that keeps (BoundY k + BoundU k + BoundV k)
// / 8 + Slack within the threshold, so that the finer bound cannot reach it either; 255
// for a cell that is off (threshold 255).
inline std::uint8_t YuvMaxDelta(const TYuvSource& s, int threshold)
{
    const int sum = s.BoundY + s.BoundU + s.BoundV;
    if (threshold >= 255 || sum == 0) return 255;
    if (threshold < s.Slack) return 0;  // only pixels equal in all three are surely unchanged
    const int k = (8 * (threshold - s.Slack + 1) - 1) / sum;
    return static_cast<std::uint8_t>(k > 254 ? 254 : k);
}

TLineKernel LineKernelSse2(int oldBpp, int newBpp);
TLineKernel LineKernelAvx2(int oldBpp, int newBpp);  // only call when MotionScanHasAvx2()

}  // namespace orvanta::motion::detail
