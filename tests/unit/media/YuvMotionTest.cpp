// Unconverted frames: the converter's vector rows against its portable rows, its colours,
// and the motion scan in Y'CbCr against the scan of the same frames converted to BGRA.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "media/YuvToBgra.h"
#include "motion/MotionDetector.h"

using namespace orvanta::motion;

namespace {

// Checks that two routes from Y'CbCr planes to a result agree: the vector conversion against the
// portable one, and the motion scan of planes against the scan of converted bytes. TYuvPicture
// holds the planes; TYuvFrame offers them to the detector with bytes made on demand, while
// BgraView wraps bytes converted beforehand. The scan test derives a second picture with Changed,
// sets up two detectors alike and compares their results after the same sequence of frames. Random
// data comes from generators with fixed seeds, so a failing case comes back on the next run.
struct TYuvPicture {
    int W = 0, H = 0;
    bool Half = true;
    std::vector<std::uint8_t> Y, U, V;
    TYuvPicture(int w, int h, bool half) : W(w), H(h), Half(half)
    {
        Y.resize(static_cast<std::size_t>(w) * h);
        U.resize(static_cast<std::size_t>(ChromaW()) * ChromaH());
        V.resize(U.size());
    }
    // Rounds up so that an odd last column or row still has a chroma sample: a 33x5 picture at
    // half height has 17x3 of them.
    int ChromaW() const { return (W + 1) / 2; }
    int ChromaH() const { return Half ? (H + 1) / 2 : H; }
    // Hands out pointers into the vectors, valid only while this picture lives and its planes are
    // not resized. Rows are packed, so each stride is the plane's width.
    TYuvPlanes Planes() const
    {
        return TYuvPlanes{Y.data(), U.data(), V.data(), W, ChromaW(), ChromaW(), Half};
    }
    std::vector<std::uint8_t> Bgra(const TYuvMatrix& m, bool avx2 = true) const
    {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * H * 4);
        YuvToBgra(Planes(), W, 0, H, out.data(), W * 4, m, avx2);
        return out;
    }
};

// What the video component gives the detector for an unconverted frame.
struct TYuvFrame {
    const TYuvConversion& Conversion;
    TYuvPicture Picture;
    std::vector<std::uint8_t> Pixels;
    TYuvSource Source;

    // Source points at this object and at the planes of its own Picture copy, so Picture must be
    // initialised first. A copied frame's Source would still point at the frame it was copied
    // from.
    TYuvFrame(const TYuvPicture& p, const TYuvConversion& c) : Conversion(c), Picture(p)
    {
        Source = YuvSourceFor(Picture.Planes(), c);
        Source.Owner = this;
        // A plain function without captures, so it finds its frame through Owner. The conversion
        // runs on the first request and later calls return the same bytes.
        Source.Bgra = [](const TYuvSource& s) -> const std::uint8_t* {
            auto* f = const_cast<TYuvFrame*>(static_cast<const TYuvFrame*>(s.Owner));
            if (f->Pixels.empty()) f->Pixels = f->Picture.Bgra(f->Conversion.Matrix);
            return f->Pixels.data();
        };
    }
    TFrameView YuvView() const
    {
        TFrameView v;
        v.Width = Picture.W;
        v.Height = Picture.H;
        v.Yuv = &Source;
        return v;
    }
};

TFrameView BgraView(const std::vector<std::uint8_t>& pixels, int w, int h)
{
    TFrameView v;
    v.Data = pixels.data();
    v.Width = w;
    v.Height = h;
    v.BytesPerPixel = 4;
    v.Stride = 4 * w;
    return v;
}

void Randomise(std::mt19937& rng, TYuvPicture& p)
{
    for (auto& b : p.Y) b = static_cast<std::uint8_t>(rng());
    for (auto& b : p.U) b = static_cast<std::uint8_t>(rng());
    for (auto& b : p.V) b = static_cast<std::uint8_t>(rng());
}

// How the second picture differs from the first.
enum TChange { ch_None, ch_Noise, ch_Dense, ch_Block, ch_ChromaOnly };

// Works on a copy and leaves the first picture as it was. The amplitude matters only where shift
// is used; ch_None and ch_Dense ignore it.
TYuvPicture Changed(std::mt19937& rng, const TYuvPicture& a, TChange change, int amplitude)
{
    TYuvPicture b = a;
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    auto shift = [&](std::vector<std::uint8_t>& plane) {
        // Clamped as an int before narrowing: 250 + 10 becomes 255, where a bare cast would wrap
        // to 4.
        for (auto& v : plane) v = static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0, 255));
    };
    switch (change) {
        case ch_None:
            break;
        case ch_Noise:
            shift(b.Y), shift(b.U), shift(b.V);
            break;
        case ch_Dense:
            Randomise(rng, b);
            break;
        case ch_Block: {
            // The corner may lie anywhere, so the 90x60 block is cut at the right and bottom
            // edges: from (10, 12) in a 17x17 picture only 7x5 pixels remain.
            const int x0 = static_cast<int>(rng() % a.W), y0 = static_cast<int>(rng() % a.H);
            for (int y = y0; y < std::min(a.H, y0 + 60); ++y)
                for (int x = x0; x < std::min(a.W, x0 + 90); ++x) {
                    b.Y[static_cast<std::size_t>(y) * a.W + x] = static_cast<std::uint8_t>(rng());
                    // At half height luma rows 6 and 7 share chroma row 3; otherwise row 7 has its
                    // own.
                    const int cy = a.Half ? y / 2 : y;
                    b.U[static_cast<std::size_t>(cy) * a.ChromaW() + x / 2] =
                        static_cast<std::uint8_t>(rng());
                }
            shift(b.Y);
            break;
        }
        case ch_ChromaOnly:
            // Y' stays equal, so a scan that looked at brightness alone would find nothing here.
            shift(b.U), shift(b.V);
            break;
    }
    return b;
}

