// Table tests of the detector's edge cases: boundaries, levels, priming, grid strings.
#include <gtest/gtest.h>

#include <string>

#include "MotionTestSupport.h"
#include "motion/MotionDetector.h"

using namespace orvanta::motion;
using orvanta::motion::test::TTestFrame;

namespace {

// Checks the motion grid and the detector built on it against exact numbers: the threshold of each
// level, the pixels each cell samples, the calls that prime without reporting motion, and the grid
// strings that are accepted. The scan tests drive a TMotionGrid directly through TPrimedGrid and
// then read the counters, ratio and maximum cell that Scan leaves in it. The detector tests go
// through Compare instead, where a reset costs one call that returns false. UniformGrid supplies
// grid strings, both as input and as the expected result.
std::string UniformGrid(int X, int Y, char digit)
{
    std::string s;
    for (int y = 0; y < Y; ++y) {
        // The blank goes between rows and not after the last one, so the length is X * Y + Y - 1:
        // a 3 x 2 grid of fives is "555 555", 7 characters.
        if (y) s += ' ';
        s.append(X, digit);
    }
    return s;
}

// A grid primed on `w` x `h` and ready to scan.
struct TPrimedGrid {
    TMotionGrid Grid;
    TPrimedGrid(int X, int Y, int w, int h, int level = 5)
    {
        // The step tables are derived from the grid size, so Resize has to come before
        // ComputeSteps.
        Grid.Resize(X, Y, level);
        Grid.ComputeSteps(w, h);
    }
};

}  // namespace

TEST(MotionThreshold, TableOfLevels)
{
    // The values follow 256 - 28 * level. Level 0 gives 256, which no difference of two bytes can
    // exceed, so it switches a cell off; level 9 gives 4.
    const int expected[10] = {256, 228, 200, 172, 144, 116, 88, 60, 32, 4};
    for (int l = 0; l <= 9; ++l) EXPECT_EQ(MotionThreshold(l), expected[l]) << l;
}

TEST(MotionGridSteps, HalfUpRounding)
{
    // xc and yc are the cell sizes W / X and H / Y with halves rounded up: 1080 / 240 = 4.5 gives
    // 5, and 5 / 2 = 2.5 gives 3, where rounding to even would give 2. A frame much smaller than
    // the grid gets size 0, as 100 / 320 does.
    struct {
        int W, H, X, Y, xc, yc;
    } cases[] = {{640, 480, 320, 240, 2, 2}, {1920, 1080, 320, 240, 6, 5}, {1280, 720, 320, 240, 4, 3},
                 {100, 100, 320, 240, 0, 0}, {160, 120, 320, 240, 1, 1},   {161, 121, 320, 240, 1, 1},
                 {3, 5, 2, 2, 2, 3},         {7, 9, 10, 10, 1, 1}};
    for (const auto& c : cases) {
        TMotionGrid g;
        g.Resize(c.X, c.Y, 5);
        ASSERT_TRUE(g.ComputeSteps(c.W, c.H));
        EXPECT_EQ(g.FxtCount, c.xc) << c.W << "x" << c.H;
        EXPECT_EQ(g.FytCount, c.yc) << c.W << "x" << c.H;
        // The last step is the frame edge whatever the rounding did: two cells of width 2 would
        // reach 4 on a frame 3 wide, yet the last step is 3; with cell width 0 on a frame 100 wide
        // it is still 100.
        EXPECT_EQ(g.FxtStep.back(), c.W);
        EXPECT_EQ(g.FytStep.back(), c.H);
        EXPECT_EQ(g.FxtStep[0], c.X > 1 ? c.xc : c.W);
        EXPECT_TRUE(g.FStepsFound);
    }
    TMotionGrid g;
    EXPECT_FALSE(g.ComputeSteps(0, 480));
    EXPECT_FALSE(g.FStepsFound);
}

