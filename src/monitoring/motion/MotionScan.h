#pragma once
// Inner loop of the motion scan, one sampled line at a time (internal to orvanta_motion).
// The helpers here are static: the AVX2 translation unit must not lend its copies to the others.
//
// A line kernel compares `count` pixels of one line of the reference and the new frame.
// thr[x] is the threshold byte of the cell that pixel x falls in (255 for a cell that is
// off: no byte difference exceeds it). For every pixel that did NOT change it adds 1 to
// acc[x]; the caller turns these per-column counts into cell counts every few lines, so
// that the hot loop has no cell lookup, no branch and no division.

#include <cstdint>

#include "monitoring/motion/MotionGrid.h"

namespace orvanta::motion::detail {

// width: the frame's pixels per row (count + 1), the limit for wide loads.
// scratch: two buffers of at least 4 x count + 64 bytes, for kernels that widen 3-byte lines.
using TLineKernel = void (*)(const std::uint8_t* oldRow, const std::uint8_t* newRow, const std::uint8_t* thr,
                             std::uint8_t* acc, int count, int width, std::uint8_t* scratchOld,
                             std::uint8_t* scratchNew);

static inline bool PixelChanged(const std::uint8_t* o, const std::uint8_t* n, int t)
{
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    return d(o[0], n[0]) > t || d(o[1], n[1]) > t || d(o[2], n[2]) > t;
}

template <int OB, int NB>
static inline void ScanLineScalar(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr,
                           std::uint8_t* acc, int from, int to)
{
    for (int x = from; x < to; ++x)
        acc[x] = static_cast<std::uint8_t>(acc[x] + (PixelChanged(o + x * OB, n + x * NB, thr[x]) ? 0 : 1));
}

// Line y of two Y'CbCr frames with the same conversion (see TYuvSource); scratch as above.
void YuvLineSse2(const TYuvSource& o, const TYuvSource& n, int y, const std::uint8_t* thr, std::uint8_t* acc,
                 int count, std::uint8_t* scratchOld, std::uint8_t* scratchNew);

TLineKernel LineKernelSse2(int oldBpp, int newBpp);
TLineKernel LineKernelAvx2(int oldBpp, int newBpp);  // only call when MotionScanHasAvx2()

}  // namespace orvanta::motion::detail