// Gives ys groups of xs digits with single spaces between them, such as "407 915" for 3 by 2.
std::string RandomGrid(std::mt19937& rng, int xs, int ys)
{
    std::string grid;
    for (int y = 0; y < ys; ++y) {
        if (y) grid += ' ';
        for (int x = 0; x < xs; ++x) grid += static_cast<char>('0' + rng() % 10);
    }
    return grid;
}

}  // namespace

TEST(YuvToBgra, VectorRowsEqualPortableRowsAndColoursAreRight)
{
    std::mt19937 rng(7);
    // Widths 33, 70 and 1 are no multiples of 16 or 32, so the pixels left over at the end of a
    // row are tested too.
    for (const auto& [w, h, half] :
         {std::tuple{1920, 8, true}, {33, 5, true}, {70, 3, false}, {1, 1, true}}) {
        TYuvPicture p(w, h, half);
        Randomise(rng, p);
        for (const bool full : {false, true}) {
            const TYuvMatrix m = YuvMatrixFor(full);
            EXPECT_EQ(p.Bgra(m, true), p.Bgra(m, false)) << w << "x" << h << (full ? " full" : " video");
        }
    }
    // Every Y', Cb, Cr triple, where the vector rows' sums come nearest their limits: one
    // picture per Cb, a row per Cr, Y' along the row (each chroma sample covers a pair).
    for (const bool full : {false, true}) {
        const TYuvMatrix m = YuvMatrixFor(full);
        TYuvPicture p(256, 256, false);
        int wrong = 0;
        for (int u = 0; u < 256; ++u) {
            for (int r = 0; r < 256; ++r) {
                for (int x = 0; x < 256; ++x)
                    p.Y[static_cast<std::size_t>(r) * 256 + x] = static_cast<std::uint8_t>(x);
                for (int c = 0; c < 128; ++c) {
                    p.U[static_cast<std::size_t>(r) * 128 + c] = static_cast<std::uint8_t>(u);
                    p.V[static_cast<std::size_t>(r) * 128 + c] = static_cast<std::uint8_t>(r);
                }
            }
            // Counts differing pictures, at most 256, so a failure prints one number and not the
            // contents of whole pictures.
            wrong += p.Bgra(m, true) != p.Bgra(m, false);
        }
        EXPECT_EQ(wrong, 0) << (full ? "full" : "video");
    }
    // Y', Cb, Cr of black, white and the primaries at video levels, and what they must give.
    struct {
        int Y, U, V, B, G, R;
    } colours[] = {{16, 128, 128, 0, 0, 0},  {235, 128, 128, 255, 255, 255}, {81, 90, 240, 0, 0, 255},
                   {145, 54, 34, 0, 255, 0}, {41, 240, 110, 255, 0, 0},      {126, 128, 128, 128, 128, 128}};
    const TYuvMatrix video = YuvMatrixFor(false);
    for (const auto& c : colours) {
        TYuvPicture p(2, 2, true);
        // A 2x2 picture at half height has a single chroma sample, so setting U[0] and V[0]
        // colours all four pixels.
        std::fill(p.Y.begin(), p.Y.end(), c.Y);
        p.U[0] = static_cast<std::uint8_t>(c.U);
        p.V[0] = static_cast<std::uint8_t>(c.V);
        const auto px = p.Bgra(video);
        // The table holds rounded 8-bit values, hence the tolerance. Grey fits closely: (126 - 16)
        // * 255 / 219 is 128.08.
        EXPECT_NEAR(px[0], c.B, 2) << c.Y << "," << c.U << "," << c.V;
        EXPECT_NEAR(px[1], c.G, 2) << c.Y << "," << c.U << "," << c.V;
        EXPECT_NEAR(px[2], c.R, 2) << c.Y << "," << c.U << "," << c.V;
        EXPECT_EQ(px[3], 255);
    }
    // Full range: 0 and 255 are black and white.
    const TYuvMatrix full = YuvMatrixFor(true);
    TYuvPicture p(2, 1, true);
    p.Y = {0, 255};
    p.U[0] = p.V[0] = 128;
    const auto px = p.Bgra(full);
    EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(std::vector<int>(px.begin() + 4, px.begin() + 7), (std::vector<int>{255, 255, 255}));
}

