// The fast scan against the plain reference on random frames, masks and sizes.
#include <gtest/gtest.h>

#include <random>

#include "MotionTestSupport.h"
#include "motion/MotionDetector.h"

using namespace orvanta::motion;
using namespace orvanta::motion::test;

namespace {

// Runs the detector with a chosen scan kernel and demands exactly the result of ReferenceScan for
// the same frames and levels: the motion flag, the ratio, the maximum cell and the counters of
// each cell. RunCase draws frames, pixel formats and masks from a random generator, while
// RunMaskedRuns builds masks of regular runs of cells that are on and off. Both write the levels
// twice, as numbers for the reference and as a grid string for the detector, and both spend one
// Compare on priming before the one they check. The seeds are fixed, so a failure can be repeated.
struct TCase {
    int W, H, X, Y;
};

// Noise of a chosen amplitude around a base picture, so that every threshold gets pixels on
// both sides of it, plus a block of large changes.
void MakePair(std::mt19937& rng, TTestFrame& a, TTestFrame& b, int amplitude)
{
    // Both frames must have the same size, because the loops run over the size of the first and
    // index the second with it.
    std::uniform_int_distribution<int> byte(0, 255), noise(-amplitude, amplitude);
    // The test for an empty frame keeps the remainder from dividing by zero.
    const int bx = a.View.Width > 0 ? static_cast<int>(rng() % a.View.Width) : 0;
    const int by = a.View.Height > 0 ? static_cast<int>(rng() % a.View.Height) : 0;
    // The block may reach past the right or lower edge; the loops visit pixels of the frame alone,
    // so it is simply cut off there.
    const int bw = 1 + static_cast<int>(rng() % 40), bh = 1 + static_cast<int>(rng() % 40);
    for (int y = 0; y < a.View.Height; ++y)
        for (int x = 0; x < a.View.Width; ++x) {
            std::uint8_t* p = a.Pixel(x, y);
            std::uint8_t* q = b.Pixel(x, y);
            const bool block = x >= bx && x < bx + bw && y >= by && y < by + bh;
            for (int i = 0; i < a.View.BytesPerPixel; ++i) p[i] = static_cast<std::uint8_t>(byte(rng));
            for (int i = 0; i < b.View.BytesPerPixel; ++i) {
                // When the second frame has 4 bytes per pixel and the first 3, the extra byte has
                // no counterpart and gets a random base. It must not influence the result.
                const int base = i < a.View.BytesPerPixel ? p[i] : byte(rng);
                const int v = block ? byte(rng) : base + noise(rng);
                // Clamping keeps a small change small: 250 + 40 becomes 255, where a plain cast
                // would wrap to 34 and turn it into a large one.
                q[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
}

// Checks two frame pairs in a row on one detector. The iteration number just labels the failure
// messages.
void RunCase(std::mt19937& rng, const TCase& c, TScanKernel kernel, int iteration)
{
    // The two frames choose 3 or 4 bytes per pixel independently, so mixed pairs occur as well.
    const int ob = (rng() & 1) ? 4 : 3, nb = (rng() & 1) ? 4 : 3;
    TTestFrame a(c.W, c.H, ob, static_cast<int>(rng() % 3) * 4, rng() % 4 == 0);
    TTestFrame b(c.W, c.H, nb, static_cast<int>(rng() % 3) * 4, rng() % 4 == 0);
    // 0 leaves the block as the sole change, 3 stays below the threshold 4 of level 9 and 6 can
    // pass it, 40 can pass level 8 (32), 120 can pass level 5 (116), and 255 can pass every level
    // except 0.
    const int amplitudes[] = {0, 3, 6, 40, 120, 255};
    MakePair(rng, a, b, amplitudes[rng() % 6]);

    std::vector<int> levels(static_cast<std::size_t>(c.X) * c.Y);
    const int style = static_cast<int>(rng() % 4);
    const int uniform = static_cast<int>(rng() % 10);
    for (int y = 0; y < c.Y; ++y)
        for (int x = 0; x < c.X; ++x) {
            // Levels are stored row by row, y * X + x, in the same order as the digits of the grid
            // string.
            int& l = levels[static_cast<std::size_t>(y) * c.X + x];
            switch (style) {
                case 0:
                    l = uniform;
                    break;
                case 1:
                    // With a single column X / 2 is 0, so nothing is masked in that case.
                    l = x < c.X / 2 ? 0 : uniform;
                    break;  // half masked
                case 2:
                    l = (rng() % 2) ? 0 : uniform;
                    break;
                default:
                    l = static_cast<int>(rng() % 10);
                    break;
            }
        }
    std::string grid;
    for (int y = 0; y < c.Y; ++y) {
        if (y) grid += ' ';
        for (int x = 0; x < c.X; ++x)
            grid += static_cast<char>('0' + levels[static_cast<std::size_t>(y) * c.X + x]);
    }

    TImplMotionDetector d;
    d.SetKernel(kernel);
    // The string is checked against the current grid size, so the size has to be set first.
    d.MotionDetector_SetGridSize(c.X, c.Y);
    d.MotionDetector_Grid(grid);
    ASSERT_TRUE(d.IsGridValid());
    d.SetEnabled(true);
    // Without this call the comparison below would itself prime and return false whatever the
    // frames contain.
    EXPECT_FALSE(d.Compare(nullptr, a.View, 0));  // primes
    const bool motion = d.Compare(&a.View, b.View, 1);

    const TReferenceResult ref = ReferenceScan(levels, c.X, c.Y, a.View, b.View);
    // The checks of the second pair read through g again, so it has to refer to the detector's
    // live grid and not to a copy.
    const TMotionGrid& g = d.InternalGrid();
    const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " grid " +
                             std::to_string(c.X) + "x" + std::to_string(c.Y) + " bpp " + std::to_string(ob) +
                             "/" + std::to_string(nb) + " style " + std::to_string(style) + " #" +
                             std::to_string(iteration);
    ASSERT_EQ(motion, ref.IsMotion) << what;
    // The ratios are compared for equality, without a tolerance, so both sides must arrive at the
    // same floating-point value.
    ASSERT_EQ(g.FMotionRatio, ref.Ratio) << what;
    ASSERT_EQ(g.FMaxMotionCellX, ref.MaxX) << what;
    ASSERT_EQ(g.FMaxMotionCellY, ref.MaxY) << what;
    for (int x = 0; x < c.X; ++x)
        for (int y = 0; y < c.Y; ++y) {
            // The reference stores its counters column by column, x * Y + y, unlike the levels. On
            // a 3 x 2 grid cell (1, 0) is entry 2 here but entry 1 of the levels.
            const std::size_t k = static_cast<std::size_t>(x) * c.Y + y;
            ASSERT_EQ(g.Cell(x, y).Fci_MotionPixelDetected, ref.Motion[k])
                << what << " cell " << x << "," << y;
            ASSERT_EQ(g.Cell(x, y).Fci_TotalMotionPixels, ref.Total[k]) << what << " cell " << x << "," << y;
        }

    // A second pair through the same detector: the counters of the first are cleared.
    MakePair(rng, a, b, amplitudes[rng() % 6]);
    // Frame and grid sizes are unchanged, so this call compares at once and needs no new priming.
    const bool motion2 = d.Compare(&a.View, b.View, 2);
    const TReferenceResult ref2 = ReferenceScan(levels, c.X, c.Y, a.View, b.View);
    ASSERT_EQ(motion2, ref2.IsMotion) << what << " (second)";
    ASSERT_EQ(g.FMotionRatio, ref2.Ratio) << what << " (second)";
    ASSERT_EQ(g.FMaxMotionCellX, ref2.MaxX) << what << " (second)";
    ASSERT_EQ(g.FMaxMotionCellY, ref2.MaxY) << what << " (second)";
    for (int x = 0; x < c.X; ++x)
        for (int y = 0; y < c.Y; ++y)
            ASSERT_EQ(g.Cell(x, y).Fci_MotionPixelDetected,
                      ref2.Motion[static_cast<std::size_t>(x) * c.Y + y])
                << what << " (second) cell " << x << "," << y;
}

// Cells off in runs that alternate with runs of cells on: cell x is on when
// (x + Offset) % (On + Off) < On. Every third row is all off, and the others take levels
// 1..9 by row, so that neighbouring rows differ in their thresholds.
struct TRunCase {
    int W, H, X, Y, On, Off, Offset;
};

// Like RunCase, but the mask follows from the case alone, the caller picks the formats and the
// amplitude, and one pair is checked.
void RunMaskedRuns(std::mt19937& rng, const TRunCase& c, TScanKernel kernel, int ob, int nb, int amplitude)
{
    std::vector<int> levels(static_cast<std::size_t>(c.X) * c.Y);
    std::string grid;
    for (int y = 0; y < c.Y; ++y) {
        if (y) grid += ' ';
        for (int x = 0; x < c.X; ++x) {
            // For On 1, Off 2, Offset 2 the cells 1, 4, 7 and so on are on, since (1 + 2) % 3 = 0.
            // Rows 2, 5, 8 are off whatever the column.
            const bool on = y % 3 != 2 && (x + c.Offset) % (c.On + c.Off) < c.On;
            // Row 0 has level 1, row 1 level 2, row 2 is off and row 3 has level 4.
            const int l = on ? 1 + y % 9 : 0;
            levels[static_cast<std::size_t>(y) * c.X + x] = l;
            grid += static_cast<char>('0' + l);
        }
    }
    TTestFrame a(c.W, c.H, ob), b(c.W, c.H, nb);
    MakePair(rng, a, b, amplitude);
    TImplMotionDetector d;
    d.SetKernel(kernel);
    d.MotionDetector_SetGridSize(c.X, c.Y);
    d.MotionDetector_Grid(grid);
    ASSERT_TRUE(d.IsGridValid());
    d.SetEnabled(true);
    d.Compare(nullptr, a.View, 0);  // primes
    const bool motion = d.Compare(&a.View, b.View, 1);
    const TReferenceResult ref = ReferenceScan(levels, c.X, c.Y, a.View, b.View);
    const TMotionGrid& g = d.InternalGrid();
    const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " grid " +
                             std::to_string(c.X) + "x" + std::to_string(c.Y) + " runs " +
                             std::to_string(c.On) + "/" + std::to_string(c.Off) + "+" +
                             std::to_string(c.Offset) + " bpp " + std::to_string(ob) + "/" +
                             std::to_string(nb) + " amplitude " + std::to_string(amplitude);
    ASSERT_EQ(motion, ref.IsMotion) << what;
    ASSERT_EQ(g.FMotionRatio, ref.Ratio) << what;
    ASSERT_EQ(g.FMaxMotionCellX, ref.MaxX) << what;
    ASSERT_EQ(g.FMaxMotionCellY, ref.MaxY) << what;
    for (int x = 0; x < c.X; ++x)
        for (int y = 0; y < c.Y; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * c.Y + y;
            ASSERT_EQ(g.Cell(x, y).Fci_MotionPixelDetected, ref.Motion[k])
                << what << " cell " << x << "," << y;
            ASSERT_EQ(g.Cell(x, y).Fci_TotalMotionPixels, ref.Total[k]) << what << " cell " << x << "," << y;
        }
}

// Holds no state; it exists to hand the kernel to the tests as their parameter.
class MotionDifferential : public ::testing::TestWithParam<TScanKernel> {};

}  // namespace

TEST_P(MotionDifferential, FastScanMatchesReference)
{
    if (GetParam() == TScanKernel::Avx2 && !MotionScanHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    // The kernel's value is part of the seed, so each kernel gets its own random data. All cases
    // draw from this one generator, so adding or moving a case changes the data of those after it.
    std::mt19937 rng(20240611u + static_cast<unsigned>(GetParam()));
    // Besides common video sizes there are frames smaller than their grid, such as 64 x 64 on 1000
    // x 1000, where the cell size rounds to 0, and single cells that cover a whole frame: 300 x
    // 600 is 180,000 pixels, more than a 16-bit counter could hold.
    const TCase fixed[] = {{640, 480, 320, 240}, {1280, 720, 320, 240}, {1920, 1080, 320, 240},
                           {1, 1, 320, 240},     {2, 2, 320, 240},      {33, 17, 320, 240},
                           {100, 60, 320, 240},  {321, 241, 320, 240},  {97, 3, 1, 1},
                           {5, 300, 7, 3},       {64, 64, 1000, 1000},  {35, 35, 10, 10},
                           {4000, 3, 1, 1},      {300, 600, 1, 1}};
    int i = 0;
    for (const TCase& c : fixed) RunCase(rng, c, GetParam(), i++);
    for (int n = 0; n < 120; ++n) {
        TCase c;
        c.W = 1 + static_cast<int>(rng() % 400);
        c.H = 1 + static_cast<int>(rng() % 300);
        // About half the cases get at most 20 columns, the others up to 330, which can be more
        // than the frame has pixels; the rows are drawn the same way.
        c.X = 1 + static_cast<int>(rng() % (rng() % 2 ? 20 : 330));
        c.Y = 1 + static_cast<int>(rng() % (rng() % 2 ? 20 : 250));
        RunCase(rng, c, GetParam(), i++);
        // An ASSERT inside RunCase leaves just that function, so the loop has to stop by itself or
        // go on after a failure.
        if (HasFatalFailure()) return;
    }
}

TEST_P(MotionDifferential, CellsOffInRunsMatchReference)
{
    if (GetParam() == TScanKernel::Avx2 && !MotionScanHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(977u + static_cast<unsigned>(GetParam()));
    // Runs of off cells narrower and wider than the scan skips, spans shorter than a vector
    // at either end of a line, and widths around the vector sizes.
    const TRunCase cases[] = {
        {1920, 60, 320, 12, 1, 20, 0},  {1920, 60, 320, 12, 20, 20, 3}, {1920, 60, 320, 12, 1, 319, 1},
        {1920, 60, 320, 12, 1, 319, 0}, {1920, 60, 320, 12, 3, 9, 5},   {700, 40, 7, 4, 1, 1, 0},
        {700, 40, 7, 4, 1, 1, 1},       {130, 20, 13, 2, 1, 2, 2},      {37, 9, 37, 3, 1, 12, 0},
        {37, 9, 37, 3, 1, 12, 2},       {20, 6, 10, 2, 2, 3, 1},        {10, 5, 5, 5, 1, 1, 0},
    };
    for (const TRunCase& c : cases)
        for (int bpp = 0; bpp < 4; ++bpp)
            for (int amplitude : {40, 255}) {
                RunMaskedRuns(rng, c, GetParam(), bpp & 1 ? 3 : 4, bpp & 2 ? 3 : 4, amplitude);
                if (HasFatalFailure()) return;
            }
}

// The function at the end names the instances after their kernel; without it they would be
// numbered. Such names must be unique and may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, MotionDifferential, ::testing::Values(TScanKernel::Sse2, TScanKernel::Avx2),
                         [](const auto& param) {
                             return param.param == TScanKernel::Sse2   ? std::string("Sse2")
                                    : param.param == TScanKernel::Avx2 ? std::string("Avx2")
                                                                       : std::string("Auto");
                         });
