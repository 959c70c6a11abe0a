#pragma once
// Planar 8-bit Y'CbCr (4:2:0 or 4:2:2) to 32-bit BGRA, the conversion every decoded frame
// of an H.264/H.265/MPEG-4 camera goes through. Chroma is replicated over the pixels it
// covers, as the scaler's direct path does. The arithmetic is 16-bit fixed point with six
// fraction bits; the AVX2 rows and the portable rows give the same bytes.

#include <cstdint>

#include "motion/MotionGrid.h"

struct TYuvMatrix {
    std::int16_t YOffset = 16;  // 16 for video levels, 0 for full range
    std::int16_t YGain = 0;     // Q14 (16384 = 1.0)
    std::int16_t RV = 0;        // Q14: R += RV * Cr
    std::int16_t GU = 0;        // Q14: G -= GU * Cb
    std::int16_t GV = 0;        // Q14: G -= GV * Cr
    std::int16_t BUExtra = 0;   // Q14: B += (2.0 + BUExtra) * Cb
};

// BT.601 colours at video levels (Y 16..235) or full range (JPEG).
TYuvMatrix YuvMatrixFor(bool fullRange);

struct TYuvPlanes {
    const std::uint8_t* Y = nullptr;
    const std::uint8_t* U = nullptr;
    const std::uint8_t* V = nullptr;
    int YStride = 0, UStride = 0, VStride = 0;
    bool ChromaHalfHeight = true;  // 4:2:0; false for 4:2:2
};

// Rows [y0, y0 + rows) of a width-pixel picture; dst points at row y0 of the output.
// useAvx2 false forces the portable rows (for tests). pastCache writes the output around the
// cache, for a whole frame that would only push out what is read next; a row of a picture
// that is read again soon (a cell's) stays in it.
void YuvToBgra(const TYuvPlanes& in, int width, int y0, int rows, std::uint8_t* dst, int dstStride,
               const TYuvMatrix& m, bool useAvx2 = true, bool pastCache = true);

// Pixels [x, x + n) of one row into out (4 x n bytes), the same bytes YuvToBgra gives them.
void YuvToBgraSegment(const TYuvPlanes& in, int row, int x, int n, std::uint8_t* out, const TYuvMatrix& m);

// Upper bounds, in eighths, of how far one step of Y', Cb or Cr moves any colour byte, and
// the rounding slack, for the motion scan's shortcut.
struct TYuvChangeBounds {
    std::uint8_t Y = 0, U = 0, V = 0, Slack = 0;
};
TYuvChangeBounds YuvChangeBoundsFor(const TYuvMatrix& m);

// A conversion as unconverted frames carry it; its address tells the motion scan which
// frames it may compare in Y'CbCr.
struct TYuvConversion {
    explicit TYuvConversion(bool fullRange)
        : Matrix(YuvMatrixFor(fullRange)), Bounds(YuvChangeBoundsFor(Matrix))
    {
    }
    TYuvMatrix Matrix;
    TYuvChangeBounds Bounds;
};
const TYuvConversion& YuvConversionFor(bool fullRange);  // one of two, for the whole program

// The motion detector's view of planes converted with c: the change bounds and the exact
// row conversion. Bgra and Owner are left to the caller.
orvanta::motion::TYuvSource YuvSourceFor(const TYuvPlanes& planes, const TYuvConversion& c);

namespace orvanta::media::detail {
bool YuvHasAvx2();
// One row; returns how many leading pixels it converted (a multiple of 32).
int YuvRowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
               int width, const TYuvMatrix& m, bool pastCache = true);
}  // namespace orvanta::media::detail