// Every verdict, count, ratio and maximum cell of the Y'CbCr scan equals the scan of the
// converted frames, for changes on both sides of every threshold.
TEST(YuvMotionScan, MatchesTheScanOfTheConvertedFrames)
{
    struct TCase {
        int W, H, X, Y;
        bool Half, Full;
        TChange Change;
        int Amplitude;
    };
    // The grids range from one cell for the whole picture (1x1) to one cell per pixel (320x240 on
    // 320x240); others, such as 80x60 on 643x359, do not divide the picture evenly.
    const TCase cases[] = {
        {1920, 1080, 320, 240, true, false, ch_Block, 3},   {643, 359, 80, 60, true, false, ch_Noise, 2},
        {643, 359, 80, 60, true, false, ch_Noise, 40},      {643, 359, 80, 60, true, true, ch_Noise, 90},
        {320, 240, 320, 240, true, false, ch_Dense, 0},     {321, 241, 40, 30, false, false, ch_Noise, 25},
        {321, 241, 40, 30, false, true, ch_ChromaOnly, 60}, {200, 100, 20, 10, true, false, ch_None, 0},
        {47, 9, 5, 3, true, false, ch_Noise, 70},           {17, 17, 1, 1, true, true, ch_Block, 0},
    };
    std::mt19937 rng(20261221u);
    for (const TCase& c : cases) {
        const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) +
                                 (c.Half ? " 4:2:0" : " 4:2:2") + (c.Full ? " full" : " video") + " change " +
                                 std::to_string(c.Change) + "/" + std::to_string(c.Amplitude);
        const TYuvConversion& conversion = YuvConversionFor(c.Full);
        const TYuvMatrix& m = conversion.Matrix;
        TYuvPicture a(c.W, c.H, c.Half);
        Randomise(rng, a);
        const TYuvPicture b = Changed(rng, a, c.Change, c.Amplitude);
        const TYuvFrame ya(a, conversion), yb(b, conversion);
        const auto pa = a.Bgra(m), pb = b.Bgra(m);
        const std::string grid = RandomGrid(rng, c.X, c.Y);

        for (const TScanKernel kernel : {TScanKernel::Sse2, TScanKernel::Avx2}) {
            const std::string whatK = what + (kernel == TScanKernel::Avx2 ? " avx2" : " sse2");
            // New detectors for each kernel, so no earlier picture carries over. Only byYuv is
            // given the kernel; byBytes is the yardstick for both.
            TImplMotionDetector byYuv, byBytes;
            byYuv.SetKernel(kernel);
            for (TImplMotionDetector* d : {&byYuv, &byBytes}) {
                // The size goes first because the grid text has c.Y rows of c.X digits and fits
                // only that size.
                d->MotionDetector_SetGridSize(c.X, c.Y);
                d->MotionDetector_Grid(grid);
                d->SetEnabled(true);
            }
            const TFrameView va = ya.YuvView(), vb = yb.YuvView();
            const TFrameView ba = BgraView(pa, c.W, c.H), bb = BgraView(pb, c.W, c.H);
            byYuv.Compare(nullptr, va, 0);  // primes
            byBytes.Compare(nullptr, ba, 0);
            const bool yuvMotion = byYuv.Compare(&va, vb, 1);
            ASSERT_EQ(yuvMotion, byBytes.Compare(&ba, bb, 1)) << whatK;
            // References, not copies: after the mixed comparison below they show the new results
            // without being fetched again.
            const TMotionGrid& g = byYuv.InternalGrid();
            const TMotionGrid& r = byBytes.InternalGrid();
            ASSERT_EQ(g.FMotionRatio, r.FMotionRatio) << whatK;
            ASSERT_EQ(g.FMaxMotionCellX, r.FMaxMotionCellX) << whatK;
            ASSERT_EQ(g.FMaxMotionCellY, r.FMaxMotionCellY) << whatK;
            for (int x = 0; x < c.X; ++x)
                for (int y = 0; y < c.Y; ++y)
                    ASSERT_EQ(g.Cell(x, y).Fci_MotionPixelDetected, r.Cell(x, y).Fci_MotionPixelDetected)
                        << whatK << " cell " << x << "," << y;
            // These two checks need no second detector: they catch both scans agreeing on a wrong
            // verdict.
            if (c.Change == ch_None) {
                EXPECT_FALSE(yuvMotion) << whatK;
            }
            if (c.Change == ch_Dense) {
                EXPECT_TRUE(yuvMotion) << whatK;
            }

            // One side converted (effects switched on in between): the scan takes the bytes.
            const bool mixed = byYuv.Compare(&vb, ba, 2);
            // The planes' side gets its bytes from TYuvFrame, converted with the same matrix as
            // pb, so both detectors compare equal pictures.
            ASSERT_EQ(mixed, byBytes.Compare(&bb, ba, 2)) << whatK << " (mixed)";
            ASSERT_EQ(g.FMotionRatio, r.FMotionRatio) << whatK << " (mixed)";
        }
    }
}
