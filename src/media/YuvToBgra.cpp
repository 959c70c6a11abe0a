#include "media/YuvToBgra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvanta::media::detail {

bool YuvHasAvx2()
{
    return orvanta::motion::MotionScanHasAvx2();
}

}  // namespace orvanta::media::detail

namespace {

// The same steps as the vector rows, lane by lane: (a * b + 2^14) >> 15, saturating adds.
inline int MulHrs(int a, int b)
{
    return (a * b + 0x4000) >> 15;
}
inline int Sat16(int v)
{
    return std::clamp(v, -32768, 32767);
}
inline std::uint8_t ToByte(int v)
{
    return static_cast<std::uint8_t>(std::clamp(Sat16(v + 32) >> 6, 0, 255));
}

void RowPortable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
                 int from, int width, const TYuvMatrix& m)
{
    for (int x = from; x < width; ++x) {
        const int yv = MulHrs((y[x] - m.YOffset) * 128, m.YGain);
        const int uc = (u[x / 2] - 128) * 128;
        const int vc = (v[x / 2] - 128) * 128;
        const int b = Sat16(Sat16(yv + uc) + MulHrs(uc, m.BUExtra));
        const int g = Sat16(Sat16(yv - MulHrs(uc, m.GU)) - MulHrs(vc, m.GV));
        const int r = Sat16(yv + MulHrs(vc, m.RV));
        std::uint8_t* p = dst + 4 * static_cast<std::ptrdiff_t>(x);
        p[0] = ToByte(b);
        p[1] = ToByte(g);
        p[2] = ToByte(r);
        p[3] = 255;
    }
}

std::int16_t Q14(double v)
{
    return static_cast<std::int16_t>(std::lround(v * 16384.0));
}

}  // namespace

TYuvMatrix YuvMatrixFor(bool fullRange)
{
    // Kr and Kb of BT.601; the rest follows from them.
    const double kr = 0.299;
    const double kb = 0.114;
    const double kg = 1.0 - kr - kb;
    const double ys = fullRange ? 1.0 : 255.0 / 219.0;
    const double cs = fullRange ? 1.0 : 255.0 / 224.0;
    TYuvMatrix m;
    m.YOffset = fullRange ? 0 : 16;
    m.YGain = Q14(ys);
    m.RV = Q14(2.0 * (1.0 - kr) * cs);
    m.GU = Q14(2.0 * (1.0 - kb) * kb / kg * cs);
    m.GV = Q14(2.0 * (1.0 - kr) * kr / kg * cs);
    m.BUExtra = Q14(2.0 * (1.0 - kb) * cs - 2.0);
    return m;
}

void YuvToBgraSegment(const TYuvPlanes& in, int row, int x, int n, std::uint8_t* out, const TYuvMatrix& m)
{
    const int cy = in.ChromaHalfHeight ? row / 2 : row;
    const std::uint8_t* y = in.Y + static_cast<std::ptrdiff_t>(row) * in.YStride;
    const std::uint8_t* u = in.U + static_cast<std::ptrdiff_t>(cy) * in.UStride;
    const std::uint8_t* v = in.V + static_cast<std::ptrdiff_t>(cy) * in.VStride;
    // x is even wherever the scan asks, so the chroma pairs stay as in the whole row.
    const int even = x & ~1;
    std::uint8_t pair[8];
    int from = x;
    if (even != x) {
        RowPortable(y + even, u + even / 2, v + even / 2, pair, 0, 2, m);
        std::memcpy(out, pair + 4, 4);
        ++from;
        out += 4;
        --n;
    }
    const int done = orvanta::media::detail::YuvHasAvx2()
                         ? orvanta::media::detail::YuvRowAvx2(y + from, u + from / 2, v + from / 2, out, n, m)
                         : 0;
    RowPortable(y + from, u + from / 2, v + from / 2, out, done, n, m);
}

TYuvChangeBounds YuvChangeBoundsFor(const TYuvMatrix& m)
{
    // Each product is rounded once and the sum shifted once: at most two steps more than
    // the exact change, and the scan's division by eight drops less than one.
    auto eighths = [](double v) { return static_cast<std::uint8_t>(std::ceil(v * 8.0)); };
    const double gy = m.YGain / 16384.0;
    const double cu = std::max(2.0 + std::abs(m.BUExtra) / 16384.0, std::abs(m.GU) / 16384.0);
    const double cv = std::max(std::abs(m.RV), std::abs(m.GV)) / 16384.0;
    TYuvChangeBounds b;
    // Green moves with both chroma values at once; the sum of the two terms covers it.
    b.Y = eighths(gy);
    b.U = eighths(cu);
    b.V = eighths(cv);
    b.Slack = 3;
    return b;
}

void YuvToBgra(const TYuvPlanes& in, int width, int y0, int rows, std::uint8_t* dst, int dstStride,
               const TYuvMatrix& m, bool useAvx2, bool pastCache)
{
    const bool avx2 = useAvx2 && orvanta::media::detail::YuvHasAvx2();
    for (int row = y0; row < y0 + rows; ++row, dst += dstStride) {
        const int cy = in.ChromaHalfHeight ? row / 2 : row;
        const std::uint8_t* y = in.Y + static_cast<std::ptrdiff_t>(row) * in.YStride;
        const std::uint8_t* u = in.U + static_cast<std::ptrdiff_t>(cy) * in.UStride;
        const std::uint8_t* v = in.V + static_cast<std::ptrdiff_t>(cy) * in.VStride;
        int done = avx2 ? orvanta::media::detail::YuvRowAvx2(y, u, v, dst, width, m, pastCache) : 0;
        if (avx2 && done < width && width >= 32) {
            // The last 32 pixels once more, from an even pixel (its chroma's first): a cell's row
            // is short, and its tail would otherwise be a good part of it.
            const int from = (width - 32) & ~1;
            orvanta::media::detail::YuvRowAvx2(y + from, u + from / 2, v + from / 2,
                                               dst + 4 * static_cast<std::ptrdiff_t>(from), 32, m);
            done = from + 32;
        }
        RowPortable(y, u, v, dst, done, width, m);
    }
}

const TYuvConversion& YuvConversionFor(bool fullRange)
{
    static const TYuvConversion video(false), full(true);
    return fullRange ? full : video;
}

orvanta::motion::TYuvSource YuvSourceFor(const TYuvPlanes& planes, const TYuvConversion& c)
{
    orvanta::motion::TYuvSource y;
    y.Y = planes.Y;
    y.U = planes.U;
    y.V = planes.V;
    y.YStride = planes.YStride;
    y.UStride = planes.UStride;
    y.VStride = planes.VStride;
    y.ChromaHalfHeight = planes.ChromaHalfHeight;
    y.Conversion = &c;
    y.BoundY = c.Bounds.Y;
    y.BoundU = c.Bounds.U;
    y.BoundV = c.Bounds.V;
    y.Slack = c.Bounds.Slack;
    y.ConvertRow = [](const orvanta::motion::TYuvSource& self, int row, int x, int n, std::uint8_t* out) {
        const TYuvPlanes p{self.Y,
                           self.U,
                           self.V,
                           static_cast<int>(self.YStride),
                           static_cast<int>(self.UStride),
                           static_cast<int>(self.VStride),
                           self.ChromaHalfHeight};
        YuvToBgraSegment(p, row, x, n, out, static_cast<const TYuvConversion*>(self.Conversion)->Matrix);
    };
    return y;
}