// Grid column of each pixel column at 640 x 480: 0..3 -> 0, 2c+2 and 2c+3 -> c, 638 -> 318,
// 639 never sampled.
TEST(MotionGridScan, ColumnAssignment640x480)
{
    struct {
        int x, cell;  // -1: never sampled
    } cases[] = {{0, 0}, {1, 0},    {2, 0},    {3, 0},     {4, 1},     {5, 1},     {6, 2},
                 {7, 2}, {200, 99}, {201, 99}, {636, 317}, {637, 317}, {638, 318}, {639, -1}};
    TPrimedGrid pg(320, 240, 640, 480);
    TTestFrame a(640, 480, 4), b(640, 480, 4);
    for (const auto& c : cases) {
        // Wiping the pixel of the previous case leaves one changed pixel in the frame, so the
        // maximum cell must be the cell that pixel belongs to.
        b.Fill(0, 0, 0);
        b.Set(c.x, 10, 200, 0, 0);
        const bool motion = pg.Grid.Scan(a.View, b.View);
        EXPECT_EQ(motion, c.cell >= 0) << c.x;
        if (c.cell >= 0) {
            EXPECT_EQ(pg.Grid.FMaxMotionCellX, c.cell) << c.x;
            EXPECT_EQ(pg.Grid.Cell(c.cell, pg.Grid.FMaxMotionCellY).Fci_MotionPixelDetected, 1);
        }
    }
}

// Rows at 640 x 480: 0..2 -> 0, 2r+1 and 2r+2 -> r, 477 and 478 -> 238, 479 never sampled.
TEST(MotionGridScan, RowAssignment640x480)
{
    struct {
        int y, cell;
    } cases[] = {{0, 0}, {1, 0},     {2, 0},     {3, 1},     {4, 1},   {5, 2},
                 {6, 2}, {476, 237}, {477, 238}, {478, 238}, {479, -1}};
    TPrimedGrid pg(320, 240, 640, 480);
    TTestFrame a(640, 480, 4), b(640, 480, 4);
    for (const auto& c : cases) {
        b.Fill(0, 0, 0);
        // Row 0 takes one line more than the cell height, while column 0 takes two pixel columns
        // more than the cell width, so the row table can't be copied from the column table.
        b.Set(10, c.y, 0, 0, 200);
        EXPECT_EQ(pg.Grid.Scan(a.View, b.View), c.cell >= 0) << c.y;
        if (c.cell >= 0) {
            EXPECT_EQ(pg.Grid.FMaxMotionCellY, c.cell) << c.y;
        }
    }
}

TEST(MotionGridScan, PixelsPerCell640x480)
{
    TPrimedGrid pg(320, 240, 640, 480);
    TTestFrame a(640, 480, 4), b(640, 480, 4);
    // The result doesn't matter here: the totals count sampled pixels, changed or not.
    pg.Grid.Scan(a.View, b.View);
    const auto total = [&](int x, int y) { return pg.Grid.Cell(x, y).Fci_TotalMotionPixels; };
    EXPECT_EQ(total(0, 0), 4 * 3);
    EXPECT_EQ(total(1, 0), 2 * 3);
    EXPECT_EQ(total(317, 1), 2 * 2);
    EXPECT_EQ(total(318, 1), 1 * 2);
    EXPECT_EQ(total(319, 1), 0);
    EXPECT_EQ(total(5, 238), 2 * 2);
    EXPECT_EQ(total(5, 239), 0);
}

