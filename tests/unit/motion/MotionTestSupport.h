/*
 * Builds small test frames in memory and works out, one pixel at a time, which grid cells changed
 * between two of them. A TTestFrame owns its bytes and its View describes them; ReferenceScan
 * reads two such views and a table of levels and returns counts per cell, the overall ratio and
 * the cell with the most changed pixels. The level table is row-major while the counts are
 * column-major, so an index into one does not fit the other.
 */
#pragma once
// Frames and the plain reference scan, written straight from the detector's description,
// against which the fast scan is compared.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "motion/MotionGrid.h"

namespace orvanta::motion::test {

struct TTestFrame {
    std::vector<std::uint8_t> Buffer;
    TFrameView View;

    // padding: extra bytes per row; bottomUp: rows stored bottom first, addressed with a negative stride.
    TTestFrame(int w, int h, int bpp, int padding = 0, bool bottomUp = false)
    {
        const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(w) * bpp + padding;
        // The extra byte keeps the buffer from being empty when a side is 0.
        Buffer.assign(static_cast<std::size_t>(pitch * (h > 0 ? h : 0)) + 1, 0);
        View.Width = w;
        View.Height = h;
        View.BytesPerPixel = bpp;
        View.Stride = bottomUp ? -pitch : pitch;
        // Data points at row 0, which a bottom-up frame stores last: with a pitch of 6 and 3 rows
        // it is at offset 12, and the stride of -6 leads to row 2 at offset 0.
        View.Data = Buffer.data() + (bottomUp && h > 0 ? pitch * (h - 1) : 0);
    }
    // A copied View would still point into the first frame's Buffer.
    TTestFrame(const TTestFrame&) = delete;
    std::uint8_t* Pixel(int x, int y)
    {
        return const_cast<std::uint8_t*>(View.Row(y)) + static_cast<std::ptrdiff_t>(x) * View.BytesPerPixel;
    }
    void Fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 0)
    {
        for (int y = 0; y < View.Height; ++y)
            for (int x = 0; x < View.Width; ++x) Set(x, y, b, g, r, a);
    }
    void Set(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 0)
    {
        std::uint8_t* p = Pixel(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (View.BytesPerPixel == 4) p[3] = a;
    }
};

struct TReferenceResult {
    std::vector<int> Motion, Total;  // column-major, x * Y + y
    double Ratio = 0.0;
    int MaxX = 0, MaxY = 0;
    bool IsMotion = false;
};

// levels: row-major, levels[y * X + x].
inline TReferenceResult ReferenceScan(const std::vector<int>& levels, int X, int Y, const TFrameView& o,
                                      const TFrameView& n)
{
    TReferenceResult res;
    res.Motion.assign(static_cast<std::size_t>(X) * Y, 0);
    res.Total.assign(static_cast<std::size_t>(X) * Y, 0);
    // Sizes are taken from the new frame, so the old one must be at least as large.
    const int W = n.Width, H = n.Height;
    std::vector<int> xt(X), yt(Y);
    auto halfUp = [](int a, int b) {
        const double q = static_cast<double>(a) / b;
        const double ip = std::floor(q);
        return static_cast<int>(ip) + ((q - ip) >= 0.5 ? 1 : 0);
    };
    // With W = 100 and X = 40, 2.5 rounds up to 3, so the pixels run out before the cells do and
    // the last columns keep a total of 0.
    const int xc = halfUp(W, X), yc = halfUp(H, Y);
    for (int i = 0; i < X - 1; ++i) xt[i] = xc * (i + 1);
    xt[X - 1] = W;
    for (int j = 0; j < Y - 1; ++j) yt[j] = yc * (j + 1);
    yt[Y - 1] = H;
    const int s = 1;
    int r = 0;
    for (int y = 0; y < H - 1; y += s) {
        if (r < Y - 1 && yt[r] < y) ++r;
        int c = 0;
        for (int x = 0; x < W - 1; x += s) {
            // The cell is taken before the step, unlike the row above, so a column ends one pixel
            // later: with a spacing of 3, row 0 holds y 0 to 3 and column 0 holds x 0 to 4.
            const int cc = c;
            if (c < X - 1 && xt[c] < x) ++c;
            const int level = levels[static_cast<std::size_t>(r) * X + cc];
            if (level > 0) {
                // Level 1 gives a threshold of 228 and level 9 gives 4; one channel above it is
                // enough to count the pixel.
                const int t = 256 - 28 * level;
                const std::uint8_t* po = o.Row(y) + x * o.BytesPerPixel;
                const std::uint8_t* pn = n.Row(y) + x * n.BytesPerPixel;
                const std::size_t k = static_cast<std::size_t>(cc) * Y + r;
                ++res.Total[k];
                if (std::abs(po[0] - pn[0]) > t || std::abs(po[1] - pn[1]) > t || std::abs(po[2] - pn[2]) > t)
                    ++res.Motion[k];
            }
        }
    }
    long long d = 0, p = 0;
    int best = 0;
    for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
            const std::size_t k = static_cast<std::size_t>(x) * Y + y;
            d += res.Motion[k];
            p += res.Total[k];
            // Strictly greater, so on a tie the first cell in row order stays.
            if (res.Motion[k] > best) {
                best = res.Motion[k];
                res.MaxX = x;
                res.MaxY = y;
            }
        }
    if (d > 0 && p > 0) {
        res.Ratio = static_cast<double>(d) / static_cast<double>(p);
        res.IsMotion = true;
    }
    return res;
}

}  // namespace orvanta::motion::test
