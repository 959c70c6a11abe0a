#pragma once
// Shows a decoded picture at a grid cell's size in one pass: planar Y'CbCr is scaled plane by
// plane to the output size and only then converted to BGRA, so the cost follows the cell,
// not the camera. Packed BGRA pictures go through the same filter byte by byte.
//
// Filter, separable (rows first, then columns), per axis:
//  - shrinking (more source pixels than output pixels): the area average of the middle of
//    the output pixel's footprint, at most two source pixels wide: the whole footprint up
//    to a shrink of 2, beyond it a window about the footprint's centre, so that the cost
//    follows the output and not the camera;
//  - enlarging or equal: bilinear between the two nearest source pixel centres (the
//    picture's edge pixels repeat beyond it).
// Weights are fixed point (Q6 down the columns, Q14 across) and add up to exactly 1, so
// flat areas keep their exact bytes. Chroma is scaled to half the output's width (and height, for 4:2:0), as
// the camera sends it, and the rows are converted by YuvToBgra, which replicates it: at the picture's own
// size, with the whole picture shown, the output has exactly YuvToBgra's bytes.

#include <cstdint>

#include "media/YuvToBgra.h"

struct TScaleSource {
    // Either planar Y'CbCr (Yuv set, with the matrix to use) or packed BGRA (Bgra set).
    const TYuvPlanes* Yuv = nullptr;
    const TYuvMatrix* Matrix = nullptr;
    const std::uint8_t* Bgra = nullptr;
    int BgraStride = 0;
    int Width = 0, Height = 0;  // the picture's full size
};

// Shows the part srcX, srcY, srcW, srcH of the picture (source pixels, fractional allowed,
// e.g. the centred part a digital zoom picks) in dstW x dstH BGRA pixels (alpha 255) at
// dst, dstStride bytes apart. Any sizes >= 1, shrinking and enlarging, aspect changes
// allowed: the caller picks the box. The part is clipped to the picture; a part wholly
// outside shows the nearest edge. Reads only the picture's pixels and writes only the
// dstW x dstH pixels. Thread-safe; the row buffers are kept per thread, so repeated calls
// at a steady size allocate nothing. useAvx2 false forces the portable rows (for tests).
// Does nothing when a size is below 1 or the source is incomplete.
void ScaleToBgra(const TScaleSource& src, double srcX, double srcY, double srcW, double srcH, int dstW,
                 int dstH, std::uint8_t* dst, int dstStride, bool useAvx2 = true);

namespace orvanta::media::detail {
// Vertical pass: out[x] = sum_t w[t] * rows[t][x] for x in [0, n), with Q6 weights adding up
// to 64 (out is Q6, exact). Returns how many leading values it did.
int CellColumnsAvx2(const std::uint8_t* const* rows, const std::int8_t* w, int taps, std::uint16_t* out,
                    int n);
// Horizontal pass: out[i] = (sum_k w[i * stride + k] * mid[rel[i] + k] + 2^19) >> 20, k < stride
// (a multiple of 8; mid readable that far). Returns how many leading values it did.
int CellAcrossAvx2(const std::uint16_t* mid, const int* rel, const std::int16_t* w, int stride, int n,
                   std::uint8_t* out);
// The same pass for axes whose taps sit close together (enlarging, or shrinking up to about
// four times), by byte shuffles within eight-value windows. Groups of `per` outputs (4 or 2)
// read the window at mid + base[g]; mask holds 16 bytes per group picking the outputs' taps
// from it, w their Q14 weights (8 per group) in the same order. Four outputs of up to four
// taps take a second set, mask2 and w2 (taps 2 and 3; null otherwise). mid must be readable
// 8 values past every base. Returns the outputs done.
int CellAcrossShuffleAvx2(const std::uint16_t* mid, const int* base, const std::uint8_t* mask,
                          const std::int16_t* w, const std::uint8_t* mask2, const std::int16_t* w2, int per,
                          int n, std::uint8_t* out);
}  // namespace orvanta::media::detail