TEST(MotionGridScan, PixelsPerCell1920x1080)
{
    TPrimedGrid pg(320, 240, 1920, 1080);
    // 1080 / 240 is 4.5 and rounds up to 5, so 240 rows would need 1200 lines and the frame runs
    // out before the grid does.
    EXPECT_EQ(pg.Grid.FytCount, 5);
    TTestFrame a(1920, 1080, 4), b(1920, 1080, 4);
    b.Fill(255, 255, 255);
    EXPECT_TRUE(pg.Grid.Scan(a.View, b.View));
    const auto total = [&](int x, int y) { return pg.Grid.Cell(x, y).Fci_TotalMotionPixels; };
    // Cell width 6: column 0 takes pixel columns 0..7, column c 6c + 2 .. 6c + 7, column 319
    // 1916..1918; row 0 takes lines 0..5, row r 5r + 1 .. 5r + 5.
    EXPECT_EQ(total(0, 0), 8 * 6);
    EXPECT_EQ(total(1, 1), 6 * 5);
    EXPECT_EQ(total(319, 1), 3 * 5);
    EXPECT_EQ(total(1, 215), 6 * 3);
    for (int r = 216; r < 240; ++r) EXPECT_EQ(total(3, r), 0) << r;
    // The ratio reaches exactly 1 although rows 216 and up are empty, so cells without pixels
    // don't dilute it.
    EXPECT_DOUBLE_EQ(pg.Grid.FMotionRatio, 1.0);
    EXPECT_EQ(pg.Grid.FMaxMotionCellX, 0);  // cell (0, 0) is the widest and the highest
    EXPECT_EQ(pg.Grid.FMaxMotionCellY, 0);
}

TEST(MotionGridScan, LevelZeroEverywhereIsNeverMotion)
{
    TPrimedGrid pg(320, 240, 640, 480, 0);
    TTestFrame a(640, 480, 4), b(640, 480, 4);
    b.Fill(255, 255, 255);
    EXPECT_FALSE(pg.Grid.Scan(a.View, b.View));
    // With every cell off there are no counted pixels at all, and the ratio must still come out as
    // 0 rather than as the result of a division by zero.
    EXPECT_EQ(pg.Grid.FMotionRatio, 0.0);
    // A cell at level 0 is left out of the total as well, not just out of the motion count.
    EXPECT_EQ(pg.Grid.Cell(0, 0).Fci_TotalMotionPixels, 0);
    EXPECT_EQ(pg.Grid.Cell(0, 0).Fci_MotionPixelDetected, 0);
}

TEST(MotionGridScan, ThresholdBoundary)
{
    // The comparison is strict: at level 5 a change of 116 equals the threshold and doesn't count,
    // 117 does.
    struct {
        int level, change;
        bool motion;
    } cases[] = {{5, 116, false}, {5, 117, true}, {9, 4, false}, {9, 5, true},   {1, 228, false},
                 {1, 229, true},  {8, 32, false}, {8, 33, true}, {0, 255, false}};
    // One byte changes at a time, so a single colour channel over the threshold has to be enough.
    for (int byte = 0; byte < 3; ++byte)
        for (const auto& c : cases) {
            TPrimedGrid pg(320, 240, 640, 480, c.level);
            TTestFrame a(640, 480, 4), b(640, 480, 4);
            a.Fill(10, 10, 10);
            b.Fill(10, 10, 10);
            // A change that doesn't fit above the base of 10 is made downwards instead: for 255
            // the new byte is 0 and the old one becomes 255. The smaller changes go up, as 10 to
            // 127 for 117.
            b.Pixel(100, 100)[byte] = static_cast<std::uint8_t>(10 + c.change > 255 ? 0 : 10 + c.change);
            if (10 + c.change > 255) a.Pixel(100, 100)[byte] = static_cast<std::uint8_t>(c.change);
            EXPECT_EQ(pg.Grid.Scan(a.View, b.View), c.motion)
                << c.level << " " << c.change << " byte " << byte;
        }
    // The fourth byte is never compared.
    TPrimedGrid pg(320, 240, 640, 480, 9);
    TTestFrame a(640, 480, 4), b(640, 480, 4);
    b.Fill(0, 0, 0, 255);
    EXPECT_FALSE(pg.Grid.Scan(a.View, b.View));
}

