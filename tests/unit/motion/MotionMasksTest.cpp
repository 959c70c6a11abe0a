// The four conversions between mask bitmaps and grid strings.
#include <gtest/gtest.h>

#include <random>

#include "motion/MotionGrid.h"
#include "motion/MotionMasks.h"

using namespace orvanta::motion;

TEST(MaskConversion, DetectionMaskAllBlackAtLevel7)
{
    TMaskBitmap mask;
    std::string g = DetectionMaskToGrid(7, mask);
    // 240 rows of 320 digits make 76800 characters, and the 239 single spaces between rows bring
    // it to 77039, so row y starts at y * 321.
    ASSERT_EQ(g.size(), 77039u);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) ASSERT_EQ(g[y * 321 + x], '7');
        // The last row has no separator: 239 * 321 + 320 is 77039, one past the last character.
        if (y < 239) {
            ASSERT_EQ(g[y * 321 + 320], ' ');
        }
    }
    mask.SetColour(5, 0, 0x00FF00);
    g = DetectionMaskToGrid(7, mask);
    EXPECT_EQ(g[5], '0');
    EXPECT_EQ(g.substr(0, 7), "7777707");
    EXPECT_TRUE(ParseDetectionGrid(g, 320, 240, nullptr));
}

TEST(MaskConversion, GridToDetectionMask)
{
    TMaskBitmap mask(4, 3);
    mask.SetColour(3, 2, 0x123456);
    GridToDetectionMask("", mask);
    EXPECT_EQ(mask.Colour(3, 2), 0x123456u);  // empty string: unchanged
    // Digits fill a row from the left and a space starts the next row. '0' paints white and the
    // other digits here black, so "0500" sets all of row 0 and "60" the first two pixels of row 1.
    GridToDetectionMask("0500 60", mask);
    EXPECT_EQ(mask.Colour(0, 0), TMaskBitmap::White);
    EXPECT_EQ(mask.Colour(1, 0), TMaskBitmap::Black);
    EXPECT_EQ(mask.Colour(2, 0), TMaskBitmap::White);
    EXPECT_EQ(mask.Colour(0, 1), TMaskBitmap::Black);
    EXPECT_EQ(mask.Colour(1, 1), TMaskBitmap::White);
    EXPECT_EQ(mask.Colour(3, 2), 0x123456u);  // not reached
    EXPECT_EQ(mask.Pixels[0], 0xFFFFFFFFu);   // opaque for a QImage of Format_RGB32
    // Positions outside the bitmap are skipped.
    GridToDetectionMask("000000000 0000 00000 0 0", mask);
    // This pixel is the fourth digit of the third group. The first group runs past column 3, and
    // the last two groups lie below row 2.
    EXPECT_EQ(mask.Colour(3, 2), TMaskBitmap::White);
}

TEST(MaskConversion, PrivacyMask)
{
    TMaskBitmap mask;
    mask.SetColour(0, 0, 0xFFFFFF);
    mask.SetColour(319, 239, 0x000001);
    // Black gives '1' and a painted pixel '0', even the near-black 0x000001 in the last pixel.
    const std::string g = PrivacyMaskToGrid(mask);
    ASSERT_EQ(g.size(), 77039u);
    EXPECT_EQ(g[0], '0');
    EXPECT_EQ(g[1], '1');
    EXPECT_EQ(g.back(), '0');
    TMaskBitmap back;
    back.SetColour(7, 7, 0xABCDEF);
    GridToPrivacyMask(g, back);
    // A '0' is written as dark grey, not white as in a detection mask; being non-black, it still
    // reads back as '0'.
    EXPECT_EQ(back.Colour(0, 0), 0x111111u);
    EXPECT_EQ(back.Colour(0, 0), 1118481u);
    EXPECT_EQ(back.Colour(1, 0), TMaskBitmap::Black);
    EXPECT_EQ(back.Colour(7, 7), TMaskBitmap::Black);
    EXPECT_EQ(PrivacyMaskToGrid(back), g);
}

TEST(MaskConversion, RoundTrips)
{
    std::mt19937 rng(7);
    for (int level = 0; level <= 9; ++level) {
        // At level 0 the digit is '0' too, so the grid holds no other digit and the mask comes out
        // fully white.
        const char digit = static_cast<char>('0' + level);
        std::string grid;
        for (int y = 0; y < 240; ++y) {
            if (y) grid += ' ';
            for (int x = 0; x < 320; ++x) grid += (rng() % 3 == 0) ? '0' : digit;
        }
        TMaskBitmap mask;
        GridToDetectionMask(grid, mask);
        EXPECT_EQ(DetectionMaskToGrid(level, mask), grid) << level;

        std::string priv;
        for (int y = 0; y < 240; ++y) {
            if (y) priv += ' ';
            for (int x = 0; x < 320; ++x) priv += (rng() % 2) ? '0' : '1';
        }
        TMaskBitmap pm;
        GridToPrivacyMask(priv, pm);
        EXPECT_EQ(PrivacyMaskToGrid(pm), priv);
    }
    // Painted pixels of any colour come back as '0'.
    TMaskBitmap mask;
    // Adding 1 keeps the colour within 1 to 0xFFFFFF, so no painted pixel is black.
    for (int i = 0; i < 1000; ++i) mask.SetColour(rng() % 320, rng() % 240, 1 + rng() % 0xFFFFFF);
    const std::string g = DetectionMaskToGrid(4, mask);
    TMaskBitmap again;
    GridToDetectionMask(g, again);
    EXPECT_EQ(DetectionMaskToGrid(4, again), g);
}