TEST(MotionGridScan, MaximumCellIsTheFirstWithTheMostChangedPixels)
{
    TPrimedGrid pg(4, 4, 40, 40);
    TTestFrame a(40, 40, 4), b(40, 40, 4);
    // Cell (3, 0) and cell (0, 2) get 2 changed pixels each, cell (1, 1) one: (3, 0) comes first.
    b.Set(2, 2, 0, 0, 200);
    b.Set(35, 2, 0, 0, 200);
    b.Set(36, 2, 0, 0, 200);
    b.Set(3, 25, 0, 0, 200);
    b.Set(4, 25, 0, 0, 200);
    b.Set(15, 15, 0, 0, 200);
    EXPECT_TRUE(pg.Grid.Scan(a.View, b.View));
    // The tie is settled row by row: (3, 0) lies in an earlier row than (0, 2). A search that went
    // column by column would return (0, 2) and fail here. Cell (0, 0), with one changed pixel,
    // comes before both but is overtaken.
    EXPECT_EQ(pg.Grid.FMaxMotionCellX, 3);
    EXPECT_EQ(pg.Grid.FMaxMotionCellY, 0);
    // The counters of the previous scan are cleared.
    b.Fill(0, 0, 0);
    EXPECT_FALSE(pg.Grid.Scan(a.View, b.View));
    EXPECT_EQ(pg.Grid.Cell(3, 0).Fci_MotionPixelDetected, 0);
    // Without motion the maximum falls back to (0, 0), so these coordinates mean something only
    // when Scan returned true.
    EXPECT_EQ(pg.Grid.FMaxMotionCellX, 0);
    EXPECT_EQ(pg.Grid.FMaxMotionCellY, 0);
}

TEST(MotionDetector, FirstFrameAfterEnablingOrSizeChangeOnlyPrimes)
{
    // Compare returns false both when it primes and when it finds no motion. Repeating the same
    // pair tells the two apart: if the second call returns true, the first one primed.
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(320, 240);
    TTestFrame a(640, 480, 4), b(640, 480, 4), c(1280, 720, 4), e(1280, 720, 4);
    b.Fill(255, 255, 255);
    e.Fill(255, 255, 255);
    EXPECT_FALSE(d.Compare(&a.View, b.View, 1));  // disabled
    d.SetEnabled(true);
    EXPECT_FALSE(d.Compare(&a.View, b.View, 2));  // primes
    // A priming call leaves the frame time at -1; the first real comparison stores its own time.
    EXPECT_EQ(d.FLatestFrameTime, -1);
    EXPECT_TRUE(d.Compare(&a.View, b.View, 3));
    EXPECT_EQ(d.FLatestFrameTime, 3);
    // The reference still has the old size, so the two frames could not be compared pixel by
    // pixel.
    EXPECT_FALSE(d.Compare(&b.View, c.View, 4));  // new size primes
    EXPECT_TRUE(d.Compare(&c.View, e.View, 5));
    EXPECT_EQ(d.InternalGrid().FxtStep.back(), 1280);
    EXPECT_FALSE(d.Compare(nullptr, e.View, 6));  // no reference primes
    EXPECT_TRUE(d.Compare(&c.View, e.View, 7));
    d.SetEnabled(true);  // the same value changes nothing
    EXPECT_TRUE(d.Compare(&c.View, e.View, 8));
    // Switching off and on again is a real change of state, unlike the repeated SetEnabled(true)
    // above, and costs a new priming call.
    d.SetEnabled(false);
    d.SetEnabled(true);
    EXPECT_FALSE(d.Compare(&c.View, e.View, 9));
    EXPECT_TRUE(d.Compare(&c.View, e.View, 10));
    // New levels apply from the next comparison on, without a reset.
    d.MotionDetector_ResetGlobalSensitivity(0);
    // This false comes from the thresholds, since level 0 turns every cell off. The true right
    // after level 9 is set shows that no priming call was spent in between.
    EXPECT_FALSE(d.Compare(&c.View, e.View, 11));
    d.MotionDetector_ResetGlobalSensitivity(9);
    EXPECT_TRUE(d.Compare(&c.View, e.View, 12));
    // A grid resize resets.
    d.MotionDetector_SetGridSize(16, 12);
    EXPECT_FALSE(d.Compare(&c.View, e.View, 13));
    EXPECT_TRUE(d.Compare(&c.View, e.View, 14));
    EXPECT_EQ(d.InternalGrid().FGridXSize, 16);
    EXPECT_EQ(d.InternalGrid().Level(3, 3), 5);  // the resize gives every cell level 5
}

TEST(MotionDetector, GridSizeRules)
{
    TImplMotionDetector d;
    EXPECT_EQ(d.GridXSize(), 10);
    d.MotionDetector_SetGridSize(320, 240);
    EXPECT_EQ(d.GridXSize(), 320);
    EXPECT_EQ(d.GridString(), UniformGrid(320, 240, '5'));
    // Each axis is checked by itself against 1 to 1000, and a size outside that range becomes 1
    // instead of the nearest limit: 1001 gives 1, not 1000.
    d.MotionDetector_SetGridSize(0, 1001);
    EXPECT_EQ(d.GridXSize(), 1);
    EXPECT_EQ(d.GridYSize(), 1);
    d.MotionDetector_SetGridSize(1000, -5);
    EXPECT_EQ(d.GridXSize(), 1000);
    EXPECT_EQ(d.GridYSize(), 1);
}

TEST(GridString, Validation)
{
    const std::string valid = UniformGrid(320, 240, '7');
    // 320 * 240 = 76,800 digits plus 239 blanks between the rows.
    ASSERT_EQ(valid.size(), 77039u);
    std::string dash = valid;
    // A row with its blank is 321 characters, so index 1000 is column 37 of row 3, a cell and not
    // a separator.
    dash[1000] = '-';
    std::string twoSpaces = valid.substr(0, 320) + " " + valid.substr(320);
    std::string spaceInRow = valid;
    spaceInRow[5] = ' ';
    // Index 320 is the first separator, right after the 320 digits of row 0.
    std::string noSpace = valid;
    noSpace[320] = '1';
    struct {
        std::string grid;
        bool ok;
        const char* name;
    } cases[] = {
        {valid, true, "valid"},
        {valid.substr(0, 77038), false, "77,038 characters"},
        {dash, false, "'-' in a cell"},
        {twoSpaces, false, "two spaces between rows"},
        {valid + "\r\n", true, "trailing CR LF"},
        {valid + "junk", true, "characters beyond N are not looked at"},
        {" " + valid, false, "leading blank pushes the last digit out"},
        {spaceInRow, false, "space in a cell"},
        {noSpace, false, "digit instead of the separator"},
        {"", false, "empty"},
        {"\t" + valid.substr(0, 77037) + "\n", false, "trimmed to N - 2"},
    };
    for (const auto& c : cases) {
        // The string is cut to its N expected characters first and trimmed afterwards. That is why
        // text after the last digit does no harm, while a leading blank uses up one of the N
        // places and makes the string too short. With a null output the call just validates.
        EXPECT_EQ(ParseDetectionGrid(c.grid, 320, 240, nullptr), c.ok) << c.name;
        // A new detector for each case starts at level 5, so a rejected string shows as 5 and an
        // accepted one as 7.
        TImplMotionDetector d;
        d.MotionDetector_SetGridSize(320, 240);
        d.MotionDetector_Grid(c.grid);
        EXPECT_EQ(d.IsGridValid(), c.ok) << c.name;
        EXPECT_EQ(d.CellLevel(3, 3), c.ok ? 7 : 5) << c.name;
        EXPECT_EQ(d.GridString(), c.ok ? valid : UniformGrid(320, 240, '5')) << c.name;
    }
    EXPECT_TRUE(ParseDetectionGrid("12 34", 2, 2, nullptr));
    // The output needs room for X * Y levels, here 4; they are written in the order of the string,
    // row by row.
    std::uint8_t lv[4];
    ASSERT_TRUE(ParseDetectionGrid(" 12 34\r\n", 2, 2, lv) == false);  // leading blank: "12 3" after trim
    ASSERT_TRUE(ParseDetectionGrid("12 34\r\n", 2, 2, lv));
    EXPECT_EQ(lv[0], 1);
    EXPECT_EQ(lv[1], 2);
    EXPECT_EQ(lv[2], 3);
    EXPECT_EQ(lv[3], 4);
}

TEST(GridString, LevelsReachTheScanAndRejectedStringsKeepThem)
{
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(2, 1);
    d.SetEnabled(true);
    TTestFrame a(8, 4, 4), b(8, 4, 4);
    b.Fill(0, 0, 100);  // a change of 100: counts from level 6 (threshold 88) on
    // Spends the priming call, so that the results below depend on the levels alone.
    d.Compare(&a.View, b.View, 0);
    d.MotionDetector_Grid("06");
    EXPECT_TRUE(d.Compare(&a.View, b.View, 1));
    // Cell 0 is off and cell 1 has level 6, so the motion can come from cell 1 alone.
    EXPECT_EQ(d.InternalGrid().FMaxMotionCellX, 1);
    EXPECT_EQ(d.InternalGrid().Level(0, 0), 0);
    EXPECT_EQ(d.InternalGrid().FGridString, "06");
    d.MotionDetector_Grid("0x");
    EXPECT_FALSE(d.IsGridValid());
    // The rejected string clears the valid flag but leaves levels 0 and 6 in force, so the same
    // pair still gives motion.
    EXPECT_TRUE(d.Compare(&a.View, b.View, 2));
    EXPECT_FALSE(d.InternalGrid().FIsGridValid);
    d.MotionDetector_Grid("50");
    // Level 5 needs a change above 116 and the other cell is off, so a change of 100 is no motion.
    EXPECT_FALSE(d.Compare(&a.View, b.View, 3));
}

TEST(GridString, GlobalSensitivity)
{
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(3, 2);
    d.MotionDetector_Grid("bad");
    EXPECT_FALSE(d.IsGridValid());
    // 10 is out of range and is ignored completely, so the flag left by the bad string stays
    // false.
    d.MotionDetector_ResetGlobalSensitivity(10);
    EXPECT_FALSE(d.IsGridValid());
    EXPECT_EQ(d.GridString(), "555 555");
    // -1 is a special value: it marks the grid as valid again and keeps the levels as they are.
    d.MotionDetector_ResetGlobalSensitivity(-1);
    EXPECT_TRUE(d.IsGridValid());
    EXPECT_EQ(d.GridString(), "555 555");
    d.MotionDetector_ResetGlobalSensitivity(0);
    EXPECT_EQ(d.GridString(), "000 000");
    d.MotionDetector_ResetGlobalSensitivity(9);
    EXPECT_EQ(d.GridString(), "999 999");
    EXPECT_EQ(d.CellLevel(2, 1), 9);
    // Columns run from 0 to 2, so column 3 is outside the grid and the answer is -1 instead of a
    // level.
    EXPECT_EQ(d.CellLevel(3, 1), -1);
}

TEST(MotionGrid, CellLevelsOutsideTheRangeAreIgnored)
{
    TMotionGrid g;
    g.Resize(4, 4, 5);
    // Neither a level outside 0 to 9 nor a cell outside the grid may change anything; cell indices
    // run from 0 to 3 here.
    g.SetCellLevel(1, 1, 10);
    g.SetCellLevel(1, 1, -1);
    g.SetCellLevel(4, 1, 3);
    g.SetCellLevel(-1, 1, 3);
    EXPECT_EQ(g.Level(1, 1), 5);
    g.SetCellLevel(1, 1, 8);
    // A cell holds the threshold of its level, 256 - 28 * 8 = 32, next to the level itself.
    EXPECT_EQ(g.Cell(1, 1).Fci_Sensitivity_0_256, 32);
    // The string is rebuilt from the cell levels before it is read. Cell (1, 1) is the second
    // digit of the second row.
    g.RebuildGridString();
    EXPECT_EQ(g.FGridString, "5555 5855 5555 5555");
    // False means that nothing was resized. The level argument is then ignored too, so the 8 set
    // above survives.
    EXPECT_FALSE(g.Resize(4, 4, 5));  // same size: nothing changes
    EXPECT_EQ(g.Level(1, 1), 8);
}
